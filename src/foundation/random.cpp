/*
 * Mersenne Twister (MT19937) generators. Seed fills the 624-word state, Regenerate twists it in
 * place, and NextU32 tempers one word per call, twisting again once all 624 are used. NextReal and
 * NextInt each map one raw output through RealFromU32 and IntFromU32.
 */
#include "foundation/random.h"

#include <ctime>

#include "platform/sys/options.h"

CRandom g_Random;
CRandom g_LevelRandom;

namespace {
constexpr int kMiddle = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kDefaultSeed = 5489u;
constexpr double kScale = 1.0 / 4294967295.0;  // 1 / (2^32 - 1): both 0 and 1 are reachable
}  // namespace

void CRandom::SeedTime() {
    const platform::RunOptions& opt = platform::Options();
    // A --seed option makes runs repeatable.
    Seed(opt.hasSeed ? opt.seed : static_cast<uint32_t>(std::time(nullptr)));
}

void CRandom::Seed(uint32_t seed) {
    state_[0] = seed;
    for (int i = 1; i < kStateSize; ++i)
        state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<uint32_t>(i);
    // Marks the state as spent, so the next draw twists it first.
    index_ = kStateSize;
}

void CRandom::Regenerate() {
    // index_ holds kStateSize + 1 only before any Seed call.
    if (index_ == kStateSize + 1) Seed(kDefaultSeed);
    for (int k = 0; k < kStateSize; ++k) {
        uint32_t y = (state_[k] & kUpperMask) | (state_[(k + 1) % kStateSize] & kLowerMask);
        state_[k] = state_[(k + kMiddle) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    index_ = 0;
}

uint32_t CRandom::NextU32() {
    if (index_ >= kStateSize) Regenerate();
    uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

double CRandom::RealFromU32(uint32_t y) { return y * kScale; }

int CRandom::IntFromU32(uint32_t y, int n) {
    // Scales y into [0, n]; long double keeps the product exact. Example: n = 6 and y = 0x80000000
    // give 3.000..., so 3.
    int r = static_cast<int>(static_cast<long double>(y) * n * static_cast<long double>(kScale));
    // The largest output scales to n itself; the result is used as an index below n.
    if (n > 0 && r >= n) r = n - 1;
    // Negative n mirrors the range: n = -3 gives 0, -1 or -2.
    if (n < 0 && r <= n) r = n + 1;
    return r;
}

double CRandom::NextReal() { return RealFromU32(NextU32()); }

int CRandom::NextInt(int n) { return IntFromU32(NextU32(), n); }
