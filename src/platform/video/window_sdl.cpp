// SDL2 windows: borderless, with an OpenGL-capable surface, their events
// turned into the queue's messages on the main thread.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/options.h"
#include "platform/sys/sdl_subsystem.h"
#include "platform/sys/text.h"
#include "platform/video/window.h"
#include "platform/video/window_internal.h"

namespace platform {
namespace {

class SdlWindow;

struct SdlState {
    bool tried = false;
    bool up = false;
    uint32_t wakeEvent = 0;
    std::vector<SdlWindow*> windows;  // main thread only
};

SdlState& S() {
    static SdlState s;
    return s;
}

void StopSdl();

uint32_t VirtualKeyOf(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return kVkF1 + uint32_t(k - SDLK_F1);
    switch (k) {
        case SDLK_ESCAPE: return kVkEscape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return kVkReturn;
        case SDLK_TAB: return kVkTab;
        case SDLK_BACKSPACE: return kVkBack;
        case SDLK_SPACE: return kVkSpace;
        case SDLK_LEFT: return kVkLeft;
        case SDLK_RIGHT: return kVkRight;
        case SDLK_UP: return kVkUp;
        case SDLK_DOWN: return kVkDown;
        case SDLK_HOME: return kVkHome;
        case SDLK_END: return kVkEnd;
        case SDLK_PAGEUP: return kVkPrior;
        case SDLK_PAGEDOWN: return kVkNext;
        case SDLK_DELETE: return kVkDelete;
        case SDLK_INSERT: return kVkInsert;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return kVkShift;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return kVkControl;
        case SDLK_LALT:
        case SDLK_RALT: return kVkMenu;
        default: return 0;
    }
}

class SdlWindow final : public Window {
public:
    explicit SdlWindow(SDL_Window* w) : win_(w) { S().windows.push_back(this); }
    ~SdlWindow() override {
        auto& v = S().windows;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == this) {
                v.erase(v.begin() + long(i));
                break;
            }
        if (win_) SDL_DestroyWindow(win_);
        if (v.empty()) StopSdl();
    }

    SDL_Window* Handle() const { return win_; }
    uint32_t Id() const { return SDL_GetWindowID(win_); }

    bool IsNull() const override { return false; }
    void SetTitle(const std::string& cp932) override {
        title_ = cp932;
        SDL_SetWindowTitle(win_, Cp932ToUtf8(cp932).c_str());
    }
    void Show() override {
        if (destroyed_) return;
        SDL_ShowWindow(win_);
        SDL_RaiseWindow(win_);
        // Raising asks the window manager; without one (a bare X server) the
        // window would never get the keys. Take the focus as well.
        SDL_SetWindowInputFocus(win_);
    }
    void Hide() override { SDL_HideWindow(win_); }
    void SetOwner(Window* owner) override {
        Window::SetOwner(owner);
        // A transient of the owner for the window manager: kept above it.
        if (SDL_Window* o = SdlHandleOf(owner)) SDL_SetWindowModalFor(win_, o);
    }
    bool IsVisible() const override { return (SDL_GetWindowFlags(win_) & SDL_WINDOW_SHOWN) != 0; }
    void Move(int x, int y) override { SDL_SetWindowPosition(win_, x, y); }
    void Resize(int w, int h) override {
        if (w <= 0 || h <= 0) return;
        SDL_SetWindowSize(win_, w, h);
        if (IsFullscreen()) {  // the size to come back to
            windowedW_ = w;
            windowedH_ = h;
        }
    }
    WindowRect GetRect() const override {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(win_, &x, &y);
        SDL_GetWindowSize(win_, &w, &h);
        return WindowRect{x, y, x + w, y + h};
    }
    void SetFullscreen(bool on) override {
        if (on) {
            if (!IsFullscreen()) SDL_GetWindowSize(win_, &windowedW_, &windowedH_);
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                SDL_GetWindowSize(win_, &mode.w, &mode.h);
                mode.refresh_rate = 0;
                SDL_SetWindowDisplayMode(win_, &mode);
            }
            SDL_SetWindowFullscreen(win_, SDL_WINDOW_FULLSCREEN);
        } else {
            const bool was = IsFullscreen();
            SDL_SetWindowFullscreen(win_, 0);
            // Without a window manager SDL goes on taking the desktop's size
            // for the window's, which the server never gave it: asking for
            // the windowed size again sets SDL right (and changes nothing
            // where a window manager restored it already).
            if (was && windowedW_ > 0 && windowedH_ > 0) SDL_SetWindowSize(win_, windowedW_, windowedH_);
        }
    }
    bool IsFullscreen() const override { return (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN) != 0; }
    bool HasFocus() const override { return (SDL_GetWindowFlags(win_) & SDL_WINDOW_INPUT_FOCUS) != 0; }
    void SetCapture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }
    void Destroy() override {
        if (destroyed_) return;
        destroyed_ = true;
        SDL_HideWindow(win_);
        WindowMessage m;
        m.type = MessageType::Destroy;
        m.window = this;
        PostWindowMessage(m);
    }

private:
    SDL_Window* win_;
    int windowedW_ = 0, windowedH_ = 0;  // the size before full screen
};

SdlWindow* FindWindow(uint32_t id) {
    for (SdlWindow* w : S().windows)
        if (w->Id() == id) return w;
    return nullptr;
}

// A disabled window that is clicked or given the focus hands the focus to
// its shown owned window, as Windows activates a disabled owner's popup.
void FocusOwnedWindow(Window* disabled) {
    for (SdlWindow* w : S().windows)
        if (w->Owner() == disabled && w->IsVisible() && w->IsEnabled()) {
            w->Show();
            return;
        }
}

void Translate(const SDL_Event& e) {
    WindowMessage m;
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            m.window = FindWindow(e.key.windowID);
            m.key = VirtualKeyOf(e.key.keysym.sym);
            if (!m.window || m.key == 0) return;
            if (!m.window->IsEnabled()) {
                if (e.type == SDL_KEYDOWN) FocusOwnedWindow(m.window);
                return;
            }
            m.type = e.type == SDL_KEYDOWN ? MessageType::KeyDown : MessageType::KeyUp;
            m.alt = (e.key.keysym.mod & KMOD_ALT) != 0;
            m.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            m.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
            m.repeat = e.key.repeat != 0;
            break;
        }
        case SDL_TEXTINPUT:
            m.window = FindWindow(e.text.windowID);
            if (!m.window || !m.window->IsEnabled()) return;
            m.type = MessageType::Char;
            m.text = e.text.text;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            m.window = FindWindow(e.button.windowID);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (!m.window) return;
            if (!m.window->IsEnabled()) {
                if (down) FocusOwnedWindow(m.window);
                return;
            }
            if (e.button.button == SDL_BUTTON_LEFT)
                m.type = down ? MessageType::LButtonDown : MessageType::LButtonUp;
            else if (e.button.button == SDL_BUTTON_RIGHT)
                m.type = down ? MessageType::RButtonDown : MessageType::RButtonUp;
            else
                return;
            m.x = e.button.x;
            m.y = e.button.y;
            break;
        }
        case SDL_MOUSEMOTION:
            m.window = FindWindow(e.motion.windowID);
            if (!m.window || !m.window->IsEnabled()) return;
            m.type = MessageType::MouseMove;
            m.x = e.motion.x;
            m.y = e.motion.y;
            break;
        case SDL_MOUSEWHEEL:
            m.window = FindWindow(e.wheel.windowID);
            if (!m.window || !m.window->IsEnabled() || e.wheel.y == 0) return;
            m.type = MessageType::MouseWheel;
            m.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            break;
        case SDL_WINDOWEVENT:
            m.window = FindWindow(e.window.windowID);
            if (!m.window) return;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE)
                m.type = MessageType::Close;
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                m.type = MessageType::SetFocus;
                if (!m.window->IsEnabled()) FocusOwnedWindow(m.window);
            }
            else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                m.type = MessageType::KillFocus;
            else
                return;
            break;
        case SDL_QUIT:
            // A signal or the last window closing: ask the first window to
            // close, so the program shuts down its normal way.
            if (S().windows.empty()) return;
            m.window = S().windows.front();
            m.type = MessageType::Close;
            break;
        default: return;
    }
    QueueMessageFromPump(m);
}

void PumpSdl() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
}

bool WaitSdl(uint32_t timeoutMs) { return SDL_WaitEventTimeout(nullptr, int(timeoutMs)) == 1; }

void WakeSdl() {
    SDL_Event e;
    SDL_zero(e);
    e.type = S().wakeEvent;
    SDL_PushEvent(&e);
}

bool StartSdl() {
    SdlState& s = S();
    if (s.up) return true;
    // A headless run opens nothing, and leaves the next run free to.
    if (IsHeadless() || s.tried) return false;
    s.tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "video: no display (%s); running without a window\n", SDL_GetError());
        QuitSdlSubSystem(0);
        return false;
    }
    // SDL falls back to windows nobody can see when there is no display;
    // take those only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) && !(asked && *asked)) {
        std::fprintf(stderr, "video: no display; running without a window\n");
        QuitSdlSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s.wakeEvent = SDL_RegisterEvents(1);
    SetSdlPump(PumpSdl, WaitSdl, WakeSdl);
    s.up = true;
    return true;
}

// The libraries the display brought in (the GL driver and its compiler)
// stay loaded once it closes: such a driver is not made to be unloaded and
// loaded again in one process, and what it keeps for the process would be
// lost with it.
void PinLoadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The display connection lives as long as a window does: once the last one
// goes, the connection closes, so nothing of the run holds the display
// server (or dies with it), and a window made later opens it afresh.
void StopSdl() {
    SdlState& s = S();
    if (!s.up) return;
    SetSdlPump(nullptr, nullptr, nullptr);
    PinLoadedLibraries();
    QuitSdlSubSystem(SDL_INIT_VIDEO);
    s = SdlState();
}

}  // namespace

SDL_Window* SdlHandleOf(Window* window) {
    if (!window || window->IsNull()) return nullptr;
    return static_cast<SdlWindow*>(window)->Handle();
}

std::unique_ptr<Window> CreateMainWindow(int width, int height, int x, int y) {
    if (width <= 0 || height <= 0 || !StartSdl()) return CreateNullWindow(std::max(width, 1), std::max(height, 1), x, y);
    SDL_Window* w = SDL_CreateWindow("", x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) {
        std::fprintf(stderr, "video: window creation failed (%s); running without a window\n", SDL_GetError());
        return CreateNullWindow(width, height, x, y);
    }
    return std::make_unique<SdlWindow>(w);
}

void GetDesktopSize(int& width, int& height) {
    SDL_DisplayMode mode;
    if (S().up && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        width = mode.w;
        height = mode.h;
        return;
    }
    GetNullDesktopSize(width, height);
}

std::vector<DisplayMode> ListDisplayModes() {
    if (!S().up) return GetNullDisplayModes();
    std::vector<DisplayMode> out;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0) out.push_back(DisplayMode{m.w, m.h, m.refresh_rate});
    }
    return out;
}

void GetCursorPos(int& x, int& y) {
    if (S().up) {
        SDL_GetGlobalMouseState(&x, &y);
        return;
    }
    GetNullCursorPos(x, y);
}

std::string GetClipboardText() {
    if (!S().up) return GetNullClipboardText();
    char* utf8 = SDL_GetClipboardText();
    std::string out = utf8 ? Utf8ToCp932(utf8) : std::string();
    SDL_free(utf8);
    return out;
}

void SetClipboardText(const std::string& cp932) {
    if (!S().up) {
        SetNullClipboardText(cp932);
        return;
    }
    SDL_SetClipboardText(Cp932ToUtf8(cp932).c_str());
}

namespace {
// SDL shows its box on X11 from a child process and waits for it. A game
// ended while the box is up takes the box along: it is not left on the
// screen, nor holding the game's output open, with no game behind it.
std::atomic<pid_t> g_boxParent{0};

extern "C" void BoxFollowsItsParent() {
    const pid_t parent = g_boxParent;
    if (parent == 0) return;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);  // gone before the line above
}
}  // namespace

void ShowMessageBox(const std::string& cp932Text, const std::string& cp932Caption) {
    LogMessageBox(cp932Text, cp932Caption);
    if (IsHeadless() || !S().up) return;
    static const bool followed = ::pthread_atfork(nullptr, nullptr, BoxFollowsItsParent) == 0;
    (void)followed;
    g_boxParent = ::getpid();
    // The box puts each line of text on one line, however wide: wrapped to
    // fit a 1024-pixel screen with room to spare.
    constexpr size_t kMessageBoxColumns = 60;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, Cp932ToUtf8(cp932Caption).c_str(),
                             Cp932ToUtf8(WrapCp932(cp932Text, kMessageBoxColumns)).c_str(), nullptr);
    g_boxParent = 0;
}

}  // namespace platform

// SDL keeps a D-Bus connection (screen saver, input methods) for the whole
// run and D-Bus never frees its own globals; leak checks in sanitizer builds
// are told so. Weak, so a program with its own list keeps it.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
