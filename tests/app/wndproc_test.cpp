// The main window procedure on a null window and the null graphics device.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame.h"
#include "engine/mainwindow.h"
#include "platform/sys/options.h"
#include "render/bitmapcontroller.h"
#include "support/test_support.h"

namespace {

// Tests MainWndProc, the main window's message handler, on a null window by giving it hand-built
// messages and then checking window placement, the saved profile, the quit message, the screenshot
// files and the console dialog. The fixture forces the headless option so CMainWindow makes a null
// window even where a display exists. It restores the option and drains the message queue
// afterwards so nothing posted in one test reaches the next. Msg builds a message addressed to the
// main window with an optional position and key. The last test runs the dialog-first dispatch loop
// itself to show that a key sent to the open console still reaches the main window.
struct MainWndProcTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;
    // The option is global, so its earlier value is kept and restored in TearDown.
    bool wasHeadless = false;
    void SetUp() override {
        wasHeadless = platform::Options().headless;
        platform::Options().headless = true;  // a null window even under a display
        g_MainWindow = new CMainWindow("TorviI", 640, 480, 100, 50);
        ASSERT_TRUE(g_MainWindow->GetWindow()->IsNull());
    }
    void TearDown() override {
        delete g_MainWindow;
        g_MainWindow = nullptr;
        platform::WindowMessage m;
        // Drains, for example, the Quit message posted on Destroy so it cannot reach a later test.
        while (platform::PeekWindowMessage(m, true)) {
        }
        platform::Options().headless = wasHeadless;
    }
    platform::WindowMessage Msg(platform::MessageType type, int x = 0, int y = 0, uint32_t key = 0) {
        platform::WindowMessage m;
        m.type = type;
        m.window = g_MainWindow->GetWindow();
        m.x = x;
        m.y = y;
        m.key = key;
        return m;
    }
};

}  // namespace

// Trace: the window is at (100, 50) and the button goes down at client point (10, 20). Moving the
// cursor to (310, 220) puts the window's corner at 310−10 = 300 and 220−20 = 200. After the button
// is up, a further move leaves the window where it is.
TEST_F(MainWndProcTest, DraggingAnywhereMovesTheWindow) {
    using platform::MessageType;
    platform::Window* w = g_MainWindow->GetWindow();
    w->Move(100, 50);
    MainWndProc(Msg(MessageType::LButtonDown, 10, 20));
    platform::SetNullCursorPos(310, 220);
    MainWndProc(Msg(MessageType::MouseMove));
    EXPECT_EQ(w->GetRect().left, 300);
    EXPECT_EQ(w->GetRect().top, 200);
    MainWndProc(Msg(MessageType::LButtonUp));
    platform::SetNullCursorPos(500, 500);
    MainWndProc(Msg(MessageType::MouseMove));  // no longer dragging
    EXPECT_EQ(w->GetRect().left, 300);
}

TEST_F(MainWndProcTest, DestroySavesThePositionAndQuits) {
    using platform::MessageType;
    g_MainWindow->GetWindow()->Move(123, 45);
    // Destroy writes the window's current left and top to profile/TorviI.txt and posts Quit; the
    // loop below drains the queue and notes whether Quit was among the messages.
    MainWndProc(Msg(MessageType::Destroy));
    platform::WindowMessage m;
    bool quit = false;
    while (platform::PeekWindowMessage(m, true)) quit |= m.type == MessageType::Quit;
    EXPECT_TRUE(quit);
    std::string saved = dir.Read("profile/TorviI.txt");
    EXPECT_NE(saved.find("left,123"), std::string::npos) << saved;
    EXPECT_NE(saved.find("top,45"), std::string::npos) << saved;
}

TEST_F(MainWndProcTest, F11WritesAScreenshot) {
    g_BitmapController = new CBitmapController();
    ASSERT_TRUE(g_BitmapController->Initialize(g_MainWindow->GetWindow()));
    // Two F11 presses in quick succession must give two separate .bmp files in the snapshot
    // folder.
    MainWndProc(Msg(platform::MessageType::KeyDown, 0, 0, platform::kVkF11));
    MainWndProc(Msg(platform::MessageType::KeyDown, 0, 0, platform::kVkF11));
    // The controller is released and deleted before the folder is listed.
    g_BitmapController->Release();
    delete g_BitmapController;
    g_BitmapController = nullptr;
    int shots = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "snapshot")) {
        EXPECT_EQ(e.path().extension(), ".bmp");
        ++shots;
    }
    EXPECT_EQ(shots, 2);  // the second in the same second does not overwrite the first
}

#include "console/dialog.h"
#include "world/player.h"
#include "ui/hud.h"
#include "ui/portrait.h"

TEST_F(MainWndProcTest, EscOpensTheConsoleAndF7ShakesThePortrait) {
    g_ConsoleDialogWindow = new CConsoleDialog(g_MainWindow->GetWindow());
    g_LocalPlayer = new CPlayer(0, true);
    // Esc opens the console dialog and disables the main window while it is open.
    MainWndProc(Msg(platform::MessageType::KeyDown, 0, 0, platform::kVkEscape));
    EXPECT_TRUE(g_ConsoleDialogWindow->IsOpen());
    EXPECT_FALSE(g_MainWindow->GetWindow()->IsEnabled());
    // F7 sets the local player's portrait level to 30.
    MainWndProc(Msg(platform::MessageType::KeyDown, 0, 0, platform::kVkF7));
    EXPECT_EQ(GetPortrait(g_LocalPlayer)->m_Level, 30.0f);
    g_ConsoleDialogWindow->Hide();
    delete g_LocalPlayer;
    g_LocalPlayer = nullptr;
    delete g_ConsoleDialogWindow;
    g_ConsoleDialogWindow = nullptr;
}

// The console dialog has the keyboard while it is open; its F11 still
// reaches the main window, which writes the screenshot.
TEST_F(MainWndProcTest, F11WritesAScreenshotWhileTheConsoleIsOpen) {
    g_BitmapController = new CBitmapController();
    ASSERT_TRUE(g_BitmapController->Initialize(g_MainWindow->GetWindow()));
    g_ConsoleDialogWindow = new CConsoleDialog(g_MainWindow->GetWindow());
    MainWndProc(Msg(platform::MessageType::KeyDown, 0, 0, platform::kVkEscape));
    ASSERT_TRUE(g_ConsoleDialogWindow->IsOpen());
    platform::WindowMessage f11;
    f11.type = platform::MessageType::KeyDown;
    f11.window = g_ConsoleDialogWindow->GetDialogWindow()->Frame();
    f11.key = platform::kVkF11;
    // The key is posted to the dialog's frame window, not to the main window, so it is the
    // dialog's handler that sees it first.
    platform::PostWindowMessage(f11);
    // The program's dispatch: the dialog's messages first, then the main window's.
    platform::WindowMessage m;
    while (platform::PeekWindowMessage(m, true)) {
        if (g_ConsoleDialogWindow->HandleMessage(m)) continue;
        if (m.window == g_MainWindow->GetWindow()) MainWndProc(m);
    }
    g_ConsoleDialogWindow->Hide();
    delete g_ConsoleDialogWindow;
    g_ConsoleDialogWindow = nullptr;
    g_BitmapController->Release();
    delete g_BitmapController;
    g_BitmapController = nullptr;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "snapshot"));
    int shots = 0;
    // Checked first so a missing folder fails only the check above, not the iterator, which would
    // throw.
    if (std::filesystem::exists(dir.path() + "snapshot"))
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path() + "snapshot")) ++shots;
    EXPECT_EQ(shots, 1);
}
