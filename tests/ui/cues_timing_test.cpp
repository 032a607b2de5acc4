// The timed screen cues: hit marker, cut-in panel and portrait, damage
// indicator and countdown trigger, stepped frame by frame without a device;
// and the crosshair's spread geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"
#include "ui/countdown.h"
#include "ui/crosshair.h"
#include "ui/cutin.h"
#include "ui/damageindicator.h"

namespace {

// ---- crosshair ----

TEST(CuesCrosshair, SpreadWidensTheGap) {
    struct Row {
        float spread;
        int width;
        int gap, length;
    };
    const Row rows[] = {
        {0.0f, 640, 4, 8},
        {0.1f, 640, 28, 8},   // 28.999998 truncated
        {-0.1f, 640, 28, 8},  // the size of the spread, whatever its sign
        {0.02f, 640, 9, 8},   // the product rounds to 5 in single precision
        {0.0f, 800, 5, 10},
        {0.1f, 1024, 30, 12},  // 30.999998 truncated
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "spread " << r.spread << " width " << r.width);
        EXPECT_EQ(CCrosshair::GapFor(r.spread, r.width), r.gap);
        EXPECT_EQ(CCrosshair::LineLengthFor(r.width), r.length);
    }
}

TEST(CuesCrosshair, HitMarkerFadesOverHalfASecondAndRestarts) {
    CCrosshair c;
    EXPECT_TRUE(c.m_HitTimer.IsDead());  // nothing shows before the first hit
    EXPECT_FLOAT_EQ(c.m_Spread, 0.0f);
    EXPECT_FLOAT_EQ(c.m_Green, 1.0f);

    c.ShowHitMarker();
    EXPECT_FLOAT_EQ(c.m_HitTimer.GetFadeRatio(), 1.0f);
    for (int k = 1; k <= 20; ++k) c.Frame();
    EXPECT_FLOAT_EQ(c.m_HitTimer.GetFadeRatio(), 10.0f / 30.0f);

    // A second hit within the fade starts it over.
    c.ShowHitMarker();
    EXPECT_FLOAT_EQ(c.m_HitTimer.GetFadeRatio(), 1.0f);
    for (int k = 1; k < 30; ++k) {
        c.Frame();
        ASSERT_FALSE(c.m_HitTimer.IsDead()) << "frame " << k;
        ASSERT_FLOAT_EQ(c.m_HitTimer.GetFadeRatio(), float(30 - k) / 30.0f);
    }
    c.Frame();
    EXPECT_TRUE(c.m_HitTimer.IsDead());
    EXPECT_TRUE(c.IsAlive());  // the crosshair itself lives on
}

// ---- cut-in ----

class CuesCutIn : public ::testing::Test {
protected:
    void TearDown() override {
        TaskListClear(g_OverlayTasks);
        SetScreenSize(640);
    }
    // Walks the overlay list until pred holds; the number of walks, or -1.
    template <typename Pred>
    static int WalkUntil(Pred pred, int limit = 1000) {
        for (int n = 1; n <= limit; ++n) {
            StepTaskList(g_OverlayTasks);
            if (pred()) return n;
        }
        return -1;
    }
};

TEST_F(CuesCutIn, PanelSlidesInHoldsFadesAndIsDeleted) {
    struct Row {
        int side, width;
        float startX, stopX;
    };
    const Row rows[] = {
        {0, 640, -360, 0},    // the first x above -18
        {1, 640, 640, 280},   // the first x below 640 - 343
        {7, 800, 800, 440},   // any side but 0 is the right; first x below 457
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "side " << r.side << " width " << r.width);
        SetScreenSize(r.width);
        CCutIn* cut = CCutIn::Open(nullptr, nullptr, r.side);
        ASSERT_EQ(g_OverlayTasks.size(), 1u);
        EXPECT_EQ(g_OverlayTasks[0], cut);
        EXPECT_FLOAT_EQ(cut->Position.x, r.startX);
        EXPECT_FLOAT_EQ(cut->Position.y, float((g_ScreenHeight - 307) / 2));
        EXPECT_EQ(cut->m_Width, 360);
        EXPECT_EQ(cut->m_Height, 307);
        EXPECT_TRUE(cut->IsAlive());

        // 18 pixels a frame for 20 frames.
        EXPECT_EQ(WalkUntil([&] { return cut->m_Phase == 1; }), 20);
        EXPECT_FLOAT_EQ(cut->Position.x, r.stopX);
        // Holds 30 frames (fading from the last of them), fades over 60.
        for (int k = 1; k < 30; ++k) {
            StepTaskList(g_OverlayTasks);
            ASSERT_TRUE(cut->IsAlive()) << k;
            ASSERT_FLOAT_EQ(cut->GetFadeRatio(), 1.0f);
        }
        StepTaskList(g_OverlayTasks);
        EXPECT_EQ(cut->State, CTask::kFading);
        EXPECT_FLOAT_EQ(cut->GetFadeRatio(), 59.0f / 60.0f);
        EXPECT_FLOAT_EQ(cut->Position.x, r.stopX);  // no more sliding
        EXPECT_EQ(WalkUntil([&] { return cut->IsDead(); }), 59);
        // The walk after its death deletes it.
        StepTaskList(g_OverlayTasks);
        EXPECT_TRUE(g_OverlayTasks.empty());
    }
}

TEST_F(CuesCutIn, PortraitSlidesPausesMovesAndStops) {
    struct Row {
        int side;
        float startX, stopX, stopY;
        int slideFrames, moveFrames;
    };
    const Row rows[] = {
        // Left: over x = 134, then down until past 480 - 42 (overshooting by 4).
        {0, -208, 152, 442, 20, 23},
        // Right: clamped at 640 - 282, then up, clamped at 32.
        {1, 640, 358, 32, 16, 80},
    };
    CTexture portrait;  // never drawn here
    CTexture* fake = &portrait;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "side " << r.side);
        CCutIn::Open(nullptr, fake, r.side);
        ASSERT_EQ(g_OverlayTasks.size(), 2u);
        auto* face = static_cast<CCutInPortrait*>(g_OverlayTasks[1]);
        EXPECT_EQ(face->m_Texture, fake);
        EXPECT_FLOAT_EQ(face->Position.x, r.startX);
        EXPECT_FLOAT_EQ(face->Position.y, 350.0f);

        EXPECT_EQ(WalkUntil([&] { return face->m_Phase == 1; }), r.slideFrames);
        EXPECT_FLOAT_EQ(face->Position.x, r.stopX);
        EXPECT_EQ(face->m_Pause, 30);
        // The pause freezes it whole: no task update, not even its age.
        const int32_t age = face->Age;
        for (int k = 0; k < 30; ++k) StepTaskList(g_OverlayTasks);
        EXPECT_EQ(face->Age, age);
        EXPECT_FLOAT_EQ(face->Position.y, 350.0f);
        EXPECT_EQ(WalkUntil([&] { return face->m_Phase == 2; }), r.moveFrames);
        EXPECT_FLOAT_EQ(face->Position.x, r.stopX);
        EXPECT_FLOAT_EQ(face->Position.y, r.stopY);
        EXPECT_EQ(face->LifeTimer.total, 240);
        EXPECT_EQ(face->FadeTimer.total, 120);
        // 240 frames shown, fading over 120 (the last shown frame the first).
        EXPECT_EQ(WalkUntil([&] { return face->IsDead(); }), 240 + 119);
        EXPECT_FLOAT_EQ(face->Position.y, r.stopY);
        StepTaskList(g_OverlayTasks);
        EXPECT_TRUE(g_OverlayTasks.empty());
    }
}

// The cut-in's sound, with the manual null sound output.
class CuesSound : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint8_t> tone = torvi_test::ReadBytes(torvi_test::FixturePath("../audio/fixtures/tone_mono.ogg"));
        const std::vector<uint8_t> music =
            torvi_test::ReadBytes(torvi_test::FixturePath("../audio/fixtures/music_stereo.ogg"));
        ASSERT_FALSE(tone.empty());
        ASSERT_FALSE(music.empty());
        dir_.Write("se/overweapon.ogg", std::string(tone.begin(), tone.end()));
        dir_.Write("bgm/plain.ogg", std::string(music.begin(), music.end()));
        previousAudio_ = g_Audio;
        audio_.Initialize(platform::SoundOutputKind::NullManual);
        g_Audio = &audio_;
        g_SoundManager = &manager_;
        g_CurrentBGM = nullptr;
    }
    void TearDown() override {
        TaskListClear(g_OverlayTasks);
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        g_SoundManager = nullptr;
        g_CurrentBGM = nullptr;
        g_Audio = previousAudio_;
    }

    torvi_test::ScopedGameDir dir_;
    CAudio audio_;
    CAudio* previousAudio_ = nullptr;
    CSoundManager manager_;
};

TEST_F(CuesSound, CutInPlaysOverweaponOnceAndTheManagerKeepsTheVoice) {
    g_ResourceManager = new CResourceManager();
    g_ResourceManager->LoadSE("se\\overweapon");
    ASSERT_NE(g_ResourceManager->GetSE("overweapon"), nullptr);
    ASSERT_TRUE(g_ResourceManager->GetSE("overweapon")->IsLoaded());
    CCutIn::Open(nullptr, nullptr, 0);
    EXPECT_EQ(manager_.GetVoiceCount(), 1u);
    CCutIn::Open(nullptr, nullptr, 1);
    EXPECT_EQ(manager_.GetVoiceCount(), 2u);
}

TEST_F(CuesSound, CutInWithoutTheSoundIsSilent) {
    g_ResourceManager = new CResourceManager();
    CCutIn::Open(nullptr, nullptr, 0);
    EXPECT_EQ(manager_.GetVoiceCount(), 0u);
    EXPECT_EQ(g_OverlayTasks.size(), 1u);
}

// ---- countdown trigger ----

TEST_F(CuesSound, CountdownResumesTheMusicWhenItReachesZero) {
    CSound music(CSound::kStream, "bgm\\plain");
    ASSERT_TRUE(music.IsLoaded());
    Audio_StartBGM(&music);
    ASSERT_EQ(g_CurrentBGM, &music);
    StopBGM();
    ASSERT_FALSE(music.GetSoundBuffer()->IsPlaying());

    CCountdownTrigger t;
    // Idle as made: nothing resumes.
    for (int k = 0; k < 10; ++k) t.Tick();
    EXPECT_FALSE(music.GetSoundBuffer()->IsPlaying());

    t.m_Counter = 3;
    t.Tick();
    t.Tick();
    EXPECT_FALSE(music.GetSoundBuffer()->IsPlaying());
    t.Tick();
    EXPECT_EQ(t.m_Counter, 0);
    EXPECT_TRUE(music.GetSoundBuffer()->IsPlaying());
    // Once: pausing again stays paused.
    StopBGM();
    for (int k = 0; k < 10; ++k) t.Tick();
    EXPECT_FALSE(music.GetSoundBuffer()->IsPlaying());
}

TEST(CuesCountdown, ArmedAndEnabledFlashesOnce) {
    CBitmapController rc;
    g_BitmapController = &rc;
    CCountdownTrigger t;
    EXPECT_EQ(t.m_Enabled, 1);
    EXPECT_EQ(t.m_Armed, 0);
    t.Tick();
    EXPECT_FALSE(rc.IsFlashing());

    t.m_Enabled = 0;
    t.m_Armed = 1;
    t.Tick();
    EXPECT_FALSE(rc.IsFlashing());

    t.m_Enabled = 1;
    t.Tick();
    EXPECT_EQ(rc.m_FlashCounter, 480);
    EXPECT_EQ(t.m_Armed, 0);
    rc.m_FlashCounter = 100;
    t.Tick();  // disarmed: the flash runs down on its own
    EXPECT_EQ(rc.m_FlashCounter, 100);
    g_BitmapController = nullptr;

    // Without a renderer it only disarms.
    t.m_Armed = 1;
    t.Tick();
    EXPECT_EQ(t.m_Armed, 0);
}

// ---- damage indicator ----

TEST(CuesDamageIndicator, AttackerDirectionPicksTheMarkers) {
    using M = CDamageIndicator::Marker;
    struct Row {
        const char* name;
        Vec3 toAttacker;
        std::vector<M> lit;
    };
    const Vec3 facing(0, 0, 5);  // any length
    const Row rows[] = {
        {"behind", {0, 0, -1}, {M::kTop}},
        {"ahead", {0, 0, 3}, {M::kBottom}},
        {"right", {1, 0, 0}, {M::kLeft}},
        {"left", {-2, 0, 0}, {M::kRight}},
        {"above", {0, 1, 0}, {M::kBottom}},
        {"below", {0, -1, 0}, {M::kTop}},
        {"ahead right", {1, 0, 1}, {M::kLeft, M::kBottom}},
        {"behind left", {-1, 0, -1}, {M::kTop, M::kRight}},
        {"behind below", {0, -1, -1}, {M::kTop}},
        {"nowhere", {0, 0, 0}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CDamageIndicator d;
        for (const CTask& m : d.m_Markers) EXPECT_TRUE(m.IsDead());
        d.OnHit(&facing, &r.toAttacker);
        for (int m = 0; m < CDamageIndicator::kMarkerCount; ++m) {
            bool want = false;
            for (M l : r.lit) want |= l == m;
            EXPECT_EQ(!d.m_Markers[m].IsDead(), want) << "marker " << m;
        }
    }
}

TEST(CuesDamageIndicator, MarkerFadesOverTwoSecondsAndRestarts) {
    CDamageIndicator d;
    const Vec3 facing(0, 0, 1), behind(0, 0, -1), right(1, 0, 0);
    d.OnHit(&facing, &behind);
    CTask& top = d.m_Markers[CDamageIndicator::kTop];
    EXPECT_FLOAT_EQ(top.GetFadeRatio(), 1.0f);
    for (int k = 0; k < 60; ++k) d.Frame();
    EXPECT_FLOAT_EQ(top.GetFadeRatio(), 0.5f);
    EXPECT_EQ(d.Age, -1);  // the indicator has no update of its own

    // Another hit from behind starts the top marker over; a new side joins.
    d.OnHit(&facing, &behind);
    d.OnHit(&facing, &right);
    EXPECT_FLOAT_EQ(top.GetFadeRatio(), 1.0f);
    for (int k = 1; k < 120; ++k) {
        d.Frame();
        ASSERT_FALSE(top.IsDead()) << k;
    }
    d.Frame();
    EXPECT_TRUE(top.IsDead());
    EXPECT_TRUE(d.m_Markers[CDamageIndicator::kLeft].IsDead());
}

std::vector<std::string> g_Printed;

TEST(CuesDamageIndicator, MissingDirectionIsRefused) {
    g_Printed.clear();
    const ConsolePrintProc saved = g_ConsolePrint;
    g_ConsolePrint = [](const char* t) { g_Printed.push_back(t); };
    CDamageIndicator d;
    const Vec3 facing(0, 0, 1);
    d.OnHit(nullptr, &facing);
    d.OnHit(&facing, nullptr);
    g_ConsolePrint = saved;
    for (const CTask& m : d.m_Markers) EXPECT_TRUE(m.IsDead());
    EXPECT_EQ(g_Printed.size(), 2u);
}

}  // namespace
