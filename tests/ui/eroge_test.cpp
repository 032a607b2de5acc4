/*
 * Tests the message window on its own, without a device: how it types text out frame by frame at
 * its message speed, how added text lands on its glyph canvas and wraps by window type, how line
 * markers, Enter, new lines and the 64-line limit behave, and what its setters do. The fixture
 * sends console output to a captured list, sets a 640-wide screen and a font height of 20, and
 * builds a fresh window for each test. Pen measures expected widths with the same glyph routine
 * the window draws with. ErogeControl also installs scripted input, a stepped script and a command
 * recorder through globals, then checks how StepErogeControl handles Enter.
 */
#include "ui/eroge.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "input/input.h"
#include "level/script.h"
#include "platform/input/input.h"
#include "platform/input_fake_window.h"
#include "render/glyphcanvas.h"
#include "render/texture.h"
#include "support/test_support.h"
#include "world/modelobject.h"

namespace {

// One double-byte character, used to build wide text and to test wrapping.
const std::string kA = "\x82\xA0";  // あ

// A function-local static, so the list exists whenever the hook first runs; SetUp clears it.
std::vector<std::string>& Printed() {
    static std::vector<std::string> lines;
    return lines;
}
// A null text is stored as an empty string, because a std::string must not be built from a null
// pointer.
void CapturePrint(const char* text) { Printed().push_back(text ? text : ""); }

// The pen advance of a text at the window's font height, as drawn with a limit.
int Pen(const std::string& text, int limit = 0, std::string* rest = nullptr) {
    // Only the returned pen advance is used; a limit of 0 measures the whole text, and rest
    // receives what did not fit.
    GlyphCanvas none;
    return GlyphCanvasDrawText(none, 0, 0, text.c_str(), g_ErogeFontHeight, 0, limit, rest);
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class Eroge : public ::testing::Test {
protected:
    // The screen size is set before the window is built, because its centring offsets are fixed at
    // construction.
    void SetUp() override {
        SetScreenSize(640);
        savedPrint_ = g_ConsolePrint;
        g_ConsolePrint = CapturePrint;
        Printed().clear();
        g_ErogeFontHeight = 20;
        eroge_ = std::make_unique<CStaticEroge>();
        eroge_->InitResources();
    }
    void TearDown() override { g_ConsolePrint = savedPrint_; }

    // Frames until the reveal line is typed out; -1 when it never is within limit.
    int FramesToComplete(int line, int limit = 10000) {
        // One Update per frame; for example, speed 8 and width 200 completes on frame 25.
        for (int f = 1; f <= limit; ++f) {
            eroge_->Update();
            const CErogeLine* l = eroge_->GetLine(line);
            if (l->revealed == l->width) return f;
        }
        return -1;
    }
    const CErogeLine& Line(int i) { return *eroge_->GetLine(i); }

    torvi_test::ScopedGameDir dir_;
    std::unique_ptr<CStaticEroge> eroge_;
    ConsolePrintProc savedPrint_ = nullptr;
};

TEST_F(Eroge, StartsHiddenClearedAndAtTheBottomBar) {
    EXPECT_TRUE(eroge_->IsDead());
    EXPECT_EQ(eroge_->m_Type, CStaticEroge::kTypeBar);
    EXPECT_EQ(eroge_->Position.x, (640 - 512) / 2);
    EXPECT_EQ(eroge_->Position.y, 480 - 128);
    EXPECT_EQ(eroge_->m_MessageSpeed, 8);
    EXPECT_EQ(eroge_->m_BoxWidth, 608);
    EXPECT_EQ(eroge_->m_BoxHeight, 448);
    EXPECT_EQ(eroge_->m_Waiting, 0);
    for (int i = 0; i < CStaticEroge::kLineCount; ++i) EXPECT_TRUE(Line(i).IsUnused()) << i;
    EXPECT_EQ(eroge_->GetLine(-1), nullptr);
    EXPECT_EQ(eroge_->GetLine(64), nullptr);
    ASSERT_NE(eroge_->GetCanvas(), nullptr);
    EXPECT_EQ(eroge_->GetCanvas()->GetWidth(), 1024);
    EXPECT_EQ(eroge_->GetCursor()->m_Sky, 1);
}

TEST_F(Eroge, TypesOutAtTheMessageSpeedThenWaits) {
    struct Row {
        int speed, revealed, width, frames;
    };
    // Speed 8 and width 201 needs 26 frames because 25 frames reveal only 200; a start at -1 also
    // needs 26. A speed of 0 or below, or a very large speed, completes in one frame. Starting at
    // 150 of 200 takes 7 frames, since 50 / 8 rounds up to 7.
    const Row rows[] = {
        {8, 0, 200, 25},  {8, 0, 201, 26},     {8, -1, 200, 26}, {1, 0, 3, 3},
        {0, 0, 500, 1},   {-3, 0, 500, 1},     {1000, 0, 5, 1},  {INT_MAX, 0, 100, 1},
        {8, 150, 200, 7},
    };
    for (const Row& r : rows) {
        eroge_->Clear();
        eroge_->m_MessageSpeed = r.speed;
        eroge_->m_Lines[0].revealed = r.revealed;
        eroge_->m_Lines[0].width = r.width;
        EXPECT_EQ(FramesToComplete(0), r.frames) << r.speed << " " << r.width;
        // Waiting is set by the Update after the one that completes the line, not by that one.
        EXPECT_EQ(eroge_->m_Waiting, 0);
        eroge_->Update();
        EXPECT_EQ(eroge_->m_Waiting, 1) << "waits once complete";
        eroge_->Update();
        EXPECT_EQ(eroge_->m_Waiting, 1);
        EXPECT_EQ(eroge_->m_RevealLine, 0);
    }
}

TEST_F(Eroge, AnEmptyWindowWaitsAtOnceAndTheRevealMovesOnToWrittenLines) {
    eroge_->Update();
    EXPECT_EQ(eroge_->m_Waiting, 1);
    // The last two values are revealed and width: 16 pixels at speed 8 takes 2 frames.
    eroge_->m_Lines[0] = {0, 0, 16};
    eroge_->m_Lines[1] = {0, 0, 16};
    EXPECT_EQ(FramesToComplete(0), 2);
    EXPECT_EQ(eroge_->m_RevealLine, 1);
    EXPECT_EQ(FramesToComplete(1), 2);
    EXPECT_EQ(eroge_->m_RevealLine, 1) << "the next slot is unused";
    // The reveal stops at the last slot.
    eroge_->m_RevealLine = 63;
    eroge_->m_Lines[63] = {0, 0, 8};
    eroge_->Update();
    eroge_->Update();
    EXPECT_EQ(eroge_->m_RevealLine, 63);
    EXPECT_EQ(eroge_->m_Waiting, 1);
    // Only checks that an out-of-range reveal line does not fault.
    eroge_->m_RevealLine = 64;  // out of range: nothing happens
    eroge_->Update();
}

TEST_F(Eroge, FirstAddAfterClearDrawsAtTwentyAndShowsTheWindow) {
    const std::string text = "Hello " + kA;
    eroge_->Clear();
    eroge_->Add(text.c_str());
    EXPECT_TRUE(eroge_->IsAlive());
    // The first add after Clear draws from x 20 rather than 21, which matches a width counted from
    // 21 and so one less than the pen advance.
    EXPECT_EQ(Line(0).width, Pen(text) - 1);
    EXPECT_EQ(Line(0).revealed, -1);
    EXPECT_EQ(eroge_->m_WriteLine, 0);
    // The same text drawn alone at canvas (20, 17): identical coverage.
    CTexture ref;
    ref.Create(1024, 1024);
    ref.DrawText_core(20, 17, text.c_str(), 20, 0, 0xFFFFFFFF, 0, nullptr);
    EXPECT_EQ(eroge_->GetCanvas()->m_PixelBuffer, ref.m_PixelBuffer);
    // Guards against two blank buffers making the equality above hold trivially.
    int inked = 0;
    for (uint32_t v : ref.m_PixelBuffer) inked += v != 0;
    EXPECT_GT(inked, 20);
    // The glyph row follows the font height: (20 - h) / 2 below the row top.
    eroge_->Clear();
    g_ErogeFontHeight = 14;
    eroge_->Add("A");
    CTexture ref14;
    ref14.Create(1024, 1024);
    // Row offset (20 - 14) / 2 = 3.
    ref14.DrawText_core(20, 17 + 3, "A", 14, 0, 0xFFFFFFFF, 0, nullptr);
    EXPECT_EQ(eroge_->GetCanvas()->m_PixelBuffer, ref14.m_PixelBuffer);
    // A null text does nothing; extreme font heights draw nothing and do not fail.
    eroge_->Add(nullptr);
    // INT_MIN and INT_MAX are included to check that nothing fails at the extremes.
    for (int h : {0, -100000, INT_MIN, INT_MAX}) {
        g_ErogeFontHeight = h;
        eroge_->Add("abc");
    }
}

TEST_F(Eroge, TextThatDoesNotFitWrapsByType) {
    const std::string text = Repeat(kA, 80);  // wider than two lines of 560 at height 20
    ASSERT_GT(Pen(text), 2 * 560);
    struct Row {
        int type, limit;
    };
    // Type 0 (bar) wraps past 460, type 1 (box) past 560.
    for (const Row& r : {Row{0, 460}, Row{1, 560}}) {
        eroge_->SetType(r.type);
        eroge_->Clear();
        eroge_->Add(text.c_str());
        // After Clear each line starts at x 20: one pixel more fits.
        std::string rest0, rest1, rest2;
        // Each expected line is measured on the text the previous one left over, mirroring how the
        // window splits the text.
        const int pen0 = Pen(text, r.limit + 1, &rest0);
        const int pen1 = Pen(rest0, r.limit + 1, &rest1);
        const int pen2 = Pen(rest1, r.limit + 1, &rest2);
        EXPECT_EQ(Line(0).width, pen0 - 1) << r.type;
        EXPECT_EQ(Line(1).width, pen1 - 1) << r.type;
        EXPECT_EQ(Line(2).width, pen2 - 1) << r.type;
        EXPECT_GT(pen0, r.limit);
        // A line overshoots its limit by at most one character, the one that crosses it.
        EXPECT_LE(pen0, r.limit + 1 + Pen(kA));
        // If the third piece took everything left, the write line stops at 2.
        const int used = rest2.empty() ? 2 : 3;
        EXPECT_EQ(eroge_->m_WriteLine, used) << r.type;
        EXPECT_TRUE(Line(used + 1).IsUnused());
    }
    // Other types have no limit: the whole text stays on one line.
    eroge_->SetType(2);
    eroge_->Clear();
    eroge_->Add(text.c_str());
    EXPECT_EQ(eroge_->m_WriteLine, 0);
    EXPECT_EQ(Line(0).width, Pen(text) - 1);
}

TEST_F(Eroge, AFullLineSendsTheNextTextToTheNextLine) {
    eroge_->Clear();
    eroge_->m_Lines[0] = {0, 470, 470};  // past the bar's 460
    eroge_->Add("abc");
    EXPECT_EQ(Line(0).width, 470);
    EXPECT_EQ(Line(1).width, Pen("abc") - 1);
    EXPECT_EQ(eroge_->m_WriteLine, 1);
}

TEST_F(Eroge, TextAddedWhileTypingGoesAfterTheLineNotOverIt) {
    eroge_->Clear();
    eroge_->CR();  // line 1, widths 0
    eroge_->Add("abc");
    eroge_->Update();  // line 0 unused: moves on, nothing typed on line 1 yet
    eroge_->Update();
    ASSERT_LT(Line(1).revealed, Line(1).width);
    EXPECT_EQ(eroge_->NextTextX(1), 21 + Pen("abc"));
    eroge_->Add("def");
    EXPECT_EQ(Line(1).width, Pen("abc") + Pen("def"));
    // Same coverage as the joined text drawn at once.
    CTexture ref;
    ref.Create(1024, 1024);
    ref.DrawText_core(21, 17 + 28, "abcdef", 20, 0, 0xFFFFFFFF, 0, nullptr);
    EXPECT_EQ(eroge_->GetCanvas()->m_PixelBuffer, ref.m_PixelBuffer);
}

TEST_F(Eroge, LineMarkersAreTakenOutButNotFromDoubleByteCharacters) {
    struct Row {
        std::string text, drawn;
    };
    // Its trail byte equals a backslash, so marker search must step over double-byte pairs; a lone
    // lead byte or a trailing backslash is drawn as it stands.
    const std::string so = "\x83\x5C";  // ソ: its trail byte is a backslash
    const Row rows[] = {
        {"ab\\ncd", "abcd"}, {"\\n\\nx\\n", "x"}, {so + "n", so + "n"}, {"a\\", "a\\"}, {"\x83", "\x83"},
    };
    for (const Row& r : rows) {
        eroge_->Clear();
        eroge_->Add(r.text.c_str());
        EXPECT_EQ(Line(0).width, Pen(r.drawn) - 1) << r.text;
    }
}

TEST_F(Eroge, EnterCompletesEveryUnfinishedLineOnce) {
    eroge_->Clear();
    eroge_->m_Lines[0] = {0, 10, 10};
    eroge_->m_Lines[1] = {0, 4, 100};
    eroge_->m_Lines[2] = {0, -1, 50};
    // StepLine fills every line from the reveal line through the write line and leaves the reveal
    // on the write line.
    eroge_->m_RevealLine = 1;
    eroge_->m_WriteLine = 2;
    eroge_->StepLine();
    EXPECT_EQ(Line(1).revealed, 100);
    EXPECT_EQ(Line(2).revealed, 50);
    EXPECT_EQ(eroge_->m_RevealLine, 2);
    EXPECT_EQ(eroge_->m_WriteLine, 2);
    EXPECT_TRUE(Line(3).IsUnused()) << "unused slots are passed over";
    eroge_->Update();
    EXPECT_EQ(eroge_->m_Waiting, 1);
    // Again on a complete window: the lines stay as they are.
    eroge_->StepLine();
    EXPECT_EQ(Line(2).revealed, 50);
    EXPECT_EQ(eroge_->m_RevealLine, 2);
}

TEST_F(Eroge, NewLinesKeepEveryLineTypedOut) {
    eroge_->Clear();
    eroge_->Add("first");
    eroge_->CR();
    eroge_->Add("second");
    EXPECT_EQ(eroge_->m_WriteLine, 1);
    EXPECT_EQ(eroge_->m_RevealLine, 0) << "line 0 is still being typed out";
    // No minus one here: after CR the text starts at x 21.
    EXPECT_EQ(Line(1).width, Pen("second"));
    FramesToComplete(0);
    EXPECT_EQ(eroge_->m_RevealLine, 1);
    FramesToComplete(1);
    eroge_->Update();
    EXPECT_EQ(eroge_->m_Waiting, 1);
    // Once the text is complete, CR moves the reveal with the write line.
    eroge_->CR();
    EXPECT_EQ(eroge_->m_WriteLine, 2);
    EXPECT_EQ(eroge_->m_RevealLine, 2);
    EXPECT_EQ(Line(2).width, 0);
    EXPECT_EQ(Line(2).revealed, 0);
    EXPECT_EQ(eroge_->m_Waiting, 0);
}

TEST_F(Eroge, SixtyFourLinesAtMost) {
    eroge_->Clear();
    // A hundred CRs stop at the last slot, 63.
    for (int i = 0; i < 100; ++i) eroge_->CR();
    EXPECT_EQ(eroge_->m_WriteLine, 63);
    eroge_->Clear();
    Printed().clear();
    // 1920 wide characters overflow all 64 lines; exactly one console message mentioning "full" is
    // expected.
    eroge_->Add(Repeat(kA, 64 * 30).c_str());
    EXPECT_EQ(eroge_->m_WriteLine, 63);
    for (int i = 0; i < 64; ++i) EXPECT_GT(Line(i).width, 400) << i;
    ASSERT_EQ(Printed().size(), 1u);
    EXPECT_NE(Printed()[0].find("full"), std::string::npos);
    eroge_->StepLine();
    EXPECT_EQ(eroge_->m_RevealLine, 63);
    eroge_->CR();
    EXPECT_EQ(eroge_->m_WriteLine, 63);
}

TEST_F(Eroge, PositionAndTypeSetters) {
    struct Row {
        int x, y, w, h;
        float px, py;
        int bw, bh;
    };
    // An x of -1 puts the window at (16, 16) and ignores y; a w of -1 restores 608 x 448 and
    // ignores h.
    for (const Row& r : {Row{-1, 99, -1, 5, 16, 16, 608, 448}, Row{100, 200, 300, 150, 100, 200, 300, 150},
                         Row{-1, 0, 10, 20, 16, 16, 10, 20}}) {
        eroge_->SetPosition(r.x, r.y, r.w, r.h);
        EXPECT_EQ(eroge_->Position.x, r.px);
        EXPECT_EQ(eroge_->Position.y, r.py);
        EXPECT_EQ(eroge_->m_BoxWidth, r.bw);
        EXPECT_EQ(eroge_->m_BoxHeight, r.bh);
    }
    // Type 1 moves to (16, 16) and type 0 to (64, 352); any other type changes only m_Type.
    eroge_->SetType(1);
    EXPECT_EQ(eroge_->Position.x, 16);
    EXPECT_EQ(eroge_->Position.y, 16);
    eroge_->SetType(7);  // only the type
    EXPECT_EQ(eroge_->m_Type, 7);
    EXPECT_EQ(eroge_->Position.x, 16);
    eroge_->SetType(0);
    EXPECT_EQ(eroge_->Position.x, 64);
    EXPECT_EQ(eroge_->Position.y, 352);
    // The centring offsets are fixed at construction.
    SetScreenSize(800);
    CStaticEroge wide;
    EXPECT_EQ(wide.m_CenterX, 80);
    EXPECT_EQ(wide.m_CenterY, 60);
    wide.SetPosition(-1, 0, -1, 0);
    EXPECT_EQ(wide.Position.x, 96);
    SetScreenSize(640);
}

// ---- Enter in the control step ----

std::vector<std::string>& RunLines() {
    static std::vector<std::string> lines;
    return lines;
}
// Collects each command line the stepped script runs, instead of executing it.
void RecordCommand(CScript&, const char* line) { RunLines().push_back(line); }

// The control step's own way to the message script's next step.
void RunNextStep() {
    if (g_StepScript) g_StepScript->RunNext();
}

class ErogeControl : public Eroge {
protected:
    using Frame = platform::ScriptedInput::Frame;
    void SetUp() override {
        Eroge::SetUp();
        // Input owns the device after Create; script_ keeps a raw pointer so tests can queue
        // frames.
        auto dev = std::make_unique<platform::ScriptedInput>(&window_, true, true, false);
        script_ = dev.get();
        input_ = new CInput();
        ASSERT_TRUE(input_->Create(&window_, true, true, false, std::move(dev)));
        g_Input = input_;
        // A first poll with Enter up, so the first Poll(true) counts as a fresh press.
        Poll(false);
        step_ = new CScript();
        step_->m_Mode = CScript::kModeStepped;
        // One stored line per step: the first RunNext should record "one" and set m_StepCounter to
        // 1.
        step_->m_Store["1"] = "one";
        step_->m_Store["2"] = "two";
        g_StepScript = step_;
        savedProc_ = g_ScriptCommandProc;
        g_ScriptCommandProc = RecordCommand;
        RunLines().clear();
        g_StaticEroge = eroge_.get();
    }
    void TearDown() override {
        // Globals are cleared before the objects they point at are deleted.
        g_StaticEroge = nullptr;
        g_ScriptCommandProc = savedProc_;
        g_StepScript = nullptr;
        delete step_;
        g_Input = nullptr;
        delete input_;
        Eroge::TearDown();
    }
    // Queues a single frame with Enter up or down, then polls it.
    void Poll(bool enter) {
        script_->Queue(Frame().Key(DIK_RETURN, enter));
        input_->Poll(0);
    }

    torvi_test::FakeInputWindow window_;
    platform::ScriptedInput* script_ = nullptr;
    CInput* input_ = nullptr;
    CScript* step_ = nullptr;
    ScriptCommandProc savedProc_ = nullptr;
};

TEST_F(ErogeControl, HiddenWindowLeavesEnterToTheOthers) {
    Poll(true);
    // The window starts dead, so the step returns false and leaves the press untouched.
    EXPECT_FALSE(StepErogeControl(RunNextStep));
    EXPECT_TRUE(IsKeyTriggered(DIK_RETURN)) << "not consumed";
    g_StaticEroge = nullptr;
    EXPECT_FALSE(StepErogeControl(RunNextStep));
}

TEST_F(ErogeControl, EnterCompletesTheTextThenRunsTheNextStep) {
    eroge_->Clear();
    eroge_->Add("some story text");
    eroge_->Update();
    ASSERT_EQ(eroge_->m_Waiting, 0);
    // Shown without Enter: the step still ends here.
    Poll(false);
    EXPECT_TRUE(StepErogeControl(RunNextStep));
    EXPECT_LT(Line(0).revealed, Line(0).width);
    // Enter while typing: the text completes, no script runs.
    Poll(true);
    EXPECT_TRUE(StepErogeControl(RunNextStep));
    EXPECT_EQ(Line(0).revealed, Line(0).width);
    EXPECT_TRUE(RunLines().empty());
    eroge_->Update();
    ASSERT_EQ(eroge_->m_Waiting, 1);
    // Held Enter is one press.
    Poll(true);
    EXPECT_TRUE(StepErogeControl(RunNextStep));
    EXPECT_TRUE(RunLines().empty());
    // The next press, while waiting: the next step of the message script.
    Poll(false);
    Poll(true);
    EXPECT_TRUE(StepErogeControl(RunNextStep));
    EXPECT_EQ(RunLines(), std::vector<std::string>{"one"});
    EXPECT_EQ(step_->m_StepCounter, 1);
    // Without a message script the press does nothing.
    g_StepScript = nullptr;
    Poll(false);
    Poll(true);
    EXPECT_TRUE(StepErogeControl(RunNextStep));
    g_StepScript = step_;
}

}  // namespace
