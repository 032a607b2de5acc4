// A program folder, a resource manager with every built-in sound (silent:
// the folder has no files), a seeded level generator and the players'
// network side recorded as text lines ("vitals 3 80 97").
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tasklist.h"
#include "foundation/random.h"
#include "level/levelkernel.h"
#include "render/mesh.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"
#include "world/player.h"
#include "world/weapon.h"

namespace player_test {

// The callbacks set in SetUp capture nothing, so this pointer is how they reach the fixture's sent
// vector. It is null outside a test.
inline std::vector<std::string>* g_Sent = nullptr;

// Drops the line when no test has set g_Sent, for example if a callback fires after TearDown.
inline void Sent(const std::string& line) {
    if (g_Sent) g_Sent->push_back(line);
}
// The player's m_Id in decimal, so player 3 prints as "3" in every recorded line.
inline std::string Id(CPlayer* p) { return std::to_string(p->m_Id); }

class PlayerTest : public ::testing::Test {
protected:
    // Both random generators are seeded with 5, so the level generator and every random draw
    // repeat the same values on each run.
    void SetUp() override {
        g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadSounds();
        g_LevelRandom.Seed(5);
        g_Random.Seed(5);
        // g_Sent is set before any callback is installed, so no callback can run while it still
        // points nowhere.
        g_Sent = &sent;
        g_PlayerNet.SendPlayerState = [](const Vec3&, const Vec3&, const Vec3&) { Sent("playerstate"); };
        g_PlayerNet.SendSpecialMove = [](int32_t m) { Sent("specialmove " + std::to_string(m)); };
        g_PlayerNet.SendReload = [] { Sent("reload"); };
        g_PlayerNet.SendSelectWeapon = [](const char* s) { Sent(std::string("selectweapon ") + s); };
        g_PlayerNet.BroadcastScore = [](CPlayer* p) { Sent("score " + Id(p)); };
        g_PlayerNet.BroadcastSetName = [](CPlayer* p) { Sent("setname " + Id(p)); };
        g_PlayerNet.BroadcastSpawn = [](CPlayer* p) { Sent("spawn " + Id(p)); };
        g_PlayerNet.BroadcastSound = [](const char* cue) { Sent(std::string("sound ") + cue); };
        g_PlayerNet.SendSound = [](const platform::NetAddress& to, const char* cue) {
            Sent("sound to " + std::to_string(to.ip) + " " + cue);
        };
        g_PlayerNet.BroadcastSpecialTimers = [](CPlayer* p) {
            // The three timer fields go out in the order second, third, first, not in declaration
            // order.
            Sent("timers " + Id(p) + " " + std::to_string(p->m_SpecialMove.second) + " " +
                 std::to_string(p->m_SpecialMove.third) + " " + std::to_string(p->m_SpecialMove.first));
        };
        g_PlayerNet.SendSelectSlot = [](const platform::NetAddress&, int32_t id, int32_t slot) {
            Sent("selectslot " + std::to_string(id) + " " + std::to_string(slot));
        };
        g_PlayerNet.BroadcastVitals = [](CPlayer* p) {
            // "vitals 3 80 97" means player 3 with 80 hit points and a gauge of 97.
            Sent("vitals " + Id(p) + " " + std::to_string(p->m_HitPoints) + " " + std::to_string(p->m_Gauge));
        };
        g_PlayerNet.BroadcastDamage = [](CPlayer* p, int32_t amount, int32_t type, const Vec3&) {
            Sent("damage " + Id(p) + " " + std::to_string(amount) + " " + std::to_string(type));
        };
        // This reads g_KernelLevelController on each call, so a test that sets that global later
        // is still seen. TearDown sets it back to null.
        g_PlayerWorld.GetServerLevel = []() -> CPlayerLevel* { return g_KernelLevelController; };
    }
    // Every global that SetUp or a test may have changed goes back to its default here. This stops
    // one test's callbacks, players or queued tasks from running into the next test.
    void TearDown() override {
        g_PlayerNet = CPlayerNet();
        g_PlayerWorld = CPlayerWorld();
        g_WeaponNet = CWeaponNet();
        g_LocalPlayer = nullptr;
        // Each slot is only set to null. Nothing is deleted here.
        for (CPlayer*& p : g_Players) p = nullptr;
        g_KernelLevelController = nullptr;
        TaskListClear(g_EffectTasks);
        TaskListClear(g_OverlayTasks);
        // g_Sent is cleared before the fixture's sent vector is destroyed, so a late callback
        // records nothing.
        g_Sent = nullptr;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
    }

    // Copies the shipped arena map into the program folder.
    void CopyArena() {
        const std::string src = std::string(TORVI_SOURCE_DIR) + "/data/map/arena/";
        for (const char* f : {"define.txt", "score.txt", "pc_spawn.txt", "npc_spawn.txt", "arena.x"}) {
            std::vector<uint8_t> bytes = torvi_test::ReadBytes(src + f);
            // A failed ASSERT leaves only CopyArena, not the caller. SetUp then goes on to
            // ChangeLevel, which fails as well. The streamed file name shows which file was
            // missing.
            ASSERT_FALSE(bytes.empty()) << f;
            dir.Write(std::string("map/arena/") + f, std::string(bytes.begin(), bytes.end()));
        }
    }

    // A server player of the given kind and character, alive at the origin.
    static void MakeAlive(CPlayer& p, int32_t kind, int32_t type) {
        // The character is set before the state, and the state is then forced to kAlive.
        p.SetCharacter(kind, type);
        p.State = CTask::kAlive;
    }

    torvi_test::ScopedGameDir dir;
    std::vector<std::string> sent;
};

// The local player in the shipped arena, with a 1 x 2 x 1 box for a body.
class PlayerCollisionTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        CopyArena();
        ASSERT_TRUE(kernel.ChangeLevel("arena"));
        // The collision callback is a lambda with no captures, so the level is reached through
        // this static pointer and not through the member.
        s_Kernel = &kernel;
        g_PlayerWorld.GetClientLevel = []() -> CPlayerLevel* { return s_Kernel; };
        body.CreateBox(1, 2, 1);
        body.OptimizeAndFinalize();
        // An empty edge list means the box mesh gave no collision shape, so the test stops here.
        ASSERT_FALSE(body.m_BoxEdgeLines.empty());
    }
    void TearDown() override {
        // s_Kernel is cleared before the base TearDown so it never outlives kernel.
        s_Kernel = nullptr;
        PlayerTest::TearDown();
    }
    // The floor's height under a point.
    float FloorBelow(const Vec3& p) {
        Vec3 hit, bounce;
        // The ray goes straight down for at most 50 units. A point more than 50 above the floor
        // fails this expectation.
        EXPECT_TRUE(kernel.m_LevelModel->RayTest(&hit, &bounce, p, Vec3(0, -1, 0), 50.0f));
        return hit.y;
    }

    static inline CLevelControllerKernel* s_Kernel = nullptr;
    CLevelControllerKernel kernel;
    CMesh body;
};

}  // namespace player_test
