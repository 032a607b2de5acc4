/*
 * Draws the crosshair as four lines whose gap from the centre comes from m_Spread and the screen
 * width. While m_HitTimer is alive and the marker texture is loaded, it also draws the hit marker
 * fading with that timer. ShowHitMarker restarts the timer and Update advances it once per
 * crosshair step.
 */
#include "ui/crosshair.h"

#include <algorithm>
#include <cmath>

#include "engine/frameloop.h"
#include "platform/video/gfx.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "world/weapon.h"

CCrosshair* g_Crosshair = nullptr;

// Killed at once so no marker shows before the first hit.
CCrosshair::CCrosshair() { m_HitTimer.Kill(); }

int CCrosshair::GapFor(float spread, int screenWidth) {
    // Only the spread term is made positive. Example: spread 0 on a 640-wide screen gives 640 /
    // 160 = 4 pixels.
    return static_cast<int>(std::fabs(spread * 249.99998f) + static_cast<float>(screenWidth / 160));
}

platform::Rect CCrosshair::Cell() {
    // Sized for the widest spread rather than the current one, so the cell does not change from
    // frame to frame.
    const int widest = GapFor(CWeapon::kRecoilLimit, g_ScreenWidth) + LineLengthFor(g_ScreenWidth);
    const int reach = std::max(widest, kMarkerReach);
    const int cx = g_HalfScreenWidth, cy = g_HalfScreenHeight;
    // A line's last point is a pixel of its own: one more row and column.
    return platform::Rect{cx - reach, cy - reach, cx + reach + 1, cy + reach + 1};
}

void CCrosshair::Draw() {
    CBitmapController* rc = g_BitmapController;
    if (!rc) return;
    const platform::Rect around = Cell();
    // The cell is 2 * reach + 1 wide, so the midpoint comes back to the screen centre: (2cx + 1) /
    // 2 = cx.
    const int cx = (around.left + around.right) / 2, cy = (around.top + around.bottom) / 2;
    const int gap = GapFor(m_Spread, g_ScreenWidth);
    const int len = LineLengthFor(g_ScreenWidth);
    const float a = 0.75f;
    rc->DrawLine2D(cx + gap, cy, cx + gap + len, cy, a, m_Red, m_Green, m_Blue);
    rc->DrawLine2D(cx - gap, cy, cx - gap - len, cy, a, m_Red, m_Green, m_Blue);
    rc->DrawLine2D(cx, cy + gap, cx, cy + gap + len, a, m_Red, m_Green, m_Blue);
    rc->DrawLine2D(cx, cy - gap, cx, cy - gap - len, a, m_Red, m_Green, m_Blue);

    CTexture* marker = g_ResourceManager ? g_ResourceManager->m_Tex110 : nullptr;
    // The lines are already drawn, so a missing marker texture hides only the marker.
    if (m_HitTimer.IsDead() || !marker) return;
    const uint32_t color = ColorFromFloats(m_HitTimer.GetFadeRatio(), 0, 0.75f, 0);
    // The four corners of the marker, each an 8 x 8 cell, round the centre.
    struct Corner {
        platform::Rect cell;
        int dx, dy;
    };
    // Outer corners start 10 pixels from the centre and inner ones at 10 - 8 = 2, leaving a
    // 4-pixel hole in the middle.
    constexpr int w = kMarkerCell, out = -kMarkerReach, in = kMarkerReach - kMarkerCell;
    static const Corner kCorners[4] = {
        {{0, 0, w, w}, out, out},
        {{w, 0, 2 * w, w}, in, out},
        {{0, w, w, 2 * w}, out, in},
        {{w, w, 2 * w, 2 * w}, in, in},
    };
    for (const Corner& c : kCorners) marker->DrawRect(cx + c.dx, cy + c.dy, c.cell, color);
}

void CCrosshair::Update() {
    CTask::Update();
    m_HitTimer.Frame();
}

void CCrosshair::ShowHitMarker() { m_HitTimer.FadeOut(kHitMarkerFrames); }
