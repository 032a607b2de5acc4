/*
 * Checks task groups, the drift effect and model objects by stepping them and watching positions,
 * fade ratios and a shared log. Probe tasks write each step and their own deletion to one string
 * vector, so a test can assert the exact order of updates and frees. FindModel is checked for
 * first, exact, case-sensitive matches that skip members which are not models. A member killed
 * during its step is deleted at once while later members still step, and the drift effect is
 * traced frame by frame until its list drops it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tasklist.h"
#include "world/cartridge.h"
#include "world/modelobject.h"
#include "world/taskgroup.h"

namespace {

// Records its steps and deletion; kills itself at a given update.
class Probe : public CTask {
public:
    // With the default -1 the probe never kills itself; dieAt 0 kills it in its first step, since
    // Age is 0 after CTask::Update in that step.
    Probe(std::vector<std::string>* log, std::string name, int dieAt = -1)
        : log_(log), name_(std::move(name)), dieAt_(dieAt) {}
    // Logging the deletion lets tests see exactly when the group frees a member.
    ~Probe() override { log_->push_back("delete " + name_); }
    void Update() override {
        CTask::Update();
        log_->push_back("step " + name_);
        if (Age == dieAt_) Kill();
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
    int dieAt_;
};

// Two members share "gate": the first added wins; "GATE", "gat" and "Gate" show the match is
// whole-name and case-sensitive, and a null name returns null.
TEST(TaskGroupTest, FindModelReturnsTheFirstExactMatch) {
    CTaskGroup group;
    group.AddModel("gate", Vec3(1, 0, 0), Vec3(0, 0, 1), nullptr);
    group.AddModel("gate", Vec3(2, 0, 0), Vec3(0, 0, 1), nullptr);
    group.AddModel("Gate2", Vec3(3, 0, 0), Vec3(1, 0, 0), nullptr);
    ASSERT_EQ(group.m_Members.size(), 3u);
    CModelObject* gate = group.FindModel("gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->Position, Vec3(1, 0, 0));
    EXPECT_EQ(gate->Direction, Vec3(0, 0, 1));
    EXPECT_EQ(gate->m_DrawMode, 0);
    EXPECT_EQ(gate->m_Sky, 0);
    EXPECT_EQ(group.FindModel("Gate2")->Direction, Vec3(1, 0, 0));
    EXPECT_EQ(group.FindModel("GATE"), nullptr);
    EXPECT_EQ(group.FindModel("gat"), nullptr);
    EXPECT_EQ(group.FindModel("Gate"), nullptr);
    EXPECT_EQ(group.FindModel(nullptr), nullptr);
}

TEST(TaskGroupTest, FindModelSkipsMembersThatAreNotModels) {
    std::vector<std::string> log;
    CTaskGroup group;
    // The non-model probe named "text" sits at index 0 and is skipped, so the model at index 1 is
    // returned.
    group.Add(new Probe(&log, "text"));
    group.AddModel("text", Vec3(), Vec3(0, 0, 1), nullptr);
    EXPECT_EQ(group.FindModel("text"), group.m_Members[1]);
}

TEST(TaskGroupTest, MemberDyingInItsStepGoesAtOnceAndTheNextStillSteps) {
    std::vector<std::string> log;
    {
        CTaskGroup group;
        group.Add(new Probe(&log, "a"));
        group.Add(new Probe(&log, "b", 0));  // dies in its first step
        group.Add(new Probe(&log, "c"));
        group.Update();
        // b is deleted right after its own step and before c steps; the second update runs only a
        // and c.
        EXPECT_EQ(log, (std::vector<std::string>{"step a", "step b", "delete b", "step c"}));
        ASSERT_EQ(group.m_Members.size(), 2u);
        log.clear();
        group.Update();
        EXPECT_EQ(log, (std::vector<std::string>{"step a", "step c"}));
        log.clear();
    }
    // Destroying the group deletes the remaining members in the order they were added.
    EXPECT_EQ(log, (std::vector<std::string>{"delete a", "delete c"}));
}

TEST(TaskGroupTest, DeleteAllEmptiesTheGroup) {
    std::vector<std::string> log;
    CTaskGroup group;
    group.Add(new Probe(&log, "a"));
    group.Add(new Probe(&log, "b"));
    // A null member is accepted, and DeleteAll still frees the two probes and empties the list.
    group.Add(nullptr);
    group.DeleteAll();
    EXPECT_TRUE(group.m_Members.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"delete a", "delete b"}));
}

TEST(DriftModelTest, SinksAndDiesAfterFourSeconds) {
    // Each step moves the shell by this drift, so after n frames y = 2 - 0.004 * n.
    g_DriftVector = Vec3(0, -0.004f, 0);
    CTaskList list;
    auto* shell = new CDriftModelEffect(nullptr);
    EXPECT_EQ(shell->Position, Vec3());
    EXPECT_EQ(shell->State, CTask::kFading);
    shell->SetPosition(Vec3(1, 2, 3));
    TaskListAdd(list, shell);
    float lastRatio = 1.0f;
    int frames = 0;
    // The 1000-frame cap ends the loop if the shell never dies.
    while (!list.empty() && frames < 1000) {
        StepTaskList(list);
        ++frames;
        if (list.empty()) break;
        if (shell->IsDead()) continue;
        EXPECT_LT(shell->GetFadeRatio(), lastRatio);
        lastRatio = shell->GetFadeRatio();
        EXPECT_NEAR(shell->Position.y, 2.0f - 0.004f * float(frames), 1e-4f);
        EXPECT_EQ(shell->Position.x, 1.0f);
        if (frames == 120) {
            // Ratio 0.5 at frame 120 means a 240-frame life; the shell dies in step 240 and the
            // list removes it on step 241.
            EXPECT_NEAR(shell->GetFadeRatio(), 0.5f, 1e-6f);
        }
    }
    // Dead during its 240th step; the list deletes it on the next walk.
    EXPECT_EQ(frames, 241);
}

TEST(ModelObjectTest, ConstructedFromAMeshAndAPosition) {
    CModelObject model(nullptr, Vec3(4, 5, 6));
    EXPECT_EQ(model.Position, Vec3(4, 5, 6));
    EXPECT_TRUE(model.m_Name.empty());
    // With a null mesh Draw returns without touching any device.
    model.Draw();  // no mesh: nothing, no device needed
}

}  // namespace
