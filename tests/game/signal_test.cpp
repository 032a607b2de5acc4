// The game asked to end by a signal, as a terminal, a shell or a service
// manager asks it: the built game runs as its own process (on a pipe, or on
// a pseudo-terminal of its own), is sent SIGTERM, Ctrl+C or a closed
// terminal, and shuts down as "/exit" does. A signal ignored when it started
// (nohup, a script's background job) stays ignored; one that comes while
// the main loop cannot take it (held up in a step, the failure box before
// the loop) ends the game at once the second time, or the first time
// before the loop. A background job on a terminal set to "stty tostop"
// prints its console lines instead of stopping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/display.h"
#include "support/game_process.h"

namespace fs = std::filesystem;
using torvi_test::CopyGameFolder;
using torvi_test::FindFrom;
using torvi_test::GameExec;
using torvi_test::GameProcess;
using torvi_test::GameStart;
using torvi_test::InOrder;
using torvi_test::ReadText;

namespace {

bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The game on a pseudo-terminal that is its controlling terminal, in the
// foreground (the terminal's keys and its hang-up reach it) or as a
// background job of a stand-in shell. The terminal's output is collected.
class TerminalGame {
public:
    // What the stand-in shell reports when its background job was stopped.
    static constexpr int kStopped = 99;

    ~TerminalGame() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait(5);
        }
        Hangup();
    }

    bool Start(const std::string& gameDir, const std::vector<std::string>& args, bool background,
               const torvi_test::GameStart& start = {}) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        const char* name = ::ptsname(master_);
        if (!name) return false;
        const std::string slave = name;
        GameExec exec(gameDir, args, start);
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) RunChild(slave, exec, background);
        reader_ = std::thread([this] { Read(); });
        return true;
    }

    // As kill(1) sends it, to the game (the foreground one) or the stand-in shell.
    bool Signal(int signal) { return pid_ > 0 && ::kill(pid_, signal) == 0; }

    // Typed on the terminal's keyboard.
    void Type(const std::string& text) { (void)!::write(master_, text.data(), text.size()); }

    std::string Output() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

    // The terminal goes away (its window closed, the connection dropped).
    void Hangup() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // The exit code; kStopped for a stopped background job; -1 when it did
    // not end in time (it is killed) or ended by a signal.
    int Wait(int timeoutSeconds) {
        int status = 0;
        for (int i = 0; i <= timeoutSeconds * 20; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

private:
    // In the child: only calls that are safe between fork and exec.
    [[noreturn]] static void RunChild(const std::string& slavePath, GameExec& exec, bool background) {
        ::setsid();
        const int slave = ::open(slavePath.c_str(), O_RDWR);  // the new session's controlling terminal
        if (slave < 0) ::_exit(120);
        if (!background) {
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (slave > 2) ::close(slave);
            exec.Run();
        }
        // A shell's background job: its own process group, not the
        // terminal's foreground one, on a terminal that stops such a job's
        // output ("stty tostop").
        termios mode{};
        ::tcgetattr(slave, &mode);
        mode.c_lflag |= TOSTOP;
        ::tcsetattr(slave, TCSANOW, &mode);
        const pid_t job = ::fork();
        if (job < 0) ::_exit(121);
        if (job == 0) {
            ::setpgid(0, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            if (slave > 2) ::close(slave);
            exec.Run();
        }
        ::setpgid(job, job);
        int status = 0;
        while (::waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status)) {
            ::kill(job, SIGKILL);
            ::waitpid(job, &status, 0);
            ::_exit(kStopped);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 122);
    }

    void Read() {
        char buf[4096];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) return;  // every side of the terminal closed
            std::lock_guard<std::mutex> lock(mutex_);
            output_.append(buf, static_cast<size_t>(n));
        }
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
};

}  // namespace

// A host with a guest in its game is ended by each of the three signals,
// delivered as they come in practice: SIGTERM from kill(1), SIGINT from
// Ctrl+C on its terminal, SIGHUP from its terminal closing. It closes its
// game and leaves it, saves its settings and profile, and exits normally;
// the guest sees the host gone and goes back to its title.
TEST(GamePortSignal, EachEndSignalShutsTheHostDownAsExitDoes) {
    struct Case {
        const char* signal;
        const char* route;
    };
    for (const Case& c : {Case{"SIGTERM", "kill"}, Case{"SIGINT", "ctrl+c"}, Case{"SIGHUP", "hang-up"}}) {
        SCOPED_TRACE(c.signal);
        const std::string route = c.route;
        const std::string hostDir = CopyGameFolder(std::string("signal_host_") + c.signal);
        const std::string guestDir = CopyGameFolder(std::string("signal_guest_") + c.signal);
        ASSERT_FALSE(fs::exists(hostDir + "torvi.ini"));
        ASSERT_FALSE(fs::exists(hostDir + "profile/TorviI.txt"));

        GameProcess piped;
        TerminalGame terminal;
        std::function<std::string()> hostOutput;
        std::function<void(const std::string&)> hostTypes;
        if (route == "kill") {
            ASSERT_TRUE(piped.Start(hostDir, {"--headless"}));
            hostOutput = [&] { return piped.Output(); };
            hostTypes = [&](const std::string& line) { piped.Send(line); };
        } else {
            ASSERT_TRUE(terminal.Start(hostDir, {"--headless"}, false));
            hostOutput = [&] { return terminal.Output(); };
            hostTypes = [&](const std::string& line) { terminal.Type(line + "\n"); };
        }
        ASSERT_TRUE(WaitFor([&] { return hostOutput().find("ChangeLevel(os)") != std::string::npos; }, 60))
            << hostOutput();
        hostTypes("/creategame arena");
        hostTypes("/connectself Host");
        ASSERT_TRUE(WaitFor([&] { return hostOutput().find(" -> Connected.") != std::string::npos; }, 60))
            << hostOutput();

        GameProcess guest;
        ASSERT_TRUE(guest.Start(guestDir, {"--headless", "--bind", "127.0.0.2"}));
        guest.Send("/connect 127.0.0.1 Guest");
        ASSERT_TRUE(WaitFor([&] { return ReadText(hostDir + "log/console.txt").find("as 'Guest'.") != std::string::npos; },
                            60))
            << guest.Output();

        if (route == "kill") {
            ASSERT_TRUE(piped.Signal(SIGTERM));
        } else if (route == "ctrl+c") {
            terminal.Type("\x03");
        } else {
            terminal.Hangup();
        }
        const int code = route == "kill" ? piped.Wait(60) : terminal.Wait(60);
        EXPECT_EQ(code, 0) << hostOutput();
        const std::string console = ReadText(hostDir + "log/console.txt");
        EXPECT_TRUE(InOrder(console, {std::string("WinMain::Caught ") + c.signal + "; shutting down.",
                                      "WinMain::Enter Shutdown Sequence.", "CUDPClient::Disconnect() {",
                                      " -> Close Socket & Terminate Thread.", " -> Disconnected.",
                                      " -> Server: Closing.", " -> Server: Closen."}))
            << console;
        EXPECT_NE(ReadText(hostDir + "torvi.ini").find("Attack0Key,"), std::string::npos);
        EXPECT_NE(ReadText(hostDir + "profile/TorviI.txt").find("left,"), std::string::npos);

        // The closing game tells its guest, which leaves at once.
        const std::string told = "The host at 127.0.0.1 closed the game.";
        EXPECT_TRUE(WaitFor([&] { return guest.Output().find(told) != std::string::npos; }, 10)) << guest.Output();
        EXPECT_TRUE(WaitFor(
            [&] { return FindFrom(guest.Output(), "ChangeLevel(os)", guest.Output().find(told)) != std::string::npos; },
            10))
            << guest.Output();
        guest.Send("/exit");
        EXPECT_EQ(guest.Wait(60), 0) << guest.Output();

        std::error_code ec;
        if (!::testing::Test::HasFailure()) {
            fs::remove_all(hostDir, ec);
            fs::remove_all(guestDir, ec);
        }
    }
}

// A background job on a terminal set to "stty tostop" that prints its
// console lines there: it runs to its scheduled end instead of being stopped
// at its first line.
TEST(GameSignal, ABackgroundJobOnATostopTerminalIsNotStoppedByItsOutput) {
    const std::string dir = CopyGameFolder("signal_tostop");
    TerminalGame game;
    ASSERT_TRUE(game.Start(dir, {"--headless", "--quit-after", "60"}, true));
    const int code = game.Wait(60);
    EXPECT_NE(code, TerminalGame::kStopped) << "stopped at its first console line";
    EXPECT_EQ(code, 0) << game.Output();
    EXPECT_NE(game.Output().find("Torvi Engine v1.00"), std::string::npos) << game.Output();
    EXPECT_NE(game.Output().find("WinMain::Enter Shutdown Sequence."), std::string::npos) << game.Output();
    game.Hangup();
    std::error_code ec;
    if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
}

// Started with the hang-up and Ctrl+C ignored, as nohup and a script's
// background job start it: the game runs on through both, sent by kill(1)
// or coming from its terminal (the keys, then the terminal closing), and
// still shuts down as "/exit" does on SIGTERM.
TEST(GameSignal, SignalsIgnoredAtStartLeaveTheGameRunningUntilSigterm) {
    const GameStart ignoring{{SIGHUP, SIGINT}, {}};
    for (const std::string route : {"kill", "terminal"}) {
        SCOPED_TRACE(route);
        const std::string dir = CopyGameFolder("signal_ignored_" + route);
        GameProcess piped;
        TerminalGame terminal;
        const bool onTerminal = route == "terminal";
        if (onTerminal) {
            ASSERT_TRUE(terminal.Start(dir, {"--headless"}, false, ignoring));
        } else {
            ASSERT_TRUE(piped.Start(dir, {"--headless"}, ignoring));
        }
        auto output = [&] { return onTerminal ? terminal.Output() : piped.Output(); };
        ASSERT_TRUE(WaitFor([&] { return output().find("ChangeLevel(os)") != std::string::npos; }, 60)) << output();

        if (onTerminal) {
            terminal.Type("\x03");
        } else {
            ASSERT_TRUE(piped.Signal(SIGHUP));
            ASSERT_TRUE(piped.Signal(SIGINT));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (onTerminal) {
            terminal.Type("/status\n");
        } else {
            piped.Send("/status");
        }
        EXPECT_TRUE(WaitFor([&] { return output().find("Switching Status.") != std::string::npos; }, 30)) << output();
        if (onTerminal) {
            terminal.Hangup();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }

        ASSERT_TRUE(onTerminal ? terminal.Signal(SIGTERM) : piped.Signal(SIGTERM)) << "ended before SIGTERM";
        EXPECT_EQ(onTerminal ? terminal.Wait(60) : piped.Wait(60), 0) << output();
        const std::string console = ReadText(dir + "log/console.txt");
        EXPECT_TRUE(InOrder(console, {"Switching Status.", "WinMain::Caught SIGTERM; shutting down.",
                                      "WinMain::Enter Shutdown Sequence."}))
            << console;
        EXPECT_EQ(console.find("Caught SIGHUP"), std::string::npos) << console;
        EXPECT_EQ(console.find("Caught SIGINT"), std::string::npos) << console;
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
    }
}

// A main loop held up inside a step (a demo read from a pipe that delivers
// nothing) cannot take an end signal. The first one waits for the loop and
// shuts the game down as "/exit" does once the step is over; a second one
// ends the game at once, as the signal does to any program.
TEST(GameSignal, ASecondEndSignalEndsAGameWhoseLoopIsHeldUp) {
    struct Case {
        int first;
        int second;  // 0: the pipe closes instead, and the step ends
    };
    int n = 0;
    for (const Case c : {Case{SIGTERM, SIGTERM}, Case{SIGINT, SIGINT}, Case{SIGHUP, SIGTERM}, Case{SIGINT, 0}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const std::string dir = CopyGameFolder("signal_held_" + std::to_string(n++));
        const std::string pipe = dir + "stall.veskr";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        GameProcess game;
        ASSERT_TRUE(game.Start(dir, {"--headless"}));
        ASSERT_TRUE(WaitFor([&] { return game.Output().find("ChangeLevel(os)") != std::string::npos; }, 60))
            << game.Output();
        game.Send("/demo play stall");
        // This end opens without waiting only once the game waits in its
        // open of the other; it then reads nothing while this one is open.
        int writer = -1;
        ASSERT_TRUE(WaitFor(
            [&] { return (writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 30))
            << game.Output();

        ASSERT_TRUE(game.Signal(c.first));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(game.Running()) << "ended by the first signal";
        if (c.second != 0) {
            ASSERT_TRUE(game.Signal(c.second));
            game.Wait(10);
            EXPECT_EQ(game.EndSignal(), c.second) << game.Output();
            ::close(writer);
        } else {
            ::close(writer);
            EXPECT_EQ(game.Wait(60), 0) << game.Output();
            const std::string console = ReadText(dir + "log/console.txt");
            EXPECT_TRUE(InOrder(console, {"is not a demo", "WinMain::Caught SIGINT; shutting down.",
                                          "WinMain::Enter Shutdown Sequence."}))
                << console;
        }
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
    }
}

// A game that cannot make its graphics device (a driver that offers only
// OpenGL 2.1) shows the failure box, which waits for a click on OK, before
// any main loop runs: an end signal meanwhile ends the game at once.
TEST(GameSignal, AnEndSignalDuringTheDeviceFailureBoxEndsTheGame) {
    torvi_test::PrivateDisplay display(false);
    if (!display.ok()) GTEST_SKIP() << "no Xvfb";
    const GameStart oldDriver{{}, {"MESA_GL_VERSION_OVERRIDE=2.1"}};
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string dir = CopyGameFolder("signal_failure_box_" + std::to_string(signal));
        GameProcess game;
        ASSERT_TRUE(game.Start(dir, {}, oldDriver));
        ASSERT_TRUE(WaitFor([&] { return game.Output().find("[message box]") != std::string::npos; }, 60))
            << game.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the box comes up
        ASSERT_TRUE(game.Signal(signal)) << game.Output();
        game.Wait(10);
        EXPECT_EQ(game.EndSignal(), signal) << game.Output();
        EXPECT_TRUE(game.OutputClosed()) << "the box outlived the game";
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
    }
}
