// The level model's ray test (faces indexed in an octree) against testing
// every face of the same level, on the same rays: the answers must be the
// same; the speed ratio is printed. The level is made here: an uneven floor
// of 22,000 faces, boundary walls, pillars and crates.
//
//   bench_octree_ray [rays]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/vecmath.h"
#include "render/mesh.h"
#include "world/levelmodel.h"

namespace {

// Collects vertices, 16-bit triangle indices and one attribute per face. The level stays within
// 16-bit indices: 111*101 floor vertices plus 64 boxes of 8 gives 11723.
struct Builder {
    std::vector<Vec3> positions;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> attributes;

    uint16_t Vertex(const Vec3& p) {
        positions.push_back(p);
        return uint16_t(positions.size() - 1);
    }
    void Face(uint16_t a, uint16_t b, uint16_t c, uint32_t attribute) {
        indices.insert(indices.end(), {a, b, c});
        attributes.push_back(attribute);
    }
    // An axis-aligned box, six sides of two faces each.
    void Box(const Vec3& mn, const Vec3& mx, uint32_t attribute) {
        uint16_t v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = Vertex(Vec3((i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z));
        // Each row lists one side's corners in order around it, and the loop splits each side
        // along its s0-s2 diagonal into two triangles.
        const int sides[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
        for (const auto& s : sides) {
            Face(v[s[0]], v[s[1]], v[s[2]], attribute);
            Face(v[s[0]], v[s[2]], v[s[3]], attribute);
        }
    }
};

CMesh* BuildLevel() {
    Builder b;
    // Floor: 110 x 100 cells over 440 x 400 units, gently uneven.
    const int nx = 110, nz = 100;
    const float cell = 4.0f;
    // first is 0 on the empty builder, and the floor's indices are offset by it.
    uint16_t first = uint16_t(b.positions.size());
    // Lays out 111 x 101 vertices centred on the origin, with x from -220 to 220 and z from -200
    // to 200; heights stay within 1.5 of zero.
    for (int z = 0; z <= nz; ++z)
        for (int x = 0; x <= nx; ++x) {
            float px = (float(x) - nx / 2.0f) * cell, pz = (float(z) - nz / 2.0f) * cell;
            b.Vertex(Vec3(px, 1.5f * std::sin(px * 0.05f) * std::cos(pz * 0.07f), pz));
        }
    for (int z = 0; z < nz; ++z)
        for (int x = 0; x < nx; ++x) {
            // v0 is the cell's row-major corner, v1 is next along x, and v2 and v3 are the same
            // two corners one row further along z.
            uint16_t v0 = uint16_t(first + z * (nx + 1) + x), v1 = uint16_t(v0 + 1);
            uint16_t v2 = uint16_t(v0 + nx + 1), v3 = uint16_t(v2 + 1);
            b.Face(v0, v2, v3, 0);
            b.Face(v0, v3, v1, 0);
        }
    // Walls round the floor, pillars and crates.
    b.Box(Vec3(-224, -5, -204), Vec3(-220, 40, 204), 1);
    // The walls are 4 units thick and run from y -5 to 40, just outside the floor's edges.
    b.Box(Vec3(220, -5, -204), Vec3(224, 40, 204), 1);
    b.Box(Vec3(-220, -5, -204), Vec3(220, 40, -200), 1);
    b.Box(Vec3(-220, -5, 200), Vec3(220, 40, 204), 1);
    // A fixed seed places the same pillars and crates on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> where(-190, 190), size(2, 8);
    for (int i = 0; i < 60; ++i) {
        Vec3 c(where(rng), 0, where(rng));
        float s = size(rng);
        bool pillar = i % 3 == 0;
        // Every third box is a pillar 35 units tall with attribute 2; the rest are crates with
        // attribute 3. Both sink 2 units below y 0.
        b.Box(c - Vec3(s, 2, s), c + Vec3(s, pillar ? 35.0f : s, s), pillar ? 2 : 3);
    }

    CMesh* mesh = new CMesh();
    uint32_t faces = uint32_t(b.attributes.size());
    // Counts come from the builder: 22000 floor faces plus 64 boxes of 12 faces gives 22768. Each
    // vertex gets an up normal.
    mesh->m_Mesh = platform::Mesh::Create(faces, uint32_t(b.positions.size()), platform::kFvfLit);
    for (uint32_t i = 0; i < b.positions.size(); ++i)
        mesh->m_Mesh->SetVertex(i, b.positions[i], Vec3(0, 1, 0), platform::Vec2());
    std::copy(b.indices.begin(), b.indices.end(), mesh->m_Mesh->Indices());
    std::copy(b.attributes.begin(), b.attributes.end(), mesh->m_Mesh->Attributes());
    mesh->m_Mesh->Changed();
    mesh->OptimizeAndFinalize();
    return mesh;
}

struct Ray {
    Vec3 origin, dir;
    float range;
};

struct Answer {
    bool hit = false;
    Vec3 point, reflected;
    // Point and reflected are compared only on a hit, so two misses match whatever those fields
    // hold. Comparison is exact, so both paths must reach the same floats.
    bool operator==(const Answer& o) const {
        return hit == o.hit && (!hit || (point == o.point && reflected == o.reflected));
    }
};

// What the ray test answers when every face is tested.
Answer BruteForce(const CLevelModel& level, const Ray& r) {
    Answer a;
    CMesh* copy = level.GetCollisionCopy();
    platform::MeshHit nearest;
    // Normalizes the direction before testing against the whole mesh, then keeps only the nearest
    // hit within r.range.
    if (!copy->GetMesh()->Intersect(r.origin, platform::Vec3Normalized(r.dir), &nearest)) return a;
    // Written as a negated <=, so a NaN distance is also rejected.
    if (!(nearest.distance <= r.range)) return a;
    a.hit = true;
    a.point = copy->GetGeometry()->GetPointOnFace(nearest.face, nearest.u, nearest.v);
    a.reflected = r.dir;
    // Reflects the unnormalized ray direction about the hit face's stored normal.
    Vec3Reflect(&a.reflected, *copy->m_FaceNormals[nearest.face]);
    return a;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    // At least one ray; 4000 when no argument is given.
    int rayCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4000;
    g_ConsolePrint = [](const char*) {};  // the split's log lines

    CLevelModel level;
    level.Activate();
    auto buildStart = std::chrono::steady_clock::now();
    // The build time includes making the mesh in BuildLevel.
    level.BuildOctTree(BuildLevel());
    double buildSeconds = Seconds(std::chrono::steady_clock::now() - buildStart);
    uint32_t faces = level.GetCollisionCopy()->GetMesh()->NumFaces();

    // Shots from about head height in every direction, with a weapon's range;
    // a few straight down and along the axes.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> where(-200, 200), height(1, 25), unit(-1, 1);
    std::vector<Ray> rays(static_cast<size_t>(rayCount));
    for (int i = 0; i < rayCount; ++i) {
        Ray& r = rays[size_t(i)];
        r.origin = Vec3(where(rng), height(rng), where(rng));
        // The vertical part is halved, so shots lean toward level. Directions with squared length
        // under 1e-4 are drawn again, so they can be normalized.
        do r.dir = Vec3(unit(rng), unit(rng) * 0.5f, unit(rng));
        while (platform::Vec3LengthSq(r.dir) < 1e-4f);
        // Rays 0, 50, 100 and so on point straight down, and the ray after each points along +x;
        // their origins stay random.
        if (i % 50 == 0) r.dir = Vec3(0, -1, 0);
        if (i % 50 == 1) r.dir = Vec3(1, 0, 0);
        // One ray in four gets range 100; the rest get 1000.
        r.range = i % 4 == 0 ? 100.0f : 1000.0f;
    }

    std::vector<Answer> indexed(rays.size()), brute(rays.size());
    auto t0 = std::chrono::steady_clock::now();
    // All indexed tests run before any brute-force ones, so each time span covers one method only.
    for (size_t i = 0; i < rays.size(); ++i) {
        Answer& a = indexed[i];
        // Passes the raw, unnormalized direction.
        a.hit = level.RayTest(&a.point, &a.reflected, rays[i].origin, rays[i].dir, rays[i].range);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < rays.size(); ++i) brute[i] = BruteForce(level, rays[i]);
    auto t2 = std::chrono::steady_clock::now();

    size_t hits = 0, differ = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        hits += indexed[i].hit;
        if (!(indexed[i] == brute[i])) ++differ;
    }
    double octree = Seconds(t1 - t0), every = Seconds(t2 - t1);
    std::printf("level: %u faces, tree and ray index built in %.1f ms\n", faces, buildSeconds * 1e3);
    std::printf("rays: %zu (%zu hits)\n", rays.size(), hits);
    std::printf("octree ray test:   %.2f us per ray\n", octree / double(rays.size()) * 1e6);
    std::printf("every face tested: %.2f us per ray\n", every / double(rays.size()) * 1e6);
    std::printf("answers differing: %zu\n", differ);
    // Above 1 means the octree is faster; a zero octree time prints 0 instead of dividing.
    std::printf("speed ratio (every face / octree): %.1fx\n", octree > 0 ? every / octree : 0.0);
    // Fails when any answer differs or the level came out below 20000 faces.
    return differ == 0 && faces >= 20000 ? 0 : 1;
}
