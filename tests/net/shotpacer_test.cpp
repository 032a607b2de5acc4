// Shot pacing in time: an honest client's shots are never refused however the
// network or the host bunches them; a stream faster than the weapon is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/shotpacer.h"
#include "world/weapon.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int32_t kWeaponTypes[] = {0, 1, 3, 4, 100, 101, 200};

// A stretch of time in which nothing is delivered; everything sent in it
// arrives together at its end.
struct Stall {
    int64_t startNs, lengthNs;
};

// When a shot sent at sentNs is applied: after any stall that holds it, at the
// next step of a host stepping stepsPerSecond times a second.
int64_t AppliedAt(int64_t sentNs, const std::vector<Stall>& stalls, int stepsPerSecond) {
    int64_t at = sentNs;
    for (const Stall& s : stalls)
        if (at >= s.startNs && at < s.startNs + s.lengthNs) at = s.startNs + s.lengthNs;
    const int64_t step = 1000000000LL / stepsPerSecond;
    return (at + step - 1) / step * step;
}

struct Outcome {
    int sent = 0, fired = 0;
};

// A client firing every `period` for `duration`, its shots delivered as above.
Outcome Fire(int32_t intervalSteps, int64_t periodNs, int64_t durationNs, const std::vector<Stall>& stalls,
             int stepsPerSecond, int64_t phaseNs = 0) {
    CShotPacer pacer;
    Outcome o;
    for (int64_t t = phaseNs; t < durationNs; t += periodNs) {
        ++o.sent;
        o.fired += pacer.Allow(AppliedAt(t, stalls, stepsPerSecond), intervalSteps);
    }
    return o;
}

int64_t HonestPeriod(int32_t intervalSteps) { return intervalSteps * CShotPacer::kStepNs; }

TEST(ShotPacer, AStallOfUpTo250MsNeverCostsAnHonestShot) {
    for (int32_t type : kWeaponTypes) {
        const int32_t interval = FindWeaponTableEntry(type)->shotInterval;
        const int64_t period = HonestPeriod(interval);
        const int64_t duration = std::max<int64_t>(3000 * kMs, 12 * period);
        for (int64_t stall = 20 * kMs; stall <= 250 * kMs; stall += 10 * kMs)
            for (int64_t start = 500 * kMs; start < 500 * kMs + period; start += std::max<int64_t>(period / 7, 1))
                for (int rate : {60, 40, 30}) {
                    const Outcome o = Fire(interval, period, duration, {{start, stall}}, rate);
                    EXPECT_EQ(o.fired, o.sent) << "type " << type << " stall " << stall / kMs << " ms at "
                                               << start / kMs << " ms, host " << rate << "/s";
                }
    }
}

// A run of stalls one after another, as on a bad link: each costs nothing.
TEST(ShotPacer, RepeatedStallsNeverCostAnHonestShot) {
    struct Case {
        int32_t type;
        int stalls;
        int64_t lengthNs, everyNs;
    } cases[] = {
        {0, 5, 200 * kMs, 600 * kMs},   // RAR-47 at 10 a second, five 200 ms stalls
        {3, 1, 250 * kMs, 1000 * kMs},  // RMP-90, a host paused 250 ms
        {3, 8, 250 * kMs, 500 * kMs},
        {0, 20, 250 * kMs, 300 * kMs},  // barely a shot between stalls
        {200, 6, 250 * kMs, 400 * kMs},
    };
    for (const Case& c : cases) {
        std::vector<Stall> stalls;
        for (int i = 0; i < c.stalls; ++i) stalls.push_back({300 * kMs + i * c.everyNs, c.lengthNs});
        const int32_t interval = FindWeaponTableEntry(c.type)->shotInterval;
        for (int rate : {60, 40}) {
            const Outcome o = Fire(interval, HonestPeriod(interval), 300 * kMs + (c.stalls + 2) * c.everyNs, stalls, rate);
            EXPECT_EQ(o.fired, o.sent) << "type " << c.type << " x" << c.stalls << ", host " << rate << "/s";
        }
    }
}

TEST(ShotPacer, AStreamAtTwiceTheWeaponsRateIsHeldToTheWeaponsRate) {
    for (int32_t type : kWeaponTypes) {
        const int32_t interval = FindWeaponTableEntry(type)->shotInterval;
        const int64_t period = HonestPeriod(interval);
        const int64_t duration = std::max<int64_t>(10000 * kMs, 40 * period);
        for (int rate : {60, 40}) {
            const Outcome o = Fire(interval, period / 2, duration, {}, rate);
            // The weapon's own rate and one allowance's worth of shots, no more.
            const int most = int(duration / period) + 1 + int(CShotPacer::kBurstNs / period) + 1;
            EXPECT_LE(o.fired, most) << "type " << type << ", host " << rate << "/s";
            EXPECT_GE(o.fired, int(duration / period) - 1) << "type " << type << ", host " << rate << "/s";
        }
    }
}

TEST(ShotPacer, ABurstBeyondTheAllowanceIsCutAndANewPlayerStartsFresh) {
    CShotPacer pacer;
    const int32_t interval = 6;  // 100 ms
    int fired = 0;
    for (int i = 0; i < 20; ++i) fired += pacer.Allow(1000 * kMs, interval);
    EXPECT_EQ(fired, 1 + int(CShotPacer::kBurstNs / HonestPeriod(interval)));
    EXPECT_FALSE(pacer.Allow(1000 * kMs, interval));
    pacer.Reset();
    EXPECT_TRUE(pacer.Allow(1000 * kMs, interval));
}

}  // namespace
