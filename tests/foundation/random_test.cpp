/*
 * Checks that CRandom reproduces the std::mt19937 output sequence: fixed values for seed 5489,
 * draw-by-draw agreement with the standard engine for several seeds, and the same sequence when it
 * is never seeded. It also pins two pure mappings. RealFromU32 covers the closed range [0, 1], and
 * IntFromU32 handles counts of zero, one and negative values. A final check confirms that SeedTime
 * takes the run seed from platform::Options when one is set.
 */
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/sys/options.h"

TEST(Random, ReferenceSequenceFor5489) {
    CRandom r;
    r.Seed(5489);
    const uint32_t want[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t w : want) EXPECT_EQ(r.NextU32(), w);
    // The 10000th output of the reference generator, across many regenerations.
    CRandom s;
    s.Seed(5489);
    uint32_t y = 0;
    // Only the last of the 10000 draws is kept. The C++ standard requires 4123659995 as the
    // 10000th output of a default-constructed std::mt19937, whose default seed is 5489.
    for (int i = 0; i < 10000; ++i) y = s.NextU32();
    EXPECT_EQ(y, 4123659995u);
}

TEST(Random, MatchesReferenceForOtherSeeds) {
    // The seeds include both ends of the 32-bit range. ASSERT stops at the first mismatch, so one
    // bad seed reports a single failure instead of up to 2000.
    for (uint32_t seed : {0u, 1u, 1700000000u, 0xFFFFFFFFu}) {
        CRandom r;
        r.Seed(seed);
        std::mt19937 ref(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(r.NextU32(), ref()) << "seed " << seed << " draw " << i;
    }
}

TEST(Random, NeverSeededBehavesAsSeeded5489) {
    CRandom fresh, seeded;
    seeded.Seed(5489);
    // An object that is never seeded must start exactly where a 5489-seeded one does, so unseeded
    // use is still deterministic.
    EXPECT_EQ(fresh.NextReal(), seeded.NextReal());
    EXPECT_EQ(fresh.NextInt(1000), seeded.NextInt(1000));
}

TEST(Random, ReseedingRestartsTheSequence) {
    CRandom r;
    r.Seed(42);
    uint32_t a = r.NextU32();
    r.NextU32();
    r.Seed(42);
    EXPECT_EQ(r.NextU32(), a);
}

TEST(Random, RealMappingIsClosedInterval) {
    EXPECT_EQ(CRandom::RealFromU32(0), 0.0);
    EXPECT_EQ(CRandom::RealFromU32(4294967295u), 1.0);
    EXPECT_NEAR(CRandom::RealFromU32(2147483648u), 0.5, 1e-9);
}

TEST(Random, IntMappingStaysBelowCount) {
    struct Case {
        uint32_t y;
        int n;
        int want;
    } cases[] = {
        {0u, 10, 0},
        {4294967295u, 10, 9},  // the largest output would scale to n itself
        {4294967294u, 10, 9},
        {2147483648u, 10, 5},
        {4294967295u, 1, 0},
        {4294967295u, 0, 0},
        {123456789u, 0, 0},
        {4294967295u, -4, -3},
        {2147483648u, -4, -2},
        {4294967295u, 2147483647, 2147483646},
    };
    // The result is y scaled by n and kept strictly inside the count. For example, 2^31 with n 10
    // gives 5. The largest y gives the value one step toward zero from n: 9 for 10, -3 for -4, and
    // 2147483646 for INT_MAX. An n of 0 or 1 gives 0 for any y.
    for (const Case& c : cases) EXPECT_EQ(CRandom::IntFromU32(c.y, c.n), c.want) << c.y << " n=" << c.n;

    CRandom r;
    r.Seed(7);
    for (int i = 0; i < 5000; ++i) {
        int v = r.NextInt(3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
    }
}

TEST(Random, GlobalsExist) {
    g_Random.Seed(1);
    g_LevelRandom.Seed(1);
    EXPECT_EQ(g_Random.NextU32(), g_LevelRandom.NextU32());
}

TEST(Random, SeedTimeUsesTheRunSeedWhenGiven) {
    // The whole RunOptions is copied first and written back at the end, so the forced seed 99 does
    // not reach later tests. EXPECT does not return early, so the restore still runs when a check
    // fails.
    platform::RunOptions saved = platform::Options();
    platform::Options().hasSeed = true;
    platform::Options().seed = 99;
    CRandom a, b;
    a.SeedTime();
    b.Seed(99);
    EXPECT_EQ(a.NextU32(), b.NextU32());
    platform::Options() = saved;
}
