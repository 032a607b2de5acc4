// The cube sky box shown by a level script and stepped by the client level
// controller's frame: once a step, whether the landscape draws it or not
// (null device), and on screen behind the scene (GL, skipped without a
// display).
#include <gtest/gtest.h>

#include <string>

#include "engine/frameloop.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "world/camera.h"
#include "world/fx_support.h"
#include "world/landscape.h"
#include "world/sky.h"

namespace {

using render_test::Hex;
using render_test::Near;

constexpr uint32_t kFront = 0xFFFF0000u;  // red
constexpr uint32_t kSide = 0xFF00FF00u;   // green
constexpr uint32_t kClear = 0xFF0000FFu;  // blue

class LevelSkyBoxTest : public render_test::RendererFixture {
protected:
    void Start(bool gl) {
        RENDERER_OPEN(gl);
        world_test::MakeTexture(dir_.path(), "front", kFront);
        world_test::MakeTexture(dir_.path(), "side", kSide);
        g_Camera = new CCamera();
        g_Camera->SetPosition(Vec3(0, 0, 0));
        g_Camera->SetDirection(Vec3(0, 0, 1));
        g_Camera->ComputeView();
        g_StaticSkyBox = new CStaticSkyBox();
        g_LandScape = new CLandScape();
        g_LevelScript = new CScript();
        g_LevelController = new CLevelController();
        Run("Static.SkyBox.Init,front,side,side,side,side,side");
    }
    void TearDown() override {
        delete g_LevelController;
        g_LevelController = nullptr;
        delete g_LevelScript;
        g_LevelScript = nullptr;
        delete g_LandScape;
        g_LandScape = nullptr;
        delete g_StaticSkyBox;
        g_StaticSkyBox = nullptr;
        delete g_Camera;
        g_Camera = nullptr;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        g_ScriptCommandHooks = CScriptCommandHooks();
        RendererFixture::TearDown();
    }
    void Run(const char* line) { ExecuteLine_core(*g_LevelScript, line); }
    // One frame step of the controller; how often the box was stepped in it.
    int StepsOfTheBox() {
        const int before = g_StaticSkyBox->Age;
        g_LevelController->Frame();
        return g_StaticSkyBox->Age - before;
    }
};

}  // namespace

TEST_F(LevelSkyBoxTest, ShownBoxIsSteppedOnceAStepWithOrWithoutTheLandscape) {
    Start(false);
    if (IsSkipped() || HasFatalFailure()) return;
    dev_->ResetStats();
    EXPECT_EQ(StepsOfTheBox(), 1);  // hidden, it is still updated
    EXPECT_EQ(dev_->Stats().draws, 0u);

    Run("Static.SkyBox.Show,1");
    dev_->ResetStats();
    EXPECT_EQ(StepsOfTheBox(), 1);
    EXPECT_EQ(dev_->Stats().draws, 6u);  // its six faces

    // A shown landscape with a tree draws the box itself, before its terrain.
    g_LandScape->SetRoot(new CLandScapeNode());
    g_LandScape->m_Shown = 1;
    dev_->ResetStats();
    EXPECT_EQ(StepsOfTheBox(), 1);
    EXPECT_EQ(dev_->Stats().draws, 6u + 1u);  // and the ground quad

    // A dropped step draws nothing, but the box is still updated once.
    g_DropFrame = 1;
    dev_->ResetStats();
    EXPECT_EQ(StepsOfTheBox(), 1);
    EXPECT_EQ(dev_->Stats().draws, 0u);
    g_DropFrame = 0;

    Run("Static.SkyBox.Show,0");
    g_LandScape->m_Shown = 0;
    dev_->ResetStats();
    EXPECT_EQ(StepsOfTheBox(), 1);
    EXPECT_EQ(dev_->Stats().draws, 0u);
}

// Looking along +z from the origin, the front face fills the middle of the
// screen and the side faces its left and right edges.
TEST_F(LevelSkyBoxTest, ShownBoxIsOnScreenThroughTheControllersFrame) {
    Start(true);
    if (IsSkipped() || HasFatalFailure()) return;
    bc_->SetClearColor(0, 0, 255);
    auto drawFrame = [&] {
        bc_->BeginScene();
        bc_->Clear();
        g_LevelController->Frame();
        bc_->EndScene();
    };
    drawFrame();
    EXPECT_TRUE(Near(Pixel(320, 240), kClear, 8)) << "hidden: " << Hex(Pixel(320, 240));

    Run("Static.SkyBox.Show,1");
    drawFrame();
    for (const int x : {320, 200, 440}) {
        EXPECT_TRUE(Near(Pixel(x, 240), kFront, 8)) << x << ": " << Hex(Pixel(x, 240));
    }
    EXPECT_TRUE(Near(Pixel(5, 240), kSide, 8)) << Hex(Pixel(5, 240));
    EXPECT_TRUE(Near(Pixel(634, 240), kSide, 8)) << Hex(Pixel(634, 240));
}
