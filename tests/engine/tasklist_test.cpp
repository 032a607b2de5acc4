/*
 * Tests for the task list. StepTaskList walks a CTaskList: it deletes tasks already marked dead
 * and calls Update on the others in the order they were added. Named records each update (its
 * name) and each destruction ("~" plus its name) in g_log, so the tests compare that order. The
 * fixture clears g_log before each test. Afterwards it empties the local list and both global
 * lists, so tasks left behind are deleted.
 */
#include "engine/tasklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/task.h"

namespace {

// Updates and destructions in the order they happened, shared by every Named and cleared in SetUp.
std::vector<std::string> g_log;

class Named : public CTask {
public:
    explicit Named(std::string name, CTaskList* spawnInto = nullptr) : name_(std::move(name)), spawn_(spawnInto) {}
    ~Named() override { g_log.push_back("~" + name_); }
    void Update() override {
        g_log.push_back(name_);
        CTask::Update();
        // Kill comes after CTask::Update, so the task is still in the list when this walk ends.
        if (killSelf) Kill();
        if (spawn_) {
            // The child gets no spawn list, and spawn_ is then cleared, so each task spawns at
            // most one child, and only on its first update.
            TaskListAdd(*spawn_, new Named(name_ + "+"));
            spawn_ = nullptr;
        }
    }
    bool killSelf = false;

private:
    std::string name_;
    CTaskList* spawn_;
};

class TaskListTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void TearDown() override {
        TaskListClear(list);
        TaskListClear(g_EffectTasks);
        TaskListClear(g_OverlayTasks);
    }
    CTaskList list;
};

}  // namespace

TEST_F(TaskListTest, DeadTaskDeletedOthersSteppedInOrder) {
    TaskListAdd(list, new Named("A"));
    auto* b = new Named("B");
    b->Kill();
    TaskListAdd(list, b);
    TaskListAdd(list, new Named("C"));
    // The null entry adds no log line and is not counted in the final size of 2, which holds only
    // A and C.
    TaskListAdd(list, nullptr);
    StepTaskList(list);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "~B", "C"}));
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(TaskListTest, SelfKilledTaskIsDeletedNextWalkWithoutAnotherStep) {
    auto* a = new Named("A");
    a->killSelf = true;
    TaskListAdd(list, a);
    TaskListAdd(list, new Named("B"));
    StepTaskList(list);
    // A task killed during its own update is not deleted in that walk: both tasks are still in the
    // list.
    EXPECT_EQ(list.size(), 2u);
    StepTaskList(list);
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "~A", "B"}));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(TaskListTest, TaskAppendedDuringWalkIsSteppedInSameWalk) {
    TaskListAdd(list, new Named("A", &list));
    TaskListAdd(list, new Named("B"));
    StepTaskList(list);
    // A+ is logged after B, so a task added during a walk is reached in that walk after the tasks
    // already there.
    EXPECT_EQ(g_log, (std::vector<std::string>{"A", "B", "A+"}));
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(TaskListTest, DeleteAllEmptiesOnlyTheEffects) {
    for (int i = 0; i < 50; ++i) TaskListAdd(g_EffectTasks, new Named("e"));
    TaskListAdd(g_OverlayTasks, new Named("cut-in"));
    TaskListDeleteAll();
    EXPECT_TRUE(g_EffectTasks.empty());
    // All 50 effect tasks were destroyed, while the single overlay task is kept.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "~e"), 50);
    EXPECT_EQ(g_OverlayTasks.size(), 1u);
}

TEST_F(TaskListTest, EmptyListWalkDoesNothing) {
    StepTaskList(list);
    EXPECT_TRUE(g_log.empty());
}
