#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <unistd.h>

#include "foundation/consolehooks.h"
#include "platform/sys/files.h"

namespace fs = std::filesystem;

namespace {

// Mesa's helper threads (the software rasteriser's workers, the shader cache's
// writer) wind down inside exit(), beside the leak checker's stop-the-world
// pass, which now and then crashes on them ("LeakSanitizer has encountered a
// fatal error") after every test passed. Tests draw on the calling thread
// alone and compile their shaders anew. Set before any GL library loads; a
// value the runner gives wins.
const bool g_mesaWithoutThreads = [] {
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    return true;
}();

}  // namespace

namespace torvi_test {

ScopedGameDir::ScopedGameDir() {
    static std::atomic<int> counter{0};
    const char* base = std::getenv("TORVI_TEST_TMP");
    fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path() / "torvi-tests";
    fs::path p = root / ("g" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(p);
    fs::create_directories(p);
    path_ = p.string() + "/";
    previous_ = platform::ProgramDir();
    platform::SetProgramDir(path_);
}

ScopedGameDir::~ScopedGameDir() {
    platform::SetProgramDir(previous_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ScopedGameDir::Write(const std::string& rel, const std::string& bytes) const {
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string ScopedGameDir::Read(const std::string& rel) const {
    std::ifstream in(fs::path(path_) / rel, std::ios::binary);
    if (!in) return std::string();
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string FixturePath(const std::string& rel) { return std::string(TORVI_FIXTURES) + "/" + rel; }

std::vector<uint8_t> ReadBytes(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {
std::vector<std::string>* s_CaptureSink = nullptr;
}  // namespace

PrintCapture::PrintCapture() : previous_(g_ConsolePrint) {
    s_CaptureSink = &lines_;
    g_ConsolePrint = [](const char* line) {
        if (s_CaptureSink) s_CaptureSink->push_back(line ? line : "");
    };
}

PrintCapture::~PrintCapture() {
    g_ConsolePrint = previous_;
    s_CaptureSink = nullptr;
}

}  // namespace torvi_test
