// The head-up display of play: health and gauge panels at the lower left,
// the weapon panel at the lower right, the viewed player's portrait, a radar
// of the other players at the top left, and (while Tab is held) the score
// panel. It shows the slot player g_Players[watched].
//
// CreateHUD also makes the HUD's own screen objects: the trail, the badge
// sprites at the top right and two scrolling bands. They live until
// DestroyHUD; the draw step steps the badges through StepHUDBadges.
//
//   CreateHUD();                              // start-up, after the completion list
//   DrawHUD(g_WatchedPlayer);                 // draw step, camera modes 0 and 2
//   if (g_ShowTeamPanel) DrawTeamPanel();
//   DestroyHUD();                             // shut-down
#pragma once
#include <cstdint>

#include "platform/video/gfx.h"

class CPlayer;
class CScreenOverlay;
class CSprite2D;
class CTexture;
class CTrail;

// Where the HUD's drawing goes: the renderer's 2D helpers and the
// sprite-font text. The default one draws; tests record instead.
class CHUDPainter {
public:
    virtual ~CHUDPainter() = default;
    // DrawShadeBox: a rounded box, black at alpha 0.3.
    virtual void ShadeBox(int x, int y, int w, int h);
    virtual void Line(int x1, int y1, int x2, int y2, float a, float r, float g, float b);
    virtual void Point(int x, int y, float a, float r, float g, float b);
    // font 0 the small font, 1 the large one; right-aligned texts end at x.
    // Alpha 1.
    virtual void Text(int font, bool right, int x, int y, const char* text, float r, float g, float b);
    virtual void LabelNumber(int x, int y, int value);  // DrawLabelNumber, alpha 1
    virtual void Float(int x, int y, float value);      // DrawFloat, alpha 1
    virtual void TextureRect(CTexture* texture, int x, int y, const platform::Rect& source, float r, float g,
                             float b);
};

// The HUD's screen objects (all null outside CreateHUD .. DestroyHUD).
struct HUDObjects {
    CTrail* trail = nullptr;             // velocity (0, 0, 0.1); "/test ray n" sets its style
    CSprite2D* indicator[4] = {};        // "113", "128", "129", "130" at (W - 96, 19)
    CSprite2D* pauseIndicator = nullptr; // "video_pause" at (W - 110, 19)
    CSprite2D* band[2] = {};             // untextured, at (0, 100), W x 128 and W x 256, scrolling up
};
extern HUDObjects g_HUD;

// Two readouts of the HUD that no part of the game sets yet (both stay at
// rest): while lockOn is positive the lock-on strip of texture "107" shows
// above the centre; while distanceTarget is a slot index (0..15) the
// distance from the viewed player to that player shows below it.
struct HUDReadouts {
    int32_t lockOn = 0;
    int32_t distanceTarget = -1;
};
extern HUDReadouts g_HUDReadouts;

// Makes the objects above from the resource manager's preloaded textures
// and sets the camera's eye offset to (0, 1.5, -3). A second call replaces
// the first set.
void CreateHUD();
// Deletes them: the portraits, then trail, pause indicator, indicator 4, 2, 3,
// 1, band 1, band 2.
void DestroyHUD();

// The portrait window of a client-side player (the sixteen slots and the
// local player), made at its first use; the HUD places and steps the viewed
// player's. Null for any other player. DestroyHUD deletes them.
CScreenOverlay* GetPortrait(const CPlayer* player);
// A player back in play: its portrait starts over.
void ResetPortrait(const CPlayer* player);

// The HUD of g_Players[watched]; nothing on a dropped step, for an index
// outside 0..15 or an empty slot. The large font has no minus: a number
// panel shows 0 for a value below it (a dead player's hit points).
void DrawHUD(int watched);
void DrawHUD(int watched, CHUDPainter& painter);
// The score panel: every named slot's name, kills and deaths.
void DrawTeamPanel();
void DrawTeamPanel(CHUDPainter& painter);
// Where the score panel writes: its title down to the last named slot's
// row, the numbers' digits included (within its shaded box).
platform::Rect TeamPanelTextRect();

// The badges the draw step shows at the top right. Which one depends on
// the situation; the draw step gathers it from the level, the demo
// recorder and player, the renderer, the camera and the message window.
enum HUDBadge : int32_t { kBadgeNone, kBadgeTitle, kBadgeRecording, kBadgePlayback, kBadgeFollow };
struct HUDBadgeSituation {
    bool titleLevel = false;       // the current level is "os"
    bool recorderWaiting = false;  // the demo recorder waits for its level
    bool hasDevice = false;        // the renderer has a device
    bool recorderAlive = false;    // a demo is being recorded
    bool demoPlaying = false;      // the demo player is alive
    bool messageWindowAlive = false;
    int32_t cameraMode = 0;
};
// The badges' sprites: title "129" (indicator 3), recording "113"
// (indicator 1), playback "128" (indicator 2); in the follow mode "130"
// (indicator 4) with the pause indicator.
// Gives the chosen badge(s) their frame step; during playback also writes
// the camera mode's name below them. Returns the badge chosen.
HUDBadge StepHUDBadges(const HUDBadgeSituation& situation);
HUDBadge StepHUDBadges(const HUDBadgeSituation& situation, CHUDPainter& painter);
