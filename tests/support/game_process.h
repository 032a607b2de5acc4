// Runs the game executable as a child process on a private copy of the
// sample game folder (whole-game tests).
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvi_test {

struct GameRun {
    int exitCode = -1;
    std::string output;  // standard output and error
    std::string gameDir; // native, ends in '/'
};

// A private copy of the staged game folder (without the executable or any
// logs), so tests can run side by side.
std::string CopyGameFolder(const std::string& name);

// The shell command that starts build/game/torvi with "--game DIR" and the
// arguments, each quoted.
std::string GameShellCommand(const std::string& gameDir, const std::vector<std::string>& args);

// How the game is started beyond its arguments: the end signals (SIGTERM,
// SIGINT, SIGHUP) it finds ignored, as nohup or a script's background job
// leaves them (the others it finds at their defaults, whatever the runner
// left), variables added to its environment ("NAME=value"), and a program
// that runs it, the game's command line following its own (timeout(1),
// unshare(1)); empty: the game is started itself.
struct GameStart {
    std::vector<int> ignoredSignals;
    std::vector<std::string> environment;
    std::vector<std::string> launcher;
};

// The game's command line and environment, made before a fork so that the
// child only sets up its descriptors and calls Run.
class GameExec {
public:
    GameExec(const std::string& gameDir, const std::vector<std::string>& args, const GameStart& start = {});
    // Another program (found on PATH) started as the game would be, with
    // its environment and signals: a shell that is to start it.
    GameExec(const std::vector<std::string>& command, const GameStart& start);
    [[noreturn]] void Run();  // execve; exits 127 when that fails

private:
    std::string exe_;
    std::vector<std::string> argv_, env_;
    std::vector<char*> cargv_, cenv_;
    std::vector<int> ignored_;
};

// Runs build/game/torvi with the arguments (each quoted for the shell) and
// "--game DIR" added.
GameRun RunGame(const std::string& gameDir, const std::vector<std::string>& args, int timeoutSeconds = 60);

// The game executable running beside the test: lines go to its standard
// input (its console), its standard output and error are collected as they
// come, so a test can drive it while it steps a game of its own.
class GameProcess {
public:
    GameProcess() = default;
    ~GameProcess();  // a process still running is killed
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts build/game/torvi with "--game DIR" and the arguments.
    bool Start(const std::string& gameDir, const std::vector<std::string>& args, const GameStart& start = {});
    // Types one console line.
    void Send(const std::string& line);
    // Sends the game a signal (as kill(1) would); false when it has ended.
    // Started through a launcher, the signal goes to the game under it.
    bool Signal(int signal);
    // The same to the launcher itself.
    bool SignalLauncher(int signal);
    // Everything printed so far.
    std::string Output() const;
    bool Running();
    // Waits for the exit (killing it after the timeout); the exit code, -1
    // when it did not end by itself.
    int Wait(int timeoutSeconds);
    // Whether everything holding its output has closed it: false after it
    // ended while a process it started (SDL's message box) still runs.
    bool OutputClosed() const { return outputClosed_; }
    // The signal that ended it (SIGKILL when Wait killed it); 0 while it
    // runs or when it exited.
    int EndSignal() const { return endSignal_; }

private:
    int pid_ = -1;
    bool launched_ = false;
    int stdin_ = -1;
    int exitCode_ = -1;
    int endSignal_ = 0;
    std::atomic<bool> stopReading_{false}, outputClosed_{false};
    std::thread reader_;
    mutable std::mutex mutex_;
    std::string output_;
};

// The only child of a running process (the game under its launcher or its
// shell), waiting up to `timeoutSeconds` for it to appear; -1 if none did.
int ChildOf(int pid, int timeoutSeconds);

// Index of `needle` in `hay` at or after `from`; npos when missing.
size_t FindFrom(const std::string& hay, const std::string& needle, size_t from = 0);

// A whole file as it is on disk ("" when missing): a log, a settings file.
std::string ReadText(const std::string& nativePath);

// Success when every needle occurs in `hay` in this order; else names the
// first that is missing or out of order.
::testing::AssertionResult InOrder(const std::string& hay, const std::vector<std::string>& needles);

}  // namespace torvi_test
