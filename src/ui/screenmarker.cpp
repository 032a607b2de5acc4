/*
 * Draws the marker in two parts, called at different steps. UpdateWorldQuad pins Position to
 * kMarkerPosition and draws a billboard quad with m_Tex111. Draw projects that Position to the
 * screen and draws three m_Tex115 sprites at the points given by FlarePositions. Draw therefore
 * relies on the Position that UpdateWorldQuad sets.
 */
#include "ui/screenmarker.h"

#include "engine/frameloop.h"
#include "foundation/vecmath.h"
#include "platform/media/sprite.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

CScreenMarker* g_ScreenMarker = nullptr;

namespace {
const Vec3 kMarkerPosition(0, 200, -200);
}

void CScreenMarker::UpdateWorldQuad() {
    CBitmapController* rc = g_BitmapController;
    // On dropped frames the position is not set either; Draw then uses whatever Position holds.
    if (g_DropFrame || !rc || !rc->GetSprite()) return;
    Position = kMarkerPosition;
    SetBillboardTransform();
    rc->SetCullFill(1, 1, 0, 0, 2, 0);
    if (CTexture* glow = g_ResourceManager ? g_ResourceManager->m_Tex111 : nullptr)
        glow->DrawQuad(kQuadWidth, 0, 1, 0.5f, 0.5f);
}

void CScreenMarker::FlarePositions(Vec2 out[3], const Vec2& p, float hw, float hh) {
    // Each sprite sits nearer the centre than the one before.
    Vec2 m(2 * hw - p.x, 2 * hh - p.y);
    static const float kPull[3] = {1.0f, 0.5f, 0.25f};
    for (int i = 0; i < 3; ++i) {
        m = Vec2(hw + (m.x - hw) * kPull[i], hh + (m.y - hh) * kPull[i]);
        out[i] = m;
    }
}

void CScreenMarker::Draw() {
    CBitmapController* rc = g_BitmapController;
    platform::SpriteBatch* sprite = rc ? rc->GetSprite() : nullptr;
    SetWorldIdentity();
    // A marker off screen shows no flare at all.
    if (!sprite || !IsPointOnScreen(Position)) return;
    CTexture* flare = g_ResourceManager ? g_ResourceManager->m_Tex115 : nullptr;
    if (!flare) return;
    // Someone else's open batch is left open.
    const bool began = sprite->Begin();
    Vec3 p;
    ProjectToScreen(&p, Position);
    Vec2 at[3];
    FlarePositions(at, Vec2(p.x, p.y), static_cast<float>(g_HalfScreenWidth), static_cast<float>(g_HalfScreenHeight));
    const platform::Rect cell{0, 0, 32, 32};
    static const struct {
        float scale;
        uint32_t color;
    } kSprites[3] = {{8, 0xFFFFFFFFu}, {1, 0xFF00FF00u}, {2, 0xFFFF0000u}};
    // Each sprite draws the same 32 x 32 cell, with its own scale and colour from kSprites.
    for (int i = 0; i < 3; ++i) flare->Draw_core(1, at[i], &cell, kSprites[i].scale, kSprites[i].color);
    if (began) sprite->End();
}
