/*
 * Draws a textured rectangle as one pre-transformed, two-triangle strip in screen pixels. Draw
 * builds four vertices from the source rectangle, scale, rotation centre and translation, then
 * sets the device states it needs. A SavedStates object captures those states on construction and
 * writes them back when Draw returns. Begin and End only track a flag; Draw does not consult it.
 */
#include "platform/media/sprite.h"

#include <cmath>

namespace platform {
namespace {

// Position already in screen space with rhw 1, a colour, then one texture coordinate: 28 bytes,
// the stride handed to DrawPrimitiveUP.
struct SpriteVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 28, "pre-transformed vertex layout");

// The device states a sprite draw changes, taken before and put back after.
class SavedStates {
public:
    // The texture and vertex program get an extra reference, so they stay alive until the
    // destructor puts them back.
    explicit SavedStates(GfxDevice& d) : d_(d) {
        for (int i = 0; i < kRs; ++i) rs_[i] = d.GetRenderState(kRenderStates[i]);
        for (int i = 0; i < kTs; ++i) ts_[i] = d.GetTextureStageState(0, kStageStates[i]);
        for (int i = 0; i < kSs; ++i) ss_[i] = d.GetSamplerState(0, kSamplerStates[i]);
        fvf_ = d.GetFVF();
        texture_ = d.GetTexture(0);
        if (texture_) texture_->AddRef();
        program_ = d.GetVertexProgram();
        if (program_) program_->AddRef();
    }
    // Runs when Draw returns, after DrawPrimitiveUP, restoring each state to the value read in the
    // constructor.
    ~SavedStates() {
        for (int i = 0; i < kRs; ++i) d_.SetRenderState(kRenderStates[i], rs_[i]);
        for (int i = 0; i < kTs; ++i) d_.SetTextureStageState(0, kStageStates[i], ts_[i]);
        for (int i = 0; i < kSs; ++i) d_.SetSamplerState(0, kSamplerStates[i], ss_[i]);
        d_.SetFVF(fvf_);
        d_.SetTexture(0, texture_);
        if (texture_) texture_->Release();
        d_.SetVertexProgram(program_);
        if (program_) program_->Release();
    }
    SavedStates(const SavedStates&) = delete;
    SavedStates& operator=(const SavedStates&) = delete;

    // The counts must match the lengths of the three arrays below, since both loops use them as
    // bounds.
    static constexpr int kRs = 6, kTs = 5, kSs = 5;
    static constexpr RenderState kRenderStates[kRs] = {RenderState::ZEnable,  RenderState::ZWriteEnable,
                                                       RenderState::FillMode, RenderState::CullMode,
                                                       RenderState::Lighting, RenderState::FogEnable};
    static constexpr TextureStageState kStageStates[kTs] = {
        TextureStageState::ColorOp, TextureStageState::ColorArg1, TextureStageState::ColorArg2,
        TextureStageState::AlphaArg1, TextureStageState::AlphaArg2};
    static constexpr SamplerState kSamplerStates[kSs] = {SamplerState::AddressU, SamplerState::AddressV,
                                                         SamplerState::MagFilter, SamplerState::MinFilter,
                                                         SamplerState::MipFilter};

private:
    GfxDevice& d_;
    uint32_t rs_[kRs];
    uint32_t ts_[kTs];
    uint32_t ss_[kSs];
    uint32_t fvf_;
    Texture* texture_;
    VertexProgram* program_;
};

}  // namespace

bool SpriteBatch::Begin() {
    if (begun_) return false;
    begun_ = true;
    return true;
}

bool SpriteBatch::End() {
    if (!begun_) return false;
    begun_ = false;
    return true;
}

bool SpriteBatch::Draw(Texture* texture, const Rect* source, const Vec2* scale, const Vec2* rotationCenter,
                       float rotation, const Vec2* translation, uint32_t color) {
    // A zero width or height is refused here, before it becomes the divisor of invW and invH.
    if (!device_ || !texture || texture->Width() == 0 || texture->Height() == 0) return false;
    Rect r;
    if (source) {
        r = *source;
    } else {
        r.right = int(texture->Width());
        r.bottom = int(texture->Height());
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;

    const float sx = scale ? scale->x : 1.0f, sy = scale ? scale->y : 1.0f;
    const float cx = rotationCenter ? rotationCenter->x : 0.0f, cy = rotationCenter ? rotationCenter->y : 0.0f;
    const float tx = translation ? translation->x : 0.0f, ty = translation ? translation->y : 0.0f;
    const float cs = std::cos(rotation), sn = std::sin(rotation);
    // Scale about the origin, turn about the centre, then move; the half
    // pixel puts texel centres on pixel centres.
    auto place = [&](float px, float py, SpriteVertex& v) {
        // Scale first, then move so the rotation centre is the origin; the next lines turn about
        // it and move back.
        float x = px * sx - cx, y = py * sy - cy;
        // With no scale, rotation or centre and translation (10, 5), corner (0,0) lands at (9.5,
        // 4.5).
        v.x = x * cs - y * sn + cx + tx - 0.5f;
        v.y = x * sn + y * cs + cy + ty - 0.5f;
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.diffuse = color;
    };
    // Texture coordinates are texel positions divided by the texture size: source {8,0,24,16} on a
    // 64×64 texture gives u from 0.125 to 0.375.
    const float invW = 1.0f / float(texture->Width()), invH = 1.0f / float(texture->Height());
    const float u0 = float(r.left) * invW, u1 = float(r.right) * invW;
    const float v0 = float(r.top) * invH, v1 = float(r.bottom) * invH;
    // Strip order top-left, top-right, bottom-left, bottom-right gives triangles 0,1,2 and 1,2,3.
    SpriteVertex quad[4];
    place(0, 0, quad[0]);
    place(float(w), 0, quad[1]);
    place(0, float(h), quad[2]);
    place(float(w), float(h), quad[3]);
    quad[0].u = u0, quad[0].v = v0;
    quad[1].u = u1, quad[1].v = v0;
    quad[2].u = u0, quad[2].v = v1;
    quad[3].u = u1, quad[3].v = v1;

    GfxDevice& d = *device_;
    // Captured after the quad is built and before any state is changed, so the destructor undoes
    // exactly the changes below.
    SavedStates saved(d);
    d.SetRenderState(RenderState::ZEnable, 0);
    d.SetRenderState(RenderState::ZWriteEnable, 0);
    d.SetRenderState(RenderState::FillMode, kFillSolid);
    d.SetRenderState(RenderState::CullMode, kCullNone);
    d.SetRenderState(RenderState::Lighting, 0);
    d.SetRenderState(RenderState::FogEnable, 0);
    d.SetTextureStageState(0, TextureStageState::ColorOp, kTopModulate);
    d.SetTextureStageState(0, TextureStageState::ColorArg1, kTaTexture);
    d.SetTextureStageState(0, TextureStageState::ColorArg2, kTaDiffuse);
    d.SetTextureStageState(0, TextureStageState::AlphaArg1, kTaTexture);
    d.SetTextureStageState(0, TextureStageState::AlphaArg2, kTaDiffuse);
    d.SetSamplerState(0, SamplerState::AddressU, kAddressClamp);
    d.SetSamplerState(0, SamplerState::AddressV, kAddressClamp);
    d.SetSamplerState(0, SamplerState::MagFilter, kFilterLinear);
    d.SetSamplerState(0, SamplerState::MinFilter, kFilterLinear);
    d.SetSamplerState(0, SamplerState::MipFilter, kFilterNone);
    // A null vertex program makes the device use the pre-transformed positions as given.
    d.SetVertexProgram(nullptr);
    d.SetTexture(0, texture);
    d.SetFVF(kFvfTransformed);
    d.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(SpriteVertex));
    return true;
}

}  // namespace platform
