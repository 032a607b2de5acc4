// Loads a level of 2,000 boxes as exporters write it, compressed and plain,
// and prints both times and their ratio (compressed time / plain time: what
// the inflating adds). Then, unless "level" is given:
// - a small compressed model naming one matrix, behind 1 MB of blanks, from
//   10,000 frames (about 2 KB on disk): its load time against the sample
//   grenade model's, the bytes it read per byte of its text, and the game's
//   start with it in place of the grenade against the start on the sample
//   data (near 1 is the goal);
// - the most costly file the reader takes in: empty objects filling the
//   whole inflated size a compressed model may have; its time and the
//   process's peak memory.
//
//   bench_xfile_load [level | flood] [rounds, default 5]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "game_run.h"
#include "platform/media/xfile.h"
#include "platform/xfile_encode.h"

namespace {

using Clock = std::chrono::steady_clock;

double PeakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Best of `rounds` loads, in seconds; false when a load fails.
bool Time(const std::string& bytes, int rounds, double& best, std::string& error,
          platform::XLoadStats* stats = nullptr) {
    best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        platform::XMeshData m;
        auto t0 = Clock::now();
        if (!platform::LoadXMesh(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m, &error, stats))
            return false;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return true;
}

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The flood against the sample grenade model: loaded alone, then as the
// game's grenade model at start-up. False when something would not run.
bool Flood(int rounds) {
    const fs::path staged = TORVI_GAME_DIR;
    const std::string sample = ReadFile(staged / "model" / "grenade.x");
    if (sample.empty()) {
        std::fprintf(stderr, "bench_xfile_load: no sample model in %s\n", staged.c_str());
        return false;
    }
    std::string plain = xfile_test::ReferenceFloodX("FrameTransformMatrix", size_t(1) << 20, 10000);
    std::string disk = xfile_test::CompressX(plain);
    std::printf("a matrix behind 1 MB of blanks named by 10000 frames: %zu bytes on disk, %zu plain\n", disk.size(),
                plain.size());
    double ts = 0, tf = 0;
    std::string error;
    platform::XLoadStats stats;
    if (!Time(sample, rounds, ts, error) || !Time(disk, rounds, tf, error, &stats)) {
        std::fprintf(stderr, "bench_xfile_load: a model did not load: %s\n", error.c_str());
        return false;
    }
    std::printf("sample grenade model: %8.3f ms (%zu bytes)\n", ts * 1e3, sample.size());
    std::printf("flood model:          %8.3f ms  ratio %.1f; read %.2f bytes a byte of its text\n", tf * 1e3, tf / ts,
                double(stats.bytesRead) / double(plain.size()));

    if (!fs::exists(staged / "torvi")) {
        std::fprintf(stderr, "bench_xfile_load: no staged game at %s\n", staged.c_str());
        return false;
    }
    const fs::path root = fs::temp_directory_path() / ("torvi_xflood_" + std::to_string(getpid()));
    const fs::path base = root / "sample", flooded = root / "flood";
    fs::create_directories(root);
    for (const fs::path& p : {base, flooded})
        fs::copy(staged, p, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::ofstream(flooded / "model" / "grenade.x", std::ios::binary | std::ios::trunc) << disk;
    // The games forked next count this process's memory in their peaks.
    plain = disk = std::string();
    bench::StartGame(base.string());  // warm the file cache
    const bench::GameRun b = bench::BestStart(base.string(), rounds);
    bench::PrintAgainst("start, sample data", b, b);
    bench::PrintAgainst("start, flood as grenade", bench::BestStart(flooded.string(), rounds), b);
    fs::remove_all(root);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool levelOnly = false, floodOnly = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "level") == 0) levelOnly = true;
        else if (std::strcmp(argv[i], "flood") == 0) floodOnly = true;
        else rounds = std::max(1, std::atoi(argv[i]));
    }
    if (floodOnly) return Flood(rounds) ? 0 : 1;

    const std::string plain = xfile_test::ExporterBoxesX(2000, 1);
    const std::string disk = xfile_test::CompressX(plain);
    double tz = 0, tp = 0;
    std::string error;
    if (!Time(disk, rounds, tz, error) || !Time(plain, rounds, tp, error)) {
        std::fprintf(stderr, "bench_xfile_load: the level did not load: %s\n", error.c_str());
        return 1;
    }
    std::printf("level of 2000 boxes: %zu bytes plain, %zu on disk (%.1fx)\n", plain.size(), disk.size(),
                double(plain.size()) / double(disk.size()));
    std::printf("plain:       %8.1f ms\n", tp * 1e3);
    std::printf("compressed:  %8.1f ms  ratio %.2f\n", tz * 1e3, tz / tp);
    std::printf("peak memory so far: %.0f MB\n", PeakMb());
    if (levelOnly) return 0;
    if (!Flood(rounds)) return 1;

    std::string bomb = "xof 0303txt 0032\nMesh T {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}\n";
    while (bomb.size() + 3 <= platform::kMaxXDecompressed) bomb += "a{}";
    const std::string bombDisk = xfile_test::CompressX(bomb);
    bomb = std::string();
    const double before = PeakMb();
    double tb = 0;
    if (!Time(bombDisk, 1, tb, error)) std::printf("(refused: %s)\n", error.c_str());
    std::printf("empty objects to the cap: %zu bytes on disk inflating to %zu: %.2f s, peak memory %.0f MB (%.0f before)\n",
                bombDisk.size(), size_t(platform::kMaxXDecompressed), tb, PeakMb(), before);
    return 0;
}
