// Small level meshes built in memory for the world tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/vecmath.h"
#include "render/mesh.h"

namespace world_test {

struct Tri {
    Vec3 a, b, c;
    uint32_t attribute = 0;
};

// The triangle wound so that its face normal points along `normal`.
inline Tri Facing(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& normal, uint32_t attribute = 0) {
    Vec3 n = platform::Vec3CrossOf(b - a, c - a);
    if (platform::Vec3Dot(n, normal) < 0) return Tri{a, c, b, attribute};
    return Tri{a, b, c, attribute};
}

// Quad a b c d (in order round its edge) as two triangles sharing the
// diagonal a-c, both facing `normal`.
inline void AddQuad(std::vector<Tri>& tris, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                    const Vec3& normal, uint32_t attribute = 0) {
    tris.push_back(Facing(a, b, c, normal, attribute));
    tris.push_back(Facing(a, c, d, normal, attribute));
}

// A closed room from mn to mx whose faces look inwards; each side split into
// n x n quads (12 n^2 faces).
inline std::vector<Tri> BoxRoom(const Vec3& mn, const Vec3& mx, int n = 1) {
    std::vector<Tri> tris;
    auto lerp = [](float a, float b, int i, int n) { return a + (b - a) * float(i) / float(n); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            float u0, u1, v0, v1;
            // floor and ceiling (x, z)
            u0 = lerp(mn.x, mx.x, i, n), u1 = lerp(mn.x, mx.x, i + 1, n);
            v0 = lerp(mn.z, mx.z, j, n), v1 = lerp(mn.z, mx.z, j + 1, n);
            AddQuad(tris, {u0, mn.y, v0}, {u1, mn.y, v0}, {u1, mn.y, v1}, {u0, mn.y, v1}, {0, 1, 0});
            AddQuad(tris, {u0, mx.y, v0}, {u1, mx.y, v0}, {u1, mx.y, v1}, {u0, mx.y, v1}, {0, -1, 0});
            // x walls (y, z)
            u0 = lerp(mn.y, mx.y, i, n), u1 = lerp(mn.y, mx.y, i + 1, n);
            AddQuad(tris, {mn.x, u0, v0}, {mn.x, u1, v0}, {mn.x, u1, v1}, {mn.x, u0, v1}, {1, 0, 0});
            AddQuad(tris, {mx.x, u0, v0}, {mx.x, u1, v0}, {mx.x, u1, v1}, {mx.x, u0, v1}, {-1, 0, 0});
            // z walls (x, y)
            v0 = lerp(mn.x, mx.x, j, n), v1 = lerp(mn.x, mx.x, j + 1, n);
            AddQuad(tris, {v0, u0, mn.z}, {v1, u0, mn.z}, {v1, u1, mn.z}, {v0, u1, mn.z}, {0, 0, 1});
            AddQuad(tris, {v0, u0, mx.z}, {v1, u0, mx.z}, {v1, u1, mx.z}, {v0, u1, mx.z}, {0, 0, -1});
        }
    return tris;
}

// A finalised CMesh of the triangles (three vertices each), bound to `cache`
// when given. Faces keep their order when the attributes are sorted.
inline CMesh* MakeMesh(const std::vector<Tri>& tris, TextureCache* cache = nullptr) {
    CMesh* mesh = cache ? new CMesh(cache) : new CMesh();
    uint32_t n = uint32_t(tris.size());
    mesh->m_Mesh = platform::Mesh::Create(n, n * 3, platform::kFvfLit);
    for (uint32_t f = 0; f < n; ++f) {
        Vec3 p[3] = {tris[f].a, tris[f].b, tris[f].c};
        Vec3 normal;
        Vec3FaceNormal(&normal, p);
        for (int k = 0; k < 3; ++k) {
            mesh->m_Mesh->SetVertex(f * 3 + k, p[k], normal, platform::Vec2());
            mesh->m_Mesh->Indices()[f * 3 + k] = uint16_t(f * 3 + k);
        }
        mesh->m_Mesh->Attributes()[f] = tris[f].attribute;
    }
    mesh->m_Mesh->Changed();
    mesh->OptimizeAndFinalize();
    return mesh;
}

// The triangles as a text .x file with one material per attribute.
inline std::string ToXFile(const std::vector<Tri>& tris, uint32_t materials = 1) {
    std::string x = "xof 0303txt 0032\nMesh level {\n";
    char line[160];
    std::snprintf(line, sizeof line, " %zu;\n", tris.size() * 3);
    x += line;
    for (size_t f = 0; f < tris.size(); ++f) {
        const Vec3 p[3] = {tris[f].a, tris[f].b, tris[f].c};
        for (int k = 0; k < 3; ++k) {
            bool last = f + 1 == tris.size() && k == 2;
            std::snprintf(line, sizeof line, " %.6f;%.6f;%.6f;%s\n", p[k].x, p[k].y, p[k].z, last ? ";" : ",");
            x += line;
        }
    }
    std::snprintf(line, sizeof line, " %zu;\n", tris.size());
    x += line;
    for (size_t f = 0; f < tris.size(); ++f) {
        std::snprintf(line, sizeof line, " 3;%zu,%zu,%zu;%s\n", f * 3, f * 3 + 1, f * 3 + 2,
                      f + 1 == tris.size() ? ";" : ",");
        x += line;
    }
    x += " MeshMaterialList {\n";
    std::snprintf(line, sizeof line, "  %u;\n  %zu;\n", materials, tris.size());
    x += line;
    for (size_t f = 0; f < tris.size(); ++f) {
        std::snprintf(line, sizeof line, "  %u%s\n", tris[f].attribute, f + 1 == tris.size() ? ";;" : ",");
        x += line;
    }
    for (uint32_t m = 0; m < materials; ++m) x += "  Material {\n   1.0;1.0;1.0;1.0;;\n   0.0;\n   0.0;0.0;0.0;;\n   0.0;0.0;0.0;;\n  }\n";
    x += " }\n}\n";
    return x;
}

// Collects what the print hook prints while it lives.
class PrintCapture {
public:
    PrintCapture() : previous_(g_ConsolePrint) {
        Lines().clear();
        g_ConsolePrint = [](const char* text) { Lines().push_back(text ? text : ""); };
    }
    ~PrintCapture() { g_ConsolePrint = previous_; }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    ConsolePrintProc previous_;
};

// Silences the print hook (mesh finalisation is chatty).
class QuietPrint {
public:
    QuietPrint() : previous_(g_ConsolePrint) { g_ConsolePrint = [](const char*) {}; }
    ~QuietPrint() { g_ConsolePrint = previous_; }

private:
    ConsolePrintProc previous_;
};

}  // namespace world_test
