#include "engine/frameloop.h"

#include <algorithm>

#include "platform/sys/clock.h"

int g_ScreenWidth = 640;
int g_ScreenHeight = 480;
int g_HalfScreenWidth = 320;
int g_HalfScreenHeight = 240;
platform::Viewport g_Viewport;  // 0, 0, 640 x 480, depth 0..1

uint8_t g_DropFrame = 0;
int32_t g_FrameCount = 0;
platform::RecursiveLock* g_FrameLock = nullptr;
int32_t g_WatchedPlayer = 0;
uint8_t g_ShowTeamPanel = 0;
uint8_t g_StatsOverlayMode = 0;
CFrameTimer* g_FrameTimer = nullptr;

void SetScreenSize(int width) {
    g_ScreenWidth = width;
    g_ScreenHeight = static_cast<int>(width * 0.75);
    g_HalfScreenWidth = g_ScreenWidth / 2;
    g_HalfScreenHeight = g_ScreenHeight / 2;
    g_Viewport.x = 0;
    g_Viewport.y = 0;
    g_Viewport.width = static_cast<uint32_t>(g_ScreenWidth);
    g_Viewport.height = static_cast<uint32_t>(g_ScreenHeight);
    g_Viewport.minZ = 0.0f;
    g_Viewport.maxZ = 1.0f;
}

void CFrameTimer::Reset() {
    frequency = platform::kCounterFrequency;
    period = static_cast<uint32_t>(frequency / 60);
    drawn = dropped = 0;
    now = next = platform::NowNs();
    secondDeadline = now + frequency;
    fps = dropsPerSecond = 0;
}

void CFrameTimer::Tick() {
    fps = drawn;
    dropsPerSecond = dropped;
    secondDeadline = now + frequency;
    drawn = dropped = 0;
}

int64_t FrameLoopPass(CFrameTimer& timer, const FramePacing& pacing, int64_t (*counter)(), StepFunction step,
                      void* ctx) {
    int64_t wait = 0;
    timer.now = counter();
    // Presentation never waits for the display here, so the clock paces the
    // loop in full screen too; only the limit flag turns pacing off.
    if (pacing.limit && timer.next > timer.now) {
        wait = timer.next - timer.now;
    } else {
        const int64_t period = timer.period;
        // Without the limit the schedule must not race ahead of the clock,
        // or turning the limit on again would hold every step back that long.
        const int64_t kept = std::min(timer.next + period, timer.now + period);
        if (pacing.dropMethod == 0) {
            // Steps that fell behind run back to back.
            timer.next = kept;
        } else {
            // Only method 0 drops steps: a flag it left set must not hide
            // every later step.
            g_DropFrame = 0;
            // The thread wakes a little after the step is due: the schedule
            // keeps its phase through that, or every late wake-up would slow
            // the game down. After a stall of a period or more it starts
            // again from now, so the missed steps are not run back to back.
            if (pacing.dropMethod == 1) timer.next = timer.now - timer.next < period ? kept : timer.now + period;
        }
        if (g_FrameLock) g_FrameLock->Lock();
        step(ctx);
        if (g_FrameLock) g_FrameLock->Unlock();
        if (pacing.dropMethod == 0) {
            int64_t after = counter();
            if (timer.next > after) {
                g_DropFrame = 0;
                timer.CountDrawn();
            } else {
                g_DropFrame = 1;
                timer.CountDropped();
            }
        } else if (pacing.dropMethod == 1) {
            timer.CountDrawn();
        }
        if (pacing.limit && timer.next > timer.now) wait = 0;  // come back to pump messages first
    }
    if (timer.secondDeadline <= timer.now) timer.Tick();
    // Wake for the once-a-second figures too, so they cover whole seconds.
    if (wait > timer.secondDeadline - timer.now) wait = timer.secondDeadline - timer.now;
    return wait;
}

IdleWait PlanIdleWait(int64_t waitNs) {
    // The message wait counts whole milliseconds and may end late by one:
    // it stops at least a millisecond early and a sleep ends the wait on
    // time. A wait too short for it is all sleep, never a zero-length wait
    // that returns at once and spins the loop.
    constexpr int64_t kMs = 1000000;
    IdleWait plan;
    if (waitNs <= 0) return plan;
    if (waitNs >= 2 * kMs) plan.windowMs = static_cast<uint32_t>((waitNs - kMs) / kMs);
    plan.sleepNs = waitNs - int64_t{plan.windowMs} * kMs;
    return plan;
}
