// Games run one after another in one process, as a developer runs a suite
// of whole-game tests: each starts afresh through the program's own start-up,
// on a display of its own or none, reaches the title and shuts down through
// the program's own shut-down, leaving nothing of itself to the next: no
// thread, descriptor, window, display connection, singleton or hook.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <string>

#include "app/seams.h"
#include "app/winmain.h"
#include "engine/mainwindow.h"
#include "foundation/consolehooks.h"
#include "level/levelcontroller.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "support/game_fixture.h"
#include "support/game_process.h"
#include "world/player.h"

namespace fs = std::filesystem;

namespace {

// Entries of a /proc/self folder: the process's threads or descriptors.
int CountEntries(const char* folder) {
    DIR* d = ::opendir(folder);
    if (!d) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    return n - (std::string(folder) == "/proc/self/fd");  // the listing's own
}

// Each game creates a game of its own on the game port.
class GamePortAgain : public torvi_test::InProcessGame<> {};

}  // namespace

TEST_F(GamePortAgain, EachGameStartsAfreshAndLeavesNothingBehind) {
    int threads = -1, descriptors = -1;
    int run = 0;
    for (bool headless : {true, false, false, true, false}) {
        SCOPED_TRACE(std::to_string(run++) + (headless ? " headless" : " on a display"));
        const std::string dir = torvi_test::CopyGameFolder("again");
        if (!headless) {
            ASSERT_TRUE(UsePrivateDisplay()) << "no Xvfb";
        }
        StartGame(dir, 7, headless);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(g_ConsoleStartupMode, 0);
        EXPECT_EQ(g_MainWindow->GetWindow()->IsNull(), headless);
        ASSERT_TRUE(AtTitle()) << torvi_test::CurrentLevelName();
        g_ExecuteCommand("/creategame arena");
        g_ExecuteCommand("/connectself Again");
        ASSERT_TRUE(StepUntil([] { return g_UDPClient->IsConnected(); }, 300)) << "no game of its own";
        StopGame();
        ASSERT_FALSE(running_);

        EXPECT_EQ(g_MainWindow, nullptr);
        EXPECT_EQ(g_BitmapController, nullptr);
        EXPECT_EQ(g_UDPServer, nullptr);
        EXPECT_EQ(g_UDPClient, nullptr);
        EXPECT_EQ(g_LevelController, nullptr);
        EXPECT_EQ(g_LocalPlayer, nullptr);
        for (CPlayer* p : g_Players) EXPECT_EQ(p, nullptr);
        for (const SeamEntry& seam : ListSeams())
            if (std::string(seam.name) != "g_ConsolePrint") {
                EXPECT_FALSE(seam.filled) << seam.name;
            }
        // Printed lines no longer wait for a frame that will not come.
        EXPECT_EQ(g_ConsoleStartupMode, 1);
        g_ConsolePrint("after the game");
        EXPECT_TRUE(g_ConsoleLines.empty());
        platform::WindowMessage m;
        EXPECT_FALSE(platform::PeekWindowMessage(m, true)) << "a message outlived the game";
        // Its display may end now: nothing of the game holds it.
        display_.reset();
        fs::remove_all(dir);
        // The first games, one of each kind, leave what a process keeps once
        // (libraries and their own threads); every game after them leaves
        // nothing more.
        if (run < 2) continue;
        if (threads < 0) {
            threads = CountEntries("/proc/self/task");
            descriptors = CountEntries("/proc/self/fd");
        } else {
            EXPECT_EQ(CountEntries("/proc/self/task"), threads) << "threads left behind";
            EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors) << "descriptors left behind";
        }
    }
}
