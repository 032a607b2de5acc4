// Loads a level of 2,000 boxes as exporters write it, compressed and plain,
// and prints both times and their ratio (compressed time / plain time: what
// the inflating adds). Then, unless "level" is given, the most costly file
// the reader takes in: empty objects filling the whole inflated size a
// compressed model may have; prints its time and the process's peak memory.
//
//   bench_xfile_load [level] [rounds, default 5]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
bool Time(const std::string& bytes, int rounds, double& best, std::string& error) {
    best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        platform::XMeshData m;
        auto t0 = Clock::now();
        if (!platform::LoadXMesh(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m, &error)) return false;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool levelOnly = false;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "level") == 0) levelOnly = true;
        else rounds = std::max(1, std::atoi(argv[i]));
    }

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
