/*
 * Implements a smoke puff. It fades in during its appear wait, starts a fade-out when it is
 * activated at the end of that wait, and grows 1 % per update. It is drawn as a billboard of the
 * smoke texture, with an opacity and grey level that GetLook works out from the current phase.
 */
#include "world/smoke.h"

#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/texture.h"
#include "world/effect.h"

const char* const kSmokeTexture = "smoke";

CExpandFadeEffect::CExpandFadeEffect() {
    Billboard = 1;
    Vec3RandomDirection(&Velocity, kDriftSpeed);
    Appear(kAppearFrames);
}

void CExpandFadeEffect::Activate() {
    CTask::Activate();
    FadeOut(kFadeFrames);
}

void CExpandFadeEffect::Update() {
    CTask::Update();
    m_Size *= kGrowth;
}

bool CExpandFadeEffect::GetLook(float* opacity, float* grey) const {
    float a = 0, g = 0;
    if (IsWaiting()) {
        a = (1.0f - GetWaitRatio()) * kMaxOpacity;
    } else if (State == kFading) {
        const float f = GetFadeRatio();
        a = f * kMaxOpacity;
        // Grey stays at 0.5 up to a fade ratio of 0.3, then falls linearly to 0 at a ratio of 1
        // (1.4285715 is 1 / 0.7). For example, f = 0.65 gives (1 - 0.35 x 1.4285715) x 0.5 = 0.25.
        g = f > 0.3f ? (1.0f - (f - 0.3f) * 1.4285715f) * 0.5f : 0.5f;
    }
    *opacity = a;
    *grey = g;
    return a > 0;
}

void CExpandFadeEffect::Draw() {
    float opacity, grey;
    CTexture* texture = FindTextureByName(kSmokeTexture);
    if (!GetLook(&opacity, &grey) || !texture || !GetRendererDevice()) return;
    g_BitmapController->SetCullFill(0, 2, 0, 0, 2, 0);
    SetWorldTransform();
    texture->DrawQuad(m_Size, opacity, grey, grey, grey);
}
