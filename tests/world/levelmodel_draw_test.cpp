// The sample arena drawn through the renderer: sector culling on the null
// device, and the picture on a GL window (skipped without a display).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "render/device_fixture.h"
#include "level/script.h"
#include "level/scriptcommands.h"
#include "world/camera.h"
#include "world/levelmodel.h"
#include "world/modelobject.h"

using namespace render_test;

namespace {

class ArenaDrawTest : public RendererFixture {
protected:
    void Load() {
        level_.Activate();
        ASSERT_TRUE(level_.Load(std::string(TORVI_SOURCE_DIR) + "/data/map\\arena\\arena"));
        saved_ = g_Camera;
        g_Camera = &camera_;
    }
    void TearDown() override {
        g_Camera = saved_;
        level_.Unload();
        RendererFixture::TearDown();
    }
    // One frame: the camera's step, then the level model's.
    void DrawFrame(const Vec3& eye, const Vec3& facing) {
        camera_.SetPosition(eye);
        camera_.SetDirection(facing);
        camera_.Frame();
        g_DrawnSectors = g_CulledSectors = 0;
        bc_->Clear();
        bc_->BeginScene();
        level_.Frame();
        bc_->EndScene();
    }
    // The mean colour of a 9 x 9 patch, as r, g, b.
    void Patch(int x, int y, int rgb[3]) {
        std::vector<uint32_t> px = Pixels();
        rgb[0] = rgb[1] = rgb[2] = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                uint32_t c = px[size_t(y + dy) * size_t(g_ScreenWidth) + size_t(x + dx)];
                rgb[0] += int(c >> 16 & 255);
                rgb[1] += int(c >> 8 & 255);
                rgb[2] += int(c & 255);
            }
        for (int i = 0; i < 3; ++i) rgb[i] /= 81;
    }

    // The same view with every sector drawn, none culled.
    void DrawEverySector(const Vec3& eye, const Vec3& facing) {
        camera_.SetPosition(eye);
        camera_.SetDirection(facing);
        camera_.Frame();
        bc_->Clear();
        bc_->BeginScene();
        dev_->SetTransform(platform::TransformType::World, Matrix());
        std::vector<COctTree*> nodes{level_.GetRoot()};
        while (!nodes.empty()) {
            COctTree* node = nodes.front();
            nodes.erase(nodes.begin());
            if (!node) continue;
            if (!node->IsLeaf()) {
                nodes.insert(nodes.begin(), std::begin(node->m_Children), std::end(node->m_Children));
                continue;
            }
            if (node->m_Sector && node->m_Sector->HasMesh()) node->m_Sector->Render(0, 1, 1, 0, 1, 0, nullptr, 1.0f);
        }
        bc_->EndScene();
    }

    CLevelModel level_;
    CCamera camera_;
    CCamera* saved_ = nullptr;
};

TEST_F(ArenaDrawTest, SectorsBehindTheCameraAreCulled) {
    RENDERER_OPEN(false);
    Load();
    // From outside the south wall looking away: nothing to draw.
    DrawFrame(Vec3(0, 6, -100), Vec3(0, 0, -1));
    EXPECT_EQ(g_DrawnSectors, 0);
    EXPECT_EQ(g_CulledSectors, 8);
    uint64_t before = dev_->Stats().draws;
    // Turned round, the whole arena is in view.
    DrawFrame(Vec3(0, 6, -100), Vec3(0, 0, 1));
    EXPECT_EQ(g_DrawnSectors, 8);
    EXPECT_EQ(g_CulledSectors, 0);
    EXPECT_GT(dev_->Stats().draws, before);
    // A dead level model draws nothing.
    level_.Kill();
    DrawFrame(Vec3(0, 6, -100), Vec3(0, 0, 1));
    EXPECT_EQ(g_DrawnSectors + g_CulledSectors, 0);
}

TEST_F(ArenaDrawTest, FloorWallsAndPillarAppearWhereExpected) {
    RENDERER_OPEN(true);
    Load();
    bc_->SetClearColor(0, 0, 255);
    // Standing at the south end, 6 up, looking north along the middle.
    DrawFrame(Vec3(0, 6, -30), Vec3(0, 0, 1));
    EXPECT_EQ(Pixel(320, 40), 0xFF0000FFu) << "sky above the far wall";
    int wall[3], floor[3], pillar[3];
    Patch(320, 225, wall);     // the north wall, 70 ahead
    Patch(320, 420, floor);    // the floor 8 ahead
    Patch(416, 235, pillar);   // the pillar at (20, 20)
    EXPECT_GT(wall[0], wall[1] + 30) << "brick red";
    EXPECT_GT(wall[0], wall[2] + 30);
    EXPECT_LT(std::abs(floor[0] - floor[1]), 20) << "grey tiles";
    EXPECT_LT(std::abs(floor[1] - floor[2]), 20);
    EXPECT_GT(floor[0], 40);
    EXPECT_GT(pillar[2], pillar[0] + 10) << "blue-grey concrete";
    // The culling kept what is in view.
    EXPECT_GE(g_DrawnSectors, 4);
}

// Culling reads the projection the level is drawn with, whatever set it: the
// scene's angle of view from a script, a scope's zoom, or both.
TEST_F(ArenaDrawTest, CullingNeverDropsWhatIsOnScreen) {
    RENDERER_OPEN(true);
    Load();
    bc_->SetClearColor(0, 0, 255);
    const float savedAngle = g_RendererFieldOfView;
    const ScriptCommandProc savedProc = g_ScriptCommandProc;
    InstallScriptCommands();
    struct Setting {
        const char* angle;
        float zoom;
    };
    for (const Setting& s : {Setting{"0.5", 1}, Setting{"0.25", 1}, Setting{"0.8", 1}, Setting{"0.5", 4},
                             Setting{"0.25", 4}, Setting{"0.9", 2}}) {
        SCOPED_TRACE(std::string("angle ") + s.angle + " zoom " + std::to_string(s.zoom));
        CScript script;
        script.ExecuteLine((std::string("Static.Camera.SetAngleOfView,Normal,") + s.angle).c_str());
        ASSERT_FLOAT_EQ(g_RendererFieldOfView, std::stof(s.angle));
        bc_->SetSceneProjection(s.zoom);
        // Random places in and around the arena, looking every way (mostly a
        // little down, where a floor quadrant can fill the screen while every
        // corner of its box is off it).
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> across(-45, 45), height(0.5f, 12), unit(-1, 1), down(-1, 0.2f);
        int differing = 0;
        for (int i = 0; i < 120; ++i) {
            Vec3 eye(across(rng), height(rng), across(rng));
            Vec3 facing(unit(rng), down(rng), unit(rng));
            if (platform::Vec3LengthSq(facing) < 1e-4f) continue;
            DrawFrame(eye, facing);
            std::vector<uint32_t> culled = Pixels();
            DrawEverySector(eye, facing);
            if (culled != Pixels()) {
                ++differing;
                ADD_FAILURE() << "view " << i << " from " << eye.x << "," << eye.y << "," << eye.z << " towards "
                              << facing.x << "," << facing.y << "," << facing.z;
            }
        }
        EXPECT_EQ(differing, 0);
    }
    g_RendererFieldOfView = savedAngle;
    g_ScriptCommandProc = savedProc;
}

}  // namespace
