#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "foundation/util.h"
#include "support/test_support.h"
#include "world/levelmodel.h"
#include "world/levelmodel_support.h"

using world_test::BoxRoom;
using world_test::MakeMesh;
using world_test::Tri;

namespace {

const Vec3 kSentinel(123, 456, 789);

void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A room from (-10, 0, -10) to (10, 10, 10), sides looking inwards, split
// into 2 x 2 quads per side (48 faces: the tree splits).
class RoomTest : public ::testing::Test {
protected:
    void SetUp() override { level_.BuildOctTree(MakeMesh(BoxRoom(Vec3(-10, 0, -10), Vec3(10, 10, 10), 2))); }

    bool Ray(const Vec3& origin, const Vec3& dir, float range) {
        hit_ = reflected_ = kSentinel;
        return level_.RayTest(&hit_, &reflected_, origin, dir, range);
    }

    world_test::QuietPrint quiet_;
    CLevelModel level_;
    Vec3 hit_, reflected_;
};

TEST_F(RoomTest, HitAtExactlyTheMaximumDistanceCounts) {
    ASSERT_TRUE(Ray(Vec3(0, 5, 1), Vec3(1, 0, 0), 10.0f));
    ExpectNear(hit_, Vec3(10, 5, 1));
    ExpectNear(reflected_, Vec3(-1, 0, 0));

    EXPECT_FALSE(Ray(Vec3(0, 5, 1), Vec3(1, 0, 0), 9.999f));
    EXPECT_EQ(hit_, kSentinel);
    EXPECT_EQ(reflected_, kSentinel);
}

TEST_F(RoomTest, DirectionLengthDoesNotScaleTheRange) {
    // Range is in world units whatever the direction's length.
    ASSERT_TRUE(Ray(Vec3(0, 5, 1), Vec3(0, -250, 0), 5.0f));
    ExpectNear(hit_, Vec3(0, 0, 1));
    ExpectNear(reflected_, Vec3(0, 250, 0), 1e-2f);
}

TEST_F(RoomTest, ReflectionKeepsTheLength) {
    ASSERT_TRUE(Ray(Vec3(1, 8, 2), Vec3(3, -4, 0), 100.0f));
    ExpectNear(hit_, Vec3(7, 0, 2));
    ExpectNear(reflected_, Vec3(3, 4, 0));
    EXPECT_NEAR(platform::Vec3Length(reflected_), 5.0f, 1e-4f);
}

TEST_F(RoomTest, BackFaceIsHitButNotReflected) {
    // From outside, the wall's back is struck; the bounce leaves the direction as it was.
    ASSERT_TRUE(Ray(Vec3(-30, 5, 3), Vec3(2, 0, 0), 100.0f));
    ExpectNear(hit_, Vec3(-10, 5, 3));
    EXPECT_EQ(reflected_, Vec3(2, 0, 0));
}

TEST_F(RoomTest, MissesLeaveTheOutputsAlone) {
    struct Case {
        Vec3 origin, dir;
        float range;
    } cases[] = {
        {{-30, 5, 3}, {-1, 0, 0}, 1000},  // pointing away
        {{0, 50, 0}, {1, 0, 0}, 1000},    // above the room
        {{0, 5, 0}, {0, 0, 0}, 1000},     // no direction
        {{0, 5, 0}, {0, 1, 0}, 4.99f},    // short of the ceiling
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Ray(c.origin, c.dir, c.range));
        EXPECT_EQ(hit_, kSentinel);
        EXPECT_EQ(reflected_, kSentinel);
    }
}

TEST_F(RoomTest, SharedEdgesAndCornersAreHit) {
    // The diagonal shared by a floor quad's two triangles: floor quad
    // (0..10, 0..10) has its diagonal from (0, 0, 0) to (10, 0, 10).
    ASSERT_TRUE(Ray(Vec3(5, 5, 5), Vec3(0, -1, 0), 100.0f));
    ExpectNear(hit_, Vec3(5, 0, 5));
    ExpectNear(reflected_, Vec3(0, 1, 0));
    // The edge between two quads of the floor (x = 0).
    ASSERT_TRUE(Ray(Vec3(0, 5, -3), Vec3(0, -1, 0), 100.0f));
    ExpectNear(hit_, Vec3(0, 0, -3));
    // The room's corner edge between two walls.
    ASSERT_TRUE(Ray(Vec3(0, 5, 0), Vec3(1, 0, 1), 100.0f));
    ExpectNear(hit_, Vec3(10, 5, 10));
}

TEST_F(RoomTest, NonFiniteRaysHitNothing) {
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        const char* what;
        Vec3 origin, dir;
    } cases[] = {
        {"NaN direction", {0, 5, 0}, {nan, -1, 0}},
        {"NaN origin", {0, nan, 0}, {0, -1, 0}},
        {"infinite direction", {0, 5, 0}, {0, -inf, 0}},
        {"infinite origin", {inf, 5, 0}, {-1, 0, 0}},
    };
    CMesh* copy = level_.GetCollisionCopy();
    const platform::Mesh& mesh = *copy->GetMesh();
    const uint16_t* t = mesh.Indices();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float u, v, d;
        for (uint32_t f = 0; f < mesh.NumFaces(); ++f)
            EXPECT_FALSE(platform::IntersectTriangle(mesh.Position(t[3 * f]), mesh.Position(t[3 * f + 1]),
                                                     mesh.Position(t[3 * f + 2]), c.origin, c.dir, &u, &v, &d))
                << f;
        platform::MeshHit hit;
        std::vector<platform::MeshHit> all;
        EXPECT_FALSE(mesh.Intersect(c.origin, c.dir, &hit, &all));
        EXPECT_TRUE(all.empty());
        EXPECT_FALSE(RayIntersectMesh(copy, Vec3(), nullptr, c.origin, c.dir, &d));
        EXPECT_FALSE(Ray(c.origin, c.dir, 1e30f));
        EXPECT_EQ(hit_, kSentinel);
    }
}

TEST(LevelModelTest, ZeroAreaFacesAreNeverHit) {
    // Faces whose three corners lie on one line, at random places and
    // slants, and rays aimed through that line from every side: rounding
    // must not turn the empty face into a hit.
    world_test::QuietPrint quiet;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1, 1), pos(-50, 50), len(0.5f, 5);
    std::vector<Tri> tris;
    for (int f = 0; f < 100; ++f) {
        Vec3 a(pos(rng), pos(rng), pos(rng)), d(unit(rng), unit(rng), unit(rng));
        float s = len(rng);
        tris.push_back(Tri{a, a + d * s, a + d * (s * (0.2f + std::fabs(unit(rng))))});
    }
    std::unique_ptr<CMesh> mesh(MakeMesh(tris));
    for (size_t f = 0; f < tris.size(); ++f) {
        const Tri& tri = tris[f];
        for (int r = 0; r < 300; ++r) {
            Vec3 on = tri.a + (tri.b - tri.a) * std::fabs(unit(rng));
            Vec3 dir(unit(rng), unit(rng), unit(rng));
            Vec3 origin = on - dir * (1 + std::fabs(unit(rng)) * 20);
            ASSERT_FALSE(platform::IntersectTriangle(tri.a, tri.b, tri.c, origin, dir, nullptr, nullptr, nullptr))
                << f << " " << r;
            ASSERT_FALSE(RayIntersectMesh(mesh.get(), Vec3(), nullptr, origin, dir)) << f << " " << r;
        }
    }
}

TEST(LevelModelTest, EmptyOrFacelessLevelAnswersNoHit) {
    world_test::QuietPrint quiet;
    Vec3 hit = kSentinel, reflected = kSentinel;
    CLevelModel level;
    EXPECT_FALSE(level.RayTest(&hit, &reflected, Vec3(), Vec3(1, 0, 0), 1e6f));
    EXPECT_FALSE(level.HasOctTree());

    // A mesh with no faces: a copy exists, and it answers no hit.
    CMesh* faceless = new CMesh();
    faceless->m_Mesh = platform::Mesh::Create(0, 0, platform::kFvfLit);
    ASSERT_TRUE(faceless->HasMesh());
    level.BuildOctTree(faceless);
    ASSERT_NE(level.GetCollisionCopy(), nullptr);
    EXPECT_FALSE(level.RayTest(&hit, &reflected, Vec3(), Vec3(1, 0, 0), 1e6f));
    EXPECT_EQ(hit, kSentinel);
    EXPECT_EQ(reflected, kSentinel);
    CObjectLists lists;
    level.CollectMeshesInBox(&lists, Vec3(), Vec3(1e6f, 1e6f, 1e6f));
    EXPECT_TRUE(lists.m_Meshes.empty());
}

// Random triangles (some huge, some tiny) inside a room whose sides are
// split into quads: faces in a plane and meeting at shared edges too.
std::vector<Tri> TriangleSoup(std::mt19937& rng) {
    std::uniform_real_distribution<float> pos(-50, 50), size(0.2f, 6), unit(-1, 1);
    std::vector<Tri> tris;
    for (int i = 0; i < 3000; ++i) {
        Vec3 c(pos(rng), pos(rng), pos(rng));
        float s = i % 100 == 0 ? 60.0f : size(rng);
        tris.push_back(Tri{c, c + Vec3(unit(rng), unit(rng), unit(rng)) * s, c + Vec3(unit(rng), unit(rng), unit(rng)) * s});
    }
    auto grid = BoxRoom(Vec3(-60, -60, -60), Vec3(60, 60, 60), 4);
    tris.insert(tris.end(), grid.begin(), grid.end());
    return tris;
}

TEST(LevelModelTest, RayTestMatchesTestingEveryFace) {
    // A soup of random triangles (some huge, some tiny), random rays: the
    // indexed test gives exactly what testing every face gives.
    world_test::QuietPrint quiet;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-50, 50), unit(-1, 1);
    CLevelModel level;
    level.BuildOctTree(MakeMesh(TriangleSoup(rng)));
    const platform::Mesh& copy = *level.GetCollisionCopy()->GetMesh();
    const CMeshGeometry& geometry = *level.GetCollisionCopy()->GetGeometry();

    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        Vec3 origin(pos(rng), pos(rng), pos(rng));
        Vec3 dir(unit(rng), unit(rng), unit(rng));
        if (i % 10 == 0) dir = Vec3(0, 0, unit(rng));  // along an axis
        if (i % 17 == 0) origin = Vec3(0, 0, float(i % 60));  // on planes of the grid
        float range = i % 3 == 0 ? 30.0f : 1000.0f;
        Vec3 hit = kSentinel, reflected = kSentinel;
        bool indexed = level.RayTest(&hit, &reflected, origin, dir, range);

        platform::MeshHit nearest;
        bool brute = copy.Intersect(origin, platform::Vec3Normalized(dir), &nearest) && nearest.distance <= range;
        ASSERT_EQ(indexed, brute) << i;
        if (!brute) continue;
        ++hits;
        EXPECT_EQ(hit, geometry.GetPointOnFace(nearest.face, nearest.u, nearest.v)) << i;
        Vec3 expect = dir;
        Vec3Reflect(&expect, *level.GetCollisionCopy()->m_FaceNormals[nearest.face]);
        EXPECT_EQ(reflected, expect) << i;
    }
    EXPECT_GT(hits, 1000);
}

TEST(LevelModelTest, SegmentTestOnFoundSectorsMatchesTestingEveryFace) {
    // Sectors found by the point query carry their face index; the segment
    // test through it records the same faces, vertices, normals and contacts
    // in the same order as testing every face of each sector.
    world_test::QuietPrint quiet;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-50, 50), unit(-1, 1), step(0.1f, 40);
    CLevelModel level;
    level.BuildOctTree(MakeMesh(TriangleSoup(rng)));

    size_t recorded = 0;
    for (int i = 0; i < 2000; ++i) {
        Vec3 points[4];
        points[0] = Vec3(pos(rng), pos(rng), pos(rng));
        if (i % 13 == 0) points[0] = Vec3(0, -60, float(i % 60));  // on the grid's floor
        for (int k = 1; k < 4; ++k) {
            Vec3 d(unit(rng), unit(rng), unit(rng));
            if (i % 10 == 0) d = Vec3(0, unit(rng), 0);
            points[k] = points[k - 1] + d * step(rng);
        }
        Vec3 offset(unit(rng), unit(rng), unit(rng));
        CObjectLists indexed;
        level.CollectMeshesInBox(&indexed, points[0], Vec3(20, 20, 20));
        ASSERT_EQ(indexed.m_SectorIndexes.size(), indexed.m_Meshes.size());
        CObjectLists brute;
        brute.m_Meshes = indexed.m_Meshes;  // no face index: every face is tested
        for (CMesh* sector : indexed.m_Meshes)
            ASSERT_EQ(CollideSegmentsWithMesh(&indexed, sector, points, 4, offset),
                      CollideSegmentsWithMesh(&brute, sector, points, 4, offset)) << i;
        ASSERT_EQ(indexed.m_Faces, brute.m_Faces) << i;
        ASSERT_EQ(indexed.m_Vertices, brute.m_Vertices) << i;
        ASSERT_EQ(indexed.m_Normals, brute.m_Normals) << i;
        ASSERT_EQ(indexed.m_Contacts, brute.m_Contacts) << i;
        EXPECT_EQ(indexed.m_AverageNormal, brute.m_AverageNormal) << i;
        recorded += indexed.FaceCount();
    }
    EXPECT_GT(recorded, 1000u);
}

TEST(LevelModelTest, LoadsFromFileAndReplacesTheLevel) {
    torvi_test::ScopedGameDir dir;
    dir.Write("map/room/room.x", world_test::ToXFile(BoxRoom(Vec3(-10, 0, -10), Vec3(10, 10, 10), 2)));
    dir.Write("map/small/small.x", world_test::ToXFile(BoxRoom(Vec3(-1, 0, -1), Vec3(1, 2, 1), 1)));
    world_test::QuietPrint quiet;

    CLevelModel level;
    EXPECT_TRUE(level.IsDead());  // the owner activates it
    ASSERT_TRUE(level.Load(GetProgramDir() + "map\\room\\room"));
    ASSERT_TRUE(level.HasOctTree());
    EXPECT_EQ(level.GetCollisionCopy()->GetMesh()->NumFaces(), 48u);
    Vec3 hit, reflected;
    ASSERT_TRUE(level.RayTest(&hit, &reflected, Vec3(0, 5, 0), Vec3(0, 0, 1), 100));
    ExpectNear(hit, Vec3(0, 5, 10));

    ASSERT_TRUE(level.Load(GetProgramDir() + "map\\small\\small"));
    EXPECT_NE(level.GetTextureCache(), nullptr);
    EXPECT_EQ(level.GetCollisionCopy()->GetMesh()->NumFaces(), 12u);
    EXPECT_TRUE(level.GetRoot()->IsLeaf());
    ASSERT_TRUE(level.RayTest(&hit, &reflected, Vec3(0, 1, 0), Vec3(0, 0, 1), 100));
    ExpectNear(hit, Vec3(0, 1, 1));

    // A missing file leaves the level empty.
    EXPECT_FALSE(level.Load(GetProgramDir() + "map\\none\\none"));
    EXPECT_FALSE(level.HasOctTree());
    EXPECT_EQ(level.GetCollisionCopy(), nullptr);
    EXPECT_FALSE(level.RayTest(&hit, &reflected, Vec3(0, 1, 0), Vec3(0, 0, 1), 100));
    level.Unload();  // twice is fine
}

// ---------------------------------------------------------------- segments

class SegmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A floor at y = 0 from (-10, -10) to (10, 10): two triangles sharing
        // the diagonal (-10, -10)-(10, 10).
        std::vector<Tri> tris;
        world_test::AddQuad(tris, {-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}, {0, 1, 0});
        mesh_.reset(MakeMesh(tris));
    }
    world_test::QuietPrint quiet_;
    std::unique_ptr<CMesh> mesh_;
};

TEST_F(SegmentTest, HitsWithinTheSegmentAndItsTolerance) {
    struct Case {
        const char* what;
        Vec3 from, to;
        bool hit;
    } cases[] = {
        {"crossing", {1, 2, -3}, {1, -2, -3}, true},
        {"ending on the floor", {1, 2, -3}, {1, 0, -3}, true},
        {"starting on the floor", {1, 0, -3}, {1, 2, -3}, true},
        {"ending just short", {1, 2, -3}, {1, 0.000005f, -3}, true},
        {"ending short", {1, 2, -3}, {1, 0.001f, -3}, false},
        {"above", {1, 2, -3}, {1, 1, -3}, false},
        {"beside", {11, 2, 0}, {11, -2, 0}, false},
        {"zero length on the floor", {1, 0, -3}, {1, 0, -3}, false},
    };
    for (const Case& c : cases) {
        CObjectLists lists;
        Vec3 points[2] = {c.from, c.to};
        EXPECT_EQ(CollideSegmentsWithMesh(&lists, mesh_.get(), points, 2, Vec3()), c.hit) << c.what;
        EXPECT_EQ(lists.FaceCount(), c.hit ? 1u : 0u) << c.what;
    }
}

TEST_F(SegmentTest, RecordsEachFaceOnceWithItsVerticesNormalAndContact) {
    // A zigzag through the same face three times, moved by an offset.
    Vec3 points[4] = {{2, 1, -5}, {2, -1, -5}, {3, 1, -5}, {3, -1, -5}};
    Vec3 offset(0, 0.5f, 0);  // the path now goes from 1.5 down to -0.5
    CObjectLists lists;
    ASSERT_TRUE(CollideSegmentsWithMesh(&lists, mesh_.get(), points, 4, offset));
    ASSERT_EQ(lists.FaceCount(), 1u);
    ASSERT_EQ(lists.m_Vertices.size(), 3u);
    ASSERT_EQ(lists.m_Contacts.size(), 1u);
    for (const Vec3& v : lists.m_Vertices) EXPECT_EQ(v.y, 0.0f);
    ExpectNear(lists.m_Normals[0], Vec3(0, 1, 0));
    ExpectNear(lists.m_AverageNormal, Vec3(0, 1, 0));
    // The first crossing starts above the floor: its contact is the hit point.
    ExpectNear(lists.m_Contacts[0], Vec3(2, 0, -5));
}

TEST_F(SegmentTest, ContactIsTheStartWhenItLiesBehindTheFace) {
    Vec3 points[2] = {{2, -1, -5}, {2, 1, -5}};
    CObjectLists lists;
    ASSERT_TRUE(CollideSegmentsWithMesh(&lists, mesh_.get(), points, 2, Vec3()));
    ExpectNear(lists.m_Contacts[0], Vec3(2, -1, -5));
}

TEST_F(SegmentTest, SharedEdgeRecordsBothFacesOnce) {
    Vec3 points[2] = {{1, 1, 1}, {1, -1, 1}};  // on the diagonal
    CObjectLists lists;
    ASSERT_TRUE(CollideSegmentsWithMesh(&lists, mesh_.get(), points, 2, Vec3()));
    ASSERT_EQ(lists.FaceCount(), 2u);
    EXPECT_NE(lists.m_Faces[0], lists.m_Faces[1]);
    // A second call records them again: faces count once per call.
    ASSERT_TRUE(CollideSegmentsWithMesh(&lists, mesh_.get(), points, 2, Vec3()));
    EXPECT_EQ(lists.FaceCount(), 4u);
}

TEST_F(SegmentTest, NothingWithoutMeshOrPoints) {
    CObjectLists lists;
    Vec3 points[2] = {{1, 1, 1}, {1, -1, 1}};
    EXPECT_FALSE(CollideSegmentsWithMesh(&lists, nullptr, points, 2, Vec3()));
    EXPECT_FALSE(CollideSegmentsWithMesh(&lists, mesh_.get(), nullptr, 2, Vec3()));
    EXPECT_FALSE(CollideSegmentsWithMesh(&lists, mesh_.get(), points, 1, Vec3()));
    CMesh empty;
    EXPECT_FALSE(CollideSegmentsWithMesh(&lists, &empty, points, 2, Vec3()));
    EXPECT_EQ(lists.FaceCount(), 0u);
}

TEST_F(SegmentTest, PathAndEdgeListOverloads) {
    CPointPath path;
    path.SetLimit(4);
    path.Push(Vec3(0, 3, 0));
    path.Push(Vec3(0, 1, 0));
    path.Push(Vec3(0, -1, 0));
    CObjectLists lists;
    EXPECT_TRUE(CollideSegmentsWithMesh(&lists, mesh_.get(), path, Vec3(4, 0, 2)));
    EXPECT_EQ(lists.FaceCount(), 1u);

    Vec3 a(5, 1, 5), b(5, -1, 5);
    std::vector<Vec3*> edges = {&a, &b};
    CObjectLists lists2;
    EXPECT_TRUE(CollideSegmentsWithMesh(&lists2, mesh_.get(), edges, Vec3()));
    EXPECT_FALSE(CollideSegmentsWithMesh(&lists2, mesh_.get(), edges, Vec3(0, 5, 0)));
}

}  // namespace

// ---------------------------------------------------------------- the sample arena

namespace {

TEST(ArenaTest, SampleArenaLoadsSplitsAndAnswersShots) {
    world_test::QuietPrint quiet;
    CLevelModel level;
    level.Activate();
    ASSERT_TRUE(level.Load(std::string(TORVI_SOURCE_DIR) + "/data/map\\arena\\arena"));
    CMesh* copy = level.GetCollisionCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(copy->GetMesh()->NumFaces(), 300u);
    // Every octant holds part of it: the floor and walls above y = 0, the pit below.
    int usable = 0;
    std::set<uint32_t> materials;
    for (COctTree* child : level.GetRoot()->m_Children) {
        ASSERT_NE(child, nullptr);
        if (!COctTree::IsSectorUsable(child->m_Sector)) continue;
        ++usable;
        EXPECT_EQ(child->m_Sector->GetMaterialCount(), 6u);
        const platform::Mesh& m = *child->m_Sector->GetMesh();
        materials.insert(m.Attributes(), m.Attributes() + m.NumFaces());
    }
    EXPECT_EQ(usable, 8);
    EXPECT_EQ(materials.size(), 6u);

    struct Shot {
        Vec3 from, dir, expect;
    } shots[] = {
        {{0, 1.7f, 0}, {0, -1, 0}, {0, -3, 0}},            // down into the pit
        {{0, 1.7f, -36}, {0, 0, 1}, {0, 1.7f, -27}},       // the crate
        {{-10, 1.7f, 0}, {-1, 0, 0}, {-40, 1.7f, 0}},      // the west wall
        {{-30, 1.7f, 20}, {1, 0, 0}, {-21.5f, 1.7f, 20}},    // a pillar
        {{32, 10, 32}, {0, -1, 0}, {32, 4, 32}},           // a platform's top
        {{32, 10, 16}, {0, -1, 0}, {32, 2, 16}},           // half way up a ramp
        {{10, 1.7f, 10}, {0, 1, 0}, {10, 12, 10}},          // the ceiling on the walls' tops
    };
    for (const Shot& s : shots) {
        Vec3 hit;
        Vec3 bounce;
        ASSERT_TRUE(level.RayTest(&hit, &bounce, s.from, s.dir, 1000)) << s.expect.x << " " << s.expect.z;
        ExpectNear(hit, s.expect);
    }
    // Up from above the ceiling: nothing.
    Vec3 hit, bounce;
    EXPECT_FALSE(level.RayTest(&hit, &bounce, Vec3(10, 13, 10), Vec3(0, 1, 0), 1000));

    // A player standing on the floor touches the floor's sectors only.
    CObjectLists lists;
    level.CollectMeshesInBox(&lists, Vec3(-30, 1, -30), Vec3(1, 1, 1));
    ASSERT_EQ(lists.m_Meshes.size(), 1u);
    EXPECT_EQ(lists.m_Meshes[0], level.GetRoot()->m_Children[6 - 4]->m_Sector);
}

}  // namespace
