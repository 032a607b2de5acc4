/*
 * Tests CMesh: loading .x models from text, from compressed files and from mounted packs, sharing
 * textures through a TextureCache, and the bounds, ray and face-point helpers. Through the
 * MeshTest alias, ResourceTest provides dir_ for writing files, Fixture for test data, MountPack,
 * and lines_ and Count for checking logged lines. Tests under MeshBounds, MeshHelpers and
 * MeshGeometry build or fill meshes in memory and need no files. Compressed files are made with
 * xfile_test::CompressX; some tests then overwrite the stated size to make files that are too big
 * or cut short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "foundation/vecmath.h"
#include "platform/media/xfile.h"
#include "platform/xfile_encode.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "render/texture_fixture.h"
#include "support/test_support.h"

namespace {

// One triangle per material; the materials name the given texture files.
std::string TwoMaterialMesh(const std::string& tex0, const std::string& tex1, const char* diffuse1 = "1;1;1;1;;") {
    // Four vertices and two triangles; the material list gives face 0 material 0 and face 1
    // material 1, and diffuse1 sets the second material's colour.
    return "xof 0302txt 0032\nMesh {\n4;0;0;0;,1;0;0;,0;1;0;,1;1;0;;\n2;3;0,2,1;,3;1,2,3;;\n"
           "MeshMaterialList {\n2;2;0,1;;\n"
           "Material {1;1;1;1;;0;0;0;0;;0;0;0;;TextureFilename{\"" + tex0 + "\";}}\n"
           "Material {" + std::string(diffuse1) + "0;0;0;0;;0;0;0;;TextureFilename{\"" + tex1 + "\";}}\n}\n}\n";
}

using MeshTest = ResourceTest;

}  // namespace

TEST_F(MeshTest, LoadsAFileWithItsMaterialsAndTextures) {
    dir_.Write("model/box.x", Fixture("x/box.x"));
    dir_.Write("model/wall.png", Fixture("images/rgb.png"));
    CMesh m;
    // The texture is named as wall.png inside the fixture; the cache key below is the title
    // without folder or extension.
    ASSERT_TRUE(m.LoadX("model\\box"));
    ASSERT_TRUE(m.HasMesh());
    EXPECT_EQ(m.GetMesh()->Fvf(), platform::kFvfLit);
    EXPECT_EQ(m.GetMaterialCount(), 2u);
    // Ambient takes the diffuse colour.
    EXPECT_EQ(m.GetMaterial(0).ambient.r, 1.0f);
    EXPECT_EQ(m.GetMaterial(0).ambient.g, 0.0f);
    EXPECT_EQ(m.GetMaterialTexture(0), nullptr);
    ASSERT_NE(m.GetMaterialTexture(1), nullptr);
    EXPECT_EQ(m.GetMaterialTexture(1)->Width(), 8u);
    EXPECT_EQ(m.GetTextureCache()->count("wall"), 1u);
    // Texture paths are resolved against the model's folder.
    EXPECT_EQ(Count(" -> Loading Texture model\\wall.png."), 1);
    EXPECT_EQ(Count(" -> 1 Textures."), 1);
    // Finalised: bounds, outline, geometry copy and face normals.
    EXPECT_EQ(m.m_Min, Vec3(-1, -1, -1));
    EXPECT_EQ(m.m_Max, Vec3(1, 1, 1));
    EXPECT_EQ(m.m_Size, Vec3(2, 2, 2));
    EXPECT_EQ(m.m_HalfSize, Vec3(1, 1, 1));
    // 9 bound points, and 24 edge-line endpoints for the 12 edges of the box.
    EXPECT_EQ(m.m_BoundingLines.size(), 9u);
    EXPECT_EQ(m.m_BoxEdgeLines.size(), 24u);
    ASSERT_TRUE(m.GetGeometry());
    EXPECT_EQ(m.GetGeometry()->m_FaceCount, 12u);
    EXPECT_EQ(m.GetGeometry()->m_VertexCount, 24u);
    EXPECT_EQ(m.GetGeometry()->m_BytesPerVertex, 32u);
    ASSERT_EQ(m.m_FaceNormals.size(), 12u);
    // Faces sorted by material: the first six are the red ones.
    for (uint32_t f = 0; f < 12; ++f) EXPECT_EQ(m.GetGeometry()->m_Attributes[f], f < 6 ? 0u : 1u);
    for (uint32_t f = 0; f < 12; ++f) {
        const uint16_t* t = &m.GetGeometry()->m_Indices[f * 3];
        // On a flat-shaded box, each face normal equals the normal of its first vertex.
        EXPECT_EQ(*m.m_FaceNormals[f], m.GetMesh()->Normal(t[0])) << f;
    }
    // Release drops the mesh, face normals and the cache entries it owns.
    m.Release();
    EXPECT_FALSE(m.HasMesh());
    EXPECT_TRUE(m.m_FaceNormals.empty());
    EXPECT_TRUE(m.GetTextureCache()->empty());
}

TEST_F(MeshTest, TheSameTextureTitleIsOneCacheEntry) {
    // Both names share the title skin; only skin.tga exists, so the loader finds the file by title
    // under another extension.
    dir_.Write("m/two.x", TwoMaterialMesh("skin.png", "other\\skin.bmp"));
    dir_.Write("m/skin.tga", Fixture("images/rgb.tga"));
    CMesh m;
    ASSERT_TRUE(m.LoadX("m\\two"));
    EXPECT_EQ(Count(" -> Loading Texture m\\skin.tga."), 1);
    // The second material finds the first's texture in the cache: one load, one hit, one texture.
    EXPECT_EQ(Count(" -> Texture Cache Hit."), 1);
    EXPECT_EQ(Count(" -> 1 Textures."), 1);
    ASSERT_NE(m.GetMaterialTexture(0), nullptr);
    EXPECT_EQ(m.GetMaterialTexture(0), m.GetMaterialTexture(1));
    EXPECT_EQ(m.GetTextureCache()->size(), 1u);
}

TEST_F(MeshTest, ASharedCacheMayGoBeforeOrAfterItsMeshes) {
    dir_.Write("lv/a.x", TwoMaterialMesh("t.png", "t.png"));
    dir_.Write("lv/t.png", Fixture("images/rgb.png"));
    TextureCache cache;
    auto a = std::make_unique<CMesh>(&cache);
    auto b = std::make_unique<CMesh>(&cache);
    ASSERT_TRUE(a->LoadX("lv\\a"));
    ASSERT_TRUE(b->LoadX("lv\\a"));
    // b found its textures in a cache that another mesh had filled, which m_SharedCache reports.
    EXPECT_EQ(a->m_SharedCache, 1u);
    // One hit for a's second material and two for b's.
    EXPECT_EQ(Count(" -> Texture Cache Hit."), 3);  // b finds both in a's cache
    EXPECT_EQ(cache.size(), 1u);
    CMesh sector(&cache);
    // CopyMaterials gives sector the same texture objects as a.
    sector.CopyMaterials(*a);
    EXPECT_EQ(sector.GetMaterialTexture(0), a->GetMaterialTexture(0));
    // The cache first, then the meshes (ASan checks the references).
    CMesh::ReleaseTextureCache(cache);
    EXPECT_TRUE(cache.empty());
    // Emptying the cache leaves a's textures usable, since meshes keep their own references.
    EXPECT_EQ(a->GetMaterialTexture(0)->Width(), 8u);
    a.reset();
    b.reset();
    EXPECT_EQ(sector.GetMaterialTexture(1)->Height(), 4u);
}

TEST_F(MeshTest, ResourceModeReadsThePacksThenFallsBackToTheFolder) {
    MountPack({{"model\\packed.x", TwoMaterialMesh("pk.png", "none.png")},
               {"texturem\\pk.png", Fixture("images/argb.png")}});
    CMesh packed;
    ASSERT_TRUE(packed.LoadXFromResource("model\\packed"));
    EXPECT_EQ(Count(" -> Loading Model Resource. (model\\packed)"), 1);
    EXPECT_EQ(Count(" -> Loading Texture texturem\\pk.png."), 1);
    ASSERT_NE(packed.GetMaterialTexture(0), nullptr);
    EXPECT_EQ(packed.GetMaterialTexture(0)->Width(), 4u);
    // none.png exists nowhere, so material 1 has no texture.
    EXPECT_EQ(packed.GetMaterialTexture(1), nullptr);  // a missing texture leaves the subset untextured

    dir_.Write("model/disk.x", Fixture("x/frames.x"));
    CMesh disk;
    ASSERT_TRUE(disk.LoadXFromResource("model\\disk"));
    EXPECT_EQ(disk.GetMesh()->NumFaces(), 4u);
    // disk.x is not in any pack, so the loader falls back to the folder and logs the full path.
    EXPECT_EQ(Count(" -> Loading Model File. (" + dir_.path() + "model\\disk)"), 1);
}

TEST_F(MeshTest, MissingAndBrokenFilesFail) {
    CMesh m;
    EXPECT_FALSE(m.LoadX("model\\nothing"));
    EXPECT_EQ(Count(" -> Failure."), 1);
    EXPECT_FALSE(m.HasMesh());
    // Index 7 is out of range for three vertices.
    dir_.Write("model/bad.x", "xof 0302txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }");
    EXPECT_FALSE(m.LoadX("model\\bad"));
    EXPECT_EQ(Count(" -> Failure."), 2);
    EXPECT_FALSE(m.HasMesh());
    // A failed load clears materials and bounds as well as the mesh.
    EXPECT_EQ(m.GetMaterialCount(), 0u);
    EXPECT_TRUE(m.m_BoundingLines.empty());
}

// A compressed model past the most a model may inflate to is refused before
// it is inflated, with one line that says which file and why; below it a
// model loads however well it compresses.
TEST_F(MeshTest, ACompressedModelPastTheCapIsRefusedInOneLineNamingIt) {
    std::string plain = "xof 0303txt 0032\nMesh T {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}\n";
    // 8 MiB of spaces make a file that compresses very well.
    plain.append(size_t(8) << 20, ' ');
    const std::string disk = xfile_test::CompressX(plain);
    std::string bomb = disk;
    const uint32_t stated = uint32_t(platform::kMaxXDecompressed + 1);
    // Puts cap + 1 into the four bytes at offset 16, least significant byte first; that is where
    // the size the file states is stored.
    for (int i = 0; i < 4; ++i) bomb[16 + i] = char(stated >> (8 * i));
    dir_.Write("m/bomb.x", bomb);
    CMesh m;
    EXPECT_FALSE(m.LoadX("m\\bomb"));
    int naming = 0;
    for (const std::string& l : lines_)
        if (l.find("m\\bomb.x") != std::string::npos && l.find("Loading") == std::string::npos) {
            ++naming;
            EXPECT_NE(l.find("MB a model may be: refused"), std::string::npos) << l;
        }
    EXPECT_EQ(naming, 1);
    EXPECT_EQ(Count(" -> Failure."), 1);
    // As stated, the same model loads: it inflates about a thousand times.
    ASSERT_GT(plain.size(), 500 * disk.size());
    dir_.Write("m/fine.x", disk);
    EXPECT_TRUE(m.LoadX("m\\fine"));
}

// A compressed model whose blocks stop short of the size it states is a cut
// file, however cleanly they stop: refused in one line naming it, on a line
// break or inside a line, never drawn as the part that is there.
TEST_F(MeshTest, ACompressedModelCutShortIsRefusedInOneLineNamingIt) {
    const std::string plain = xfile_test::ExporterBoxesX(250, 1);
    const uint32_t stated = uint32_t(plain.size());
    // One cut ends exactly where a frame starts; the other ends 20 bytes before it, inside a line.
    for (size_t cut : {plain.find("Frame Box131 "), plain.find("Frame Box131 ") - 20}) {
        lines_.clear();
        std::string disk = xfile_test::CompressX(plain.substr(0, cut));
        // The stated size stays the full length, so the blocks fall short of it.
        for (int i = 0; i < 4; ++i) disk[16 + i] = char(stated >> (8 * i));
        dir_.Write("m/cut.x", disk);
        CMesh m;
        EXPECT_FALSE(m.LoadX("m\\cut")) << cut;
        EXPECT_FALSE(m.HasMesh());
        int naming = 0;
        for (const std::string& l : lines_)
            if (l.find("m\\cut.x") != std::string::npos && l.find("Loading") == std::string::npos) {
                ++naming;
                // The message gives both the bytes present (the cut) and the bytes stated.
                EXPECT_NE(l.find("blocks hold " + std::to_string(cut) + " of the " + std::to_string(stated) +
                                 " bytes it states: refused"),
                          std::string::npos)
                    << l;
            }
        EXPECT_EQ(naming, 1) << cut;
        EXPECT_EQ(Count(" -> Failure."), 1) << cut;
    }
}

// A level of 2,000 boxes as exporters write it (a frame with an identity
// matrix around each box, normals, texture coordinates, a material naming
// one texture) compresses past 32 times and loads whole.
TEST_F(MeshTest, AnExporterStyleCompressedLevelOf2000BoxesLoads) {
    std::vector<xfile_test::XBox> boxes;
    const std::string plain = xfile_test::ExporterBoxesX(2000, 1, &boxes);
    const std::string disk = xfile_test::CompressX(plain);
    ASSERT_GT(plain.size(), 32 * disk.size());
    dir_.Write("m/level.x", disk);
    dir_.Write("m/wall.png", Fixture("images/rgb.png"));
    CMesh m;
    ASSERT_TRUE(m.LoadX("m\\level"));
    ASSERT_TRUE(m.GetGeometry());
    // 24 vertices and 12 faces per box: 2000 boxes give 48000 and 24000.
    EXPECT_EQ(m.GetGeometry()->m_VertexCount, 48000u);
    EXPECT_EQ(m.GetGeometry()->m_FaceCount, 24000u);
    EXPECT_EQ(m.GetMaterialCount(), 2000u);
    EXPECT_EQ(Count(" -> 1 Textures."), 1);
    // All 2000 materials name one texture: one load and 1999 hits.
    EXPECT_EQ(Count(" -> Texture Cache Hit."), 1999);
    // The expected bounds are folded over every box, starting from the first.
    Vec3 lo(boxes[0].min[0], boxes[0].min[1], boxes[0].min[2]), hi(boxes[0].max[0], boxes[0].max[1], boxes[0].max[2]);
    for (const xfile_test::XBox& b : boxes) {
        lo = Vec3(std::min(lo.x, b.min[0]), std::min(lo.y, b.min[1]), std::min(lo.z, b.min[2]));
        hi = Vec3(std::max(hi.x, b.max[0]), std::max(hi.y, b.max[1]), std::max(hi.z, b.max[2]));
    }
    EXPECT_EQ(m.m_Min, lo);
    EXPECT_EQ(m.m_Max, hi);
}

TEST_F(MeshTest, InvisibleMaterialFacesStayInTheGeometry) {
    dir_.Write("m/inv.x", TwoMaterialMesh("a.png", "b.png", "1;0;1;1;;"));
    CMesh m;
    ASSERT_TRUE(m.LoadX("m\\inv"));
    // The magenta material's face is kept in the geometry even though Render skips it.
    EXPECT_EQ(m.GetGeometry()->m_FaceCount, 2u);
    EXPECT_EQ(m.GetMaterial(1).diffuse.g, 0.0f);
}

TEST(MeshBounds, ContainsPointWithMargin) {
    CMesh m;
    m.m_Min = Vec3(-1, -1, -1);
    m.m_Max = Vec3(1, 1, 1);
    Vec3 margin(1, 2, 3);
    // Bounds are inclusive, and a margin widens each axis both ways: z reaches ±4 with margin 3,
    // so 4.01 is outside, and x reaches ±2, so 2.01 is outside.
    struct Case { Vec3 p; bool in, inWithMargin; } cases[] = {
        {{0, 0, 0}, true, true},    {{1, 1, 1}, true, true},     {{0, 0, 4}, false, true},
        {{0, 0, -4}, false, true},  {{0, 0, 4.01f}, false, false}, {{0, 3, 0}, false, true},
        {{2.01f, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.ContainsPoint(c.p, nullptr), c.in) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_EQ(m.ContainsPoint(c.p, &margin), c.inWithMargin) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
    Vec3 lo(0, 0, 0), hi(0.5f, 5, 0.5f);
    // ExtendBounds widens lo and hi to include the mesh's bounds: x and z grow to ±1, while y
    // keeps 5 from hi.
    m.ExtendBounds(lo, hi);
    EXPECT_EQ(lo, Vec3(-1, -1, -1));
    EXPECT_EQ(hi, Vec3(1, 5, 1));
}

TEST(MeshHelpers, BoxLinesAndBoundPoints) {
    CMesh flat;
    flat.m_Mesh = platform::Mesh::Create(1, 3, platform::kFvfLit);
    flat.m_Mesh->SetVertex(0, Vec3(0, 2, 0), Vec3(), Vec2());
    flat.m_Mesh->SetVertex(1, Vec3(4, 2, 0), Vec3(), Vec2());
    flat.m_Mesh->SetVertex(2, Vec3(0, 2, 3), Vec3(), Vec2());
    std::vector<Vec3*> lines;
    // The lines are 24 endpoints, two for each of the box's 12 edges.
    MeshBuildBoxEdgeLines(&lines, &flat);
    ASSERT_EQ(lines.size(), 24u);
    // No extent in y: the box spans -0.5 ... 0.5 there; first edge (min.x, max.y, max.z)-(max.x, max.y, max.z).
    EXPECT_EQ(*lines[0], Vec3(0, 0.5f, 3));
    EXPECT_EQ(*lines[1], Vec3(4, 0.5f, 3));
    EXPECT_EQ(*lines[23], Vec3(4, 0.5f, 0));
    std::vector<Vec3*> points;
    Vec3 mn, mx;
    // Bound points use the exact bounds, with no padding for the flat axis; point 8 is the centre
    // (2, 2, 1.5).
    MeshBuildBoundPoints(&points, &mn, &mx, &flat);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(mn, Vec3(0, 2, 0));
    EXPECT_EQ(mx, Vec3(4, 2, 3));
    EXPECT_EQ(*points[1], Vec3(4, 2, 0));
    EXPECT_EQ(*points[4], Vec3(0, 2, 3));
    EXPECT_EQ(*points[8], Vec3(2, 2, 1.5f));
    // The helpers allocate each point; the vectors own them and must be freed.
    DeletePtrVector(lines);
    DeletePtrVector(points);
    CMesh empty;
    // A mesh with no vertices returns false and leaves mn zeroed.
    EXPECT_FALSE(ComputeMeshBoundingBox(&empty, &mn, &mx));
    EXPECT_EQ(mn, Vec3());
}

TEST(MeshHelpers, RayIntersectMesh) {
    // A 2 x 2 x 2 box at the origin of its own frame, placed at (10, 0, 0).
    CMesh box;
    box.CreateBox(2, 2, 2);
    const Vec3 pos(10, 0, 0);
    Matrix turn = platform::MatrixRotationY(platform::kPi / 2);  // a quarter turn into the mesh's frame
    struct Case {
        const char* what;
        Vec3 origin, dir;
        const Matrix* m;
        bool hit;
        float distance;
        Vec3 point;
    } cases[] = {
        {"straight in", {10, 0, -5}, {0, 0, 1}, nullptr, true, 4, {10, 0, -1}},
        {"direction of length 2", {10, 0, -5}, {0, 0, 2}, nullptr, true, 2, {10, 0, -1}},
        {"from inside (two-sided)", {10, 0.5f, 0}, {0, 1, 0}, nullptr, true, 0.5f, {10, 1, 0}},
        {"miss beside", {12, 0, -5}, {0, 0, 1}, nullptr, false, 0, {}},
        {"edge counts", {11, 1, -5}, {0, 0, 1}, nullptr, true, 4, {11, 1, -1}},
        {"zero direction", {10, 0, 0}, {0, 0, 0}, nullptr, false, 0, {}},
        {"away from it", {10, 0, -5}, {0, 0, -1}, nullptr, false, 0, {}},
        // Turned: the origin moves as a point and the direction as a direction,
        // and the hit lies on the ray as given.
        {"turned frame", {10, 0, -5}, {0, 0, 1}, &turn, true, 4, {10, 0, -1}},
    };
    for (const Case& c : cases) {
        float dist = -1;
        Vec3 at;
        uint32_t face = 99;
        bool hit = RayIntersectMesh(&box, pos, c.m, c.origin, c.dir, &dist, &at, &face);
        EXPECT_EQ(hit, c.hit) << c.what;
        // Distance and point are checked only when both hit and expected hit agree on a hit.
        if (!hit || !c.hit) continue;
        EXPECT_FLOAT_EQ(dist, c.distance) << c.what;
        EXPECT_NEAR(at.x, c.point.x, 1e-5f) << c.what;
        EXPECT_NEAR(at.y, c.point.y, 1e-5f) << c.what;
        EXPECT_NEAR(at.z, c.point.z, 1e-5f) << c.what;
        // The box has 12 faces, so any face index below 12 is valid.
        EXPECT_LT(face, 12u) << c.what;
    }
    // A null mesh or an empty mesh is a miss.
    EXPECT_FALSE(RayIntersectMesh(nullptr, pos, nullptr, Vec3(), Vec3(0, 0, 1)));
    CMesh empty;
    EXPECT_FALSE(RayIntersectMesh(&empty, pos, nullptr, Vec3(), Vec3(0, 0, 1)));
}

TEST(MeshGeometry, PointOnFace) {
    CMesh box;
    box.CreateBox(2, 2, 2);
    box.BuildGeometry();
    const CMeshGeometry& g = *box.GetGeometry();
    // Indices 3 to 5 are the corners of face 1.
    const uint16_t* t = &g.m_Indices[3];
    Vec3 p0 = g.GetVertexPosition(t[0]), p1 = g.GetVertexPosition(t[1]), p2 = g.GetVertexPosition(t[2]);
    // Weights (u, v) pick the corners: (0, 0) gives the first, (1, 0) the second and (0, 1) the
    // third.
    EXPECT_EQ(g.GetPointOnFace(1, 0, 0), p0);
    EXPECT_EQ(g.GetPointOnFace(1, 1, 0), p1);
    EXPECT_EQ(g.GetPointOnFace(1, 0, 1), p2);
    // Face 12 is past the box's last face and gives the zero vector.
    EXPECT_EQ(g.GetPointOnFace(12, 0.5f, 0.5f), Vec3());  // past the last face
}
