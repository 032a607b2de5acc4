// CInput: the keyboard, the mouse and one game controller, read once per
// frame into the action record of a player, with the key and button binds
// kept in "torvi.ini".
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "platform/input/input.h"
#include "platform/input/keycodes.h"

// The game names keys by their key codes (DIK_UP, DIK_RETURN, ...).
using enum platform::DikCode;

// The ten buttons of an action record, in record order.
enum ActionButton : int {
    BUTTON_ATTACK0,
    BUTTON_ATTACK1,
    BUTTON_RELOAD,
    BUTTON_DASH,
    BUTTON_BLADE,
    BUTTON_PRIMARYWEAPON,
    BUTTON_SECONDARYWEAPON,
    BUTTON_MELEEWEAPON,
    BUTTON_JUMP,
    BUTTON_CROUCH,
    BUTTON_COUNT
};

// What one player asks for in one frame.
struct ActionRecord {
    uint8_t buttons[BUTTON_COUNT] = {};  // 0 or 1
    float x = 0.0f;       // -1 (left) .. 1 (right)
    float y = 0.0f;       // -1 (down) .. 1 (up)
    float mouseX = 0.0f;  // the frame's relative mouse motion, in counts
    float mouseY = 0.0f;  // +y towards the user
};

class CInput {
public:
    static constexpr int kPlayers = 2;
    // Key binds: Up, Down, Left, Right, then one per action button.
    enum MoveKey : int { KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT };
    static constexpr int kFirstActionKey = 4;  // key bind of button b: kFirstActionKey + b
    static constexpr int kKeyBinds = kFirstActionKey + BUTTON_COUNT;

    CInput();
    // Stores the binds (when they were loaded) and releases the devices.
    virtual ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // previous := current, current := *record (mouse fields included); null
    // or a player index outside 0..1 changes nothing.
    virtual void SetDeviceState(int player, const ActionRecord* record);

    // Loads the binds and opens the devices. `window` is the main window:
    // nothing is read while it lacks focus or is disabled (console open).
    // `devices` replaces the backend of the run (tests); null picks it.
    // False when the input system or the keyboard could not be opened.
    bool Create(const platform::Window* window, bool mouse, bool keyboard, bool controller,
                std::unique_ptr<platform::InputDevices> devices = nullptr);

    // Reads the devices into the player's current record (player 0 or 1).
    void Poll(int player);

    void SetDefaultMoveKeys();
    void SetMouseInvert(bool invert);
    void SetMouseSensitivity(float sensitivity) { mouseSensitivity_ = sensitivity; }

    void LoadBinds();
    void StoreBinds();

    // Key questions by key code; codes outside 0..255 are never held.
    bool IsKeyHeld(int key) const;
    bool IsKeyHeldUnconsumed(int key) const;
    // True once per press: marks the press reported, for every caller, until
    // the next poll.
    bool IsKeyTriggered(int key);

    // Player 0's record by button.
    bool IsButtonHeld(int button) const;
    bool IsButtonPressed(int button) const;   // set now, clear last frame
    bool IsButtonReleased(int button) const;  // set last frame, clear now
    // The view turn of the frame: mouse motion times the sensitivity (and the
    // Y factor for the vertical part).
    float TurnX() const { return current_[0].mouseX * mouseSensitivity_; }
    float TurnY() const { return current_[0].mouseY * mouseYFactor_ * mouseSensitivity_; }

    const ActionRecord& Current(int player) const { return current_[ClampPlayer(player)]; }
    const ActionRecord& Previous(int player) const { return previous_[ClampPlayer(player)]; }
    bool IsMouseInverted() const { return mouseInvert_; }
    float GetMouseYFactor() const { return mouseYFactor_; }
    float GetMouseSensitivity() const { return mouseSensitivity_; }
    int GetPollCount() const { return pollCount_; }
    uint32_t GetKeyBind(int i) const { return (i >= 0 && i < kKeyBinds) ? keyBinds_[i] : 0; }
    uint32_t GetButtonBind(int i) const { return (i >= 0 && i < BUTTON_COUNT) ? buttonBinds_[i] : 0; }
    bool BindsLoaded() const { return bindsLoaded_; }
    bool HasMouse() const { return hasMouse_; }
    bool HasKeyboard() const { return hasKeyboard_; }
    bool HasController() const { return hasController_; }
    // The backend the devices were opened on (null before Create).
    platform::InputDevices* GetDevices() const { return devices_.get(); }

private:
    static int ClampPlayer(int p) { return (p == 1) ? 1 : 0; }
    bool KeyBindHeld(int bind) const;
    // Fills the record from the devices; false when none could be read.
    bool ReadDevices(ActionRecord& cur);
    void ReleaseDevices();

    bool disabled_ = true;
    std::array<uint8_t, platform::kKeyCount> previousKeys_{};
    std::array<uint8_t, platform::kKeyCount> currentKeys_{};
    int pollCount_ = 0;
    platform::ControllerState controller_;
    uint32_t keyBinds_[kKeyBinds] = {};
    uint32_t buttonBinds_[BUTTON_COUNT] = {};
    ActionRecord previous_[kPlayers];
    ActionRecord current_[kPlayers];
    bool mouseInvert_ = false;
    float mouseYFactor_ = 1.0f;
    float mouseSensitivity_ = 1.0f;
    bool bindsLoaded_ = false;

    std::unique_ptr<platform::InputDevices> devices_;
    bool hasMouse_ = false;
    bool hasKeyboard_ = false;
    bool hasController_ = false;
    // Until a player's first poll after Create, nothing counts as newly pressed.
    bool firstPoll_[kPlayers] = {};
    bool keysSettled_ = false;
};

// The one CInput (made by engine start-up); the key questions below ask it
// and answer false while there is none.
extern CInput* g_Input;
bool IsKeyHeld(int key);
bool IsKeyHeldUnconsumed(int key);
bool IsKeyTriggered(int key);
