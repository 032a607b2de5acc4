// The game's MT19937 generators: g_Random for general use and effects,
// g_LevelRandom for the players' and weapons' draws, re-seeded per level.
#pragma once
#include <cstdint>

class CRandom {
public:
    static constexpr int kStateSize = 624;

    CRandom() = default;

    // Seeds from the clock (seconds since 1970), or from --seed when the run gives one.
    void SeedTime();
    void Seed(uint32_t seed);

    // The next raw tempered 32-bit output.
    uint32_t NextU32();
    // A real in the closed interval [0, 1].
    double NextReal();
    // A choice among n: 0 ... n - 1 (0 when n is 0).
    int NextInt(int n);

    // The mapping of one raw output to NextReal / NextInt.
    static double RealFromU32(uint32_t y);
    static int IntFromU32(uint32_t y, int n);

private:
    void Regenerate();

    uint32_t state_[kStateSize] = {};
    int index_ = kStateSize + 1;  // never seeded: the first draw seeds with 5489
    uint8_t flag_ = 0;            // kept for layout; nothing reads it
};

extern CRandom g_Random;
extern CRandom g_LevelRandom;
