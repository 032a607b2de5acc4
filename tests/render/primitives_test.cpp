// Colour packing, facing bases, the 2D and 3D primitives (vertices on the
// null device, pixels on the GL one) and the screen projection helpers.
#include <cmath>
#include <cstring>
#include <limits>

#include "device_fixture.h"
#include "foundation/vecmath.h"

using namespace render_test;
using platform::Vec3;

TEST(RendererColors, PackingTruncatesAndClampsEachChannel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float a, r, g, b;
        uint32_t packed;
    };
    const Row rows[] = {
        {1, 1, 1, 1, 0xFFFFFFFFu},
        {0.5f, 0.5f, 0.25f, 0, 0x7F7F3F00u},  // trunc(127.5), trunc(63.75)
        {0, 0, 0, 0, 0u},
        {2, -1, 1.5f, nan, 0xFF00FF00u},       // out of range and NaN held to a byte
        {-1, 0.1f, 0.2f, 0.3f, 0x0019334Cu},   // alpha -1 (multiply) packs to 0
    };
    for (const Row& r : rows) EXPECT_EQ(ColorFromFloats(r.a, r.r, r.g, r.b), r.packed) << Hex(r.packed);
    // ColorToFloats unpacks in the order red, green, blue, alpha: 0x80FF0033 gives red 0xFF = 1,
    // green 0, blue 0x33 = 51 / 255 = 0.2 and alpha 0x80 = 128 / 255.
    float out[4];
    ColorToFloats(out, 0x80FF0033u);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 0.2f);
    EXPECT_FLOAT_EQ(out[3], 128.0f / 255.0f);
}

// SetTLVertex takes the position, a fourth value, then red, green, blue, alpha and the texture
// coordinates. Unlike ColorFromFloats it rounds, so red 0.5 packs to 0x80 rather than 0x7F; green
// 1.2 clamps to 0xFF and alpha -3 to 0.
TEST(RendererColors, PreTransformedVertexRoundsItsChannels) {
    TLVertex v;
    SetTLVertex(&v, 1, 2, 0.5f, 1, 0.5f, 1.2f, 0, -3, 0.25f, 0.75f);
    EXPECT_EQ(v.diffuse, 0x0080FF00u);  // a 0, r round(127.5) = 128, g 255, b 0
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 0.5f);
    EXPECT_EQ(v.v, 0.75f);
}

TEST(RendererVectors, FacingBasisAndTurns) {
    InitAxisVectors();
    // The directions need not be unit length: each result is checked against the normalised
    // direction, for a unit side and a unit up that are both perpendicular to it.
    for (const Vec3& dir : {Vec3(0, 0, 1), Vec3(3, 1, -2), Vec3(-1, 0.5f, 0)}) {
        Vec3 side, up;
        BuildFacingMatrix(&side, &up, dir);
        const Vec3 d = platform::Vec3Normalized(dir);
        EXPECT_NEAR(platform::Vec3Length(side), 1, 1e-5);
        EXPECT_NEAR(platform::Vec3Length(up), 1, 1e-5);
        EXPECT_NEAR(platform::Vec3Dot(side, d), 0, 1e-5);
        EXPECT_NEAR(platform::Vec3Dot(up, d), 0, 1e-5);
        EXPECT_NEAR(side.y, 0, 1e-5);  // the side stays level
    }
    Vec3 side;
    // The up output may be null when only the side is wanted.
    BuildFacingMatrix(&side, nullptr, Vec3(0, 0, 5));
    EXPECT_NEAR(side.x, 1, 1e-6);  // looking along +z, the side is +x

    Vec3 v(0, 0, 2);
    TurnDirection(&v, 0, 0, 0);
    EXPECT_NEAR(v.z, 2, 1e-6);
    // The angles are in half turns: 0.5 turns the vector 90 degrees and 0.25 below turns it 45.
    // The length is kept, and only the magnitude of x is checked, since the sense of the turn is
    // not pinned down.
    TurnDirection(&v, 0, 0.5f, 0);  // a quarter turn about the up axis
    EXPECT_NEAR(platform::Vec3Length(v), 2, 1e-5);
    EXPECT_NEAR(v.z, 0, 1e-5);
    EXPECT_NEAR(std::fabs(v.x), 2, 1e-5);
    Vec3 w(0, 0, 1);
    TurnDirection(&w, 0.25f, 0, 0);  // pitch by 45 degrees about the side
    EXPECT_NEAR(std::fabs(w.y), std::sqrt(0.5f), 1e-5);

    Matrix m;
    // Row 0 holds the side, row 2 the normalised direction and row 3 the position, so direction
    // (0, 0, 3) gives row 2 = (0, 0, 1) and position (1, 2, 3) puts 2 in m[3][1].
    BuildFacingMatrixEx(&m, Vec3(0, 0, 3), Vec3(1, 2, 3), 0, 0, 0);
    EXPECT_NEAR(m.m[2][2], 1, 1e-6);  // forward row is the direction
    EXPECT_NEAR(m.m[0][0], 1, 1e-6);  // side row is level
    EXPECT_NEAR(m.m[3][1], 2, 1e-6);
}

// Shares the fixture's device and controller; its helper reads back the vertices of the most
// recent draw.
class RendererPrimitives : public RendererFixture {
protected:
    std::vector<TLVertex> LastTL() {
        const platform::GfxLastDraw& d = dev_->Stats().lastDraw;
        // The division drops any partial trailing vertex before the recorded bytes are copied into
        // TLVertex records.
        std::vector<TLVertex> v(d.vertices.size() / sizeof(TLVertex));
        std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(TLVertex));
        return v;
    }
};

TEST_F(RendererPrimitives, BitmapRectSamplesTexelCentres) {
    RENDERER_OPEN(false);
    // With an 8 x 8 texture, source columns 4..8 map to u = (4 + 0.5) / 8 = 0.5625 up to (8 + 0.5)
    // / 8 = 1.0625, and rows 0..4 map to v = 0.5 / 8 = 0.0625 up to 4.5 / 8 = 0.5625. Each
    // coordinate is offset by half a texel.
    const platform::Rect src{4, 0, 8, 4};
    bc_->DrawBitmapRect(nullptr, 10, 20, &src, 1, 1, 1, 1, 8, 8);
    const std::vector<TLVertex> v = LastTL();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5625f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0625f);
    EXPECT_FLOAT_EQ(v[0].v, 0.0625f);
    EXPECT_FLOAT_EQ(v[2].v, 0.5625f);
    // The quad is as large as the source rectangle, 4 x 4 pixels placed at (10, 20), with vertex 0
    // at the top-left and vertex 3 at the bottom-right.
    EXPECT_EQ(v[0].x, 10);
    EXPECT_EQ(v[3].x, 14);
    EXPECT_EQ(v[3].y, 24);
    EXPECT_EQ(dev_->Stats().lastDraw.fvf, platform::kFvfTransformed);
    // A texture without size maps nothing.
    const uint64_t draws = dev_->Stats().draws;
    // A zero texture width and a null source rectangle each return before drawing, leaving the
    // draw count where it was.
    bc_->DrawBitmapRect(nullptr, 10, 20, &src, 1, 1, 1, 1, 0, 8);
    bc_->DrawBitmapRect(nullptr, 10, 20, nullptr, 1, 1, 1, 1, 8, 8);
    EXPECT_EQ(dev_->Stats().draws, draws);
}

TEST_F(RendererPrimitives, BitmapAlphaChoosesTheBlendMode) {
    RENDERER_OPEN(false);
    struct Row {
        float a;
        int blend;
    };
    // Alpha 0 selects blend mode 1 and -1 selects mode 3, while 0.5 and 1 both select mode 0.
    for (const Row& r : {Row{0.0f, 1}, Row{-1.0f, 3}, Row{0.5f, 0}, Row{1.0f, 0}}) {
        // Red 0.2, green 0.4 and blue 0.6 pack to 0x33, 0x66 and 0x99 whatever the alpha.
        bc_->DrawBitmap_core(nullptr, 0, 0, 4, 4, r.a, 0.2f, 0.4f, 0.6f, 0, 0, 1, 1);
        EXPECT_EQ(bc_->m_BlendMode, r.blend) << r.a;
        // The colour channels still come from r, g, b.
        EXPECT_EQ(LastTL()[0].diffuse & 0xFFFFFF, 0x336699u) << r.a;
    }
    // The 2D set-up: no depth, no culling, solid, pre-transformed, no fog.
    EXPECT_EQ(bc_->m_ZMode, 0);
    EXPECT_EQ(bc_->m_CullFlag, 0);
    EXPECT_EQ(bc_->m_FillMode, 0);
    EXPECT_EQ(dev_->GetRenderState(platform::RenderState::FogEnable), 0u);
}

TEST_F(RendererPrimitives, ShadeBoxSkipsStripsWithoutArea) {
    RENDERER_OPEN(false);
    struct Row {
        int w, h;
        uint64_t draws;
    };
    // Three strips and four corners; a side of 8 or less leaves out the strips
    // of that side, never drawing a rectangle of non-positive size.
    for (const Row& r : {Row{40, 20, 7}, Row{6, 20, 6}, Row{40, 6, 5}, Row{6, 6, 4}, Row{0, 0, 4}}) {
        // Counts are reset per row, so each holds only that box's draws. 40 x 20 gives three
        // strips and four corners; a width of 6 drops one strip, a height of 6 drops two, and the
        // four corners are drawn even at 0 x 0.
        dev_->ResetStats();
        bc_->DrawShadeBox(100, 100, r.w, r.h);
        EXPECT_EQ(dev_->Stats().draws, r.draws) << r.w << "x" << r.h;
    }
    // The expected colour comes from a vertex built the same way, so the check does not depend on
    // how alpha 0.3 is rounded.
    TLVertex black;
    SetTLVertex(&black, 0, 0, 0, 1, 0, 0, 0, 0.3f, 0, 0);
    EXPECT_EQ(LastTL()[0].diffuse, black.diffuse);  // black at 0.3
}

TEST_F(RendererPrimitives, LinesPointsAndBeams) {
    RENDERER_OPEN(false);
    // A 2D line is one line-list primitive, and a point is drawn as a point list.
    bc_->DrawLine2D(1, 2, 30, 40, 1, 1, 0, 0);
    EXPECT_EQ(dev_->Stats().lastDraw.type, platform::PrimitiveType::LineList);
    EXPECT_EQ(dev_->Stats().lastDraw.primitiveCount, 1u);
    bc_->DrawPoint2D(5, 6, 1, 1, 1, 1);
    EXPECT_EQ(dev_->Stats().lastDraw.type, platform::PrimitiveType::PointList);

    // DrawLine3D draws untransformed, unlit vertices, turns lighting back on afterwards and leaves
    // z mode 1.
    bc_->DrawLine3D(Vec3(0, 0, 0), Vec3(1, 1, 1), 1, 0, 1, 0);
    EXPECT_EQ(dev_->Stats().lastDraw.fvf, platform::kFvfUnlit);
    EXPECT_EQ(dev_->GetRenderState(platform::RenderState::Lighting), 1u);  // back on afterwards
    EXPECT_EQ(bc_->m_ZMode, 1);

    // Looking from the origin along +z the side is +x, so with the side scaled by 0.5 the near
    // corners sit at x = 0.5 and x = -0.5, and vertex 3 lies at the far end, z = 10.
    bc_->DrawBillboard(Vec3(0, 0, 0), Vec3(0, 0, 10), 0.5f, nullptr, 1, 1, 1, 1, 1);
    const platform::GfxLastDraw& d = dev_->Stats().lastDraw;
    ASSERT_EQ(d.vertices.size(), 4 * sizeof(UnlitVertex));
    UnlitVertex v[4];
    std::memcpy(v, d.vertices.data(), sizeof v);
    EXPECT_NEAR(v[0].position.x, 0.5f, 1e-6);   // from + side
    EXPECT_NEAR(v[1].position.x, -0.5f, 1e-6);  // from - side
    EXPECT_NEAR(v[3].position.z, 10, 1e-6);
    EXPECT_EQ(bc_->m_BlendMode, 1);

    dev_->ResetStats();
    // The pair variant issues two draws.
    bc_->DrawBillboardPair(Vec3(0, 0, 0), Vec3(0, 0, 10), 0.5f, nullptr, 1, 1, 1, 1, 1);
    EXPECT_EQ(dev_->Stats().draws, 2u);

    // Five squares per unit of length, the world left at the last one.
    dev_->ResetStats();
    // Length 2.5 gives 10 squares, five for each of its two whole units, placed at tenths of the
    // length. The last sits at 2.5 x 9 / 10 = 2.25 on x, which is where the world translation is
    // left.
    bc_->DrawBillboardRotated(Vec3(0, 0, 0), Vec3(2.5f, 0, 0), 0.1f, nullptr, 0, 0, 1, 0, 1, 1, 1, 1);
    EXPECT_EQ(dev_->Stats().draws, 10u);
    EXPECT_NEAR(dev_->GetTransform(platform::TransformType::World).m[3][0], 2.5f * 9 / 10, 1e-5);
    EXPECT_EQ(bc_->m_ZMode, 2);
    dev_->ResetStats();
    // Shorter than a unit, or too long to count, is no chain.
    for (float length : {0.1f, 1e12f, std::numeric_limits<float>::infinity()}) {
        bc_->DrawBillboardRotated(Vec3(0, 0, 0), Vec3(length, 0, 0), 0.1f, nullptr, 0, 0, 1, 0, 1, 1, 1, 1);
        EXPECT_EQ(dev_->Stats().draws, 0u) << length;
    }
}

TEST_F(RendererPrimitives, ProjectionHelpersUseTheRendererView) {
    RENDERER_OPEN(false);
    InitAxisVectors();
    // The camera stands at z = -10 looking at the origin, which on the 640 x 480 view lands at the
    // centre, (320, 240).
    dev_->SetTransform(platform::TransformType::View,
                       platform::MatrixLookAtLH(Vec3(0, 0, -10), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    // A world translation is set on the device first, so the check below shows that
    // SetWorldIdentity resets it.
    dev_->SetTransform(platform::TransformType::World, platform::MatrixTranslation(5, 5, 5));
    SetWorldIdentity();
    EXPECT_EQ(dev_->GetTransform(platform::TransformType::World).m[3][0], 0);
    Vec3 s;
    ProjectToScreen(&s, Vec3(0, 0, 0));
    EXPECT_NEAR(s.x, 320, 1e-3);
    EXPECT_NEAR(s.y, 240, 1e-3);
    EXPECT_TRUE(IsPointOnScreen(Vec3(0, 0, 0)));
    EXPECT_FALSE(IsPointOnScreen(Vec3(0, 0, -20)));  // behind the camera
    EXPECT_FALSE(IsPointOnScreen(Vec3(100, 0, 0)));  // far to the right
    // Projecting (1, 2, 3) and unprojecting the result gives the point back, even though a
    // translated world is set between the two. The world reads as identity afterwards.
    ProjectToScreen(&s, Vec3(1, 2, 3));
    dev_->SetTransform(platform::TransformType::World, platform::MatrixTranslation(5, 5, 5));
    Vec3 back;
    UnprojectFromScreen(&back, s);
    EXPECT_NEAR(back.x, 1, 1e-3);
    EXPECT_NEAR(back.y, 2, 1e-3);
    EXPECT_NEAR(back.z, 3, 1e-3);
    EXPECT_EQ(dev_->GetTransform(platform::TransformType::World).m[3][0], 0);
}

// ---- pixels ----

TEST_F(RendererPrimitives, PlainRectCoversExactlyItsPixels) {
    // The GL device draws real pixels; the clear colour 0x10, 0x20, 0x30 reads back as 0xFF102030.
    RENDERER_OPEN(true);
    bc_->SetClearColor(0x10, 0x20, 0x30);
    bc_->Clear();
    // The rectangle spans x 100..129 and y 50..69 with half-open edges, and colour 1, 1, 0.5, 0
    // reads back as 0xFFFF8000. The loop checks it with a 10-pixel margin of background on every
    // side.
    bc_->DrawPlainRect(100, 50, 30, 20, 1, 1, 0.5f, 0);
    const std::vector<uint32_t> px = Pixels();
    int wrong = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 90; x < 140; ++x) {
            const bool in = x >= 100 && x < 130 && y >= 50 && y < 70;
            const uint32_t want = in ? 0xFFFF8000u : 0xFF102030u;
            // Every wrong pixel is counted, but only the first five are reported.
            if (px[size_t(y) * 640 + x] != want && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << " " << Hex(px[size_t(y) * 640 + x]);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RendererPrimitives, BitmapDrawsTexelForPixel) {
    RENDERER_OPEN(true);
    platform::Texture* tex = dev_->CreateTexture(8, 8, platform::kFmtA8R8G8B8);
    ASSERT_TRUE(tex);
    // Rows are addressed by the pitch Lock returns, which may exceed 8 x 4 bytes.
    uint32_t pitch = 0;
    uint8_t* p = tex->Lock(nullptr, &pitch);
    // x * 30 and y * 30 reach at most 210, so each fits its byte and every texel differs from the
    // others.
    auto texel = [](int x, int y) { return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 30) << 8 | 0x55u; };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t c = texel(x, y);
            std::memcpy(p + size_t(y) * pitch + size_t(x) * 4, &c, 4);
        }
    tex->Unlock();
    bc_->Clear();
    const platform::Rect all{0, 0, 8, 8}, part{4, 0, 8, 4};
    // Each pixel must equal exactly one texel: texel(x, y) for the whole texture at (200, 100),
    // and texel(4 + x, y) for the top-right quarter at (300, 100).
    bc_->DrawBitmapRect(tex, 200, 100, &all, 1, 1, 1, 1, 8, 8);
    bc_->DrawBitmapRect(tex, 300, 100, &part, 1, 1, 1, 1, 8, 8);
    const std::vector<uint32_t> px = Pixels();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(px[size_t(100 + y) * 640 + 200 + x], texel(x, y)) << x << "," << y;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(px[size_t(100 + y) * 640 + 300 + x], texel(4 + x, y)) << x << "," << y;
    // Just past the part's right and bottom edges the background 0xFF000000 shows, so the part
    // covers 4 x 4 pixels and no more.
    EXPECT_EQ(px[size_t(100) * 640 + 304], 0xFF000000u);
    EXPECT_EQ(px[size_t(104) * 640 + 300], 0xFF000000u);
    // The blend mode and texture stage 0 are put back before the texture is released.
    bc_->m_BlendMode = 0;
    dev_->SetTexture(0, nullptr);
    tex->Release();
}
