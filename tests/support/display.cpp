#include "support/display.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace torvi_test {

namespace {

// Starts Xvfb on the first free display and returns its number (-1: it did
// not start). The server tells the number through a pipe once it listens.
int StartServer(pid_t& server) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    server = fork();
    if (server == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    for (;;) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (server > 0 && (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        server = -1;
        return -1;
    }
    return server > 0 ? std::atoi(number.c_str()) : -1;
}

}  // namespace

PrivateDisplay::PrivateDisplay(bool windowManager) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    if (windowManager && access("/usr/bin/openbox", X_OK) != 0) return;
    // Servers starting at once race for a display number and its keymap
    // files: now and then one exits before it hands over its number ("Cannot
    // write display number", "Failed to compile keymap"). Another try starts
    // on a free display.
    int number = -1;
    for (int attempt = 0; attempt < 5 && number < 0; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        number = StartServer(server_);
    }
    if (number < 0) return;
    display_ = ":" + std::to_string(number);
    if (!windowManager) {
        Use();
        return;
    }
    const char* tmp = std::getenv("TORVI_TEST_TMP");
    ready_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/wm_ready_" + std::to_string(getpid());
    std::remove(ready_.c_str());
    wm_ = fork();
    if (wm_ == 0) {
        setenv("DISPLAY", display_.c_str(), 1);
        const std::string startup = "touch " + ready_;
        execl("/usr/bin/openbox", "openbox", "--startup", startup.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && access(ready_.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (access(ready_.c_str(), F_OK) == 0) Use();
}

void PrivateDisplay::Use() {
    ok_ = true;
    setenv("DISPLAY", display_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    if (!ready_.empty()) std::remove(ready_.c_str());
    for (pid_t p : {wm_, server_})
        if (p > 0) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
}

}  // namespace torvi_test
