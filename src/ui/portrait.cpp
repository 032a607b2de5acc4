/*
 * Implements the portrait window and the four-value tween behind its texture rectangle.
 * ShowTexture sets the window's wait, life and fade timers. GetPlacement turns the current timer
 * state into a size shaped by OpeningSize. It also gives texture coordinates from m_Rect's current
 * values, scaled by SpanScale. Draw renders that placement with an optional jitter. Update
 * advances the task, steps the m_Rect tween and lowers the jitter level by one.
 */
#include "ui/portrait.h"

#include <algorithm>

#include "engine/frameloop.h"
#include "foundation/random.h"
#include "render/bitmapcontroller.h"
#include "render/texture.h"

namespace {

// Texture-coordinate scale that maps the window onto the picture's first
// kPictureSpan pixels. A picture smaller than that is shown whole.
float SpanScale(int pictureSize) {
    // Integer division: a 512-pixel side gives 2 spans and a scale of 0.5, and a 200-pixel side
    // gives 0 spans and a scale of 1.0.
    const int spans = pictureSize / CScreenOverlay::kPictureSpan;
    return spans > 0 ? 1.0f / static_cast<float>(spans) : 1.0f;
}

// The opening and closing shape at progress p (0 shut, 1 fully open): a
// vertical line grows to full height, then widens to full width.
void OpeningSize(float p, int width, int height, int* w, int* h) {
    // For a 128 x 128 window, p = 0.25 gives 1 x 64 and p = 0.75 gives 64 x 128.
    if (p < 0.5f) {
        *w = 1;
        *h = static_cast<int>(2.0f * p * static_cast<float>(height));
    } else {
        *w = static_cast<int>(2.0f * (p - 0.5f) * static_cast<float>(width));
        *h = height;
    }
}

}  // namespace

// ---- CScreenFader ----

void CScreenFader::Start(float v0, float v1, float v2, float v3, int frames) {
    const float values[4] = {v0, v1, v2, v3};
    // A snap also sets m_T to 1, so Update leaves the values alone afterwards.
    if (frames <= 0) {
        std::copy(values, values + 4, m_Current);
        std::copy(values, values + 4, m_Target);
        m_T = 1.0f;
        return;
    }
    // The tween starts from the current values, so a restart in mid-tween carries on from where
    // the values stand rather than jumping.
    std::copy(m_Current, m_Current + 4, m_Start);
    std::copy(values, values + 4, m_Target);
    m_T = 0;
    m_Step = 1.0f / static_cast<float>(frames);
}

void CScreenFader::Update() {
    if (m_T >= 1.0f) return;
    // The clamp lands the last step exactly on the target: with frames = 3, the steps are about
    // 0.33, 0.67 and then 1.
    m_T = std::min(1.0f, m_T + m_Step);
    for (int i = 0; i < 4; ++i) m_Current[i] = m_Start[i] + (m_Target[i] - m_Start[i]) * m_T;
}

// ---- CScreenOverlay ----

CScreenOverlay::CScreenOverlay() { CTask::Kill(); }

void CScreenOverlay::Reset() { m_Level = 0; }

void CScreenOverlay::ShowTexture(CTexture* picture) {
    // Only a live window showing the same picture is renewed in place. A dead window, or a
    // different picture, goes through the full open again.
    if (picture == m_Picture && !IsDead()) {
        ActivateFor(kShowFrames);
        return;
    }
    m_Picture = picture;
    if (picture) {
        m_ScaleU = SpanScale(picture->GetWidth());
        m_ScaleV = SpanScale(picture->GetHeight());
    }
    m_UOffset = 0;
    LifeTimer.total = kShowFrames;
    FadeTimer.total = kCloseFrames;
    Appear(kOpenFrames);
}

void CScreenOverlay::ShowTextureAt(CTexture* picture, const Vec3& position) {
    SetPosition(position);
    ShowTexture(picture);
}

CScreenOverlay::Placement CScreenOverlay::GetPlacement(float jx, float jy) const {
    Placement p;
    p.w = m_Width;
    p.h = m_Height;
    // While opening, 1 minus the wait ratio drives the shape. While closing, the fade ratio drives
    // it directly. Otherwise the full m_Width x m_Height is kept.
    if (IsWaiting())
        OpeningSize(1.0f - GetWaitRatio(), m_Width, m_Height, &p.w, &p.h);
    else if (State == kFading)
        OpeningSize(GetFadeRatio(), m_Width, m_Height, &p.w, &p.h);
    // Centres the partial shape in the full window: a 64-wide shape in a 128 window sits 32 pixels
    // in.
    p.x = static_cast<int>(Position.x) + (m_Width - p.w) / 2;
    p.y = static_cast<int>(Position.y) + (m_Height - p.h) / 2;
    const float uOffset = static_cast<float>(m_UOffset);
    p.u0 = m_Rect.m_Current[0] * m_ScaleU + uOffset + jx;
    p.v0 = m_Rect.m_Current[1] * m_ScaleV + jy;
    p.u1 = m_Rect.m_Current[2] * m_ScaleU + uOffset + jx;
    p.v1 = m_Rect.m_Current[3] * m_ScaleV + jy;
    return p;
}

void CScreenOverlay::Draw() {
    CBitmapController* rc = g_BitmapController;
    if (IsDead() || !m_Picture || !rc) return;
    float jx = 0, jy = 0;
    if (m_Level > 0) {
        // The jitter is added to the texture coordinates, not to the screen position. At level 30,
        // each offset stays below 0.03.
        jx = static_cast<float>(g_Random.NextReal()) * m_Level * 0.001f;
        jy = static_cast<float>(g_Random.NextReal()) * m_Level * 0.001f;
    }
    const Placement p = GetPlacement(jx, jy);
    rc->SetTextureFilter(1);  // clamp: the jitter must not wrap the picture's far edge in
    rc->DrawBitmapUV(m_Picture->GetTexture(), p.x, p.y, p.w, p.h, 1, 1, 1, 1, p.u0, p.v0, p.u1, p.v1);
    rc->SetTextureFilter(0);
}

void CScreenOverlay::Update() {
    CTask::Update();
    m_Rect.Frame();
    // The level drops by one per update, so SetLevel(30) shakes the picture for 30 updates with a
    // shrinking range.
    if (m_Level > 0) m_Level = std::max(0.0f, m_Level - 1.0f);
}

platform::Rect CScreenOverlay::Slot(int side) {
    // On a 640-wide screen, side 1 gives left = 640 - 8 - 128 = 504, and side 0 gives 8. Both
    // sides put the top 188 pixels above the bottom.
    const int left = side == 1 ? g_ScreenWidth - kSlotMargin - kDefaultSize : kSlotMargin;
    const int top = g_ScreenHeight - kSlotRise;
    return platform::Rect{left, top, left + kDefaultSize, top + kDefaultSize};
}
