// The control step on scripted input: who takes the frame's input.
#include <gtest/gtest.h>

#include <memory>

#include "engine/frameloop.h"
#include "input/input.h"
#include "level/script.h"
#include "platform/input_fake_window.h"
#include "support/test_support.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

using Frame = platform::ScriptedInput::Frame;

// Fixture that builds the globals the control step reads: input from a scripted device, a camera
// and an active local player. Each Step queues one scripted frame and then runs one control step
// on it.
struct StepFrameTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;
    torvi_test::FakeInputWindow window;
    // Non-owning pointer into the device that SetUp hands to g_Input. It stays usable only until
    // TearDown deletes g_Input.
    platform::ScriptedInput* script = nullptr;

    void SetUp() override {
        // The raw pointer is taken before the move, because std::move(dev) leaves the unique_ptr
        // empty once Create takes it.
        auto dev = std::make_unique<platform::ScriptedInput>(&window, true, true, false);
        script = dev.get();
        g_Input = new CInput();
        ASSERT_TRUE(g_Input->Create(&window, true, true, false, std::move(dev)));
        g_Input->SetDefaultMoveKeys();
        g_Camera = new CCamera();
        g_LocalPlayer = new CPlayer(-1, true);
        g_LocalPlayer->Activate();
        Step(Frame());  // settle: nothing held at start counts as pressed
    }
    // Deletes in the reverse order of creation and nulls each global so the next test starts from
    // none. g_LevelScript is included because a test may have created one.
    void TearDown() override {
        delete g_LocalPlayer;
        g_LocalPlayer = nullptr;
        delete g_Camera;
        g_Camera = nullptr;
        delete g_Input;
        g_Input = nullptr;
        delete g_LevelScript;
        g_LevelScript = nullptr;
    }
    // The frame is queued before StepFrame so that this control step reads it as its input.
    void Step(const Frame& f) {
        script->Queue(f);
        StepFrame();
    }
};

}  // namespace

TEST_F(StepFrameTest, FirstPersonMouseTurnsAndPitchStaysInItsLimits) {
    g_Camera->m_Mode = CCamera::kFirstPerson;
    // The first Motion value turns yaw (Rotation.y) and the second drives pitch (Rotation.x).
    // Fifty frames of 1000 pin pitch at its bound of 0.48.
    for (int i = 0; i < 50; ++i) Step(Frame().Motion(100, 1000));  // far past the limit
    EXPECT_FLOAT_EQ(g_LocalPlayer->Rotation.x, 0.48f);
    EXPECT_GT(g_LocalPlayer->Rotation.y, 0.0f);
    // A hundred frames the other way carry pitch through zero to -0.48, so the clamp holds in both
    // directions.
    for (int i = 0; i < 100; ++i) Step(Frame().Motion(0, -1000));
    EXPECT_FLOAT_EQ(g_LocalPlayer->Rotation.x, -0.48f);
}

TEST_F(StepFrameTest, AScopeQuartersTheTurn) {
    g_Camera->m_Mode = CCamera::kFirstPerson;
    Step(Frame().Motion(100, 0));
    // The unzoomed yaw is kept as the reference, and yaw is reset so the zoomed step starts from
    // the same angle.
    const float normal = g_LocalPlayer->Rotation.y;
    g_LocalPlayer->Rotation.y = 0;
    g_LocalPlayer->m_Zoom = 4;
    Step(Frame().Motion(100, 0));
    EXPECT_NEAR(g_LocalPlayer->Rotation.y, normal / 4, 1e-6f);
}

TEST_F(StepFrameTest, FreeCameraMovesWithTheKeys) {
    g_Camera->m_Mode = CCamera::kFree;
    g_Camera->ComputeView();  // the draw step steps the camera before the control step
    const Vec3 start = g_Camera->Position;
    for (int i = 0; i < 30; ++i) {
        // W is held for thirty frames, with the view recomputed after each one as the draw step
        // would.
        Step(Frame().Key(DIK_W));
        g_Camera->ComputeView();
    }
    // Restarted every step, the eased move approaches 0.2 a frame.
    EXPECT_GT(platform::Vec3Length(g_Camera->Velocity), 0.15f);
    EXPECT_LE(platform::Vec3Length(g_Camera->Velocity), 0.2f + 1e-4f);
    EXPECT_GT(g_Camera->Position.z, start.z + 3.0f);  // forward, along the camera's facing
}

TEST_F(StepFrameTest, AScenePlayingHoldsTheControls) {
    g_Camera->m_Mode = CCamera::kFirstPerson;
    g_LevelScript = new CScript();
    // A level script with m_ControlLock set blocks mouse turning, so both angles stay at zero.
    g_LevelScript->m_ControlLock = 1;
    Step(Frame().Motion(100, 100));
    EXPECT_EQ(g_LocalPlayer->Rotation.y, 0.0f);
    EXPECT_EQ(g_LocalPlayer->Rotation.x, 0.0f);
}

TEST_F(StepFrameTest, TabShowsTheTeamPanelWhileHeld) {
    // Tab held for one frame sets the flag, and the next frame without it clears it.
    Step(Frame().Key(DIK_TAB));
    EXPECT_EQ(g_ShowTeamPanel, 1);
    Step(Frame());
    EXPECT_EQ(g_ShowTeamPanel, 0);
}
