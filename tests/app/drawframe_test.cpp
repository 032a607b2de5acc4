// The draw step's order of work on the players: who is drawn, who only
// updated, and whose state the first-person cues read.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/frame.h"
#include "engine/frameloop.h"
#include "foundation/util.h"
#include "level/demo.h"
#include "level/script.h"
#include "render/spritefont.h"
#include "support/test_support.h"
#include "ui/crosshair.h"
#include "world/camera.h"
#include "world/landscape.h"
#include "world/octree.h"
#include "world/player.h"
#include "world/weapon.h"

namespace {

// (slot, drawn) of every player step, the local player as slot -1.
std::vector<std::pair<int, bool>> g_Steps;

class RecordingPlayer final : public CPlayer {
public:
    RecordingPlayer(int32_t id, int slot) : CPlayer(id, true), slot_(slot) { State = kAlive; }
    void Process(bool draw) override { g_Steps.emplace_back(slot_, draw); }

private:
    int slot_;
};

struct DrawFrameTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;

    void SetUp() override {
        g_Steps.clear();
        g_Camera = new CCamera();
        g_Camera->m_Mode = CCamera::kFirstPerson;
        g_Crosshair = new CCrosshair();
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new RecordingPlayer(i, i);
        g_LocalPlayer = new RecordingPlayer(3, -1);
        g_LocalPlayer->m_LocalId = 3;
        g_Players[7]->State = CTask::kDead;
    }
    void TearDown() override {
        DeleteSingleton(g_DemoPlayer);
        DeleteSingleton(g_LevelScript);
        DeleteSingleton(g_LocalPlayer);
        for (CPlayer*& p : g_Players) DeleteSingleton(p);
        DeleteSingleton(g_Crosshair);
        DeleteSingleton(g_Camera);
        g_WatchedPlayer = 0;
    }
    void PlayDemo() {
        g_DemoPlayer = new CDemoPlayer();
        g_DemoPlayer->State = CTask::kAlive;
    }
    // How the step treated one player: 0 not stepped, 1 updated only, 2 drawn.
    static int Treatment(int slot) {
        for (const auto& [s, drawn] : g_Steps)
            if (s == slot) return drawn ? 2 : 1;
        return 0;
    }
    // A weapon in hand whose recoil the crosshair shows.
    static void Arm(CPlayer* p, float recoil) {
        p->m_CurrentWeapon = p->GetWeapon(0);
        p->m_CurrentWeapon->m_Scope = 0;
        p->m_CurrentWeapon->m_Recoil = recoil;
    }
};

}  // namespace

TEST_F(DrawFrameTest, TheOwnSlotAndTheControlLockDecideWhoIsStepped) {
    struct Row {
        const char* situation;
        bool demo, controlLock;
        int ownSlot, otherSlot, deadSlot, local;
    };
    const Row rows[] = {
        {"play", false, false, 1, 2, 0, 2},
        {"demo", true, false, 2, 2, 0, 0},
        {"scene holds the controls", false, true, 0, 0, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        g_Steps.clear();
        if (row.demo) PlayDemo();
        if (row.controlLock) {
            g_LevelScript = new CScript();
            g_LevelScript->m_ControlLock = 1;
        }
        DrawFrame();
        EXPECT_EQ(Treatment(3), row.ownSlot);
        EXPECT_EQ(Treatment(5), row.otherSlot);
        EXPECT_EQ(Treatment(7), row.deadSlot);
        EXPECT_EQ(Treatment(-1), row.local);
        delete g_DemoPlayer;
        g_DemoPlayer = nullptr;
        delete g_LevelScript;
        g_LevelScript = nullptr;
    }
}

// The crosshair follows the local player's weapon, or during a demo the
// watched player's while it is alive: a dead one's last state is not read.
TEST_F(DrawFrameTest, FirstPersonCuesFollowTheWatchedPlayerOnlyWhileAlive) {
    Arm(g_LocalPlayer, 0.01f);
    Arm(g_Players[5], 0.04f);
    struct Row {
        const char* situation;
        bool demo;
        int watchedState;
        float spread;
    };
    const Row rows[] = {
        {"local player", false, CTask::kAlive, 0.01f},
        {"watched alive", true, CTask::kAlive, 0.04f},
        {"watched dead", true, CTask::kDead, -1.0f},
        {"watched waiting", true, CTask::kWaiting, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        if (row.demo) PlayDemo();
        g_WatchedPlayer = 5;
        g_Players[5]->State = row.watchedState;
        g_Crosshair->SetSpread(-1.0f);
        DrawFrame();
        EXPECT_FLOAT_EQ(g_Crosshair->m_Spread, row.spread);
        delete g_DemoPlayer;
        g_DemoPlayer = nullptr;
    }
}

// With the full status display on, the draw step hands it the camera's
// position, rotation and direction and the counts of this step's drawing:
// sectors drawn and culled by the level model, patches by the landscape.
TEST_F(DrawFrameTest, TheStatusDisplayGetsThisStepsCameraAndCounts) {
    g_Camera->m_Mode = CCamera::kFree;
    g_Camera->Position = Vec3(1.5f, 2.5f, 3.5f);
    g_Camera->Rotation = Vec3(0.125f, -0.25f, 0.0625f);
    g_Camera->Direction = Vec3(-700.0f, 1200.0f, 9900.0f);
    g_StatusReadouts = StatusReadouts();
    // What the level and the landscape count while they draw.
    g_DrawnSectors = g_CulledSectors = g_DrawnPatches = 99;  // the last step's, reset by this one
    g_DrawPassHook = [](int pass) {
        if (pass != kPassLevel) return;
        g_DrawnSectors += 7;
        g_CulledSectors += 19;
        g_DrawnPatches += 4;
    };
    g_StatsOverlayMode = 1;
    DrawFrame();
    g_StatsOverlayMode = 0;
    g_DrawPassHook = nullptr;

    const StatusReadouts& r = g_StatusReadouts;
    EXPECT_EQ(r.drawnSectors, 7);
    EXPECT_EQ(r.culledSectors, 19);
    EXPECT_EQ(r.drawnPatches, 4);
    // The camera as this step left it, each vector in its own row.
    const Vec3 position = g_Camera->Position, rotation = g_Camera->Rotation, direction = g_Camera->Direction;
    ASSERT_NE(platform::Vec3Length(rotation - direction), 0.0f);
    ASSERT_NE(platform::Vec3Length(position - rotation), 0.0f);
    auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    EXPECT_TRUE(same(r.cameraPosition, position));
    EXPECT_TRUE(same(r.cameraRotation, rotation));
    EXPECT_TRUE(same(r.cameraDirection, direction));
    EXPECT_FALSE(r.serverLamp);
    EXPECT_FALSE(r.clientLamp);
}
