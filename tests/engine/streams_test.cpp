// The game started the ways people start programs: a standard stream
// closed, an output reader that stalls, a background job of an interactive
// shell. Each run keeps stepping to its end, runs no line it was not given,
// exits within a few seconds of being told to and saves its files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/game_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using torvi_test::CopyGameFolder;

namespace {

constexpr const char* kShutdownLine = "WinMain::Enter Shutdown Sequence.";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits for `done` for up to `seconds`, looking every 20 ms.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (SecondsSince(start) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What every run must show once it has ended: it reached its shut-down,
// nothing went astray on the way (a stray command is echoed and refused, a
// disturbed pack read fails a load), and its settings were saved.
void ExpectCleanRun(const std::string& dir) {
    const std::string console = ReadText(dir + "log/console.txt");
    EXPECT_NE(console.find(kShutdownLine), std::string::npos);
    EXPECT_EQ(console.find(" -> Undefined Command."), std::string::npos);
    EXPECT_EQ(console.find(" -> Failure."), std::string::npos);
    EXPECT_NE(ReadText(dir + "torvi.ini").find("Attack0Key,"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir + "profile/TorviI.txt"));
}

struct StreamCase {
    const char* name;
    std::vector<int> closed;  // these must hold /dev/null while the game runs
    std::vector<std::string> extraArgs;
    // Runs in the child before exec; `stalled` is the write end of a pipe
    // that nobody reads.
    void (*setUp)(int stalled);
};

}  // namespace

TEST(GameStreams, ClosedOrStalledStandardStreams) {
    const std::string longLine(100000, 'x');
    const std::vector<StreamCase> cases = {
        {"stdin closed", {0}, {}, [](int) { ::close(0); }},
        {"stdout closed", {1}, {}, [](int) { ::close(1); }},
        {"stderr closed", {2}, {}, [](int) { ::close(2); }},
        {"all three closed", {0, 1, 2}, {}, [](int) { ::close(0), ::close(1), ::close(2); }},
        // A 100,000-byte line echoed into a pipe that takes 64 KB.
        {"stalled reader", {}, {"--exec-at", "60", longLine}, [](int stalled) { ::dup2(stalled, 1); }},
    };
    // The runs go side by side; each is watched for its start, its quit step
    // and its exit.
    struct Run {
        std::string dir;
        pid_t pid = -1;
        int stalledReader = -1;
        bool started = false, sawShutdown = false, exited = false;
        Clock::time_point shutdownSeen, exitSeen;
        int status = -1;
        std::vector<std::string> openAsClosed;  // what a closed number held while running
    };
    std::vector<Run> runs(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const StreamCase& c = cases[i];
        Run& run = runs[i];
        run.dir = CopyGameFolder(std::string("streams") + char('a' + i));
        std::vector<std::string> args = {"--headless", "--quit-after", "240"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        torvi_test::GameExec exec(run.dir, args);
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        run.pid = ::fork();
        if (run.pid == 0) {
            const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            c.setUp(pipeFds[1]);
            exec.Run();
        }
        ASSERT_GT(run.pid, 0);
        ::close(pipeFds[1]);
        run.stalledReader = pipeFds[0];
    }
    WaitFor(
        [&] {
            bool allDone = true;
            for (size_t i = 0; i < runs.size(); ++i) {
                Run& run = runs[i];
                if (run.exited) continue;
                const std::string console = ReadText(run.dir + "log/console.txt");
                // Once the game runs (its pack is open by then), no file took a closed stream's number.
                if (!run.started && console.find("Startup Torvi Engine.") != std::string::npos) {
                    run.started = true;
                    for (int fd : cases[i].closed) {
                        std::error_code ec;
                        run.openAsClosed.push_back(
                            fs::read_symlink("/proc/" + std::to_string(run.pid) + "/fd/" + std::to_string(fd), ec));
                    }
                }
                if (!run.sawShutdown && console.find(kShutdownLine) != std::string::npos) {
                    run.sawShutdown = true;
                    run.shutdownSeen = Clock::now();
                }
                run.exited = ::waitpid(run.pid, &run.status, WNOHANG) == run.pid;
                if (run.exited) run.exitSeen = Clock::now();
                if (!run.exited && !(run.sawShutdown && SecondsSince(run.shutdownSeen) > 30)) allDone = false;
            }
            return allDone;
        },
        120);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Run& run = runs[i];
        if (!run.exited) {
            ::kill(run.pid, SIGKILL);
            ::waitpid(run.pid, &run.status, 0);
        }
        ::close(run.stalledReader);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.openAsClosed, std::vector<std::string>(cases[i].closed.size(), "/dev/null"));
        EXPECT_TRUE(run.exited) << "still running";
        EXPECT_TRUE(run.sawShutdown);
        if (run.exited && run.sawShutdown) {
            EXPECT_LT(std::chrono::duration<double>(run.exitSeen - run.shutdownSeen).count(), 5.0)
                << "slow to exit after its quit step";
        }
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        ExpectCleanRun(run.dir);
        if (!::testing::Test::HasFailure()) fs::remove_all(run.dir);
    }
}

namespace {

// An interactive bash on a pseudo-terminal of its own (job control on), its
// output collected; lines are typed into the terminal.
class ShellOnTerminal {
public:
    bool Start() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        const std::string slave = ::ptsname(master_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            const int tty = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
            ::ioctl(tty, TIOCSCTTY, 0);
            ::dup2(tty, 0);
            ::dup2(tty, 1);
            ::dup2(tty, 2);
            ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        reader_ = std::thread([this] {
            char buf[4096];
            for (;;) {
                pollfd p = {master_, POLLIN, 0};
                if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
                if (stop_) break;
                if (!(p.revents & (POLLIN | POLLHUP))) continue;
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buf, static_cast<size_t>(n));
            }
        });
        return true;
    }
    ~ShellOnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) ::close(master_);
    }
    void Type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }
    std::string Output() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    bool Shows(const std::string& text, double seconds) {
        return WaitFor([&] { return Output().find(text) != std::string::npos; }, seconds);
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string output_;
};

// The number printed right after `marker` (not the typed command's echo,
// where a '$' follows it); -1 when none is there yet.
int NumberAfter(const std::string& text, const std::string& marker) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const size_t digits = at + marker.size();
        if (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            return std::atoi(text.c_str() + digits);
    }
    return -1;
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' ended), 0 when gone.
char ProcessState(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

// Started with "&": keys typed for the shell neither stop the game nor reach
// it; brought to the foreground with "fg", it takes typed lines as commands.
TEST(GameStreams, BackgroundJobOfAnInteractiveShell) {
    const std::string dir = CopyGameFolder("streams_bg");
    ShellOnTerminal shell;
    ASSERT_TRUE(shell.Start());
    shell.Type("PS1='$ '; set -m\n");
    shell.Type(torvi_test::GameShellCommand(dir, {"--headless", "--quit-after", "100000"}) +
               " & echo game-pid=$!\n");
    ASSERT_TRUE(WaitFor([&] { return NumberAfter(shell.Output(), "game-pid=") >= 0; }, 20)) << shell.Output();
    const pid_t pid = NumberAfter(shell.Output(), "game-pid=");
    ASSERT_GT(pid, 0);
    // A failed run must not leave the game behind the killed shell.
    struct EndGame {
        pid_t pid;
        ~EndGame() {
            const char s = ProcessState(pid);
            if (s != 0 && s != 'Z') ::kill(pid, SIGKILL);
        }
    } endGame{pid};
    ASSERT_TRUE(WaitFor([&] { return ReadText(dir + "log/console.txt").find("Startup Torvi Engine.") !=
                                     std::string::npos; },
                        60));

    // Keys and lines for the shell, the first one at once, as a user types.
    shell.Type("e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shell.Type("cho typed-for-the-shell-$((6 * 7))\n");
    ASSERT_TRUE(shell.Shows("typed-for-the-shell-42", 10)) << shell.Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_NE(ProcessState(pid), 'T') << "stopped by the terminal";
    EXPECT_EQ(ReadText(dir + "log/console.txt").find("typed-for-the-shell"), std::string::npos);

    shell.Type("fg\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    shell.Type("/exit\n");
    const Clock::time_point exitTyped = Clock::now();
    EXPECT_TRUE(WaitFor([&] { const char s = ProcessState(pid); return s == 0 || s == 'Z'; }, 60)) << shell.Output();
    EXPECT_LT(SecondsSince(exitTyped), 5.0);
    shell.Type("echo game-status=$?\n");
    EXPECT_TRUE(WaitFor([&] { return NumberAfter(shell.Output(), "game-status=") >= 0; }, 10)) << shell.Output();
    EXPECT_EQ(NumberAfter(shell.Output(), "game-status="), 0);

    const std::string console = ReadText(dir + "log/console.txt");
    EXPECT_NE(console.find("/exit"), std::string::npos);
    ExpectCleanRun(dir);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}
