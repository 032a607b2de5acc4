// Times the drawn frame of the windowed game: the real engine on the GL
// device, the arena hosted by itself with fifteen computer-controlled
// players, effects and the HUD, the camera flown along a fixed path, steps
// back to back. Prints the mean and worst frame against the 16.67 ms step
// budget, then a second run with the GPU drained after every pass for the
// share of each pass. Run under xvfb-run.
//   bench_frame [steps]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "input/input.h"
#include "net/udpclient.h"
#include "platform/input/input.h"
#include "engine/frameloop.h"
#include "app/winmain.h"
#include "level/levelcontroller.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "render/bitmapcontroller.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBudgetMs = 1000.0 / 60.0;

bool g_Running = true;

bool Step() {
    if (!g_Running) return false;
    if (!GameLoopPass()) g_Running = false;
    return g_Running;
}

std::string LevelName() { return g_LevelController ? g_LevelController->m_LevelName : std::string(); }

int AlivePlayers() {
    int n = 0;
    for (int i = 0; i < CPlayer::kSlotCount; ++i)
        if (g_Players[i] && g_Players[i]->IsAlive()) ++n;
    return n;
}

// Step k of the path: a circle over the arena looking at its centre, then a
// pass straight down over it, where the HUD is drawn.
void PlaceCamera(int k, int steps) {
    if (!g_Camera) return;
    const double t = double(k) / steps;
    const double a = t * 2 * 3.14159265358979;
    if (t < 0.75) {
        g_Camera->m_Mode = CCamera::kFree;
        g_Camera->Position = Vec3(float(30 * std::cos(a)), 6.0f, float(30 * std::sin(a)));
        Vec3 d = Vec3(0, 0, 0) - g_Camera->Position;
        Vec3SetLength(&d, CCamera::kFarDistance);
        g_Camera->Direction = d;
    } else {
        g_Camera->m_Mode = CCamera::kTopDown;
        g_Camera->Position = Vec3(float(-20 + 160 * (t - 0.75)), 0.0f, 0.0f);
    }
}

const char* const kPassNames[kPassCount] = {"begin, clear", "level and sky boxes", "models and clouds", "effects",
                                            "INVISIBLE capture", "players and weapons", "2D and text", "present"};
double g_PassMs[kPassCount];
Clock::time_point g_PassStart;

void OnPass(int pass) {
    if (g_BitmapController && g_BitmapController->GetDevice()) g_BitmapController->GetDevice()->Finish();
    const Clock::time_point now = Clock::now();
    g_PassMs[pass] += std::chrono::duration<double, std::milli>(now - g_PassStart).count();
    g_PassStart = now;
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(60, std::atoi(argv[1])) : 600;
    platform::RunOptions& opts = platform::Options();
    opts.gameDir = TORVI_GAME_DIR;
    opts.scriptedInput = true;
    opts.hasSeed = true;
    opts.seed = 13;
    platform::SetProgramDir(TORVI_GAME_DIR);
    if (!GameStartup()) {
        std::printf("no graphics device: run under xvfb-run\n");
        return 1;
    }
    auto run = [](const char* line) { if (g_ExecuteCommand) g_ExecuteCommand(line); };
    run("/system Renderer.SetFrameRateLimitFlag 0");
    for (int i = 0; i < 900 && Step() && LevelName() != "os"; ++i) {
    }
    run("/creategame arena");
    run("/connectself bench");
    for (int i = 0; i < 600 && Step(); ++i) {
        if (LevelName() == "arena" && g_UDPClient && g_UDPClient->IsConnected()) break;
    }
    run("/rule KillLimit 1000");
    for (int i = 0; i < 15; ++i) run("/system NPC.Add");
    for (int i = 0; i < 900 && Step() && g_LevelController->m_PlayLock != 0; ++i) {
    }
    // The local player spawns on the fire key.
    auto* keys = dynamic_cast<platform::ScriptedInput*>(g_Input ? g_Input->GetDevices() : nullptr);
    for (int i = 0; i < 40 && keys && g_Running && !(g_LocalPlayer && g_LocalPlayer->IsAlive()); ++i) {
        keys->Queue(platform::ScriptedInput::Frame().Key(DIK_I));
        keys->Queue(platform::ScriptedInput::Frame());
        for (int k = 0; k < 6; ++k) Step();
    }
    for (int i = 0; i < 600 && Step() && AlivePlayers() < 15; ++i) {
    }
    const bool device = g_BitmapController && g_BitmapController->GetDevice() &&
                        !g_BitmapController->GetDevice()->IsNull();
    std::printf("level %s, %d network players and the local player %s, device %s\n", LevelName().c_str(),
                AlivePlayers(), g_LocalPlayer && g_LocalPlayer->IsAlive() ? "alive" : "dead",
                device ? g_BitmapController->GetDevice()->Description().c_str() : "null");

    // Run 1: whole frames as the game runs them.
    std::vector<double> frames;
    for (int k = 0; k < steps && g_Running; ++k) {
        PlaceCamera(k, steps);
        const Clock::time_point a = Clock::now();
        if (!Step()) break;
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    // Run 2: the same path with the GPU drained after every pass.
    g_DrawPassHook = OnPass;
    int drained = 0;
    for (int k = 0; k < steps && g_Running; ++k, ++drained) {
        PlaceCamera(k, steps);
        g_PassStart = Clock::now();
        if (!Step()) break;
    }
    g_DrawPassHook = nullptr;

    if (!frames.empty()) {
        double sum = 0, worst = 0;
        for (double f : frames) {
            sum += f;
            worst = std::max(worst, f);
        }
        const double mean = sum / frames.size();
        std::printf("%zu steps: mean frame %.2f ms (%.2f of the %.2f ms budget), worst %.2f ms (%.2f)\n",
                    frames.size(), mean, mean / kBudgetMs, kBudgetMs, worst, worst / kBudgetMs);
        double passes = 0;
        for (double p : g_PassMs) passes += p;
        std::printf("passes, GPU drained after each (%d steps, %.2f ms a step):\n", drained,
                    drained ? passes / drained : 0.0);
        for (int i = 0; i < kPassCount; ++i)
            std::printf("  %-20s %6.3f ms  %5.1f%%\n", kPassNames[i], drained ? g_PassMs[i] / drained : 0.0,
                        passes > 0 ? 100.0 * g_PassMs[i] / passes : 0.0);
    }
    if (g_Running) {
        run("/exit");
        for (int i = 0; i < 120 && Step(); ++i) {
        }
    }
    GameShutdown();
    return 0;
}
