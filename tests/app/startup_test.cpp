// Whole-program runs: the headless game starts, runs its loop and shuts down
// through the normal path, or ends at once when it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "app/winmain.h"
#include "engine/program.h"
#include "level/levelcontroller.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "support/game_process.h"

using torvi_test::CopyGameFolder;
using torvi_test::FindFrom;
using torvi_test::InOrder;
using torvi_test::ReadText;
using torvi_test::RunGame;

TEST(GameStartup, HeadlessRunStartsAndShutsDownInOrder) {
    std::string dir = CopyGameFolder("startup");
    ASSERT_FALSE(std::filesystem::exists(dir + "autoexec.txt"));  // a missing start-up file is fine
    auto run = RunGame(dir, {"--headless", "--quit-after", "120"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> console = {"Torvi Engine v1.00", "/system Renderer.BeginUpdate",
                                              "/system Renderer.EndUpdate", "Startup Torvi Engine.",
                                              "WinMain::Enter Shutdown Sequence."};
    EXPECT_TRUE(InOrder(run.output, console));
    EXPECT_TRUE(InOrder(ReadText(dir + "log/console.txt"), console));
    EXPECT_TRUE(InOrder(ReadText(dir + "log/torvi.txt"),
                        {"Create Direct3D9 Object.", " -> Finished.", "Initialize Direct3D9 Device (Primary).",
                         "Loading Bind Datas.", "Storing Bind Datas.", "Release Direct3D9 Device."}));
    // Start-up loads every list; nothing the sample data ships is missing.
    EXPECT_EQ(run.output.find(" -> Failure."), std::string::npos) << run.output;
    std::filesystem::remove_all(dir);
}

TEST(GameStartup, AutoexecSettingsHoldAtDeviceCreation) {
    std::string dir = CopyGameFolder("autoexec");
    std::ofstream(dir + "autoexec.txt") << "/system Renderer.SetResolution 1\r\n/system Renderer.SetFrameBufferBitDepth 1\r\n";
    auto run = RunGame(dir, {"--headless", "--quit-after", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string log = ReadText(dir + "log/torvi.txt");
    EXPECT_TRUE(InOrder(log, {"800x600", " -> Selected.", "Initialize Direct3D9 Device (Primary)."})) << log;
    EXPECT_TRUE(InOrder(run.output, {"/system Renderer.SetResolution 1", "/system Renderer.EndUpdate",
                                     "Startup Torvi Engine."}));
    std::filesystem::remove_all(dir);
}

TEST(GameStartup, ScheduledCommandsRunThroughTheCommandHook) {
    std::string dir = CopyGameFolder("execat");
    auto run = RunGame(dir, {"--headless", "--quit-after", "600", "--exec-at", "3", "/nonsense", "--exec-at", "5",
                             "/exit"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(InOrder(run.output, {"/nonsense", " -> Undefined Command.", "/exit",
                                     "WinMain::Enter Shutdown Sequence."}));
    std::filesystem::remove_all(dir);
}

// Its server binds the game's fixed port, hence the suite name (ctest's port lock).
TEST(GamePortStartup, CreatesItsOwnGameAndJoinsItOverLoopback) {
    std::string dir = CopyGameFolder("ownserver");
    auto run = RunGame(dir, {"--headless", "--quit-after", "400", "--exec-at", "200", "/creategame arena",
                             "--exec-at", "210", "/connectself Tester"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(InOrder(run.output, {"ChangeLevel(logo)", "/creategame arena", " -> Created Game - arena",
                                     "/connectself Tester", " -> Connected.", "Server: Accept",
                                     "ChangeLevel(arena)", "WinMain::Enter Shutdown Sequence.",
                                     " -> Server: Closing."}))
        << run.output;
    std::filesystem::remove_all(dir);
}

// A game folder that is missing or holds no game ends the start with one
// message naming what is missing and where, and a failure status, before any
// window or setting is made. An archive that the list names but that cannot
// serve is named once, and the game runs on without it.
TEST(GameStartup, DataFolderProblemsAreNamedOnce) {
    namespace fs = std::filesystem;
    const std::string base = CopyGameFolder("datafolder");
    const std::string pack = base + "pack/sample.nga";
    const std::string packProblem = "Pack archive \"" + pack + "\" (listed in \"" + base + "init/archives.txt\") ";
    struct Case {
        const char* name;
        std::string gameDir;
        std::function<void()> prepare;
        std::string message;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"no such folder", base + "absent/", [] {}, "\"" + base + "absent/\" does not exist", 1},
        {"a file, not a folder", base + "afile", [&] { std::ofstream(base + "afile") << "x"; },
         "\"" + base + "afile\" is not a folder", 1},
        {"empty folder", base + "empty/", [&] { fs::create_directories(base + "empty"); },
         "the first level \"" + base + "empty/map/logo/define.txt\" is missing", 1},
        {"no first level", base, [&] { fs::remove_all(base + "map/logo"); },
         "the first level \"" + base + "map/logo/define.txt\" is missing", 1},
        {"pack missing", base, [&] { fs::copy(TORVI_GAME_DIR "/map/logo", base + "map/logo"), fs::remove(pack); },
         packProblem + "is missing.", 0},
        {"pack empty", base, [&] { std::ofstream(pack, std::ios::trunc); }, packProblem + "is empty.", 0},
        {"pack of another format", base, [&] { std::ofstream(pack, std::ios::trunc) << std::string(4000, 'Z'); },
         packProblem + "is not a pack archive.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base + "log");
        fs::remove_all(base + "profile");
        fs::remove(base + "torvi.ini");
        c.prepare();
        const bool existed = fs::exists(c.gameDir);
        auto run = RunGame(c.gameDir, {"--headless", "--quit-after", "5"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        const size_t at = run.output.find(c.message);
        EXPECT_NE(at, std::string::npos) << run.output;
        EXPECT_EQ(FindFrom(run.output, c.message, at + 1), std::string::npos) << "said twice";
        EXPECT_EQ(fs::exists(c.gameDir), existed);
        if (fs::is_directory(c.gameDir)) {
            const std::string console = ReadText(c.gameDir + "log/console.txt");
            EXPECT_NE(console.find(c.message), std::string::npos) << console;
        }
        if (c.exitCode != 0) {
            EXPECT_EQ(run.output.find("Torvi Engine v1.00"), std::string::npos) << "the game went on";
            EXPECT_FALSE(fs::exists(c.gameDir + "profile"));
            EXPECT_FALSE(fs::exists(c.gameDir + "torvi.ini"));
        }
    }
    if (!::testing::Test::HasFailure()) fs::remove_all(base);
}

// ---- the graphics device that cannot be made ----

// The program as its entry runs it, on a display that offers no mode the
// device can take: the message box is shown, the program returns 1, no
// level is loaded, everything made is freed, and the settings and profile
// files hold what they held before.
TEST(GameStartup, AGraphicsDeviceThatCannotBeMadeEndsWithTheSettingsKept) {
    namespace fs = std::filesystem;
    const std::string dir = CopyGameFolder("devicefailure");
    fs::create_directories(dir + "profile");
    const std::vector<std::pair<std::string, std::string>> files = {
        // In the order the game writes them (by key), so that a rewrite with the same values is no change.
        {"torvi.ini", "Attack0Key,30\r\nGIC_History0,hello there\r\nJumpKey,44\r\nModelQuality,1\r\n"},
        {"profile/local.ini", "CharacterID,2\r\n"},
        {"profile/CConsoleHistory.txt", "0,/status\r\n1,/system Name Tester\r\n"},
        {"profile/TorviI.txt", "left,12\r\ntop,34\r\n"},
    };
    for (const auto& [name, text] : files) std::ofstream(dir + name, std::ios::binary) << text;

    platform::RunOptions& opts = platform::Options();
    const platform::RunOptions saved = opts;
    opts = platform::RunOptions();
    opts.headless = true;
    opts.gameDir = dir;
    platform::SetProgramDir(dir);
    const std::vector<platform::DisplayMode> modes = platform::ListDisplayModes();
    platform::SetNullDisplayModes({});
    const int code = WinMain();
    platform::SetNullDisplayModes(modes);
    opts = saved;

    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_LevelController, nullptr);
    EXPECT_EQ(g_BitmapController, nullptr);
    EXPECT_EQ(g_ShuttingDown, 1) << "a level change could still run";
    const std::string console = ReadText(dir + "log/console.txt");
    EXPECT_TRUE(InOrder(console, {"Torvi Engine v1.00", "/system Renderer.EndUpdate"})) << console;
    EXPECT_EQ(console.find("ChangeLevel("), std::string::npos) << console;
    EXPECT_EQ(console.find("Startup Torvi Engine."), std::string::npos) << console;
    EXPECT_NE(ReadText(dir + "log/torvi.txt").find("Create Direct3D9 Object."), std::string::npos);
    for (const auto& [name, text] : files) EXPECT_EQ(ReadText(dir + name), text) << name;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}
