#include "support/display.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace torvi_test {

namespace {

// In a server's child between fork and exec (async-signal-safe calls only):
// it ends with the test process, however that ends (a crash, a timeout's
// kill), and holds none of its descriptors, so a pipe the test's output goes
// to ends when the test does. `keep` (or -1) becomes descriptor 3.
void DetachChild(pid_t parent, int keep) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (keep >= 0 && ::dup2(keep, 3) != 3) ::_exit(127);
    ::close_range(keep >= 0 ? 4 : 3, ~0U, 0);
}

// Starts Xvfb on the first free display and returns its number (-1: it did
// not start). The server tells the number through a pipe once it listens.
int StartServer(pid_t& server) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t parent = getpid();
    server = fork();
    if (server == 0) {
        DetachChild(parent, fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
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
    const std::string display = "DISPLAY=" + display_;
    const std::string startup = "touch " + ready_;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(display.c_str()));
    env.push_back(nullptr);
    const pid_t parent = getpid();
    wm_ = fork();
    if (wm_ == 0) {
        DetachChild(parent, -1);
        execle("/usr/bin/openbox", "openbox", "--startup", startup.c_str(), static_cast<char*>(nullptr), env.data());
        _exit(127);
    }
    for (int i = 0; i < 500 && access(ready_.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (access(ready_.c_str(), F_OK) == 0) Use();
}

void PrivateDisplay::Use() {
    ok_ = true;
    const char* before = std::getenv("DISPLAY");
    hadDisplay_ = before != nullptr;
    if (before) before_ = before;
    setenv("DISPLAY", display_.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    // What runs after the test opens its windows where it did before.
    if (ok_) {
        if (hadDisplay_) setenv("DISPLAY", before_.c_str(), 1);
        else unsetenv("DISPLAY");
    }
    if (!ready_.empty()) std::remove(ready_.c_str());
    for (pid_t p : {wm_, server_})
        if (p > 0) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
}

}  // namespace torvi_test
