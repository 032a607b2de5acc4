// The sky statics on a device: what they draw and which states they leave
// (null device), and the cloud layer's fog in pixels (GL, skipped without a
// display).
#include <cmath>
#include <string>
#include <vector>

#include "foundation/vecmath.h"
#include "fx_support.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "world/camera.h"
#include "world/sky.h"
#include "world/tube.h"

using namespace render_test;

namespace {

bool SameMatrix(const platform::Matrix& a, const platform::Matrix& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-6f) return false;
    return true;
}

class SkyDrawTest : public RendererFixture {
protected:
    void TearDown() override {
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        delete g_Camera;
        g_Camera = nullptr;
        g_FogStart = 1000.0f;
        g_FogEnd = 4000.0f;
        RendererFixture::TearDown();
    }
    // A scope's zoom: a quarter of the usual field of view.
    platform::Matrix Zoom() {
        bc_->SetProjection(0.125f, 4.0f / 3.0f);
        return dev_->GetTransform(platform::TransformType::Projection);
    }
    void MakeTexture(const std::string& name) { world_test::MakeTexture(dir_.path(), name); }
};

}  // namespace

TEST_F(SkyDrawTest, SkyBoxesAndTubeKeepTheProjectionTheyFound) {
    RENDERER_OPEN(false);
    g_Camera = new CCamera();
    const platform::Matrix view = platform::MatrixLookAtLH(Vec3(3, 4, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    dev_->SetTransform(platform::TransformType::View, view);
    MakeTexture("sky_0");
    MakeTexture("front");
    const std::string names[6] = {"front", "missing", "missing", "missing", "missing", "missing"};

    CStaticSkyBox box;
    box.Init(names);
    box.Activate();
    CStaticHexaSkyBox hexa;
    hexa.Activate();
    CTube tube;
    tube.Activate();
    for (CTask* sky : std::vector<CTask*>{&box, &hexa, &tube}) {
        const platform::Matrix zoomed = Zoom();
        dev_->ResetStats();
        sky->Frame();
        EXPECT_TRUE(SameMatrix(dev_->GetTransform(platform::TransformType::Projection), zoomed));
        EXPECT_TRUE(SameMatrix(dev_->GetTransform(platform::TransformType::View), view));
        if (sky != &tube) {
            EXPECT_EQ(bc_->m_SamplerMode, 0);  // filters back to none
        }
    }
    // The box draws its one known face and skips the others; the prism
    // draws all six sides, the missing textures as plain white.
    dev_->ResetStats();
    box.Frame();
    EXPECT_EQ(dev_->Stats().draws, 1u);
    dev_->ResetStats();
    hexa.Frame();
    EXPECT_EQ(dev_->Stats().draws, 6u);
    // Hidden, they draw nothing.
    box.Kill();
    hexa.Kill();
    dev_->ResetStats();
    box.Frame();
    hexa.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
}

TEST_F(SkyDrawTest, CloudLayerDrawsFiftyTilesInItsOwnFog) {
    RENDERER_OPEN(false);
    CStaticSky sky;
    dev_->ResetStats();
    sky.Frame();  // hidden
    EXPECT_EQ(dev_->Stats().draws, 0u);
    sky.m_Shown = 1;
    sky.Frame();
    EXPECT_EQ(dev_->Stats().draws, 50u);
    EXPECT_EQ(dev_->Stats().primitives, 100u);
    EXPECT_FLOAT_EQ(bc_->m_FogStart, 800.0f);
    EXPECT_FLOAT_EQ(bc_->m_FogEnd, 2400.0f);
    EXPECT_FLOAT_EQ(g_FogStart, 800.0f);
    EXPECT_EQ(bc_->m_FogEnabled, 1);
    EXPECT_EQ(dev_->GetRenderState(platform::RenderState::Lighting), 1u);  // back on
    EXPECT_EQ(dev_->GetSamplerState(0, platform::SamplerState::AddressU), uint32_t(platform::kAddressWrap));
}

// Looking level along +z from the origin: the upper layer at 500 above is
// near and bright at the top of the screen and lost in the fog (the clear
// colour) towards the horizon; the lower layer mirrors it.
TEST_F(SkyDrawTest, CloudLayerFadesIntoTheFogTowardsTheHorizon) {
    RENDERER_OPEN(true);
    MakeTexture(kSkyCloudTexture);
    bc_->SetClearColor(255, 0, 0);
    dev_->SetTransform(platform::TransformType::View,
                       platform::MatrixLookAtLH(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    CStaticSky sky;
    sky.m_Shown = 1;
    bc_->BeginScene();
    bc_->Clear();
    sky.Frame();
    bc_->EndScene();
    const std::vector<uint32_t> px = Pixels();
    auto green = [&](int y) { return int((px[size_t(y) * 640 + 320] >> 8) & 255); };
    auto red = [&](int y) { return int((px[size_t(y) * 640 + 320] >> 16) & 255); };
    // Top and bottom rows: depth about 500, nearer than the fog's start.
    EXPECT_TRUE(Near(px[5 * 640 + 320], 0xFFFFFFFFu, 8)) << Hex(px[5 * 640 + 320]);
    EXPECT_TRUE(Near(px[474 * 640 + 320], 0xFFFFFFFFu, 8)) << Hex(px[474 * 640 + 320]);
    // Depth 1200: a quarter into the fog.
    EXPECT_GT(green(140), 150);
    EXPECT_LT(green(140), 235);
    EXPECT_GT(red(140), 245);
    // Depth 3000, and the horizon itself: all fog.
    EXPECT_TRUE(Near(px[200 * 640 + 320], 0xFFFF0000u, 8)) << Hex(px[200 * 640 + 320]);
    EXPECT_TRUE(Near(px[240 * 640 + 320], 0xFFFF0000u, 8)) << Hex(px[240 * 640 + 320]);
    // The fog grows steadily from the top down to the horizon.
    for (int y = 10; y < 200; y += 10) EXPECT_LE(green(y), green(y - 10) + 2) << y;
}
