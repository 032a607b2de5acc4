// CTexture's drawing: textured quads in 3D and sprites in screen pixels.
#include "engine/frameloop.h"
#include "platform/media/sprite.h"
#include "render/bitmapcontroller.h"
#include "render/texture.h"

using platform::Vec2;
using platform::Vec3;

// The height follows the texture's aspect: a 64 x 32 texture drawn 2 wide gets height 1 and
// corners at x = ±1, y = ±0.5.
void CTexture::DrawQuad(float width, float a, float r, float g, float b) {
    // A texture without size (empty or failed) draws a flat quad rather than
    // dividing by zero.
    float height = m_Width ? width * float(m_Height) / float(m_Width) : 0.0f;
    float w = width / 2, h = height / 2;
    // The corners run top-left, top-right, bottom-left, bottom-right, the order the triangle strip
    // and the uv table in DrawQuad_core expect.
    const Vec3 corners[4] = {{-w, h, 0}, {w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
    DrawQuad_core(corners, ColorFromFloats(a, r, g, b), 0, 0, 1, 1);
}

void CTexture::DrawQuadAlpha(float width, float a) { DrawQuad(width, a, 1, 1, 1); }

void CTexture::DrawQuadUV(float width, float height, float a, float r, float g, float b, float u0, float v0,
                          float u1, float v1) {
    // Unlike DrawQuad, the height is used as given and not taken from the texture's aspect.
    float w = width / 2, h = height / 2;
    const Vec3 corners[4] = {{-w, h, 0}, {w, h, 0}, {-w, -h, 0}, {w, -h, 0}};
    DrawQuad_core(corners, ColorFromFloats(a, r, g, b), u0, v0, u1, v1);
}

void CTexture::DrawQuad_core(const Vec3 corners[4], uint32_t color, float u0, float v0, float u1, float v1) {
    CBitmapController* rc = g_BitmapController;
    platform::GfxDevice* device = rc ? rc->GetDevice() : nullptr;
    // Without the controller or its device, nothing is drawn and the lighting state is left alone.
    if (!device) return;
    // Lighting is off for the quad and is switched back on afterwards unconditionally, even if it
    // was off before the call.
    rc->SetLighting(0);
    // Each uv pair matches the corner at the same index, so (u0, v0) lands on the top-left corner.
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    UnlitVertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {corners[i], color, color, uv[i][0], uv[i][1]};
    device->SetTexture(0, m_Texture);
    // With no vertex program set, the FVF set next describes the vertex layout.
    device->SetVertexProgram(nullptr);
    device->SetFVF(platform::kFvfUnlit);
    // Four vertices in a strip make the quad's 2 triangles.
    device->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(UnlitVertex));
    rc->SetLighting(1);
}

void CTexture::Draw(int x, int y, uint32_t color) { Draw_core(0, Vec2(float(x), float(y)), nullptr, 1.0f, color); }

void CTexture::DrawRect(int x, int y, const platform::Rect& source, uint32_t color) {
    Draw_core(0, Vec2(float(x), float(y)), &source, 1.0f, color);
}

void CTexture::DrawRectScaled(int x, int y, const platform::Rect& source, float scale, uint32_t color) {
    Draw_core(0, Vec2(float(x), float(y)), &source, scale, color);
}

void CTexture::Draw_core(int blendMode, const Vec2& position, const platform::Rect* source, float scale,
                         uint32_t color) {
    CBitmapController* rc = g_BitmapController;
    // Dropped frames and a missing sprite skip the draw, as the header promises for every sprite
    // draw.
    if (g_DropFrame || !rc || !rc->GetSprite()) return;
    rc->SetBlendMode(blendMode);
    rc->SetFog(0);
    // The scale is applied only with a source rectangle; the whole-texture branch passes no scale.
    if (source) {
        Vec2 s(scale, scale);
        rc->GetSprite()->Draw(m_Texture, source, &s, nullptr, 0.0f, &position, color);
    } else {
        rc->GetSprite()->Draw(m_Texture, nullptr, nullptr, nullptr, 0.0f, &position, color);
    }
}

void CTexture::DrawEx(int x, int y, float rotation, uint32_t color) {
    CBitmapController* rc = g_BitmapController;
    if (g_DropFrame || !rc || !rc->GetSprite()) return;
    // Unlike Draw_core, this also sets the z mode, and it always draws with blend mode 0.
    rc->SetZMode(0);
    rc->SetFog(0);
    rc->SetBlendMode(0);
    // The pivot is the integer half of the file's size, so a texture 65 wide turns about x = 32.
    const Vec2 centre{m_HalfWidth, m_HalfHeight};
    const Vec2 position{float(x), float(y)};
    rc->GetSprite()->Draw(m_Texture, nullptr, nullptr, &centre, rotation, &position, color);
}
