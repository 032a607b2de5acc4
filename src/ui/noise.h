// CNoiseEffect: green static over the whole screen (script "Noise"). Each
// AddBand adds one layer that fades in over `wait` frames, shows for `life`
// frames and fades out over `fade` frames; the effect deletes a band once it
// is dead. Made by engine start-up (g_NoiseEffect) and stepped by the draw
// step among the screen objects.
//
//   g_NoiseEffect->AddBand(0, 0, 60, 30);  // a second of static, half a second out
#pragma once
#include <cstdint>
#include <vector>

#include "engine/task.h"
#include "render/texture.h"

// One layer of static: the "noise" texture at a random offset every frame,
// tinted green, with the timed alpha of its own timers.
class CNoiseBand : public CTask {
public:
    CNoiseBand(int value, CTexture* texture);
    void Draw() override;

    int32_t m_Value = 0;             // given at creation; nothing reads it
    CResourceRef<CTexture> m_Texture;  // the resource manager's "noise"; null draws plain green
};

class CNoiseEffect : public CTask {
public:
    CNoiseEffect() = default;
    ~CNoiseEffect() override;  // deletes the bands

    // A new band at (0, screen height, 0) with the "noise" texture: alive
    // total := life, fade total := fade, appears after `wait`; appended.
    CNoiseBand* AddBand(int value, int wait, int life, int fade);
    // Gives each band its frame in order and deletes the ones that are dead
    // afterwards. The effect itself has no timers to run.
    void Update() override;

    std::vector<CNoiseBand*> m_Bands;  // owned, in creation order
};

extern CNoiseEffect* g_NoiseEffect;
