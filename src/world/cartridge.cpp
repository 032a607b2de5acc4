/*
 * Moves a fading model by the drift vector, then runs the base step.
 */
#include "world/cartridge.h"

CDriftModelEffect::CDriftModelEffect(CMesh* mesh) : CModelObject(mesh, Vec3()) { FadeOut(kFadeFrames); }

void CDriftModelEffect::Update() {
    Position += g_DriftVector;
    CTask::Update();
}
