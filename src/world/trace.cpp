/*
 * Implements a trail that appends its position to a 64-point path after each update. It draws the
 * pieces between consecutive points in path order. A share from PieceShare, growing towards the
 * newest piece, sets each piece's width or opacity according to m_Style.
 */
#include "world/trace.h"

#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "world/effect.h"

const char* const kTraceTextures[2] = {"trace_0", "trace_1"};

CTrail::CTrail() { m_Points.SetLimit(kPoints); }

void CTrail::Update() {
    CTask::Update();
    m_Points.Push(Position);
}

// The share never reaches 1: with 64 points, piece 0 gets 0 and the last piece, 62, gets 62 / 65,
// about 0.95.
float CTrail::PieceShare(uint32_t i, uint32_t n) { return static_cast<float>(i) / static_cast<float>(n + 1); }

void CTrail::Draw() {
    if (!GetRendererDevice()) return;
    CBitmapController& rc = *g_BitmapController;
    const uint32_t n = m_Points.Size();
    // A single point makes no piece.
    if (n < 2) return;
    // The fading band uses trace_1; every other style uses trace_0.
    platform::Texture* band = FindDeviceTexture(kTraceTextures[m_Style == kStyleFadingBand ? 1 : 0]);
    if (m_Style == kStyleLine || m_Style == kStyleDoubleBand) SetWorldIdentity();
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const Vec3& a = m_Points.At(i);
        const Vec3& b = m_Points.At(i + 1);
        const float share = PieceShare(i, n);
        switch (m_Style) {
            case kStyleBand: rc.DrawBillboardRotated(a, b, share * 0.1f, band, 0, 0, 1, 0, 1, 1, 1, 1); break;
            case kStyleFadingBand: rc.DrawBillboardRotated(a, b, 0.1f, band, 0, 0, 1, 0, share, 1, 1, 1); break;
            case kStyleLine: rc.DrawLine3D(a, b, share, 1, 1, 1); break;
            case kStyleDoubleBand: rc.DrawBillboardPair(a, b, 0.05f, band, 1, share, 1, 1, 1); break;
            // An unknown style ends the draw at its first piece, so nothing is drawn.
            default: return;
        }
    }
}
