// Start-up with hostile resource files against start-up with the sample
// data: copies the staged game folder, puts in one model that names a mesh
// of 100000 normals from 50000 frames (about 1 MB of text) and, in place of
// one static sound effect, an Ogg file whose last page claims 60,000,000
// frames, then starts the game headless for a few steps in each folder and
// prints the wall time and peak memory of each run and their ratios to the
// sample data's (near 1 is the goal).
//   bench_hostile_startup [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/platform/xfile_encode.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    double wall = 0;  // seconds
    long peakKb = 0;
    bool ok = false;
};

Run StartGame(const fs::path& folder) {
    const std::string exe = (folder / "torvi").string();
    const std::string game = folder.string();
    auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execl(exe.c_str(), exe.c_str(), "--game", game.c_str(), "--headless", "--quit-after", "3", (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    Run r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The fastest of `runs` (peak memory of that run).
Run Best(const fs::path& folder, int runs) {
    Run best;
    for (int i = 0; i < runs; ++i) {
        Run r = StartGame(folder);
        if (!r.ok) return r;
        if (i == 0 || r.wall < best.wall) best = r;
    }
    return best;
}

void Print(const char* label, const Run& r, const Run& base) {
    if (!r.ok) {
        std::printf("%-22s run failed\n", label);
        return;
    }
    std::printf("%-22s %8.3f s  %8ld KB peak   time x%.2f  memory x%.2f\n", label, r.wall, r.peakKb,
                r.wall / base.wall, double(r.peakKb) / double(base.peakKb));
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path staged = TORVI_GAME_DIR;
    if (!fs::exists(staged / "torvi")) {
        std::fprintf(stderr, "no staged game at %s\n", staged.c_str());
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("torvi_hostile_" + std::to_string(getpid()));
    const fs::path sample = root / "sample", hostileX = root / "x", hostileOgg = root / "ogg";
    fs::create_directories(root);
    for (const fs::path& p : {sample, hostileX, hostileOgg})
        fs::copy(staged, p, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    // The grenade model (init\model.txt) and the first effect of init\se.txt.
    const std::string x = xfile_test::ReferencedMeshX(100000, 50000);
    WriteFile(hostileX / "model" / "grenade.x", x);
    fs::copy_file(fs::path(TORVI_SOURCE_DIR) / "tests/audio/fixtures/claims_60m_frames.ogg",
                  hostileOgg / "se" / "vitalcheck.ogg", fs::copy_options::overwrite_existing);
    std::printf("hostile .x: %zu bytes; hostile .ogg: %ju bytes\n", x.size(),
                uintmax_t(fs::file_size(hostileOgg / "se" / "vitalcheck.ogg")));

    StartGame(sample);  // warm the file cache
    const Run base = Best(sample, runs);
    Print("sample data", base, base);
    Print("hostile .x model", Best(hostileX, runs), base);
    Print("hostile .ogg effect", Best(hostileOgg, runs), base);
    fs::remove_all(root);
    return 0;
}
