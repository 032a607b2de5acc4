/*
 * Starts the game executable for whole-game tests in one of two ways. The first runs it through a
 * shell with popen and collects everything it prints until it exits. The second forks it as a
 * child whose standard input takes console lines, while a reader thread appends its merged output
 * under a mutex. GameExec builds argv and the environment before the fork, so the child only
 * rearranges descriptors and calls execve. GameProcess needs Start first; Running reaps the child
 * once and records how it ended, and Wait kills whatever outlives the timeout, closes the input
 * and joins the reader.
 */
#include "support/game_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace torvi_test {

namespace {
// Wraps the text in single quotes for sh; an embedded quote closes the quoting, adds an escaped
// quote and reopens, so "it's" becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}
}  // namespace

std::string CopyGameFolder(const std::string& name) {
    const char* base = std::getenv("TORVI_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "torvi-tests";
    fs::path dir = root / (name + "_" + std::to_string(::getpid()));
    // The pid keeps test programs running side by side apart, and removing first clears what an
    // earlier run with the same name and pid left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(TORVI_GAME_DIR)) {
        const std::string n = e.path().filename().string();
        // Skips the executable and the folders and settings file a run writes, so each copy starts
        // without them.
        if (n == "torvi" || n == "log" || n == "profile" || n == "snapshot" || n == "temp" || n == "torvi.ini") continue;
        fs::copy(e.path(), dir / n, fs::copy_options::recursive);
    }
    return dir.string() + "/";
}

std::string GameShellCommand(const std::string& gameDir, const std::vector<std::string>& args) {
    std::string cmd = Quote(std::string(TORVI_GAME_DIR) + "/torvi") + " --game " + Quote(gameDir);
    for (const std::string& a : args) cmd += " " + Quote(a);
    return cmd;
}

GameRun RunGame(const std::string& gameDir, const std::vector<std::string>& args, int timeoutSeconds) {
    GameRun run;
    run.gameDir = gameDir;
    const std::string cmd =
        "timeout " + std::to_string(timeoutSeconds) + " " + GameShellCommand(gameDir, args) + " 2>&1 </dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    // When popen fails, exitCode stays -1 and output stays empty.
    if (!p) return run;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.output.append(buf.data(), n);
    int status = ::pclose(p);
    // A run ended by a signal gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

size_t FindFrom(const std::string& hay, const std::string& needle, size_t from) {
    // A start of npos gives npos without searching, so a chain of searches stays failed.
    return from == std::string::npos ? std::string::npos : hay.find(needle, from);
}

::testing::AssertionResult InOrder(const std::string& hay, const std::vector<std::string>& needles) {
    size_t at = 0;
    for (const std::string& n : needles) {
        const size_t found = FindFrom(hay, n, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << n;
        // The next search starts after this match, so needles cannot share text: "ab" then "b"
        // fails on "ab".
        at = found + n.size();
    }
    return ::testing::AssertionSuccess();
}

std::string ReadText(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace torvi_test

namespace torvi_test {

namespace {
std::vector<std::string> GameCommand(const std::string& gameDir, const std::vector<std::string>& args,
                                     const GameStart& start) {
    // The launcher's words come first, then the game's path, "--game", the folder and the
    // arguments, so the launcher runs the game with its own command line following.
    std::vector<std::string> command = start.launcher;
    command.insert(command.end(), {std::string(TORVI_GAME_DIR) + "/torvi", "--game", gameDir});
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string OnPath(const std::string& program) {
    // execve does no PATH search, so a bare name is looked up here; a name with a slash is taken
    // as it is.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
    // When nothing is found, the name is passed on unchanged, execve fails and the child exits
    // 127.
    return program;
}
}  // namespace

GameExec::GameExec(const std::string& gameDir, const std::vector<std::string>& args, const GameStart& start)
    : GameExec(GameCommand(gameDir, args, start), start) {}

GameExec::GameExec(const std::vector<std::string>& command, const GameStart& start) : ignored_(start.ignoredSignals) {
    argv_ = command;
    exe_ = OnPath(argv_.at(0));
    // cargv_ points into argv_'s strings, so argv_ must not change after this; the final nullptr
    // ends the array as execve needs.
    for (std::string& a : argv_) cargv_.push_back(a.data());
    cargv_.push_back(nullptr);
    for (char** e = environ; *e; ++e) env_.push_back(*e);
    // The test's own environment comes first, then the entries from start.environment.
    env_.insert(env_.end(), start.environment.begin(), start.environment.end());
    for (std::string& e : env_) cenv_.push_back(e.data());
    cenv_.push_back(nullptr);
}

// Runs in the forked child and never returns. SIGPIPE goes back to its default because Send
// ignores it in the test process and the game would inherit that. If execve fails, _exit(127)
// leaves without running the test's exit handlers.
void GameExec::Run() {
    // Dispositions and the mask are what exec passes on; only calls safe
    // between fork and exec.
    sigset_t ends;
    // Collects the end signals so one sigprocmask call unblocks them all, whatever mask the
    // forking thread had.
    sigemptyset(&ends);
    // Each end signal is either ignored or set to its default; both dispositions carry across
    // execve.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        bool ignore = false;
        for (int i : ignored_) ignore = ignore || i == signal;
        ::signal(signal, ignore ? SIG_IGN : SIG_DFL);
        sigaddset(&ends, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &ends, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(exe_.c_str(), cargv_.data(), cenv_.data());
    ::_exit(127);
}

GameProcess::~GameProcess() {
    // Also after it ended by itself: its output reader is still to be joined.
    if (pid_ > 0 || reader_.joinable()) Wait(0);
}

bool GameProcess::Start(const std::string& gameDir, const std::vector<std::string>& args, const GameStart& start) {
    int in[2], out[2];
    // O_CLOEXEC keeps these pipe ends out of the game and of other children; dup2 onto 0, 1 and 2
    // makes copies without the flag.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    GameExec exec(gameDir, args, start);
    // With a launcher, Signal and Wait look for the game one level below the started process.
    launched_ = !start.launcher.empty();
    pid_ = ::fork();
    // In the child, stdout and stderr share one pipe and the original pipe descriptors close, so
    // the game holds only 0, 1 and 2.
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        exec.Run();
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent closed its copy of the write end above, so end of file comes once the game and
    // whatever inherited its output close it; when fork fails, the remaining ends close too.
    if (pid_ < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return false;
    }
    stdin_ = in[1];
    const int fd = out[0];
    stopReading_ = false;
    outputClosed_ = false;
    reader_ = std::thread([this, fd] {
        std::array<char, 4096> buf;
        while (!stopReading_) {
            pollfd p{fd, POLLIN, 0};
            // Waking every 100 ms at most lets the thread see stopReading_ even when no data
            // comes.
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            // A return of 0 or an error means every holder of the write end has closed it.
            if (n <= 0) {
                outputClosed_ = true;
                break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            output_.append(buf.data(), static_cast<size_t>(n));
        }
        ::close(fd);
    });
    return true;
}

void GameProcess::Send(const std::string& line) {
    // Before Start or after Wait, this does nothing.
    if (stdin_ < 0) return;
    // A line to a game that has ended is lost, and the test goes on to see that.
    static const bool quietPipes = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)quietPipes;
    const std::string text = line + "\n";
    (void)!::write(stdin_, text.data(), text.size());
}

bool GameProcess::Signal(int signal) {
    if (!launched_) return SignalLauncher(signal);
    // With a launcher, the game is the launcher's child, and its appearance is awaited for up to
    // 10 s.
    const int game = Running() ? ChildOf(pid_, 10) : -1;
    return game > 0 && ::kill(game, signal) == 0;
}

bool GameProcess::SignalLauncher(int signal) { return Running() && ::kill(pid_, signal) == 0; }

int ChildOf(int pid, int timeoutSeconds) {
    // Linux lists the child pids of that thread in this file separated by spaces; only the first
    // is read.
    const std::string list = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    // Polls every 50 ms with timeoutSeconds*20+1 reads, so 0 gives a single look and 10 gives
    // about 10 s.
    for (int i = 0; i <= timeoutSeconds * 20; ++i) {
        int child = -1;
        if (std::ifstream(list) >> child) return child;
        ::usleep(50000);
    }
    return -1;
}

std::string GameProcess::Output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

bool GameProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs; an error return is also taken as running.
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    endSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Reaped only once: later calls return false without waiting again.
    pid_ = -1;
    return false;
}

int GameProcess::Wait(int timeoutSeconds) {
    // Checks 20 times a second; a timeout of 0 checks nothing and goes straight to killing.
    for (int i = 0; i < timeoutSeconds * 20 && Running(); ++i) ::usleep(50000);
    if (Running()) {
        // A launcher's game may outlive it (unshare(1) keeps no signal for it).
        const int game = launched_ ? ChildOf(pid_, 0) : -1;
        // The game is killed first, since it can only be found through its launcher while the
        // launcher lives.
        if (game > 0) ::kill(game, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // After a blocking waitpid, the recorded end describes the kill.
        pid_ = -1;
        exitCode_ = -1;
        endSignal_ = SIGKILL;
    }
    // Closing the input gives the game end of file on its console.
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
    // What it printed last is still read; a process it left behind holding
    // the output does not hold up the test.
    for (int i = 0; i < 100 && !outputClosed_ && reader_.joinable(); ++i) ::usleep(50000);
    // After up to 100 waits of 50 ms (5 s), the reader stops at its next poll timeout even if the
    // output is still held open.
    stopReading_ = true;
    if (reader_.joinable()) reader_.join();
    return exitCode_;
}

}  // namespace torvi_test
