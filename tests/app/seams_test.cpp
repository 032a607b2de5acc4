// Engine start-up connects the subsystems: every hook between them is filled
// once the singletons exist and emptied again by shut-down.
#include <gtest/gtest.h>

#include <string>

#include "app/frame.h"
#include "engine/frameloop.h"
#include "app/seams.h"
#include "app/winmain.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "platform/sys/options.h"
#include "support/test_support.h"
#include "world/modelobject.h"
#include "world/player.h"

namespace {

class EngineStartedTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Options().headless = true;
        CreateGlobalObjects();
        Engine_Startup();
    }
    void TearDown() override {
        if (started_) {
            Engine_Shutdown();
            DestroyGlobalObjects();
        }
    }
    void ShutDown() {
        Engine_Shutdown();
        DestroyGlobalObjects();
        started_ = false;
    }
    torvi_test::ScopedGameDir dir_;
    bool started_ = true;
};

TEST_F(EngineStartedTest, StartupFillsEveryHookAndShutdownEmptiesThem) {
    for (const SeamEntry& seam : ListSeams()) EXPECT_TRUE(seam.filled) << seam.name << " is empty after start-up";
    // The players' level is the client level controller.
    ASSERT_NE(g_PlayerWorld.GetClientLevel, nullptr);
    EXPECT_EQ(g_PlayerWorld.GetClientLevel(), g_LevelController);

    ShutDown();
    for (const SeamEntry& seam : ListSeams()) {
        // The print and command hooks are the process's own and outlive the engine.
        const std::string name = seam.name;
        if (name == "g_ConsolePrint" || name == "g_ExecuteCommand") continue;
        EXPECT_FALSE(seam.filled) << seam.name << " still filled after shut-down";
    }
}

// A scene holding the controls stops the network players, but the local
// player stays on screen and keeps its frame step.
TEST_F(EngineStartedTest, LocalPlayerKeepsItsStepWhileASceneHoldsTheControls) {
    g_LocalPlayer->Activate();
    CPlayer* other = g_Players[3];
    other->Activate();
    g_LevelScript->m_Store["0"] = "x";
    g_LevelScript->RequestRun();
    ASSERT_EQ(g_LevelScript->m_ControlLock, 1);

    const int32_t localAge = g_LocalPlayer->Age;
    const int32_t otherAge = other->Age;
    DrawFrame();
    EXPECT_EQ(g_LocalPlayer->Age, localAge + 1);
    EXPECT_EQ(other->Age, otherAge);

    // A level load kills the scene script, and with it the hold.
    g_LevelController->LoadLevel("nowhere", nullptr);
    EXPECT_EQ(g_LevelScript->m_ControlLock, 0);
}

// The sky model turns once a step, like every other object: one frame step.
TEST_F(EngineStartedTest, SkyModelIsSteppedOnceADrawStep) {
    g_SkyModel->Activate();
    const int32_t age = g_SkyModel->Age;
    DrawFrame();
    EXPECT_EQ(g_SkyModel->Age, age + 1);
}

}  // namespace
