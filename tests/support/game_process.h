// Runs the game executable as a child process on a private copy of the
// sample game folder (whole-game tests).
#pragma once
#include <string>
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

// Runs build/game/torvi with the arguments (each quoted for the shell) and
// "--game DIR" added.
GameRun RunGame(const std::string& gameDir, const std::vector<std::string>& args, int timeoutSeconds = 60);

// Index of `needle` in `hay` at or after `from`; npos when missing.
size_t FindFrom(const std::string& hay, const std::string& needle, size_t from = 0);

}  // namespace torvi_test
