// Screen texts: lifetimes and alpha by the task timers, the sound when a
// text appears, the typed console text, the music-title hook, and where a
// right-aligned text ends (null device).
#include "ui/screentext.h"

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/sound.h"
#include "platform/sys/files.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"

using namespace render_test;

namespace {

// Frames the group keeps the text, and the alphas its draw saw.
std::vector<float> RunText(CTextGroup& group, CScreenText* text, int limit = 2000) {
    std::vector<float> alphas;
    while (!group.m_Members.empty() && int(alphas.size()) < limit) {
        alphas.push_back(text->GetDrawAlpha());
        group.Frame();
    }
    return alphas;
}

}  // namespace

TEST(ScreenText, LifetimesAndAlpha) {
    struct Row {
        int wait, life, fade;
        int frames;          // until the group deletes it
        int hidden, full;    // frames not drawn at first, then drawn at alpha 1
    };
    const Row rows[] = {
        {0, 600, 120, 719, 0, 600},  // the music title
        {10, 20, 10, 38, 10, 19},
        {5, 0, 10, 14, 5, 0},        // straight from waiting to fading
        {0, 0, 0, 1, 1, 0},          // dead at once: never drawn, gone at the first step
    };
    for (const Row& row : rows) {
        CTextGroup group;
        CScreenText* t = group.AddText(Vec3(3, 4, 0), "TEXT", nullptr, 1, 1, 0.5f, 1, 0, 0, row.wait, row.life,
                                       row.fade);
        EXPECT_EQ(t->m_Text, "TEXT");
        EXPECT_EQ(t->m_Fourth, 0.5f);
        const std::vector<float> a = RunText(group, t);
        SCOPED_TRACE(std::to_string(row.wait) + "," + std::to_string(row.life) + "," + std::to_string(row.fade));
        ASSERT_EQ(int(a.size()), row.frames);
        int i = 0;
        for (; i < row.hidden; ++i) EXPECT_EQ(a[size_t(i)], 0.0f) << i;
        for (; i < row.hidden + row.full; ++i) EXPECT_EQ(a[size_t(i)], 1.0f) << i;
        for (; i < row.frames; ++i) {
            EXPECT_GT(a[size_t(i)], 0.0f) << i;
            EXPECT_LT(a[size_t(i)], 1.0f) << i;
        }
    }
    // Life and fade -1 (the result screen): shown until the group is emptied.
    CTextGroup group;
    CScreenText* t = group.AddTextWhite(Vec3(), "RESULT", 60, -1, -1);
    for (int i = 0; i < 1000; ++i) group.Frame();
    EXPECT_EQ(t->GetDrawAlpha(), 1.0f);
    group.DeleteAll();
    EXPECT_TRUE(group.m_Members.empty());
}

TEST(ScreenText, SoundPlaysWhenTheTextAppears) {
    const std::string previousDir = platform::ProgramDir();
    platform::SetProgramDir(std::string(TORVI_SOURCE_DIR) + "/data/");
    CAudio audio;
    audio.Initialize(platform::SoundOutputKind::NullManual);
    g_Audio = &audio;
    CSoundManager manager;
    g_SoundManager = &manager;
    {
        CSound beep(CSound::kStatic3D, "se\\101");
        ASSERT_TRUE(beep.IsLoaded());
        CTextGroup group;
        group.AddText(Vec3(), "A", &beep, 0, 0, 1, 1, 1, 1, 3, 10, 0);
        group.AddText(Vec3(), "B", &beep, 0, 0, 1, 1, 1, 1, 0, 10, 0);  // at once
        EXPECT_EQ(manager.GetVoiceCount(), 1u);
        for (int i = 0; i < 2; ++i) group.Frame();
        EXPECT_EQ(manager.GetVoiceCount(), 1u);
        group.Frame();  // the first text's wait ends
        EXPECT_EQ(manager.GetVoiceCount(), 2u);
    }
    g_SoundManager = nullptr;
    g_Audio = nullptr;
    platform::SetProgramDir(previousDir);
}

TEST(ConsoleText, TypesLineByLineThenFades) {
    CTextGroup group;
    group.AddTextWhite(Vec3(), "x", 0, 100, 0);
    // Two characters, the marker and one more: "ab" then "c".
    CConsoleText* t = group.AddConsoleText(Vec3(10, 20, 0), "ab\\nc", 5);
    ASSERT_EQ(group.m_Members.front(), t);  // in front of the others
    ASSERT_EQ(t->m_Lines, (StringList{"ab", "c"}));
    struct Step {
        int line, shown, state;
    };
    // Age 0 and 9 are pauses; the line change takes a step of its own.
    const Step steps[] = {
        {0, 0, CTask::kAlive},   // age 0
        {0, 1, CTask::kAlive},   // 1
        {0, 2, CTask::kAlive},   // 2
        {1, 0, CTask::kAlive},   // 3: the next line
        {1, 1, CTask::kAlive},   // 4
        {1, 1, CTask::kFading},  // 5: all typed
    };
    for (const Step& s : steps) {
        group.Frame();
        EXPECT_EQ(t->m_Line, s.line) << t->Age;
        EXPECT_EQ(t->m_Shown, s.shown) << t->Age;
        EXPECT_EQ(t->State, s.state) << t->Age;
    }
    for (int i = 0; i < 4; ++i) group.Frame();
    ASSERT_EQ(group.m_Members.size(), 2u);  // fading over its five frames
    group.Frame();
    EXPECT_EQ(group.m_Members.size(), 1u);

    // Every ninth frame types nothing; a double-byte character is shown whole.
    CConsoleText* long_ = group.AddConsoleText(Vec3(), "0123456789\x81\xF4z", 0);
    std::vector<int> shown;
    for (int i = 0; i < 14; ++i) {
        group.Frame();
        shown.push_back(long_->m_Shown);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 10, 12, 13}));
}

TEST(ScreenText, MusicTitleHookShowsNoteAndTitle) {
    g_BGMTitleHandler = nullptr;
    g_TextGroup = new CTextGroup();
    EXPECT_EQ(g_BGMTitleHandler, &ShowBGMTitle);
    g_BGMTitleHandler("Theme \x81\xF4");
    ASSERT_EQ(g_TextGroup->m_Members.size(), 2u);
    auto* note = static_cast<CScreenText*>(g_TextGroup->m_Members[0]);
    auto* title = static_cast<CScreenText*>(g_TextGroup->m_Members[1]);
    EXPECT_EQ(note->m_Text, "\x81\xF4");
    EXPECT_EQ(note->Position, Vec3(8, 260, 0));
    EXPECT_EQ(title->m_Text, "Theme \x81\xF4");
    EXPECT_EQ(title->Position, Vec3(19, 260, 0));
    for (CScreenText* t : {note, title}) {
        EXPECT_EQ(t->LifeTimer.now, 600);
        EXPECT_EQ(t->FadeTimer.total, 120);
        EXPECT_EQ(t->m_Font, 0);
        EXPECT_EQ(t->m_Red + t->m_Green + t->m_Blue, 3.0f);
    }
    delete g_TextGroup;
    g_TextGroup = nullptr;
    ShowBGMTitle("after shut-down");  // no group: nothing
    g_BGMTitleHandler = nullptr;
}

class ScreenTextDraw : public RendererFixture {
protected:
    void TearDown() override {
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        platform::SetProgramDir(previousDir_);
        RendererFixture::TearDown();
    }
    std::string previousDir_ = platform::ProgramDir();
};

TEST_F(ScreenTextDraw, RightAlignedTextEndsAtX) {
    RENDERER_OPEN(false);
    platform::SetProgramDir(std::string(TORVI_SOURCE_DIR) + "/data/");
    g_ResourceManager = new CResourceManager();
    g_ResourceManager->LoadGlobalTexture("texture\\string_ascii");
    g_ResourceManager->LoadGlobalTexture("texture\\number_large");
    CTextGroup group;
    for (int font : {0, 1}) {
        group.AddText(Vec3(300.7f, 40, 0), "12", nullptr, font, CScreenText::kRight, 1, 1, 1, 1, 0, 10, 0);
        dev_->ResetStats();
        group.Frame();
        ASSERT_EQ(dev_->Stats().draws, 2u) << font;  // one per glyph
        TLVertex v[4];
        std::memcpy(v, dev_->Stats().lastDraw.vertices.data(), sizeof v);
        float right = v[0].x;
        for (const TLVertex& c : v) right = std::max(right, c.x);
        EXPECT_NEAR(right, 300.0f, 0.5f) << font;  // the position truncated
        EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
        group.DeleteAll();
    }
}
