// CDriftModelEffect: the ejected cartridge. A model that sinks by the drift
// vector each frame and fades out over 240 frames (four seconds), then dies.
// The player's shot effects make one, place it and hand it to the transient
// effect list, which steps and deletes it:
//
//   CDriftModelEffect* shell = new CDriftModelEffect(mesh);
//   shell->SetPosition(at);
//   shell->SetDirection(facing);
//   TaskListAdd(g_EffectTasks, shell);
#pragma once
#include "world/modelobject.h"

class CDriftModelEffect : public CModelObject {
public:
    static constexpr int kFadeFrames = 240;

    explicit CDriftModelEffect(CMesh* mesh);  // at the origin, fading at once
    ~CDriftModelEffect() override = default;

    // Slot 14: position += drift vector, then the default update.
    void Update() override;
};
