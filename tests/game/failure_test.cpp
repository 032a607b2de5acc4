// A lost round played through the game's own start-up, main loop and
// shut-down (headless, keys fed through the scripted input backend, nothing
// filled by hand): the arena's death limit reached, the failure screen holds
// the controls until Enter, which leads back to the title. On the way, what
// the draw and control steps hand on in play: the status display's readouts
// and the special-move keys. These tests open the game port.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/winmain.h"
#include "engine/frameloop.h"
#include "foundation/consolehooks.h"
#include "input/input.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "platform/input/input.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "render/spritefont.h"
#include "support/game_fixture.h"
#include "support/game_process.h"
#include "ui/menu.h"
#include "ui/screentext.h"
#include "world/camera.h"
#include "world/octree.h"
#include "world/player.h"

namespace fs = std::filesystem;
using platform::ScriptedInput;

namespace {

std::string Level() { return torvi_test::CurrentLevelName(); }

class GamePortFailure : public torvi_test::InProcessGame<> {
protected:
    void SetUp() override {
        dir_ = torvi_test::CopyGameFolder("failure");
        // One death ends the round as a failure.
        std::ofstream(dir_ + "map/arena/define.txt", std::ios::binary)
            << "Title,Arena\r\nType,Battle\r\nKillLimit,10\r\nDeathLimit,1\r\nTable->Score,score.txt\r\n"
               "PC->SpawnPoint,pc_spawn.txt\r\nNPC->SpawnPoint,npc_spawn.txt\r\nScript->Opening,opening.txt\r\n"
               "Script->Success,success.txt\r\nScript->Failure,failure.txt\r\nScript->DeadEnd,deadend.txt\r\n";
        StartGame(dir_, 11, true);
    }
    void TearDown() override {
        StopGame();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }
    void Tap(std::initializer_list<uint8_t> keys, int after = 3) {
        ScriptedInput::Frame down;
        for (uint8_t k : keys) down.Key(k);
        Press(down, after);
    }

    std::string dir_;
};

bool Same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A typed console text on the screen holds the line.
bool ShowsConsoleText(const std::string& line) {
    for (CTask* t : g_TextGroup ? g_TextGroup->m_Members : std::vector<CTask*>())
        if (const auto* text = dynamic_cast<const CConsoleText*>(t))
            for (const std::string& l : text->m_Lines)
                if (l == line) return true;
    return false;
}

}  // namespace

TEST_F(GamePortFailure, ADeathAtTheLimitShowsTheFailureUntilEnterLeadsToTheTitle) {
    ASSERT_TRUE(AtTitle(900)) << Level();
    ASSERT_TRUE(ChooseMenuItem("single"));
    ASSERT_TRUE(ChooseMenuItem("arena"));
    ASSERT_TRUE(StepUntil([] { return Level() == "arena" && g_UDPClient->IsConnected(); }, 300)) << Level();
    for (int i = 0; i < 8; ++i) g_ExecuteCommand("/system NPC.Add");
    ASSERT_TRUE(StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 900)) << "play never opened";
    for (int i = 0; i < 20 && !g_LocalPlayer->IsAlive(); ++i) Tap({DIK_I}, 8);
    ASSERT_TRUE(g_LocalPlayer->IsAlive()) << "no spawn on the fire key";
    const int me = g_LocalPlayer->m_LocalId;
    ASSERT_GE(me, 0);

    // The full status display gets this step's camera and the level's counts
    // of this step, while the view turns across the arena.
    g_ExecuteCommand("/status");
    int counted = 0;
    for (int i = 0; i < 90 && g_LocalPlayer->IsAlive(); ++i) {
        keys_->Queue(ScriptedInput::Frame().Motion(40, 0));
        Steps(1);
        const StatusReadouts& r = g_StatusReadouts;
        ASSERT_EQ(r.drawnSectors, g_DrawnSectors) << i;
        ASSERT_EQ(r.culledSectors, g_CulledSectors) << i;
        ASSERT_TRUE(Same(r.cameraPosition, g_Camera->Position)) << i;
        ASSERT_TRUE(Same(r.cameraRotation, g_Camera->Rotation)) << i;
        ASSERT_TRUE(Same(r.cameraDirection, g_Camera->Direction)) << i;
        EXPECT_TRUE(r.serverLamp && r.clientLamp);
        counted += r.drawnSectors > 0 && r.culledSectors > 0 && r.drawnSectors != r.culledSectors;
    }
    EXPECT_GT(counted, 0) << "no step both drew and culled sectors";
    g_ExecuteCommand("/status");

    // The 1 key starts the move the server keeps in its second timer (the
    // 2 key's is the first).
    ASSERT_TRUE(StepUntil([] { return g_LocalPlayer->m_Gauge >= 20; }, 120)) << g_LocalPlayer->m_Gauge;
    CPlayer* served = g_UDPServer->GetPlayer(me);
    ASSERT_NE(served, nullptr);
    ASSERT_FALSE(served->m_SpecialMove.Running());
    Tap({DIK_1});
    ASSERT_TRUE(StepUntil([served] { return served->m_SpecialMove.Running(); }, 60)) << "no special move";
    EXPECT_GT(served->m_SpecialMove.third, 0);
    EXPECT_EQ(served->m_SpecialMove.second, 0);
    EXPECT_EQ(served->m_SpecialMove.first, 0);

    // It stands still; the computer-controlled players kill it, which is
    // the arena's one death: the round is lost.
    ASSERT_TRUE(StepUntil([] { return !g_LocalPlayer->IsAlive(); }, 60 * 120)) << "never killed";
    ASSERT_TRUE(StepUntil([] { return !g_UDPClient->IsConnected(); }, 120)) << "the round did not end";
    ASSERT_TRUE(StepUntil([] { return g_LevelScript->m_ControlLock != 0; }, 60)) << "no failure screen";
    EXPECT_EQ(g_Players[me]->m_Deaths, 1);

    // The failure holds: fire, moves and time leave it on the screen.
    Tap({DIK_I}, 30);
    Tap({DIK_W, DIK_SPACE}, 30);
    Steps(200);
    EXPECT_EQ(Level(), "arena");
    EXPECT_NE(g_LevelScript->m_ControlLock, 0);
    EXPECT_TRUE(ShowsConsoleText("Enter: back to the title"));

    // Enter leads back to the title and its main menu.
    Tap({DIK_RETURN}, 10);
    ASSERT_TRUE(AtTitle(300)) << Level();
    EXPECT_EQ(g_LevelScript->m_ControlLock, 0);
    EXPECT_FALSE(g_UDPClient->IsConnected());
}
