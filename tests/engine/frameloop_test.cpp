#include <gtest/gtest.h>

#include "engine/frameloop.h"

namespace {

int64_t g_fakeNow = 0;
int64_t g_stepCost = 0;  // counter ticks each step takes
int g_steps = 0;
int g_droppedSteps = 0;  // steps that ran with the drop flag set

int64_t FakeCounter() { return g_fakeNow; }
void FakeStep(void*) {
    ++g_steps;
    if (g_DropFrame) ++g_droppedSteps;
    g_fakeNow += g_stepCost;
}

struct FrameLoopTest : ::testing::Test {
    CFrameTimer timer;
    void SetUp() override {
        g_fakeNow = 1000;
        g_stepCost = 0;
        g_steps = 0;
        g_droppedSteps = 0;
        g_DropFrame = 0;
        timer.Reset();
        timer.now = timer.next = g_fakeNow;
        timer.secondDeadline = g_fakeNow + timer.frequency;
    }
    // Runs the loop for `seconds` of fake time, sleeping as told.
    void Run(const FramePacing& p, double seconds) {
        int64_t end = g_fakeNow + static_cast<int64_t>(seconds * timer.frequency);
        while (g_fakeNow < end) {
            int64_t wait = FrameLoopPass(timer, p, FakeCounter, FakeStep, nullptr);
            g_fakeNow += wait > 0 ? wait : 1;
        }
    }
};

}  // namespace

TEST_F(FrameLoopTest, FirstStepIsDueAtOnce) {
    FramePacing p;
    EXPECT_EQ(FrameLoopPass(timer, p, FakeCounter, FakeStep, nullptr), 0);
    EXPECT_EQ(g_steps, 1);
    // The next pass is not due yet and says how long to wait.
    EXPECT_EQ(FrameLoopPass(timer, p, FakeCounter, FakeStep, nullptr), timer.period);
    EXPECT_EQ(g_steps, 1);
}

TEST_F(FrameLoopTest, PacesToSixtyStepsASecond) {
    for (int method : {0, 1}) {
        SetUp();
        FramePacing p;
        p.dropMethod = method;
        Run(p, 2.0);
        EXPECT_NEAR(g_steps, 120, 1) << "method " << method;
        EXPECT_EQ(g_DropFrame, 0);
        EXPECT_NEAR(timer.fps, 60, 1);
    }
}

TEST_F(FrameLoopTest, MethodZeroDropsAndCountsSlowSteps) {
    FramePacing p;
    p.dropMethod = 0;
    g_stepCost = timer.frequency / 50;  // 20 ms a step
    Run(p, 3.0);
    EXPECT_EQ(g_DropFrame, 1);
    EXPECT_GT(timer.dropsPerSecond, 40);
    EXPECT_EQ(timer.fps, 0);
}

TEST_F(FrameLoopTest, MethodOneNeverDrops) {
    FramePacing p;
    p.dropMethod = 1;
    g_stepCost = timer.frequency / 50;
    Run(p, 3.0);
    EXPECT_EQ(g_DropFrame, 0);
    EXPECT_EQ(timer.dropsPerSecond, 0);
    EXPECT_NEAR(timer.fps, 50, 1);
}

TEST_F(FrameLoopTest, NoLimitRunsBackToBack) {
    FramePacing p;
    p.limit = false;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(FrameLoopPass(timer, p, FakeCounter, FakeStep, nullptr), 0);
    EXPECT_EQ(g_steps, 10);
}

// Settings change while the game runs ("/system Renderer.SetFrameDropMethod"
// and "Renderer.SetFrameRateLimitFlag"): the loop follows at once.
TEST_F(FrameLoopTest, DropFlagOfMethodZeroEndsWithTheSwitchToMethodOne) {
    FramePacing p;
    p.dropMethod = 0;
    g_stepCost = timer.frequency / 50;  // every step ends late
    Run(p, 1.0);
    ASSERT_EQ(g_DropFrame, 1);
    p.dropMethod = 1;
    g_stepCost = 0;
    g_steps = g_droppedSteps = 0;
    Run(p, 2.0);
    EXPECT_NEAR(g_steps, 120, 1);
    EXPECT_EQ(g_droppedSteps, 0);  // every step drawn again
    EXPECT_EQ(g_DropFrame, 0);
    EXPECT_NEAR(timer.fps, 60, 1);
    EXPECT_EQ(timer.dropsPerSecond, 0);
}

TEST_F(FrameLoopTest, MethodZeroAfterMethodOneDropsOnlyLateSteps) {
    FramePacing p;
    Run(p, 1.0);
    p.dropMethod = 0;
    g_steps = g_droppedSteps = 0;
    Run(p, 1.0);
    EXPECT_NEAR(g_steps, 60, 1);
    EXPECT_EQ(g_droppedSteps, 0);
    g_stepCost = timer.frequency / 50;
    Run(p, 2.0);
    EXPECT_EQ(g_DropFrame, 1);
    EXPECT_GT(timer.dropsPerSecond, 40);
}

TEST_F(FrameLoopTest, UnlimitedRunNeverPutsTheScheduleAheadOfTheClock) {
    for (int method : {0, 1}) {
        SetUp();
        FramePacing p;
        p.dropMethod = method;
        Run(p, 0.5);
        p.limit = false;
        for (int i = 0; i < 500; ++i) {
            EXPECT_EQ(FrameLoopPass(timer, p, FakeCounter, FakeStep, nullptr), 0);
            EXPECT_LE(timer.next - g_fakeNow, static_cast<int64_t>(timer.period)) << "method " << method;
            g_fakeNow += timer.period / 100;  // far faster than 60 a second
        }
        // With the limit back on, the next step is at most a period away
        // and the game goes on at 60 steps a second.
        p.limit = true;
        g_steps = 0;
        Run(p, 1.0);
        EXPECT_NEAR(g_steps, 60, 1) << "method " << method;
        EXPECT_EQ(g_DropFrame, 0);
    }
}

TEST(IdleWaitPlan, EndsOnTimeAndNeverAsksForAZeroLengthWindowWait) {
    constexpr int64_t ms = 1000000;
    struct Case {
        int64_t wait;
        uint32_t windowMs;
        int64_t sleepNs;
    } cases[] = {
        {0, 0, 0},                     // due: no wait at all
        {-5, 0, 0},                    // overdue
        {ms / 3, 0, ms / 3},           // shorter than the window wait's unit: all sleep
        {ms + ms / 5, 0, ms + ms / 5}, // would round to a 0 ms window wait, which returns at once
        {2 * ms, 1, ms},
        {16 * ms + 670000, 15, ms + 670000},
    };
    for (const Case& c : cases) {
        IdleWait plan = PlanIdleWait(c.wait);
        EXPECT_EQ(plan.windowMs, c.windowMs) << c.wait;
        EXPECT_EQ(plan.sleepNs, c.sleepNs) << c.wait;
        if (c.wait > 0) {
            EXPECT_EQ(int64_t{plan.windowMs} * ms + plan.sleepNs, c.wait) << c.wait;
        }
    }
}

TEST(ScreenSize, SetScreenSizeKeepsFourByThree) {
    SetScreenSize(800);
    EXPECT_EQ(g_ScreenWidth, 800);
    EXPECT_EQ(g_ScreenHeight, 600);
    EXPECT_EQ(g_HalfScreenWidth, 400);
    EXPECT_EQ(g_HalfScreenHeight, 300);
    EXPECT_EQ(g_Viewport.width, 800u);
    EXPECT_EQ(g_Viewport.height, 600u);
    SetScreenSize(640);
}
