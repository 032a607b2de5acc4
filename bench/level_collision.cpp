// The level collision of one server step on the sample arena: sixteen
// bodies, each gathering the sectors round it and testing its box's edge
// lines against them, as every living player does each step. Once through
// each sector's face index and once testing every face of each sector; the
// answers must be the same. Prints both as shares of the 16.67 ms step and
// their ratio.
//
//   bench_level_collision [steps]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/vecmath.h"
#include "render/mesh.h"
#include "world/levelmodel.h"

namespace {

constexpr int kBodies = 16;
constexpr double kStepMs = 1000.0 / 60.0;

// A chain through a box's edges, as the body's edge lines are walked.
std::vector<Vec3> BoxChain(const Vec3& half) {
    auto c = [&](int i) { return Vec3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z); };
    const int order[] = {0, 1, 3, 2, 0, 4, 5, 7, 6, 4, 6, 2, 3, 7, 5, 1};
    std::vector<Vec3> chain;
    for (int i : order) chain.push_back(c(i));
    return chain;
}

struct Answer {
    std::vector<uint32_t> faces;
    std::vector<Vec3> contacts;
    bool operator==(const Answer& o) const { return faces == o.faces && contacts == o.contacts; }
};

// One body's query; `everyFace` drops the sectors' face index.
Answer Query(CLevelModel& level, const Vec3& position, const std::vector<Vec3>& chain, const Vec3& margin,
             bool everyFace) {
    CObjectLists lists;
    level.CollectMeshesInBox(&lists, position, margin);
    if (everyFace) lists.m_SectorIndexes.clear();
    for (CMesh* sector : lists.m_Meshes) CollideSegmentsWithMesh(&lists, sector, chain.data(), chain.size(), position);
    return Answer{lists.m_Faces, lists.m_Contacts};
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    g_ConsolePrint = [](const char*) {};  // the split's log lines

    CLevelModel level;
    level.Activate();
    if (!level.Load(std::string(TORVI_SOURCE_DIR) + "/data/map\\arena\\arena")) {
        std::fprintf(stderr, "cannot load the sample arena\n");
        return 1;
    }
    Vec3 mn, mx;
    ComputeMeshBoundingBox(level.GetCollisionCopy(), &mn, &mx);
    const uint32_t faces = level.GetCollisionCopy()->GetMesh()->NumFaces();

    // Bodies walk about the arena near the floor, touching walls and props.
    const Vec3 half(1.0f, 2.0f, 1.0f);
    const std::vector<Vec3> chain = BoxChain(half);
    const Vec3 margin = half * 2.0f;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(mn.x, mx.x), z(mn.z, mx.z), y(mn.y, mn.y + (mx.y - mn.y) * 0.3f),
        step(-0.6f, 0.6f);
    std::vector<std::vector<Vec3>> paths(kBodies);
    for (auto& path : paths) {
        Vec3 p(x(rng), y(rng), z(rng));
        for (int s = 0; s < steps; ++s) {
            p += Vec3(step(rng), step(rng) * 0.2f, step(rng));
            p.x = std::clamp(p.x, mn.x, mx.x);
            p.y = std::clamp(p.y, mn.y, mx.y);
            p.z = std::clamp(p.z, mn.z, mx.z);
            path.push_back(p);
        }
    }

    std::vector<Answer> indexed, brute;
    indexed.reserve(size_t(steps) * kBodies);
    brute.reserve(size_t(steps) * kBodies);
    auto t0 = std::chrono::steady_clock::now();
    for (int s = 0; s < steps; ++s)
        for (const auto& path : paths) indexed.push_back(Query(level, path[size_t(s)], chain, margin, false));
    auto t1 = std::chrono::steady_clock::now();
    for (int s = 0; s < steps; ++s)
        for (const auto& path : paths) brute.push_back(Query(level, path[size_t(s)], chain, margin, true));
    auto t2 = std::chrono::steady_clock::now();

    size_t differ = 0, touching = 0;
    for (size_t i = 0; i < indexed.size(); ++i) {
        if (!(indexed[i] == brute[i])) ++differ;
        touching += !indexed[i].faces.empty();
    }
    const double viaIndex = Seconds(t1 - t0) * 1e3 / steps, everyFace = Seconds(t2 - t1) * 1e3 / steps;
    std::printf("arena: %u faces; %d bodies over %d steps, %zu of %zu queries touching the level\n", faces, kBodies,
                steps, touching, indexed.size());
    std::printf("sector face index:  %.4f ms a step (%.3f%% of the 16.67 ms step)\n", viaIndex,
                viaIndex / kStepMs * 100.0);
    std::printf("every sector face:  %.4f ms a step (%.3f%% of the 16.67 ms step)\n", everyFace,
                everyFace / kStepMs * 100.0);
    std::printf("answers differing: %zu\n", differ);
    std::printf("speed ratio (every face / index): %.1fx\n", viaIndex > 0 ? everyFace / viaIndex : 0.0);
    return differ == 0 ? 0 : 1;
}
