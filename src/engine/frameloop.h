// The 60 Hz frame loop: screen globals, the frame timer, the frame lock and
// the pacing of steps.
#pragma once
#include <cstdint>

#include "platform/math/vecmath.h"
#include "platform/sys/sync.h"

// Screen size (the height is always 0.75 times the width) and the viewport.
extern int g_ScreenWidth;
extern int g_ScreenHeight;
extern int g_HalfScreenWidth;
extern int g_HalfScreenHeight;
extern platform::Viewport g_Viewport;
void SetScreenSize(int width);
// The desktop size.
int GetScreenWidth();
int GetScreenHeight();

// Set for a dropped step: nothing is drawn, cleared, presented or captured.
extern uint8_t g_DropFrame;
extern int32_t g_FrameCount;            // draw steps since start, dropped ones included
extern platform::RecursiveLock* g_FrameLock;
extern int32_t g_WatchedPlayer;         // the player the camera and HUD follow during demos
extern uint8_t g_ShowTeamPanel;
extern uint8_t g_StatsOverlayMode;

// The draw step's passes, in drawing order. A profiler may set the hook: it
// is called as each pass ends (never in normal runs).
enum DrawPass : int {
    kPassBegin,      // projection, clear, camera, scripts
    kPassLevel,      // the level controller: sky boxes, sky model, grid, level, landscape
    kPassSky,        // model group and clouds
    kPassEffects,    // effect list, sounds
    kPassCapture,    // the INVISIBLE capture
    kPassPlayers,    // players and weapons
    kPass2D,         // HUD, badges, overlays, screen group, text
    kPassPresent,    // end of scene and present
    kPassCount
};
extern void (*g_DrawPassHook)(int pass);

class CFrameTimer {
public:
    CFrameTimer() { Reset(); }
    void Reset();
    void CountDrawn() { ++drawn; }
    void CountDropped() { ++dropped; }
    void Tick();

    int64_t now = 0;
    int64_t next = 0;
    int64_t frequency = 0;
    uint32_t period = 0;
    int32_t fps = 0;
    int32_t dropsPerSecond = 0;
    int32_t drawn = 0;
    int32_t dropped = 0;
    int64_t secondDeadline = 0;
};
extern CFrameTimer* g_FrameTimer;

// What the main loop's pacing reads of the renderer settings.
struct FramePacing {
    bool limit = true;   // the frame-rate limit flag
    // 0: late steps make the next one a dropped step and missed steps run
    // back to back; 1: no step is dropped, and a stall of a period or more
    // restarts the schedule instead of being caught up.
    int dropMethod = 1;
};

// One pass of the main loop after the message pump: reads the counter, runs
// a step when one is due (`step` runs under the frame lock), keeps the
// schedule and the once-a-second figures. Returns the counter ticks until the
// next step is due (0 when the caller should come back at once).
using StepFunction = void (*)(void* ctx);
int64_t FrameLoopPass(CFrameTimer& timer, const FramePacing& pacing, int64_t (*counter)(), StepFunction step,
                      void* ctx);

// How the main loop spends `waitNs` until the next step: a wait on the
// window's messages for whole milliseconds (0: none), then a sleep.
struct IdleWait {
    uint32_t windowMs = 0;
    int64_t sleepNs = 0;
};
IdleWait PlanIdleWait(int64_t waitNs);

