// The process's message queue and the null windows. Without SDL the queue
// is a plain in-memory list that tests and headless runs post into.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/sys/options.h"
#include "platform/sys/text.h"
#include "platform/video/window.h"
#include "platform/video/window_internal.h"

namespace platform {
namespace {

// The hooks are null until SetSdlPump. While they are null, waiting uses cv, which
// PostWindowMessage notifies.
struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<WindowMessage> messages;
    void (*pump)() = nullptr;
    bool (*wait)(uint32_t) = nullptr;
    void (*wake)() = nullptr;
};

Queue& Q() {
    static Queue* q = new Queue;  // lives to the end: windows may post while the process exits
    return *q;
}

struct NullScreen {
    std::mutex mutex;
    std::vector<DisplayMode> modes{{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}};
    int desktopW = 640, desktopH = 480;
    int cursorX = 0, cursorY = 0;
    std::string clipboard;
};

NullScreen& Screen() {
    static NullScreen s;
    return s;
}

// Holds only a rectangle and flags; nothing is drawn.
class NullWindow final : public Window {
public:
    NullWindow(int w, int h, int x, int y) : rect_{x, y, x + w, y + h} {}
    bool IsNull() const override { return true; }
    void SetTitle(const std::string& cp932) override { title_ = cp932; }
    void Show() override { visible_ = true; }
    void Hide() override { visible_ = false; }
    bool IsVisible() const override { return visible_; }
    void Move(int x, int y) override {
        const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
        rect_ = WindowRect{x, y, x + w, y + h};
    }
    void Resize(int w, int h) override {
        // Non-positive sizes leave the rectangle unchanged.
        if (w <= 0 || h <= 0) return;
        rect_.right = rect_.left + w;
        rect_.bottom = rect_.top + h;
    }
    WindowRect GetRect() const override { return rect_; }
    void SetFullscreen(bool on) override { fullscreen_ = on; }
    bool IsFullscreen() const override { return fullscreen_; }
    // Focus is not tracked: a visible, enabled null window counts as focused.
    bool HasFocus() const override { return visible_ && enabled_; }
    void SetCapture(bool) override {}
    void Destroy() override {
        // The early return makes sure each window posts at most one Destroy message.
        if (destroyed_) return;
        destroyed_ = true;
        visible_ = false;
        WindowMessage m;
        m.type = MessageType::Destroy;
        m.window = this;
        PostWindowMessage(m);
    }

private:
    WindowRect rect_;
    bool visible_ = false;
    bool fullscreen_ = false;
};

}  // namespace

Window::~Window() {
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.mutex);
    // Drops queued messages that point at this window, so a later Peek never returns a pointer to
    // a deleted window.
    std::erase_if(q.messages, [this](const WindowMessage& m) { return m.window == this; });
}

std::unique_ptr<Window> CreateNullWindow(int width, int height, int x, int y) {
    return std::make_unique<NullWindow>(width, height, x, y);
}

void SetSdlPump(void (*pump)(), bool (*wait)(uint32_t), void (*wake)()) {
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.mutex);
    q.pump = pump;
    q.wait = wait;
    q.wake = wake;
}

// Neither notifies nor wakes, because the caller is the thread that is pumping and it reads the
// queue next.
void QueueMessageFromPump(const WindowMessage& msg) {
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.mutex);
    q.messages.push_back(msg);
}

void PostWindowMessage(const WindowMessage& msg) {
    Queue& q = Q();
    void (*wake)() = nullptr;
    {
        std::lock_guard<std::mutex> g(q.mutex);
        q.messages.push_back(msg);
        // The hook is copied under the lock but called after the lock is released, so it never
        // runs while the queue mutex is held.
        wake = q.wake;
    }
    q.cv.notify_all();
    if (wake) wake();
}

void PostQuitMessage(int code) {
    WindowMessage m;
    m.type = MessageType::Quit;
    m.code = code;
    PostWindowMessage(m);
}

static void Pump() {
    void (*pump)() = nullptr;
    {
        std::lock_guard<std::mutex> g(Q().mutex);
        // The pump appends through QueueMessageFromPump, which takes this non-recursive mutex, so
        // the pump has to run unlocked.
        pump = Q().pump;
    }
    if (pump) pump();
}

bool PeekWindowMessage(WindowMessage& out, bool remove) {
    // Pumps first so that events already pending in the window system are in the queue before it
    // is looked at.
    Pump();
    Queue& q = Q();
    std::lock_guard<std::mutex> g(q.mutex);
    if (q.messages.empty()) return false;
    if (remove) {
        out = std::move(q.messages.front());
        q.messages.pop_front();
    } else {
        out = q.messages.front();
    }
    return true;
}

bool WaitWindowMessage(uint32_t timeoutMs) {
    Pump();
    Queue& q = Q();
    bool (*wait)(uint32_t) = nullptr;
    {
        std::unique_lock<std::mutex> g(q.mutex);
        if (!q.messages.empty()) return true;
        // A timeout of 0 only pumps and checks.
        if (timeoutMs == 0) return false;
        wait = q.wait;
        if (!wait) {
            q.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !q.messages.empty(); });
            return !q.messages.empty();
        }
    }
    // SDL wakes on its own events and on the wake event that Post sends.
    if (wait(timeoutMs)) Pump();
    std::lock_guard<std::mutex> g(q.mutex);
    return !q.messages.empty();
}

// Waits in 100 ms slices until a message arrives. Quit is still removed and copied into out.
bool GetWindowMessage(WindowMessage& out) {
    while (!PeekWindowMessage(out, true)) WaitWindowMessage(100);
    return out.type != MessageType::Quit;
}

void DefaultWindowProc(const WindowMessage& msg) {
    // Every other message type is ignored.
    if (msg.type == MessageType::Close && msg.window) msg.window->Destroy();
}

// Each null-screen accessor takes Screen().mutex, so tests may set these values from any thread.
void SetNullDesktopSize(int width, int height) {
    std::lock_guard<std::mutex> g(Screen().mutex);
    Screen().desktopW = width;
    Screen().desktopH = height;
}

void SetNullCursorPos(int x, int y) {
    std::lock_guard<std::mutex> g(Screen().mutex);
    Screen().cursorX = x;
    Screen().cursorY = y;
}

// Used by the SDL side when no display is open.
void GetNullDesktopSize(int& width, int& height) {
    std::lock_guard<std::mutex> g(Screen().mutex);
    width = Screen().desktopW;
    height = Screen().desktopH;
}

void SetNullDisplayModes(const std::vector<DisplayMode>& modes) {
    std::lock_guard<std::mutex> g(Screen().mutex);
    Screen().modes = modes;
}

std::vector<DisplayMode> GetNullDisplayModes() {
    std::lock_guard<std::mutex> g(Screen().mutex);
    return Screen().modes;
}

void GetNullCursorPos(int& x, int& y) {
    std::lock_guard<std::mutex> g(Screen().mutex);
    x = Screen().cursorX;
    y = Screen().cursorY;
}

std::string GetNullClipboardText() {
    std::lock_guard<std::mutex> g(Screen().mutex);
    return Screen().clipboard;
}

void SetNullClipboardText(const std::string& cp932) {
    std::lock_guard<std::mutex> g(Screen().mutex);
    Screen().clipboard = cp932;
}

void LogMessageBox(const std::string& cp932Text, const std::string& cp932Caption) {
    // Converts both Shift-JIS strings to UTF-8 and writes one line of the form "[message box]
    // caption: text".
    std::fprintf(stderr, "[message box] %s: %s\n", Cp932ToUtf8(cp932Caption).c_str(), Cp932ToUtf8(cp932Text).c_str());
}

}  // namespace platform
