// Model objects drawn through the headless renderer (null device).
#include <gtest/gtest.h>

#include <cstring>

#include "render/device_fixture.h"
#include "render/mesh.h"
#include "world/camera.h"
#include "world/levelmodel_support.h"
#include "world/modelobject.h"

using namespace render_test;

namespace {

class ModelDrawTest : public RendererFixture {
protected:
    void SetUp() override {
        quiet_ = std::make_unique<world_test::QuietPrint>();
        std::vector<world_test::Tri> tris;
        // One quad in the z = 0 plane from (-1, -1) to (1, 1) with normal (0, 0, -1), given a
        // single grey material so draws have a material to set.
        world_test::AddQuad(tris, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, -1});
        mesh_.reset(world_test::MakeMesh(tris));
        platform::Material grey;
        grey.diffuse = {0.5f, 0.5f, 0.5f, 1};
        mesh_->SetMaterials({grey});
        // Saves the global camera pointer and sky quality before pointing them at the fixture's
        // own objects; TearDown puts both back so later tests see the globals they started with.
        saved_ = g_Camera;
        g_Camera = &camera_;
        savedQuality_ = g_SkyQuality;
    }
    void TearDown() override {
        g_Camera = saved_;
        g_SkyQuality = savedQuality_;
        mesh_.reset();
        RendererFixture::TearDown();
        // The print silencer is released last, so output from the mesh release and the renderer
        // fixture's teardown stays quiet.
        quiet_.reset();
    }
    // Draw calls counted by the device so far; tests compare the change across a call, never the
    // absolute value.
    uint64_t Draws() { return dev_->Stats().draws; }

    std::unique_ptr<world_test::QuietPrint> quiet_;
    std::unique_ptr<CMesh> mesh_;
    CCamera camera_;
    CCamera* saved_ = nullptr;
    int32_t savedQuality_ = 3;
};

// With sky quality 0 a sky model's frame draws nothing; with 3 it draws once and must leave
// lighting on and the camera's view matrix as it found them.
TEST_F(ModelDrawTest, SkyModelDrawsAroundTheViewerOnlyWithSkyQuality) {
    RENDERER_OPEN(false);
    camera_.SetPosition(Vec3(5, 6, 7));
    camera_.Update();  // sets the view
    // Snapshot of the camera's view, compared byte for byte after the sky draw, so even rounding
    // changes would fail.
    const platform::Matrix view = dev_->GetTransform(platform::TransformType::View);

    CModelObject sky(mesh_.get(), Vec3());
    sky.m_Sky = 1;
    g_SkyQuality = 0;
    uint64_t before = Draws();
    sky.Frame();
    EXPECT_EQ(Draws(), before);

    g_SkyQuality = 3;
    sky.Frame();
    EXPECT_EQ(Draws(), before + 1);
    // Lighting and the camera's view are back afterwards.
    EXPECT_EQ(dev_->GetRenderState(platform::RenderState::Lighting), 1u);
    EXPECT_EQ(std::memcmp(&dev_->GetTransform(platform::TransformType::View), &view, sizeof view), 0);
}

TEST_F(ModelDrawTest, WireframeAndFadingModels) {
    RENDERER_OPEN(false);
    CModelObject model(mesh_.get(), Vec3(0, 0, 5));
    model.FadeOut(4);
    // FadeOut(4) then one Update leaves three of four fade frames, so the drawn material's alpha
    // is 3 / 4 = 0.75.
    model.Update();  // three of four fade frames left
    uint64_t before = Draws();
    model.Draw();
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_FLOAT_EQ(dev_->GetMaterial().diffuse.a, 0.75f);
    EXPECT_EQ(bc_->m_ZMode, 1);

    // Draw mode 1 draws with z mode 3, and the fill mode must be back to solid (0) once the draw
    // returns.
    model.m_DrawMode = 1;
    model.Draw();
    EXPECT_EQ(Draws(), before + 2);
    EXPECT_EQ(bc_->m_ZMode, 3);
    EXPECT_EQ(bc_->m_FillMode, 0);  // solid again after the draw

    // A killed model draws nothing: the count stays at before + 2.
    model.Kill();
    model.Draw();
    EXPECT_EQ(Draws(), before + 2);
}

TEST_F(ModelDrawTest, CameraSetsAndRestoresTheView) {
    RENDERER_OPEN(false);
    using platform::TransformType;
    camera_.SetPosition(Vec3(0, 0, -50));
    camera_.Update();
    EXPECT_EQ(camera_.Age, 0);
    const platform::Matrix view = dev_->GetTransform(TransformType::View);
    // The camera at z = -50 puts the world origin 50 units ahead in view space; the fixed view
    // puts it at 30.
    EXPECT_NEAR(platform::Vec3TransformCoord(Vec3(), view).z, 50.0f, 1e-3f);

    camera_.SetFixedView();
    EXPECT_NEAR(platform::Vec3TransformCoord(Vec3(), dev_->GetTransform(TransformType::View)).z, 30.0f, 1e-3f);
    camera_.ApplyTransform();
    EXPECT_EQ(std::memcmp(&dev_->GetTransform(TransformType::View), &view, sizeof view), 0);

    // The sky view keeps the direction and drops the position.
    camera_.SetSkyView();
    const platform::Matrix& sky = dev_->GetTransform(TransformType::View);
    // Row 3 holds the view's translation; zero there means the sky view keeps only the rotation,
    // so (0, 0, 10) still lands at z = 10.
    EXPECT_NEAR(sky.m[3][0], 0.0f, 1e-4f);
    EXPECT_NEAR(sky.m[3][1], 0.0f, 1e-4f);
    EXPECT_NEAR(sky.m[3][2], 0.0f, 1e-4f);
    EXPECT_NEAR(platform::Vec3TransformCoord(Vec3(0, 0, 10), sky).z, 10.0f, 1e-3f);
    camera_.ApplyTransform();
    EXPECT_EQ(std::memcmp(&dev_->GetTransform(TransformType::View), &view, sizeof view), 0);
}

}  // namespace
