#include "support/display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace torvi_test {

PrivateDisplay::PrivateDisplay(bool windowManager) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    if (windowManager && access("/usr/bin/openbox", X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = fork();
    if (server_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return;
    display_ = ":" + std::to_string(std::atoi(buf));
    if (!windowManager) {
        ok_ = true;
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
    ok_ = access(ready_.c_str(), F_OK) == 0;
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
