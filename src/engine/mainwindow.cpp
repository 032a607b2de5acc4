/*
 * Owns the main window and the key-value file that remembers its top-left corner. The constructor
 * reads the saved corner before it creates the window, and SavePosition writes the corner back.
 * The desktop-size helpers give CenterOnScreen its room.
 */
#include "engine/mainwindow.h"

#include "engine/frameloop.h"
#include "foundation/keyvalue.h"

CMainWindow* g_MainWindow = nullptr;

int GetScreenWidth() {
    int w = 0, h = 0;
    platform::GetDesktopSize(w, h);
    return w;
}

int GetScreenHeight() {
    int w = 0, h = 0;
    platform::GetDesktopSize(w, h);
    return h;
}

CMainWindow::CMainWindow(const std::string& className, int width, int height, int x, int y)
    : positionFile_(std::make_unique<CKeyValueFile>("profile\\" + className + ".txt")) {
    // A missing key falls back to the x or y the caller passed.
    x = positionFile_->GetInt("left", x);
    y = positionFile_->GetInt("top", y);
    window_ = platform::CreateMainWindow(width, height, x, y);
}

CMainWindow::~CMainWindow() {
    window_.reset();
    positionFile_.reset();  // saves when changed
}

void CMainWindow::SavePosition() {
    if (!window_) return;
    platform::WindowRect r = window_->GetRect();
    positionFile_->SetInt("left", r.left);
    positionFile_->SetInt("top", r.top);
    positionFile_->Save();
}

void CMainWindow::Show() {
    if (window_ && !window_->IsVisible()) window_->Show();
}

void CMainWindow::CenterOnScreen() {
    if (!window_) return;
    // Centres by the engine's screen size, not the window's own rect: e.g. a 1920-wide desktop and
    // a g_ScreenWidth of 640 put the left edge at (1920-640)/2 = 640.
    window_->Move((GetScreenWidth() - g_ScreenWidth) / 2, (GetScreenHeight() - g_ScreenHeight) / 2);
}

void CMainWindow::PostClose() {
    if (!window_) return;
    platform::WindowMessage close;
    close.type = platform::MessageType::Close;
    close.window = window_.get();
    platform::PostWindowMessage(close);
}
