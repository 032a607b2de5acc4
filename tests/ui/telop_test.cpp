// The telop, its portrait windows and the faces, stepped frame by frame
// without a device: window open / hold / close timing, the line's lifetime
// and sounds, the priority gates, the faces' expressions and the resource
// manager's six faces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/sound.h"
#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "level/script.h"
#include "platform/sys/files.h"
#include "platform/video/gfx.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "support/test_support.h"
#include "ui/face.h"
#include "ui/portrait.h"
#include "ui/telop.h"

namespace {

void Step(CTask& task, int frames) {
    for (int i = 0; i < frames; ++i) task.Update();
}

// A picture of the given size without pixels, as a missing file leaves one.
struct Picture : CTexture {
    Picture(int w, int h) { SetSize(w, h); }
};

// ---- faces ----

TEST(TelopFace, TimedExpressionFallsBackToNormal) {
    CTexture normal, damage, fire, blade;
    CFace face;
    EXPECT_EQ(face.GetCurrent(), nullptr);
    EXPECT_EQ(face.m_Period, 60);
    face.SetTextures(&normal, &damage, &fire, &blade);
    EXPECT_EQ(face.GetCurrent(), &normal);
    EXPECT_EQ(face.GetExpression(CFace::kBlade), &blade);
    EXPECT_EQ(face.GetExpression(4), nullptr);
    EXPECT_EQ(face.GetExpression(-1), nullptr);

    face.SetFor(&damage, 30);
    EXPECT_EQ(face.m_Period, 30);
    for (int i = 1; i < 30; ++i) {
        face.Frame();
        ASSERT_EQ(face.GetCurrent(), &damage) << i;
    }
    face.Frame();
    EXPECT_EQ(face.GetCurrent(), &normal);

    // A new timed change restarts the count.
    face.SetFor(&fire, 60);
    Step(face, 59);
    face.SetFor(&damage, 2);
    Step(face, 1);
    EXPECT_EQ(face.GetCurrent(), &damage);
    Step(face, 1);
    EXPECT_EQ(face.GetCurrent(), &normal);

    // SetNow (and a zero-frame change) stays until changed.
    face.SetNow(&blade);
    EXPECT_EQ(face.m_Period, 0);
    Step(face, 1000);
    EXPECT_EQ(face.GetCurrent(), &blade);
    face.SetFor(&fire, 0);
    Step(face, 10);
    EXPECT_EQ(face.GetCurrent(), &fire);
}

// ---- the rectangle tween ----

TEST(TelopFader, TweensStraightAndStopsAtOnce) {
    CScreenFader f;
    f.Start(1, 0, 0, 1, 0);
    f.Frame();
    EXPECT_EQ(f.m_Current[0], 1.0f);
    f.Start(0, 2, 4, 1, 4);
    f.Update();
    EXPECT_FLOAT_EQ(f.m_Current[0], 0.75f);
    EXPECT_FLOAT_EQ(f.m_Current[1], 0.5f);
    EXPECT_FLOAT_EQ(f.m_Current[2], 1.0f);
    Step(f, 3);
    EXPECT_FLOAT_EQ(f.m_Current[0], 0);
    EXPECT_FLOAT_EQ(f.m_Current[2], 4);
    Step(f, 5);
    EXPECT_FLOAT_EQ(f.m_Current[2], 4);
    // Values set at once in the middle of a tween are not tweened over.
    f.Start(0, 0, 0, 0, 10);
    Step(f, 2);
    f.Start(5, 5, 5, 5, 0);
    Step(f, 3);
    EXPECT_EQ(f.m_Current[3], 5.0f);
}

// ---- portrait window ----

TEST(TelopOverlay, OpensHoldsAndClosesOnSchedule) {
    Picture pic(256, 256);
    CScreenOverlay o;
    EXPECT_TRUE(o.IsDead());
    o.SetPosition(Vec3(8, 292, 0));
    o.ShowTexture(&pic);
    // (updates since ShowTexture, state, drawn w, h). The window counts its
    // first alive and first closing frame in the update that enters them.
    struct Row {
        int frame;
        int state;
        int w, h;
    };
    const Row rows[] = {
        {0, CTask::kWaiting, 1, 0},      // shut: a line of no height
        {3, CTask::kWaiting, 1, 51},     // p = 0.2: the line grows
        {7, CTask::kWaiting, 1, 119},    // p = 0.47
        {8, CTask::kWaiting, 8, 128},    // p = 0.53: widening
        {14, CTask::kWaiting, 110, 128},
        {15, CTask::kAlive, 128, 128},
        {253, CTask::kAlive, 128, 128},
        {254, CTask::kFading, 110, 128},  // closing: the same shapes backwards
        {260, CTask::kFading, 8, 128},
        {261, CTask::kFading, 1, 119},
        {267, CTask::kFading, 1, 17},
        {268, CTask::kDead, 128, 128},
    };
    int at = 0;
    for (const Row& r : rows) {
        Step(o, r.frame - at);
        at = r.frame;
        const CScreenOverlay::Placement p = o.GetPlacement(0, 0);
        EXPECT_EQ(o.State, r.state) << r.frame;
        EXPECT_EQ(p.w, r.w) << r.frame;
        EXPECT_EQ(p.h, r.h) << r.frame;
        // Centred in the 128 x 128 window.
        EXPECT_EQ(p.x, 8 + (128 - r.w) / 2) << r.frame;
        EXPECT_EQ(p.y, 292 + (128 - r.h) / 2) << r.frame;
    }
}

TEST(TelopOverlay, SamePictureRenewsOtherPictureReopens) {
    Picture a(256, 256), b(512, 1024);
    CScreenOverlay o;
    o.ShowTexture(&a);
    Step(o, 100);
    ASSERT_TRUE(o.IsAlive());
    o.ShowTexture(&a);  // renewed: 240 more frames, no new opening
    EXPECT_TRUE(o.IsAlive());
    Step(o, 239);
    EXPECT_TRUE(o.IsAlive());
    Step(o, 1);
    EXPECT_EQ(o.State, CTask::kFading);
    // Shown again while closing: fully open at once.
    o.ShowTexture(&a);
    EXPECT_TRUE(o.IsAlive());
    EXPECT_EQ(o.GetPlacement(0, 0).w, 128);

    o.ShowTexture(&b);
    EXPECT_TRUE(o.IsWaiting());
    EXPECT_EQ(o.m_Picture, &b);
    EXPECT_EQ(o.GetPlacement(0, 0).h, 0);
    // The window shows the picture's top-left 256 x 256 pixels.
    EXPECT_FLOAT_EQ(o.m_ScaleU, 0.5f);
    EXPECT_FLOAT_EQ(o.m_ScaleV, 0.25f);

    // The same picture after the window died opens it anew.
    Step(o, 268);
    ASSERT_TRUE(o.IsDead());
    o.ShowTexture(&b);
    EXPECT_TRUE(o.IsWaiting());
}

TEST(TelopOverlay, SmallPictureIsShownWholeAndJitterDecays) {
    Picture small(64, 100);
    CScreenOverlay o;
    o.ShowTexture(&small);
    EXPECT_FLOAT_EQ(o.m_ScaleU, 1.0f);
    EXPECT_FLOAT_EQ(o.m_ScaleV, 1.0f);
    o.m_Rect.Start(0, 0, 1, 1, 0);
    const CScreenOverlay::Placement p = o.GetPlacement(0.01f, 0.02f);
    EXPECT_FLOAT_EQ(p.u0, 0.01f);
    EXPECT_FLOAT_EQ(p.u1, 1.01f);
    EXPECT_FLOAT_EQ(p.v0, 0.02f);
    EXPECT_FLOAT_EQ(p.v1, 1.02f);

    o.SetLevel(3);
    Step(o, 2);
    EXPECT_FLOAT_EQ(o.m_Level, 1);
    Step(o, 5);
    EXPECT_FLOAT_EQ(o.m_Level, 0);
    o.SetLevel(30);
    const Vec3 at(5, 6, 0);
    o.SetPosition(at);
    o.Reset();  // stops the jitter, leaves the window where it is
    EXPECT_FLOAT_EQ(o.m_Level, 0);
    EXPECT_EQ(o.Position, at);
}

// ---- the telop ----

class TelopFixture : public render_test::RendererFixture {
protected:
    void SetUp() override {
        savedHooks_ = g_ScriptScreenHooks;
        const std::vector<uint8_t> tone =
            torvi_test::ReadBytes(torvi_test::FixturePath("../audio/fixtures/tone_mono.ogg"));
        ASSERT_FALSE(tone.empty());
        dir_.Write("se/111.ogg", std::string(tone.begin(), tone.end()));
        dir_.Write("se/112.ogg", std::string(tone.begin(), tone.end()));
        previousAudio_ = g_Audio;
        audio_.Initialize(platform::SoundOutputKind::NullManual);
        g_Audio = &audio_;
        g_SoundManager = &manager_;
        g_ResourceManager = new CResourceManager();
        RENDERER_OPEN(false);
    }
    void TearDown() override {
        delete g_ComTelop;
        g_ComTelop = nullptr;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        g_SoundManager = nullptr;
        g_Audio = previousAudio_;
        g_ScriptScreenHooks = savedHooks_;
        RendererFixture::TearDown();
    }
    // Loads SE "111" / "112" into their handles; a sound not loaded stays silent.
    void LoadSounds(bool open, bool close) {
        if (open) {
            g_ResourceManager->LoadSE("se\\111");
            g_ResourceManager->m_SE111 = g_ResourceManager->GetSE("111");
            ASSERT_TRUE(g_ResourceManager->m_SE111->IsLoaded());
        }
        if (close) {
            g_ResourceManager->LoadSE("se\\112");
            g_ResourceManager->m_SE112 = g_ResourceManager->GetSE("112");
            ASSERT_TRUE(g_ResourceManager->m_SE112->IsLoaded());
        }
    }
    CComTelop* MakeTelop() {
        g_ComTelop = new CComTelop();
        g_ComTelop->CreateText();
        return g_ComTelop;
    }
    size_t Voices() { return manager_.GetVoiceCount(); }

    CAudio audio_;
    CAudio* previousAudio_ = nullptr;
    CSoundManager manager_;
    CScriptScreenHooks savedHooks_;
};

// Leftmost and rightmost canvas columns with any coverage; -1 when empty.
void InkColumns(const CTexture& canvas, int* first, int* last) {
    *first = *last = -1;
    for (int x = 0; x < canvas.GetWidth(); ++x)
        for (int y = 0; y < canvas.GetHeight(); ++y)
            if (canvas.m_PixelBuffer[size_t(y) * size_t(canvas.GetWidth()) + size_t(x)] != 0) {
                if (*first < 0) *first = x;
                *last = x;
                break;
            }
}

TEST_F(TelopFixture, StartsHiddenWithMirroredLeftWindow) {
    CComTelop* t = MakeTelop();
    EXPECT_TRUE(t->IsDead());
    EXPECT_EQ(t->CurrentPriority(), -1);
    ASSERT_NE(t->GetOverlay(0), nullptr);
    ASSERT_NE(t->GetOverlay(1), nullptr);
    EXPECT_EQ(t->GetOverlay(2), nullptr);
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(t->GetOverlay(side)->IsDead());
        EXPECT_EQ(t->GetOverlay(side)->m_Width, 128);
    }
    const float* left = t->GetOverlay(0)->m_Rect.m_Current;
    const float* right = t->GetOverlay(1)->m_Rect.m_Current;
    EXPECT_EQ(std::vector<float>(left, left + 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(right, right + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(t->m_Text->GetWidth(), 1024);
    EXPECT_EQ(t->m_Text->GetHeight(), 32);
}

TEST_F(TelopFixture, LineIsCentredByItsByteLength) {
    CComTelop* t = MakeTelop();
    const std::string text(20, 'H');
    EXPECT_EQ(CComTelop::TextX(20), 452);
    t->Show(text.c_str(), nullptr, 0, 0);
    int first = 0, last = 0;
    InkColumns(*t->m_Text, &first, &last);
    // The glyph's own bearing may move the first ink a pixel or two right.
    EXPECT_GE(first, 452);
    EXPECT_LT(first, 452 + 6);
    EXPECT_LT(last, 1024 - 300);
    // A new line clears the old one.
    t->Show("", nullptr, 0, 0);
    InkColumns(*t->m_Text, &first, &last);
    EXPECT_EQ(first, -1);
}

TEST_F(TelopFixture, LineLivesForItsFramesAndClosesWithASound) {
    LoadSounds(true, true);
    CComTelop* t = MakeTelop();
    t->Show("first", nullptr, 1, -1);
    EXPECT_EQ(Voices(), 1u);  // "111"
    EXPECT_EQ(t->State, CTask::kFading);
    Step(*t, 100);
    // A second line 100 frames later restarts the 240 frames.
    t->Show("second", nullptr, 1, -1);
    EXPECT_EQ(Voices(), 2u);
    Step(*t, 239);
    EXPECT_FALSE(t->IsDead());
    EXPECT_EQ(Voices(), 2u);
    Step(*t, 1);
    EXPECT_TRUE(t->IsDead());
    EXPECT_EQ(Voices(), 3u);  // "112" at the end
    EXPECT_EQ(t->CurrentPriority(), -1);
    // Killing a hidden telop is silent, as is a reset of the hidden one.
    t->Kill();
    ResetTelopChildren();
    EXPECT_EQ(Voices(), 3u);
}

TEST_F(TelopFixture, WindowsOutliveTheLineAndSitInTheLowerCorners) {
    CComTelop* t = MakeTelop();
    Picture a(256, 256), b(256, 256);
    t->Show("left", &a, 0, 0);
    t->Show("right", &b, 1, 0);
    CScreenOverlay* left = t->GetOverlay(0);
    CScreenOverlay* right = t->GetOverlay(1);
    EXPECT_EQ(left->m_Picture, &a);
    EXPECT_EQ(right->m_Picture, &b);
    t->Frame();
    EXPECT_EQ(left->Position, Vec3(8, 480 - 188, 0));
    EXPECT_EQ(right->Position, Vec3(640 - 136, 480 - 188, 0));
    // The telop's steps drive its windows even after the line is gone.
    for (int i = 1; i < 240; ++i) t->Frame();
    EXPECT_TRUE(t->IsDead());
    EXPECT_TRUE(left->IsAlive());
    for (int i = 0; i < 27; ++i) t->Frame();
    EXPECT_EQ(left->State, CTask::kFading);
    t->Frame();
    EXPECT_TRUE(left->IsDead());
    EXPECT_TRUE(right->IsDead());

    // A second picture on the same side replaces the first with a new opening.
    t->Show("x", &a, 0, 0);
    Step(*left, 50);
    t->Show("y", &b, 0, 0);
    EXPECT_TRUE(left->IsWaiting());
    EXPECT_EQ(left->m_Picture, &b);
}

TEST_F(TelopFixture, PriorityGatesAndBadSide) {
    LoadSounds(true, true);
    CComTelop* t = MakeTelop();
    // Below the idle priority: nothing at all.
    t->Show("low", nullptr, 0, -2);
    EXPECT_TRUE(t->IsDead());
    EXPECT_EQ(Voices(), 0u);
    // The console's road shows while idle.
    t->ShowFromConsole("console", nullptr, 0);
    EXPECT_FALSE(t->IsDead());
    EXPECT_TRUE(t->GetOverlay(0)->IsWaiting());
    EXPECT_EQ(Voices(), 1u);
    // A side with no window shows the line alone and says so.
    render_test::PrintedLines().clear();
    Picture p(256, 256);
    t->Show("nowhere", &p, 7, 0);
    EXPECT_EQ(t->State, CTask::kFading);
    EXPECT_TRUE(t->GetOverlay(1)->IsDead());
    EXPECT_EQ(t->GetOverlay(0)->m_Picture, nullptr);
    EXPECT_EQ(render_test::PrintedLines().size(), 1u);
    // A null text is an empty line.
    t->Show(nullptr, nullptr, 1, 0);
    EXPECT_EQ(t->State, CTask::kFading);
}

TEST_F(TelopFixture, ResetChildrenHidesEverythingOnce) {
    LoadSounds(false, true);
    CComTelop* t = MakeTelop();
    Picture p(256, 256);
    t->Show("a", &p, 0, 0);
    t->Show("b", &p, 1, 0);
    Step(*t->GetOverlay(0), 20);
    ResetTelopChildren();
    EXPECT_TRUE(t->IsDead());
    EXPECT_TRUE(t->GetOverlay(0)->IsDead());
    EXPECT_TRUE(t->GetOverlay(1)->IsDead());
    EXPECT_EQ(Voices(), 1u);  // "112" once
    t->ResetChildren();
    EXPECT_EQ(Voices(), 1u);
}

TEST_F(TelopFixture, WithoutCanvasOrSoundsTheTelopStillRuns) {
    g_ComTelop = new CComTelop();  // no CreateText
    g_ComTelop->Show("text", nullptr, 0, 0);
    EXPECT_EQ(g_ComTelop->State, CTask::kFading);
    for (int i = 0; i < 240; ++i) g_ComTelop->Frame();
    EXPECT_TRUE(g_ComTelop->IsDead());
    EXPECT_EQ(Voices(), 0u);
}

TEST_F(TelopFixture, FacesGetTheResourceManagersTextures) {
    CResourceManager* rm = g_ResourceManager;
    EXPECT_EQ(GetFace(0), nullptr) << "none before start-up makes them";
    CreateFaces();
    for (int f = 0; f < CResourceManager::kFaceCount; ++f) {
        ASSERT_NE(GetFace(f), nullptr);
        EXPECT_EQ(GetFace(f)->GetCurrent(), nullptr);
        EXPECT_EQ(GetFace(f)->m_Period, 60);
    }
    const std::vector<uint32_t> px(16 * 16, 0xFFFFFFFFu);
    platform::MakeDirectory(dir_.path() + "texture");
    for (const char* name : {"face_okari_normal", "face_okari_damege", "face_ilsu_normal", "face_commander_normal"})
        ASSERT_TRUE(platform::WriteBmpFile(std::string("texture\\") + name + ".bmp", px.data(), 16, 16));
    rm->LoadTextures();
    BindFaceTextures();
    CTexture* okari = rm->GetTexture("face_okari_normal");
    CTexture* damage = rm->GetTexture("face_okari_damege");
    ASSERT_NE(okari, nullptr);
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(GetFace(0)->GetCurrent(), okari);
    EXPECT_EQ(GetFace(0)->m_Damage, damage);
    EXPECT_EQ(GetFace(1)->GetCurrent(), rm->GetTexture("face_ilsu_normal"));
    EXPECT_EQ(GetFace(1)->m_Damage, damage);  // Ilsu borrows Okari's other three
    EXPECT_EQ(GetFace(2)->GetCurrent(), nullptr);
    EXPECT_EQ(GetFace(3)->GetCurrent(), rm->GetTexture("face_commander_normal"));
    EXPECT_EQ(GetFace(3)->m_Damage, nullptr);
    // A missing file still leaves its (empty) texture to the face.
    EXPECT_EQ(GetFace(4)->GetCurrent(), rm->GetTexture("face_operator1_normal"));
    EXPECT_EQ(GetFace(9), nullptr);
    DestroyFaces();
}

}  // namespace
