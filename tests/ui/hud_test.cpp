// What the HUD draws for a player state (written down by a recording
// painter), the score panel, the badges the draw step steps, the HUD's own
// objects, and the draws it makes on the null device.
#include <string>
#include <vector>

#include "hud_support.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "ui/portrait.h"
#include "ui/sprite2d.h"
#include "world/camera.h"
#include "world/trace.h"

using namespace hud_test;

namespace {

using Ops = std::vector<std::string>;

// The radar's shade box and its two cross lines, crossing at 56,56 in the middle of the 96x96 box
// at 8,8.
const char* const kRadarFrame[] = {
    "box 8,8 96x96",
    "line 56,8 56,104 (0.75,0.5,0.5,0)",
    "line 8,56 104,56 (0.75,0.5,0.5,0)",
};

// The ops after the radar's frame, up to the end.
Ops RadarSigns(const Ops& ops) {
    // Everything after the horizontal cross line is a player sign; if that line never comes, the
    // test fails and no signs are returned.
    for (size_t i = 0; i < ops.size(); ++i)
        if (ops[i] == kRadarFrame[2]) return Ops(ops.begin() + long(i) + 1, ops.end());
    ADD_FAILURE() << "no radar";
    return {};
}

TEST_F(Players, WholeHudForOnePlayerState) {
    const Vec3 at(100, 0, 100);
    CPlayer* p = Alive(2, at);
    p->m_HitPoints = 87;
    p->m_Gauge = 40;
    Arm(p, "M4", "RIFLE", 12, 30);
    Alive(0, at + Vec3(5, 0, 5));           // the local player's own slot: never on the radar
    Alive(3, at + Vec3(10, 0, 20));         // ahead and to the right
    Alive(4, at + Vec3(47.9f, 12, 0));      // at the right edge, above
    Alive(5, at + Vec3(48, 0, 0));          // just outside
    Alive(6, at + Vec3(0, -10, -47.9f));    // at the bottom edge, below
    g_Players[7]->Position = at + Vec3(1, 0, 1);  // not alive

    Recorder r;
    DrawHUD(2, r);
    const Ops expected = {
        "box 8,426 110x46",
        "text0 16,454 HEALTH yellow",
        "text1R 112,437 87",
        "box 124,426 110x46",
        "text0 132,454 MANA yellow",
        "text1R 228,437 40",
        "box 432,426 200x46",
        "text0 440,443 M4 yellow",
        "text0 445,454 RIFLE yellow",
        "text1R 624,437 12/30",
        kRadarFrame[0],
        kRadarFrame[1],
        kRadarFrame[2],
        "point 56,56",  // the viewed player itself
        "point 66,36",
        "line 101,54 106,54",
        "line 103,54 103,58",
        "line 54,105 59,105",
        "line 56,105 56,101",
    };
    EXPECT_EQ(r.ops, expected);
}

// Skipping six ops passes the health and gauge panels, three each; dropping the last three assumes
// the radar frame ends the list, as it does with no other player alive. At width 800 the weapon
// panel moves 160 right and 120 down, e.g. 432,426 to 592,546.
TEST_F(Players, PanelsFollowTheStateAndTheScreenSize) {
    struct Row {
        const char* name;
        int width;
        bool armed;
        int rounds;
        Ops weaponOps;  // what lies between the gauge panel and the radar
    };
    const Row rows[] = {
        {"unarmed", 640, false, 0, {}},
        {"blade: no counter", 640, true, -1,
         {"box 432,426 200x46", "text0 440,443 B yellow", "text0 445,454 BLADE yellow"}},
        {"empty magazine", 640, true, 0,
         {"box 432,426 200x46", "text0 440,443 B yellow", "text0 445,454 BLADE yellow", "text1R 624,437 0/30"}},
        {"800 x 600", 800, true, 7,
         {"box 592,546 200x46", "text0 600,563 B yellow", "text0 605,574 BLADE yellow", "text1R 784,557 7/30"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetScreenSize(row.width);
        CPlayer* p = g_Players[1];
        p->m_CurrentWeapon = nullptr;
        if (row.armed) Arm(p, "B", "BLADE", row.rounds, 30);
        Recorder r;
        DrawHUD(1, r);
        ASSERT_GE(r.ops.size(), 6u + 3u);
        const Ops between(r.ops.begin() + 6, r.ops.end() - 3);
        EXPECT_EQ(between, row.weaponOps);
        // The health box follows the screen height: 480 - 54 = 426, and 600 - 54 = 546.
        EXPECT_EQ(r.ops[0], "box 8," + std::to_string(g_ScreenHeight - 54) + " 110x46");
    }
}

// The large font has no minus: a dead player's hit points, at zero or below,
// read 0, never the number without its sign; the living read as they are.
TEST_F(Players, HealthOfADeadPlayerReadsZero) {
    struct Row {
        int hitPoints;
        bool alive;
        const char* shown;
    };
    const Row rows[] = {
        {-1, false, "0"}, {-13, false, "0"}, {-200, false, "0"}, {0, false, "0"}, {1, true, "1"}, {250, true, "250"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hitPoints);
        CPlayer* p = g_Players[4];
        p->State = row.alive ? CTask::kAlive : CTask::kDead;
        p->m_HitPoints = row.hitPoints;
        p->m_Gauge = 30;
        Recorder r;
        DrawHUD(4, r);
        ASSERT_GE(r.ops.size(), 6u);
        // Ops 1 and 2 are the health label and value; op 5 checks that the gauge value is
        // unchanged by the health case.
        EXPECT_EQ(r.ops[1], "text0 16,454 HEALTH yellow");
        EXPECT_EQ(r.ops[2], std::string("text1R 112,437 ") + row.shown);
        EXPECT_EQ(r.ops[5], "text1R 228,437 30");
    }
}

// One recorder collects from every call, so a single op from any of them fails the test. The calls
// cover a dropped step for both panels, slot 16 just past the sixteen slots, slot -1, and a slot
// whose player was deleted.
TEST_F(Players, NothingOnADroppedStepOrForNoPlayer) {
    Alive(2, Vec3());
    Recorder r;
    g_DropFrame = 1;
    DrawHUD(2, r);
    DrawTeamPanel(r);
    g_DropFrame = 0;
    DrawHUD(16, r);
    DrawHUD(-1, r);
    delete g_Players[5];
    g_Players[5] = nullptr;
    DrawHUD(5, r);
    EXPECT_TRUE(r.ops.empty());
}

// Both rows must put slot 3, 10 units along +x, at 56,46, ten pixels above the centre. The unary
// plus turns the lambda into a plain function pointer for the demo hook.
TEST_F(Players, RadarTurnsWithTheViewedPlayer) {
    // Turned a quarter to the right (facing +x): a player at +x is straight ahead (up).
    CPlayer* p = Alive(1, Vec3());
    Alive(3, Vec3(10, 0, 0));
    struct Row {
        const char* name;
        bool demo;
        Vec3 rotation, direction;
    };
    const Row rows[] = {
        {"by rotation", false, Vec3(0, 0.5f, 0), Vec3(0, 0, 1)},
        // A replay turns the map by the facing direction instead of the rotation.
        {"by facing in a demo", true, Vec3(0, 0, 0), Vec3(1, 0, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_PlayerWorld.IsDemoPlaying = row.demo ? +[] { return true; } : nullptr;
        p->Rotation = row.rotation;
        p->Direction = row.direction;
        Recorder r;
        DrawHUD(1, r);
        EXPECT_EQ(RadarSigns(r.ops), Ops({"point 56,56", "point 56,46"}));
    }
}

// With no current weapon, the weapon panel is left out. Lock-on adds a box and a texture strip,
// and distanceTarget 3 adds a second box with "Dist", the distance and "m". The distance from the
// origin to (10,0,20) is sqrt(100 + 400), written as 22.36.
TEST_F(Players, ReadoutsAboveTheCentreWhenSet) {
    CPlayer* p = Alive(2, Vec3(0, 0, 0));
    Alive(3, Vec3(10, 0, 20));
    p->m_CurrentWeapon = nullptr;
    g_HUDReadouts.lockOn = 1;
    g_HUDReadouts.distanceTarget = 3;
    Recorder r;
    DrawHUD(2, r);
    ASSERT_GE(r.ops.size(), 6u);
    const Ops tail(r.ops.end() - 6, r.ops.end());
    EXPECT_EQ(tail, Ops({"box 162,120 94x25", "texrect null 170,128 [0,44,128,55] yellow", "box 162,148 94x25",
                         "float 236,156 22.36", "text0 242,156 m yellow", "text0 170,156 Dist yellow"}));
    // A target outside the slots shows nothing.
    g_HUDReadouts.lockOn = 0;
    g_HUDReadouts.distanceTarget = 99;
    Recorder quiet;
    DrawHUD(2, quiet);
    // Once both readouts are off, the last op is slot 3's radar point.
    EXPECT_EQ(quiet.ops.back(), "point 66,36");
}

// Rows sit 12 pixels apart by slot, so slot 3 lands at 110 + 3 * 12 = 146. Nameless slots draw
// nothing, and kills and deaths are labels at x 488 and 508. The title is pure green at alpha 1.
TEST_F(Players, ScorePanelRowsFollowTheSlots) {
    g_Players[0]->m_Name = "Alice";
    g_Players[0]->m_Kills = 4;
    g_Players[0]->m_Deaths = 1;
    g_Players[3]->m_Name = "Bob";
    g_Players[3]->m_Deaths = 2;
    Recorder r;
    DrawTeamPanel(r);
    EXPECT_EQ(r.ops, Ops({
                         "box 120,90 400x300",
                         "text0 128,98 ALTERNATIVE SIDE (1,0,1,0)",
                         "text0 136,110 Alice",
                         "label 488,110 4",
                         "label 508,110 1",
                         // rows 1 and 2 blank
                         "text0 136,146 Bob",
                         "label 488,146 0",
                         "label 508,146 2",
                     }));
}

// Points five texture handles of the resource manager at fixture-owned textures, through an array
// of member pointers. Indicators 0 to 3 are expected to take the first four in that order and the
// pause indicator the fifth.
class HudObjects : public Players {
protected:
    void SetUp() override {
        Players::SetUp();
        g_Camera = new CCamera();
        g_ResourceManager = new CResourceManager();
        CResourceManager::TextureRef CResourceManager::*const handles[5] = {
            &CResourceManager::m_Tex113, &CResourceManager::m_Tex128, &CResourceManager::m_Tex129,
            &CResourceManager::m_Tex130, &CResourceManager::m_TexVideoPause};
        for (int i = 0; i < 5; ++i) g_ResourceManager->*handles[i] = &textures_[i];
    }
    // The HUD is destroyed before the resource manager and camera it was built with; the base then
    // frees the players.
    void TearDown() override {
        DestroyHUD();
        delete g_ResourceManager;  // the handles give their references back; the fixture owns the textures
        g_ResourceManager = nullptr;
        delete g_Camera;
        g_Camera = nullptr;
        Players::TearDown();
    }
    // Held by the fixture, so they outlive the resource manager deleted in TearDown.
    CTexture textures_[5];
};

TEST_F(HudObjects, CreateAndDestroy) {
    CreateHUD();
    ASSERT_TRUE(g_HUD.trail);
    EXPECT_EQ(g_HUD.trail->Velocity, Vec3(0, 0, 0.1f));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(g_HUD.indicator[i]);
        EXPECT_EQ(g_HUD.indicator[i]->m_Texture, &textures_[i]);
        EXPECT_EQ(g_HUD.indicator[i]->Position, Vec3(544, 19, 0));
    }
    ASSERT_TRUE(g_HUD.pauseIndicator);
    EXPECT_EQ(g_HUD.pauseIndicator->m_Texture, &textures_[4]);
    EXPECT_EQ(g_HUD.pauseIndicator->Position, Vec3(530, 19, 0));
    struct Band {
        int height;
        float alpha, speed;
    };
    const Band bands[2] = {{128, 0.05f, -2}, {256, 0.2f, -1}};
    for (int i = 0; i < 2; ++i) {
        CSprite2D* s = g_HUD.band[i];
        ASSERT_TRUE(s);
        EXPECT_EQ(s->m_Texture, nullptr);
        EXPECT_EQ(s->Position, Vec3(0, 100, 0));
        EXPECT_EQ(s->m_Width, 640);
        EXPECT_EQ(s->m_Height, bands[i].height);
        EXPECT_EQ(s->m_Alpha, bands[i].alpha);
        EXPECT_EQ(s->Velocity, Vec3(0, bands[i].speed, 0));
    }
    // CreateHUD also sets the camera's eye offset.
    EXPECT_EQ(g_Camera->m_EyeOffset, Vec3(0, 1.5f, -3.0f));

    CreateHUD();  // replaces the first set (the sanitizer sees a leak otherwise)
    DestroyHUD();
    EXPECT_FALSE(g_HUD.trail || g_HUD.pauseIndicator || g_HUD.band[0] || g_HUD.band[1]);
    for (CSprite2D* s : g_HUD.indicator) EXPECT_FALSE(s);
    DestroyHUD();  // twice is harmless
}

// Each row records every sprite's Age, calls StepHUDBadges and lists the sprites whose Age
// changed. Indicator 3's position is moved to a marker first, so the follow badge must put it back
// to 544,19. The rows expect a title level to show its badge only while the recorder waits, and no
// badge without a device. Recording wins over playback. During playback, only camera modes 0 to 2
// write a name. The follow badge does not show while the message window is open.
TEST_F(HudObjects, BadgesByTheSituation) {
    CreateHUD();
    CSprite2D* const sprites[5] = {g_HUD.indicator[0], g_HUD.indicator[1], g_HUD.indicator[2], g_HUD.indicator[3],
                                   g_HUD.pauseIndicator};
    struct Row {
        const char* name;
        HUDBadgeSituation s;
        HUDBadge badge;
        std::vector<int> stepped;  // 0..3 the indicators, 4 the pause indicator
        Ops text;
    };
    // Builds a situation from the flags in parameter order; mode is the camera mode.
    auto S = [](bool title, bool waiting, bool device, bool recording, bool playing, bool message, int mode) {
        HUDBadgeSituation s;
        s.titleLevel = title;
        s.recorderWaiting = waiting;
        s.hasDevice = device;
        s.recorderAlive = recording;
        s.demoPlaying = playing;
        s.messageWindowAlive = message;
        s.cameraMode = mode;
        return s;
    };
    const Row rows[] = {
        {"title, recorder waiting", S(true, true, true, false, false, false, 3), kBadgeTitle, {2}, {}},
        {"title only", S(true, false, true, true, true, false, 3), kBadgeNone, {}, {}},
        {"no device", S(false, false, false, true, true, false, 3), kBadgeNone, {}, {}},
        {"recording", S(false, false, true, true, true, false, 0), kBadgeRecording, {0}, {}},
        {"playback, first person", S(false, false, true, false, true, false, 0), kBadgePlayback, {1},
         {"text0 544,42 First Person"}},
        {"playback, free", S(false, false, true, false, true, false, 1), kBadgePlayback, {1},
         {"text0 544,42 Free Look"}},
        {"playback, top-down", S(false, false, true, false, true, false, 2), kBadgePlayback, {1},
         {"text0 534,42 2D Shooting Look"}},
        {"playback, follow", S(false, false, true, false, true, false, 3), kBadgePlayback, {1}, {}},
        {"follow", S(false, false, true, false, false, false, 3), kBadgeFollow, {3, 4}, {}},
        {"follow under the message window", S(false, false, true, false, false, true, 3), kBadgeNone, {}, {}},
        {"first person in play", S(false, false, true, false, false, false, 0), kBadgeNone, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int32_t ages[5];
        for (int i = 0; i < 5; ++i) ages[i] = sprites[i]->Age;
        g_HUD.indicator[3]->Position = Vec3(1, 2, 3);
        Recorder r;
        EXPECT_EQ(StepHUDBadges(row.s, r), row.badge);
        std::vector<int> stepped;
        for (int i = 0; i < 5; ++i)
            if (sprites[i]->Age != ages[i]) stepped.push_back(i);
        EXPECT_EQ(stepped, row.stepped);
        EXPECT_EQ(r.ops, row.text);
        if (row.badge == kBadgeFollow) {
            EXPECT_EQ(g_HUD.indicator[3]->Position, Vec3(544, 19, 0));
        }
    }
}

// The default painter on the null device: the HUD's draws reach the device,
// none on a dropped step, and the portrait is stepped only while alive.
class HudNullDevice : public render_test::RendererFixture {
protected:
    void TearDown() override {
        for (CPlayer*& p : g_Players) {
            delete p;
            p = nullptr;
        }
        RendererFixture::TearDown();
    }
};

// With the default painter on the null device, draws are counted from the device's stats. A dead
// player still gets panels and radar, but the portrait's Age does not move. Once alive, each draw
// steps it by one and places it at 8,292. A dropped step adds no draws and leaves the portrait
// unstepped.
TEST_F(HudNullDevice, DrawsReachTheDeviceUnlessDropped) {
    RENDERER_OPEN(false);
    for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    CPlayer* p = g_Players[4];
    g_Players[9]->State = CTask::kAlive;
    g_Players[9]->Position = Vec3(5, 0, 5);
    g_Players[9]->m_Name = "Nine";
    const int32_t portraitAge = GetPortrait(p)->Age;

    uint64_t before = dev_->Stats().draws;
    DrawHUD(4);  // dead: panels and radar, no portrait step
    const uint64_t hudDraws = dev_->Stats().draws - before;
    EXPECT_GE(hudDraws, 4u);  // at least the three boxes' strips and the radar's lines
    EXPECT_EQ(GetPortrait(p)->Age, portraitAge);

    p->State = CTask::kAlive;
    DrawHUD(4);
    EXPECT_EQ(GetPortrait(p)->Age, portraitAge + 1);
    EXPECT_EQ(GetPortrait(p)->Position, Vec3(8, 292, 0));

    before = dev_->Stats().draws;
    DrawTeamPanel();
    EXPECT_GT(dev_->Stats().draws, before);

    g_DropFrame = 1;
    before = dev_->Stats().draws;
    DrawHUD(4);
    DrawTeamPanel();
    EXPECT_EQ(dev_->Stats().draws, before);
    EXPECT_EQ(GetPortrait(p)->Age, portraitAge + 1);
}

}  // namespace
