#include "platform/input/input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/sys/options.h"

namespace platform {

int32_t ControllerAxisFromRaw(int raw) {
    // The inner half of each side's travel is the dead zone; the outer half
    // is spread over 0..1000, as a stick's dead zone of 5000 in 10000 reads.
    const int64_t full = raw < 0 ? 32768 : 32767;
    const int64_t half = 16384;
    const int64_t mag = std::min<int64_t>(std::abs(static_cast<int64_t>(raw)), full);
    if (mag <= half) return 0;
    const int64_t span = full - half;
    const int32_t v = static_cast<int32_t>(((mag - half) * kControllerAxisMax + span / 2) / span);
    return raw < 0 ? -v : v;
}

std::unique_ptr<InputDevices> CreateInputDevices(const Window* window) {
    // A null main window (headless, or no display) has no devices behind it.
    if (IsHeadless() || Options().scriptedInput || (window && window->IsNull()))
        return std::make_unique<ScriptedInput>(window);
    return CreateSdlInputDevices(window);
}

ScriptedInput::ScriptedInput(const Window* window, bool mouse, bool keyboard, bool controller)
    : InputDevices(window), hasMouse_(mouse), hasKeyboard_(keyboard), hasController_(controller) {}

bool ScriptedInput::OpenMouse() { return mouseOpen_ = hasMouse_; }
bool ScriptedInput::OpenKeyboard() { return keyboardOpen_ = hasKeyboard_; }

bool ScriptedInput::OpenController(std::string& name) {
    controllerOpen_ = hasController_;
    name = controllerOpen_ ? "Scripted Controller" : "";
    return controllerOpen_;
}

void ScriptedInput::BeginFrame() {
    if (!queue_.empty()) {
        current_ = queue_.front();
        queue_.pop_front();
    } else {
        current_.mouse.dx = 0;
        current_.mouse.dy = 0;
    }
}

bool ScriptedInput::Active() const { return current_.focused && WindowActive(); }

bool ScriptedInput::ReadMouse(MouseState& out) {
    out = MouseState{};
    if (!mouseOpen_ || !Active() || current_.mouseFails) return false;
    out = current_.mouse;
    // Motion is relative: a second read in the same frame sees none.
    current_.mouse.dx = 0;
    current_.mouse.dy = 0;
    return true;
}

bool ScriptedInput::ReadKeyboard(KeyState& out) {
    out.fill(0);
    if (!keyboardOpen_ || !Active() || current_.keyboardFails) return false;
    out = current_.keys;
    return true;
}

bool ScriptedInput::ReadController(ControllerState& out) {
    out = ControllerState{};
    if (!controllerOpen_ || !Active() || current_.controllerFails) return false;
    out = current_.controller;
    return true;
}

}  // namespace platform
