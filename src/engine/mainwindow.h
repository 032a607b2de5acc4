// The borderless main window.
#pragma once
#include <memory>
#include <string>

#include "platform/video/window.h"

class CKeyValueFile;

class CMainWindow {
public:
    // Reads "profile\<className>.txt" ("left", "top"; x and y are the
    // defaults) and creates the window hidden, with a client area of exactly
    // width x height.
    CMainWindow(const std::string& className, int width, int height, int x, int y);
    virtual ~CMainWindow();  // saves the position file
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    virtual void SavePosition();
    void Show();
    void CenterOnScreen();
    // Asks the window to close, as the user would; shut-down follows.
    void PostClose();

    platform::Window* GetWindow() const { return window_.get(); }

    // Dragging anywhere in the borderless window moves it.
    bool dragging = false;
    int dragX = 0, dragY = 0;

private:
    std::unique_ptr<CKeyValueFile> positionFile_;
    std::unique_ptr<platform::Window> window_;
};

extern CMainWindow* g_MainWindow;
