// Firing, cooldown, dry fire, reload and recoil timing; damage and aim.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "weapon_support.h"

namespace {

using weapon_test::WeaponTest;

// Kept as a float so the angle bounds compare in the same precision as Aim's results.
constexpr float kPi = 3.1415927f;
// A non-zero origin, so a test can see that the recorded origin is exactly the one passed in.
const Vec3 kOrigin(1, 2, 3);
const Vec3 kAhead(0, 0, 1);

// Frames until Fire no longer answers "cooling down".
int FramesUntilReady(CWeapon& w) {
    int n = 0;
    // The 1000-frame cap ends the loop even if the cooldown never reaches zero. In that case the
    // count it returns no longer matches any shot interval.
    while (w.m_Cooldown > 0 && n < 1000) {
        w.Frame();
        ++n;
    }
    return n;
}

// An effect that counts its deletions.
struct Tracked : CTask {
    // The destructor counts through a pointer, so the count survives the object's deletion by the
    // weapon.
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

float AngleBetween(const Vec3& a, const Vec3& b) {
    // Rounding can push the cosine just past ±1, where acos returns NaN, so it is clamped first.
    float c = platform::Vec3Dot(a, b) / (platform::Vec3Length(a) * platform::Vec3Length(b));
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
}

TEST_F(WeaponTest, EachShotStartsTheTypesIntervalAndSpendsOneRound) {
    // The types cover the ones the other tests use, and each must leave the weapon ready again
    // after exactly m_ShotInterval frames.
    for (int32_t type : {0, 1, 3, 4, 100, 101, 200}) {
        SCOPED_TRACE(type);
        CWeapon w(true, Address());
        w.Init(type);
        const int32_t rounds = w.m_Rounds;
        ASSERT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kFired);
        EXPECT_EQ(w.m_Rounds, rounds - 1);
        EXPECT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kCoolingDown);
        EXPECT_EQ(w.m_Rounds, rounds - 1);
        // A shot starts the cooldown at the type's interval and each Frame lowers it by one. For
        // example, an interval of 6 gives back 6 frames.
        EXPECT_EQ(FramesUntilReady(w), w.m_ShotInterval);
        EXPECT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kFired);
    }
}

TEST_F(WeaponTest, ClientShotAddsRecoilAndSendsTheGivenRay) {
    CWeapon w(true, Address());
    w.Init(0);
    const Vec3 dir(0, 0.5f, 10000);
    ASSERT_EQ(w.Fire(kOrigin, dir, Shooter()), CWeapon::kFired);
    ASSERT_EQ(record.shots.size(), 1u);
    EXPECT_EQ(record.shots[0].shooter, nullptr);
    EXPECT_EQ(record.shots[0].origin, kOrigin);
    EXPECT_EQ(record.shots[0].direction, dir);
    // 0.015 is one shot's recoil for type 0, added on the client side.
    EXPECT_FLOAT_EQ(w.m_Recoil, 0.015f);
}

TEST_F(WeaponTest, ServerShotGoesStraightToTheHitScanWithoutRecoil) {
    CWeapon w(false, Address());
    w.Init(4);
    ASSERT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kFired);
    ASSERT_EQ(record.shots.size(), 1u);
    EXPECT_EQ(record.shots[0].shooter, Shooter());
    EXPECT_EQ(record.shots[0].origin, kOrigin);
    EXPECT_EQ(record.shots[0].direction, kAhead);
    EXPECT_EQ(w.m_Recoil, 0.0f) << "the server adds recoil per ray";
}

TEST_F(WeaponTest, DryFireCoolsDownForAQuarterSecond) {
    for (bool client : {true, false}) {
        SCOPED_TRACE(client);
        record = {};
        CWeapon w(client, Address());
        w.Init(101);
        // Zero rounds forces every Fire into the dry path.
        w.m_Rounds = 0;
        EXPECT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kEmpty);
        EXPECT_EQ(w.m_Rounds, 0);
        EXPECT_EQ(w.m_Cooldown, CWeapon::kDryFireCooldown);
        // The dry-fire cooldown runs out on the 15th frame: after 14 frames Fire still says
        // cooling down.
        for (int i = 0; i < 14; ++i) w.Frame();
        EXPECT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kCoolingDown);
        w.Frame();
        EXPECT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kEmpty);
        EXPECT_TRUE(record.shots.empty());
        // Only the server tells the peers; the client's player plays the cue itself.
        EXPECT_EQ(record.dryFires.size(), client ? 0u : 2u);
        if (!client) {
            EXPECT_EQ(record.dryFires[0], Shooter());
        }
    }
}

TEST_F(WeaponTest, NegativeRoundsFireForever) {
    CWeapon w(false, Address());
    w.Init(3);
    // With a negative count, rounds are never spent, so all 100 shots fire and the count stays -1.
    w.m_Rounds = -1;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(w.Fire(kOrigin, kAhead, Shooter()), CWeapon::kFired);
        FramesUntilReady(w);
    }
    EXPECT_EQ(w.m_Rounds, -1);
    EXPECT_EQ(record.shots.size(), 100u);
}

TEST_F(WeaponTest, ReloadNeedsTwoShotsFromAFreshRifleAndRefillsTheMagazine) {
    CWeapon w(false, Address());
    w.Init(0);
    // A fresh rifle holds 31 rounds and its magazine is 30. Reloading needs fewer rounds than the
    // magazine, no cooldown and no reload already running.
    EXPECT_FALSE(w.BeginReload()) << "31 rounds";
    w.Fire(kOrigin, kAhead, Shooter());
    FramesUntilReady(w);
    EXPECT_FALSE(w.BeginReload()) << "30 is not below the magazine";
    w.Fire(kOrigin, kAhead, Shooter());
    EXPECT_FALSE(w.BeginReload()) << "refused while cooling down";
    FramesUntilReady(w);
    ASSERT_TRUE(w.BeginReload());
    EXPECT_FALSE(w.BeginReload()) << "refused while one runs";
    // The type 0 reload takes 180 frames. The rounds change only on the last frame, as the next
    // lines check.
    EXPECT_EQ(w.m_ReloadCountdown, 180);
    EXPECT_TRUE(w.IsReloading());
    for (int i = 0; i < 179; ++i) w.Frame();
    // After 179 frames the round count is still 29, because the refill happens all at once on
    // frame 180.
    EXPECT_EQ(w.m_Rounds, 29);
    EXPECT_TRUE(record.reloaded.empty());
    w.Frame();
    EXPECT_EQ(w.m_Rounds, 30);
    EXPECT_FALSE(w.IsReloading());
    EXPECT_EQ(w.m_SpareMagazines, 2) << "spare magazines are not consumed";
    ASSERT_EQ(record.reloaded.size(), 1u);
    EXPECT_EQ(record.reloaded[0], Address());
    // 300 more frames send nothing, so the completion notice goes out only once per reload.
    for (int i = 0; i < 300; ++i) w.Frame();
    EXPECT_EQ(record.reloaded.size(), 1u);
}

TEST_F(WeaponTest, ReloadCompletionIsSentOnlyByServerWeaponsWithAnOwner) {
    for (bool client : {true, false}) {
        // One client weapon with an owner and one server weapon without an owner. Both refill to 4
        // within 60 frames, and neither sends a notice.
        CWeapon w(client, client ? Address() : nullptr);
        w.Init(200);
        w.m_Rounds = 0;
        ASSERT_TRUE(w.BeginReload());
        for (int i = 0; i < 60; ++i) w.Frame();
        EXPECT_EQ(w.m_Rounds, 4);
    }
    EXPECT_TRUE(record.reloaded.empty());
}

TEST_F(WeaponTest, ClearedReloadLeavesTheMagazineAsItWas) {
    CWeapon w(true, Address());
    w.Init(4);
    w.m_Rounds = 2;
    ASSERT_TRUE(w.BeginReload());
    for (int i = 0; i < 50; ++i) w.Frame();
    // ClearReload stops the countdown partway, so no refill ever lands.
    w.ClearReload();
    for (int i = 0; i < 200; ++i) w.Frame();
    EXPECT_EQ(w.m_Rounds, 2);
    // With the cleared reload no longer running, a new one is accepted.
    EXPECT_TRUE(w.BeginReload());
}

TEST_F(WeaponTest, RecoilIsCappedAndDecaysToZero) {
    CWeapon w(true, Address());
    w.Init(4);
    w.AddRecoil();
    w.AddRecoil();
    // Each type 4 shot adds 0.04, but the total stops at the cap.
    EXPECT_FLOAT_EQ(w.m_Recoil, 0.05f) << "not 0.08";

    w.Init(0);
    w.m_Recoil = 0;
    // Recoil falls by 0.002 a frame: 0.015 - 7 × 0.002 = 0.001. The 8th step would go below zero,
    // so it stops at 0.
    w.AddRecoil();  // 0.015: 7 frames leave 0.001, the 8th clamps to 0
    for (int i = 0; i < 7; ++i) w.Frame();
    EXPECT_GT(w.m_Recoil, 0.0f);
    EXPECT_NEAR(w.m_Recoil, 0.001f, 1e-6f);
    w.Frame();
    EXPECT_EQ(w.m_Recoil, 0.0f);
}

TEST_F(WeaponTest, ResetRefillsToTheMagazineAndDropsReloadRecoilAndEffect) {
    int deaths = 0;
    CWeapon w(false, Address());
    w.Init(0);
    w.m_Rounds = 3;
    w.m_SpareMagazines = 0;
    w.m_Recoil = 0.03f;
    // With 3 rounds, below the magazine, this reload is accepted, so Reset has a running countdown
    // to cancel.
    w.BeginReload();
    w.SetEffect(new Tracked(&deaths));
    w.Reset();
    EXPECT_EQ(w.m_Rounds, 30);
    // The spare magazines go back to 2 even though the test set them to 0.
    EXPECT_EQ(w.m_SpareMagazines, 2);
    EXPECT_EQ(w.m_ReloadCountdown, 0);
    EXPECT_EQ(w.m_Recoil, 0.0f);
    EXPECT_EQ(w.GetEffect(), nullptr);
    // The effect is deleted exactly once, at Reset.
    EXPECT_EQ(deaths, 1);
}

TEST_F(WeaponTest, EffectIsDeletedOnceDeadOnSwitchingAndWithTheWeapon) {
    int deaths = 0;
    {
        CWeapon w(true, Address());
        w.Init(200);
        auto* e = new Tracked(&deaths);
        w.SetEffect(e);
        // Frame keeps a live effect and deletes it only after it is killed.
        w.Frame();
        EXPECT_EQ(w.GetEffect(), e) << "alive: kept";
        e->Kill();
        w.Frame();
        EXPECT_EQ(w.GetEffect(), nullptr);
        EXPECT_EQ(deaths, 1);

        w.SetEffect(new Tracked(&deaths));
        // Selecting the weapon deletes any effect it holds.
        w.Select();
        EXPECT_EQ(w.GetEffect(), nullptr);
        EXPECT_EQ(deaths, 2);

        w.SetEffect(new Tracked(&deaths));
        w.SetEffect(new Tracked(&deaths));  // replacing deletes the earlier one
        EXPECT_EQ(deaths, 3);
    }
    // The last effect is deleted along with the weapon when it goes out of scope.
    EXPECT_EQ(deaths, 4);
}

TEST_F(WeaponTest, DamageFallsOffWithDistanceAndNeverGoesNegative) {
    struct Case {
        int32_t type;
        float distance;
        int lo, hi;  // inclusive bounds of every result
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Damage is the type's base plus a random 0..9, minus a falloff by distance, and is floored at
    // 0. Infinite and NaN distances take the same 0 floor for type 0, while type 200 ignores
    // distance.
    const Case cases[] = {
        {4, 500, 95, 104},  // 100 + r - 5, r in 0..9
        {100, 100, 0, 0},   // 10 + r - 20 is always negative
        {100, 50, 0, 9},    // 10 + r - 10
        {1, 0, 15, 16},     // one pellet of the shotgun at point blank
        {0, 125, 5, 9},     // 17 + r - 12
        {200, 0, 50, 50},   {200, 9.9f, 50, 50}, {200, 1e30f, 50, 50}, {200, inf, 50, 50},
        {0, 1e30f, 0, 0},   {0, inf, 0, 0},      {0, std::nanf(""), 0, 0}, {4, -inf, INT32_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.distance);
        CWeapon w(false, Address());
        w.Init(c.type);
        std::set<int32_t> seen;
        // 500 draws over at most ten values make it all but certain that both bounds appear.
        for (int i = 0; i < 500; ++i) {
            int32_t d = w.CalcDamage(c.distance);
            ASSERT_GE(d, c.lo);
            ASSERT_LE(d, c.hi);
            seen.insert(d);
        }
        // Both ends must actually be drawn, so a range wider than the code produces fails here.
        EXPECT_EQ(*seen.begin(), c.lo) << "every extra value is drawn";
        EXPECT_EQ(*seen.rbegin(), c.hi);
    }
}

TEST_F(WeaponTest, AimKeepsTheLengthAndTurnsByRecoilAndSpread) {
    CWeapon w(false, Address());
    w.Init(0);
    const Vec3 dir(0, 0, 10000);

    // No recoil, no spread: the ray goes where it was sent.
    Vec3 a = w.Aim(dir);
    EXPECT_NEAR(a.x, 0, 1e-3f);
    EXPECT_NEAR(a.y, 0, 1e-3f);
    EXPECT_NEAR(a.z, 10000, 1e-2f);

    // Full recoil kicks up by 0.025 pi and sideways by at most 0.0125 pi.
    w.m_Recoil = CWeapon::kRecoilLimit;
    for (int i = 0; i < 200; ++i) {
        Vec3 r = w.Aim(dir);
        ASSERT_NEAR(platform::Vec3Length(r), 10000, 0.05f);
        // Full recoil lifts the ray by the same amount every time. Only the sideways turn is
        // random.
        ASSERT_NEAR(r.y / 10000, std::sin(0.025f * kPi), 1e-4f);
        ASSERT_LE(std::fabs(r.x / 10000), std::sin(0.0125f * kPi) + 1e-4f);
    }

    // The shotgun's pellets spread within 0.01 pi on each axis, each differently.
    w.Init(1);
    w.m_Recoil = 0;
    std::set<float> xs;
    for (int i = 0; i < 200; ++i) {
        Vec3 r = w.Aim(kAhead);
        ASSERT_NEAR(platform::Vec3Length(r), 1, 1e-5f);
        // Spread of up to 0.01π on each of two axes gives at most √2 × 0.01π in total.
        ASSERT_LE(AngleBetween(r, kAhead), std::sqrt(2.0f) * 0.01f * kPi + 1e-5f);
        xs.insert(r.x);
    }
    // More than 150 distinct x values out of 200 shows that each pellet draws its own spread.
    EXPECT_GT(xs.size(), 150u);

    // A zero direction has no length to keep, so Aim returns it as zero.
    EXPECT_EQ(w.Aim(Vec3()), Vec3()) << "a zero direction stays zero";
}

}  // namespace
