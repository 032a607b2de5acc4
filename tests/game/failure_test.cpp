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
#include "support/game_process.h"
#include "ui/menu.h"
#include "ui/screentext.h"
#include "world/camera.h"
#include "world/octree.h"
#include "world/player.h"

namespace fs = std::filesystem;
using platform::ScriptedInput;

namespace {

std::string Level() { return g_LevelController ? g_LevelController->m_LevelName : std::string(); }

class GamePortFailure : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = torvi_test::CopyGameFolder("failure");
        // One death ends the round as a failure.
        std::ofstream(dir_ + "map/arena/define.txt", std::ios::binary)
            << "Title,Arena\r\nType,Battle\r\nKillLimit,10\r\nDeathLimit,1\r\nTable->Score,score.txt\r\n"
               "PC->SpawnPoint,pc_spawn.txt\r\nNPC->SpawnPoint,npc_spawn.txt\r\nScript->Opening,opening.txt\r\n"
               "Script->Success,success.txt\r\nScript->Failure,failure.txt\r\nScript->DeadEnd,deadend.txt\r\n";
        platform::RunOptions& opts = platform::Options();
        opts = platform::RunOptions();
        opts.gameDir = dir_;
        opts.headless = true;
        opts.hasSeed = true;
        opts.seed = 11;
        platform::SetProgramDir(dir_);
        ASSERT_TRUE(GameStartup());
        running_ = true;
        g_ExecuteCommand("/system Renderer.SetFrameRateLimitFlag 0");  // steps back to back
        keys_ = dynamic_cast<ScriptedInput*>(g_Input ? g_Input->GetDevices() : nullptr);
        ASSERT_NE(keys_, nullptr);
    }
    void TearDown() override {
        if (running_) {
            g_ExecuteCommand("/exit");
            Until([] { return false; }, 120);
        }
        if (!running_) GameShutdown();
        platform::Options() = platform::RunOptions();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }

    // Runs the main loop until `done` holds (true) or `steps` have run.
    bool Until(const std::function<bool()>& done, int steps) {
        const int32_t last = g_FrameCount + steps;
        while (!done()) {
            if (!running_ || g_FrameCount >= last) return false;
            running_ = GameLoopPass();
        }
        return true;
    }
    void Run(int steps) {
        const int32_t last = g_FrameCount + steps;
        Until([last] { return g_FrameCount >= last; }, steps + 1);
    }
    // One frame with the keys down, then one without.
    void Tap(std::initializer_list<uint8_t> keys, int after = 3) {
        ScriptedInput::Frame down;
        for (uint8_t k : keys) down.Key(k);
        keys_->Queue(down);
        keys_->Queue(ScriptedInput::Frame());
        Run(2 + after);
    }
    // Walks the shown menu down to the item and presses Enter on it.
    bool Choose(CMenu* menu, const std::string& argument) {
        if (!Until([menu] { return g_ActivePopup == menu && menu->IsAlive(); }, 600)) return false;
        for (size_t i = 0; i <= menu->GetItemCount(); ++i) {
            const CMenuItem* item = menu->GetItem(static_cast<size_t>(menu->m_Selected));
            if (item && item->m_Argument == argument) {
                Tap({DIK_RETURN});
                return true;
            }
            Tap({DIK_DOWN});
        }
        return false;
    }
    bool AtTitle(int steps) {
        return Until([] { return Level() == "os" && g_ActivePopup == g_MainMenu && g_MainMenu->IsAlive(); }, steps);
    }

    std::string dir_;
    bool running_ = false;
    ScriptedInput* keys_ = nullptr;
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
    ASSERT_TRUE(Choose(g_MainMenu, "single"));
    ASSERT_TRUE(Choose(g_MapListMenu, "arena"));
    ASSERT_TRUE(Until([] { return Level() == "arena" && g_UDPClient->IsConnected(); }, 300)) << Level();
    for (int i = 0; i < 8; ++i) g_ExecuteCommand("/system NPC.Add");
    ASSERT_TRUE(Until([] { return g_LevelController->m_PlayLock == 0; }, 900)) << "play never opened";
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
        Run(1);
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
    ASSERT_TRUE(Until([] { return g_LocalPlayer->m_Gauge >= 20; }, 120)) << g_LocalPlayer->m_Gauge;
    CPlayer* served = g_UDPServer->GetPlayer(me);
    ASSERT_NE(served, nullptr);
    ASSERT_FALSE(served->m_SpecialMove.Running());
    Tap({DIK_1});
    ASSERT_TRUE(Until([served] { return served->m_SpecialMove.Running(); }, 60)) << "no special move";
    EXPECT_GT(served->m_SpecialMove.third, 0);
    EXPECT_EQ(served->m_SpecialMove.second, 0);
    EXPECT_EQ(served->m_SpecialMove.first, 0);

    // It stands still; the computer-controlled players kill it, which is
    // the arena's one death: the round is lost.
    ASSERT_TRUE(Until([] { return !g_LocalPlayer->IsAlive(); }, 60 * 120)) << "never killed";
    ASSERT_TRUE(Until([] { return !g_UDPClient->IsConnected(); }, 120)) << "the round did not end";
    ASSERT_TRUE(Until([] { return g_LevelScript->m_ControlLock != 0; }, 60)) << "no failure screen";
    EXPECT_EQ(g_Players[me]->m_Deaths, 1);

    // The failure holds: fire, moves and time leave it on the screen.
    Tap({DIK_I}, 30);
    Tap({DIK_W, DIK_SPACE}, 30);
    Run(200);
    EXPECT_EQ(Level(), "arena");
    EXPECT_NE(g_LevelScript->m_ControlLock, 0);
    EXPECT_TRUE(ShowsConsoleText("Enter: back to the title"));

    // Enter leads back to the title and its main menu.
    Tap({DIK_RETURN}, 10);
    ASSERT_TRUE(AtTitle(300)) << Level();
    EXPECT_EQ(g_LevelScript->m_ControlLock, 0);
    EXPECT_FALSE(g_UDPClient->IsConnected());
}
