/*
 * Texture lookups and the drawing of four fading effects. Each Draw reads GetFadeRatio to scale a
 * size or an alpha, sets render state through g_BitmapController, and draws a primitive from user
 * memory. Without a device, each one draws nothing.
 */
#include "world/effect.h"

#include "foundation/random.h"
#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

const char* const kFlashTexture = "flash";
const char* const kBlastTexture = "flash";

CTexture* FindTextureByName(const char* name) {
    // Gives null when there is no manager or when the manager has no texture of that name.
    return g_ResourceManager ? g_ResourceManager->GetTexture(name) : nullptr;
}

platform::Texture* FindDeviceTexture(const char* name) {
    CTexture* texture = FindTextureByName(name);
    return texture ? texture->GetTexture() : nullptr;
}

// ---- blast ----

CBlastEffect::CBlastEffect(const Vec3& direction, float size, float red, float green, float blue)
    : m_Size(size), m_Red(red), m_Green(green), m_Blue(blue), m_Opacity(size) {
    Vec3 side, up;
    // side and up lie across the direction. Scaled by size, they place the corners at ±size.
    BuildFacingMatrix(&side, &up, direction);
    side *= size;
    up *= size;
    // The corners are in strip order: the upper pair first, then the lower pair.
    m_FullCorners[0] = up - side;
    m_FullCorners[1] = up + side;
    m_FullCorners[2] = -up - side;
    m_FullCorners[3] = side - up;
    // m_Corners is filled at once so it holds valid corners before the first draw.
    for (int i = 0; i < 4; ++i) m_Corners[i] = m_FullCorners[i];
}

void CBlastEffect::GetCorners(Vec3 out[4]) const {
    const float f = GetFadeRatio();
    // The fade ratio scales each corner. For example, f 0.5 gives half the extent.
    for (int i = 0; i < 4; ++i) out[i] = m_FullCorners[i] * f;
}

void CBlastEffect::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    if (IsDead() || !device) return;
    CBitmapController& rc = *g_BitmapController;
    rc.SetCullFill(1, 2, 0, 0, 1, 0);
    rc.SetLighting(0);
    GetCorners(m_Corners);
    const uint32_t color = ColorFromFloats(m_Opacity, m_Red, m_Green, m_Blue);
    static const float kUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    UnlitVertex v[4];
    // The UVs follow the corners' strip order, so the texture spans the whole quad.
    for (int i = 0; i < 4; ++i) v[i] = {m_Corners[i], color, 0, kUV[i][0], kUV[i][1]};
    device->SetTransform(platform::TransformType::World,
                         platform::MatrixTranslation(Position.x, Position.y, Position.z));
    device->SetTexture(0, FindDeviceTexture(kBlastTexture));
    device->SetFVF(platform::kFvfUnlit);
    device->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(UnlitVertex));
    // Lighting is switched back on so that later draws are lit again.
    rc.SetLighting(1);
}

// ---- slash arc ----

Vec3 CPlayerEffect::GetRimPoint(int k) const {
    // The rim starts at -size on z and is turned about y by k steps. For example, k 16 gives 1.5
    // pi (270 degrees).
    Vec3 p(0, 0, -m_Size);
    Vec3RotateY(&p, k * kStepAngle);
    Vec3 out;
    Vec3RotateByAngles(&out, p, m_Angles.x, m_Angles.y, m_Angles.z);
    return out;
}

uint32_t CPlayerEffect::RimAlpha(int k, float f) {
    // Alpha grows along the sweep. For example, k 16 at f 1 gives 240; the result is clamped to
    // 0..255.
    const int a = static_cast<int>(15.0f * static_cast<float>(k) * f);
    return static_cast<uint32_t>(a < 0 ? 0 : a > 255 ? 255 : a);
}

void CPlayerEffect::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    CBitmapController& rc = *g_BitmapController;
    SetWorldTransform();
    rc.SetCullMode(0);
    rc.SetMaterial(1, 1, 1, 1);
    rc.SetBlendMode(-1);
    rc.SetZMode(0);
    device->SetTexture(0, nullptr);
    device->SetVertexProgram(nullptr);
    device->SetFVF(platform::kFvfUnlit);
    const float f = GetFadeRatio();
    UnlitVertex v[kTriangles + 2];
    // The fan's centre is fully transparent, so each triangle fades in towards the rim.
    v[0] = {Vec3(), 0, 0, 0, 0};
    // 17 rim vertices after the centre make the 16 fan triangles.
    for (int k = 0; k <= kTriangles; ++k) v[k + 1] = {GetRimPoint(k), RimAlpha(k, f) << 24, 0, 0, 0};
    device->DrawPrimitiveUP(platform::PrimitiveType::TriangleFan, kTriangles, v, sizeof(UnlitVertex));
}

// ---- flash ----

CFlashSprite::CFlashSprite() { Billboard = 1; }

void CFlashSprite::Draw() {
    CTexture* texture = FindTextureByName(kFlashTexture);
    if (!GetRendererDevice() || !texture) return;
    g_BitmapController->SetCullFill(0, 2, 0, 0, 2, 0);
    SetWorldTransform();
    const float f = GetFadeRatio();
    // Width grows as the fade ratio falls: f 1 gives 0 and f 0.5 gives 15; the alpha follows f.
    texture->DrawQuadAlpha((1.0f - f) * m_Size, f);
}

// ---- hit spark burst ----

CHitSparkBurst::CHitSparkBurst() {
    for (int i = 0; i < kRays; ++i) {
        // A draw from 0 to 2 in units of pi covers the whole circle.
        const float angle = static_cast<float>(g_Random.NextReal()) * 2.0f;  // units of pi
        // Two tips 4 units either side of the x axis, 10 units out, make a thin triangle.
        Vec3 tip0(10, 4, 0), tip1(10, -4, 0);
        m_Vertices[i * 3 + 0].position = Vec3();
        m_Vertices[i * 3 + 1].position = *Vec3RotateZ(&tip0, angle);
        m_Vertices[i * 3 + 2].position = *Vec3RotateZ(&tip1, angle);
    }
}

void CHitSparkBurst::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    CBitmapController& rc = *g_BitmapController;
    SetWorldTransform();
    rc.SetBlendMode(-1);
    rc.SetZMode(0);
    rc.SetFog(0);
    device->SetTexture(0, nullptr);
    // The alpha goes in the top byte; the mask keeps it to one byte.
    const uint32_t alpha = static_cast<uint32_t>(GetFadeRatio() * 255.0f) & 255u;
    // Only the colour changes per draw; the positions were fixed in the constructor.
    for (UnlitVertex& v : m_Vertices) v.diffuse = alpha << 24;
    rc.SetMaterial(1.0f, 0.5f, 0.5f, 0.75f);
    device->SetVertexProgram(nullptr);
    device->SetFVF(platform::kFvfUnlit);
    device->DrawPrimitiveUP(platform::PrimitiveType::TriangleList, kRays, m_Vertices, sizeof(UnlitVertex));
}
