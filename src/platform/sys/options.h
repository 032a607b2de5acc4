// The Linux entry's command-line options for running and testing.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct RunOptions {
    std::string gameDir;                                  // --game DIR
    bool headless = false;                                // --headless or TORVI_HEADLESS=1
    int64_t quitAfter = -1;                               // --quit-after N (steps)
    std::vector<std::pair<int64_t, std::string>> execAt;  // --exec-at N "line"
    bool hasSeed = false;                                 // --seed N
    uint32_t seed = 0;
    std::string bindAddress;                              // --bind ADDR
    bool scriptedInput = false;  // the scripted input backend even with a real window (whole-game tests)
};

// Parses argv; on a malformed option writes a message to `error` and returns false.
bool ParseCommandLine(int argc, char** argv, RunOptions& out, std::string& error);

// The options of this run (set by the entry; defaults in tests).
RunOptions& Options();
inline bool IsHeadless() { return Options().headless; }

}  // namespace platform
