// The game asked to end by a signal, as a terminal, a shell or a service
// manager asks it: the built game runs as its own process (on a pipe, on a
// pseudo-terminal of its own, or typed into an interactive bash there), is
// sent SIGTERM, Ctrl+C or a closed terminal, and shuts down as "/exit" does.
// One request that reaches it twice within milliseconds (a hang-up through
// bash and the kernel, timeout(1)) is one request. A signal ignored when it
// started (nohup, a script's background job) stays ignored; one that comes
// well after a first the main loop could not take (held up in a step) ends
// the game at once, as one before the loop does (start-up, the failure
// box), also where the game is the init of a pid namespace. A background
// job on a terminal set to "stty tostop" prints its console lines instead
// of stopping.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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
#include <optional>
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

// Arguments that make a headless game host "arena" and join it, as a player
// starts one from the shell.
const std::vector<std::string> kHosting = {"--exec-at", "30", "/creategame arena", "--exec-at", "40",
                                           "/connectself Host"};

bool Hosting(const std::string& dir) {
    return WaitFor([&] { return ReadText(dir + "log/console.txt").find(" -> Connected.") != std::string::npos; }, 90);
}

// A console history from an earlier run, written long ago: the shut-down
// writes it anew.
const fs::file_time_type kLongAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);

void SeedHistory(const std::string& dir) {
    fs::create_directories(dir + "profile");
    std::ofstream(dir + "profile/CConsoleHistory.txt", std::ios::binary) << "0,/status\r\n";
    fs::last_write_time(dir + "profile/CConsoleHistory.txt", kLongAgo);
}

// A host asked to end by `caught` went the way "/exit" goes: its game
// closed (its guests told) and left, its settings, window place and
// console history saved.
void ExpectHostShutDown(const std::string& dir, const std::string& caught) {
    const std::string console = ReadText(dir + "log/console.txt");
    EXPECT_TRUE(InOrder(console, {"WinMain::Caught " + caught + "; shutting down.", "WinMain::Enter Shutdown Sequence.",
                                  "CUDPClient::Disconnect() {", " -> Disconnected.", " -> Server: Closing.",
                                  " -> Server: Closen."}))
        << console;
    EXPECT_EQ(FindFrom(console, "WinMain::Caught ", console.find("WinMain::Caught ") + 1), std::string::npos)
        << "asked twice: " << console;
    EXPECT_NE(ReadText(dir + "torvi.ini").find("Attack0Key,"), std::string::npos);
    EXPECT_NE(ReadText(dir + "profile/TorviI.txt").find("left,"), std::string::npos);
    std::error_code ec;
    EXPECT_GT(fs::last_write_time(dir + "profile/CConsoleHistory.txt", ec), kLongAgo) << "history not written";
    EXPECT_NE(ReadText(dir + "profile/CConsoleHistory.txt").find("/status"), std::string::npos);
}

// The writing end of a pipe at `path`, opened once the game waits to read
// from it; the game then reads nothing while it stays open. -1 when the
// game did not come to it.
int WriterOnceTheGameReads(const std::string& path) {
    int writer = -1;
    // This end opens without waiting only once the game waits in its open
    // of the other.
    WaitFor([&] { return (writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 60);
    return writer;
}

// Holds a running game's loop inside one step: a demo read from a pipe that
// delivers nothing. The pipe's writing end, or -1.
int HoldTheLoop(GameProcess& game, const std::string& dir) {
    const std::string pipe = dir + "stall.veskr";
    if (::mkfifo(pipe.c_str(), 0600) != 0) return -1;
    game.Send("/demo play stall");
    return WriterOnceTheGameReads(pipe);
}

// The game on a pseudo-terminal that is its controlling terminal, in the
// foreground (the terminal's keys and its hang-up reach it) or as a
// background job of a stand-in shell, or typed into an interactive bash
// there, which runs it as its foreground job. The terminal's output is
// collected.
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
        if (game_ > 0) {
            ::kill(game_, SIGKILL);
            WaitGame(5);
        }
        if (reaping_) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    // The game typed into "bash -i" (its history kept in the game folder)
    // as a person types it.
    bool StartInShell(const std::string& gameDir, const std::vector<std::string>& args) {
        // The game outlives its shell when the terminal closes: it comes to
        // this process, which then learns how it ended.
        reaping_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        if (!reaping_) return false;
        GameStart shell;
        shell.environment = {"HISTFILE=" + gameDir + "bash_history", "PS1=$ "};
        GameExec bash({"bash", "--norc", "--noprofile", "-i"}, shell);
        if (!OpenTerminal() || !Fork(bash, false)) return false;
        Type(torvi_test::GameShellCommand(gameDir, args) + "\n");
        game_ = torvi_test::ChildOf(pid_, 30);
        return game_ > 0;
    }

    // How the game started in the shell ended: its exit code, 128 + the
    // signal that ended it, -1 when it did not end in time (it is killed).
    int WaitGame(int timeoutSeconds) {
        for (int i = 0; i <= timeoutSeconds * 20; ++i) {
            int status = 0;
            if (::waitpid(game_, &status, WNOHANG) == game_) {
                game_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(game_, SIGKILL);
        while (::waitpid(game_, nullptr, 0) < 0 && errno == EINTR) {
        }
        game_ = -1;
        return -1;
    }

    bool Start(const std::string& gameDir, const std::vector<std::string>& args, bool background,
               const torvi_test::GameStart& start = {}) {
        GameExec exec(gameDir, args, start);
        return OpenTerminal() && Fork(exec, background);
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
    bool OpenTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        const char* name = ::ptsname(master_);
        if (!name) return false;
        slave_ = name;
        return true;
    }

    bool Fork(GameExec& exec, bool background) {
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) RunChild(slave_, exec, background);
        reader_ = std::thread([this] { Read(); });
        return true;
    }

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
    std::string slave_;
    pid_t pid_ = -1;
    pid_t game_ = -1;  // the shell's job
    bool reaping_ = false;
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
    const GameStart ignoring{{SIGHUP, SIGINT}, {}, {}};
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
// shuts the game down as "/exit" does once the step is over, and one sent
// again within a few milliseconds (one hang-up reaching it twice) is the
// same request; a second one well after it ends the game at once, as the
// signal does to any program.
TEST(GameSignal, ASecondEndSignalEndsAGameWhoseLoopIsHeldUp) {
    struct Case {
        int first;
        int second;  // 0: the pipe closes instead, and the step ends
    };
    int n = 0;
    for (const Case c : {Case{SIGTERM, SIGTERM}, Case{SIGINT, SIGINT}, Case{SIGHUP, SIGTERM}, Case{SIGINT, 0}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const std::string dir = CopyGameFolder("signal_held_" + std::to_string(n++));
        GameProcess game;
        ASSERT_TRUE(game.Start(dir, {"--headless"}));
        ASSERT_TRUE(WaitFor([&] { return game.Output().find("ChangeLevel(os)") != std::string::npos; }, 60))
            << game.Output();
        const int writer = HoldTheLoop(game, dir);
        ASSERT_GE(writer, 0) << game.Output();

        ASSERT_TRUE(game.Signal(c.first));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(game.Signal(c.first)) << "ended by the first signal sent again";
        std::this_thread::sleep_for(std::chrono::seconds(2));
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
    const GameStart oldDriver{{}, {"MESA_GL_VERSION_OVERRIDE=2.1"}, {}};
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

// Closing the terminal of a hosting game typed into an interactive bash: the
// shell passes the hang-up on to its job, and the kernel sends the job
// another as the shell exits. The game takes the two as one request and
// shuts down as "/exit" does, in a window as without one, every time.
TEST(GamePortSignal, ClosingTheTerminalOfAHostRunFromBashShutsItDown) {
    constexpr int kRuns = 3;
    for (const bool windowed : {false, true}) {
        std::optional<torvi_test::PrivateDisplay> display;
        if (windowed) {
            display.emplace(false);
            if (!display->ok()) GTEST_SKIP() << "no Xvfb for the game in a window";
        }
        std::vector<std::string> args = kHosting;
        if (!windowed) args.insert(args.begin(), "--headless");
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(windowed ? "window" : "headless") + " run " + std::to_string(run));
            const std::string dir =
                CopyGameFolder(std::string("signal_bash_") + (windowed ? "window_" : "headless_") + std::to_string(run));
            SeedHistory(dir);
            TerminalGame terminal;
            ASSERT_TRUE(terminal.StartInShell(dir, args)) << terminal.Output();
            ASSERT_TRUE(Hosting(dir)) << terminal.Output();
            terminal.Hangup();
            EXPECT_EQ(terminal.WaitGame(60), 0) << ReadText(dir + "log/console.txt");
            ExpectHostShutDown(dir, "SIGHUP");
            std::error_code ec;
            if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
        }
    }
}

// One request that reaches the game twice within milliseconds: timeout(1)
// signalling the process and then its group, a signal sent twice, SIGTERM
// and then Ctrl+C. The host shuts down once, as "/exit" does.
TEST(GamePortSignal, ARequestSentTwiceShutsTheHostDownOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> launcher;
        int first, second;  // to the game; 0 0: timeout's own time runs out
        const char* caught;
    };
    const Case cases[] = {
        {"timeout", {"timeout", "--preserve-status", "600"}, 0, 0, "SIGTERM"},
        {"SIGTERM twice", {}, SIGTERM, SIGTERM, "SIGTERM"},
        {"SIGHUP twice", {}, SIGHUP, SIGHUP, "SIGHUP"},
        {"SIGTERM then SIGINT", {}, SIGTERM, SIGINT, "SIGTERM"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = CopyGameFolder("signal_twice_" + std::to_string(n++));
        SeedHistory(dir);
        std::vector<std::string> args = kHosting;
        args.insert(args.begin(), "--headless");
        GameProcess game;
        ASSERT_TRUE(game.Start(dir, args, GameStart{{}, {}, c.launcher}));
        ASSERT_TRUE(Hosting(dir)) << game.Output();
        if (c.first == 0) {
            // As when its time is up: the game, then the group it made for it.
            ASSERT_TRUE(game.SignalLauncher(SIGALRM));
        } else {
            ASSERT_TRUE(game.Signal(c.first));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_TRUE(game.Signal(c.second)) << game.Output();
        }
        EXPECT_EQ(game.Wait(60), 0) << game.Output();
        ExpectHostShutDown(dir, c.caught);
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
    }
}

namespace {
// unshare(1) making the game the first process (the init) of a pid
// namespace of its own, as root or in a user namespace; empty when this
// machine allows neither.
std::vector<std::string> PidNamespaceLauncher() {
    for (const char* userNamespace : {"", "-r"}) {
        std::vector<std::string> launcher = {"unshare", "-pf", "--mount-proc"};
        if (*userNamespace) launcher.insert(launcher.begin() + 1, userNamespace);
        std::string probe;
        for (const std::string& part : launcher) probe += part + " ";
        if (std::system((probe + "true >/dev/null 2>&1").c_str()) == 0) return launcher;
    }
    return {};
}
}  // namespace

// The game as the init of a pid namespace (a container without one), to
// which the kernel gives no signal it does not catch: an end signal during
// start-up, or a second one while the loop is held up, still ends it at
// once (exit status 128 + SIGTERM), and one in a running loop shuts it down
// as "/exit" does.
TEST(GameSignal, AGameAsTheInitOfAPidNamespaceEndsOnSigterm) {
    const std::vector<std::string> launcher = PidNamespaceLauncher();
    if (launcher.empty()) GTEST_SKIP() << "neither \"unshare -pf\" nor \"unshare -rpf\" is allowed here";
    for (const std::string when : {"start-up", "loop", "held loop"}) {
        SCOPED_TRACE(when);
        const std::string dir = CopyGameFolder("signal_init_" + std::to_string(when.size()));
        int writer = -1;
        GameProcess game;
        if (when == "start-up") {
            // Start-up waits in its read of "autoexec.txt".
            fs::remove(dir + "autoexec.txt");
            ASSERT_EQ(::mkfifo((dir + "autoexec.txt").c_str(), 0600), 0);
            ASSERT_TRUE(game.Start(dir, {"--headless"}, GameStart{{}, {}, launcher}));
            writer = WriterOnceTheGameReads(dir + "autoexec.txt");
            ASSERT_GE(writer, 0) << game.Output();
        } else {
            ASSERT_TRUE(game.Start(dir, {"--headless"}, GameStart{{}, {}, launcher}));
            ASSERT_TRUE(WaitFor([&] { return game.Output().find("ChangeLevel(os)") != std::string::npos; }, 60))
                << game.Output();
            if (when == "held loop") {
                writer = HoldTheLoop(game, dir);
                ASSERT_GE(writer, 0) << game.Output();
                ASSERT_TRUE(game.Signal(SIGTERM));
                std::this_thread::sleep_for(std::chrono::seconds(2));
                ASSERT_TRUE(game.Running()) << "ended by the first signal";
            }
        }
        ASSERT_TRUE(game.Signal(SIGTERM));
        const int code = game.Wait(20);
        if (writer >= 0) ::close(writer);
        if (when == "loop") {
            EXPECT_EQ(code, 0) << game.Output();
            EXPECT_TRUE(InOrder(ReadText(dir + "log/console.txt"),
                                {"WinMain::Caught SIGTERM; shutting down.", "WinMain::Enter Shutdown Sequence."}));
            EXPECT_NE(ReadText(dir + "torvi.ini").find("Attack0Key,"), std::string::npos);
        } else {
            EXPECT_EQ(code, 128 + SIGTERM) << game.Output();
        }
        std::error_code ec;
        if (!::testing::Test::HasFailure()) fs::remove_all(dir, ec);
    }
}
