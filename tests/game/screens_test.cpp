// What the player sees, through the game's own start-up, main loop and
// shut-down in a real window on a display without a window manager: chat
// and system lines beside the title menu, clear of the crosshair in play,
// of the players' panel on Tab, of the result's column and of the failure's
// prompt, which stands clear of the HUD; the picture in and out of full
// screen (Alt+Enter), and the views of a living and of a dead player, and
// the result view, staying inside the arena. Nothing is filled by hand (a
// death is dealt by the server's own damage). These tests open the game port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/winmain.h"
#include "console/chatlog.h"
#include "engine/frameloop.h"
#include "foundation/consolehooks.h"
#include "input/input.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "platform/input/input.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "platform/sys/sync.h"
#include "render/bitmapcontroller.h"
#include "support/arena_view.h"
#include "support/display.h"
#include "support/game_fixture.h"
#include "support/game_process.h"
#include "support/window_shot.h"
#include "ui/crosshair.h"
#include "ui/menu.h"
#include "ui/hud.h"
#include "ui/portrait.h"
#include "ui/screentext.h"
#include "world/camera.h"
#include "world/levelmodel.h"
#include "world/player.h"

namespace fs = std::filesystem;
using platform::ScriptedInput;
using torvi_test::OutsideTheArena;

namespace {

std::string LevelName() { return torvi_test::CurrentLevelName(); }

bool Overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The game at a screen width given by its "autoexec.txt", as a player sets it.
class GamePortScreens : public torvi_test::InProcessGame<::testing::TestWithParam<int>> {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string file = name;
        for (char& c : file)
            if (c == '/') c = '_';
        dir_ = torvi_test::CopyGameFolder("screens_" + file);
        const int resolution = GetParam() == 1024 ? 2 : GetParam() == 800 ? 1 : 0;
        std::ofstream(dir_ + "autoexec.txt", std::ios::binary)
            << "/system Renderer.SetResolution " << resolution << "\r\n";
        if (!UsePrivateDisplay()) GTEST_SKIP() << "no Xvfb";
        StartGame(dir_);
        if (HasFatalFailure()) return;
        ASSERT_EQ(g_ScreenWidth, GetParam());
    }
    void TearDown() override {
        StopGame();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }

    // Alt+Enter from the keyboard, then a few steps for the window to follow.
    void ToggleFullScreen() {
        Press(ScriptedInput::Frame().Key(DIK_LMENU).Key(DIK_RETURN), 10);
    }

    std::vector<uint32_t> BackBuffer(uint32_t& w, uint32_t& h) {
        std::vector<uint32_t> px;
        if (!g_BitmapController->GetDevice()->ReadBackBuffer(px, w, h)) px.clear();
        return px;
    }

    // The share of points of a 32 x 24 grid over the window at which the
    // display shows the drawn frame spread over the whole window.
    double ShownAsDrawn() {
        uint32_t bw = 0, bh = 0;
        const std::vector<uint32_t> frame = BackBuffer(bw, bh);
        std::vector<uint32_t> shot;
        int sw = 0, sh = 0;
        if (frame.empty() || !torvi_test::ShootCurrentWindow(shot, sw, sh)) return 0.0;
        auto close = [](uint32_t a, uint32_t b) {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(int(a >> s & 255) - int(b >> s & 255)) > 24) return false;
            return true;
        };
        int same = 0, all = 0;
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 32; ++i, ++all) {
                const int x = (2 * i + 1) * sw / 64, y = (2 * j + 1) * sh / 48;
                const uint32_t seen = shot[size_t(y) * size_t(sw) + size_t(x)];
                // Scaling blends neighbours: any pixel next to the drawn one will do.
                const int fx = x * int(bw) / sw, fy = y * int(bh) / sh;
                bool match = false;
                for (int dy = -1; dy <= 1 && !match; ++dy)
                    for (int dx = -1; dx <= 1 && !match; ++dx) {
                        const int px = std::clamp(fx + dx, 0, int(bw) - 1), py = std::clamp(fy + dy, 0, int(bh) - 1);
                        match = close(seen, frame[size_t(py) * bw + size_t(px)]);
                    }
                same += match;
            }
        return double(same) / all;
    }

    // From the title's single play into the arena, until play opens.
    ::testing::AssertionResult EnterTheArena() {
        using ::testing::AssertionFailure;
        if (!ChooseMenuItem("single") || !ChooseMenuItem("arena")) return AssertionFailure() << "no map list";
        if (!StepUntil([] { return LevelName() == "arena" && g_UDPClient->IsConnected(); }, 300))
            return AssertionFailure() << "arena not joined (is the game port free?)";
        if (!StepUntil([] { return g_LevelController->m_PlayLock == 0; }, 900))
            return AssertionFailure() << "play never opened";
        return ::testing::AssertionSuccess();
    }
    // Into the arena, spawned by the fire key.
    ::testing::AssertionResult SpawnInTheArena() {
        if (auto entered = EnterTheArena(); !entered) return entered;
        Spawn();
        if (!g_LocalPlayer->IsAlive()) return ::testing::AssertionFailure() << "no spawn on the fire key";
        return ::testing::AssertionSuccess();
    }
    // From the title into the arena as a lone player, the round recorded as
    // "screens", until play opens.
    void EnterTheArenaRecording() {
        ASSERT_TRUE(AtTitle()) << LevelName();
        g_ExecuteCommand("/demo ready screens");
        ASSERT_TRUE(EnterTheArena());
    }
    // Chat lines as long as a player types, past the screen's middle, a few
    // a second (the steps here run faster than the clock, and the server
    // counts seconds); back when every one is in the chat log.
    ::testing::AssertionResult Say(int lines, std::vector<std::string>& said) {
        for (int i = 1; i <= lines; ++i) {
            said.push_back("chat line " + std::to_string(said.size() + 1) + " " + std::string(70, '#'));
            g_ExecuteCommand(said.back().c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Steps(2);
        }
        const size_t all = said.size();
        if (!StepUntil([all] { return g_ConsoleLog->GetLines().size() >= all; }, 120))
            return ::testing::AssertionFailure() << "the chat lines did not come back";
        return ::testing::AssertionSuccess();
    }
    // The shown chat lines that cross any of `keep`, described.
    static std::string Crossed(const std::vector<platform::Rect>& keep) {
        for (const platform::Rect& line : g_ConsoleLog->ShownLineRects())
            for (const platform::Rect& r : keep)
                if (Overlap(line, r))
                    return "line " + std::to_string(line.top) + "-" + std::to_string(line.bottom) + " over (" +
                           std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
                           "," + std::to_string(r.bottom) + ")";
        return "";
    }
    void Spawn() {
        for (int i = 0; i < 20 && !g_LocalPlayer->IsAlive(); ++i) Press(ScriptedInput::Frame().Key(DIK_I), 4);
        ASSERT_TRUE(g_LocalPlayer->IsAlive());
    }
    // The round ends by the kill limit: the result's view, and the view at
    // the end of the round's recording played back, lie inside the arena in
    // sight of where the player stood.
    void EndTheRoundAndCheckItsViews(const Vec3& stood) {
        g_ExecuteCommand("/rule KillLimit 0");
        ASSERT_TRUE(StepUntil([] { return !g_UDPClient->IsConnected(); }, 120)) << "the round did not end";
        Steps(CDemoPlayer::kEndJitterFrames + 20);
        EXPECT_EQ(OutsideTheArena(stood, g_Camera->Position), "") << "result";
        Press(ScriptedInput::Frame().Key(DIK_RETURN), 30);
        ASSERT_TRUE(AtTitle()) << LevelName();
        g_ExecuteCommand("/demo play screens");
        ASSERT_TRUE(StepUntil([] { return g_DemoPlayer->IsAlive(); }, 10));
        for (int i = 0; i < 9000 && g_DemoPlayer->IsAlive() && running_; ++i) {
            keys_->Queue(ScriptedInput::Frame().Key(DIK_1));
            Steps(1);
        }
        ASSERT_FALSE(g_DemoPlayer->IsAlive()) << "the playback did not end";
        Steps(CDemoPlayer::kEndJitterFrames + 20);
        ASSERT_EQ(LevelName(), "arena");
        EXPECT_EQ(OutsideTheArena(stood, g_Camera->Position), "") << "demo end";
    }

    // The share of the window, as the display shows it, in the bright red
    // of the players' bodies (the arena's bricks are far darker).
    double BodyRedShare() {
        std::vector<uint32_t> shot;
        int w = 0, h = 0;
        if (!torvi_test::ShootCurrentWindow(shot, w, h) || w <= 0 || h <= 0) return 1.0;
        size_t red = 0;
        for (const uint32_t c : shot) {
            const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
            red += r >= 150 && 2 * r > 5 * g && 2 * r > 5 * b;
        }
        return double(red) / double(shot.size());
    }
    // Holds the keys each step until the local player has not moved for 20
    // steps (at most `budget` steps), then lets go and draws a few frames.
    void HoldUntilStopped(const ScriptedInput::Frame& keys, int budget) {
        Vec3 last = g_LocalPlayer->Position;
        for (int i = 0, still = 0; i < budget && still < 20 && running_; ++i) {
            keys_->Queue(keys);
            Steps(1);
            still = platform::Vec3Length(g_LocalPlayer->Position - last) < 1e-3f ? still + 1 : 0;
            last = g_LocalPlayer->Position;
        }
        Steps(10);
    }
    // How far the eye is from the local player's body as it is drawn (its
    // mesh's box turned to its facing); 1e9 while the body is not drawn.
    float EyeOffTheBody() {
        if (g_Camera->HidesTarget(g_LocalPlayer)) return 1e9f;
        const CMesh* mesh = g_LocalPlayer->GetMesh();
        if (!mesh) return 0.0f;
        platform::Matrix frame;
        g_LocalPlayer->GetOrientationMatrix(&frame);
        const Vec3 e = platform::Vec3TransformNormal(g_Camera->m_EyePoint - g_LocalPlayer->Position,
                                                     platform::MatrixTranspose(frame));
        const Vec3 lo = mesh->m_Min, hi = mesh->m_Max;
        return platform::Vec3Length(
            e - Vec3(std::clamp(e.x, lo.x, hi.x), std::clamp(e.y, lo.y, hi.y), std::clamp(e.z, lo.z, hi.z)));
    }
    // The view shows the level: the eye off the body by more than the near
    // plane's corners reach, and the body's red on under half the window.
    void ExpectTheViewIsNotTheBody(const char* where) {
        EXPECT_GT(EyeOffTheBody(), 0.19f) << where << ": " << Place();
        EXPECT_LT(BodyRedShare(), 0.5) << where << ": " << Place();
    }
    std::string Place() {
        const Vec3 p = g_LocalPlayer->Position, e = g_Camera->m_EyePoint;
        std::ostringstream s;
        s << "body at (" << p.x << ", " << p.y << ", " << p.z << "), eye at (" << e.x << ", " << e.y << ", " << e.z
          << ")" << (g_Camera->HidesTarget(g_LocalPlayer) ? ", body hidden" : "");
        return s.str();
    }

    std::string dir_;
};

}  // namespace

// Risen to the arena's ceiling (Space, there is no gravity), backed there
// into a wall (S), and sunk halfway down against it (Left Shift): the view
// shows the arena, not the inside of the player's own body.
TEST_P(GamePortScreens, TheViewAtTheCeilingAndAgainstAWallIsNotTheBody) {
    if (GetParam() != 640) GTEST_SKIP() << "the view's place does not depend on the screen";
    ASSERT_TRUE(AtTitle()) << LevelName();
    ASSERT_TRUE(SpawnInTheArena());
    ASSERT_EQ(g_Camera->m_Mode, CCamera::kFirstPerson);
    Steps(10);
    ExpectTheViewIsNotTheBody("standing");
    HoldUntilStopped(ScriptedInput::Frame().Key(DIK_SPACE), 1200);
    ASSERT_TRUE(g_LocalPlayer->IsAlive());
    ASSERT_GT(g_LocalPlayer->Position.y, 10.0f) << "not at the ceiling: " << Place();
    ExpectTheViewIsNotTheBody("at the ceiling");
    HoldUntilStopped(ScriptedInput::Frame().Key(DIK_S), 1200);
    EXPECT_GT(std::max(std::fabs(g_LocalPlayer->Position.x), std::fabs(g_LocalPlayer->Position.z)), 38.0f)
        << "not at a wall: " << Place();
    ExpectTheViewIsNotTheBody("at the ceiling against a wall");
    for (int i = 0; i < 25; ++i) {
        keys_->Queue(ScriptedInput::Frame().Key(DIK_LSHIFT).Key(DIK_S));
        Steps(1);
    }
    HoldUntilStopped(ScriptedInput::Frame().Key(DIK_S), 300);
    ASSERT_TRUE(g_LocalPlayer->IsAlive());
    ExpectTheViewIsNotTheBody("lower down against a wall");
}

// Chat and a lost connection on the title: the lines stand clear of the
// menu's items and the portraits' places, the items' pixels are what they
// were without the lines, and the lines are drawn; windowed and in full
// screen.
TEST_P(GamePortScreens, ChatOnTheTitleLeavesTheMenuReadable) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full screen" : "windowed");
        if (full) ToggleFullScreen();
        ASSERT_TRUE(AtTitle());
        Steps(2);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> before = BackBuffer(w, h);
        for (int i = 1; i <= 12; ++i) g_ConsoleLog->AddLine(("Guest : guest says line " + std::to_string(i)).c_str());
        g_ConsoleLog->AddLine("Lost the connection: no answer from 127.0.0.1 for 10 seconds.");
        Steps(2);
        const std::vector<uint32_t> after = BackBuffer(w, h);
        ASSERT_EQ(before.size(), after.size());
        const std::vector<platform::Rect> lines = g_ConsoleLog->ShownLineRects();
        ASSERT_GE(lines.size(), 9u);
        std::vector<platform::Rect> keep = {CScreenOverlay::Slot(0), CScreenOverlay::Slot(1)};
        for (size_t i = 0; i < g_MainMenu->GetItemCount(); ++i) keep.push_back(g_MainMenu->ItemRect(i));
        for (const platform::Rect& line : lines)
            for (const platform::Rect& r : keep) EXPECT_FALSE(Overlap(line, r));
        // The sky behind the menu moves: count the pixels the lines are
        // made of, white text in a black outline, which the sky never shows
        // through the menu's panel.
        auto textPixels = [&](const std::vector<uint32_t>& px, const std::vector<platform::Rect>& rects, bool dark) {
            int n = 0;
            for (const platform::Rect& r : rects)
                for (int y = std::max(r.top, 0); y < std::min(r.bottom, int(h)); ++y)
                    for (int x = std::max(r.left, 0); x < std::min(r.right, int(w)); ++x) {
                        const uint32_t c = px[size_t(y) * w + size_t(x)];
                        const int red = int(c >> 16 & 255), green = int(c >> 8 & 255), blue = int(c & 255);
                        n += (red > 0xE0 && green > 0xE0 && blue > 0xE0) ||
                             (dark && red < 0x30 && green < 0x30 && blue < 0x30);
                    }
            return n;
        };
        const std::vector<platform::Rect> items(keep.begin() + 2, keep.end());
        EXPECT_NEAR(textPixels(after, items, true), textPixels(before, items, true), 20)
            << "lines drawn over the menu's items";
        // The lines' white letters (the sky behind them may be as dark as their outline).
        EXPECT_GT(textPixels(after, lines, false), textPixels(before, lines, false) + 300) << "the lines were not drawn";
        if (full) ToggleFullScreen();
        // Let the lines run out before the next round.
        Steps(CConsoleLog::kLineFrames + 2);
    }
}

// Chat in play, in first person: the lines stand clear of the crosshair's
// cell, whose pixels are what they were without them; the newest lines are
// drawn, and every line is in "log\console.txt" whether shown or not.
TEST_P(GamePortScreens, ChatInPlayLeavesTheCrosshairClear) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    ASSERT_TRUE(SpawnInTheArena());
    ASSERT_EQ(g_Camera->m_Mode, CCamera::kFirstPerson);
    // The spread of the shot that spawned the player dies down.
    Steps(60);
    const platform::Rect cell = CCrosshair::Cell();
    uint32_t w = 0, h = 0;
    // The crosshair's pixels: green over whatever lies behind.
    auto crosshairPixels = [&](const std::vector<uint32_t>& px) {
        int n = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            for (int x = cell.left; x < cell.right; ++x) {
                const uint32_t c = px[size_t(y) * w + size_t(x)];
                const int red = int(c >> 16 & 255), green = int(c >> 8 & 255), blue = int(c & 255);
                n += green > 100 && green > red + 60 && green > blue + 60;
            }
        return n;
    };
    const std::vector<uint32_t> before = BackBuffer(w, h);
    ASSERT_EQ(before.size(), size_t(g_ScreenWidth) * size_t(g_ScreenHeight));
    ASSERT_GE(crosshairPixels(before), 4 * CCrosshair::LineLengthFor(g_ScreenWidth) - 4) << "no crosshair";
    // Lines as long as a player types, past the screen's middle, as many as
    // the band showed before; typed as a player does, a few a second (the
    // steps here run faster than the clock, and the server counts seconds).
    std::vector<std::string> said;
    for (int i = 1; i <= 9; ++i) {
        said.push_back("chat line " + std::to_string(i) + " " + std::string(70, '#'));
        g_ExecuteCommand(said.back().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Steps(2);
    }
    ASSERT_TRUE(StepUntil([&] { return g_ConsoleLog->GetLines().size() >= said.size(); }, 120));
    Steps(2);
    const std::vector<uint32_t> after = BackBuffer(w, h);
    ASSERT_EQ(before.size(), after.size());
    const std::vector<platform::Rect> lines = g_ConsoleLog->ShownLineRects();
    ASSERT_GE(lines.size(), 1u) << "the newest line is not shown";
    for (const platform::Rect& line : lines) EXPECT_FALSE(Overlap(line, cell)) << line.top << "-" << line.bottom;
    EXPECT_NEAR(crosshairPixels(after), crosshairPixels(before), 3) << "lines drawn over the crosshair";
    int white = 0;
    for (int y = lines.front().top; y < lines.front().bottom; ++y)
        for (int x = g_HalfScreenWidth; x < std::min(lines.front().right, int(w)); ++x)
            white += (after[size_t(y) * w + size_t(x)] & 0xE0E0E0u) == 0xE0E0E0u;
    EXPECT_GT(white, 100) << "the newest line is not drawn past the middle";
    std::ifstream in(dir_ + "log/console.txt", std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& line : said) EXPECT_NE(logged.find(line), std::string::npos) << line;
}

// Full screen and back by Alt+Enter, with no window manager to resize the
// window: the display shows the whole frame spread over the window each time.
TEST_P(GamePortScreens, FullScreenAndBackThePictureFillsTheWindow) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    Steps(5);
    EXPECT_GT(ShownAsDrawn(), 0.9) << "windowed at the start";
    for (int round = 0; round < 2; ++round) {
        ToggleFullScreen();
        EXPECT_GT(ShownAsDrawn(), 0.9) << "full screen, round " << round;
        ToggleFullScreen();
        EXPECT_GT(ShownAsDrawn(), 0.9) << "windowed again, round " << round;
    }
}

// The round ends with the player in a corner of the arena's open floor: the
// result's camera sway ends inside the walls, above the floor and below the
// ceiling, in sight of where the player stood; so does the sway at the end
// of the round's recording.
TEST_P(GamePortScreens, ResultViewsStayInsideTheArena) {
    if (GetParam() != 640) GTEST_SKIP() << "the view's place does not depend on the screen";
    ASSERT_NO_FATAL_FAILURE(EnterTheArenaRecording());
    ASSERT_NO_FATAL_FAILURE(Spawn());
    g_LocalPlayer->SetPosition(Vec3(-38.5f, 1.05f, 38.5f));
    Steps(30);
    EndTheRoundAndCheckItsViews(g_LocalPlayer->Position);
}

// Killed in the corners, at the walls, on a platform and over the pit, and
// knocked back into them, shot from in front: for ten seconds after each
// death the body, the camera's place and its eye stay inside the arena. The
// round ends while the last body lies by a wall: the result's view stays
// inside, and so does the view at the end of the round's recording.
TEST_P(GamePortScreens, ViewsAfterADeathStayInsideTheArena) {
    if (GetParam() != 640) GTEST_SKIP() << "the view's place does not depend on the screen";
    ASSERT_NO_FATAL_FAILURE(EnterTheArenaRecording());
    const int me = g_LocalPlayer->m_LocalId;
    ASSERT_GE(me, 0);
    struct Death {
        Vec3 at, shot;
    };
    const Death deaths[] = {
        {{-38.5f, 1.05f, 38.5f}, {-1, 0, 1}},       // into a corner
        {{0, 1.05f, -38.5f}, {0.3f, 0, -1}},        // into a wall, then along it
        {{38.5f, 1.05f, 6}, {1, 0.4f, 0.1f}},       // up a wall to the ceiling
        {{-37, 5.1f, -37}, {-1, -0.3f, -0.6f}},     // on a platform, into its corner
        {{1, 1.05f, -1}, {0.3f, -1, -0.2f}},        // over the pit, down into it
        {{-10, 1.05f, 38.5f}, {0.5f, 0, 1}},        // the last: the round ends while it lies there
    };
    Vec3 stood;
    for (const Death& d : deaths) {
        SCOPED_TRACE("killed at (" + std::to_string(d.at.x) + "," + std::to_string(d.at.y) + "," +
                     std::to_string(d.at.z) + ")");
        ASSERT_NO_FATAL_FAILURE(Spawn());
        // Facing its killer, as a player in a fight does.
        g_LocalPlayer->SetRotation(Vec3(0, float(std::atan2(-d.shot.x, -d.shot.z) / std::numbers::pi), 0));
        g_LocalPlayer->SetPosition(d.at);
        Steps(30);
        stood = g_LocalPlayer->Position;
        ASSERT_EQ(OutsideTheArena(stood, stood), "") << "not placed";
        {
            // The server's receive thread works under the same lock.
            platform::LockGuard frame(*g_FrameLock);
            g_UDPServer->GetPlayer(me)->Damage(1000, d.shot, 0);
        }
        ASSERT_TRUE(StepUntil([] { return !g_LocalPlayer->IsAlive(); }, 60)) << "not killed";
        for (int i = 0; i < 600; ++i) {
            Steps(1);
            for (const auto& [what, at] : {std::pair<const char*, Vec3>{"body", g_LocalPlayer->Position},
                                           {"camera", g_Camera->Position},
                                           {"eye", g_Camera->m_EyePoint}}) {
                const std::string fault = OutsideTheArena(stood, at);
                ASSERT_EQ(fault, "") << what << ", step " << i << " after the death";
            }
        }
    }
    ASSERT_FALSE(g_LocalPlayer->IsAlive());
    EndTheRoundAndCheckItsViews(stood);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GamePortScreens, ::testing::Values(640, 1024));

// The screens of the round's end, at each screen size.
class GamePortEndScreens : public GamePortScreens {};

namespace {

// What the HUD draws, written down: its shaded boxes and its texts.
struct HudBoxes : CHUDPainter {
    std::vector<platform::Rect> boxes;
    std::vector<std::string> texts;
    void ShadeBox(int x, int y, int w, int h) override { boxes.push_back(platform::Rect{x, y, x + w, y + h}); }
    void Line(int, int, int, int, float, float, float, float) override {}
    void Point(int, int, float, float, float, float) override {}
    void Text(int, bool, int, int, const char* text, float, float, float) override { texts.push_back(text); }
};

}  // namespace

// Fifteen computer players beside the player, Tab held while chat comes in:
// the lines stand clear of the panel's rows, all sixteen, and show again
// once Tab is let go. The round then ends by the kill limit with the lines
// still showing: while the result's column and its prompt build up and
// after, no line crosses them, and the newest line still shows; every line
// is in "log\console.txt".
TEST_P(GamePortEndScreens, ChatStandsClearOfThePanelAndTheResult) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    ASSERT_TRUE(EnterTheArena());
    for (int i = 0; i < 15; ++i) g_ExecuteCommand("/system NPC.Add");
    ASSERT_NO_FATAL_FAILURE(Spawn());
    auto named = [] {
        int n = 0;
        for (const CPlayer* p : g_Players) n += p && !p->m_Name.empty();
        return n;
    };
    ASSERT_TRUE(StepUntil([&] { return named() == CPlayer::kSlotCount; }, 600)) << named() << " named";
    std::vector<std::string> said;
    // Tab held from here on while the lines come in.
    auto holdTab = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            keys_->Queue(ScriptedInput::Frame().Key(DIK_TAB));
            Steps(1);
            ASSERT_EQ(g_ShowTeamPanel, 1);
            ASSERT_EQ(Crossed({TeamPanelTextRect()}), "") << "step " << i;
        }
    };
    ASSERT_NO_FATAL_FAILURE(holdTab(3));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Say(3, said));
        ASSERT_NO_FATAL_FAILURE(holdTab(3));
    }
    const platform::Rect panel = TeamPanelTextRect();
    EXPECT_GE(panel.bottom - panel.top, 12 * CPlayer::kSlotCount) << "not every row named";
    // Tab let go, the lines that made room show again, beside the crosshair.
    Press(ScriptedInput::Frame(), 0);
    ASSERT_EQ(g_ShowTeamPanel, 0);
    EXPECT_GE(g_ConsoleLog->ShownLineRects().size(), 3u);
    ASSERT_TRUE(Say(3, said));
    g_ExecuteCommand("/rule KillLimit 0");
    ASSERT_TRUE(StepUntil([] { return !g_UDPClient->IsConnected(); }, 120)) << "the round did not end";
    // The column builds up over four seconds; the lines live eight.
    size_t most = 0;
    for (int i = 0; i < 300; ++i) {
        Steps(1);
        const std::vector<platform::Rect> kept = g_TextGroup->LastingTextRects();
        most = std::max(most, kept.size());
        ASSERT_EQ(Crossed(kept), "") << "step " << i;
    }
    EXPECT_GE(most, 13u) << "no result's column";
    EXPECT_GE(g_ConsoleLog->ShownLineRects().size(), 1u) << "no line shown beside the result";
    std::ifstream in(dir_ + "log/console.txt", std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& line : said) EXPECT_NE(logged.find(line), std::string::npos) << line;
}

// The arena's one death, at the computer players' hands, ends the round as a
// failure: the prompt it types stands clear of the HUD's boxes, whose HEALTH
// reads 0 for the dead player's hit points below zero; the chat lines stand
// clear of the prompt.
TEST_P(GamePortEndScreens, FailurePromptStandsClearOfTheHud) {
    ASSERT_TRUE(AtTitle()) << LevelName();
    std::ofstream(dir_ + "map/arena/define.txt", std::ios::binary)
        << "Title,Arena\r\nType,Battle\r\nKillLimit,10\r\nDeathLimit,1\r\nTable->Score,score.txt\r\n"
           "PC->SpawnPoint,pc_spawn.txt\r\nNPC->SpawnPoint,npc_spawn.txt\r\nScript->Opening,opening.txt\r\n"
           "Script->Success,success.txt\r\nScript->Failure,failure.txt\r\nScript->DeadEnd,deadend.txt\r\n";
    ASSERT_TRUE(EnterTheArena());
    for (int i = 0; i < 8; ++i) g_ExecuteCommand("/system NPC.Add");
    ASSERT_NO_FATAL_FAILURE(Spawn());
    const int me = g_LocalPlayer->m_LocalId;
    ASSERT_GE(me, 0);
    // It stands still, talking, until it is shot down.
    std::vector<std::string> said;
    for (int i = 0; i < 120 && g_LocalPlayer->IsAlive(); ++i) {
        ASSERT_TRUE(Say(1, said));
        StepUntil([] { return !g_LocalPlayer->IsAlive(); }, 60);
    }
    ASSERT_FALSE(g_LocalPlayer->IsAlive()) << "never killed";
    ASSERT_TRUE(StepUntil([] { return !g_UDPClient->IsConnected(); }, 120)) << "the round did not end";
    const CConsoleText* prompt = nullptr;
    auto typedOut = [&] {
        for (CTask* t : g_TextGroup->m_Members)
            if (const auto* text = dynamic_cast<const CConsoleText*>(t);
                text && !text->m_Lines.empty() && text->m_Lines[0] == "Enter: back to the title") {
                prompt = text;
                return text->m_Shown == text->m_LineLength;
            }
        return false;
    };
    ASSERT_TRUE(StepUntil(typedOut, 600)) << "no prompt typed out";
    ASSERT_NE(g_LevelScript->m_ControlLock, 0) << "no failure screen";
    ASSERT_TRUE(g_Camera->m_Mode == CCamera::kFirstPerson || g_Camera->m_Mode == CCamera::kTopDown)
        << "no HUD on the failure screen";
    ASSERT_LT(g_Players[me]->m_HitPoints, 0);
    HudBoxes hud;
    DrawHUD(me, hud);
    ASSERT_GE(hud.boxes.size(), 3u);
    ASSERT_GE(hud.texts.size(), 2u);
    EXPECT_EQ(hud.texts[0], "HEALTH");
    EXPECT_EQ(hud.texts[1], "0") << "hit points " << g_Players[me]->m_HitPoints;
    const platform::Rect line = prompt->Rect();
    for (const platform::Rect& box : hud.boxes)
        EXPECT_FALSE(Overlap(line, box)) << "the prompt crosses the box at (" << box.left << "," << box.top << ")";
    EXPECT_GE(line.left, 0);
    EXPECT_LE(line.right, g_ScreenWidth);
    EXPECT_EQ(Crossed({line}), "");
    EXPECT_GE(g_ConsoleLog->ShownLineRects().size(), 1u);
    // Enter leads back to the title.
    Press(ScriptedInput::Frame().Key(DIK_RETURN), 10);
    ASSERT_TRUE(AtTitle(300)) << LevelName();
}

INSTANTIATE_TEST_SUITE_P(Sizes, GamePortEndScreens, ::testing::Values(640, 800, 1024));
