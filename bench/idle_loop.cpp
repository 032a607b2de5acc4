// Times the game loop's pacing: runs the game with each frame-drop method,
// side by side, and prints steps per second (against the 60 Hz budget) and
// the CPU used per wall second. The figures are steady state: the game
// prints a marker line at two steps `steps` apart, and the time between
// them counts, so start-up and loading stay out. Headless always; under a
// display the window too (run it under xvfb-run). With "arena" the game
// hosts the arena with fifteen computer-controlled players instead of
// idling on the title; that opens the game's port, so run it in a private
// network namespace (unshare -n sh -c 'ip link set lo up && bench_idle_loop 1200 arena').
//   bench_idle_loop [steps] [arena]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// An undefined command: the console echoes it, and does nothing else.
const char* const kMarks[2] = {"/pacing-mark-begin", "/pacing-mark-end"};

// CPU seconds the process has used so far.
double CpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    const char* p = text.c_str() + close + 2;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Rate {
    bool ok = false;
    double stepsPerSecond = 0, cpuPerSecond = 0;
};

// One run of the game: steps from `from` to `from + steps`, timed by its
// marker lines as they come out.
Rate Measure(bool headless, int method, bool arena, int from, int steps) {
    const std::string exe = std::string(TORVI_GAME_DIR) + "/torvi";
    std::vector<std::string> args = {exe, "--quit-after", std::to_string(from + steps + 10), "--exec-at", "0",
                                      "/system Renderer.SetFrameDropMethod " + std::to_string(method)};
    auto at = [&](int step, const std::string& line) { args.insert(args.end(), {"--exec-at", std::to_string(step), line}); };
    if (headless) args.push_back("--headless");
    if (arena) {
        at(120, "/creategame arena");
        at(180, "/connectself bench");
        at(300, "/rule KillLimit 100000");
        for (int i = 0; i < 15; ++i) at(300 + i, "/system NPC.Add");
    }
    at(from, kMarks[0]);
    at(from + steps, kMarks[1]);
    int out[2];
    if (pipe(out) != 0) return {};
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (!freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    std::chrono::steady_clock::time_point seen[2];
    double cpu[2] = {0, 0};
    int marks = 0;
    char line[4096];
    while (lines && std::fgets(line, sizeof line, lines)) {
        if (marks < 2 && std::strstr(line, kMarks[marks])) {
            seen[marks] = std::chrono::steady_clock::now();
            cpu[marks] = CpuSeconds(pid);
            ++marks;
        }
    }
    if (lines) std::fclose(lines);
    int status = 0;
    waitpid(pid, &status, 0);
    Rate r;
    const double wall = std::chrono::duration<double>(seen[1] - seen[0]).count();
    r.ok = marks == 2 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && wall > 0;
    if (r.ok) {
        r.stepsPerSecond = steps / wall;
        r.cpuPerSecond = (cpu[1] - cpu[0]) / wall;
    }
    return r;
}

void Row(const char* label, bool headless, bool arena, int warmup, int steps) {
    std::printf("%-10s", label);
    for (int method : {0, 1}) {
        const Rate r = Measure(headless, method, arena, warmup, steps);
        if (r.ok) {
            std::printf("   %6.2f steps/s (%.3f of 60), CPU %.3f", r.stepsPerSecond, r.stepsPerSecond / 60.0,
                        r.cpuPerSecond);
        } else {
            std::printf("   %-38s", "run failed");
        }
        std::fflush(stdout);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    int steps = 1200;
    bool arena = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "arena") == 0) {
            arena = true;
        } else {
            steps = std::atoi(argv[i]);
        }
    }
    if (steps <= 0) steps = 1200;
    // Loading the arena and adding the players takes some 400 steps.
    const int warmup = arena ? 600 : 300;
    std::printf("%s, %d steps past the first %d; CPU in seconds per wall second\n",
                arena ? "arena with 16 players" : "title, idle", steps, warmup);
    std::printf("%-10s   %-38s   %-38s\n", "", "drop method 0", "drop method 1 (default)");
    Row("headless", true, arena, warmup, steps);
    if (std::getenv("DISPLAY")) Row("window", false, arena, warmup, steps);
    return 0;
}
