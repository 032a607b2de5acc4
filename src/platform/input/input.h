// Input devices: keyboard, mouse and one game controller, read once per frame.
//
// The keyboard is a 256-entry key state indexed by key code (keycodes.h).
// Held keys and buttons read as 0x80 (the top bit), released ones as 0.
// Nothing is read while the main window lacks focus or is disabled (the
// console dialog disables it while open): every read then fails, the way a
// device that lost its acquisition does, and the caller treats the frame as
// idle.
//
// Two backends: SDL (the real devices) and a scripted one that plays states a
// test or a headless run queues frame by frame.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/input/keycodes.h"
#include "platform/video/window.h"

namespace platform {

inline constexpr int kKeyCount = 256;
inline constexpr int kMouseButtons = 8;
inline constexpr int kControllerButtons = 32;
inline constexpr int kControllerAxisMax = 1000;  // axes read -1000..1000

using KeyState = std::array<uint8_t, kKeyCount>;

struct MouseState {
    int32_t dx = 0;  // counts moved since the last read, +x right
    int32_t dy = 0;  // +y towards the user
    std::array<uint8_t, kMouseButtons> buttons{};  // 0 left, 1 right, 2 middle, 3/4 side
};

struct ControllerState {
    int32_t x = 0;  // -1000 (left) .. 1000 (right), 0 inside the dead zone
    int32_t y = 0;  // -1000 (up) .. 1000 (down)
    std::array<uint8_t, kControllerButtons> buttons{};  // raw button numbers
};

class InputDevices {
public:
    // `window`: the main window; input counts only while it has focus and is
    // enabled. Null: no window to ask (always counts). It must outlive us.
    explicit InputDevices(const Window* window) : window_(window) {}
    virtual ~InputDevices() = default;

    // Each Open* is false when the device cannot be made; a device that is not
    // open fails every read. OpenController takes the first attached one and
    // gives its name.
    virtual bool OpenMouse() = 0;
    virtual bool OpenKeyboard() = 0;
    virtual bool OpenController(std::string& name) = 0;
    virtual void CloseMouse() = 0;
    virtual void CloseKeyboard() = 0;
    virtual void CloseController() = 0;

    // Once per poll, before the reads.
    virtual void BeginFrame() = 0;
    // False when the device is missing, lost, or input is suspended; a failed
    // read leaves `out` cleared. A later read tries to get the device back.
    virtual bool ReadMouse(MouseState& out) = 0;
    virtual bool ReadKeyboard(KeyState& out) = 0;
    virtual bool ReadController(ControllerState& out) = 0;

protected:
    bool WindowActive() const { return !window_ || (window_->HasFocus() && window_->IsEnabled()); }

private:
    const Window* window_;
};

// The backend for this run: scripted when headless or asked for by the run
// options, else SDL. Null when the input system cannot start.
std::unique_ptr<InputDevices> CreateInputDevices(const Window* window);
std::unique_ptr<InputDevices> CreateSdlInputDevices(const Window* window);

// The key code of an SDL scancode (a USB HID usage number), 0 for none.
uint8_t KeyCodeFromScancode(int scancode);

// A raw stick axis (-32768..32767) to -1000..1000: the inner half of the travel
// reads 0, the outer half is spread linearly over the whole range.
int32_t ControllerAxisFromRaw(int raw);

// States played back frame by frame. Each BeginFrame takes the next queued
// frame; when the queue is empty the last frame stays, except that its mouse
// motion is not repeated.
class ScriptedInput final : public InputDevices {
public:
    struct Frame {
        KeyState keys{};
        MouseState mouse;
        ControllerState controller;
        bool focused = true;       // false: the window lacks focus
        bool mouseFails = false;   // the device reports a lost read
        bool keyboardFails = false;
        bool controllerFails = false;

        Frame& Key(uint8_t code, bool held = true) {
            keys[code] = held ? 0x80 : 0;
            return *this;
        }
        Frame& MouseButton(int i, bool held = true) {
            mouse.buttons[i] = held ? 0x80 : 0;
            return *this;
        }
        Frame& PadButton(int i, bool held = true) {
            controller.buttons[i] = held ? 0x80 : 0;
            return *this;
        }
        Frame& Motion(int32_t dx, int32_t dy) {
            mouse.dx = dx;
            mouse.dy = dy;
            return *this;
        }
        Frame& Stick(int32_t x, int32_t y) {
            controller.x = x;
            controller.y = y;
            return *this;
        }
    };

    // Which devices can be opened (by default a mouse and a keyboard).
    explicit ScriptedInput(const Window* window = nullptr, bool mouse = true, bool keyboard = true,
                           bool controller = false);

    void Queue(const Frame& frame) { queue_.push_back(frame); }
    size_t Pending() const { return queue_.size(); }
    const Frame& Current() const { return current_; }
    bool MouseOpen() const { return mouseOpen_; }
    bool KeyboardOpen() const { return keyboardOpen_; }
    bool ControllerOpen() const { return controllerOpen_; }

    bool OpenMouse() override;
    bool OpenKeyboard() override;
    bool OpenController(std::string& name) override;
    void CloseMouse() override { mouseOpen_ = false; }
    void CloseKeyboard() override { keyboardOpen_ = false; }
    void CloseController() override { controllerOpen_ = false; }
    void BeginFrame() override;
    bool ReadMouse(MouseState& out) override;
    bool ReadKeyboard(KeyState& out) override;
    bool ReadController(ControllerState& out) override;

private:
    bool Active() const;

    bool hasMouse_, hasKeyboard_, hasController_;
    bool mouseOpen_ = false, keyboardOpen_ = false, controllerOpen_ = false;
    std::deque<Frame> queue_;
    Frame current_;
};

}  // namespace platform
