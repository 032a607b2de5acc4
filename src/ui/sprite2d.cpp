/*
 * Implements the on-screen picture and the group that owns such pictures. A sprite made by
 * AddSprite takes its alpha from the task's wait, alive and fade timers through GetTimedAlpha. A
 * sprite made by AddSimpleSprite uses its own m_Alpha. Each frame, Update applies the wrap and the
 * blink, and Draw asks GetDrawAlpha before drawing either a sized quad or the texture at its own
 * size. ClearSprites empties the global group and does nothing when the group is absent.
 */
#include "ui/sprite2d.h"

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "render/bitmapcontroller.h"
#include "render/texture.h"
#include "ui/transition.h"

CSprite2DGroup* g_Sprite2DGroup = nullptr;

void ClearSprites() {
    if (g_Sprite2DGroup) g_Sprite2DGroup->DeleteAll();
}

// ---- CSprite2D ----

CSprite2D::CSprite2D(CTexture* texture, const Vec3& position) : m_Texture(texture) { Position = position; }

// kBlinkRate is negative, so a blinking sprite that starts at alpha 1 dims first.
CSprite2D::CSprite2D(CTexture* texture, const Vec3& position, int width, int height, bool blink, bool wrap,
                     float alpha, float red, float green, float blue)
    : m_AlphaRate(blink ? kBlinkRate : 0.0f),
      m_Width(width),
      m_Height(height),
      m_Red(red),
      m_Green(green),
      m_Blue(blue),
      m_Alpha(alpha),
      m_Wrap(wrap ? 1 : 0),
      m_Texture(texture) {
    Position = position;
}

void CSprite2D::Activate() {
    CTask::Activate();
    PlaySE(m_Sound, nullptr, false, true);  // the sound manager lets the voice go once it ends
}

float CSprite2D::GetDrawAlpha() const {
    if (!m_Visible || IsDead()) return 0.0f;
    // Timer-driven sprites ignore m_Alpha, so blinking has no visible effect on them.
    if (m_FadeByState) return GetTimedAlpha(*this);
    return IsWaiting() ? 0.0f : m_Alpha;
}

int CSprite2D::GetWrapHeight() const {
    // With no height set and no texture this returns 0, so the wrap fires once y reaches 0.
    if (m_Height != 0 || !m_Texture) return m_Height;
    return m_Texture->GetHeight();
}

void CSprite2D::Draw() {
    const float a = GetDrawAlpha();
    CBitmapController* rc = g_BitmapController;
    // At alpha 0 a quad would draw additively at full colour: a blinking
    // sprite would flash instead of vanishing.
    if (a <= 0.0f || !rc) return;
    if (platform::GfxDevice* device = rc->GetDevice()) device->SetTransform(platform::TransformType::World, Matrix());
    const int x = int(Position.x), y = int(Position.y);
    // A sized quad stretches the whole texture (UV 0..1) to width x height; it is still drawn when
    // the texture is null.
    if (!m_FadeByState && (m_Width != 0 || m_Height != 0)) {
        rc->DrawBitmap_core(m_Texture ? m_Texture->GetTexture() : nullptr, x, y, m_Width, m_Height, a, m_Red,
                            m_Green, m_Blue, 0, 0, 1, 1);
    } else if (m_Texture) {
        m_Texture->Draw(x, y, ColorFromFloats(a, m_Red, m_Green, m_Blue));
    }
}

void CSprite2D::Update() {
    CTask::Update();
    // Example: a wrap height of 64 and y = -64 send the sprite back to y = g_ScreenHeight.
    if (m_Wrap && Position.y <= -float(GetWrapHeight())) Position.y = float(g_ScreenHeight);
    // Example: alpha 1 with a rate of -0.02 falls to about 0 in 50 frames. Past 0 it is clamped
    // and the rate flips to +0.02, so one full blink takes about 100 frames.
    m_Alpha += m_AlphaRate;
    if (m_Alpha > 1.0f) {
        m_Alpha = 1.0f;
        m_AlphaRate = -m_AlphaRate;
    } else if (m_Alpha < 0.0f) {
        m_Alpha = 0.0f;
        m_AlphaRate = -m_AlphaRate;
    }
}

// ---- CSprite2DGroup ----


CSprite2D* CSprite2DGroup::AddSprite(const Vec3& position, CTexture* texture, int wait, int life, int fade) {
    CSprite2D* s = new CSprite2D(texture, position);
    s->m_FadeByState = 1;
    s->LifeTimer.total = life;
    s->FadeTimer.total = fade;
    s->Appear(wait);
    m_Members.push_back(s);
    return s;
}

CSprite2D* CSprite2DGroup::AddSimpleSprite(const Vec3& position, CTexture* texture, int fade) {
    CSprite2D* s = new CSprite2D(texture, position);
    // m_FadeByState stays 0, so the sprite shows at m_Alpha (1) while fading; the fade only
    // decides how long it lives.
    s->FadeOut(fade);
    m_Members.push_back(s);
    return s;
}
