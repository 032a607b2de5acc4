// The result screen: the texts and their places, waits and sounds, the rank
// letter and value formats, the picture, the camera and the local player's
// turn, and a second call stacking on the first.
#include "ui/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "foundation/util.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"
#include "ui/screentext.h"
#include "ui/sprite2d.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

// Each test gets fresh global text and sprite groups, a sound manager, a camera and players,
// because ShowResultScreen reaches all of them through globals; TearDown deletes them and nulls
// each pointer, so a later test without this fixture finds none.
class ResultScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The result column's expected x of 624 below sits 16 pixels in from this 640 width.
        SetScreenSize(640);
        g_ResourceManager = new CResourceManager();
        // Entries for the names, unloaded (the folder has no files).
        for (const char* se : {"se\\complete", "se\\resulttitle", "se\\resultvalue", "se\\resultrank"})
            g_ResourceManager->LoadSE(se);
        // The picture test compares the sprite's texture with GetTexture("missioncomplete"), so
        // this entry must exist even though no file loads.
        g_ResourceManager->LoadGlobalTexture("texture\\missioncomplete");
        g_TextGroup = new CTextGroup();
        g_Sprite2DGroup = new CSprite2DGroup();
        g_SoundManager = new CSoundManager();
        g_Camera = new CCamera();
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
        g_LocalPlayer = new CPlayer(-1, true);
        // Slot 2 is why the camera test expects g_Players[2] as the follow target; the last test
        // sets it to -1 to leave the camera alone.
        g_LocalPlayer->m_LocalId = 2;
    }
    void TearDown() override {
        DeleteSingleton(g_Camera);
        for (CPlayer*& p : g_Players) DeleteSingleton(p);
        DeleteSingleton(g_LocalPlayer);
        delete g_SoundManager;
        g_SoundManager = nullptr;
        delete g_Sprite2DGroup;
        g_Sprite2DGroup = nullptr;
        delete g_TextGroup;
        g_TextGroup = nullptr;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
    }
    // at() throws on a bad index instead of reading past the members; each call adds 13 texts: the
    // title, then a label and value pair for each of six lines.
    CScreenText* Text(size_t i) const { return static_cast<CScreenText*>(g_TextGroup->m_Members.at(i)); }
    // "text" for the value of line `line` (0..5); the title is member 0.
    std::string Value(int line, size_t set = 0) const { return Text(set * 13 + 2 + size_t(line) * 2)->m_Text; }

    torvi_test::ScopedGameDir dir_;
};

TEST_F(ResultScreen, LinesStandAndAppearInTurn) {
    // 75 seconds are expected as "1:15" and rank 1 as "A"; the rows below step y by 33 from 96 and
    // the wait by 30 from 90, after the title's 60.
    ShowResultScreen(75, 12, 3, 5, 64, 1);
    ASSERT_EQ(g_TextGroup->m_Members.size(), 13u);
    CSound* value = g_ResourceManager->GetSE("resultvalue");
    CSound* rank = g_ResourceManager->GetSE("resultrank");

    CScreenText* title = Text(0);
    EXPECT_EQ(title->m_Text, "RESULT");
    EXPECT_EQ(title->Position, Vec3(624, 64, 0));
    EXPECT_EQ(title->m_Sound, g_ResourceManager->GetSE("resulttitle"));
    EXPECT_EQ(title->m_Font, CScreenText::kSmallFont);
    EXPECT_EQ(title->m_Alignment, CScreenText::kRight);
    EXPECT_EQ(title->WaitTimer.total, 60);

    struct Line {
        const char* label;
        const char* value;
        int y, wait;
        CSound* sound;
    };
    const Line lines[] = {
        {"TIME", "1:15", 96, 90, value},    {"KILL", "12", 129, 120, value},
        {"DEATH", "3", 162, 150, value},    {"CHAIN KILL", "5", 195, 180, value},
        {"ACCURACY", "64%", 228, 210, value}, {"RANK", "A", 261, 240, rank},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(lines[i].label);
        CScreenText* l = Text(1 + 2 * i);
        CScreenText* v = Text(2 + 2 * i);
        EXPECT_EQ(l->m_Text, lines[i].label);
        EXPECT_EQ(l->Position, Vec3(448, float(lines[i].y), 0));
        EXPECT_EQ(l->m_Font, CScreenText::kSmallFont);
        EXPECT_EQ(l->m_Alignment, CScreenText::kLeft);
        EXPECT_EQ(l->m_Sound, lines[i].sound);
        EXPECT_EQ(v->m_Text, lines[i].value);
        // Each value stands 16 above its label in the large font, e.g. 96 - 16 = 80 for TIME.
        EXPECT_EQ(v->Position, Vec3(624, float(lines[i].y - 16), 0));
        EXPECT_EQ(v->m_Font, CScreenText::kLargeFont);
        EXPECT_EQ(v->m_Alignment, CScreenText::kRight);
        EXPECT_EQ(v->m_Sound, nullptr);
        for (CScreenText* t : {l, v}) {
            EXPECT_EQ(t->WaitTimer.total, lines[i].wait);
            EXPECT_EQ(t->LifeTimer.total, -1);
            EXPECT_EQ(t->FadeTimer.total, -1);
            EXPECT_TRUE(t->IsWaiting());
        }
    }
    // Kept on screen until the group is emptied.
    for (int f = 0; f < 2000; ++f) g_TextGroup->Frame();
    // With life and fade at -1, no text is removed however many frames run.
    EXPECT_EQ(g_TextGroup->m_Members.size(), 13u);
    EXPECT_EQ(Text(12)->GetDrawAlpha(), 1.0f);
}

TEST_F(ResultScreen, PictureSoundCameraAndTurn) {
    // A nonzero rotation here lets the loop below show the local player turned back to zero.
    g_LocalPlayer->Rotation = Vec3(0.5f, 1, 0);
    ShowResultScreen(0, 0, 0, 0, 0, 0);
    ASSERT_EQ(g_Sprite2DGroup->m_Members.size(), 1u);
    CSprite2D* s = static_cast<CSprite2D*>(g_Sprite2DGroup->m_Members[0]);
    EXPECT_EQ(s->m_Texture, g_ResourceManager->GetTexture("missioncomplete"));
    EXPECT_EQ(s->Position, Vec3(16, 16, 0));
    EXPECT_FALSE(s->IsDead());
    for (int f = 0; f < 1000; ++f) g_Sprite2DGroup->Frame();
    EXPECT_EQ(g_Sprite2DGroup->m_Members.size(), 1u);

    EXPECT_EQ(g_SoundManager->GetRequestCount(), 1u);  // "complete"; the texts sound when shown

    EXPECT_EQ(g_Camera->m_Mode, CCamera::kFollow);
    EXPECT_EQ(g_Camera->GetTarget(), g_Players[2]);
    EXPECT_TRUE(g_Camera->Tweens[CTask::kTweenPosition].Active);

    // Only the base task update runs; 480 steps are enough for both rotation axes to reach zero.
    for (int f = 0; f < 480; ++f) g_LocalPlayer->CTask::Update();
    EXPECT_NEAR(g_LocalPlayer->Rotation.x, 0, 1e-5f);
    EXPECT_NEAR(g_LocalPlayer->Rotation.y, 0, 1e-5f);
}

// Seconds are not zero-padded (65 gives "1:5", 3600 gives "60:0"); ranks 0, 2 and 3 give S, B and
// C, while 4 and -1 both give D.
TEST_F(ResultScreen, FormatsAndRankLetters) {
    struct Row {
        int time, accuracy, rank;
        const char *clock, *percent, *letter;
    };
    const Row rows[] = {
        {0, 100, 0, "0:0", "100%", "S"}, {65, 0, 2, "1:5", "0%", "B"},  {3600, 50, 3, "60:0", "50%", "C"},
        {59, 7, 4, "0:59", "7%", "D"},   {61, 99, -1, "1:1", "99%", "D"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.time);
        // Emptying the group first keeps each call's texts at set 0, where Value looks.
        g_TextGroup->DeleteAll();
        // Kill and death values of -2 and INT_MAX are expected printed unchanged.
        ShowResultScreen(r.time, -2, 2147483647, 0, r.accuracy, r.rank);
        EXPECT_EQ(Value(0), r.clock);
        EXPECT_EQ(Value(1), "-2");
        EXPECT_EQ(Value(2), "2147483647");
        EXPECT_EQ(Value(4), r.percent);
        EXPECT_EQ(Value(5), r.letter);
    }
}

TEST_F(ResultScreen, SecondCallStacksAndNoSlotLeavesTheCameraFree) {
    ShowResultScreen(10, 1, 1, 1, 10, 1);
    // With no local slot and the camera set free, the second call is expected to leave the mode as
    // kFree.
    g_LocalPlayer->m_LocalId = -1;  // no slot yet
    g_Camera->SetMode(CCamera::kFree, 0);
    ShowResultScreen(20, 2, 2, 2, 20, 2);
    // Two calls stack rather than replace: 2 × 13 texts and one picture each; set 1's time value
    // is member 13 + 2 = 15.
    EXPECT_EQ(g_TextGroup->m_Members.size(), 26u);
    EXPECT_EQ(g_Sprite2DGroup->m_Members.size(), 2u);
    EXPECT_EQ(Value(0, 0), "0:10");
    EXPECT_EQ(Value(0, 1), "0:20");
    EXPECT_EQ(Value(5, 1), "B");
    EXPECT_EQ(g_Camera->m_Mode, CCamera::kFree);
}

// No fixture runs, so every global group and manager is null here.
TEST(ResultScreenAlone, NothingMadeWithoutItsGroups) {
    // Before start-up has made anything: no crash, nothing to show.
    ResultCursor cursor;
    AddResultLine(cursor, "TIME", nullptr, "0:0");
    // The cursor still advances to the KILL row's y 129 and wait 120 though no text could be made.
    EXPECT_EQ(cursor.y, 129);
    EXPECT_EQ(cursor.wait, 120);
    ShowResultScreen(1, 2, 3, 4, 5, 6);
}

}  // namespace
