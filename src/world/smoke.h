// CExpandFadeEffect: a puff of smoke. A camera-facing square of size 5
// growing 1 % a frame while it drifts in a random direction; it appears over
// 30 frames (black, up to 0.75 opaque) and then fades out over 120 frames,
// turning grey. Spawned into the transient effect list by
// CEffectSpawner::SpawnSmoke (bombs and thrown bombs make them).
#pragma once
#include "engine/task.h"

class CExpandFadeEffect : public CTask {
public:
    static constexpr int kAppearFrames = 30;
    static constexpr int kFadeFrames = 120;
    static constexpr float kStartSize = 5.0f;
    static constexpr float kGrowth = 1.01f;
    static constexpr float kDriftSpeed = 0.025f;
    static constexpr float kMaxOpacity = 0.75f;

    CExpandFadeEffect();

    // The end of the wait starts the fade.
    void Activate() override;
    void Draw() override;
    // Drifts, then grows.
    void Update() override;

    // What the draw would show now: false when nothing (opacity 0);
    // otherwise the opacity and the grey level of the colour.
    bool GetLook(float* opacity, float* grey) const;

    float m_Size = kStartSize;
};

// The texture the smoke is drawn with.
extern const char* const kSmokeTexture;
