/*
 * Draws the play HUD through a replaceable painter and owns the HUD's screen objects and portrait
 * windows. CreateHUD first tears down any earlier set, then builds the global trail, badge sprites
 * and bands; DestroyHUD deletes them together with the portraits made on demand. DrawHUD,
 * DrawTeamPanel and StepHUDBadges each come in two forms: one uses a shared default painter that
 * forwards to the bitmap controller and sprite-font routines, and one takes any painter, so the
 * layout code is the same for both. The panels read the watched player and the global slot table
 * on every call; only the objects and portraits persist between calls.
 */
#include "ui/hud.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/spritefont.h"
#include "render/texture.h"
#include "ui/portrait.h"
#include "ui/sprite2d.h"
#include "world/camera.h"
#include "world/player.h"
#include "world/trace.h"
#include "world/weapon.h"

HUDObjects g_HUD;
HUDReadouts g_HUDReadouts;

// ---- the default painter ----

void CHUDPainter::ShadeBox(int x, int y, int w, int h) {
    // Each primitive does nothing while g_BitmapController is null, so HUD code can run before the
    // renderer exists.
    if (g_BitmapController) g_BitmapController->DrawShadeBox(x, y, w, h);
}

void CHUDPainter::Line(int x1, int y1, int x2, int y2, float a, float r, float g, float b) {
    if (g_BitmapController) g_BitmapController->DrawLine2D(x1, y1, x2, y2, a, r, g, b);
}

void CHUDPainter::Point(int x, int y, float a, float r, float g, float b) {
    if (g_BitmapController) g_BitmapController->DrawPoint2D(x, y, a, r, g, b);
}

void CHUDPainter::Text(int font, bool right, int x, int y, const char* text, float r, float g, float b) {
    // Font 1 selects the "2" text routines and any other value the plain ones; right selects the
    // right-aligned variant of either.
    if (font == 1) {
        if (right) {
            DrawSpriteText2Right(x, y, text, 1.0f, r, g, b);
        } else {
            DrawSpriteText2(x, y, text, 1.0f, r, g, b);
        }
    } else if (right) {
        DrawSpriteTextRight(x, y, text, 1.0f, r, g, b);
    } else {
        DrawSpriteText(x, y, text, 1.0f, r, g, b);
    }
}

void CHUDPainter::LabelNumber(int x, int y, int value) { DrawLabelNumber(x, y, value, 1.0f); }

void CHUDPainter::Float(int x, int y, float value) { DrawFloat(x, y, value, 1.0f); }

void CHUDPainter::TextureRect(CTexture* texture, int x, int y, const platform::Rect& source, float r, float g,
                              float b) {
    // A null texture draws nothing; the tint is applied at full alpha.
    if (texture) texture->DrawRect(x, y, source, ColorFromFloats(1.0f, r, g, b));
}

namespace {

// Made on first use and shared by every overload that takes no painter.
CHUDPainter& DefaultPainter() {
    static CHUDPainter painter;
    return painter;
}

// The label colour of the panels.
constexpr float kLabelR = 0.75f, kLabelG = 0.75f, kLabelB = 0.0f;

// The radar square spans 8..104 on both axes, so its centre is 8 + 96 / 2 = 56.
constexpr int kRadarLeft = 8, kRadarSize = 96, kRadarCentre = 56;
constexpr float kRadarReach = 48.0f;  // world units (1 unit = 1 pixel) from the centre
// A height difference of at least this many units marks a player as above or below instead of
// level.
constexpr float kRadarHeightMark = 10.0f;

// Also nulls the caller's pointer, so a later DestroyHUD or CreateHUD finds nothing left to delete
// twice.
template <typename T>
void DeleteObject(T*& object) {
    delete object;
    object = nullptr;
}

// Reads a preloaded texture through a pointer to a member of the resource manager; null when there
// is no manager.
CTexture* PreloadedTexture(CResourceManager::TextureRef CResourceManager::*handle) {
    return g_ResourceManager ? (g_ResourceManager->*handle).Get() : nullptr;
}

// A 110x46 box whose top is 54 pixels above the bottom edge, with the label in the small font at
// the left and the value right-aligned at left + 104 in the large font.
void DrawNumberPanel(CHUDPainter& painter, int left, const char* label, int value) {
    const int h = g_ScreenHeight;
    char text[16];
    painter.ShadeBox(left, h - 54, 110, 46);
    painter.Text(0, false, left + 8, h - 26, label, kLabelR, kLabelG, kLabelB);
    // Drawn without its sign, -13 would read as 13.
    std::snprintf(text, sizeof text, "%d", std::max(value, 0));
    painter.Text(1, true, left + 104, h - 43, text, 1, 1, 1);
}

// Anchored to the right edge: a 200-wide box from W - 208, the model code and name on two label
// rows, and rounds/magazine right-aligned at W - 16.
void DrawWeaponPanel(CHUDPainter& painter, const CWeapon& weapon) {
    const int w = g_ScreenWidth, h = g_ScreenHeight;
    painter.ShadeBox(w - 208, h - 54, 200, 46);
    painter.Text(0, false, w - 200, h - 37, weapon.m_ModelCode.c_str(), kLabelR, kLabelG, kLabelB);
    painter.Text(0, false, w - 195, h - 26, weapon.m_Name.c_str(), kLabelR, kLabelG, kLabelB);
    // The blade's rounds are negative: it has no counter.
    if (weapon.m_Rounds < 0) return;
    char text[255];
    // For example, 12 rounds of a 30-round magazine prints "12/30".
    std::snprintf(text, sizeof text, "%d/%d", weapon.m_Rounds, weapon.m_MagazineSize);
    painter.Text(1, true, w - 16, h - 43, text, 1, 1, 1);
}

// Both readouts sit left of the screen centre and above it: the lock-on strip at 120 pixels up,
// the distance at 92.
void DrawReadouts(CHUDPainter& painter, const CPlayer& p) {
    const int hw = g_HalfScreenWidth, hh = g_HalfScreenHeight;
    if (g_HUDReadouts.lockOn > 0) {
        painter.ShadeBox(hw - 158, hh - 120, 94, 25);
        painter.TextureRect(g_ResourceManager ? g_ResourceManager->GetTexture("107") : nullptr, hw - 150, hh - 112,
                            platform::Rect{0, 44, 128, 55}, kLabelR, kLabelG, kLabelB);
    }
    const CPlayer* target = GetPlayer(g_HUDReadouts.distanceTarget);
    if (!target) return;
    painter.ShadeBox(hw - 158, hh - 92, 94, 25);
    // The distance is the full 3D length between the two positions, height included.
    painter.Float(hw - 84, hh - 84, platform::Vec3Length(target->Position - p.Position));
    painter.Text(0, false, hw - 78, hh - 84, "m", kLabelR, kLabelG, kLabelB);
    painter.Text(0, false, hw - 150, hh - 84, "Dist", kLabelR, kLabelG, kLabelB);
}

// The demo hook is a callable that may be empty, so it is tested before it is called.
bool DemoPlaying() { return g_PlayerWorld.IsDemoPlaying && g_PlayerWorld.IsDemoPlaying(); }

// Draws cross-hairs through the centre, then one mark for each living player, other than the local
// slot, whose rotated offset falls inside the ±48 square.
void DrawRadar(CHUDPainter& painter, const CPlayer& p) {
    painter.ShadeBox(kRadarLeft, kRadarLeft, kRadarSize, kRadarSize);
    const int far = kRadarLeft + kRadarSize;
    painter.Line(kRadarCentre, kRadarLeft, kRadarCentre, far, 0.75f, 0.5f, 0.5f, 0);
    painter.Line(kRadarLeft, kRadarCentre, far, kRadarCentre, 0.75f, 0.5f, 0.5f, 0);

    // While a demo plays the rotation is not replayed, so the facing turns the map.
    const float turn = DemoPlaying() ? Vec2Angle(Vec2(p.Direction.x, p.Direction.z)) : -p.Rotation.y;
    const int32_t own = g_LocalPlayer ? g_LocalPlayer->m_LocalId : -1;
    for (int i = 0; i < CPlayer::kSlotCount; ++i) {
        const CPlayer* other = g_Players[i];
        if (i == own || !other || !other->IsAlive()) continue;
        // Z is negated so that a larger world z gives a smaller screen y, which is up. With no
        // turn, a player 10 right and 20 ahead gives d = (10, -20) and a mark at (66, 36).
        Vec2 d(other->Position.x - p.Position.x, -(other->Position.z - p.Position.z));
        Vec2Rotate(&d, turn);
        // The bounds are strict, so an offset of exactly 48 is left off the map.
        if (!(d.x > -kRadarReach && d.x < kRadarReach && d.y > -kRadarReach && d.y < kRadarReach)) continue;
        // The cast truncates toward zero: d.x = -0.5 gives 55.5 and then 55.
        const int x = static_cast<int>(d.x + kRadarCentre), y = static_cast<int>(d.y + kRadarCentre);
        // A positive height means the other player is higher; anything within ±10 is drawn as a
        // single point.
        const float height = other->Position.y - p.Position.y;
        if (height >= kRadarHeightMark) {  // above: a "T"
            painter.Line(x - 2, y - 2, x + 3, y - 2, 1, 1, 1, 1);
            painter.Line(x, y - 2, x, y + 2, 1, 1, 1, 1);
        } else if (height <= -kRadarHeightMark) {  // below: upside down
            painter.Line(x - 2, y + 2, x + 3, y + 2, 1, 1, 1, 1);
            painter.Line(x, y + 2, x, y - 2, 1, 1, 1, 1);
        } else {
            painter.Point(x, y, 1, 1, 1, 1);
        }
    }
}

// Copes with a badge sprite that CreateHUD has not made.
void StepSprite(CSprite2D* sprite) {
    if (sprite) sprite->Frame();
}

}  // namespace

// ---- creation ----

void CreateHUD() {
    // Deletes any earlier set, portraits included, so a repeated call neither leaks nor keeps
    // stale sprites.
    DestroyHUD();
    const float w = static_cast<float>(g_ScreenWidth);
    g_HUD.trail = new CTrail();
    const Vec3 trailVelocity(0, 0, 0.1f);
    g_HUD.trail->SetVelocity(&trailVelocity);

    // Indicator slots 0..3 take these four textures in this order, and StepHUDBadges picks them by
    // index. Without a resource manager each sprite gets a null texture.
    CResourceManager::TextureRef CResourceManager::*const indicators[4] = {
        &CResourceManager::m_Tex113, &CResourceManager::m_Tex128, &CResourceManager::m_Tex129,
        &CResourceManager::m_Tex130};
    for (int i = 0; i < 4; ++i) {
        g_HUD.indicator[i] = new CSprite2D(PreloadedTexture(indicators[i]), Vec3(w - 96, 19, 0));
    }
    // Sits 14 pixels further left than the indicators.
    g_HUD.pauseIndicator = new CSprite2D(PreloadedTexture(&CResourceManager::m_TexVideoPause), Vec3(w - 110, 19, 0));

    // Faint white bands that scroll up and come back at the bottom.
    struct Band {
        int height;
        float alpha;
        float speed;
    };
    // The 128-high band, at alpha 0.05, climbs at twice the speed of the 256-high one at alpha
    // 0.2.
    const Band bands[2] = {{128, 0.05f, -2.0f}, {256, 0.2f, -1.0f}};
    for (int i = 0; i < 2; ++i) {
        CSprite2D* s = new CSprite2D(nullptr, Vec3(0, 100, 0), g_ScreenWidth, bands[i].height, false, true,
                                     bands[i].alpha, 1, 1, 1);
        const Vec3 v(0, bands[i].speed, 0);
        s->SetVelocity(&v);
        g_HUD.band[i] = s;
    }
    if (g_Camera) g_Camera->m_EyeOffset = Vec3(0, 1.5f, -3.0f);
}

namespace {

// The sixteen slots' portraits, then the local player's.
std::unique_ptr<CScreenOverlay> s_Portraits[CPlayer::kSlotCount + 1];

// Maps a player to its array index: the local player to the extra last entry (kSlotCount), and a
// slot player to its id only if the slot table holds that very pointer at that id. Anything else
// maps to -1.
int PortraitIndex(const CPlayer* player) {
    if (!player) return -1;
    // The local player is checked first, so it keeps the last entry even if it also sits in a
    // slot.
    if (player == g_LocalPlayer) return CPlayer::kSlotCount;
    const int32_t id = player->m_Id;
    return id >= 0 && id < CPlayer::kSlotCount && g_Players[id] == player ? id : -1;
}

}  // namespace

CScreenOverlay* GetPortrait(const CPlayer* player) {
    const int i = PortraitIndex(player);
    if (i < 0) return nullptr;
    // Made on its first request and placed at overlay slot 0; it lives until DestroyHUD.
    if (!s_Portraits[i]) {
        s_Portraits[i] = std::make_unique<CScreenOverlay>();
        const platform::Rect slot = CScreenOverlay::Slot(0);
        s_Portraits[i]->SetPosition(Vec3(float(slot.left), float(slot.top), 0.0f));
    }
    return s_Portraits[i].get();
}

void ResetPortrait(const CPlayer* player) {
    // Because it goes through GetPortrait, a reset also creates the window if none exists yet.
    if (CScreenOverlay* portrait = GetPortrait(player)) portrait->Reset();
}

void DestroyHUD() {
    // Portraits go first, then each object in a fixed order; every pointer is nulled, so g_HUD
    // reads empty afterwards.
    for (auto& portrait : s_Portraits) portrait.reset();
    DeleteObject(g_HUD.trail);
    DeleteObject(g_HUD.pauseIndicator);
    DeleteObject(g_HUD.indicator[3]);
    DeleteObject(g_HUD.indicator[1]);
    DeleteObject(g_HUD.indicator[2]);
    DeleteObject(g_HUD.indicator[0]);
    DeleteObject(g_HUD.band[0]);
    DeleteObject(g_HUD.band[1]);
}

// ---- drawing ----

void DrawHUD(int watched) { DrawHUD(watched, DefaultPainter()); }

void DrawHUD(int watched, CHUDPainter& painter) {
    // A dropped frame skips the whole HUD, before any player lookup.
    if (g_DropFrame) return;
    CPlayer* p = GetPlayer(watched);
    if (!p) {
        // The draw step asks every step: say it once per bad index.
        static int reported = 0;
        if (watched != reported && (watched < 0 || watched >= CPlayer::kSlotCount) && g_ConsolePrint) {
            char line[64];
            std::snprintf(line, sizeof line, "DrawHUD: no player %d.", watched);
            g_ConsolePrint(line);
        }
        // The index is remembered even when nothing is printed, so a run of the same bad index
        // prints once. For example, -1 on every step prints once, while -1, an empty in-range
        // slot, then -1 again prints twice.
        reported = watched;
        return;
    }
    // Health at x 8 and mana at x 124 sit side by side: 8 + 110 leaves a 6-pixel gap.
    DrawNumberPanel(painter, 8, "HEALTH", p->m_HitPoints);
    DrawNumberPanel(painter, 124, "MANA", p->m_Gauge);
    if (const CWeapon* weapon = p->GetCurrentWeapon()) DrawWeaponPanel(painter, *weapon);
    // A dead player shows no portrait. A living one's portrait is placed at slot 0 again and
    // stepped on every drawn step.
    if (CScreenOverlay* portrait = p->IsAlive() ? GetPortrait(p) : nullptr) {
        const platform::Rect slot = CScreenOverlay::Slot(0);
        portrait->SetPosition(Vec3(float(slot.left), float(slot.top), 0));
        portrait->Frame();
    }
    // The radar and readouts are relative to the watched player, which need not be the local one.
    DrawRadar(painter, *p);
    DrawReadouts(painter, *p);
}

namespace {

// A 400x300 panel centred on screen. Name rows start 20 below its top with a 12-pixel pitch, so
// slot 15's row lies at top + 200.
constexpr int kPanelWidth = 400, kPanelHeight = 300;
constexpr int kPanelTitleInset = 8, kPanelFirstRow = 20, kPanelRowPitch = 12;
constexpr int kPanelNameX = 16, kPanelKillsX = 368, kPanelDeathsX = 388;

// The panel's box, centred.
platform::Rect TeamPanelBox() {
    const int x0 = (g_ScreenWidth - kPanelWidth) / 2, y0 = (g_ScreenHeight - kPanelHeight) / 2;
    return platform::Rect{x0, y0, x0 + kPanelWidth, y0 + kPanelHeight};
}

// A slot counts only if it is filled and named. Rows are placed by slot index, not by count, so
// unnamed slots leave gaps.
const CPlayer* NamedSlot(int i) {
    const CPlayer* p = g_Players[i];
    return p && !p->m_Name.empty() ? p : nullptr;
}

}  // namespace

// Starts from the title row and the deaths column's digit width, then for each named slot lowers
// the bottom to that row's digits and widens to fit the longest name.
platform::Rect TeamPanelTextRect() {
    const platform::Rect box = TeamPanelBox();
    int bottom = box.top + kPanelTitleInset + kSmallFontHeight;
    int right = box.left + kPanelDeathsX + kDigitFontWidth;
    // Slots are visited in rising order, so the last named slot sets the bottom: slot 5 gives top
    // + 80 + the digit height.
    for (int i = 0; i < CPlayer::kSlotCount; ++i) {
        const CPlayer* p = NamedSlot(i);
        if (!p) continue;
        // The numbers' digits reach below the names' row.
        bottom = box.top + kPanelFirstRow + kPanelRowPitch * i + kDigitFontHeight;
        // Names start at left + 16, so a long name can push the right edge past the deaths column.
        right = std::max(right, box.left + kPanelNameX + MeasureSpriteText(p->m_Name.c_str()));
    }
    return platform::Rect{box.left + kPanelTitleInset, box.top + kPanelTitleInset, right, bottom};
}

void DrawTeamPanel() { DrawTeamPanel(DefaultPainter()); }

void DrawTeamPanel(CHUDPainter& painter) {
    if (g_DropFrame) return;
    const platform::Rect box = TeamPanelBox();
    const int x0 = box.left, y0 = box.top;
    painter.ShadeBox(x0, y0, kPanelWidth, kPanelHeight);
    painter.Text(0, false, x0 + kPanelTitleInset, y0 + kPanelTitleInset, "ALTERNATIVE SIDE", 0, 1.0f, 0);
    for (int i = 0; i < CPlayer::kSlotCount; ++i) {
        const CPlayer* p = NamedSlot(i);
        if (!p) continue;
        const int y = y0 + kPanelFirstRow + kPanelRowPitch * i;
        painter.Text(0, false, x0 + kPanelNameX, y, p->m_Name.c_str(), 1, 1, 1);
        // Kills at 368 and deaths at 388 give each number column 20 pixels.
        painter.LabelNumber(x0 + kPanelKillsX, y, p->m_Kills);
        painter.LabelNumber(x0 + kPanelDeathsX, y, p->m_Deaths);
    }
}

// ---- badges ----

HUDBadge StepHUDBadges(const HUDBadgeSituation& situation) { return StepHUDBadges(situation, DefaultPainter()); }

// Picks one badge by priority: the title level, then the device check, recording, playback, and
// last the follow camera with no message window. The first case that matches returns.
HUDBadge StepHUDBadges(const HUDBadgeSituation& s, CHUDPainter& painter) {
    // On the title level nothing later is considered, even while a demo records.
    if (s.titleLevel) {
        if (!s.recorderWaiting) return kBadgeNone;
        StepSprite(g_HUD.indicator[2]);
        return kBadgeTitle;
    }
    if (!s.hasDevice) return kBadgeNone;
    if (s.recorderAlive) {
        StepSprite(g_HUD.indicator[0]);
        return kBadgeRecording;
    }
    const int w = g_ScreenWidth;
    if (s.demoPlaying) {
        StepSprite(g_HUD.indicator[1]);
        // On a dropped step the camera name is skipped, but the sprite has already had its frame.
        if (!g_DropFrame) {
            if (s.cameraMode == CCamera::kFirstPerson) painter.Text(0, false, w - 96, 42, "First Person", 1, 1, 1);
            if (s.cameraMode == CCamera::kFree) painter.Text(0, false, w - 96, 42, "Free Look", 1, 1, 1);
            // The longer name starts 10 pixels further left.
            if (s.cameraMode == CCamera::kTopDown) painter.Text(0, false, w - 106, 42, "2D Shooting Look", 1, 1, 1);
        }
        return kBadgePlayback;
    }
    if (s.cameraMode != CCamera::kFollow || s.messageWindowAlive) return kBadgeNone;
    // Indicator 3 is placed at W - 96 again on each step, using the current width rather than the
    // one CreateHUD saw.
    if (g_HUD.indicator[3]) g_HUD.indicator[3]->SetPosition(Vec3(static_cast<float>(w - 96), 19, 0));
    StepSprite(g_HUD.indicator[3]);
    // The follow case is the only one that steps two sprites.
    StepSprite(g_HUD.pauseIndicator);
    return kBadgeFollow;
}
