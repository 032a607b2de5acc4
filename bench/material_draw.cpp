// One draw pass of a level model against its number of materials: a level
// of one-face materials (2,000, 20,000, 60,000) split into its eight
// sectors, every sector drawn once on the null device, and the split itself.
// Both should grow in proportion to the materials (the fitted complexity is
// printed, and the time per material should stay flat).
//   bench_material_draw [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/consolehooks.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "world/levelmodel.h"
#include "world/octree.h"

namespace {

// `faces` triangles of a grid that spans all eight octants, each with a
// material of its own (a few of them textured), as a freshly loaded mesh.
CMesh* ManyMaterialLevel(uint32_t faces, TextureCache* cache, platform::GfxDevice& device) {
    const uint32_t side = uint32_t(std::ceil(std::sqrt(faces / 2.0))) + 1;  // vertices a row
    CMesh* mesh = new CMesh(cache);
    mesh->m_Mesh = platform::Mesh::Create(faces, side * side, platform::kFvfLit);
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x) {
            float fx = float(x) - side / 2.0f, fz = float(z) - side / 2.0f;
            // A wavy floor, so both halves in y hold faces.
            float fy = std::sin(fx * 0.7f) * std::cos(fz * 0.3f) * 4.0f;
            mesh->m_Mesh->SetVertex(z * side + x, Vec3(fx, fy, fz), Vec3(0, 1, 0), platform::Vec2(fx, fz));
        }
    uint16_t* idx = mesh->m_Mesh->Indices();
    uint32_t* attr = mesh->m_Mesh->Attributes();
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t cell = f / 2, x = cell % (side - 1), z = cell / (side - 1);
        uint32_t v = z * side + x;
        uint32_t tri[2][3] = {{v, v + side, v + 1}, {v + 1, v + side, v + side + 1}};
        for (int k = 0; k < 3; ++k) idx[f * 3 + k] = uint16_t(tri[f % 2][k]);
        attr[f] = f;
    }
    mesh->m_Mesh->Changed();
    std::vector<platform::Material> materials(faces);
    std::vector<platform::Texture*> textures(faces, nullptr);
    platform::Texture* shared = device.CreateTexture(4, 4, platform::kFmtA8R8G8B8);
    for (uint32_t i = 0; i < faces; ++i) {
        materials[i].diffuse = {float(i % 7) / 7, float(i % 11) / 11, 0.5f, 1};
        if (i % 16 == 0 && shared) {
            shared->AddRef();
            textures[i] = shared;
        }
    }
    if (shared) shared->Release();
    mesh->SetMaterials(std::move(materials), std::move(textures));
    mesh->OptimizeAndFinalize();
    return mesh;
}

struct Renderer {
    Renderer() {
        g_ConsolePrint = [](const char*) {};
        window = platform::CreateNullWindow(640, 480, 0, 0);
        renderer = std::make_unique<CBitmapController>();
        g_BitmapController = renderer.get();
        renderer->Initialize(window.get());
    }
    ~Renderer() { g_BitmapController = nullptr; }
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<CBitmapController> renderer;
};

Renderer& TheRenderer() {
    static Renderer r;
    return r;
}

void DrawLeaves(COctTree* node, uint64_t& sectors) {
    if (!node) return;
    if (!node->IsLeaf()) {
        for (COctTree* child : node->m_Children) DrawLeaves(child, sectors);
        return;
    }
    if (!node->m_Sector || !node->m_Sector->HasMesh()) return;
    node->m_Sector->Render(0, 1, 1, 0, 1, 0, nullptr, 1.0f);
    ++sectors;
}

void BM_DrawPass(benchmark::State& state) {
    platform::GfxDevice& device = *TheRenderer().renderer->GetDevice();
    const uint32_t materials = uint32_t(state.range(0));
    CLevelModel level;
    level.Activate();
    level.BuildOctTree(ManyMaterialLevel(materials, level.GetTextureCache(), device));
    uint64_t sectors = 0;
    DrawLeaves(level.GetRoot(), sectors);  // GPU buffers made once, as in the game's first frame
    const uint64_t drawsBefore = device.Stats().draws;
    for (auto _ : state) {
        sectors = 0;
        DrawLeaves(level.GetRoot(), sectors);
    }
    state.counters["sectors"] = double(sectors);
    state.counters["draws/pass"] = double(device.Stats().draws - drawsBefore) / double(state.iterations());
    state.counters["ns/material"] = benchmark::Counter(double(materials), benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
    state.SetComplexityN(materials);
}
BENCHMARK(BM_DrawPass)->Arg(2000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The split: eight sectors of one shared material table.
void BM_BuildSectors(benchmark::State& state) {
    platform::GfxDevice& device = *TheRenderer().renderer->GetDevice();
    const uint32_t materials = uint32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CLevelModel level;
        level.Activate();
        CMesh* loaded = ManyMaterialLevel(materials, level.GetTextureCache(), device);
        state.ResumeTiming();
        level.BuildOctTree(loaded);
        state.PauseTiming();
        level.Unload();
        state.ResumeTiming();
    }
    state.counters["ns/material"] = benchmark::Counter(double(materials), benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
    state.SetComplexityN(materials);
}
BENCHMARK(BM_BuildSectors)->Arg(2000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
