// Windows and the message queue: the null backend that headless runs and
// tests use, and the SDL one under a display.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/options.h"
#include "platform/video/window.h"
#include "support/display.h"

using namespace platform;

namespace {

void Drain() {
    WindowMessage m;
    while (PeekWindowMessage(m, true)) {
    }
}

WindowMessage Key(Window* w, uint32_t vk, bool alt = false) {
    WindowMessage m;
    m.type = MessageType::KeyDown;
    m.window = w;
    m.key = vk;
    m.alt = alt;
    return m;
}

}  // namespace

TEST(VideoWindow, NullWindowKeepsItsRectangleAndState) {
    auto w = CreateNullWindow(640, 480, 100, 50);
    EXPECT_TRUE(w->IsNull());
    EXPECT_FALSE(w->IsVisible());
    w->Show();
    EXPECT_TRUE(w->IsVisible());
    EXPECT_EQ(w->ClientWidth(), 640);
    w->Move(10, 20);
    w->Resize(800, 600);
    const WindowRect r = w->GetRect();
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 810);
    EXPECT_EQ(r.bottom, 620);
    w->Resize(0, -5);  // ignored
    EXPECT_EQ(w->ClientHeight(), 600);
    w->SetTitle("Torvi");
    EXPECT_EQ(w->Title(), "Torvi");
    w->Enable(false);
    EXPECT_FALSE(w->HasFocus());
}

TEST(VideoWindow, MessagesComeOutInOrderAndQuitEndsTheLoop) {
    Drain();
    auto w = CreateNullWindow(64, 48, 0, 0);
    PostWindowMessage(Key(w.get(), kVkF11));
    PostWindowMessage(Key(w.get(), kVkReturn, true));
    WindowMessage peeked;
    ASSERT_TRUE(PeekWindowMessage(peeked, false));
    EXPECT_EQ(peeked.key, kVkF11);
    WindowMessage m;
    ASSERT_TRUE(GetWindowMessage(m));
    EXPECT_EQ(m.key, kVkF11);
    ASSERT_TRUE(GetWindowMessage(m));
    EXPECT_EQ(m.key, kVkReturn);
    EXPECT_TRUE(m.alt);
    EXPECT_EQ(m.window, w.get());
    PostQuitMessage(3);
    EXPECT_FALSE(GetWindowMessage(m));
    EXPECT_EQ(m.type, MessageType::Quit);
    EXPECT_EQ(m.code, 3);
    EXPECT_FALSE(PeekWindowMessage(m, true));
}

TEST(VideoWindow, CloseDestroysOnceThroughTheDefaultProcedure) {
    Drain();
    auto w = CreateNullWindow(64, 48, 0, 0);
    w->Show();
    WindowMessage close;
    close.type = MessageType::Close;
    close.window = w.get();
    DefaultWindowProc(close);
    EXPECT_TRUE(w->IsDestroyed());
    EXPECT_FALSE(w->IsVisible());
    w->Destroy();  // a second time posts nothing
    WindowMessage m;
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.type, MessageType::Destroy);
    EXPECT_EQ(m.window, w.get());
    EXPECT_FALSE(PeekWindowMessage(m, true));
}

TEST(VideoWindow, WaitSleepsUntilTimeoutOrAPostFromAnotherThread) {
    Drain();
    const int64_t t0 = NowNs();
    EXPECT_FALSE(WaitWindowMessage(30));
    EXPECT_GE(NowNs() - t0, 25 * 1000000LL);
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WindowMessage m;
        m.type = MessageType::User;
        m.code = 42;
        PostWindowMessage(m);
    });
    const int64_t t1 = NowNs();
    EXPECT_TRUE(WaitWindowMessage(5000));
    EXPECT_LT(NowNs() - t1, 2000 * 1000000LL);
    poster.join();
    WindowMessage m;
    ASSERT_TRUE(PeekWindowMessage(m, true));
    EXPECT_EQ(m.code, 42);
}

TEST(VideoWindow, NullScreenDesktopCursorAndModes) {
    SetNullDesktopSize(1280, 1024);
    SetNullCursorPos(7, 9);
    int w = 0, h = 0, x = 0, y = 0;
    GetDesktopSize(w, h);
    GetCursorPos(x, y);
    // Under a display these come from the display instead.
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    EXPECT_FALSE(ListDisplayModes().empty());
    SetNullDesktopSize(640, 480);
    // A headless message box only logs: it must return at once.
    const bool headless = Options().headless;
    Options().headless = true;
    ShowMessageBox("text", "");
    Options().headless = headless;
}

TEST(VideoWindow, SdlWindowUnderADisplay) {
    auto w = CreateMainWindow(320, 240, 40, 30);
    if (w->IsNull()) GTEST_SKIP() << "no display";
    Drain();
    w->SetTitle("Torvi \x83\x65\x83\x58\x83\x67");  // "テスト" in CP932
    EXPECT_EQ(w->Title(), "Torvi \x83\x65\x83\x58\x83\x67");
    w->Show();
    EXPECT_TRUE(w->IsVisible());
    EXPECT_EQ(w->ClientWidth(), 320);
    EXPECT_EQ(w->ClientHeight(), 240);
    w->Resize(400, 300);
    EXPECT_EQ(w->ClientWidth(), 400);
    w->Destroy();
    EXPECT_TRUE(w->IsDestroyed());
    bool sawDestroy = false;
    WindowMessage m;
    while (PeekWindowMessage(m, true))
        if (m.type == MessageType::Destroy && m.window == w.get()) sawDestroy = true;
    EXPECT_TRUE(sawDestroy);
}

// Showing a window brings it forward with the keyboard focus, also on a
// display without a window manager to hand the focus over: the main window
// gets the keys back after the console dialog that covered it is hidden.
// On a display of its own: windows of tests running beside it would take the
// focus.
TEST(VideoWindow, ShownSdlWindowTakesTheKeyboardFocus) {
    torvi_test::PrivateDisplay display(false);
    if (!display.ok()) GTEST_SKIP() << "no Xvfb";
    auto main = CreateMainWindow(320, 240, 40, 30);
    if (main->IsNull()) GTEST_SKIP() << "no display";
    auto dialog = CreateMainWindow(200, 100, 60, 40);
    auto waitFocus = [](Window* w) {
        for (int i = 0; i < 100 && !w->HasFocus(); ++i) {
            Drain();
            SleepNs(10'000'000);
        }
        return w->HasFocus();
    };
    main->Show();
    EXPECT_TRUE(waitFocus(main.get()));
    dialog->Show();
    EXPECT_TRUE(waitFocus(dialog.get()));
    dialog->Hide();
    main->Show();
    EXPECT_TRUE(waitFocus(main.get()));
    dialog->Destroy();
    main->Destroy();
    Drain();
}

// A message still queued for a window that is deleted goes with it: nothing
// later dispatches a message to a window that no longer exists, whatever
// the kind of message or the order of the windows.
TEST(VideoWindow, MessagesOfADeletedWindowGoWithIt) {
    Drain();
    auto kept = CreateNullWindow(64, 48, 0, 0);
    auto gone = CreateNullWindow(64, 48, 0, 0);
    const Window* goneAddress = gone.get();
    PostWindowMessage(Key(gone.get(), kVkF11));
    PostWindowMessage(Key(kept.get(), kVkF7));
    gone->Destroy();
    PostWindowMessage(Key(gone.get(), kVkEscape));
    WindowMessage user;
    user.type = MessageType::User;
    PostWindowMessage(user);
    gone.reset();
    std::vector<WindowMessage> left;
    WindowMessage m;
    while (PeekWindowMessage(m, true)) left.push_back(m);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].window, kept.get());
    EXPECT_EQ(left[0].key, kVkF7);
    EXPECT_EQ(left[1].type, MessageType::User);
    for (const WindowMessage& l : left) EXPECT_NE(l.window, goneAddress);
}

// Runs one after another in a process, as the whole-game tests run games:
// each opens the display named when its window is made (or none, headless),
// and once its windows are gone holds nothing of it, so that display's
// server may end without taking the process with it.
TEST(VideoWindow, EachRunOpensTheDisplayOfItsTimeAndLeavesItWithItsWindows) {
    const bool headless = Options().headless;
    for (bool headlessRun : {true, false, false, true, false}) {
        SCOPED_TRACE(headlessRun ? "headless" : "on a display");
        Options().headless = headlessRun;
        torvi_test::PrivateDisplay display(false);
        if (!display.ok()) GTEST_SKIP() << "no Xvfb";
        auto main = CreateMainWindow(320, 240, 40, 30);
        auto dialog = CreateMainWindow(200, 100, 60, 40);
        ASSERT_EQ(main->IsNull(), headlessRun);
        ASSERT_EQ(dialog->IsNull(), headlessRun);
        main->Show();
        int w = 0, h = 0;
        GetDesktopSize(w, h);
        if (!headlessRun) {
            EXPECT_EQ(w, 1024);  // the private display's screen
            EXPECT_EQ(h, 768);
        }
        Drain();
        dialog->Destroy();
        main->Destroy();
        Drain();
        dialog.reset();
        main.reset();
    }
    Options().headless = headless;
}
