#include "ui/crosshair.h"

#include <cmath>

#include "engine/frameloop.h"
#include "platform/video/gfx.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

CCrosshair* g_Crosshair = nullptr;

CCrosshair::CCrosshair() { m_HitTimer.Kill(); }

int CCrosshair::GapFor(float spread, int screenWidth) {
    return static_cast<int>(std::fabs(spread * 249.99998f) + static_cast<float>(screenWidth / 160));
}

void CCrosshair::Draw() {
    CBitmapController* rc = g_BitmapController;
    if (!rc) return;
    const int cx = g_HalfScreenWidth, cy = g_HalfScreenHeight;
    const int gap = GapFor(m_Spread, g_ScreenWidth);
    const int len = LineLengthFor(g_ScreenWidth);
    const float a = 0.75f;
    rc->DrawLine2D(cx + gap, cy, cx + gap + len, cy, a, m_Red, m_Green, m_Blue);
    rc->DrawLine2D(cx - gap, cy, cx - gap - len, cy, a, m_Red, m_Green, m_Blue);
    rc->DrawLine2D(cx, cy + gap, cx, cy + gap + len, a, m_Red, m_Green, m_Blue);
    rc->DrawLine2D(cx, cy - gap, cx, cy - gap - len, a, m_Red, m_Green, m_Blue);

    CTexture* marker = g_ResourceManager ? g_ResourceManager->m_Tex110 : nullptr;
    if (m_HitTimer.IsDead() || !marker) return;
    const uint32_t color = ColorFromFloats(m_HitTimer.GetFadeRatio(), 0, 0.75f, 0);
    // The four corners of the marker, each an 8 x 8 cell, round the centre.
    struct Corner {
        platform::Rect cell;
        int dx, dy;
    };
    static const Corner kCorners[4] = {
        {{0, 0, 8, 8}, -10, -10},
        {{8, 0, 16, 8}, 2, -10},
        {{0, 8, 8, 16}, -10, 2},
        {{8, 8, 16, 16}, 2, 2},
    };
    for (const Corner& c : kCorners) marker->DrawRect(cx + c.dx, cy + c.dy, c.cell, color);
}

void CCrosshair::Update() {
    CTask::Update();
    m_HitTimer.Frame();
}

void CCrosshair::ShowHitMarker() { m_HitTimer.FadeOut(kHitMarkerFrames); }
