// The cut-in: a panel that slides in from one side of the screen when a
// player triggers a special move or a weapon change, with an optional
// portrait and the sound "overweapon". Cut-ins live in g_OverlayTasks,
// whose walk in the draw step steps, draws and deletes them; several may
// show at once. Made on the main thread under the frame lock (messages from
// the network are applied there too).
#pragma once
#include <cstdint>

#include "engine/task.h"
#include "render/texture.h"

class CCutIn : public CTask {
public:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 307;
    static constexpr int kSlideStep = 18;   // pixels a frame
    static constexpr int kHoldFrames = 30;
    static constexpr int kFadeFrames = 60;

    // A panel of the usual size, centred vertically. side 0 enters from the
    // left, anything else from the right. Returns the panel task (owned by
    // the overlay list).
    static CCutIn* Open(CTexture* panel, CTexture* portrait, int side);
    static CCutIn* Create(int width, int height, int y, CTexture* panel, CTexture* portrait, int side);

    void Draw() override;
    void Update() override;

    CResourceRef<CTexture> m_Texture;
    int32_t m_Phase = 0;
    int32_t m_Side = 0;
    int32_t m_Width = kWidth;
    int32_t m_Height = kHeight;
    int32_t m_Top = 0;
    int32_t m_OffsetX = 0;  // added to x when drawing
};

class CCutInPortrait : public CTask {
public:
    static constexpr int kSlideStep = 18;
    static constexpr int kRiseStep = 4;
    static constexpr int kPauseFrames = 30;
    static constexpr int kHoldFrames = 240;
    static constexpr int kFadeFrames = 120;
    static constexpr float kStartY = 350;
    static constexpr float kLeftStartX = -208;
    static constexpr float kLeftStopX = 134;
    static constexpr int kRightStopFromEdge = 282;
    static constexpr float kRightStopY = 32;
    static constexpr int kLeftStopFromBottom = 42;

    void Draw() override;
    void Update() override;

    CResourceRef<CTexture> m_Texture;
    int32_t m_Phase = 0;
    int32_t m_Side = 0;
    int32_t m_Pause = 0;  // frames left without an update
};

// Ends every open cut-in and cut-in portrait (a player's effects cleared).
void KillCutIns();
