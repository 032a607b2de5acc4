// A resource manager with every built-in sound (silent objects: the test
// folder has no files), and recorders installed as the weapons' network side.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "foundation/random.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"
#include "world/weapon.h"

namespace weapon_test {

struct SentShot {
    CPlayer* shooter;  // null for the client's CODE_SHOT
    Vec3 origin;
    Vec3 direction;
};

struct NetRecord {
    std::vector<SentShot> shots;
    std::vector<CPlayer*> dryFires;
    std::vector<const platform::NetAddress*> reloaded;
};

inline NetRecord* g_Record = nullptr;

class WeaponTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadSounds();
        g_LevelRandom.Seed(77);
        g_Record = &record;
        g_WeaponNet.SendShot = [](const Vec3& o, const Vec3& d) { g_Record->shots.push_back({nullptr, o, d}); };
        g_WeaponNet.ServerShot = [](CPlayer* s, const Vec3& o, const Vec3& d) {
            g_Record->shots.push_back({s, o, d});
        };
        g_WeaponNet.BroadcastDryFire = [](CPlayer* s) { g_Record->dryFires.push_back(s); };
        g_WeaponNet.SendReloaded = [](const platform::NetAddress& to, const CWeapon&) { g_Record->reloaded.push_back(&to); };
    }
    void TearDown() override {
        g_WeaponNet = CWeaponNet();
        g_Record = nullptr;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
    }

    // Stands in for a player's peer address and the player itself: the weapon
    // only passes them on, never looks inside.
    const platform::NetAddress* Address() const { return reinterpret_cast<const platform::NetAddress*>(addressBytes); }
    CPlayer* Shooter() { return reinterpret_cast<CPlayer*>(shooterBytes); }

    alignas(8) unsigned char addressBytes[16] = {};
    alignas(8) unsigned char shooterBytes[16] = {};
    torvi_test::ScopedGameDir dir;
    NetRecord record;
};

}  // namespace weapon_test
