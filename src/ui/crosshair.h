// CCrosshair: four short lines round the screen centre whose gap widens with
// the current weapon spread, and the hit marker that flashes for half a
// second when the server reports that the local player's shot hit.
// One singleton, made by engine start-up (g_Crosshair).
#pragma once
#include "engine/task.h"
#include "platform/video/gfx.h"

class CCrosshair : public CTask {
public:
    static constexpr int kHitMarkerFrames = 30;  // 60 x 0.5
    static constexpr int kMarkerCell = 8;    // each corner of the hit marker is a square this wide
    static constexpr int kMarkerReach = 10;  // the corners' outer edges, from the centre

    CCrosshair();

    void Draw() override;
    void Update() override;

    // The network client calls this when the server says our shot hit; a
    // second hit within the fade restarts it.
    void ShowHitMarker();
    // The draw step sets the local player's current weapon spread each frame
    // before the crosshair's frame step.
    void SetSpread(float spread) { m_Spread = spread; }

    // The gap between the centre and each line, and the line length, for a
    // spread on a screen of the given width (pixels).
    static int GapFor(float spread, int screenWidth);
    static int LineLengthFor(int screenWidth) { return screenWidth / 80; }
    // The square round the screen centre that the lines at the widest spread
    // a weapon reaches and the hit marker stay within; Draw centres on it.
    static platform::Rect Cell();

    float m_Spread = 0;
    float m_Red = 0, m_Green = 1, m_Blue = 0;
    CTask m_HitTimer;  // dead while no marker shows
};

extern CCrosshair* g_Crosshair;
