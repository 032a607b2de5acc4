// The whole-game timing tools' way to run the staged game: a child process
// with its standard output dropped, timed on the wall clock, with the peak
// memory and CPU time the kernel counted for it.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct GameRun {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peakKb = 0;
    int status = 0;
    bool ok = false;  // exited with 0
};

// Runs `exe` with `args` and waits for it.
inline GameRun RunGame(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    GameRun r;
    struct rusage ru {};
    wait4(pid, &r.status, 0, &ru);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    r.peakKb = ru.ru_maxrss;
    r.ok = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0;
    return r;
}

// Runs `work` in a child process and waits for it. A forked game counts the
// memory of the process it was forked from in its peak, so large inputs are
// built in a child of their own and the tool stays small.
template <typename Work>
inline bool InChild(Work work) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        work();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the game of `folder` (a copy of the staged one) headless for a few
// steps: its start-up and first frames.
inline GameRun StartGame(const std::string& folder) {
    return RunGame(folder + "/torvi", {"--game", folder, "--headless", "--quit-after", "3"});
}

// The fastest of `runs` starts (the peak memory of that run); stops at a
// failed one.
inline GameRun BestStart(const std::string& folder, int runs) {
    GameRun best;
    for (int i = 0; i < runs; ++i) {
        GameRun r = StartGame(folder);
        if (!r.ok) return r;
        if (i == 0 || r.wall < best.wall) best = r;
    }
    return best;
}

// One line: the run's time and peak memory and their ratios to `base`'s.
inline void PrintAgainst(const char* label, const GameRun& r, const GameRun& base) {
    if (!r.ok) {
        std::printf("%-28s run failed (status %d)\n", label, r.status);
        return;
    }
    std::printf("%-28s %8.3f s  %8ld KB peak   time x%.2f  memory x%.2f\n", label, r.wall, r.peakKb,
                r.wall / base.wall, double(r.peakKb) / double(base.peakKb));
}

}  // namespace bench
