// Times the idle game loop: runs the game for a number of steps with nothing
// to draw and prints steps per second (against the 60 Hz budget) and the CPU
// used per wall second. Headless always; under a display too when one is
// there (run it under xvfb-run).
//   bench_idle_loop [steps]
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void RunOnce(const char* label, bool headless, int steps) {
    std::string exe = std::string(TORVI_GAME_DIR) + "/torvi";
    std::string stepsText = std::to_string(steps);
    auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        if (headless) {
            execl(exe.c_str(), exe.c_str(), "--headless", "--quit-after", stepsText.c_str(), (char*)nullptr);
        } else {
            execl(exe.c_str(), exe.c_str(), "--quit-after", stepsText.c_str(), (char*)nullptr);
        }
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("%-10s run failed (status %d)\n", label, status);
        return;
    }
    // Start-up is included; it is short next to the run.
    std::printf("%-10s %d steps in %.2f s: %.1f steps/s (%.3f of 60), CPU %.3f s per wall second\n", label, steps,
                wall, steps / wall, steps / wall / 60.0, cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
    int steps = argc > 1 ? std::atoi(argv[1]) : 600;
    RunOnce("headless", true, steps);
    if (std::getenv("DISPLAY")) RunOnce("window", false, steps);
    return 0;
}
