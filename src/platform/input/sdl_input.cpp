// The SDL backend. SDL's event pump (run by the window service) keeps the
// keyboard, mouse and joystick states current; this file only reads them.
#include <SDL.h>

#include <array>

#include "platform/input/input.h"
#include "platform/sys/sdl_subsystem.h"

namespace platform {

namespace {

// One row of kScancodeKeys: an SDL scancode and the key code its key reads as. ScancodeTable turns
// the list into a lookup array, and any scancode not listed reads 0, meaning no key.
struct ScancodeKey {
    SDL_Scancode scancode;
    uint8_t key;
};

// The one table from SDL scancodes (positions on the keyboard) to key codes.
// Keys share a code where a PC keyboard sends the same scan code for them.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
    {SDL_SCANCODE_1, DIK_1},
    {SDL_SCANCODE_2, DIK_2},
    {SDL_SCANCODE_3, DIK_3},
    {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5},
    {SDL_SCANCODE_6, DIK_6},
    {SDL_SCANCODE_7, DIK_7},
    {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9},
    {SDL_SCANCODE_0, DIK_0},
    {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS},  // ^ on Japanese keyboards
    {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB},
    {SDL_SCANCODE_Q, DIK_Q},
    {SDL_SCANCODE_W, DIK_W},
    {SDL_SCANCODE_E, DIK_E},
    {SDL_SCANCODE_R, DIK_R},
    {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_Y, DIK_Y},
    {SDL_SCANCODE_U, DIK_U},
    {SDL_SCANCODE_I, DIK_I},
    {SDL_SCANCODE_O, DIK_O},
    {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},    // @ on Japanese keyboards
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET},  // [
    {SDL_SCANCODE_RETURN, DIK_RETURN},
    {SDL_SCANCODE_RETURN2, DIK_RETURN},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
    {SDL_SCANCODE_A, DIK_A},
    {SDL_SCANCODE_S, DIK_S},
    {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_F, DIK_F},
    {SDL_SCANCODE_G, DIK_G},
    {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_J, DIK_J},
    {SDL_SCANCODE_K, DIK_K},
    {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE},  // : on Japanese keyboards
    {SDL_SCANCODE_GRAVE, DIK_GRAVE},            // Hankaku/Zenkaku
    {SDL_SCANCODE_LANG5, DIK_GRAVE},            // Hankaku/Zenkaku, when told apart
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},  // ] on Japanese keyboards
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},  // ISO # sits at the same scan code
    {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_C, DIK_C},
    {SDL_SCANCODE_V, DIK_V},
    {SDL_SCANCODE_B, DIK_B},
    {SDL_SCANCODE_N, DIK_N},
    {SDL_SCANCODE_M, DIK_M},
    {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD},
    {SDL_SCANCODE_SLASH, DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, DIK_LMENU},
    {SDL_SCANCODE_SPACE, DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},  // Eisu on Japanese keyboards
    {SDL_SCANCODE_F1, DIK_F1},
    {SDL_SCANCODE_F2, DIK_F2},
    {SDL_SCANCODE_F3, DIK_F3},
    {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5},
    {SDL_SCANCODE_F6, DIK_F6},
    {SDL_SCANCODE_F7, DIK_F7},
    {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9},
    {SDL_SCANCODE_F10, DIK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12},
    {SDL_SCANCODE_KP_EQUALS, DIK_KEYPADEQUALS},
    {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14},
    {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_F16, DIK_F16},
    {SDL_SCANCODE_F17, DIK_F17},
    {SDL_SCANCODE_F18, DIK_F18},
    {SDL_SCANCODE_F19, DIK_F19},
    {SDL_SCANCODE_F20, DIK_F20},
    {SDL_SCANCODE_F21, DIK_F21},
    {SDL_SCANCODE_F22, DIK_F22},
    {SDL_SCANCODE_F23, DIK_F23},
    {SDL_SCANCODE_F24, DIK_F24},
    // Japanese keys.
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},       // Katakana/Hiragana
    {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},    // Ro
    {SDL_SCANCODE_LANG4, DIK_HIRAGANA},
    {SDL_SCANCODE_LANG3, DIK_KATAKANA},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},    // Henkan
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},  // Muhenkan
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
    {SDL_SCANCODE_KP_COMMA, DIK_ABNT_C2},
    // Korean keys.
    {SDL_SCANCODE_LANG2, DIK_HANJA},
    {SDL_SCANCODE_LANG1, DIK_HANGUL},
    // Extended keys (E0 prefix).
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
    {SDL_SCANCODE_MUTE, DIK_MUTE},
    {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP},
    {SDL_SCANCODE_AC_HOME, DIK_WEBHOME},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
    {SDL_SCANCODE_RALT, DIK_RMENU},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_HOME, DIK_HOME},
    {SDL_SCANCODE_UP, DIK_UP},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_LEFT, DIK_LEFT},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT},
    {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_DOWN, DIK_DOWN},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_INSERT, DIK_INSERT},
    {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_LGUI, DIK_LWIN},
    {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, DIK_APPS},
    {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP},
    {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES},
    {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP},
    {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK},
    {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER},
    {SDL_SCANCODE_MAIL, DIK_MAIL},
    {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT},
};

// Built once, on the first call, as a function-local static. The array is indexed directly by
// scancode and zero-filled, so unlisted scancodes give 0. Scancodes that share a key code (RETURN
// and RETURN2, for example) fill their own slots with the same value.
const std::array<uint8_t, SDL_NUM_SCANCODES>& ScancodeTable() {
    static const std::array<uint8_t, SDL_NUM_SCANCODES> table = [] {
        std::array<uint8_t, SDL_NUM_SCANCODES> t{};
        for (const ScancodeKey& e : kScancodeKeys) t[e.scancode] = e.key;
        return t;
    }();
    return table;
}

// Reads SDL's current device state. The active_ flag is taken in BeginFrame, so every read fails
// until the first BeginFrame. All reads in one frame see the same focus answer, even if focus
// changes partway through.
class SdlInput final : public InputDevices {
public:
    explicit SdlInput(const Window* window) : InputDevices(window) {}
    // The joystick is closed before the joystick subsystem is handed back, because the handle
    // belongs to it. CloseMouse turns relative mode off so the cursor is not left captured. The
    // keyboard holds nothing to release.
    ~SdlInput() override {
        CloseController();
        CloseMouse();
        QuitSdlSubSystem(SDL_INIT_JOYSTICK);
    }

    // Without the video subsystem there are no window events to fill SDL's mouse state, so there
    // is nothing to read. Opening again only sets the flag again.
    bool OpenMouse() override {
        // Mouse and keyboard states come from the window's event pump.
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        mouseOpen_ = true;
        return true;
    }
    bool OpenKeyboard() override {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        keyboardOpen_ = true;
        return true;
    }
    // Any joystick already held is closed first, so at most one is open. The loop stops at the
    // first index that opens. A null name from SDL becomes an empty string.
    bool OpenController(std::string& name) override {
        CloseController();
        SDL_JoystickUpdate();
        for (int i = 0, n = SDL_NumJoysticks(); i < n && !joystick_; ++i) {
            joystick_ = SDL_JoystickOpen(i);  // one that fails to open is passed over
        }
        if (!joystick_) return false;
        const char* n = SDL_JoystickName(joystick_);
        name = n ? n : "";
        return true;
    }
    // Relative mode is switched off before the flag is cleared, so closing the mouse gives the
    // cursor back at once.
    void CloseMouse() override {
        SetRelative(false);
        mouseOpen_ = false;
    }
    void CloseKeyboard() override { keyboardOpen_ = false; }
    void CloseController() override {
        if (joystick_) SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
    }

    // Sampled once per poll; the three reads use this value rather than asking the window again.
    // SetRelative calls SDL only when the wanted mode differs from the last one requested, so a
    // steady state costs nothing per frame.
    void BeginFrame() override {
        active_ = WindowActive();
        // The cursor is the game's only while it plays; the console and other
        // programs get it back.
        if (mouseOpen_) SetRelative(active_);
    }

    // SDL_GetRelativeMouseState returns the motion gathered since its last call and resets it, so
    // a second read in the same frame gets no motion. Only slots 0 to 4 are filled; slots 5 to 7
    // stay 0. For example, with left and middle held, b has the SDL_BUTTON(1) and SDL_BUTTON(2)
    // bits, so buttons[0] and buttons[2] read 0x80.
    bool ReadMouse(MouseState& out) override {
        out = MouseState{};
        if (!mouseOpen_ || !active_) return false;
        int dx = 0, dy = 0;
        Uint32 b = SDL_GetRelativeMouseState(&dx, &dy);
        out.dx = dx;
        out.dy = dy;  // SDL's +y is down the screen: towards the user
        static constexpr int kOrder[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                         SDL_BUTTON_X1, SDL_BUTTON_X2};
        for (int i = 0; i < 5; ++i) out.buttons[i] = (b & SDL_BUTTON(kOrder[i])) ? 0x80 : 0;
        return true;
    }

    // SDL's array is indexed by scancode and is nonzero for a pressed key. n is capped so table[i]
    // stays in range. When two scancodes share a key code, either one held sets that key, and
    // releasing one leaves it set while the other is still held.
    bool ReadKeyboard(KeyState& out) override {
        out.fill(0);
        if (!keyboardOpen_ || !active_) return false;
        int n = 0;
        const Uint8* state = SDL_GetKeyboardState(&n);
        if (!state) return false;
        const auto& table = ScancodeTable();
        if (n > SDL_NUM_SCANCODES) n = SDL_NUM_SCANCODES;
        for (int i = 0; i < n; ++i) {
            if (state[i] && table[i]) out[table[i]] = 0x80;
        }
        return true;
    }

    // The joystick state is refreshed before it is read. When the device is gone, a new one is
    // opened at once, but this frame still fails; the new device is read from the next call.
    bool ReadController(ControllerState& out) override {
        out = ControllerState{};
        if (!joystick_ || !active_) return false;
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(joystick_)) {
            // Unplugged: try the first attached one again next time.
            std::string name;
            OpenController(name);
            return false;
        }
        // Only axes 0 and 1 are read, and a missing axis stays 0. For example, a raw 24576 is 8192
        // past the 16384 dead zone, out of a span of 16383, and reads 500.
        if (SDL_JoystickNumAxes(joystick_) > 0) out.x = ControllerAxisFromRaw(SDL_JoystickGetAxis(joystick_, 0));
        if (SDL_JoystickNumAxes(joystick_) > 1) out.y = ControllerAxisFromRaw(SDL_JoystickGetAxis(joystick_, 1));
        int buttons = SDL_JoystickNumButtons(joystick_);
        // Buttons past kControllerButtons are dropped so the index stays inside out.buttons.
        if (buttons > kControllerButtons) buttons = kControllerButtons;
        for (int i = 0; i < buttons; ++i) out.buttons[i] = SDL_JoystickGetButton(joystick_, i) ? 0x80 : 0;
        return true;
    }

private:
    // relative_ records the last mode asked for, which is what lets BeginFrame call this every
    // frame cheaply.
    void SetRelative(bool on) {
        if (on == relative_) return;
        // Without relative mode (no pointer grab on this display) the deltas
        // still arrive; only the cursor stays visible.
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
        // Flushing with null pointers throws away motion gathered in the old mode. Without it, the
        // first read after the switch would report a jump the player never made.
        relative_ = on;
        // Motion gathered before the switch is not the game's.
        SDL_GetRelativeMouseState(nullptr, nullptr);
    }

    // Owned by this object. It is set only by OpenController and released only by CloseController.
    SDL_Joystick* joystick_ = nullptr;
    bool mouseOpen_ = false;
    bool keyboardOpen_ = false;
    // Taken from WindowActive in BeginFrame and read by all three Read methods.
    bool active_ = false;
    bool relative_ = false;
};

}  // namespace

// Negative or too-large scancodes give 0 instead of indexing past the table.
uint8_t KeyCodeFromScancode(int scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return ScancodeTable()[scancode];
}

// Only the joystick subsystem is started here; OpenMouse and OpenKeyboard look for video already
// being up. On failure the result is null, which CreateInputDevices hands straight to its caller.
// On success the destructor of SdlInput gives the subsystem back.
std::unique_ptr<InputDevices> CreateSdlInputDevices(const Window* window) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        QuitSdlSubSystem(0);
        return nullptr;
    }
    return std::make_unique<SdlInput>(window);
}

}  // namespace platform
