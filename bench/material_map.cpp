// Hosting a map of many materials against hosting the sample arena: copies
// the staged game folder twice, adds to one copy's arena a ceiling of 20,000
// triangles with a material each (about 2.5 MB of text), then hosts the
// arena headless in each folder, joined by its own client and fifteen
// computer-controlled players, for the same number of steps and prints the
// wall time, peak memory and their ratios (the goal: within 1.5 x).
// Opens the game's UDP port: run it in its own network namespace.
//   bench_material_map [steps] [materials]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_run.h"

namespace fs = std::filesystem;

namespace {

using Run = bench::GameRun;

Run HostArena(const fs::path& folder, int steps) {
    std::vector<std::string> args = {"--game", folder.string(), "--headless", "--seed", "7",
                                     "--quit-after", std::to_string(steps), "--exec-at", "2", "/creategame arena",
                                     "--exec-at", "3", "/connectself bench"};
    // Fifteen computer-controlled players once the client has joined.
    for (int i = 0; i < 15; ++i) args.insert(args.end(), {"--exec-at", "60", "/system NPC.Add"});
    return bench::RunGame((folder / "torvi").string(), args);
}

// A ceiling over the arena: a grid of `faces` triangles facing down, each
// with a material of its own.
std::string Ceiling(uint32_t faces) {
    const uint32_t side = uint32_t(std::ceil(std::sqrt(faces / 2.0))) + 1;
    const float step = 80.0f / float(side - 1);
    std::string x = "Mesh ceiling {\n" + std::to_string(side * side) + ";\n";
    char line[128];
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t i = 0; i < side; ++i) {
            bool last = z + 1 == side && i + 1 == side;
            std::snprintf(line, sizeof line, "%.3f;%.3f;%.3f;%s\n", -40 + i * step, 30.0f, -40 + z * step,
                          last ? ";" : ",");
            x += line;
        }
    x += std::to_string(faces) + ";\n";
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t cell = f / 2, i = cell % (side - 1), z = cell / (side - 1), v = z * side + i;
        if (f % 2 == 0) std::snprintf(line, sizeof line, "3;%u,%u,%u;", v, v + 1, v + side);
        else std::snprintf(line, sizeof line, "3;%u,%u,%u;", v + 1, v + side + 1, v + side);
        x += line;
        x += f + 1 == faces ? ";\n" : ",\n";
    }
    x += "MeshMaterialList {\n" + std::to_string(faces) + ";\n" + std::to_string(faces) + ";\n";
    for (uint32_t f = 0; f < faces; ++f) x += std::to_string(f) + (f + 1 == faces ? ";;\n" : ",\n");
    for (uint32_t f = 0; f < faces; ++f) {
        std::snprintf(line, sizeof line, "Material {%.3f;%.3f;0.5;1;;1;0;0;0;;0;0;0;;}\n", (f % 7) / 7.0,
                      (f % 11) / 11.0);
        x += line;
    }
    return x + "}\n}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 700;
    const uint32_t materials = argc > 2 ? uint32_t(std::max(2, std::atoi(argv[2]))) : 20000;
    const fs::path staged = TORVI_GAME_DIR;
    if (!fs::exists(staged / "torvi")) {
        std::fprintf(stderr, "no staged game at %s\n", staged.c_str());
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("torvi_materials_" + std::to_string(getpid()));
    const fs::path sample = root / "sample", many = root / "many";
    fs::create_directories(root);
    for (const fs::path& p : {sample, many}) fs::copy(staged, p, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Made in a child, so the games forked later do not count it.
    bench::InChild([&] {
        const fs::path arena = many / "map" / "arena" / "arena.x";
        std::string text;
        {
            std::ifstream in(arena, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        text += Ceiling(materials);
        {
            std::ofstream out(arena, std::ios::binary | std::ios::trunc);
            out.write(text.data(), std::streamsize(text.size()));
        }
        std::printf("%d steps; the arena with %u one-face materials more: %zu bytes\n", steps, materials, text.size());
    });

    HostArena(sample, 10);  // warm the file cache
    const Run base = HostArena(sample, steps);
    bench::PrintAgainst("sample arena", base, base);
    bench::PrintAgainst("arena with many materials", HostArena(many, steps), base);
    // That the ceiling was loaded and drawn from: the most materials a mesh
    // of the run reported.
    std::ifstream log(many / "log" / "console.txt");
    unsigned most = 0;
    for (std::string line; std::getline(log, line);) {
        unsigned n = 0;
        if (line.find(" Materials / ") != std::string::npos && std::sscanf(line.c_str(), " -> %u Materials", &n) == 1)
            most = std::max(most, n);
    }
    std::printf("most materials in one mesh of the run: %u\n", most);
    fs::remove_all(root);
    return 0;
}
