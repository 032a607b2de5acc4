// Windows and the message queue. The real backend is SDL2 (borderless
// windows, the GL context lives on the main window); the null backend keeps
// windows as plain records and the queue in memory, so tests and headless
// runs can post messages and pump them the same way.
//
// The queue is the process's one thread queue, as on Windows: messages for
// every window arrive in order, and Quit ends the loop. Only the main thread
// pumps it; Post* may be called from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Window;

// Virtual-key codes carried by KeyDown (Windows' numbers; the window
// procedures compare with them).
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11,
                   kVkMenu = 0x12, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
                   kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                   kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF7 = 0x76, kVkF11 = 0x7A, kVkF12 = 0x7B;

enum class MessageType : uint32_t {
    None,
    KeyDown,      // key: virtual-key code; alt: an Alt key is down; repeat
    KeyUp,
    Char,         // text: UTF-8 of typed text
    LButtonDown,  // x, y: cursor in client coordinates
    LButtonUp,
    RButtonDown,
    RButtonUp,
    MouseMove,
    MouseWheel,   // y: wheel notches, positive away from the user
    Close,        // the user asked to close (window manager, Alt+F4)
    Destroy,      // the window is being destroyed (after Window::Destroy)
    SetFocus,
    KillFocus,
    Quit,         // code in `code`; GetMessage returns false for it
    User,         // code in `code`: free for the program's own use
};

struct WindowMessage {
    MessageType type = MessageType::None;
    Window* window = nullptr;  // null for thread messages (Quit, User)
    uint32_t key = 0;
    bool alt = false;
    bool ctrl = false;   // KeyDown: a Ctrl key is down
    bool shift = false;  // KeyDown: a Shift key is down
    bool repeat = false;
    int x = 0, y = 0;
    int64_t code = 0;
    std::string text;
};

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class Window {
public:
    // Messages still queued for the window are dropped with it.
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual bool IsNull() const = 0;
    // Title in Shift-JIS (converted for the window system).
    virtual void SetTitle(const std::string& cp932) = 0;
    const std::string& Title() const { return title_; }
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // Disabled windows get no key or mouse messages (as EnableWindow).
    virtual void Enable(bool on) { enabled_ = on; }
    bool IsEnabled() const { return enabled_; }
    // An owned window (a dialog) stays in front of its owner. While the
    // owner is disabled, a click on it or the focus it is given goes to the
    // shown owned window instead, so typing never lands in a window that
    // drops the keys.
    virtual void SetOwner(Window* owner) { owner_ = owner; }
    Window* Owner() const { return owner_; }
    // Screen position of the top-left corner and the client size.
    virtual void Move(int x, int y) = 0;
    virtual void Resize(int width, int height) = 0;
    virtual WindowRect GetRect() const = 0;
    int ClientWidth() const { const WindowRect r = GetRect(); return r.right - r.left; }
    int ClientHeight() const { const WindowRect r = GetRect(); return r.bottom - r.top; }
    // Full screen at the client size (display mode change) or windowed.
    virtual void SetFullscreen(bool on) = 0;
    virtual bool IsFullscreen() const = 0;
    virtual bool HasFocus() const = 0;
    // Mouse capture while dragging: motion keeps arriving outside the window.
    virtual void SetCapture(bool on) = 0;
    // Posts Destroy for this window and hides it; it keeps its rectangle
    // until deleted. Destroying twice does nothing.
    virtual void Destroy() = 0;
    bool IsDestroyed() const { return destroyed_; }

protected:
    Window() = default;
    std::string title_;
    Window* owner_ = nullptr;
    bool enabled_ = true;
    bool destroyed_ = false;
};

// A borderless window of the given client size at (x, y), hidden. Under
// --headless (or when no display opens) a null window.
std::unique_ptr<Window> CreateMainWindow(int width, int height, int x, int y);
// A null window whatever the mode (tests).
std::unique_ptr<Window> CreateNullWindow(int width, int height, int x, int y);

// ---- the queue ----
// Takes the oldest message (remove) or only looks at it; false when none.
// Pumps the window system first.
bool PeekWindowMessage(WindowMessage& out, bool remove);
// Waits for a message; false when it is Quit (the message is still filled).
bool GetWindowMessage(WindowMessage& out);
// Waits up to timeoutMs for a message to be waiting (0: just pumps); true
// when one is. The frame loop sleeps here instead of spinning.
bool WaitWindowMessage(uint32_t timeoutMs);
void PostWindowMessage(const WindowMessage& msg);
void PostQuitMessage(int code);
// What DefWindowProc does for the messages we know: Close destroys the window.
void DefaultWindowProc(const WindowMessage& msg);

// ---- screen and cursor ----
struct DisplayMode {
    int width = 0, height = 0;
    int refreshRate = 0;  // Hz, 0 when unknown
};
// The display's modes (the null display: 640 x 480, 800 x 600 and
// 1024 x 768 at 60 Hz unless set for tests).
std::vector<DisplayMode> ListDisplayModes();
void SetNullDisplayModes(const std::vector<DisplayMode>& modes);

// The desktop size (640 x 480 for a headless run, unless set for tests).
void GetDesktopSize(int& width, int& height);
void SetNullDesktopSize(int width, int height);
// The cursor in screen coordinates.
void GetCursorPos(int& x, int& y);
void SetNullCursorPos(int x, int y);  // the null cursor (tests)

// The clipboard's text in Shift-JIS ("" when it holds none). Without a
// display it is a plain string of the process (tests).
std::string GetClipboardText();
void SetClipboardText(const std::string& cp932);

// A message box; under --headless (or with no display) the text goes to
// stderr and the call returns at once. Texts are Shift-JIS.
void ShowMessageBox(const std::string& cp932Text, const std::string& cp932Caption);

}  // namespace platform
