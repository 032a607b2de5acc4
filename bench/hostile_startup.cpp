// Start-up with hostile resource files against start-up with the sample
// data: copies the staged game folder, puts in one model that names a mesh
// of 100000 normals from 50000 frames (about 1 MB of text) and, in place of
// one static sound effect, an Ogg file whose last page claims 60,000,000
// frames, and two compressed models of about 50 KB on disk (one stating 32 MB
// of empty objects, one of empty objects that inflates 29 times), then
// starts the game headless for a few steps in each folder and
// prints the wall time and peak memory of each run and their ratios to the
// sample data's (near 1 is the goal).
//   bench_hostile_startup [runs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "../tests/platform/xfile_encode.h"
#include "game_run.h"

namespace fs = std::filesystem;

namespace {

using Run = bench::GameRun;

Run Best(const fs::path& folder, int runs) { return bench::BestStart(folder.string(), runs); }

void Print(const char* label, const Run& r, const Run& base) { bench::PrintAgainst(label, r, base); }

// Empty objects, one of random name to every 36 of one name: it deflates
// about 29 times, under the limit, so it is read, not refused.
std::string ObjectsUnderTheLimit(size_t bytes) {
    std::mt19937 rng(1);
    std::string s = "xof 0303txt 0032\nMesh T {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}\n";
    while (s.size() < bytes) {
        s += "o" + std::to_string(rng() % 100000) + "{}";
        for (int i = 0; i < 36; ++i) s += "a{}";
    }
    return s;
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
    const fs::path sample = root / "sample", hostileX = root / "x", hostileOgg = root / "ogg",
                   overInflating = root / "xzip", underLimit = root / "xzip29";
    fs::create_directories(root);
    for (const fs::path& p : {sample, hostileX, hostileOgg, overInflating, underLimit})
        fs::copy(staged, p, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    // The grenade model (init\model.txt) and the first effect of init\se.txt,
    // made in a child so the games forked later do not count them.
    bench::InChild([&] {
        const std::string x = xfile_test::ReferencedMeshX(100000, 50000);
        WriteFile(hostileX / "model" / "grenade.x", x);
        fs::copy_file(fs::path(TORVI_SOURCE_DIR) / "tests/audio/fixtures/claims_60m_frames.ogg",
                      hostileOgg / "se" / "vitalcheck.ogg", fs::copy_options::overwrite_existing);
        std::printf("hostile .x: %zu bytes; hostile .ogg: %ju bytes\n", x.size(),
                    uintmax_t(fs::file_size(hostileOgg / "se" / "vitalcheck.ogg")));
        std::string objects = "xof 0303txt 0032\n";
        while (objects.size() + 3 <= (size_t(32) << 20)) objects += "a{}";
        const std::string bomb = xfile_test::CompressX(objects);
        const std::string under = xfile_test::CompressX(ObjectsUnderTheLimit(1300000));
        WriteFile(overInflating / "model" / "grenade.x", bomb);
        WriteFile(underLimit / "model" / "grenade.x", under);
        std::printf("compressed .x: %zu bytes stating %zu; %zu bytes inflating to %u\n", bomb.size(), objects.size(),
                    under.size(), xfile_test::ReadLe32(under, 16));
    });

    bench::StartGame(sample.string());  // warm the file cache
    const Run base = Best(sample, runs);
    Print("sample data", base, base);
    Print("hostile .x model", Best(hostileX, runs), base);
    Print("hostile .ogg effect", Best(hostileOgg, runs), base);
    Print("compressed .x, 32 MB stated", Best(overInflating, runs), base);
    Print("compressed .x, 29 x", Best(underLimit, runs), base);
    fs::remove_all(root);
    return 0;
}
