// An X display of the test's own (Xvfb, optionally with the openbox window
// manager), so that windows of tests running beside it can never take its
// keyboard focus. Its servers end with it, or with the test process however
// that ends (made on the main thread: they end when the thread that made
// them does), and never hold the test's output open.
#pragma once
#include <sys/types.h>

#include <string>

namespace torvi_test {

class PrivateDisplay {
public:
    explicit PrivateDisplay(bool windowManager);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // False when Xvfb (or openbox) is missing or did not start; once it
    // started, DISPLAY names it, so the windows the test opens go there.
    bool ok() const { return ok_; }

private:
    void Use();

    pid_t server_ = -1, wm_ = -1;
    std::string display_, ready_;
    std::string before_;  // DISPLAY before this one took its place
    bool hadDisplay_ = false;
    bool ok_ = false;
};

}  // namespace torvi_test
