/*
 * Reads the keyboard, the mouse and one controller once per poll into a player's action record,
 * with binds kept in the ini file. Create loads the binds and opens the devices on a backend. Poll
 * shifts current to previous, clears the record and lets ReadDevices fill it: mouse first, then
 * keyboard, then controller, which only fills axes still at zero and only adds buttons. Key edges
 * compare currentKeys_ with previousKeys_, which each Poll copies before reading and
 * IsKeyTriggered overwrites to consume a press. The destructor writes the binds back, if they were
 * loaded, and closes the devices.
 */
#include "input/input.h"

#include <cstring>

#include "foundation/keyvalue.h"
#include "foundation/log.h"

// Null until start-up sets it; the free key functions at the end answer false while it is null.
CInput* g_Input = nullptr;

namespace {

const char kLog[] = "log\\torvi.txt";
const char kBindFile[] = "torvi.ini";

void Log(const char* text) { WriteLogLine(kLog, text); }

// The ini key name and the value GetInt falls back to when the file lacks that key.
struct BindEntry {
    const char* name;
    int def;
};

// In bind order; the key names and defaults are what "torvi.ini" holds.
constexpr BindEntry kKeyBindEntries[CInput::kKeyBinds] = {
    {"UpKey", DIK_UP},
    {"DownKey", DIK_DOWN},
    {"LeftKey", DIK_LEFT},
    {"RightKey", DIK_RIGHT},
    {"Attack0Key", DIK_I},
    {"Attack1Key", DIK_O},
    {"ReloadKey", DIK_R},
    {"DashKey", DIK_LMENU},
    {"BladeKey", DIK_C},
    {"PrimaryWeaponKey", DIK_Q},
    {"SecondaryWeaponKey", DIK_E},
    {"MeleeWeaponKey", DIK_F},
    {"JumpKey", DIK_SPACE},
    {"CrouchKey", DIK_LSHIFT},
};

// These are controller button indexes; ReadDevices ignores any at or above kControllerButtons.
constexpr BindEntry kButtonBindEntries[BUTTON_COUNT] = {
    {"Attack0Button", 0},
    {"Attack1Button", 2},
    {"ReloadButton", 1},
    {"DashButton", 7},
    {"BladeButton", 3},
    {"PrimaryWeaponButton", 3},
    {"SecondaryWeaponButton", 3},
    {"MeleeWeaponButton", 3},
    {"JumpButton", 3},
    {"CrouchButton", 3},
};

// A stick axis (-1000..1000) past the game's dead band of 500, to -1..1.
float StickAxis(int32_t v) {
    // Outside the dead band the value is shifted toward zero and scaled: 750 gives 250 x 0.002 =
    // 0.5, 1000 gives 1.0, -600 gives -0.2.
    if (v > 500) return static_cast<float>(v - 500) * 0.002f;
    if (v < -500) return static_cast<float>(v + 500) * 0.002f;
    return 0.0f;
}

// Only the buttons and the movement axes move to previous; mouseX and mouseY are not carried over.
void CopyToPrevious(ActionRecord& previous, const ActionRecord& current) {
    std::memcpy(previous.buttons, current.buttons, sizeof previous.buttons);
    previous.x = current.x;
    previous.y = current.y;
}

}  // namespace

CInput::CInput() = default;

CInput::~CInput() {
    StoreBinds();
    ReleaseDevices();
}

void CInput::ReleaseDevices() {
    // Ties each presence flag to its two log lines and its backend close method, so all three
    // devices share one release loop.
    struct Device {
        bool* present;
        const char* release;
        const char* missing;
        void (platform::InputDevices::*close)();
    };
    const Device devices[] = {
        {&hasController_, "Release Control Device.\n", "Control Device is NULL.\n",
         &platform::InputDevices::CloseController},
        {&hasKeyboard_, "Release KeyBoard Device.\n", "KeyBoard Device is NULL.\n",
         &platform::InputDevices::CloseKeyboard},
        {&hasMouse_, "Release Mouse Device.\n", "Mouse Device is NULL.\n", &platform::InputDevices::CloseMouse},
    };
    for (const Device& d : devices) {
        // A device is closed only when it was opened and the backend still exists; otherwise only
        // the "is NULL" line is logged.
        if (*d.present && devices_) {
            Log(d.release);
            (devices_.get()->*d.close)();
            *d.present = false;
            Log(" -> Finished.\n");
        } else {
            Log(d.missing);
        }
    }
    devices_.reset();
}

void CInput::SetDeviceState(int player, const ActionRecord* record) {
    if (!record || player < 0 || player >= kPlayers) return;
    CopyToPrevious(previous_[player], current_[player]);
    current_[player] = *record;
}

bool CInput::Create(const platform::Window* window, bool mouse, bool keyboard, bool controller,
                    std::unique_ptr<platform::InputDevices> devices) {
    // disabled_ starts true, so Poll does nothing before Create. The presence flags are cleared so
    // that a device whose open fails stays off.
    disabled_ = false;
    hasMouse_ = hasKeyboard_ = hasController_ = false;
    // Whatever is held when the devices open was not pressed in the game.
    for (bool& f : firstPoll_) f = true;
    keysSettled_ = false;
    // Binds load before the backend opens, so even a failed Create leaves bindsLoaded_ set and the
    // destructor stores them.
    LoadBinds();

    Log("Create DirectInput8 Object.\n");
    // An injected backend takes priority; otherwise the platform creates one for the window.
    devices_ = devices ? std::move(devices) : platform::CreateInputDevices(window);
    if (!devices_) {
        Log(" -> Failed.\n");
        return false;
    }
    Log(" -> Finished.\n");

    if (mouse) {
        // A missing mouse is only logged, whereas a keyboard failure below makes Create fail.
        hasMouse_ = devices_->OpenMouse();
        if (!hasMouse_) Log("Mouse Device is not available.\n");
    }

    if (keyboard) {
        Log("Create Keyboard Device.\n");
        hasKeyboard_ = devices_->OpenKeyboard();
        if (!hasKeyboard_) {
            Log(" -> Failed.\n");
            return false;
        }
        Log(" -> Finished.\n");
    }

    if (controller) {
        Log("Enumerate/Create Control Device.\n");
        std::string name;
        hasController_ = devices_->OpenController(name);
        // No controller still counts as success.
        if (!hasController_) {
            Log(" -> Finished. (There is NO Control Device)\n");
            return true;
        }
        Log(" -> Finished.\n");
        // The backend reads the stick in -1000..1000 with its dead zone and
        // unbuffered; these steps keep the log's shape.
        Log("Setup Control Device.\n");
        Log(" -> Finished.\n");
        Log("Setup Axes.\n");
        Log(" -> Finished.\n");
        Log("Setup Buffering.\n");
        Log(" -> Finished.\n");
    }
    return true;
}

bool CInput::KeyBindHeld(int bind) const {
    // A bind read from the ini can be any number, so it is range-checked before indexing
    // currentKeys_.
    const uint32_t key = keyBinds_[bind];
    return key < platform::kKeyCount && currentKeys_[key];
}

void CInput::Poll(int player) {
    // pollCount_ counts only accepted polls, summed over both players.
    if (disabled_ || player < 0 || player >= kPlayers) return;
    ++pollCount_;
    // previousKeys_ is shared by both players, so when both are polled in one frame, key edges
    // span only the time between those two polls.
    previousKeys_ = currentKeys_;
    ActionRecord& cur = current_[player];
    CopyToPrevious(previous_[player], cur);
    // A device that cannot be read this frame contributes nothing: no buttons,
    // no axes, no motion (never the last frame's values).
    cur = ActionRecord{};
    const bool readAny = ReadDevices(cur);
    // The first poll that reads a device copies the fresh record into previous, so anything held
    // at start-up is not a press. A poll that reads nothing leaves the flag set.
    if (firstPoll_[player] && readAny) {
        CopyToPrevious(previous_[player], cur);
        firstPoll_[player] = false;
    }
}

bool CInput::ReadDevices(ActionRecord& cur) {
    if (!devices_) return false;
    devices_->BeginFrame();
    bool readAny = false;

    if (hasMouse_) {
        platform::MouseState m;
        if (devices_->ReadMouse(m)) {
            readAny = true;
            // The high bit 0x80 marks a pressed button or key.
            cur.buttons[BUTTON_ATTACK0] = (m.buttons[0] & 0x80) ? 1 : 0;
            cur.buttons[BUTTON_ATTACK1] = (m.buttons[1] & 0x80) ? 1 : 0;
            cur.mouseX = static_cast<float>(m.dx);
            cur.mouseY = static_cast<float>(m.dy);
        }
    }

    if (hasKeyboard_) {
        platform::KeyState keys;
        // A failed keyboard read clears every key and returns at once, so the controller is not
        // read that frame either.
        if (!devices_->ReadKeyboard(keys)) {
            currentKeys_.fill(0);
            return readAny;
        }
        readAny = true;
        for (int i = 0; i < platform::kKeyCount; ++i) currentKeys_[i] = (keys[i] & 0x80) ? 1 : 0;
        // The first keyboard read after Create copies into previousKeys_, so no key is triggered
        // by being held at start-up.
        if (!keysSettled_) {
            previousKeys_ = currentKeys_;
            keysSettled_ = true;
        }
        // When both keys of a pair are held, left beats right and up beats down.
        if (KeyBindHeld(KEY_LEFT)) cur.x = -1.0f;
        else if (KeyBindHeld(KEY_RIGHT)) cur.x = 1.0f;
        if (KeyBindHeld(KEY_UP)) cur.y = 1.0f;
        else if (KeyBindHeld(KEY_DOWN)) cur.y = -1.0f;
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            if (KeyBindHeld(kFirstActionKey + i)) cur.buttons[i] = 1;
        }
    }

    if (hasController_) {
        // A failed controller read keeps what the mouse and keyboard gave.
        if (!devices_->ReadController(controller_)) return readAny;
        readAny = true;
        if (cur.x == 0.0f) cur.x = StickAxis(controller_.x);
        // Negated, so the controller's positive y becomes the record's down.
        if (cur.y == 0.0f) cur.y = -StickAxis(controller_.y);
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            const uint32_t b = buttonBinds_[i];
            if (b < platform::kControllerButtons && (controller_.buttons[b] & 0x80)) cur.buttons[i] = 1;
        }
    }
    return readAny;
}

// Changes only the four move binds; the file keeps the old values until StoreBinds runs.
void CInput::SetDefaultMoveKeys() {
    keyBinds_[KEY_UP] = DIK_W;
    keyBinds_[KEY_DOWN] = DIK_S;
    keyBinds_[KEY_LEFT] = DIK_A;
    keyBinds_[KEY_RIGHT] = DIK_D;
}

void CInput::SetMouseInvert(bool invert) {
    mouseInvert_ = invert;
    // TurnY multiplies by this factor.
    mouseYFactor_ = invert ? -1.0f : 1.0f;
}

void CInput::LoadBinds() {
    Log("Loading Bind Datas.\n");
    {
        CKeyValueFile ini(kBindFile);
        for (int i = 0; i < kKeyBinds; ++i) {
            // The table's def is the fallback for a missing key.
            keyBinds_[i] = static_cast<uint32_t>(ini.GetInt(kKeyBindEntries[i].name, kKeyBindEntries[i].def));
        }
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            buttonBinds_[i] = static_cast<uint32_t>(ini.GetInt(kButtonBindEntries[i].name, kButtonBindEntries[i].def));
        }
    }
    Log(" -> Finished.\n");
    bindsLoaded_ = true;
}

void CInput::StoreBinds() {
    // Without a prior load the bind arrays hold zeros, which would overwrite the file.
    if (!bindsLoaded_) return;
    Log("Storing Bind Datas.\n");
    {
        CKeyValueFile ini(kBindFile);
        for (int i = 0; i < kKeyBinds; ++i) ini.SetInt(kKeyBindEntries[i].name, static_cast<int>(keyBinds_[i]));
        for (int i = 0; i < BUTTON_COUNT; ++i) {
            ini.SetInt(kButtonBindEntries[i].name, static_cast<int>(buttonBinds_[i]));
        }
    }
    Log(" -> Finished.\n");
}

bool CInput::IsKeyHeld(int key) const { return key >= 0 && key < platform::kKeyCount && currentKeys_[key]; }

// True when the key is held now but was not held at the last poll, or was not yet consumed by
// IsKeyTriggered.
bool CInput::IsKeyHeldUnconsumed(int key) const { return IsKeyHeld(key) && !previousKeys_[key]; }

bool CInput::IsKeyTriggered(int key) {
    if (key < 0 || key >= platform::kKeyCount) return false;
    const bool triggered = currentKeys_[key] && !previousKeys_[key];
    // Marked even when the key is not held, so until the next poll every later call returns false,
    // and IsKeyHeldUnconsumed does too.
    previousKeys_[key] = 1;
    return triggered;
}

// Only player 0's record is consulted.
bool CInput::IsButtonHeld(int button) const {
    return button >= 0 && button < BUTTON_COUNT && current_[0].buttons[button];
}

bool CInput::IsButtonPressed(int button) const {
    return IsButtonHeld(button) && !previous_[0].buttons[button];
}

bool CInput::IsButtonReleased(int button) const {
    return button >= 0 && button < BUTTON_COUNT && previous_[0].buttons[button] && !current_[0].buttons[button];
}

bool IsKeyHeld(int key) { return g_Input && g_Input->IsKeyHeld(key); }
bool IsKeyHeldUnconsumed(int key) { return g_Input && g_Input->IsKeyHeldUnconsumed(key); }
bool IsKeyTriggered(int key) { return g_Input && g_Input->IsKeyTriggered(key); }
