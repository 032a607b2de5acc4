// Screen texts: lifetimes and alpha by the task timers, the sound when a
// text appears, the typed console text, the music-title hook, where a
// right-aligned text ends (null device), the rectangles the texts draw in
// (GL, skipped without a display) and which of them the group keeps clear.
#include "ui/screentext.h"

#include <algorithm>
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

using ScreenTextDraw = RendererFixture;

TEST_F(ScreenTextDraw, RightAlignedTextEndsAtX) {
    RENDERER_OPEN(false);
    LoadSampleTextures({"texture\\string_ascii", "texture\\number_large"});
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

// Every pixel a text lights lies in the rectangle it gives, and the text
// reaches the rectangle's sides: each font and alignment, and a typed text
// of lines of several lengths with its cursor after the last, at each size.
class ScreenTextGl : public ScreenTextDraw, public ::testing::WithParamInterface<int> {
protected:
    // The box round every lit pixel, and how many lie outside `r`.
    struct Lit {
        platform::Rect box{1 << 20, 1 << 20, -1, -1};
        int inside = 0, outside = 0;
    };
    Lit LitAgainst(const platform::Rect& r) {
        const std::vector<uint32_t> px = Pixels();
        Lit lit;
        for (int y = 0; y < g_ScreenHeight; ++y)
            for (int x = 0; x < g_ScreenWidth; ++x) {
                if ((px[size_t(y) * size_t(g_ScreenWidth) + size_t(x)] & 0xFFFFFFu) == 0) continue;
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                (in ? lit.inside : lit.outside)++;
                lit.box = {std::min(lit.box.left, x), std::min(lit.box.top, y), std::max(lit.box.right, x + 1),
                           std::max(lit.box.bottom, y + 1)};
            }
        return lit;
    }
    template <class Fn>
    void Frame(Fn draw) {
        bc_->BeginScene();
        bc_->Clear();
        draw();
        bc_->EndScene();
    }
};

TEST_P(ScreenTextGl, TextsDrawInTheirRectangles) {
    Open(true, GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    LoadSampleTextures({"texture\\string_ascii", "texture\\number_large"});
    bc_->SetClearColor(0, 0, 0);
    const float right = float(g_ScreenWidth - 16);
    struct Row {
        const char* text;
        int font, alignment;
        float x, y;
    };
    // The result's column: its title, a label, values in the large font.
    const Row rows[] = {
        {"RESULT", CScreenText::kSmallFont, CScreenText::kRight, right, 64},
        {"CHAIN KILL", CScreenText::kSmallFont, CScreenText::kLeft, right - 176, 195},
        {"12:59", CScreenText::kLargeFont, CScreenText::kRight, right, 179},
        {"100%", CScreenText::kLargeFont, CScreenText::kRight, right, 212},
        {"D", CScreenText::kLargeFont, CScreenText::kLeft, 40.6f, 300.9f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CScreenText text(Vec3(row.x, row.y, 0), row.text, nullptr, row.font, row.alignment, 1, 1, 1, 1);
        text.LifeTimer.total = -1;
        text.Activate();
        const platform::Rect r = text.Rect();
        Frame([&] { text.Draw(); });
        const Lit lit = LitAgainst(r);
        EXPECT_GT(lit.inside, 20);
        EXPECT_EQ(lit.outside, 0);
        // A glyph's ink may stop short of its cell.
        EXPECT_LE(lit.box.left - r.left, 6);
        EXPECT_LE(r.right - lit.box.right, 6);
        EXPECT_LE(lit.box.top - r.top, 4);
        EXPECT_LE(r.bottom - lit.box.bottom, 4);
    }
    // Typed out whole, the cursor showing after the last line's end.
    CTextGroup group;
    CConsoleText* typed = group.AddConsoleText(Vec3(16, 448, 0), "Enter: back\\nto the title, now", 1000000);
    const platform::Rect r = typed->Rect();
    bool whole = false;
    for (int frame = 0; frame < 200 && !whole; ++frame) {
        SCOPED_TRACE(frame);
        Frame([&] { group.Frame(); });
        const Lit lit = LitAgainst(r);
        ASSERT_EQ(lit.outside, 0);
        whole = typed->m_Line == 1 && typed->m_Shown == typed->m_LineLength &&
                typed->Age % CConsoleText::kCursorPeriod <= CConsoleText::kCursorOnFrames;
        if (whole) {
            EXPECT_LE(lit.box.left - r.left, 1);
            EXPECT_EQ(lit.box.right, r.right) << "the cursor ends the longest line";
            EXPECT_LE(r.bottom - lit.box.bottom, 2);
        }
    }
    EXPECT_TRUE(whole) << "never typed out with the cursor showing";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenTextGl, ::testing::Values(640, 1024));

// The group keeps clear of the texts that stay: the result's, a typed
// prompt, those still to appear; not of the music title that soon goes, nor
// of a text that has gone.
TEST(TextGroup, LastingTextsAreThoseThatStay) {
    CTextGroup group;
    group.AddText(Vec3(624, 64, 0), "RESULT", nullptr, 0, CScreenText::kRight, 1, 1, 1, 1, 60, -1, -1);
    CScreenText* value = group.AddText(Vec3(624, 80, 0), "12", nullptr, CScreenText::kLargeFont, CScreenText::kRight,
                                       1, 1, 1, 1, 90, -1, -1);
    CScreenText* gone = group.AddText(Vec3(0, 0, 0), "gone", nullptr, 0, 0, 1, 1, 1, 1, 0, -1, -1);
    gone->Kill();
    CConsoleText* prompt = group.AddConsoleText(Vec3(248, 448, 0), "Enter: back to the title", 1000000);
    g_TextGroup = &group;
    ShowBGMTitle("Battle Drive");
    g_TextGroup = nullptr;
    ASSERT_EQ(group.m_Members.size(), 6u);
    const std::vector<platform::Rect> rects = group.LastingTextRects();
    ASSERT_EQ(rects.size(), 3u);
    auto same = [](const platform::Rect& a, const platform::Rect& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(rects[0], prompt->Rect()));  // typed texts go in front
    EXPECT_TRUE(same(rects[1], platform::Rect{624 - 36, 64, 624, 75}));
    EXPECT_TRUE(same(rects[2], value->Rect()));
    EXPECT_TRUE(same(value->Rect(), platform::Rect{624 - 36, 80, 624, 106}));
    EXPECT_TRUE(same(prompt->Rect(), platform::Rect{248, 448, 248 + 24 * 6 + 6, 448 + 11}));
    g_BGMTitleHandler = nullptr;
}
