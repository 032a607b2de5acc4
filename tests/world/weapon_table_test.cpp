// The weapon table as data: every type's values after Init, its cues, and
// what Init leaves alone for the blade and for unknown type numbers.
#include <gtest/gtest.h>

#include <string>

#include "weapon_support.h"

namespace {

using weapon_test::WeaponTest;

// One expected entry of the weapon table; the fields follow the order of each aggregate
// initialiser in kRows, so adding a field here means adding a value at the same position in every
// row.
struct Row {
    int32_t type;
    const char* model;
    const char* name;
    int32_t rounds, magazine, spare, reload, interval;
    int automatic, scope;
    const char* fire;  // null: the blade's preloaded cues
    const char* reloadCue;
    const char* shift;
    float recoil, kick, range;
    int32_t damage, extra;
    float falloff, pellets, spread, lunge;
};

// Seven types: the gaps between these numbers are the unknown types checked in the second test.
// Only type 200 has null fire and shift cues, which sends that row to the preloaded cues of the
// resource manager instead of a named lookup.
const Row kRows[] = {
    {0, "RAR-47", "SharpTooth", 31, 30, 2, 180, 6, 1, 0, "m4a1_fire", "m4a1_reload", "m4a1_shift", 0.015f, 0.0125f,
     200, 17, 5, 0.1f, 1, 0, 0},
    {1, "RSG-03", "MasterKey", 9, 8, 2, 180, 60, 0, 0, "m3_fire", "m3_reload", "m3_shift", 0, 0.025f, 200, 15, 2, 0.1f,
     8, 0.02f, 0},
    {3, "RMP-90", "WindWalker", 51, 50, 2, 120, 4, 1, 0, "p90_fire", "p90_reload", "p90_shift", 0.01f, 0.005f, 200, 10,
     5, 0.1f, 1, 0, 0},
    {4, "RSR-01", "Disruptor", 6, 5, 2, 120, 90, 0, 1, "awp_fire", "awp_reload", "awp_shift", 0.04f, 0.05f, 200, 100,
     10, 0.01f, 1, 0, 0},
    {100, "RSP-57", "FiveSeven", 13, 12, 2, 180, 7, 0, 0, "usp_fire", "usp_reload", "usp_shift", 0.005f, 0.0125f, 200,
     10, 10, 0.2f, 1, 0, 0},
    {101, "RSP-50AE", "Claw", 8, 7, 2, 120, 12, 0, 0, "de_fire", "de_reload", "de_shift", 0.02f, 0.025f, 200, 17, 5,
     0.2f, 1, 0, 0},
    {200, "RB-00", "Radiant", 4, 4, 0, 60, 12, 0, 0, nullptr, "bladereload", nullptr, 0, 0.0125f, 10, 50, 0, 0, 1, 0,
     0.5f},
};

TEST_F(WeaponTest, InitFillsEachTypeFromTheTable) {
    // Looked up once: every type must end up sharing this same dry-fire cue, whatever its own cues
    // are.
    CSound* dryfire = g_ResourceManager->GetSE("dryfire");
    ASSERT_NE(dryfire, nullptr);
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.model);
        CWeapon w(true, Address());
        // Set to a nonzero value first so that the later check for zero shows Init resets the
        // cooldown, rather than the constructor leaving it at zero.
        w.m_Cooldown = 40;
        w.Init(r.type);
        EXPECT_EQ(w.m_Type, r.type);
        EXPECT_EQ(w.m_ModelCode, r.model);
        EXPECT_EQ(w.m_Name, r.name);
        EXPECT_EQ(w.m_Rounds, r.rounds);
        EXPECT_EQ(w.m_MagazineSize, r.magazine);
        EXPECT_EQ(w.m_SpareMagazines, r.spare);
        // Init copies the table's spare count into both fields for every listed type, so the row's
        // single value serves for both checks.
        EXPECT_EQ(w.m_InitialSpareMagazines, r.spare);
        EXPECT_EQ(w.m_ReloadTime, r.reload);
        EXPECT_EQ(w.m_ShotInterval, r.interval);
        EXPECT_EQ(w.m_Automatic, r.automatic);
        EXPECT_EQ(w.m_Scope, r.scope);
        EXPECT_EQ(w.m_Cooldown, 0);
        EXPECT_FLOAT_EQ(w.m_RecoilPerShot, r.recoil);
        EXPECT_FLOAT_EQ(w.m_AimKick, r.kick);
        EXPECT_FLOAT_EQ(w.m_Range, r.range);
        EXPECT_EQ(w.m_Damage, r.damage);
        EXPECT_EQ(w.m_ExtraDamage, r.extra);
        EXPECT_FLOAT_EQ(w.m_Falloff, r.falloff);
        EXPECT_FLOAT_EQ(w.m_Pellets, r.pellets);
        EXPECT_FLOAT_EQ(w.m_PelletSpread, r.spread);
        EXPECT_FLOAT_EQ(w.m_LungeSpeed, r.lunge);
        EXPECT_EQ(w.m_DryFireSE, dryfire);
        // The reload cue is found by name and must also be non-null, so a row naming a sound the
        // resource manager lacks still fails.
        EXPECT_EQ(w.m_ReloadSE, g_ResourceManager->GetSE(r.reloadCue));
        EXPECT_NE(w.m_ReloadSE, nullptr);
        if (r.fire) {
            EXPECT_EQ(w.m_FireSE, g_ResourceManager->GetSE(r.fire));
            EXPECT_EQ(w.m_SwitchSE, g_ResourceManager->GetSE(r.shift));
        } else {
            // The blade's fire and switch cues come from fixed members of the resource manager
            // rather than from a name lookup.
            EXPECT_EQ(w.m_FireSE, g_ResourceManager->m_SE116);
            EXPECT_EQ(w.m_SwitchSE, g_ResourceManager->m_SE117);
        }
        EXPECT_NE(w.m_FireSE, nullptr);
        EXPECT_NE(w.m_SwitchSE, nullptr);
        // Every listed type must have a table entry; the second test checks the opposite for
        // unknown types.
        ASSERT_NE(FindWeaponTableEntry(r.type), nullptr);
    }
}

// Covers what Init does not overwrite: the blade leaves the current spare count alone, and unknown
// types leave the previous type's own values in place.
TEST_F(WeaponTest, BladeKeepsSpareMagazinesAndUnknownTypesKeepOnlyTheCommonValues) {
    CWeapon w(false, Address());
    // Loaded first so the blade's Init has non-default values to overwrite or keep.
    w.Init(4);  // the sniper: scope, range 200, kick 0.05
    w.m_SpareMagazines = 1;
    w.Init(200);
    // The blade row keeps 1 here instead of its table value 0, and the initial count stays at the
    // sniper's 2, so Init wrote neither spare field for type 200.
    EXPECT_EQ(w.m_SpareMagazines, 1);
    EXPECT_EQ(w.m_InitialSpareMagazines, 2);
    EXPECT_EQ(w.m_Scope, 0);

    // Reloads the sniper so each unknown type starts from its model, name, damage and interval; a
    // nonzero cooldown shows the reset still happens.
    w.Init(4);
    w.m_Cooldown = 9;
    // Covers a gap between listed types, negatives, one past each group of numbers and a large
    // value.
    for (int32_t type : {2, -1, 5, 102, 199, 201, 255}) {
        SCOPED_TRACE(type);
        // Values no table row uses, so the checks below prove Init wrote the common defaults even
        // for an unmatched type.
        w.m_Range = 1;
        w.m_Pellets = 3;
        w.m_PelletSpread = 1;
        w.m_AimKick = 1;
        w.m_LungeSpeed = 1;
        w.m_Scope = 1;
        w.Init(type);
        EXPECT_EQ(FindWeaponTableEntry(type), nullptr);
        EXPECT_EQ(w.m_Type, type);
        EXPECT_EQ(w.m_ModelCode, "RSR-01");
        EXPECT_EQ(w.m_Name, "Disruptor");
        EXPECT_EQ(w.m_Damage, 100);
        EXPECT_EQ(w.m_ShotInterval, 90);
        EXPECT_FLOAT_EQ(w.m_Range, 200);
        EXPECT_FLOAT_EQ(w.m_Pellets, 1);
        EXPECT_FLOAT_EQ(w.m_PelletSpread, 0);
        EXPECT_FLOAT_EQ(w.m_AimKick, 0.0125f);
        EXPECT_FLOAT_EQ(w.m_LungeSpeed, 0);
        EXPECT_EQ(w.m_Scope, 0);
        EXPECT_EQ(w.m_Cooldown, 0);
    }
}

// Runs outside the fixture: the assertion requires that no resource manager exists, so every cue
// lookup has nothing to return.
TEST(WeaponNoResources, InitWithoutAResourceManagerLeavesTheCuesEmpty) {
    ASSERT_EQ(g_ResourceManager, nullptr);
    CWeapon w(true, nullptr);
    w.Init(200);
    EXPECT_EQ(w.m_FireSE, nullptr);
    EXPECT_EQ(w.m_SwitchSE, nullptr);
    EXPECT_EQ(w.m_DryFireSE, nullptr);
    // With all cues null, selecting must not fail and must not touch the magazine; rounds stay at
    // the blade's 4.
    w.Select();  // no cue: nothing to play
    EXPECT_EQ(w.m_Rounds, 4);
}

}  // namespace
