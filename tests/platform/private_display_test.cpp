// The tests' private display (tests/support/display.*) ends with the test
// that made it, however that test ends, and never holds the test's output
// open: a run piped into another program ends when the tests do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/display.h"

namespace {

enum class End { kReturn, kExit, kAbort, kKill };

// The display's server: its pid from the server's lock file, 0 once the
// lock is gone.
pid_t ServerOf(const std::string& display) {
    pid_t pid = 0;
    std::ifstream("/tmp/.X" + display.substr(1) + "-lock") >> pid;
    return pid;
}

bool Alive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    // An ended server nobody reaped yet counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    stat >> id >> name >> state;
    return state != "Z";
}

// Reads the pipe to its end; false when it is still open after `seconds`.
bool ReadToEnd(int fd, std::string& out, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buf[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return n == 0;
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

TEST(PrivateDisplay, EndsWithTheTestAndLeavesItsOutputAlone) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    const bool manager = ::access("/usr/bin/openbox", X_OK) == 0;
    for (bool withManager : {false, true}) {
        if (withManager && !manager) continue;
        for (End end : {End::kReturn, End::kExit, End::kAbort, End::kKill}) {
            SCOPED_TRACE(std::string(withManager ? "window manager, " : "") + "end " +
                         std::to_string(static_cast<int>(end)));
            // The test's output: a pipe, as in "test_game | cat".
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            const pid_t test = ::fork();
            ASSERT_GE(test, 0);
            if (test == 0) {
                ::close(out[0]);
                ::dup2(out[1], 1);
                ::dup2(out[1], 2);
                ::close(out[1]);
                {
                    torvi_test::PrivateDisplay display(withManager);
                    if (!display.ok()) ::_exit(3);
                    const char* name = std::getenv("DISPLAY");
                    std::printf("%s\n", name ? name : "");
                    std::fflush(stdout);
                    if (end == End::kExit) ::_exit(1);  // gtest's exit on a fatal failure elsewhere
                    if (end == End::kAbort) std::abort();  // a crash
                    if (end == End::kKill) ::raise(SIGKILL);  // a timeout's kill
                }
                ::_exit(0);
            }
            ::close(out[1]);
            std::string said;
            const bool ended = ReadToEnd(out[0], said, 20);
            ::close(out[0]);
            int status = 0;
            ::waitpid(test, &status, 0);
            const std::string display = said.substr(0, said.find('\n'));
            ASSERT_EQ(display.rfind(':', 0), 0u) << said;
            const pid_t server = ServerOf(display);
            EXPECT_TRUE(ended) << "the output stays open after the test ended";
            bool serverEnded = false;
            for (int i = 0; i < 100 && !(serverEnded = !Alive(server)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_TRUE(serverEnded) << "the server of " << display << " outlived its test";
            if (!serverEnded) ::kill(server, SIGKILL);
        }
    }
}
