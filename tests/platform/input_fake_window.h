// A window whose focus a test sets, for the input tests.
#pragma once
#include <string>

#include "platform/video/window.h"

namespace torvi_test {

// Every window call is a no-op or a fixed answer except focus, which a test sets through the
// public field below so that reads made after the change see it.
class FakeInputWindow final : public platform::Window {
public:
    bool IsNull() const override { return true; }
    void SetTitle(const std::string&) override {}
    void Show() override {}
    void Hide() override {}
    bool IsVisible() const override { return true; }
    void Move(int, int) override {}
    void Resize(int, int) override {}
    platform::WindowRect GetRect() const override { return {}; }
    void SetFullscreen(bool) override {}
    bool IsFullscreen() const override { return false; }
    bool HasFocus() const override { return focus; }
    void SetCapture(bool) override {}
    void Destroy() override {}

    // Starts true, so the window counts as focused until a test clears it between reads.
    bool focus = true;
};

}  // namespace torvi_test
