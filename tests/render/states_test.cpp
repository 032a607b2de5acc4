// Render states: what each setter leaves on the device (null device), and
// what the GL device then draws (blending, depth, culling, wireframe, fog,
// lighting, the INVISIBLE program).
#include <algorithm>
#include <cmath>
#include <utility>

#include "device_fixture.h"

using namespace render_test;
using platform::RenderState;
using platform::Matrix;
using platform::Vec3;

// RS reads back a render state from the device the fixture opened, so each setter's effect is
// checked directly.
class RendererStates : public RendererFixture {
protected:
    uint32_t RS(RenderState s) { return dev_->GetRenderState(s); }
};

TEST_F(RendererStates, BlendModesTable) {
    RENDERER_OPEN(false);
    struct Row {
        int mode;
        uint32_t enable, src, dest, alphaOp;
    };
    // Each blend mode's enable flag, source and destination factors and stage 0 alpha operation;
    // only mode 1 takes the alpha from its first argument alone.
    const Row rows[] = {
        {0, 1, platform::kBlendSrcAlpha, platform::kBlendInvSrcAlpha, platform::kTopModulate},
        {1, 1, platform::kBlendOne, platform::kBlendOne, platform::kTopSelectArg1},
        {2, 1, platform::kBlendInvDestColor, platform::kBlendZero, platform::kTopModulate},
        {3, 1, platform::kBlendDestColor, platform::kBlendZero, platform::kTopModulate},
    };
    for (const Row& r : rows) {
        bc_->SetBlendMode(r.mode);
        EXPECT_EQ(RS(RenderState::AlphaBlendEnable), r.enable) << r.mode;
        EXPECT_EQ(RS(RenderState::SrcBlend), r.src) << r.mode;
        EXPECT_EQ(RS(RenderState::DestBlend), r.dest) << r.mode;
        EXPECT_EQ(dev_->GetTextureStageState(0, platform::TextureStageState::AlphaOp), r.alphaOp) << r.mode;
    }
    // Another value turns blending off and leaves the factors.
    bc_->SetBlendMode(7);
    EXPECT_EQ(RS(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(RS(RenderState::SrcBlend), uint32_t(platform::kBlendDestColor));
    EXPECT_EQ(bc_->m_BlendMode, 7);
}

TEST_F(RendererStates, ZCullFillAndLightingModes) {
    RENDERER_OPEN(false);
    // Indexed by Z mode: 0 neither writes nor tests, 1 does both, 2 only tests, 3 only writes.
    const uint32_t write[4] = {0, 1, 0, 1}, test[4] = {0, 1, 1, 0};
    for (int m = 0; m < 4; ++m) {
        bc_->SetZMode(m);
        EXPECT_EQ(RS(RenderState::ZWriteEnable), write[m]);
        EXPECT_EQ(RS(RenderState::ZEnable), test[m]);
    }
    // The state-set counter shows that mode 5 touches no device state.
    const uint64_t sets = dev_->Stats().stateSets;
    bc_->SetZMode(5);  // only remembered
    EXPECT_EQ(bc_->m_ZMode, 5);
    EXPECT_EQ(dev_->Stats().stateSets, sets);
    // ZEnable stays 0, as mode 3 left it.
    EXPECT_EQ(RS(RenderState::ZEnable), 0u);

    bc_->SetCullMode(1);
    EXPECT_EQ(RS(RenderState::CullMode), uint32_t(platform::kCullCCW));
    bc_->SetCullMode(2);
    EXPECT_EQ(RS(RenderState::CullMode), uint32_t(platform::kCullNone));
    bc_->SetFillMode(1);
    EXPECT_EQ(RS(RenderState::FillMode), uint32_t(platform::kFillWireframe));
    // A fill mode of 4 is wireframe on the device, and m_FillMode keeps the 4 as given.
    bc_->SetFillMode(4);
    EXPECT_EQ(RS(RenderState::FillMode), uint32_t(platform::kFillWireframe));
    EXPECT_EQ(bc_->m_FillMode, 4);
    bc_->SetFillMode(0);
    EXPECT_EQ(RS(RenderState::FillMode), uint32_t(platform::kFillSolid));
    bc_->SetLighting(0);
    EXPECT_EQ(RS(RenderState::Lighting), 0u);
    // A lighting value of 2 also leaves lighting off on the device.
    bc_->SetLighting(2);
    EXPECT_EQ(RS(RenderState::Lighting), 0u);
}

TEST_F(RendererStates, VertexModesSetLightingAndFormat) {
    RENDERER_OPEN(false);
    struct Row {
        int mode;
        uint32_t lighting, fvf;
    };
    // Each vertex mode's lighting flag and vertex format; only mode 0 lights its vertices.
    const Row rows[] = {{0, 1, 0x112}, {1, 0, 0x1C2}, {2, 0, 0x144}, {3, 0, 0x162}};
    for (const Row& r : rows) {
        EXPECT_TRUE(bc_->SetVertexMode(r.mode));
        EXPECT_EQ(RS(RenderState::Lighting), r.lighting);
        EXPECT_EQ(dev_->GetFVF(), r.fvf);
        EXPECT_EQ(dev_->GetVertexProgram(), nullptr);
    }
    // Mode 9 is accepted, and the format stays 0x162, the value mode 3 set.
    EXPECT_TRUE(bc_->SetVertexMode(9));
    EXPECT_EQ(dev_->GetFVF(), 0x162u);

    // INVISIBLE: the 256 capture on stage 0, the program and its constants.
    Matrix world = platform::MatrixTranslation(1, 2, 3);
    // The world translation (1, 2, 3) set before mode 4 is what the program's constants are
    // checked against.
    dev_->SetTransform(platform::TransformType::World, world);
    ASSERT_TRUE(bc_->SetVertexMode(4));
    // Mode 4 uses the same vertex format as mode 0, with the program added.
    EXPECT_EQ(dev_->GetFVF(), 0x112u);
    EXPECT_NE(dev_->GetVertexProgram(), nullptr);
    EXPECT_EQ(dev_->GetTexture(0), bc_->GetCaptureTexture(1));
    const float* c = dev_->GetVertexShaderConstants();
    // The transposed world matrix puts the x translation 1 in c4.w and the y translation 2 in
    // c5.w.
    EXPECT_FLOAT_EQ(c[4 * 4 + 3], 1.0f);   // c4.w = world _41 (transposed)
    EXPECT_FLOAT_EQ(c[5 * 4 + 3], 2.0f);
    EXPECT_FLOAT_EQ(c[8 * 4 + 1], -0.5f);
    EXPECT_FLOAT_EQ(c[8 * 4 + 3], -0.01f);
    EXPECT_FLOAT_EQ(c[9 * 4 + 0], 1.0f);

    // Without a program mode 4 is refused and nothing changes.
    CBitmapController none;
    // A controller with no device refuses mode 4, so callers must check its result.
    EXPECT_FALSE(none.SetVertexMode(4));
}

TEST_F(RendererStates, FogNeedsARange) {
    RENDERER_OPEN(false);
    // With a zero range SetFog only records the request; the device's fog stays off.
    bc_->SetFogRange(0, 0);
    bc_->SetFog(1);
    EXPECT_EQ(RS(RenderState::FogEnable), 0u);
    EXPECT_EQ(bc_->m_FogEnabled, 1);
    bc_->SetClearColor(1, 2, 3);
    // Setting the range loads start and end into the device as floats.
    bc_->SetFogRange(10, 30);
    EXPECT_FLOAT_EQ(dev_->GetRenderStateF(RenderState::FogStart), 10.0f);
    EXPECT_FLOAT_EQ(dev_->GetRenderStateF(RenderState::FogEnd), 30.0f);
    bc_->SetFog(1);
    EXPECT_EQ(RS(RenderState::FogEnable), 1u);
    EXPECT_EQ(RS(RenderState::FogVertexMode), uint32_t(platform::kFogLinear));
    // The fog colour takes the clear colour (1, 2, 3) set earlier, with full alpha.
    EXPECT_EQ(RS(RenderState::FogColor), 0xFF010203u);
    bc_->SetFog(0);
    EXPECT_EQ(RS(RenderState::FogEnable), 0u);
}

TEST_F(RendererStates, TextureFilterTable) {
    RENDERER_OPEN(false);
    using platform::SamplerState;
    struct Row {
        int mode;
        uint32_t address, filter;
    };
    // Filter modes: 0 wraps with no filtering, 1 clamps with linear, 2 wraps with linear.
    const Row rows[] = {{0, platform::kAddressWrap, platform::kFilterNone},
                        {1, platform::kAddressClamp, platform::kFilterLinear},
                        {2, platform::kAddressWrap, platform::kFilterLinear}};
    for (const Row& r : rows) {
        bc_->SetTextureFilter(r.mode);
        EXPECT_EQ(dev_->GetSamplerState(0, SamplerState::AddressU), r.address);
        EXPECT_EQ(dev_->GetSamplerState(0, SamplerState::AddressV), r.address);
        EXPECT_EQ(dev_->GetSamplerState(0, SamplerState::MagFilter), r.filter);
        EXPECT_EQ(dev_->GetSamplerState(0, SamplerState::MinFilter), r.filter);
    }
    // Mode 3 is recorded, and the device keeps mode 2's linear filter.
    bc_->SetTextureFilter(3);
    EXPECT_EQ(bc_->m_SamplerMode, 3);
    EXPECT_EQ(dev_->GetSamplerState(0, SamplerState::MagFilter), uint32_t(platform::kFilterLinear));
}

TEST_F(RendererStates, MaterialAndLights) {
    RENDERER_OPEN(false);
    // The first argument becomes every colour's alpha and the next three the diffuse and emissive
    // red, green and blue; specular and power stay zero.
    bc_->SetMaterial(0.5f, 1, 0, 0);
    const platform::Material& m = dev_->GetMaterial();
    EXPECT_FLOAT_EQ(m.diffuse.r, 1);
    EXPECT_FLOAT_EQ(m.diffuse.g, 0);
    EXPECT_FLOAT_EQ(m.diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(m.emissive.r, 1);
    EXPECT_FLOAT_EQ(m.ambient.a, 0.5f);
    EXPECT_FLOAT_EQ(m.specular.r, 0);
    EXPECT_FLOAT_EQ(m.power, 0);
    const Vec3 white(1, 1, 1), pos(0, 5, 0);
    // Light index 2 is set and enabled with a fixed linear attenuation of 0.01 and the range
    // passed in.
    bc_->SetPointLight(2, &white, &white, &white, &pos, 40);
    platform::Light l;
    ASSERT_TRUE(dev_->GetLight(2, l));
    EXPECT_TRUE(dev_->IsLightEnabled(2));
    EXPECT_EQ(l.type, platform::LightType::Point);
    EXPECT_FLOAT_EQ(l.attenuation1, 0.01f);
    EXPECT_FLOAT_EQ(l.range, 40);
    EXPECT_FLOAT_EQ(l.diffuse.a, 0);
    bc_->SetPointLight(99, &white, &white, &white, &pos, 40);  // past the device's lights: ignored
    EXPECT_FALSE(dev_->IsLightEnabled(99));
}

// ---- pixels ----

namespace {

// A pre-transformed quad at depth z, drawn with whatever Z, blend and
// fill modes are current.
void TLQuad(platform::GfxDevice* d, float x0, float y0, float x1, float y1, float z, uint32_t color,
            bool clockwise = true) {
    // Strip order top left, top right, bottom left, bottom right, which runs clockwise with y down
    // on screen.
    TLVertex v[4] = {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0}, {x0, y1, z, 1, color, 0, 1},
                     {x1, y1, z, 1, color, 1, 1}};
    // Swapping each pair of vertices reverses both triangles' winding, for the culling test.
    if (!clockwise) {
        std::swap(v[0], v[1]);
        std::swap(v[2], v[3]);
    }
    // No texture and the pre-transformed format, so only the vertex colour reaches the pixel.
    d->SetTexture(0, nullptr);
    d->SetFVF(platform::kFvfTransformed);
    d->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(TLVertex));
}

}  // namespace

TEST_F(RendererStates, EachBlendModeOverAKnownBackground) {
    RENDERER_OPEN(true);
    // A mid-grey background and a half-transparent source with different channels, so each blend
    // formula gives a distinct result.
    const uint32_t bg = 0xFF406080;
    const uint32_t src = 0x80FF2040;  // alpha 128
    auto ch = [](uint32_t c, int s) { return int((c >> s) & 255); };
    struct Row {
        int mode;
        uint32_t expected;
    };
    std::vector<Row> rows;
    for (int mode = 0; mode < 5; ++mode) {
        // Only the red, green and blue bytes are computed; alpha is taken as 0xFF. For red in mode
        // 0: S 255, D 64, (255 * 128 + 64 * 127 + 127) / 255 = 160.
        uint32_t e = 0xFF000000;
        for (int s = 0; s < 24; s += 8) {
            const int S = ch(src, s), D = ch(bg, s);
            int v = 0;
            switch (mode) {
                case 0: v = (S * 128 + D * 127 + 127) / 255; break;  // alpha
                case 1: v = std::min(255, S + D); break;              // additive
                case 2: v = (S * (255 - D) + 127) / 255; break;       // inverse
                case 3: v = (S * D + 127) / 255; break;               // multiply
                // Mode 4 is a value outside the table, so blending is off and the source colour is
                // written as it is.
                default: v = S; break;                                // off
            }
            e |= uint32_t(v) << s;
        }
        rows.push_back({mode, e});
    }
    for (const Row& r : rows) {
        bc_->SetClearColor(0x40, 0x60, 0x80);
        bc_->Clear();
        bc_->SetBlendMode(r.mode);
        bc_->SetZMode(0);
        bc_->SetCullMode(0);
        bc_->SetFillMode(0);
        bc_->SetVertexMode(2);
        TLQuad(dev_, 10, 10, 30, 30, 0, src);
        EXPECT_PRED3(Near, Pixel(20, 20), r.expected, 2) << "mode " << r.mode << " got " << Hex(Pixel(20, 20))
                                                         << " want " << Hex(r.expected);
        // Outside the quad the background must be untouched in every mode.
        EXPECT_EQ(Pixel(5, 5), bg);
    }
}

TEST_F(RendererStates, TheFourZModes) {
    RENDERER_OPEN(true);
    // A blocker at depth 0.3 (written), then in mode m: X at 0.5 (behind it),
    // Y at 0.1 and Z at 0.2 over region A; X alone over region B; then W at
    // 0.25 with depth on, to see what mode m wrote.
    const uint32_t B = 0xFF0000FF, X = 0xFFFF0000, Y = 0xFF00FF00, Z = 0xFFFFFF00, W = 0xFFFFFFFF;
    struct Row {
        int mode;
        uint32_t regionA, regionB, afterW;
    };
    // Traced for mode 1: X fails against the blocker, Y at 0.1 passes and writes 0.1, Z at 0.2
    // then fails, and W at 0.25 fails against 0.1.
    const Row rows[] = {{0, Z, X, W}, {1, Y, B, Y}, {2, Z, B, W}, {3, Z, X, W}};
    for (const Row& r : rows) {
        // Blending off and culling off, so each quad writes its exact colour and either winding
        // draws.
        bc_->Clear();
        bc_->SetBlendMode(9);
        bc_->SetCullMode(0);
        bc_->SetVertexMode(2);
        bc_->SetZMode(1);
        // The blocker is drawn with depth writing and testing, leaving 0.3 over both regions.
        TLQuad(dev_, 0, 0, 100, 50, 0.3f, B);
        bc_->SetZMode(r.mode);
        TLQuad(dev_, 0, 0, 100, 50, 0.5f, X);
        TLQuad(dev_, 0, 0, 50, 50, 0.1f, Y);
        TLQuad(dev_, 0, 0, 50, 50, 0.2f, Z);
        EXPECT_EQ(Pixel(25, 25), r.regionA) << "mode " << r.mode;
        EXPECT_EQ(Pixel(75, 25), r.regionB) << "mode " << r.mode;
        bc_->SetZMode(1);
        // W redraws region A with mode 1, so its result shows what depth mode m left there: in
        // mode 2, Y and Z pass but keep 0.3, so W at 0.25 passes.
        TLQuad(dev_, 0, 0, 50, 50, 0.25f, W);
        EXPECT_EQ(Pixel(25, 25), r.afterW) << "mode " << r.mode;
    }
}

TEST_F(RendererStates, CullingRemovesCounterClockwiseTriangles) {
    RENDERER_OPEN(true);
    bc_->SetBlendMode(9);
    bc_->SetZMode(0);
    bc_->SetVertexMode(2);
    // Culling on, then off: the reversed quad at x 40..60 must vanish only when the flag is 1.
    for (int flag : {1, 0}) {
        bc_->Clear();
        bc_->SetCullMode(flag);
        TLQuad(dev_, 10, 10, 30, 30, 0, 0xFFFF0000, true);
        TLQuad(dev_, 40, 10, 60, 30, 0, 0xFFFF0000, false);
        EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u) << flag;
        EXPECT_EQ(Pixel(50, 20), flag == 1 ? 0xFF000000u : 0xFFFF0000u) << flag;
    }
    // The same through the 3D transforms: (-1,-1), (-1,1), (1,1) at z 5 run
    // clockwise on screen for a camera looking along +z.
    bc_->Clear();
    bc_->SetCullMode(1);
    bc_->SetVertexMode(1);
    // Identity view and world, so the triangle's coordinates go straight through the projection.
    dev_->SetTransform(platform::TransformType::View, Matrix());
    dev_->SetTransform(platform::TransformType::World, Matrix());
    const uint32_t c = 0xFF00FF00;
    const UnlitVertex cw[3] = {{Vec3(-1, -1, 5), c, 0, 0, 0}, {Vec3(-1, 1, 5), c, 0, 0, 0}, {Vec3(1, 1, 5), c, 0, 0, 0}};
    // The same triangle with two vertices swapped, wound the other way, so culling removes it.
    const UnlitVertex ccw[3] = {cw[0], cw[2], cw[1]};
    dev_->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, 1, cw, sizeof(UnlitVertex));
    EXPECT_EQ(Pixel(300, 200), c);  // inside, upper left of the centre
    bc_->Clear();
    dev_->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, 1, ccw, sizeof(UnlitVertex));
    EXPECT_EQ(Pixel(300, 200), 0xFF000000u);
}

TEST_F(RendererStates, WireframeDrawsOnlyEdges) {
    RENDERER_OPEN(true);
    bc_->Clear();
    bc_->SetBlendMode(9);
    bc_->SetZMode(0);
    bc_->SetCullMode(0);
    bc_->SetVertexMode(2);
    bc_->SetFillMode(1);
    TLQuad(dev_, 100, 100, 200, 200, 0, 0xFFFFFFFF);
    // The strip's diagonal runs from (200, 100) to (100, 200), crossing x 150 at y 150, so (150,
    // 130) lies inside and off every edge.
    EXPECT_EQ(Pixel(150, 130), 0xFF000000u);  // inside, off the diagonal
    EXPECT_EQ(Pixel(150, 100), 0xFFFFFFFFu);  // the top edge
    // Solid fill again covers the inside, showing the blank centre came from the fill mode.
    bc_->SetFillMode(0);
    TLQuad(dev_, 100, 100, 200, 200, 0, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(150, 130), 0xFFFFFFFFu);
}

TEST_F(RendererStates, LinearFogAtMidRange) {
    RENDERER_OPEN(true);
    // A blue clear gives a fog colour distinct from the white quad.
    bc_->SetClearColor(0, 0, 255);
    bc_->Clear();
    dev_->SetTransform(platform::TransformType::View, Matrix());
    dev_->SetTransform(platform::TransformType::World, Matrix());
    bc_->SetFogRange(10, 30);
    bc_->SetCullFill(9, 0, 0, 0, 1, 1);
    const uint32_t white = 0xFFFFFFFF;
    auto quad = [&](float z) {
        const UnlitVertex v[4] = {{Vec3(-50, 50, z), white, 0, 0, 0},
                                  {Vec3(50, 50, z), white, 0, 0, 0},
                                  {Vec3(-50, -50, z), white, 0, 0, 0},
                                  {Vec3(50, -50, z), white, 0, 0, 0}};
        dev_->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(UnlitVertex));
    };
    // Depth 20 is half way between fog start 10 and end 30, so each channel is half white and half
    // blue: about 128 red and green, 255 blue.
    quad(20);  // half way: half white, half the fog colour
    EXPECT_PRED3(Near, Pixel(320, 240), 0xFF8080FFu, 2) << Hex(Pixel(320, 240));
    bc_->Clear();
    quad(5);  // before the start: no fog
    EXPECT_EQ(Pixel(320, 240), white);
    // With fog off the same depth draws plain white, so the blend above came from fog.
    bc_->SetFog(0);
    bc_->Clear();
    quad(20);
    EXPECT_EQ(Pixel(320, 240), white);
}

TEST_F(RendererStates, DirectionalLightFormulaDoesNotDependOnTheView) {
    RENDERER_OPEN(true);
    bc_->SetClearColor(0, 0, 0);
    // Light 0 of the device's creation: diffuse 0.75, ambient 0.5, direction
    // (0.25, 0, 0.75). A grey 0.2 material: emissive 0.2 + ambient 0.2 x 0.5 +
    // diffuse 0.2 x 0.75 x (N . -L).
    const Vec3 L = platform::Vec3Normalized(Vec3(-0.25f, 0, -0.75f));
    const Vec3 corners[4] = {Vec3(-2, 2, 0), Vec3(2, 2, 0), Vec3(-2, -2, 0), Vec3(2, -2, 0)};
    // N is the quad's normal toward the camera; with L normalised N . -L is about 0.949, so
    // expected is about (0.3 + 0.142) x 255, 113.
    const float ndotl = platform::Vec3Dot(Vec3(0, 0, -1), L);
    const int expected = int((0.2f + 0.1f + 0.15f * ndotl) * 255.0f + 0.5f);
    for (float angle : {0.0f, 0.2f, -0.3f}) {
        // The camera circles the quad, five units away, always facing it.
        const Vec3 eye(5 * std::sin(angle), 0, -5 * std::cos(angle));
        dev_->SetTransform(platform::TransformType::View, platform::MatrixLookAtLH(eye, Vec3(), Vec3(0, 1, 0)));
        dev_->SetTransform(platform::TransformType::World, Matrix());
        bc_->Clear();
        bc_->SetCullFill(0, 0, 0, 0, 0, 0);
        bc_->DrawQuad3D(nullptr, corners, 1, 0.2f, 0.2f, 0.2f, 0, 0, 1, 1);
        const uint32_t p = Pixel(320, 240);
        const uint32_t want = 0xFF000000u | uint32_t(expected) * 0x010101u;
        // The same grey at every angle shows the lighting result depends on the normal and the
        // light, not on the view.
        EXPECT_PRED3(Near, p, want, 2) << "angle " << angle << " got " << Hex(p) << " want " << Hex(want);
    }
    // A normal turned away from the light keeps only emissive and ambient.
    dev_->SetTransform(platform::TransformType::View, platform::MatrixLookAtLH(Vec3(0, 0, -5), Vec3(), Vec3(0, 1, 0)));
    bc_->Clear();
    // Mode 0 lights the vertices; the texture is cleared so the lit colour alone reaches the
    // pixel.
    bc_->SetVertexMode(0);
    dev_->SetTexture(0, nullptr);
    const Vec3 away(0, 0, 1);
    const LitVertex v[4] = {{corners[0], away, 0, 0}, {corners[1], away, 1, 0}, {corners[2], away, 0, 1},
                            {corners[3], away, 1, 1}};
    dev_->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(LitVertex));
    // The normal (0, 0, 1) faces away, so the diffuse term adds nothing and 0.3 remains.
    EXPECT_PRED3(Near, Pixel(320, 240), 0xFF4D4D4Du, 2) << Hex(Pixel(320, 240));  // 0.3 x 255
}

TEST_F(RendererStates, InvisibleModeShowsTheCaptureBehind) {
    RENDERER_OPEN(true);
    bc_->SetClearColor(0, 0, 0);
    dev_->SetTransform(platform::TransformType::View, platform::MatrixLookAtLH(Vec3(0, 0, -5), Vec3(), Vec3(0, 1, 0)));
    dev_->SetTransform(platform::TransformType::World, Matrix());
    // The quad spans the screen centre (about 224..416 x 144..336); its
    // normal shifts what each vertex samples.
    auto drawInvisible = [&](const Vec3& n) {
        bc_->Clear();
        bc_->DrawPlainRect(0, 0, 320, 240, 1, 1, 0, 0);      // top left red
        bc_->DrawPlainRect(320, 0, 320, 240, 1, 0, 0, 1);    // top right blue
        bc_->DrawPlainRect(0, 240, 320, 240, 1, 0, 1, 0);    // bottom left green
        bc_->DrawPlainRect(320, 240, 320, 240, 1, 1, 1, 1);  // bottom right white
        // The four coloured quadrants are captured into capture 1 before a fresh clear, so only
        // the capture can bring them back.
        bc_->CaptureScreen(1);
        bc_->Clear();
        // Culling and fill values for the quad, then mode 4 binds the capture and the program; a
        // refused mode stops the lambda.
        bc_->SetCullFill(9, 0, 0, 0, 4, 0);
        ASSERT_TRUE(bc_->SetVertexMode(4));
        const LitVertex v[4] = {{Vec3(-2, 2, 0), n, 0, 0}, {Vec3(2, 2, 0), n, 1, 0}, {Vec3(-2, -2, 0), n, 0, 1},
                                {Vec3(2, -2, 0), n, 1, 1}};
        dev_->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(LitVertex));
    };
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u, white = 0xFFFFFFFFu;
    // Facing the camera: the quad shows what was behind it, right way up.
    drawInvisible(Vec3(0, 0, -1));
    // Points just off the centre in each quadrant show the capture's colours in their own places,
    // not flipped.
    EXPECT_EQ(Pixel(300, 220), red);
    EXPECT_EQ(Pixel(340, 220), blue);
    EXPECT_EQ(Pixel(300, 260), green);
    EXPECT_EQ(Pixel(340, 260), white);
    EXPECT_EQ(Pixel(20, 240), 0xFF000000u);  // outside the quad: the new clear
    // (323, 243) lies three pixels right of and below the centre, so it is in the white quadrant.
    EXPECT_EQ(Pixel(323, 243), white);
    // A normal along +x samples a hundredth of the screen to the left, one
    // along +y a hundredth higher up.
    drawInvisible(Vec3(1, 0, 0));
    // A hundredth of 640 moves the sample 6.4 pixels left, from 323 to about 316.6, into the green
    // bottom-left quadrant.
    EXPECT_EQ(Pixel(323, 243), green);
    // From 340 the 6.4-pixel shift stays right of 320, so that pixel is still white.
    EXPECT_EQ(Pixel(340, 260), white);
    drawInvisible(Vec3(0, 1, 0));
    // A hundredth of 480 moves the sample 4.8 pixels up, from 243 to about 238.2, into the blue
    // top-right quadrant.
    EXPECT_EQ(Pixel(323, 243), blue);
    // From 260 the shift up reaches about 255.2, still in the bottom half, so the pixel stays
    // green.
    EXPECT_EQ(Pixel(300, 260), green);
}
