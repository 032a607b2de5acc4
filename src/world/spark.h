// Sparks of explosions and impacts: short textured streaks ("spark") along
// each spark's last steps, falling with the drift vector and fading out over
// 15 frames. Owned and stepped by the CEffectList singleton:
//   g_EffectList->SpawnSparks(position, direction, spread, spread, r, g, b, 0);
#pragma once
#include <vector>

#include "engine/task.h"

class CSpark : public CTask {
public:
    static constexpr int kFadeFrames = 15;  // a quarter of a second
    static constexpr float kSpeed = 0.5f;
    static constexpr float kWidth = 0.05f;
    static constexpr uint32_t kTrailSteps = 3;  // the streak runs from three steps back

    CSpark();

    void Draw() override;
    // Keeps the position, moves, then falls a little faster.
    void Update() override;

    // The streak's far end: the position kTrailSteps updates ago (or the
    // oldest kept), the position itself before any update.
    Vec3 GetTailPoint() const;

    CPointPath m_Trail;
    float m_Red = 1, m_Green = 1, m_Blue = 1;  // kept; the draw uses a fixed colour
};

class CEffectList : public CTask {
public:
    CEffectList() = default;
    ~CEffectList() override;  // deletes the sparks still held

    // One spark at the position, flying along the direction turned by two
    // random angles in [-spread / 2, spread / 2) (units of pi) about the
    // axes of a frame facing it, at speed 0.5.
    CSpark* SpawnSparks(const Vec3& position, const Vec3& direction, float spreadA, float spreadB, float red,
                        float green, float blue, float unused);
    // The sparks' shared states, then each spark's frame step; dead ones
    // are deleted (the order is kept).
    void Update() override;

    std::vector<CSpark*> m_Sparks;
};

extern CEffectList* g_EffectList;
extern const char* const kSparkTexture;
