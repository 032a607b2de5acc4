/*
 * Builds level meshes from small flat triangles whose centroids are placed exactly, then checks
 * how the octree divides them among its eight children. Octants are numbered by centroid against
 * the tree's centre: x at or above it adds 1, z below adds 2, y below adds 4, so a value on the
 * centre counts as upper. Twelve faces stay as one leaf holding the loaded mesh; more split into
 * eight child sectors, while a collision copy keeps the whole level. Further tests check the log
 * lines for empty sectors, that each sector's box is the box of its own faces, and that
 * CollectMeshesInBox returns only sectors whose box meets the point grown by the margin, edges
 * included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "world/levelmodel.h"
#include "world/levelmodel_support.h"

using world_test::MakeMesh;
using world_test::Tri;

namespace {

// A small triangle with its centroid exactly at c.
Tri TriAt(const Vec3& c, uint32_t attribute = 0) {
    // Centroid: x (-0.5 + 1 - 0.5) / 3 = 0, z (-0.5 + 0 + 0.5) / 3 = 0, so it lies exactly at c,
    // flat in y.
    return Tri{c + Vec3(-0.5f, 0, -0.5f), c + Vec3(1, 0, 0), c + Vec3(-0.5f, 0, 0.5f), attribute};
}

// The faces' own box.
void FacesBox(const CMesh& mesh, Vec3* mn, Vec3* mx) {
    // Needs at least one face, since the box starts from the first index's position.
    const platform::Mesh& m = *mesh.GetMesh();
    *mn = *mx = m.Position(m.Indices()[0]);
    // Walks index entries rather than vertices, so vertices of the shared array that this sector's
    // faces don't use never widen the box.
    for (uint32_t i = 0; i < m.NumFaces() * 3; ++i) {
        Vec3 p = m.Position(m.Indices()[i]);
        *mn = Vec3(std::min(mn->x, p.x), std::min(mn->y, p.y), std::min(mn->z, p.z));
        *mx = Vec3(std::max(mx->x, p.x), std::max(mx->y, p.y), std::max(mx->z, p.z));
    }
}

class OctTreeTest : public ::testing::Test {
protected:
    world_test::QuietPrint quiet_;
};

TEST_F(OctTreeTest, TwelveFacesStayWholeThirteenSplit) {
    std::vector<Tri> tris;
    // Centroids run from (-18, -6, 6) to (18, 6, -6); i = 6 sits on the origin, spreading the
    // faces across the octants.
    for (int i = 0; i < 13; ++i) tris.push_back(TriAt(Vec3(float(i * 3 - 18), float(i - 6), float(6 - i))));

    CLevelModel twelve;
    CMesh* whole = MakeMesh(std::vector<Tri>(tris.begin(), tris.begin() + 12));
    twelve.BuildOctTree(whole);
    ASSERT_NE(twelve.GetRoot(), nullptr);
    EXPECT_TRUE(twelve.GetRoot()->IsLeaf());
    EXPECT_EQ(twelve.GetRoot()->m_Depth, 0);
    // Below the split threshold the root's sector is the very mesh passed in, not a copy.
    EXPECT_EQ(twelve.GetRoot()->m_Sector, whole);  // the loaded mesh itself

    CLevelModel thirteen;
    thirteen.BuildOctTree(MakeMesh(tris));
    COctTree* root = thirteen.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_Depth, 1);
    EXPECT_EQ(root->m_Sector, nullptr);
    uint32_t faces = 0;
    for (COctTree* child : root->m_Children) {
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(child->IsLeaf());
        ASSERT_NE(child->m_Sector, nullptr);
        // An empty child's sector may have no mesh, so only present meshes add faces.
        if (child->m_Sector->GetMesh()) faces += child->m_Sector->GetMesh()->NumFaces();
    }
    EXPECT_EQ(faces, 13u);
    // The collision copy keeps the whole level.
    ASSERT_NE(thirteen.GetCollisionCopy(), nullptr);
    EXPECT_EQ(thirteen.GetCollisionCopy()->GetMesh()->NumFaces(), 13u);
}

// (0, -1, -1) gives 7: x on the centre counts as upper (odd), and y and z below add 4 and 2.
TEST_F(OctTreeTest, OctantRuleCountsTheCentreAsUpper) {
    struct Case {
        Vec3 p;
        int octant;
    } cases[] = {
        {{0, 0, 0}, 1},      {{-1, 1, 1}, 0},   {{1, 1, 1}, 1},    {{-1, 1, -1}, 2}, {{1, 1, -1}, 3},
        {{-1, -1, 1}, 4},    {{1, -1, 1}, 5},   {{-1, -1, -1}, 6}, {{1, -1, -1}, 7},
        {{0, -1, -1}, 7},    // x on the centre: odd
        {{-1, 0, -1}, 2},    // y on the centre: 0..3
        {{-1, -1, 0}, 4},    // z on the centre: 0, 1, 4, 5
    };
    for (const Case& c : cases) EXPECT_EQ(COctTree::Octant(c.p, Vec3()), c.octant) << c.p.x << " " << c.p.y << " " << c.p.z;
    // Offsets follow the same numbering.
    Vec3 q(1, 2, 3);
    // OctantOffset(i, q) must land in octant i for every i, matching the numbering above.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(COctTree::Octant(COctTree::OctantOffset(i, q), Vec3()), i);
}

TEST_F(OctTreeTest, SplitSendsCentroidsOnTheCentreUpwards) {
    // One face per case, centroids on the origin's planes; the tree is
    // centred on the origin whatever the level's box.
    std::vector<Tri> tris = {TriAt({0, 0, 0}), TriAt({0, -5, -5}), TriAt({-5, 0, -5}), TriAt({-5, -5, 0})};
    // Nine faces far below raise the total to 13, one over the twelve that stay whole, so the tree
    // splits.
    for (int i = 0; i < 9; ++i) tris.push_back(TriAt({-20, -20, -20}));
    CLevelModel level;
    level.BuildOctTree(MakeMesh(tris));
    COctTree* root = level.GetRoot();
    ASSERT_NE(root, nullptr);
    std::vector<uint32_t> counts(8, 0);
    for (int i = 0; i < 8; ++i)
        if (COctTree::IsSectorUsable(root->m_Children[i]->m_Sector))
            counts[size_t(i)] = root->m_Children[i]->m_Sector->GetMesh()->NumFaces();
    // Origin goes to 1; (0, -5, -5) is x upper, y and z below, so 7; (-5, 0, -5) gives 2; (-5, -5,
    // 0) gives 4; the nine go to 6.
    EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 1, 0, 1, 0, 9, 1}));
}

TEST_F(OctTreeTest, EmptyOctantsAreLoggedAndNeverReturned) {
    // Everything in +x +y +z: only octant 1 holds faces.
    std::vector<Tri> tris;
    // Centroids at x 10 to 29 with y = z = 10 all fall in octant 1, and twenty faces force a
    // split.
    for (int i = 0; i < 20; ++i) tris.push_back(TriAt(Vec3(10.0f + float(i), 10, 10)));
    world_test::PrintCapture capture;
    CLevelModel level;
    level.BuildOctTree(MakeMesh(tris));
    const auto& lines = world_test::PrintCapture::Lines();
    for (int i = 0; i < 8; ++i) {
        // Each of the other seven octants must log this exact line.
        bool empty = std::find(lines.begin(), lines.end(), " -> Sector " + std::to_string(i) + " is Empty.") !=
                     lines.end();
        EXPECT_EQ(empty, i != 1) << i;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "COctTree::SplitModel8(...)"), lines.end());

    CObjectLists lists;
    // Even a margin covering everything returns only octant 1's sector; empty sectors are never
    // listed.
    level.CollectMeshesInBox(&lists, Vec3(0, 0, 0), Vec3(1e6f, 1e6f, 1e6f));
    ASSERT_EQ(lists.m_Meshes.size(), 1u);
    EXPECT_EQ(lists.m_Meshes[0], level.GetRoot()->m_Children[1]->m_Sector);
}

TEST_F(OctTreeTest, EverySectorBoxIsTheBoxOfItsFaces) {
    // Faces scattered over all octants, sharing one big vertex array.
    std::vector<Tri> tris = world_test::BoxRoom(Vec3(-30, -10, -20), Vec3(50, 40, 25), 3);
    tris.push_back(TriAt({2, 3, 4}));
    CLevelModel level;
    level.BuildOctTree(MakeMesh(tris));
    ASSERT_NE(level.GetRoot(), nullptr);
    int usable = 0;
    for (COctTree* child : level.GetRoot()->m_Children) {
        ASSERT_NE(child, nullptr);
        if (!COctTree::IsSectorUsable(child->m_Sector)) continue;
        ++usable;
        Vec3 mn, mx;
        FacesBox(*child->m_Sector, &mn, &mx);
        EXPECT_EQ(child->m_Sector->m_Min, mn);
        EXPECT_EQ(child->m_Sector->m_Max, mx);
    }
    // The room's walls plus the one triangle near the origin put faces in all eight octants.
    EXPECT_EQ(usable, 8);
}

TEST_F(OctTreeTest, PointQueryFindsOnlyNearbySectorsAndHonoursTheMargin) {
    // Two clusters far apart: (+x +y +z) near (40, 40, 40) and (-x -y -z) near (-40, -40, -40).
    std::vector<Tri> tris;
    for (int i = 0; i < 8; ++i) {
        tris.push_back(TriAt(Vec3(40.0f + float(i), 40, 40)));
        tris.push_back(TriAt(Vec3(-40.0f - float(i), -40, -40)));
    }
    CLevelModel level;
    level.BuildOctTree(MakeMesh(tris));
    // By the octant rule the +x +y +z cluster is child 1 and the -x -y -z cluster is child 6.
    CMesh* upper = level.GetRoot()->m_Children[1]->m_Sector;
    CMesh* lower = level.GetRoot()->m_Children[6]->m_Sector;
    ASSERT_TRUE(COctTree::IsSectorUsable(upper));
    ASSERT_TRUE(COctTree::IsSectorUsable(lower));

    struct Case {
        Vec3 point, margin;
        std::vector<CMesh*> expect;
    } cases[] = {
        {{44, 40, 40}, {0, 0, 0}, {upper}},
        {{0, 0, 0}, {0, 0, 0}, {}},                          // between the clusters: nothing
        {{44, 43, 40}, {0, 2.9f, 0}, {}},                    // 3 above the faces (flat in y)
        {{44, 43, 40}, {0, 3.0f, 0}, {upper}},               // margin reaches exactly
        {{44, 40, 45}, {0, 0, 4.5f}, {upper}},               // the box ends at z 40.5
        {{0, 0, 0}, {100, 100, 100}, {upper, lower}},        // child order 1 before 6
    };
    // The upper faces span y = 40 and z 39.5 to 40.5; 43 - 2.9 = 40.1 misses, while 43 - 3.0 = 40
    // and 45 - 4.5 = 40.5 touch, so reaching the box exactly counts.
    for (const Case& c : cases) {
        CObjectLists lists;
        level.CollectMeshesInBox(&lists, c.point, c.margin);
        EXPECT_EQ(lists.m_Meshes, c.expect) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST_F(OctTreeTest, WholeLevelLeafIsReturnedAndEmptyModelAnswersNothing) {
    CLevelModel level;
    CObjectLists lists;
    // An unbuilt level has no tree and returns no sectors.
    level.CollectMeshesInBox(&lists, Vec3(), Vec3(1e6f, 1e6f, 1e6f));
    EXPECT_TRUE(lists.m_Meshes.empty());

    std::vector<Tri> tris = {TriAt({1, 1, 1}), TriAt({-3, -3, -3})};
    level.BuildOctTree(MakeMesh(tris));
    // Two faces stay as one leaf whose box runs from (-3.5, -3, -3.5) to (2, 1, 1.5), so the
    // origin with zero margin lies inside it.
    level.CollectMeshesInBox(&lists, Vec3(), Vec3(0, 0, 0));
    ASSERT_EQ(lists.m_Meshes.size(), 1u);
    EXPECT_EQ(lists.m_Meshes[0], level.GetRoot()->m_Sector);
}

}  // namespace
