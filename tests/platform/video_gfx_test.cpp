// The graphics device: the null backend's bookkeeping, and the GL backend's
// pixels under a display (Xvfb in CI; skipped without one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/video/gfx.h"
#include "platform/video/window.h"
#include "support/display.h"
#include "support/test_support.h"
#include "support/window_shot.h"

using namespace platform;

namespace {

struct TLVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

void Quad(TLVertex out[4], float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0, float v0 = 0,
          float u1 = 1, float v1 = 1) {
    out[0] = {x0, y0, 0, 1, color, u0, v0};
    out[1] = {x1, y0, 0, 1, color, u1, v0};
    out[2] = {x0, y1, 0, 1, color, u0, v1};
    out[3] = {x1, y1, 0, 1, color, u1, v1};
}

void Prepare2D(GfxDevice& d) {
    d.SetRenderState(RenderState::ZEnable, 0);
    d.SetRenderState(RenderState::CullMode, kCullNone);
    d.SetRenderState(RenderState::Lighting, 0);
    d.SetRenderState(RenderState::AlphaBlendEnable, 0);
    d.SetFVF(kFvfTransformed);
    d.SetTexture(0, nullptr);
}

}  // namespace

TEST(VideoNullDevice, CountsDrawsAndRefusesBadInput) {
    auto d = CreateNullGfxDevice(PresentParams{});
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsNull());
    TLVertex v[4];
    Quad(v, 0, 0, 10, 10, 0xFFFFFFFF);
    d->SetFVF(kFvfTransformed);
    d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
    EXPECT_EQ(d->Stats().draws, 1u);
    EXPECT_EQ(d->Stats().primitives, 2u);
    // A stride shorter than the format, no vertices, an unknown format: nothing.
    d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, 8);
    d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, nullptr, sizeof(TLVertex));
    d->SetFVF(0x4000);
    d->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
    EXPECT_EQ(d->Stats().draws, 1u);
}

TEST(VideoNullDevice, IndexedDrawsStayInsideTheirBuffers) {
    auto d = CreateNullGfxDevice(PresentParams{});
    VertexBuffer* vb = d->CreateVertexBuffer(3 * 32, kFvfLit);
    IndexBuffer* ib = d->CreateIndexBuffer(6, IndexFormat::U16);
    ASSERT_TRUE(vb && ib);
    auto* idx = static_cast<uint16_t*>(ib->Lock(0, 0));
    const uint16_t values[6] = {0, 1, 2, 0, 2, 3};  // the second triangle names vertex 3 of 3
    std::memcpy(idx, values, sizeof values);
    ib->Unlock();
    d->SetFVF(kFvfLit);
    d->SetStreamSource(vb, 32);
    d->SetIndices(ib);
    d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 1);
    EXPECT_EQ(d->Stats().draws, 1u);
    d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 2);  // index 3 is outside
    d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 1, 0, 1);  // base pushes 2 to 3
    d->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 4, 1);  // past the index buffer
    EXPECT_EQ(d->Stats().draws, 1u);
    EXPECT_EQ(vb->Lock(90, 10), nullptr);
    vb->Release();
    ib->Release();
}

TEST(VideoNullDevice, TexturesKeepCpuTexelsAndLockChecksRectangles) {
    auto d = CreateNullGfxDevice(PresentParams{});
    Texture* t = d->CreateTexture(4, 2, kFmtA4R4G4B4);
    ASSERT_TRUE(t);
    uint32_t pitch = 0;
    Rect r{1, 1, 3, 2};
    uint8_t* p = t->Lock(&r, &pitch);
    ASSERT_TRUE(p);
    EXPECT_EQ(pitch, 8u);
    p[0] = 0x0F;  // A4R4G4B4 little-endian: blue 15, green 0
    p[1] = 0xF8;  // alpha 15, red 8
    t->Unlock();
    EXPECT_EQ(t->TexelArgb(1, 1), 0xFF8800FFu);
    Rect outside{2, 0, 5, 1};
    EXPECT_EQ(t->Lock(&outside, &pitch), nullptr);
    EXPECT_EQ(d->CreateTexture(0, 4, kFmtA8R8G8B8), nullptr);
    EXPECT_EQ(d->CreateTexture(4, 4, 99), nullptr);
    Texture* rt = d->CreateRenderTarget(8, 8, kFmtR5G6B5);
    EXPECT_EQ(rt->Lock(nullptr, &pitch), nullptr);
    rt->Release();
    t->Release();
}

TEST(VideoNullDevice, ClearFillsTheBackBufferAndCapturesScaleIt) {
    PresentParams pp;
    pp.width = 8;
    pp.height = 6;
    auto d = CreateNullGfxDevice(pp);
    d->SetViewport(Viewport{0, 0, 8, 6, 0, 1});
    d->Clear(kClearTarget | kClearZBuffer, 0xFF102030, 1.0f);
    std::vector<uint32_t> px;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(d->ReadBackBuffer(px, w, h));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 6u);
    EXPECT_EQ(px[0], 0xFF102030u);
    Texture* rt = d->CreateRenderTarget(4, 4, kFmtR5G6B5);
    ASSERT_TRUE(d->StretchRectFromBackBuffer(nullptr, rt, nullptr));
    std::vector<uint32_t> rp;
    ASSERT_TRUE(d->ReadRenderTarget(rt, rp));
    EXPECT_EQ(rp[15], 0xFF102030u);
    Rect bad{0, 0, 5, 5};
    EXPECT_FALSE(d->StretchRectFromBackBuffer(nullptr, rt, &bad));
    rt->Release();
}

// Whole-buffer clears are kept as one colour until something reads the
// pixels; every mix of whole and viewport clears must still read back exact.
TEST(VideoNullDevice, ClearsReadBackInOrderWholeOrInTheViewport) {
    PresentParams pp;
    pp.width = 8;
    pp.height = 6;
    auto d = CreateNullGfxDevice(pp);
    const Viewport whole{0, 0, 8, 6, 0, 1}, part{2, 1, 3, 2, 0, 1};
    auto at = [&d](int x, int y) {
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(d->ReadBackBuffer(px, w, h));
        return px.size() == 48u ? px[size_t(y) * w + size_t(x)] : 0u;
    };
    EXPECT_EQ(at(7, 5), 0xFF000000u);  // black from the start
    d->SetViewport(whole);
    d->Clear(kClearTarget, 0x00112233, 1.0f);
    d->SetViewport(part);
    d->Clear(kClearTarget, 0xFF445566, 1.0f);
    EXPECT_EQ(at(0, 0), 0xFF112233u);  // alpha forced opaque
    EXPECT_EQ(at(2, 1), 0xFF445566u);
    EXPECT_EQ(at(4, 2), 0xFF445566u);
    EXPECT_EQ(at(5, 2), 0xFF112233u);
    // A whole clear after a read replaces everything; a capture reads it.
    d->SetViewport(whole);
    d->Clear(kClearTarget, 0xFF778899, 1.0f);
    Texture* rt = d->CreateRenderTarget(4, 4, kFmtR5G6B5);
    ASSERT_TRUE(d->StretchRectFromBackBuffer(nullptr, rt, nullptr));
    std::vector<uint32_t> rp;
    ASSERT_TRUE(d->ReadRenderTarget(rt, rp));
    EXPECT_EQ(rp[5], 0xFF778899u);
    EXPECT_EQ(at(3, 2), 0xFF778899u);
    // A depth-only clear leaves the colour; a reset starts black again.
    d->Clear(kClearZBuffer, 0xFFFFFFFF, 1.0f);
    EXPECT_EQ(at(3, 2), 0xFF778899u);
    ASSERT_TRUE(d->Reset(pp));
    EXPECT_EQ(at(3, 2), 0xFF000000u);
    rt->Release();
}

TEST(VideoNullDevice, ReleasedResourcesFromOtherThreadsAreCollected) {
    auto d = CreateNullGfxDevice(PresentParams{});
    Texture* t = d->CreateTexture(2, 2, kFmtA8R8G8B8);
    t->AddRef();
    EXPECT_EQ(t->Release(), 1u);
    EXPECT_EQ(t->Release(), 0u);
    d->BeginScene();  // nothing to delete on the GPU; must not crash
    d->Present();
}

TEST(VideoBmp, WritesBottomUpTwentyFourBitRows) {
    torvi_test::ScopedGameDir dir;
    const uint32_t px[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF010203, 0xFFFFFFFF, 0xFF000000};
    ASSERT_TRUE(WriteBmpFile("shot.bmp", px, 3, 2));
    std::vector<uint8_t> b;
    ASSERT_TRUE(ReadWholeFile("shot.bmp", b));
    ASSERT_EQ(b.size(), 54u + 2 * 12);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[18], 3);
    EXPECT_EQ(b[22], 2);
    EXPECT_EQ(b[28], 24);
    // First stored row is the bottom one: (1,2,3) then white then black.
    EXPECT_EQ(b[54], 3);
    EXPECT_EQ(b[55], 2);
    EXPECT_EQ(b[56], 1);
    // Second stored row is the top: red first, stored B, G, R.
    EXPECT_EQ(b[66], 0);
    EXPECT_EQ(b[67], 0);
    EXPECT_EQ(b[68], 255);
    EXPECT_FALSE(WriteBmpFile("x.bmp", px, 0, 2));
}

// ---- GL ----

class VideoGl : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateMainWindow(64, 48, 0, 0);
        if (window_->IsNull()) GTEST_SKIP() << "no display";
        PresentParams pp;
        pp.width = 64;
        pp.height = 48;
        std::string err;
        dev_ = CreateGfxDevice(window_.get(), pp, &err);
        ASSERT_TRUE(dev_) << err;
        dev_->SetViewport(Viewport{0, 0, 64, 48, 0, 1});
    }
    uint32_t Pixel(int x, int y) {
        std::vector<uint32_t> px;
        uint32_t w, h;
        EXPECT_TRUE(dev_->ReadBackBuffer(px, w, h));
        return px[size_t(y) * w + x];
    }
    std::unique_ptr<Window> window_;
    std::unique_ptr<GfxDevice> dev_;
};

TEST_F(VideoGl, ClearAndPreTransformedRectCoverExactPixels) {
    dev_->Clear(kClearTarget | kClearZBuffer, 0xFF204060, 1.0f);
    EXPECT_EQ(Pixel(0, 0), 0xFF204060u);
    Prepare2D(*dev_);
    TLVertex v[4];
    Quad(v, 10, 5, 20, 8, 0xFFFF8000);
    dev_->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
    std::vector<uint32_t> px;
    uint32_t w, h;
    ASSERT_TRUE(dev_->ReadBackBuffer(px, w, h));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool in = x >= 10 && x < 20 && y >= 5 && y < 8;
            ASSERT_EQ(px[size_t(y) * w + x], in ? 0xFFFF8000u : 0xFF204060u) << x << "," << y;
        }
    dev_->Present();
}

TEST_F(VideoGl, IndexedBufferedFanAndPointDraws) {
    dev_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
    Prepare2D(*dev_);
    // Two quads in one vertex buffer; the second drawn through a base vertex.
    VertexBuffer* vb = dev_->CreateVertexBuffer(8 * sizeof(TLVertex), kFvfTransformed);
    IndexBuffer* ib = dev_->CreateIndexBuffer(6, IndexFormat::U16);
    auto* v = static_cast<TLVertex*>(vb->Lock(0, 0));
    Quad(v, 0, 0, 10, 10, 0xFFFF0000);
    Quad(v + 4, 20, 0, 30, 10, 0xFF00FF00);
    vb->Unlock();
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(ib->Lock(0, 0), idx, sizeof idx);
    ib->Unlock();
    dev_->SetStreamSource(vb, sizeof(TLVertex));
    dev_->SetIndices(ib);
    dev_->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 2);
    dev_->DrawIndexedPrimitive(PrimitiveType::TriangleList, 4, 0, 2);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(25, 5), 0xFF00FF00u);
    EXPECT_EQ(Pixel(15, 5), 0xFF000000u);
    // Changing the buffer reaches the next draw.
    v = static_cast<TLVertex*>(vb->Lock(0, 4 * sizeof(TLVertex)));
    for (int i = 0; i < 4; ++i) v[i].color = 0xFF0000FF;
    vb->Unlock();
    dev_->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);
    vb->Release();
    ib->Release();

    // A fan.
    TLVertex fan[4];
    Quad(fan, 40, 20, 50, 30, 0xFFFFFF00);
    std::swap(fan[2], fan[3]);  // tl, tr, br, bl around the centre
    dev_->DrawPrimitiveUP(PrimitiveType::TriangleFan, 2, fan, sizeof(TLVertex));
    EXPECT_EQ(Pixel(45, 25), 0xFFFFFF00u);

    // A point of size 5 from the vertex's own size, in the middle of the view.
    struct PointVertex {
        float x, y, z, size;
        uint32_t color;
        float u, v;
    } pt{0, 0, 1, 5, 0xFFFFFFFF, 0, 0};
    dev_->SetTransform(TransformType::Projection, MatrixPerspectiveFovLH(kPi / 2, 64.0f / 48.0f, 0.1f, 100.0f));
    dev_->SetFVF(kFvfPointSprite);
    dev_->DrawPrimitiveUP(PrimitiveType::PointList, 1, &pt, sizeof pt);
    int lit = 0;
    for (int y = 18; y < 30; ++y)
        for (int x = 26; x < 38; ++x) lit += Pixel(x, y) == 0xFFFFFFFFu;
    EXPECT_EQ(lit, 25);
}

TEST_F(VideoGl, TexturesMadeOnAnotherThreadUploadAtFirstDraw) {
    Texture* t16 = nullptr;
    Texture* tx = nullptr;
    std::thread loader([&] {
        t16 = dev_->CreateTexture(2, 2, kFmtA4R4G4B4);
        const uint16_t texels[4] = {0xFF00, 0xF0F0, 0xF00F, 0xFFFF};  // red, green, blue, white
        t16->Upload(texels, sizeof texels);
        tx = dev_->CreateTexture(1, 1, kFmtX8R8G8B8);
        const uint32_t grey = 0x00808080;  // alpha ignored
        tx->Upload(&grey, 4);
    });
    loader.join();
    dev_->Clear(kClearTarget, 0xFF000000, 1.0f);
    Prepare2D(*dev_);
    dev_->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev_->SetRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    dev_->SetRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    TLVertex v[4];
    // Each pixel its texel (texel centres at half-texel offsets).
    Quad(v, 0, 0, 2, 2, 0xFFFFFFFF, 0.25f, 0.25f, 1.25f, 1.25f);
    dev_->SetTexture(0, t16);
    dev_->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);
    Quad(v, 10, 0, 12, 2, 0xFFFFFFFF);
    dev_->SetTexture(0, tx);
    dev_->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
    EXPECT_EQ(Pixel(10, 0), 0xFF808080u);
    dev_->SetTexture(0, nullptr);
    t16->Release();
    tx->Release();
    dev_->Present();  // the released names are deleted on this thread
}

// ---- the frame in the window ----

namespace {

// A frame whose red grows to the right and green downwards, so that any
// stretch or shift of it in the window shows.
void DrawGradient(GfxDevice& d, float w, float h) {
    Prepare2D(d);
    d.SetRenderState(RenderState::ShadeMode, kShadeGouraud);
    TLVertex v[4] = {{0, 0, 0, 1, 0xFF000080, 0, 0},
                     {w, 0, 0, 1, 0xFFFF0080, 0, 0},
                     {0, h, 0, 1, 0xFF00FF80, 0, 0},
                     {w, h, 0, 1, 0xFFFFFF80, 0, 0}};
    d.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
}

// Where the window's pixels stray from the gradient spread over the whole
// window (empty when it fills the window).
std::string GradientFault(const std::vector<uint32_t>& px, int w, int h) {
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 16; ++i) {
            const int x = (2 * i + 1) * w / 32, y = (2 * j + 1) * h / 24;
            const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)];
            const int red = int(c >> 16 & 255), green = int(c >> 8 & 255);
            const int wantRed = 255 * x / w, wantGreen = 255 * y / h;
            if (std::abs(red - wantRed) > 16 || std::abs(green - wantGreen) > 16)
                return "at " + std::to_string(x) + "," + std::to_string(y) + " of " + std::to_string(w) + "x" +
                       std::to_string(h) + ": red " + std::to_string(red) + " green " + std::to_string(green) +
                       ", want " + std::to_string(wantRed) + " " + std::to_string(wantGreen);
        }
    return "";
}

}  // namespace

// Full screen and back: the frame always fills the window the display
// shows. Without a window manager SDL takes the desktop's size for the
// window's once it went full screen, which the server never applied (the
// window stays as it was). Each test runs in its own process: SDL stays on
// the first display it opens.
void ExpectFrameFillsTheWindowInAndOutOfFullScreen(bool manager) {
    torvi_test::PrivateDisplay display(manager);
    if (!display.ok()) GTEST_SKIP() << (manager ? "no Xvfb or openbox" : "no Xvfb");
    auto window = CreateMainWindow(640, 480, 100, 100);
    if (window->IsNull()) GTEST_SKIP() << "no display";
    window->Show();
    PresentParams pp;
    pp.width = 640;
    pp.height = 480;
    std::string err;
    auto dev = CreateGfxDevice(window.get(), pp, &err);
    ASSERT_TRUE(dev) << err;
    for (const bool windowed : {true, false, true, false, true}) {
        SCOPED_TRACE(windowed ? "windowed" : "full screen");
        pp.windowed = windowed;
        ASSERT_TRUE(dev->Reset(pp));
        // A window manager takes a few frames to follow.
        std::string fault = "no picture";
        for (int frame = 0; frame < 60 && !fault.empty(); ++frame) {
            WindowMessage m;
            while (PeekWindowMessage(m, true)) {
            }
            dev->SetViewport(Viewport{0, 0, 640, 480, 0, 1});
            dev->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
            DrawGradient(*dev, 640, 480);
            dev->Present();
            dev->Finish();
            std::vector<uint32_t> shot;
            int w = 0, h = 0;
            if (torvi_test::ShootCurrentWindow(shot, w, h)) fault = GradientFault(shot, w, h);
            SleepNs(20'000'000);
        }
        EXPECT_EQ(fault, "");
    }
}

TEST(VideoGlWindow, FullScreenAndBackFillTheWindowWithoutAWindowManager) {
    ExpectFrameFillsTheWindowInAndOutOfFullScreen(false);
}

TEST(VideoGlWindow, FullScreenAndBackFillTheWindowWithAWindowManager) {
    ExpectFrameFillsTheWindowInAndOutOfFullScreen(true);
}
