/*
 * Checks the mesh type through its public calls: loading `.x` fixture bytes and cloning to another
 * vertex layout, Optimize's face sort and vertex compaction, the generated box with its bounds and
 * winding, normal computation, ray intersection, and drawing per-material subsets on a null
 * graphics device. LoadFixture parses bytes with LoadXMesh before handing them to Mesh::FromX.
 * Square builds a small hand-filled mesh that several tests reuse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/mesh.h"
#include "platform/media/xfile.h"
#include "support/test_support.h"

using namespace platform;

namespace {

// Returns nullptr when LoadXMesh rejects the bytes, so a bad fixture fails the caller's
// ASSERT_TRUE instead of dereferencing a null mesh.
std::unique_ptr<Mesh> LoadFixture(const std::string& name) {
    auto b = torvi_test::ReadBytes(torvi_test::FixturePath("x/" + name));
    XMeshData x;
    if (!LoadXMesh(b.data(), b.size(), x)) return nullptr;
    return Mesh::FromX(x);
}

// Two triangles making the unit square at z = 0, sharing the diagonal
// (0,0)-(1,1): face 0 is (0,0) (0,1) (1,1), face 1 is (0,0) (1,1) (1,0).
std::unique_ptr<Mesh> Square() {
    // Every vertex faces -z. Face 0 covers the half where y >= x and face 1 the half where x >= y,
    // so points on the diagonal belong to both.
    auto m = Mesh::Create(2, 4, kFvfLit);
    m->SetVertex(0, Vec3(0, 0, 0), Vec3(0, 0, -1), Vec2());
    m->SetVertex(1, Vec3(0, 1, 0), Vec3(0, 0, -1), Vec2());
    m->SetVertex(2, Vec3(1, 1, 0), Vec3(0, 0, -1), Vec2());
    m->SetVertex(3, Vec3(1, 0, 0), Vec3(0, 0, -1), Vec2());
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::copy(idx, idx + 6, m->Indices());
    return m;
}

}  // namespace

TEST(Mesh, FromXKeepsTheFileLayoutAndClonesToLit) {
    auto box = LoadFixture("box.x");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Fvf(), kFvfLit);
    EXPECT_EQ(box->Stride(), 32u);
    EXPECT_EQ(box->NumVertices(), 24u);
    EXPECT_EQ(box->NumFaces(), 12u);

    auto frames = LoadFixture("frames.x");
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->Fvf(), kFvfPosNormal);
    auto lit = frames->Clone(kFvfLit);
    ASSERT_TRUE(lit);
    EXPECT_EQ(lit->Stride(), 32u);
    for (uint32_t i = 0; i < frames->NumVertices(); ++i) {
        EXPECT_EQ(lit->Position(i), frames->Position(i));
        EXPECT_EQ(lit->Normal(i), frames->Normal(i));
        // The source layout carries no texture coordinates, so Clone is expected to fill them with
        // zero while copying positions and normals unchanged.
        EXPECT_EQ(lit->TexCoord(i).x, 0.0f);
    }
    EXPECT_EQ(std::vector<uint16_t>(lit->Indices(), lit->Indices() + 12),
              std::vector<uint16_t>(frames->Indices(), frames->Indices() + 12));
    EXPECT_FALSE(frames->Clone(0x1C2));  // not a mesh layout
    // 65536 vertices is one more than a uint16_t index can address, so Create refuses the mesh.
    EXPECT_FALSE(Mesh::Create(1, 65536, kFvfLit));
}

TEST(Mesh, OptimizeSortsFacesStablyAndDropsUnusedVertices) {
    auto m = Mesh::Create(4, 6, kFvfLit);
    // Vertex i gets position x = i and texture x = i, so after compaction the old index of each
    // kept vertex can be read back from its coordinates.
    for (uint32_t i = 0; i < 6; ++i) m->SetVertex(i, Vec3(float(i), 0, 0), Vec3(), Vec2(float(i), 0));
    // Vertex 2 is used by no face.
    const uint16_t idx[12] = {0, 1, 3, 1, 3, 4, 3, 4, 5, 0, 4, 5};
    const uint32_t attr[4] = {1, 0, 1, 0};
    std::copy(idx, idx + 12, m->Indices());
    std::copy(attr, attr + 4, m->Attributes());
    // Vertex 2 is dropped and old vertices 0, 1, 3, 4, 5 become 0 to 4. The attribute-0 faces (old
    // 1,3,4 and 0,4,5) move first as 1,2,3 and 0,3,4. The old faces 0,1,3 and 3,4,5 follow as
    // 0,1,2 and 2,3,4.
    m->Optimize();
    ASSERT_EQ(m->NumVertices(), 5u);
    EXPECT_EQ(m->Position(2), Vec3(3, 0, 0));
    EXPECT_EQ(m->TexCoord(4).x, 5.0f);
    // Faces of attribute 0 first, each group in its old order; indices follow the compaction.
    EXPECT_EQ(std::vector<uint32_t>(m->Attributes(), m->Attributes() + 4), (std::vector<uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(std::vector<uint16_t>(m->Indices(), m->Indices() + 12),
              (std::vector<uint16_t>{1, 2, 3, 0, 3, 4, 0, 1, 2, 2, 3, 4}));
    ASSERT_EQ(m->AttributeTable().size(), 2u);
    const AttributeRange& a0 = m->AttributeTable()[0];
    const AttributeRange& a1 = m->AttributeTable()[1];
    EXPECT_EQ(a0.attribId, 0u);
    EXPECT_EQ(a0.faceStart, 0u);
    EXPECT_EQ(a0.faceCount, 2u);
    EXPECT_EQ(a0.vertexStart, 0u);
    // Each group's faces between them touch all five remaining vertices, so both ranges span 0 to
    // 4.
    EXPECT_EQ(a0.vertexCount, 5u);
    EXPECT_EQ(a1.attribId, 1u);
    EXPECT_EQ(a1.faceStart, 2u);
    EXPECT_EQ(a1.vertexStart, 0u);
    EXPECT_EQ(a1.vertexCount, 5u);
}

TEST(Mesh, BoxAndBoundingBox) {
    // Sizes are full edge lengths: 2, 4, 6 give half-extents 1, 2, 3 around the origin.
    auto box = Mesh::CreateBox(2, 4, 6);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Fvf(), 0x012u);
    EXPECT_EQ(box->NumVertices(), 24u);
    EXPECT_EQ(box->NumFaces(), 12u);
    Vec3 mn, mx;
    box->ComputeBoundingBox(mn, mx);
    EXPECT_EQ(mn, Vec3(-1, -2, -3));
    EXPECT_EQ(mx, Vec3(1, 2, 3));
    // Clockwise seen from outside: (p1 - p0) x (p2 - p0) points along the side's normal.
    for (uint32_t f = 0; f < 12; ++f) {
        const uint16_t* t = box->Indices() + f * 3;
        Vec3 p0 = box->Position(t[0]), p1 = box->Position(t[1]), p2 = box->Position(t[2]);
        Vec3 n = Vec3Normalized(Vec3CrossOf(p1 - p0, p2 - p0));
        EXPECT_EQ(n, box->Normal(t[0])) << f;
        // A positive dot product with a corner means the computed normal points away from the
        // box's centre.
        EXPECT_GT(Vec3Dot(p0, n), 0.0f) << f;
    }
    auto empty = Mesh::Create(0, 0, kFvfLit);
    // An empty mesh still writes both outputs, as zero vectors.
    empty->ComputeBoundingBox(mn, mx);
    EXPECT_EQ(mn, Vec3());
    EXPECT_EQ(mx, Vec3());
}

TEST(Mesh, ComputeNormals) {
    auto m = Square();
    // Clears every normal first so the check sees only what ComputeNormals writes. For face 0,
    // (0,1,0) x (1,1,0) = (0,0,-1), the -z the square was built with.
    for (uint32_t i = 0; i < 4; ++i) m->SetVertex(i, m->Position(i), Vec3(), Vec2());
    m->ComputeNormals();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m->Normal(i), Vec3(0, 0, -1)) << i;
}

TEST(Mesh, Intersection) {
    auto sq = Square();
    const Vec3 down(0, 0, 1);
    struct Case {
        const char* what;
        Vec3 origin, dir;
        bool hit;
        uint32_t face;
        float distance;
        size_t allHits;
    } cases[] = {
        {"inside face 0", {0.25f, 0.75f, -2}, down, true, 0, 2.0f, 1},
        {"inside face 1", {0.75f, 0.25f, -2}, down, true, 1, 2.0f, 1},
        {"from behind (two-sided)", {0.75f, 0.25f, 3}, {0, 0, -1}, true, 1, 3.0f, 1},
        {"distance in direction lengths", {0.75f, 0.25f, -2}, {0, 0, 4}, true, 1, 0.5f, 1},
        {"shared diagonal: both faces, the lower wins", {0.5f, 0.5f, -1}, down, true, 0, 1.0f, 2},
        {"outer edge counts", {1, 0.5f, -1}, down, true, 1, 1.0f, 1},
        {"corner counts", {0, 0, -1}, down, true, 0, 1.0f, 2},
        {"just outside", {1.0001f, 0.5f, -1}, down, false, 0, 0, 0},
        {"pointing away", {0.5f, 0.25f, -1}, {0, 0, -1}, false, 0, 0, 0},
        {"parallel to the plane", {-1, 0.5f, 0}, {1, 0, 0}, false, 0, 0, 0},
        {"starting on the surface", {0.75f, 0.25f, 0}, down, true, 1, 0.0f, 1},
        {"zero direction", {0.75f, 0.25f, 0}, {0, 0, 0}, false, 0, 0, 0},
        {"slanted", {0.5f, 0.25f, -1}, {0.25f, 0, 1}, true, 1, 1.0f, 1},
    };
    // Distances are in multiples of dir, so dir (0,0,4) from z = -2 meets the plane at 0.5. The
    // diagonal and corner cases hit both faces, which allHits counts.
    for (const Case& c : cases) {
        MeshHit h;
        std::vector<MeshHit> all;
        // Intersect reports the nearest hit in h and every hit in all, which the loop below
        // expects ordered by face index.
        bool hit = sq->Intersect(c.origin, c.dir, &h, &all);
        EXPECT_EQ(hit, c.hit) << c.what;
        EXPECT_EQ(all.size(), c.allHits) << c.what;
        if (!hit || !c.hit) continue;
        EXPECT_EQ(h.face, c.face) << c.what;
        EXPECT_FLOAT_EQ(h.distance, c.distance) << c.what;
        // The barycentric point is where the ray lands.
        const uint16_t* t = sq->Indices() + h.face * 3;
        Vec3 p0 = sq->Position(t[0]), p1 = sq->Position(t[1]), p2 = sq->Position(t[2]);
        Vec3 at = p0 + (p1 - p0) * h.u + (p2 - p0) * h.v;
        Vec3 want = c.origin + c.dir * h.distance;
        EXPECT_NEAR(at.x, want.x, 1e-5f) << c.what;
        EXPECT_NEAR(at.y, want.y, 1e-5f) << c.what;
        EXPECT_NEAR(at.z, want.z, 1e-5f) << c.what;
        for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].face, all[i].face) << c.what;
    }
    // The nearest of several layers.
    auto box = Mesh::CreateBox(2, 2, 2);
    MeshHit h;
    std::vector<MeshHit> all;
    // A 2-unit box spans z = -1 to 1, so from z = -5 the front side is 4 away. The ray also
    // crosses the back side, giving two hits, and the nearest hit's vertex normal faces -z.
    ASSERT_TRUE(box->Intersect(Vec3(0.1f, 0.2f, -5), Vec3(0, 0, 1), &h, &all));
    EXPECT_FLOAT_EQ(h.distance, 4.0f);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(box->Normal(box->Indices()[h.face * 3]), Vec3(0, 0, -1));
}

TEST(Mesh, DrawSubsetDrawsOneGroupPerMaterial) {
    auto device = CreateNullGfxDevice(PresentParams());
    auto box = LoadFixture("box.x");
    ASSERT_TRUE(box);
    // Optimize groups the faces by attribute, as the test above shows, before each subset is
    // drawn.
    box->Optimize();
    device->ResetStats();
    EXPECT_TRUE(box->DrawSubset(*device, 0));
    EXPECT_TRUE(box->DrawSubset(*device, 1));
    EXPECT_FALSE(box->DrawSubset(*device, 2));  // no faces of that material
    // Two draws cover all 12 triangles of the box between materials 0 and 1.
    EXPECT_EQ(device->Stats().draws, 2u);
    EXPECT_EQ(device->Stats().primitives, 12u);
    EXPECT_EQ(device->GetFVF(), kFvfLit);
    // A mesh with no faces draws nothing and asks for no buffers.
    auto empty = Mesh::Create(0, 0, kFvfLit);
    EXPECT_FALSE(empty->DrawSubset(*device, 0));
    EXPECT_EQ(device->Stats().draws, 2u);
}
