// The console dialog on a null window: printed lines in its list, typed
// lines run through the command hook, history, completion, open and close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/autocomplete.h"
#include "console/dialog.h"
#include "console/history.h"
#include "platform/media/glyph.h"
#include "platform/sys/mirror.h"
#include "platform/sys/options.h"
#include "platform/sys/text.h"
#include "support/test_support.h"


namespace {

using platform::MessageType;
using platform::WindowMessage;

std::vector<std::string> g_Ran;
void RecordCommand(const char* line) { g_Ran.emplace_back(line); }

struct ConsoleDialogTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;
    bool wasHeadless = false, wasMirrored = false;
    ExecuteCommandProc oldHook = nullptr;
    std::unique_ptr<platform::Window> owner;
    CConsoleDialog* dialog = nullptr;

    void SetUp() override {
        wasHeadless = platform::Options().headless;
        platform::Options().headless = true;
        wasMirrored = platform::MirrorOutputEnabled();
        platform::SetMirrorOutput(false);
        platform::SetNullDesktopSize(1024, 768);
        dir.Write("init/autocomplete.txt", "/system\n/status\n/scene\n");
        g_ConsoleHistory = new CConsoleHistory();
        g_AutoComplete = new CAutoComplete();
        g_AutoComplete->LoadFromFile("init\\autocomplete.txt");
        oldHook = g_ExecuteCommand;
        g_ExecuteCommand = RecordCommand;
        g_Ran.clear();
        owner = platform::CreateNullWindow(640, 480, 0, 0);
        owner->Show();
        dialog = new CConsoleDialog(owner.get());
        Drain();
    }
    void TearDown() override {
        delete dialog;
        delete g_ConsoleHistory;
        g_ConsoleHistory = nullptr;
        delete g_AutoComplete;
        g_AutoComplete = nullptr;
        g_ExecuteCommand = oldHook;
        Drain();
        platform::SetNullDesktopSize(640, 480);
        platform::SetMirrorOutput(wasMirrored);
        platform::Options().headless = wasHeadless;
    }
    static std::vector<WindowMessage> Drain() {
        std::vector<WindowMessage> out;
        WindowMessage m;
        while (platform::PeekWindowMessage(m, true)) out.push_back(m);
        return out;
    }
    void Key(uint32_t key) {
        WindowMessage m;
        m.type = MessageType::KeyDown;
        m.window = dialog->GetDialogWindow()->Frame();
        m.key = key;
        EXPECT_TRUE(dialog->HandleMessage(m));
    }
    void Type(const std::string& utf8) {
        WindowMessage m;
        m.type = MessageType::Char;
        m.window = dialog->GetDialogWindow()->Frame();
        m.text = utf8;
        EXPECT_TRUE(dialog->HandleMessage(m));
    }
    void Enter(const std::string& line) {
        Key('A');  // a key of its own before the text, as typing gives
        Type(line);
        Key(platform::kVkReturn);
    }
    std::string Input() const { return dialog->GetDialogWindow()->EditGetText(); }
};

}  // namespace

TEST_F(ConsoleDialogTest, PrintedLinesReachTheListInOrderWithTheNewestInView) {
    EXPECT_EQ(g_ConsoleDialog, dialog);
    g_ConsoleStartupMode = 0;
    g_ConsolePrint("first");
    g_ConsolePrint("second");
    EXPECT_EQ(dialog->GetDialogWindow()->ListCount(), 0);  // they wait for the drawn frame
    FlushConsoleLines();
    g_ConsolePrint("third");
    FlushConsoleLines();
    g_ConsoleStartupMode = 1;
    platform::DialogWindow* w = dialog->GetDialogWindow();
    ASSERT_EQ(w->ListCount(), 3);
    EXPECT_EQ(w->ListString(0), "first");
    EXPECT_EQ(w->ListString(2), "third");
    EXPECT_EQ(w->ListTopIndex(), 2);
    g_ConsolePrint("at once");  // start-up mode
    EXPECT_EQ(w->ListString(3), "at once");
    delete dialog;
    dialog = nullptr;
    EXPECT_EQ(g_ConsoleDialog, nullptr);
    dialog = new CConsoleDialog(owner.get());
}

TEST_F(ConsoleDialogTest, TypedLinesRunThroughTheCommandHookAndEnterTheHistory) {
    Enter("/status");
    Enter("hello");
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"/status", "hello"}));
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(g_ConsoleHistory->Entries(), (std::vector<std::string>{"/status", "hello"}));
    Key(platform::kVkReturn);  // an empty line runs too
    EXPECT_EQ(g_Ran.back(), "");

    // A line longer than the box gives is cut, never inside a double-byte character.
    const std::string kana = platform::Utf8ToCp932("あ");
    std::string longLine = std::string(510, 'x') + kana + "tail";
    dialog->GetDialogWindow()->EditSetText(longLine);
    Key(platform::kVkReturn);
    EXPECT_EQ(g_Ran.back(), std::string(510, 'x'));
}

TEST_F(ConsoleDialogTest, UpAndDownBrowseTheHistoryWithTheCaretAtTheEnd) {
    Enter("A");
    Enter("B");
    Enter("A");
    platform::DialogWindow* w = dialog->GetDialogWindow();
    Key(platform::kVkUp);
    EXPECT_EQ(Input(), "A");
    EXPECT_EQ(w->EditCaret(), 1u);
    Key(platform::kVkUp);
    EXPECT_EQ(Input(), "B");
    Key(platform::kVkUp);
    EXPECT_EQ(Input(), "B");  // past the oldest: the box keeps its text
    Key(platform::kVkDown);
    EXPECT_EQ(Input(), "B");
    Key(platform::kVkDown);
    EXPECT_EQ(Input(), "A");
    EXPECT_EQ(w->EditCaret(), 1u);
    // A new key starts the browsing again from the newest entry.
    Key(platform::kVkUp);
    Key('X');
    Type("x");
    Key(platform::kVkUp);
    EXPECT_EQ(Input(), "A");
}

TEST_F(ConsoleDialogTest, TabCompletesFromTheTextTypedBeforeTheFirstTab) {
    Type("/s");
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/system");
    EXPECT_EQ(dialog->GetDialogWindow()->EditCaret(), 7u);
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/status");
    Key(platform::kVkEnd);  // End keeps the walk going
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/scene");
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/system");
    Key(platform::kVkBack);  // any other key ends it: the box text is the new prefix
    EXPECT_EQ(Input(), "/syste");
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/system");
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/system");
}

TEST_F(ConsoleDialogTest, OpeningCentresItAndEscOrCloseGivesTheInputBack) {
    platform::Window* frame = dialog->GetDialogWindow()->Frame();
    EXPECT_FALSE(dialog->IsOpen());
    dialog->Open();
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_FALSE(owner->IsEnabled());
    EXPECT_EQ(frame->GetRect().left, (1024 - frame->ClientWidth()) / 2);
    EXPECT_EQ(frame->GetRect().top, (768 - frame->ClientHeight()) / 2);
    EXPECT_GT(frame->ClientWidth(), 300);

    Key(platform::kVkEscape);
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(owner->IsEnabled());
    std::vector<WindowMessage> posted = Drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, owner.get());
    EXPECT_EQ(posted[0].type, MessageType::User);
    EXPECT_EQ(posted[0].code, 0x401);

    dialog->Open();
    WindowMessage close;
    close.type = MessageType::Close;
    close.window = frame;
    EXPECT_TRUE(dialog->HandleMessage(close));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_FALSE(frame->IsDestroyed());  // the dialog lives as long as the program
    Drain();

    WindowMessage destroy;
    destroy.type = MessageType::Destroy;
    destroy.window = frame;
    EXPECT_TRUE(dialog->HandleMessage(destroy));
    std::vector<WindowMessage> quit = Drain();
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_EQ(quit[0].type, MessageType::Quit);

    WindowMessage other = destroy;
    other.window = owner.get();
    EXPECT_FALSE(dialog->HandleMessage(other));
}

TEST_F(ConsoleDialogTest, InputBoxEditsWholeShiftJisCharacters) {
    platform::DialogWindow* w = dialog->GetDialogWindow();
    Type("aあb");
    const std::string kana = platform::Utf8ToCp932("あ");
    ASSERT_EQ(kana.size(), 2u);
    EXPECT_EQ(Input(), "a" + kana + "b");
    Key(platform::kVkLeft);
    Key(platform::kVkLeft);
    EXPECT_EQ(w->EditCaret(), 1u);
    Key(platform::kVkDelete);
    EXPECT_EQ(Input(), "ab");
    Key(platform::kVkEnd);
    Type("\t\x7F");  // control characters are not text
    Key(platform::kVkBack);
    EXPECT_EQ(Input(), "a");
    Key(platform::kVkHome);
    Type(platform::Cp932ToUtf8(kana));
    Key(platform::kVkRight);
    Key(platform::kVkBack);
    EXPECT_EQ(Input(), kana);
}

TEST_F(ConsoleDialogTest, RenderInksTheLinesAndTheInput) {
    if (platform::GlyphFontPath(0)[0] == '\0') GTEST_SKIP() << "no gothic font installed";
    platform::DialogWindow* w = dialog->GetDialogWindow();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    w->Render(pixels, width, height);
    ASSERT_EQ(pixels.size(), size_t(width) * size_t(height));
    auto inkedRows = [&](int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) {
            bool ink = false;
            for (int x = 4; x < width / 2; ++x) ink |= (pixels[size_t(y) * width + x] & 0xFF) < 0x80;
            rows += ink;
        }
        return rows;
    };
    EXPECT_EQ(inkedRows(2, 40), 0);
    w->ListAddString("Torvi Engine v1.00");
    w->EditSetText("/status");
    w->Render(pixels, width, height);
    EXPECT_GT(inkedRows(2, 40), 4);
    EXPECT_GT(inkedRows(height - 16, height - 2), 4);
}

// Under a display (xvfb in CI) the dialog is a real window drawn in software.
TEST(ConsoleDialogOnScreen, PaintsAfterPrintedLines) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const bool wasHeadless = platform::Options().headless;
    platform::Options().headless = false;
    std::unique_ptr<platform::Window> owner = platform::CreateMainWindow(320, 240, 0, 0);
    if (owner->IsNull()) {
        platform::Options().headless = wasHeadless;
        GTEST_SKIP() << "no window";
    }
    owner->Show();
    {
        CConsoleDialog dialog(owner.get());
        dialog.Open();
        ASSERT_FALSE(dialog.GetDialogWindow()->Frame()->IsNull());
        dialog.AddLine("Torvi Engine v1.00");
        int paints = 0;
        WindowMessage m;
        for (int i = 0; i < 50 && platform::WaitWindowMessage(20); ++i)
            while (platform::PeekWindowMessage(m, true)) {
                paints += m.type == MessageType::User && m.code == platform::kDialogPaintCode;
                dialog.HandleMessage(m);
            }
        EXPECT_GE(paints, 1);
        dialog.Hide();
        EXPECT_TRUE(owner->IsEnabled());
    }
    WindowMessage m;
    while (platform::PeekWindowMessage(m, true)) {
    }
    platform::Options().headless = wasHeadless;
}
