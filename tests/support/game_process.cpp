#include "support/game_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace torvi_test {

namespace {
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
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(TORVI_GAME_DIR)) {
        const std::string n = e.path().filename().string();
        if (n == "torvi" || n == "log" || n == "profile" || n == "snapshot" || n == "temp" || n == "torvi.ini") continue;
        fs::copy(e.path(), dir / n, fs::copy_options::recursive);
    }
    return dir.string() + "/";
}

GameRun RunGame(const std::string& gameDir, const std::vector<std::string>& args, int timeoutSeconds) {
    GameRun run;
    run.gameDir = gameDir;
    std::string cmd = "LSAN_OPTIONS=suppressions=" + Quote(std::string(TORVI_SOURCE_DIR) + "/tests/lsan.supp") +
                      ":print_suppressions=0 timeout " + std::to_string(timeoutSeconds) + " " + Quote(std::string(TORVI_GAME_DIR) + "/torvi") +
                      " --game " + Quote(gameDir);
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " 2>&1 </dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return run;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.output.append(buf.data(), n);
    int status = ::pclose(p);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

size_t FindFrom(const std::string& hay, const std::string& needle, size_t from) {
    return from == std::string::npos ? std::string::npos : hay.find(needle, from);
}

}  // namespace torvi_test
