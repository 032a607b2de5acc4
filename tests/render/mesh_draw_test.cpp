// Drawing meshes and textures through a headless renderer (null window,
// null device), counting what reaches the device.
#include <gtest/gtest.h>

#include <memory>

#include "engine/frameloop.h"
#include "platform/media/sprite.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "render/texture_fixture.h"

namespace {

class DrawTest : public ResourceTest {
protected:
    // Installs a headless renderer as g_BitmapController and remembers the previous one for
    // TearDown.
    void SetUp() override {
        ResourceTest::SetUp();
        // Clearing the resource device after ResourceTest::SetUp lets the renderer's Initialize
        // provide the device that draws are counted on.
        SetResourceDevice(nullptr);  // the renderer's device
        window_ = platform::CreateNullWindow(640, 480, 0, 0);
        renderer_ = std::make_unique<CBitmapController>();
        saved_ = g_BitmapController;
        g_BitmapController = renderer_.get();
        ASSERT_TRUE(renderer_->Initialize(window_.get()));
        ASSERT_NE(renderer_->GetDevice(), nullptr);
    }
    void TearDown() override {
        // Both flags are globals that tests set, so they are reset before the next test.
        g_DropFrame = 0;
        g_ShowBoundingEdges = 0;
        // The global is restored before the renderer is destroyed, so it never points to a freed
        // controller.
        g_BitmapController = saved_;
        renderer_.reset();
        ResourceTest::TearDown();
    }
    platform::GfxDevice& Device() { return *renderer_->GetDevice(); }
    // A running counter of draw calls; tests compare values before and after.
    uint64_t Draws() { return Device().Stats().draws; }

    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<CBitmapController> renderer_;
    CBitmapController* saved_ = nullptr;
};

// Three triangles, one per material; material 1 is magenta (collision only).
const char* kThreeMaterials =
    "xof 0302txt 0032\nMesh {\n5;0;0;0;,1;0;0;,0;1;0;,1;1;0;,2;2;0;;\n3;3;0,2,1;,3;1,2,3;,3;2,4,3;;\n"
    "MeshMaterialList {\n3;3;0,1,2;;\n"
    "Material {1;1;1;1;;0;0;0;0;;0;0;0;;TextureFilename{\"t.png\";}}\n"
    "Material {1;0;1;1;;0;0;0;0;;0;0;0;;}\n"
    "Material {0;1;0;1;;0;0;0;0;;0;0;0;;}\n}\n}\n";

}  // namespace

TEST_F(DrawTest, RenderSkipsMagentaMaterialsButWireframeDrawsThem) {
    dir_.Write("m/three.x", kThreeMaterials);
    dir_.Write("m/t.png", Fixture("images/rgb.png"));
    CMesh m;
    // The name has no extension and uses backslashes; the file written as m/three.x is still
    // found.
    ASSERT_TRUE(m.LoadX("m\\three"));
    ASSERT_NE(m.GetMaterialTexture(0), nullptr);

    uint64_t before = Draws();
    // The fourth argument 0 draws solid; material 1 is magenta, so only two of the three triangles
    // are drawn.
    m.Render(0, 1, 1, 0, 0, 0, nullptr, 0.5f);
    EXPECT_EQ(Draws() - before, 2u);
    // The last drawn material's colour with the alpha given; the stored one keeps its own.
    EXPECT_EQ(Device().GetMaterial().diffuse.g, 1.0f);
    // The alpha argument 0.5 reaches the device material, while the stored material keeps 1.
    EXPECT_EQ(Device().GetMaterial().diffuse.a, 0.5f);
    EXPECT_EQ(m.GetMaterial(2).diffuse.a, 1.0f);
    EXPECT_EQ(Device().GetTexture(0), nullptr);  // material 2 has no texture

    before = Draws();
    // With the fourth argument 1, wireframe drawing includes the magenta triangle and the fill
    // mode is restored afterwards.
    m.Render(0, 1, 1, 1, 0, 0, nullptr, 1.0f);
    EXPECT_EQ(Draws() - before, 3u);
    EXPECT_EQ(renderer_->m_FillMode, 0);  // back to solid

    platform::Material override;
    override.diffuse = {0, 0, 1, 1};
    before = Draws();
    // With an override material, one draw is made and its blue diffuse is on the device.
    m.Render(0, 1, 1, 0, 0, 0, &override, 1.0f);
    EXPECT_EQ(Draws() - before, 1u);
    EXPECT_EQ(Device().GetMaterial().diffuse.b, 1.0f);

    g_ShowBoundingEdges = 1;
    before = Draws();
    m.Render(0, 1, 1, 0, 0, 0, nullptr, 1.0f);
    // The bounding-edge flag adds 12 draws on top of the two material draws.
    EXPECT_EQ(Draws() - before, 2u + 12u);
}

TEST_F(DrawTest, AnEmptyMeshDrawsNothing) {
    CMesh m;
    // A failed load leaves the mesh empty, so Render and IsBoxVisible have nothing to work on.
    EXPECT_FALSE(m.LoadX("model\\missing"));
    uint64_t before = Draws();
    m.Render(0, 1, 1, 0, 0, 0, nullptr, 1.0f);
    EXPECT_EQ(Draws(), before);
    EXPECT_EQ(m.IsBoxVisible(Vec3()), 0);
}

TEST_F(DrawTest, SpritesAreSkippedOnADroppedFrame) {
    dir_.Write("t.png", Fixture("images/rgb.png"));
    CTexture t;
    ASSERT_EQ(t.LoadFromFile("t", platform::kFmtA8R8G8B8), 0);
    renderer_->GetSprite()->Begin();
    uint64_t before = Draws();
    // Each of the four sprite calls below makes one draw while the sprite is begun.
    t.Draw(10, 10, 0xFFFFFFFF);
    platform::Rect r{0, 0, 2, 2};
    t.DrawRect(0, 0, r, 0xFFFFFFFF);
    t.DrawRectScaled(0, 0, r, 2.0f, 0xFFFFFFFF);
    t.DrawEx(5, 5, 1.0f, 0xFFFFFFFF);
    EXPECT_EQ(Draws() - before, 4u);
    // With g_DropFrame set, sprite draws are skipped, not queued.
    g_DropFrame = 1;
    before = Draws();
    t.Draw(10, 10, 0xFFFFFFFF);
    t.DrawRect(0, 0, r, 0xFFFFFFFF);
    t.DrawEx(5, 5, 1.0f, 0xFFFFFFFF);
    EXPECT_EQ(Draws(), before);
    g_DropFrame = 0;
    renderer_->GetSprite()->End();
}

TEST_F(DrawTest, AFailedTextureDrawsUntexturedWithoutDividingByZero) {
    dir_.Write("bad.png", "not a picture");
    CTexture t;
    // -1 means the load failed and no texture exists.
    EXPECT_EQ(t.LoadFromFile("bad", platform::kFmtA8R8G8B8), -1);
    uint64_t before = Draws();
    // Quads still draw without a texture, using the unlit vertex format.
    t.DrawQuad(2.0f, 1, 1, 1, 1);
    t.DrawQuadAlpha(2.0f, 0.5f);
    EXPECT_EQ(Draws() - before, 2u);
    EXPECT_EQ(Device().GetTexture(0), nullptr);
    EXPECT_EQ(Device().GetFVF(), platform::kFvfUnlit);
    // A sprite of no texture draws nothing.
    before = Draws();
    t.Draw(0, 0, 0xFFFFFFFF);
    EXPECT_EQ(Draws(), before);
}
