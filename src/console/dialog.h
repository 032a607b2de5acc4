// The console dialog beside the main window: a list of every printed line
// and an input line for commands and chat, with history (Up, Down) and
// completion (Tab). Esc in the main window opens it; Esc in the input line
// or a close request hides it and gives the main window its input back.
#pragma once
#include <memory>
#include <string>

#include "foundation/consolehooks.h"
#include "platform/sys/sync.h"
#include "platform/video/dialog.h"

class CConsoleDialog final : public ConsoleLineSink {
public:
    // Longest input line run, in bytes (the rest is cut when read).
    static constexpr size_t kMaxInput = 511;

    // Makes the dialog, hidden, owned by the main window, and installs it as
    // g_ConsoleDialog under the console lock.
    explicit CConsoleDialog(platform::Window* owner);
    // Uninstalls it under the console lock.
    ~CConsoleDialog();
    CConsoleDialog(const CConsoleDialog&) = delete;
    CConsoleDialog& operator=(const CConsoleDialog&) = delete;

    // ConsoleLineSink: any thread, under the console lock.
    void AddLine(const char* text) override;
    void UpdateInput() override;

    // Dialog mode on, the dialog shown (centred) and the owner disabled.
    void Open();
    // Hides the dialog; when it was shown, dialog mode goes off and the owner
    // gets its input back.
    void Hide();
    bool IsOpen() const;

    // The dialog's window procedure and its input line's. False, doing
    // nothing, for messages of other windows. Main thread (message pump).
    bool HandleMessage(const platform::WindowMessage& msg);

    platform::DialogWindow* GetDialogWindow() const { return window_.get(); }

private:
    void InputKeyDown(const platform::WindowMessage& msg);
    std::string ReadInput() const;
    // Puts the text in the input line with the caret at its end.
    void ShowInput(const std::string& text);

    platform::Window* owner_;
    std::unique_ptr<platform::DialogWindow> window_;
    uint64_t mainThread_;
};

// The console dialog object (its line sink is g_ConsoleDialog); null until
// program entry makes it after the main window.
extern CConsoleDialog* g_ConsoleDialogWindow;
