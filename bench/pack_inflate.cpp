// Reads a compressed pack entry through the pack list and compares its speed
// with plain zlib `uncompress` of the same stored bytes into a buffer made
// once. Prints ratio = uncompress time / pack time (1.0: as fast as zlib
// alone; the aim is 0.8 or better).
//
//   bench_pack_inflate [size in KiB, default 4096] [rounds, default 7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "foundation/util.h"
#include "platform/sys/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Something like game data: runs of text and of noisy binary.
std::vector<uint8_t> Payload(size_t size) {
    // Fills 4096-byte blocks in threes: two of text from words, then one of noise; for example,
    // bytes 8192 to 12287 are noise.
    std::vector<uint8_t> v(size);
    uint32_t x = 12345;
    const char words[] = "texture mesh sound level script player weapon ";
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step from the fixed seed, so the payload is the same on every run.
        x = x * 1664525u + 1013904223u;
        if ((i / 4096) % 3 == 2)
            v[i] = static_cast<uint8_t>((x >> 24) & 0x3F);
        else
            v[i] = static_cast<uint8_t>(words[(i + (x >> 28)) % (sizeof(words) - 1)]);
    }
    return v;
}

template <typename F>
double BestSeconds(int rounds, int reps, F&& f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < reps; ++i) f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count() / reps);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // The argument is in KiB, so the default 4096 is 4 MiB.
    const size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4096) * 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (size == 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_pack_inflate [KiB] [rounds]\n");
        return 2;
    }

    // mkdtemp rewrites the X's in place, so scratch names the created directory for the removal at
    // the end.
    char scratch[] = "/tmp/torvi-bench-pack-XXXXXX";
    if (!::mkdtemp(scratch)) return 1;
    platform::SetProgramDir(scratch);

    std::vector<uint8_t> plain = Payload(size);
    // Both entries hold the same data; the second is also scrambled, so the third timing adds the
    // scrambling's cost.
    PackSource z{"data.bin", plain, kPackCompressed, 0};
    PackSource zs{"data_s.bin", plain, kPackCompressed | kPackScrambled, 0x33};
    std::string error;
    // sizeof-1 writes the list without its NUL.
    const char list[] = "bench.nga\n";
    if (!WritePackArchive("bench.nga", {z, zs}, &error) || !platform::MakeDirectory("init") ||
        !platform::WriteWholeFile("init\\archives.txt", list, sizeof(list) - 1)) {
        std::fprintf(stderr, "bench_pack_inflate: cannot make the archive: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> stored;
    // The zlib baseline compresses the payload itself here rather than reading bytes from the
    // archive.
    Pack_Compress(plain.data(), static_cast<uint32_t>(plain.size()), stored);

    CPackList packs;
    packs.Mount(GetProgramDir() + "init\\archives.txt");

    bool ok = true;
    // ok short-circuits: after one failure no later load runs. Only the length and last byte are
    // checked, and every call unloads the entry again.
    auto loadEntry = [&](const char* name) {
        PackBuffer buffer;
        uint32_t n = 0;
        ok = ok && packs.LoadFile(&buffer, name, &n) && n == plain.size() && buffer[n - 1] == plain[n - 1];
        packs.UnloadFile(name);
    };
    // The output buffer is made once, so the zlib timing excludes allocation.
    std::vector<uint8_t> out(plain.size());
    auto plainZlib = [&] {
        uLongf n = static_cast<uLongf>(out.size());
        ok = ok && uncompress(out.data(), &n, stored.data(), static_cast<uLong>(stored.size())) == Z_OK && n == plain.size();
    };

    // Sizes rounds to about 64 MiB of output: 4 MiB gives 16 reps, and entries over 64 MiB get
    // one.
    const int reps = std::max(1, static_cast<int>((64u << 20) / size));
    // One untimed call of each checks the paths before timing.
    loadEntry("data.bin");
    plainZlib();
    double tz = BestSeconds(rounds, reps, plainZlib);
    double tp = BestSeconds(rounds, reps, [&] { loadEntry("data.bin"); });
    double ts = BestSeconds(rounds, reps, [&] { loadEntry("data_s.bin"); });

    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(scratch, ec);
    if (!ok) {
        std::fprintf(stderr, "bench_pack_inflate: an entry did not read back\n");
        return 1;
    }
    std::printf("entry: %zu bytes, stored %zu (%.1f%%)\n", plain.size(), stored.size(), 100.0 * stored.size() / plain.size());
    std::printf("uncompress:            %8.3f ms\n", tz * 1e3);
    // tz/tp above 1 means reading through the pack beat bare uncompress.
    std::printf("pack, compressed:      %8.3f ms  ratio %.2f (aim >= 0.80)\n", tp * 1e3, tz / tp);
    std::printf("pack, also scrambled:  %8.3f ms  ratio %.2f\n", ts * 1e3, tz / ts);
    return 0;
}
