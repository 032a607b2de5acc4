#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "engine/frameloop.h"

namespace {

int64_t g_fakeNow = 0;
int64_t g_stepCost = 0;  // counter ticks each step takes
int g_steps = 0;
int g_droppedSteps = 0;  // steps that ran with the drop flag set
std::vector<int64_t> g_stepStarts;
std::function<int64_t()> g_nextStepCost;  // when set, the cost of each step in turn

int64_t FakeCounter() { return g_fakeNow; }
void FakeStep(void*) {
    ++g_steps;
    if (g_DropFrame) ++g_droppedSteps;
    g_stepStarts.push_back(g_fakeNow);
    g_fakeNow += g_nextStepCost ? g_nextStepCost() : g_stepCost;
}

struct FrameLoopTest : ::testing::Test {
    CFrameTimer timer;
    void SetUp() override {
        g_fakeNow = 1000;
        g_stepCost = 0;
        g_steps = 0;
        g_droppedSteps = 0;
        g_stepStarts.clear();
        g_nextStepCost = nullptr;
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
    // The same, the thread waking from each wait `late()` ticks after it
    // was due, as a sleep does.
    void RunWaking(const FramePacing& p, double seconds, const std::function<int64_t()>& late) {
        int64_t end = g_fakeNow + static_cast<int64_t>(seconds * timer.frequency);
        while (g_fakeNow < end) {
            int64_t wait = FrameLoopPass(timer, p, FakeCounter, FakeStep, nullptr);
            g_fakeNow += wait > 0 ? wait + late() : 1;
        }
    }
    void TearDown() override { g_nextStepCost = nullptr; }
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

// A sleeping thread wakes a little after it asked to: the schedule keeps
// 60 steps a second through that, over a long run, with steps of any cost
// up to most of a period.
TEST_F(FrameLoopTest, WakeUpsLateByUpToAMillisecondKeepSixtyStepsASecond) {
    const int64_t ms = timer.frequency / 1000;
    for (int method : {0, 1}) {
        for (int64_t stepCost : {int64_t{0}, 4 * ms, 15 * ms}) {
            SetUp();
            std::mt19937 rng(uint32_t(method * 100 + stepCost / ms));
            std::uniform_int_distribution<int64_t> lateness(0, ms);
            g_stepCost = stepCost;
            FramePacing p;
            p.dropMethod = method;
            const double seconds = 600;
            RunWaking(p, seconds, [&] { return lateness(rng); });
            EXPECT_NEAR(g_steps, 60 * seconds, 2) << "method " << method << ", steps of " << stepCost / ms << " ms";
            EXPECT_EQ(g_droppedSteps, 0) << "method " << method << ", steps of " << stepCost / ms << " ms";
            EXPECT_NEAR(timer.fps, 60, 1) << "method " << method << ", steps of " << stepCost / ms << " ms";
        }
    }
}

// Method 1 after a stall of several periods (a step that took that long, or
// a thread woken that late) starts the schedule again: the missed steps are
// not run back to back, and the game goes on at 60 a second from there.
// Method 0 catches them up.
TEST_F(FrameLoopTest, MethodOneDoesNotCatchUpAfterAStall) {
    const int64_t ms = timer.frequency / 1000;
    const int64_t period = timer.period;
    struct Stall {
        const char* what;
        int64_t stepCost, wakeLate;
    } stalls[] = {
        {"a step of 3.5 periods", period * 7 / 2, 0},
        {"a step of 10 periods", period * 10, 0},
        {"a wake-up 4 periods late", 0, period * 4},
        {"a wake-up 1.2 periods late", 0, period * 6 / 5},
    };
    for (const Stall& stall : stalls) {
        for (int method : {0, 1}) {
            SetUp();
            std::mt19937 rng(7);
            std::uniform_int_distribution<int64_t> lateness(0, ms);
            FramePacing p;
            p.dropMethod = method;
            // One stall every 100 steps, else steps of 2 ms and wake-ups up to 1 ms late.
            int stallsDone = 0;
            g_nextStepCost = [&] {
                if (stall.stepCost && g_steps % 100 == 50) {
                    ++stallsDone;
                    return stall.stepCost;
                }
                return 2 * ms;
            };
            int wakes = 0;
            const double seconds = 60;
            RunWaking(p, seconds, [&] {
                if (stall.wakeLate && ++wakes % 100 == 50) {
                    ++stallsDone;
                    return stall.wakeLate;
                }
                return lateness(rng);
            });
            ASSERT_GT(stallsDone, 30) << stall.what;
            int64_t shortest = period;
            for (size_t i = 1; i < g_stepStarts.size(); ++i)
                shortest = std::min(shortest, g_stepStarts[i] - g_stepStarts[i - 1]);
            const double lost = double(g_steps) - 60 * seconds;
            if (method == 1) {
                // Steps keep their period, give or take one wake-up's lateness.
                EXPECT_GE(shortest, period - ms) << stall.what;
                EXPECT_LT(lost, -double(stallsDone)) << stall.what;
            } else {
                EXPECT_LT(shortest, period / 2) << stall.what;  // back to back
                EXPECT_NEAR(lost, 0, 2) << stall.what;
            }
        }
    }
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
