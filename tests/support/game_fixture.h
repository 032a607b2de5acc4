// The whole game run inside the test process, as the program runs it: its
// start-up on a folder of the test's, the main loop stepped by the test, keys
// fed through the scripted input backend, and its shut-down.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/winmain.h"
#include "engine/frameloop.h"
#include "engine/program.h"
#include "foundation/consolehooks.h"
#include "foundation/keyvalue.h"
#include "input/input.h"
#include "level/levelcontroller.h"
#include "platform/input/input.h"
#include "platform/sys/files.h"
#include "platform/sys/mirror.h"
#include "platform/sys/options.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/glyphcanvas.h"
#include "support/display.h"
#include "ui/eroge.h"
#include "ui/menu.h"
#include "world/bomb.h"
#include "world/modelobject.h"
#include "world/player.h"
#include "world/sky.h"
#include "world/spawner.h"

namespace torvi_test {

// The program's settings and modes, back as they were at the first game of
// this process. A program sets them once a process (its configuration and
// console change them for the rest of its run); a game that follows another
// in one process starts from them as a new process would.
inline void RestoreProgramSettings() {
    static const std::vector<std::function<void()>> restore = [] {
        std::vector<std::function<void()>> r;
        auto keep = [&r](auto& global) { r.push_back([&global, value = global] { global = value; }); };
        keep(g_StatsOverlayMode), keep(g_WatchedPlayer), keep(g_ShowTeamPanel), keep(g_PlayerName);
        keep(g_CharacterID), keep(g_ScreenWidth), keep(g_ScreenHeight), keep(g_HalfScreenWidth);
        keep(g_HalfScreenHeight), keep(g_Viewport), keep(g_RendererFullScreen), keep(g_RendererBehaviorFlags);
        keep(g_RendererFrameBufferFormat), keep(g_RendererTextureFormat), keep(g_RendererIntervalMethod);
        keep(g_RendererFrameRateLimit), keep(g_RendererFrameDropMethod), keep(g_RendererAspect);
        keep(g_RendererFieldOfView), keep(g_ShowBoundingEdges), keep(g_SkyAngleOfView), keep(g_SkyAspect);
        keep(g_FogStart), keep(g_FogEnd), keep(g_ErogeFontHeight), keep(g_BombSmokeInterval);
        keep(g_EmptyCartridgeQuality), keep(g_ImpactSparkCount), keep(g_SkyQuality), keep(g_DrawTextAAAlgorithm);
        return r;
    }();
    for (const auto& r : restore) r();
}

inline std::string CurrentLevelName() { return g_LevelController ? g_LevelController->m_LevelName : std::string(); }

template <class Base = ::testing::Test>
class InProcessGame : public Base {
protected:
    using Frame = platform::ScriptedInput::Frame;

    // A test that ends without stopping its game (a failed assertion in its
    // tear-down) still shuts it down before its display goes.
    ~InProcessGame() override { ShutDown(); }

    // A private display for the game's window, so that windows of tests
    // running beside this one never take its focus; false without one.
    bool UsePrivateDisplay() {
        display_.reset();  // the last one gives DISPLAY back before another takes it
        display_ = std::make_unique<PrivateDisplay>(false);
        return display_->ok();
    }
    // Starts the game on `dir` with scripted keys and a fixed seed; its steps
    // run back to back (the test waits on states, not on the clock).
    void StartGame(const std::string& dir, uint32_t seed = 7, bool headless = false) {
        RestoreProgramSettings();
        platform::RunOptions& opts = platform::Options();
        opts = platform::RunOptions();
        opts.gameDir = dir;
        opts.headless = headless;
        opts.scriptedInput = true;
        opts.hasSeed = true;
        opts.seed = seed;
        platform::SetProgramDir(dir);
        ASSERT_TRUE(GameStartup());
        started_ = running_ = true;
        g_ExecuteCommand("/system Renderer.SetFrameRateLimitFlag 0");
        keys_ = dynamic_cast<platform::ScriptedInput*>(g_Input ? g_Input->GetDevices() : nullptr);
        ASSERT_NE(keys_, nullptr);
    }
    // Leaves as "/exit" does and runs the shut-down.
    void StopGame() {
        if (running_) {
            g_ExecuteCommand("/exit");
            StepUntil([] { return false; }, 120);
            EXPECT_FALSE(running_) << "the quit message never arrived";
        }
        ShutDown();
    }
    // The program's own shut-down once its loop has ended: the game's, then
    // the writer of its printed lines. Runs once. What a program leaves
    // only because its process ends next is reset here, for the next game
    // of this process: its options, and messages for no window (a quit the
    // loop never reached) still queued.
    void ShutDown() {
        if (!started_) return;
        started_ = running_ = false;
        GameShutdown();
        platform::StopMirrorOutput();
        platform::Options() = platform::RunOptions();
        platform::WindowMessage left;
        while (platform::PeekWindowMessage(left, true)) {
        }
    }

    // Runs the main loop until `done` holds or `budget` steps have run.
    bool StepUntil(const std::function<bool()>& done, int budget) {
        const int32_t end = g_FrameCount + budget;
        while (!done()) {
            if (g_FrameCount >= end || !running_) return false;
            if (!GameLoopPass()) {
                running_ = false;
                return done();
            }
        }
        return true;
    }
    void Steps(int n) {
        const int32_t end = g_FrameCount + n;
        StepUntil([end] { return g_FrameCount >= end; }, n + 1);
    }
    // The keys of one frame, then none: one press, and `settle` steps more.
    void Press(const Frame& keys, int settle = 2) {
        keys_->Queue(keys);
        keys_->Queue(Frame());
        Steps(2 + settle);
    }
    void Press(uint8_t key, int settle = 2) { Press(Frame().Key(key), settle); }

    bool AtTitle(int budget = 900) {
        return StepUntil(
            [] { return CurrentLevelName() == "os" && g_ActivePopup == g_MainMenu && g_MainMenu->IsAlive(); },
            budget);
    }
    // Moves the active popup's selection to the item with `argument` and
    // presses Enter on it.
    bool ChooseMenuItem(const std::string& argument) {
        if (!StepUntil([] { return g_ActivePopup && g_ActivePopup->IsAlive(); }, 120)) return false;
        CMenu* menu = g_ActivePopup;
        for (size_t i = 0; i <= menu->GetItemCount(); ++i) {
            CMenuItem* item = menu->GetItem(static_cast<size_t>(menu->m_Selected));
            if (item && item->m_Argument == argument) {
                Press(DIK_RETURN);
                return true;
            }
            Press(DIK_DOWN);
        }
        return false;
    }

    std::unique_ptr<PrivateDisplay> display_;
    bool started_ = false, running_ = false;
    platform::ScriptedInput* keys_ = nullptr;
};

}  // namespace torvi_test
