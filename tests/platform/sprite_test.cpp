/*
 * Checks SpriteBatch's vertex output and its handling of device state through RecordingDevice, a
 * GfxDevice whose DrawUser captures the vertices and the states in force at each draw. A last test
 * draws on a real window and checks the pixels it reads back. SpriteBatch is expected to draw each
 * sprite as a four-vertex triangle strip of pre-transformed vertices, shifted back by half a pixel
 * so that texel centres fall on pixel centres. The recording tests need no display, and the
 * SpriteBatchGl test skips itself when no window or device can be made.
 */
#include "platform/media/sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/video/gfx.h"
#include "platform/video/window.h"

namespace {

using platform::GfxDevice;
using platform::Rect;
using platform::SpriteBatch;
using platform::Vec2;

// Mirrors the vertex the recorder reads back: a position with reciprocal w, a packed diffuse
// colour, then one texture coordinate pair. The checks only mean something if this order and size
// match what SpriteBatch writes.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// Records what reaches the backend, so vertex placement can be checked
// without a GL context.
class RecordingDevice : public GfxDevice {
public:
    // Built from default PresentParams. Every readback override returns false and
    // CreateVertexProgram returns null, so only the draw path carries data.
    RecordingDevice() : GfxDevice(platform::PresentParams()) {}
    bool IsNull() const override { return true; }
    std::string Description() const override { return "recording"; }
    platform::GfxCaps Caps() const override { return platform::GfxCaps{}; }
    bool Reset(const platform::PresentParams&) override { return true; }
    void Clear(uint32_t, uint32_t, float) override {}
    void BeginScene() override {}
    void EndScene() override {}
    void Present() override {}
    platform::VertexProgram* CreateVertexProgram(const std::string&, std::string*) override { return nullptr; }
    bool StretchRectFromBackBuffer(const Rect*, platform::Texture*, const Rect*) override { return false; }
    bool ReadBackBuffer(std::vector<uint32_t>&, uint32_t&, uint32_t&) override { return false; }
    bool ReadRenderTarget(platform::Texture*, std::vector<uint32_t>&) override { return false; }

    // Each DrawUser call overwrites these, so they describe only the most recent draw, while draws
    // counts all of them.
    std::vector<Vertex> last;
    platform::PrimitiveType lastType{};
    uint32_t lastFvf = 0;
    platform::Texture* lastTexture = nullptr;
    // Starting at 99 keeps these apart from the 0 Z state that the first test expects, so a draw
    // that never reaches DrawUser cannot pass by default.
    uint32_t lastZ = 99, lastCull = 99, lastColorOp = 99;
    int draws = 0;

protected:
    // Reads the FVF, the stage-0 texture and the Z, cull and colour-op states through the
    // base-class getters at the moment of the draw. This lets the tests tell what SpriteBatch set
    // during Draw apart from what it put back afterwards.
    void DrawUser(platform::PrimitiveType type, uint32_t, const uint8_t* vertices, uint32_t vertexCount,
                  uint32_t stride, const void*, platform::IndexFormat, uint32_t) override {
        ++draws;
        lastType = type;
        lastFvf = GetFVF();
        lastTexture = GetTexture(0);
        lastZ = GetRenderState(platform::RenderState::ZEnable);
        lastCull = GetRenderState(platform::RenderState::CullMode);
        lastColorOp = GetTextureStageState(0, platform::TextureStageState::ColorOp);
        last.resize(vertexCount);
        // Vertices sit stride bytes apart, and only the first sizeof(Vertex) bytes of each are
        // copied, so a stride larger than Vertex does not spill into the next record.
        for (uint32_t i = 0; i < vertexCount; ++i) std::memcpy(&last[i], vertices + i * stride, sizeof(Vertex));
    }
    void DrawBuffered(platform::PrimitiveType, uint32_t, uint32_t, int32_t, uint32_t, bool) override {}
};

struct Expect {
    float x, y, u, v;
};

// Expects strip order top-left, top-right, bottom-left, bottom-right. Positions may be off by up
// to 1e-4 and texture coordinates by up to 1e-6, and every vertex must have z 0 and rhw 1.
void CheckQuad(const std::vector<Vertex>& q, const Expect (&e)[4]) {
    ASSERT_EQ(q.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q[i].x, e[i].x, 1e-4) << "vertex " << i;
        EXPECT_NEAR(q[i].y, e[i].y, 1e-4) << "vertex " << i;
        EXPECT_NEAR(q[i].u, e[i].u, 1e-6) << "vertex " << i;
        EXPECT_NEAR(q[i].v, e[i].v, 1e-6) << "vertex " << i;
        EXPECT_EQ(q[i].z, 0.0f);
        EXPECT_EQ(q[i].rhw, 1.0f);
    }
}

// An 8 x 4 texture drawn at (10, 20) with no source rectangle spans 10..18 by 20..24. Each corner
// moves back half a pixel, giving x 9.5 and 17.5 and y 19.5 and 23.5, with u and v running over
// the full 0..1.
TEST(SpriteBatch, WholeTextureLandsOnPixelCentres) {
    RecordingDevice dev;
    platform::Texture* tex = dev.CreateTexture(8, 4, platform::kFmtA8R8G8B8);
    SpriteBatch sprite(&dev);
    Vec2 at(10, 20);
    ASSERT_TRUE(sprite.Draw(tex, nullptr, nullptr, nullptr, 0, &at, 0x80FF0000));
    EXPECT_EQ(dev.lastType, platform::PrimitiveType::TriangleStrip);
    EXPECT_EQ(dev.lastFvf, platform::kFvfTransformed);
    EXPECT_EQ(dev.lastTexture, tex);
    EXPECT_EQ(dev.lastZ, 0u);
    EXPECT_EQ(dev.lastCull, uint32_t(platform::kCullNone));
    EXPECT_EQ(dev.lastColorOp, uint32_t(platform::kTopModulate));
    CheckQuad(dev.last, {{9.5f, 19.5f, 0, 0}, {17.5f, 19.5f, 1, 0}, {9.5f, 23.5f, 0, 1}, {17.5f, 23.5f, 1, 1}});
    // The colour argument reaches every vertex unchanged, alpha included.
    for (const Vertex& v : dev.last) EXPECT_EQ(v.diffuse, 0x80FF0000u);
    tex->Release();
}

TEST(SpriteBatch, SourceRectangleScaleAndRotation) {
    RecordingDevice dev;
    platform::Texture* tex = dev.CreateTexture(64, 32, platform::kFmtA8R8G8B8);
    SpriteBatch sprite(&dev);
    Rect cell{6, 11, 12, 22};  // a 6 x 11 font cell
    Vec2 at(100, 50);
    ASSERT_TRUE(sprite.Draw(tex, &cell, nullptr, nullptr, 0, &at, 0xFFFFFFFF));
    // The cell's edges divided by the texture size give u from 6/64 to 12/64 and v from 11/32 to
    // 22/32. The quad takes the cell's 6 x 11 pixels, not the texture's size.
    CheckQuad(dev.last, {{99.5f, 49.5f, 6 / 64.f, 11 / 32.f},
                         {105.5f, 49.5f, 12 / 64.f, 11 / 32.f},
                         {99.5f, 60.5f, 6 / 64.f, 22 / 32.f},
                         {105.5f, 60.5f, 12 / 64.f, 22 / 32.f}});

    Vec2 two(2, 3);
    // Scale (2, 3) stretches the cell to 12 x 33 pixels. The top-left corner stays at the
    // position, so the far corner moves to (112, 83), less half a pixel.
    ASSERT_TRUE(sprite.Draw(tex, &cell, &two, nullptr, 0, &at, 0xFFFFFFFF));
    EXPECT_NEAR(dev.last[3].x, 100 + 12 - 0.5f, 1e-4);
    EXPECT_NEAR(dev.last[3].y, 50 + 33 - 0.5f, 1e-4);

    // A quarter turn about the sprite's centre: the top-left corner goes to
    // the top-right, as Direct3D's screen-space rotation does.
    Rect square{0, 0, 10, 10};
    Vec2 centre(5, 5);
    // The centre (5, 5) lies within the source square, so turning about it keeps the square on
    // 100..110 by 50..60 and only permutes its corners.
    ASSERT_TRUE(sprite.Draw(tex, &square, nullptr, &centre, 3.14159265f / 2, &at, 0xFFFFFFFF));
    EXPECT_NEAR(dev.last[0].x, 110 - 0.5f, 1e-4);
    EXPECT_NEAR(dev.last[0].y, 50 - 0.5f, 1e-4);
    EXPECT_NEAR(dev.last[3].x, 100 - 0.5f, 1e-4);
    EXPECT_NEAR(dev.last[3].y, 60 - 0.5f, 1e-4);
    tex->Release();
}

TEST(SpriteBatch, NothingDrawnForNullTextureOrEmptyRectangle) {
    RecordingDevice dev;
    platform::Texture* tex = dev.CreateTexture(8, 8, platform::kFmtA8R8G8B8);
    SpriteBatch sprite(&dev);
    Vec2 at(1, 1);
    EXPECT_FALSE(sprite.Draw(nullptr, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF));
    // The empty rectangle has equal left and right, and the inverted one has left beyond right;
    // neither has any area.
    Rect empty{4, 4, 4, 8}, inverted{6, 0, 2, 8};
    EXPECT_FALSE(sprite.Draw(tex, &empty, nullptr, nullptr, 0, &at, 0xFFFFFFFF));
    EXPECT_FALSE(sprite.Draw(tex, &inverted, nullptr, nullptr, 0, &at, 0xFFFFFFFF));
    // Each refused draw returns false before reaching the device, so DrawUser was never called.
    EXPECT_EQ(dev.draws, 0);
    SpriteBatch noDevice(nullptr);
    EXPECT_FALSE(noDevice.Draw(tex, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF));
    tex->Release();
}

TEST(SpriteBatch, DeviceStatesArePutBack) {
    RecordingDevice dev;
    platform::Texture* tex = dev.CreateTexture(8, 8, platform::kFmtA8R8G8B8);
    platform::Texture* other = dev.CreateTexture(4, 4, platform::kFmtA8R8G8B8);
    // Each state is set to a non-default value before the batch exists, so the checks below show
    // whether Begin, Draw and End restore it.
    dev.SetRenderState(platform::RenderState::ZEnable, 1);
    dev.SetRenderState(platform::RenderState::CullMode, platform::kCullCCW);
    dev.SetRenderState(platform::RenderState::Lighting, 1);
    dev.SetRenderState(platform::RenderState::FogEnable, 1);
    dev.SetRenderState(platform::RenderState::AlphaBlendEnable, 1);
    dev.SetRenderState(platform::RenderState::DestBlend, platform::kBlendOne);
    dev.SetTextureStageState(0, platform::TextureStageState::AlphaOp, platform::kTopSelectArg1);
    dev.SetSamplerState(0, platform::SamplerState::AddressU, platform::kAddressWrap);
    dev.SetFVF(platform::kFvfLit);
    dev.SetTexture(0, other);

    SpriteBatch sprite(&dev);
    // Begin and End do not nest: a second Begin before End returns false, and so does a second End
    // after it.
    EXPECT_TRUE(sprite.Begin());
    EXPECT_FALSE(sprite.Begin());
    ASSERT_TRUE(sprite.Draw(tex, nullptr, nullptr, nullptr, 0, nullptr, 0xFFFFFFFF));
    EXPECT_TRUE(sprite.End());
    EXPECT_FALSE(sprite.End());
    // Drawing outside a Begin/End pair works the same.
    ASSERT_TRUE(sprite.Draw(tex, nullptr, nullptr, nullptr, 0, nullptr, 0xFFFFFFFF));
    EXPECT_EQ(dev.draws, 2);

    EXPECT_EQ(dev.GetRenderState(platform::RenderState::ZEnable), 1u);
    EXPECT_EQ(dev.GetRenderState(platform::RenderState::CullMode), uint32_t(platform::kCullCCW));
    EXPECT_EQ(dev.GetRenderState(platform::RenderState::Lighting), 1u);
    EXPECT_EQ(dev.GetRenderState(platform::RenderState::FogEnable), 1u);
    // Blending belongs to the caller: untouched.
    EXPECT_EQ(dev.GetRenderState(platform::RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(dev.GetRenderState(platform::RenderState::DestBlend), uint32_t(platform::kBlendOne));
    EXPECT_EQ(dev.GetTextureStageState(0, platform::TextureStageState::AlphaOp), uint32_t(platform::kTopSelectArg1));
    EXPECT_EQ(dev.GetSamplerState(0, platform::SamplerState::AddressU), uint32_t(platform::kAddressWrap));
    // The vertex format and the stage-0 texture, which the first test saw switched to
    // kFvfTransformed and the sprite texture during the draw, come back as the caller left them.
    EXPECT_EQ(dev.GetFVF(), platform::kFvfLit);
    EXPECT_EQ(dev.GetTexture(0), other);
    // Stage 0 is cleared before the textures are released, so the device is left pointing at
    // neither of them.
    dev.SetTexture(0, nullptr);
    tex->Release();
    other->Release();
}

// ---- pixels on a real device (needs a display: xvfb-run) ----

struct GlFixture {
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<GfxDevice> device;
    // Returns false when the window or the device is missing or reports IsNull, which the test
    // treats as having no display.
    bool Open() {
        window = platform::CreateMainWindow(640, 480, 0, 0);
        if (!window || window->IsNull()) return false;
        platform::PresentParams pp;
        device = platform::CreateGfxDevice(window.get(), pp, nullptr);
        return device && !device->IsNull();
    }
};

platform::Texture* MakeTexture(GfxDevice& d, uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    platform::Texture* t = d.CreateTexture(w, h, platform::kFmtA8R8G8B8);
    // Upload takes a byte count, which is four bytes for each ARGB texel.
    t->Upload(argb.data(), argb.size() * 4);
    return t;
}

TEST(SpriteBatchGl, TexelsMapOneToOneOntoPixels) {
    GlFixture gl;
    if (!gl.Open()) GTEST_SKIP() << "no display";
    GfxDevice& d = *gl.device;
    std::vector<uint32_t> texels(16);
    // Each texel gets full alpha, red rising by 16 with the index, green falling by 16, and blue
    // 0x40, so all sixteen differ. For example, texel 1 is 0xFF10EF40.
    for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16) << 8 | 0x40;
    platform::Texture* tex = MakeTexture(d, 4, 4, texels);
    SpriteBatch sprite(&d);
    d.BeginScene();
    d.Clear(platform::kClearTarget, 0xFF000000, 1.0f);
    sprite.Begin();
    Vec2 at(3, 5), two(2, 2), far(100, 100);
    sprite.Draw(tex, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);
    sprite.Draw(tex, nullptr, &two, nullptr, 0, &far, 0xFFFFFFFF);
    sprite.Draw(nullptr, nullptr, nullptr, nullptr, 0, &at, 0xFFFFFFFF);  // nothing
    sprite.End();
    d.EndScene();
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(d.ReadBackBuffer(px, w, h));
    // Reads the pixel at (x, y) in row-major order and forces alpha to 0xFF, so the comparison
    // ignores the back buffer's alpha.
    auto at_ = [&](int x, int y) { return px[size_t(y) * w + x] | 0xFF000000u; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Texel (x, y) must land exactly on pixel (3 + x, 5 + y). A shift of one pixel would
            // show a neighbouring texel's colour instead.
            EXPECT_EQ(at_(3 + x, 5 + y), texels[y * 4 + x]) << x << "," << y;
        }
    // Scaled twice: the outer pixels take the edge texels (clamped), and the
    // picture covers exactly 8 x 8 pixels.
    EXPECT_EQ(at_(100, 100), texels[0]);
    // The doubled 4 x 4 texture covers 100..107, so the last texel sits at (107, 107) and the
    // pixels at 108 and at 99 stay the cleared black. The checks after these look one pixel past
    // each side of the unscaled copy.
    EXPECT_EQ(at_(107, 107), texels[15]);
    EXPECT_EQ(at_(108, 100), 0xFF000000u);
    EXPECT_EQ(at_(100, 108), 0xFF000000u);
    EXPECT_EQ(at_(99, 99), 0xFF000000u);
    EXPECT_EQ(at_(2, 5), 0xFF000000u);
    EXPECT_EQ(at_(7, 5), 0xFF000000u);
    EXPECT_EQ(at_(3, 9), 0xFF000000u);
    tex->Release();
}

}  // namespace
