// A mesh drawn through the GL device from its own buffers, read back from the
// back buffer (under xvfb-run; skipped without a display).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/media/mesh.h"
#include "platform/video/gfx.h"
#include "platform/video/window.h"

using namespace platform;

TEST(MeshGl, DrawSubsetFillsTheFacesOfThatMaterialOnly) {
    auto window = CreateMainWindow(64, 48, 0, 0);
    if (window->IsNull()) GTEST_SKIP() << "no display";
    PresentParams pp;
    pp.width = 64;
    pp.height = 48;
    std::string err;
    auto dev = CreateGfxDevice(window.get(), pp, &err);
    ASSERT_TRUE(dev) << err;
    dev->SetViewport(Viewport{0, 0, 64, 48, 0, 1});
    dev->SetRenderState(RenderState::Lighting, 0);
    dev->SetRenderState(RenderState::CullMode, kCullNone);
    dev->SetRenderState(RenderState::ZEnable, 0);
    dev->SetTexture(0, nullptr);
    // Identity transforms: the square spans clip space x -0.5 ... 0.5, the
    // left half (x < 0) material 0, the right half material 1.
    auto m = Mesh::Create(4, 6, kFvfLit);
    const float xs[3] = {-0.5f, 0.0f, 0.5f};
    for (uint32_t i = 0; i < 3; ++i) {
        m->SetVertex(i * 2, Vec3(xs[i], -0.5f, 0.5f), Vec3(0, 0, -1), Vec2());
        m->SetVertex(i * 2 + 1, Vec3(xs[i], 0.5f, 0.5f), Vec3(0, 0, -1), Vec2());
    }
    const uint16_t idx[12] = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
    const uint32_t attr[4] = {1, 1, 0, 0};  // right half first: the draw groups by material
    std::copy(idx, idx + 12, m->Indices());
    std::copy(attr, attr + 4, m->Attributes());
    m->Changed();

    dev->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
    dev->BeginScene();
    ASSERT_TRUE(m->DrawSubset(*dev, 0));
    dev->EndScene();
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(dev->ReadBackBuffer(px, w, h));
    ASSERT_EQ(w, 64u);
    // Material 0 is the right half: white there (no diffuse in the format), black elsewhere.
    EXPECT_EQ(px[size_t(24) * w + 40] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px[size_t(24) * w + 24] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[size_t(2) * w + 40] & 0xFFFFFF, 0u);

    // Changed vertices reach the GPU at the next draw.
    for (uint32_t i = 0; i < 6; ++i) m->SetVertex(i, m->Position(i) - Vec3(0.5f, 0, 0), Vec3(0, 0, -1), Vec2());
    dev->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
    ASSERT_TRUE(m->DrawSubset(*dev, 0));
    ASSERT_TRUE(dev->ReadBackBuffer(px, w, h));
    EXPECT_EQ(px[size_t(24) * w + 40] & 0xFFFFFF, 0u);
    EXPECT_EQ(px[size_t(24) * w + 24] & 0xFFFFFF, 0xFFFFFFu);
    dev->Present();
}
