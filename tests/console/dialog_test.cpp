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

// Every line the command hook receives, in order; SetUp clears it so each test compares only its
// own lines.
std::vector<std::string> g_Ran;
// Installed as g_ExecuteCommand by SetUp, so a line entered in the dialog ends up here instead of
// being run.
void RecordCommand(const char* line) { g_Ran.emplace_back(line); }

// Each test gets a headless, unmirrored null desktop of 1024x768, fresh history and completion
// globals, and a dialog owned by a shown 640x480 null window. TearDown puts the saved flags and
// hook back.
struct ConsoleDialogTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;
    bool wasHeadless = false, wasMirrored = false;
    ExecuteCommandProc oldHook = nullptr;
    std::unique_ptr<platform::Window> owner;
    CConsoleDialog* dialog = nullptr;

    // The headless and mirror flags are saved before being changed so TearDown can restore them.
    // The word list is written before LoadFromFile reads it. The final Drain empties whatever
    // building the dialog posted, so a test's Drain sees only messages its own steps caused.
    void SetUp() override {
        wasHeadless = platform::Options().headless;
        platform::Options().headless = true;
        wasMirrored = platform::MirrorOutputEnabled();
        platform::SetMirrorOutput(false);
        platform::SetNullDesktopSize(1024, 768);
        dir.Write("init/autocomplete.txt", "/system\n/status\n/scene\n");
        // Heap objects the fixture owns; TearDown deletes them and sets the globals back to null.
        g_ConsoleHistory = new CConsoleHistory();
        g_AutoComplete = new CAutoComplete();
        g_AutoComplete->LoadFromFile("init\\autocomplete.txt");
        // Kept so TearDown can put the previous hook back.
        oldHook = g_ExecuteCommand;
        g_ExecuteCommand = RecordCommand;
        g_Ran.clear();
        // The owner is shown before the dialog is built on it; the open test checks that opening
        // disables it.
        owner = platform::CreateNullWindow(640, 480, 0, 0);
        owner->Show();
        dialog = new CConsoleDialog(owner.get());
        Drain();
    }
    // The dialog is deleted first, and the globals are then freed and nulled. The Drain clears
    // messages posted while tearing down, so none reach the next test. The desktop is set back to
    // 640x480, not to a saved size.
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
    // Takes every pending message off the queue and returns them in arrival order; an empty vector
    // means nothing was posted.
    static std::vector<WindowMessage> Drain() {
        std::vector<WindowMessage> out;
        WindowMessage m;
        while (platform::PeekWindowMessage(m, true)) out.push_back(m);
        return out;
    }
    // Sends a key press to the dialog frame and requires HandleMessage to report it handled.
    void Key(uint32_t key) {
        WindowMessage m;
        m.type = MessageType::KeyDown;
        m.window = dialog->GetDialogWindow()->Frame();
        m.key = key;
        EXPECT_TRUE(dialog->HandleMessage(m));
    }
    // Sends typed text as UTF-8; the edit box stores it as CP932 bytes (see the Shift JIS test).
    void Type(const std::string& utf8) {
        WindowMessage m;
        m.type = MessageType::Char;
        m.window = dialog->GetDialogWindow()->Frame();
        m.text = utf8;
        EXPECT_TRUE(dialog->HandleMessage(m));
    }
    // The 'A' press is a key other than Tab or Up/Down, so it ends any completion walk or history
    // browsing before the text and Return arrive.
    void Enter(const std::string& line) {
        Key('A');  // a key of its own before the text, as typing gives
        Type(line);
        Key(platform::kVkReturn);
    }
    // The edit box text as CP932 bytes.
    std::string Input() const { return dialog->GetDialogWindow()->EditGetText(); }
};

}  // namespace

// With g_ConsoleStartupMode at 0, printed lines are held until FlushConsoleLines. At 1 they reach
// the list at once.
TEST_F(ConsoleDialogTest, PrintedLinesReachTheListInOrderWithTheNewestInView) {
    EXPECT_EQ(g_ConsoleDialog, dialog);
    g_ConsoleStartupMode = 0;
    g_ConsolePrint("first");
    g_ConsolePrint("second");
    // Two prints but no flush yet, so the list is still empty.
    EXPECT_EQ(dialog->GetDialogWindow()->ListCount(), 0);  // they wait for the drawn frame
    FlushConsoleLines();
    g_ConsolePrint("third");
    FlushConsoleLines();
    g_ConsoleStartupMode = 1;
    platform::DialogWindow* w = dialog->GetDialogWindow();
    ASSERT_EQ(w->ListCount(), 3);
    EXPECT_EQ(w->ListString(0), "first");
    EXPECT_EQ(w->ListString(2), "third");
    // After the flush the view is at the newest line, index 2 of 3.
    EXPECT_EQ(w->ListTopIndex(), 2);
    g_ConsolePrint("at once");  // start-up mode
    EXPECT_EQ(w->ListString(3), "at once");
    // Deleting the dialog must clear the g_ConsoleDialog global. A new dialog is built so that
    // TearDown deletes a live object.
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
    // Return on an empty box still calls the hook, with "".
    Key(platform::kVkReturn);  // an empty line runs too
    EXPECT_EQ(g_Ran.back(), "");

    // A line longer than the box gives is cut, never inside a double-byte character.
    const std::string kana = platform::Utf8ToCp932("あ");
    // 510 bytes of 'x', then the two-byte kana, then "tail". The box limit falls inside the kana,
    // so the whole character is dropped and the hook gets exactly the 510 x's.
    std::string longLine = std::string(510, 'x') + kana + "tail";
    dialog->GetDialogWindow()->EditSetText(longLine);
    Key(platform::kVkReturn);
    EXPECT_EQ(g_Ran.back(), std::string(510, 'x'));
}

// History after entering A, B, A: the repeated A leaves one copy, as the newest. So Up gives A,
// then B, and a third Up finds no older entry.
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
    // After the step past the oldest, the first Down still shows B; the second reaches A. The
    // caret is again at the end, after 1 byte.
    Key(platform::kVkDown);
    EXPECT_EQ(Input(), "B");
    Key(platform::kVkDown);
    EXPECT_EQ(Input(), "A");
    EXPECT_EQ(w->EditCaret(), 1u);
    // A new key starts the browsing again from the newest entry.
    Key(platform::kVkUp);
    // A key press followed by typed text resets browsing, so the next Up starts again from the
    // newest entry, A.
    Key('X');
    Type("x");
    Key(platform::kVkUp);
    EXPECT_EQ(Input(), "A");
}

// The prefix is "/s" and the words are /system, /status and /scene. Each Tab moves to the next
// match and wraps round, with the caret at the end: 7 bytes for "/system".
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
    // Backspace ends the walk and removes one byte, leaving "/syste". That is now the prefix, and
    // only /system matches it, so every further Tab gives /system.
    Key(platform::kVkBack);  // any other key ends it: the box text is the new prefix
    EXPECT_EQ(Input(), "/syste");
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/system");
    Key(platform::kVkTab);
    EXPECT_EQ(Input(), "/system");
}

// Opening disables the owner and centres the frame on the 1024x768 null desktop that SetUp set.
// For example, left = (1024 - client width) / 2.
TEST_F(ConsoleDialogTest, OpeningCentresItAndEscOrCloseGivesTheInputBack) {
    platform::Window* frame = dialog->GetDialogWindow()->Frame();
    EXPECT_FALSE(dialog->IsOpen());
    dialog->Open();
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_FALSE(owner->IsEnabled());
    EXPECT_EQ(frame->GetRect().left, (1024 - frame->ClientWidth()) / 2);
    EXPECT_EQ(frame->GetRect().top, (768 - frame->ClientHeight()) / 2);
    EXPECT_GT(frame->ClientWidth(), 300);

    // Esc hides the dialog, re-enables the owner and posts exactly one User message with code
    // 0x401 to the owner.
    Key(platform::kVkEscape);
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(owner->IsEnabled());
    std::vector<WindowMessage> posted = Drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, owner.get());
    EXPECT_EQ(posted[0].type, MessageType::User);
    EXPECT_EQ(posted[0].code, 0x401);

    // A Close message on the frame only hides the dialog; the frame is not destroyed.
    dialog->Open();
    WindowMessage close;
    close.type = MessageType::Close;
    close.window = frame;
    EXPECT_TRUE(dialog->HandleMessage(close));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_FALSE(frame->IsDestroyed());  // the dialog lives as long as the program
    Drain();

    // Destroy of the frame is handled by posting a Quit message. The same message aimed at another
    // window is left unhandled and returns false.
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

// "あ" is two bytes in CP932, and the caret and edits always move over both. From the end, two
// Lefts cross 'b' and then the whole kana, giving caret 1, and Delete removes both bytes.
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
    // Tab and DEL are dropped, so Backspace removes the 'b' and leaves "a".
    Type("\t\x7F");  // control characters are not text
    Key(platform::kVkBack);
    EXPECT_EQ(Input(), "a");
    // Typing the kana at Home gives kana + "a" with the caret at 2. Right steps over the 'a' to 3,
    // and Backspace removes it, leaving only the kana.
    Key(platform::kVkHome);
    Type(platform::Cp932ToUtf8(kana));
    Key(platform::kVkRight);
    Key(platform::kVkBack);
    EXPECT_EQ(Input(), kana);
}

// Render fills a row-major buffer of width * height pixels. A row of the left half counts as inked
// when any pixel's low byte is below 0x80. Rows 2 to 40 are clear until a list line exists, and
// afterwards both the list band and the bottom edit band show more than 4 inked rows.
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
    // Needs an X display. The headless flag is turned off to get a real window and restored on
    // every exit path, including the skip.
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
        // Waits up to 50 times for 20 ms each, handing every message to the dialog and counting
        // the paint messages that follow AddLine.
        for (int i = 0; i < 50 && platform::WaitWindowMessage(20); ++i)
            while (platform::PeekWindowMessage(m, true)) {
                paints += m.type == MessageType::User && m.code == platform::kDialogPaintCode;
                dialog.HandleMessage(m);
            }
        EXPECT_GE(paints, 1);
        // Hiding re-enables the owner. The final drain keeps leftover messages from reaching later
        // tests.
        dialog.Hide();
        EXPECT_TRUE(owner->IsEnabled());
    }
    WindowMessage m;
    while (platform::PeekWindowMessage(m, true)) {
    }
    platform::Options().headless = wasHeadless;
}

namespace {

// Builds a mouse message for the frame. For MouseWheel, the tests put the notch count in y.
WindowMessage MouseAt(platform::Window* w, MessageType type, int x, int y) {
    WindowMessage m;
    m.type = type;
    m.window = w;
    m.x = x;
    m.y = y;
    return m;
}

}  // namespace

// Start-up alone prints hundreds of lines: every one of them can be read.
TEST_F(ConsoleDialogTest, TheListScrollsByWheelPagesAndItsScrollBar) {
    // 370 lines, so the last page starts at 370 - rows. Right after AddLine, ListTopIndex names
    // the newest line, which can be more than any page top (370 after the 371st line). top()
    // therefore clamps it to last before comparing.
    platform::DialogWindow* w = dialog->GetDialogWindow();
    platform::Window* frame = w->Frame();
    for (int i = 0; i < 370; ++i) dialog->AddLine(("line " + std::to_string(i)).c_str());
    const int rows = w->ListPageRows();
    ASSERT_GT(rows, 10);
    const int last = 370 - rows;  // the top line of the last page
    auto top = [&] { return std::min(w->ListTopIndex(), last); };
    EXPECT_EQ(top(), last);

    Key(platform::kVkPrior);
    EXPECT_EQ(top(), last - rows);
    Key(platform::kVkNext);
    Key(platform::kVkNext);  // no further than the last page
    EXPECT_EQ(top(), last);

    // Each wheel notch scrolls 3 lines. Two notches up move 6 lines, and one notch down moves back
    // 3, to last - 3.
    WindowMessage wheel = MouseAt(frame, MessageType::MouseWheel, 100, 100);
    wheel.y = 2;  // two notches away from the user
    EXPECT_TRUE(dialog->HandleMessage(wheel));
    EXPECT_EQ(top(), last - 6);
    wheel.y = -1;
    dialog->HandleMessage(wheel);
    EXPECT_EQ(top(), last - 3);

    // The scroll bar: the list's right edge inside its border.
    const platform::PixelRect list = platform::DialogUnitsToPixels({0, 0, 266, 278}, 9);
    const int barX = list.x + list.width - 10;
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonDown, barX, list.y + 3));  // the track above the thumb
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonUp, barX, list.y + 3));
    EXPECT_EQ(top(), last - 3 - rows);

    // Dragging the thumb from the bottom of the track to its top.
    Key(platform::kVkNext);
    Key(platform::kVkNext);
    const int thumbBottom = list.y + list.height - 3;
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonDown, barX, thumbBottom));
    EXPECT_EQ(top(), last);  // grabbing the thumb does not move it
    dialog->HandleMessage(MouseAt(frame, MessageType::MouseMove, barX + 40, (list.y + thumbBottom) / 2));
    EXPECT_GT(top(), last / 3);
    EXPECT_LT(top(), last * 2 / 3);
    dialog->HandleMessage(MouseAt(frame, MessageType::MouseMove, barX, -500));
    EXPECT_EQ(top(), 0);
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonUp, barX, -500));
    dialog->HandleMessage(MouseAt(frame, MessageType::MouseMove, barX, thumbBottom));
    EXPECT_EQ(top(), 0);  // the drag ended with the button

    // A new line brings the newest into view again.
    dialog->AddLine("newest");
    EXPECT_EQ(w->ListTopIndex(), 370);
}

// The first paste is Ctrl+V at the end of "ab" and inserts only the clipboard's first line.
// Shift+Insert at Home then inserts "xy", with the tab dropped, and leaves the caret after those 2
// bytes.
TEST_F(ConsoleDialogTest, TheInputBoxTakesAPasteAndACaretFromTheMouse) {
    platform::DialogWindow* w = dialog->GetDialogWindow();
    platform::Window* frame = w->Frame();
    Type("ab");
    platform::SetClipboardText("/name " + platform::Utf8ToCp932("あ") + "\r\nsecond line");
    WindowMessage paste;
    paste.type = MessageType::KeyDown;
    paste.window = frame;
    paste.key = 'V';
    paste.ctrl = true;
    EXPECT_TRUE(dialog->HandleMessage(paste));
    EXPECT_EQ(Input(), "ab/name " + platform::Utf8ToCp932("あ"));  // the first line only
    Key(platform::kVkHome);
    platform::SetClipboardText("x\ty");  // control characters are not text
    paste.key = platform::kVkInsert;
    paste.ctrl = false;
    paste.shift = true;
    dialog->HandleMessage(paste);
    EXPECT_EQ(Input().substr(0, 4), "xyab");
    EXPECT_EQ(w->EditCaret(), 2u);

    // A click puts the caret at the nearest character boundary.
    w->EditSetText("abcdef");
    // The edit box rectangle in pixels. A click near its right end puts the caret after all 6
    // characters, and one at its left edge puts it at 0, where '<' is then inserted.
    const platform::PixelRect edit = platform::DialogUnitsToPixels({0, 279, 266, 12}, 9);
    const int y = edit.y + edit.height / 2;
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonDown, edit.x + edit.width - 4, y));
    EXPECT_EQ(w->EditCaret(), 6u);
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonDown, edit.x + 1, y));
    EXPECT_EQ(w->EditCaret(), 0u);
    Type("<");
    EXPECT_EQ(Input(), "<abcdef");
    // A click elsewhere in the dialog leaves the caret alone.
    dialog->HandleMessage(MouseAt(frame, MessageType::LButtonDown, 20, 20));
    EXPECT_EQ(w->EditCaret(), 1u);
}

// F11 is forwarded to the owner as a KeyDown, and the half-typed line is left in the box.
TEST_F(ConsoleDialogTest, F11IsPassedToTheMainWindow) {
    dialog->Open();
    Drain();
    Type("half a line");
    Key(platform::kVkF11);
    std::vector<WindowMessage> posted = Drain();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted[0].type, MessageType::KeyDown);
    EXPECT_EQ(posted[0].key, platform::kVkF11);
    EXPECT_EQ(posted[0].window, owner.get());
    EXPECT_EQ(Input(), "half a line");  // the line being typed stays
}

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/display.h"

namespace {

// Pumps the queue through the dialog until the window has the keyboard.
bool WaitForFocus(CConsoleDialog& dialog, platform::Window* w) {
    // Tries up to 200 times with 10 ms sleeps, about 2 seconds. The dialog handles each message so
    // that focus changes are processed before HasFocus is checked.
    for (int i = 0; i < 200; ++i) {
        WindowMessage m;
        while (platform::PeekWindowMessage(m, true)) dialog.HandleMessage(m);
        if (w->HasFocus()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// Opening the console (Esc, Esc again after closing it, the disabled main
// window getting the focus back from the window manager) gives the dialog
// the keyboard.
TEST(ConsoleDialogUnderAWindowManager, KeepsTheKeyboardWhileOpen) {
    // A private display under a window manager; the test is skipped when one cannot be started.
    torvi_test::PrivateDisplay screen(true);
    if (!screen.ok()) GTEST_SKIP() << "no Xvfb or openbox (scripts/deps.sh installs them)";
    const bool wasHeadless = platform::Options().headless;
    platform::Options().headless = false;
    {
        // The main window is created with the headless flag off. If it comes back null, the flag
        // is restored before skipping.
        std::unique_ptr<platform::Window> owner = platform::CreateMainWindow(640, 480, 100, 100);
        if (owner->IsNull()) {
            platform::Options().headless = wasHeadless;
            GTEST_SKIP() << "no window";
        }
        CConsoleDialog dialog(owner.get());
        platform::Window* frame = dialog.GetDialogWindow()->Frame();
        owner->Show();
        ASSERT_TRUE(WaitForFocus(dialog, owner.get()));

        // Each open must give the frame the keyboard, and each hide must give it back to the
        // owner.
        dialog.Open();
        EXPECT_TRUE(WaitForFocus(dialog, frame)) << "opened";
        dialog.Hide();
        EXPECT_TRUE(WaitForFocus(dialog, owner.get())) << "closed";
        dialog.Open();
        EXPECT_TRUE(WaitForFocus(dialog, frame)) << "opened again";
        // The window manager gives the focus to the disabled main window, as
        // a click on it does: the dialog takes it back.
        owner->Show();
        // Messages are pumped for about 200 ms so the owner's focus change reaches the dialog
        // before the check that the frame has the keyboard again.
        for (int i = 0; i < 20; ++i) {
            WindowMessage m;
            while (platform::PeekWindowMessage(m, true)) dialog.HandleMessage(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WaitForFocus(dialog, frame)) << "main window focused while disabled";
        dialog.Hide();
    }
    // Leftover messages are drained before the headless flag is restored, so later tests start
    // with an empty queue.
    WindowMessage m;
    while (platform::PeekWindowMessage(m, true)) {
    }
    platform::Options().headless = wasHeadless;
}
