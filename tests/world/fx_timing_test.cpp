// Effect timings: the explosion sprite's cells, smoke opacity, sparks,
// explosions by kind and the thrown bomb's bounce and death.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/tasklist.h"
#include "foundation/random.h"
#include "fx_support.h"
#include "levelmodel_support.h"
#include "render/device_fixture.h"
#include "render/texture.h"
#include "world/bomb.h"
#include "world/effect.h"
#include "world/levelmodel.h"
#include "world/smoke.h"
#include "world/spark.h"
#include "world/spawner.h"
#include "world/trace.h"

namespace {

// Counts the tasks whose dynamic type is T or derives from T, using dynamic_cast. A list with no
// match gives 0.
template <class T>
int CountIn(const CTaskList& list) {
    int n = 0;
    for (CTask* t : list)
        if (dynamic_cast<T*>(t)) ++n;
    return n;
}

// Seeding g_Random makes spark spread and other random picks repeat from run to run. The global
// bomb manager and effect list point at this fixture's members. TearDown clears them before those
// members are destroyed, and restores g_ImpactSparkCount to 6 and g_BombSmokeInterval to 5,
// because tests change both.
class FxTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Random.Seed(1234);
        g_BombManager = &bombs;
        g_EffectList = &sparks;
    }
    void TearDown() override {
        TaskListClear(g_EffectTasks);
        g_BombManager = nullptr;
        g_EffectList = nullptr;
        g_ImpactSparkCount = 6;
        g_BombSmokeInterval = 5;
    }
    CBombManager bombs;
    CEffectList sparks;
};

}  // namespace

TEST_F(FxTest, BombShowsSixteenCellsThreeFramesEachAndOneSmoke) {
    bombs.Spawn(Vec3(1, 2, 3), 5.0f);
    std::vector<int> shown;
    int smokeFrame = -1;
    // The 100-frame cap ends the loop even if the bomb never dies. m_Cell is read before Frame, so
    // each entry is the cell that frame drew: 0,0,0,1,1,1 and so on, up to CBomb::kCells times
    // three entries.
    for (int frame = 1; frame <= 100 && !bombs.m_Bombs.empty(); ++frame) {
        shown.push_back(bombs.m_Bombs[0]->m_Cell);  // the cell this frame draws
        bombs.Frame();
        // Only the first frame after which any effect task exists is recorded. Frames 13 to 15
        // draw cell 4, so the smoke comes from the step leaving cell 4.
        if (smokeFrame < 0 && !g_EffectTasks.empty()) smokeFrame = frame;
    }
    std::vector<int> expected;
    for (int c = 0; c < CBomb::kCells; ++c) expected.insert(expected.end(), 3, c);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(bombs.m_Bombs.empty());  // deleted in the step it died
    ASSERT_EQ(g_EffectTasks.size(), 1u);
    EXPECT_EQ(CountIn<CExpandFadeEffect>(g_EffectTasks), 1);
    EXPECT_EQ(smokeFrame, 15);  // the step that moves on to cell 5
    EXPECT_EQ(g_EffectTasks[0]->Position, Vec3(1, 2, 3));
}

// Here the manager itself is killed before any step. Ten frames then leave the bomb exactly as
// spawned: still listed, cell 0 and Age -1.
TEST_F(FxTest, BombManagerStepsBombsOnlyWhileAlive) {
    bombs.Spawn(Vec3(), 1.0f);
    bombs.Kill();
    for (int i = 0; i < 10; ++i) bombs.Frame();
    ASSERT_EQ(bombs.m_Bombs.size(), 1u);
    EXPECT_EQ(bombs.m_Bombs[0]->m_Cell, 0);
    EXPECT_EQ(bombs.m_Bombs[0]->Age, -1);
}

TEST(FxCells, CellRectanglesOnSheetsOfEightColumns) {
    struct Case {
        int cell, width, height;
        float u0, v0, u1, v1;
    };
    // Each case lists cell, sheet size and the expected corners. A 1024 wide sheet with eight
    // columns gives cells 0.125 wide, and 256 high gives two rows of 0.5. Cell 5 is column 5 of
    // row 0, so u runs from 0.625 to 0.75. Cell 15 is column 7 of row 1.
    const Case cases[] = {
        {0, 1024, 256, 0, 0, 0.125f, 0.5f},         {5, 1024, 256, 0.625f, 0, 0.75f, 0.5f},
        {8, 1024, 256, 0, 0.5f, 0.125f, 1},         {15, 1024, 256, 0.875f, 0.5f, 1, 1},
        {0, 64, 64, 0, 0, 1, 1},  // smaller than a cell: one cell, never a division by zero
    };
    for (const Case& c : cases) {
        float u0, v0, u1, v1;
        CBomb::CellRect(c.cell, c.width, c.height, &u0, &v0, &u1, &v1);
        EXPECT_FLOAT_EQ(u0, c.u0) << c.cell;
        EXPECT_FLOAT_EQ(v0, c.v0) << c.cell;
        EXPECT_FLOAT_EQ(u1, c.u1) << c.cell;
        EXPECT_FLOAT_EQ(v1, c.v1) << c.cell;
    }
}

TEST_F(FxTest, SmokeAppearsOverThirtyFramesThenFadesOverAHundredAndTwenty) {
    CExpandFadeEffect smoke;
    EXPECT_TRUE(smoke.IsWaiting());
    EXPECT_EQ(smoke.Billboard, 1);
    EXPECT_NEAR(platform::Vec3Length(smoke.Velocity), 0.025f, 1e-6f);

    struct Look {
        float opacity, grey, size;
    };
    std::vector<Look> looks;  // what each frame draws
    // The look is read before each Frame, and the 1000-entry cap stops a smoke that never dies.
    // There are 30 waiting frames and 120 fading ones, which overlap by one.
    while (!smoke.IsDead() && looks.size() < 1000) {
        Look l{};
        smoke.GetLook(&l.opacity, &l.grey);
        l.size = smoke.m_Size;
        looks.push_back(l);
        smoke.Frame();
    }
    // The update that ends the wait also counts the first fade frame.
    ASSERT_EQ(looks.size(), 149u);
    EXPECT_EQ(looks[0].opacity, 0.0f);  // invisible at its first frame
    EXPECT_EQ(looks[0].grey, 0.0f);
    // While waiting, opacity is i / 30 * 0.75 at entry i, which is why entry 0 is 0. Once fading,
    // it is remaining / 120 * 0.75, going from 119 / 120 down to 1 / 120.
    EXPECT_NEAR(looks[29].opacity, (1 - 1 / 30.0f) * 0.75f, 1e-5f);  // black, nearly 0.75
    EXPECT_NEAR(looks[30].opacity, 119 / 120.0f * 0.75f, 1e-5f);     // fading from here
    EXPECT_NEAR(looks[148].opacity, 1 / 120.0f * 0.75f, 1e-5f);
    EXPECT_FLOAT_EQ(looks[148].grey, 0.5f);
    float most = 0;
    for (size_t i = 0; i < looks.size(); ++i) {
        most = std::max(most, looks[i].opacity);
        if (i > 0 && i < 30) {
            EXPECT_GT(looks[i].opacity, looks[i - 1].opacity) << i;
        } else if (i > 30) {
            EXPECT_LT(looks[i].opacity, looks[i - 1].opacity) << i;
            EXPECT_GE(looks[i].grey, looks[i - 1].grey) << i;
        }
        // The size starts at 5 and grows by 1% per frame, so entry 100 is about 5 * 1.01^100,
        // roughly 13.5. The tolerance is relative so that it scales with the size.
        EXPECT_NEAR(looks[i].size, 5.0f * std::pow(1.01f, float(i)), 1e-3f * looks[i].size) << i;
    }
    EXPECT_LE(most, 0.75f);
    EXPECT_GT(most, 0.74f);
    // Grey: black while f > 0.3 falls towards 0.3, then a steady 0.5.
    float o, g;
    // Setting State and FadeTimer directly probes GetLook at chosen points of the fade without
    // stepping. At 60 of 120, f is 0.5 and (0.5 - 0.3) / 0.7 is about 0.286, so grey is about
    // 0.357.
    smoke.State = CTask::kFading;
    smoke.FadeTimer = {120, 120};
    smoke.GetLook(&o, &g);
    EXPECT_NEAR(g, 0.0f, 1e-6f);
    smoke.FadeTimer = {60, 120};
    smoke.GetLook(&o, &g);
    EXPECT_NEAR(g, (1 - 0.2f * 1.4285715f) * 0.5f, 1e-6f);
    smoke.FadeTimer = {24, 120};
    smoke.GetLook(&o, &g);
    EXPECT_FLOAT_EQ(g, 0.5f);
}

TEST_F(FxTest, SparkFallsTrailsThreeStepsAndLivesFifteenFrames) {
    // The starting speed is 0.5 along the given direction. Each frame takes 0.004 from the
    // vertical velocity.
    CSpark* spark = sparks.SpawnSparks(Vec3(0, 10, 0), Vec3(1, 0, 0), 0, 0, 0.2f, 0.4f, 0.6f, 0);
    EXPECT_NEAR(platform::Vec3Length(spark->Velocity), 0.5f, 1e-6f);
    EXPECT_NEAR(spark->Velocity.x, 0.5f, 1e-6f);  // no spread: along the direction
    EXPECT_EQ(spark->GetTailPoint(), Vec3(0, 10, 0));
    std::vector<Vec3> positions{spark->Position};
    for (int frame = 1; frame <= 5; ++frame) {
        const float vy = spark->Velocity.y;
        sparks.Frame();
        EXPECT_NEAR(spark->Velocity.y, vy - 0.004f, 1e-6f);
        positions.push_back(spark->Position);
        // The tail is the position three frames back, held at the spawn point until three frames
        // have passed. At frame 4 there are five positions, so the tail is positions[1].
        const size_t back = positions.size() > 3 ? positions.size() - 4 : 0;
        EXPECT_EQ(spark->GetTailPoint(), positions[back]) << frame;
    }
    // Fifteen frames in all: by then the list has removed the dead spark.
    for (int frame = 6; frame <= 15; ++frame) sparks.Frame();
    EXPECT_TRUE(sparks.m_Sparks.empty());
}

TEST_F(FxTest, SparksSpreadWithinTheirCone) {
    const Vec3 direction(0, 0, 3);
    // Each of the 200 draws uses the fixture's seeded generator. The normalised velocity must stay
    // within 60 degrees of +z, because cos 60 is 0.5.
    for (int i = 0; i < 200; ++i) {
        CSpark* s = sparks.SpawnSparks(Vec3(), direction, 0.5f, 0.5f, 1, 1, 1, 0);
        const float c = platform::Vec3Dot(platform::Vec3Normalized(s->Velocity), Vec3(0, 0, 1));
        // Each angle within a quarter turn of pi: the worst corner is 60 degrees off.
        EXPECT_GE(c, 0.5f - 1e-5f);
    }
}

TEST_F(FxTest, ExplosionsByKind) {
    struct Case {
        int kind, sparkCount;
        size_t sparks;
        int blasts;
    };
    // The columns are kind, g_ImpactSparkCount, expected sparks and expected blasts. Kind 1 gives
    // two sparks whatever the count. Kind 200 gives the count and no blast. Kinds 0 and 3 give the
    // count and one blast.
    const Case cases[] = {
        {1, 6, 2, 1},    // bomb: two sparks and a blast
        {200, 6, 6, 0},  // hit: the spark count, no blast
        {200, 0, 0, 0},  // sparks off
        {3, 4, 4, 1},    // shot impact
        {0, 2, 2, 1},
    };
    for (const Case& c : cases) {
        g_ImpactSparkCount = c.sparkCount;
        SpawnExplosion(Vec3(1, 1, 1), Vec3(0, 1, 0), c.kind);
        EXPECT_EQ(sparks.m_Sparks.size(), c.sparks) << c.kind;
        EXPECT_EQ(CountIn<CBlastEffect>(g_EffectTasks), c.blasts) << c.kind;
        for (CSpark* s : sparks.m_Sparks) EXPECT_EQ(s->FadeTimer.total, 15);
        // The test requires every effect task from an explosion to be a blast that fades over 15
        // frames at opacity 0.2.
        for (CTask* t : g_EffectTasks) {
            EXPECT_EQ(t->FadeTimer.total, 15);
            auto* blast = dynamic_cast<CBlastEffect*>(t);
            ASSERT_NE(blast, nullptr);
            EXPECT_FLOAT_EQ(blast->m_Opacity, 0.2f);
        }
        // Sparks and tasks are emptied after each case so counts do not carry into the next one.
        DeletePtrVector(sparks.m_Sparks);
        TaskListClear(g_EffectTasks);
    }
}

TEST_F(FxTest, SpawnersStartTheFadeAndAppendToTheEffectList) {
    CTask* blast = CEffectSpawner::SpawnBlast(Vec3(1, 0, 0), Vec3(0, 0, 1), 2, 1, 0.5f, 0, 0, 20);
    CTask* arc = CEffectSpawner::SpawnArc(Vec3(), Vec3(1, 0, 0), Vec3(0, 0.5f, 0), 30);
    CTask* flash = CEffectSpawner::SpawnFlash(Vec3());
    CTask* burst = CEffectSpawner::SpawnHitSparks(Vec3(), 10);
    CTask* smoke = CEffectSpawner::SpawnSmoke(Vec3(), 99);
    // The spawners append in call order, so the blast comes first and the smoke fifth. The flash's
    // fade length comes from CFlashSprite::kFrames rather than an argument. The 99 passed to the
    // smoke does not show up in its 30-frame wait.
    ASSERT_EQ(g_EffectTasks.size(), 5u);
    EXPECT_EQ(g_EffectTasks[0], blast);
    EXPECT_EQ(g_EffectTasks[4], smoke);
    EXPECT_EQ(blast->FadeTimer.total, 20);
    EXPECT_EQ(arc->FadeTimer.total, 30);
    EXPECT_EQ(flash->FadeTimer.total, CFlashSprite::kFrames);
    EXPECT_EQ(burst->FadeTimer.total, 10);
    EXPECT_TRUE(smoke->IsWaiting());  // smoke keeps its own timing
    EXPECT_EQ(smoke->WaitTimer.total, 30);
    // After ten steps the burst, with a fade of 10, is dead, while the blast, with a fade of 20,
    // is still alive.
    for (int i = 0; i < 10; ++i) StepTaskList(g_EffectTasks);
    EXPECT_TRUE(burst->IsDead());
    EXPECT_FALSE(blast->IsDead());
}

TEST(FxShapes, BlastShrinksWithItsFade) {
    // With direction +z and size 2, the corners lie in the z = 0 plane at (±2, ±2).
    CBlastEffect blast(Vec3(0, 0, 1), 2.0f, 1, 1, 1);
    Vec3 c[4];
    blast.GetCorners(c);
    // A square across the direction, half-extent 2 along each of its axes.
    for (const Vec3& p : c) {
        EXPECT_NEAR(p.z, 0, 1e-5f);
        EXPECT_NEAR(std::fabs(p.x), 2, 1e-5f);
        EXPECT_NEAR(std::fabs(p.y), 2, 1e-5f);
    }
    // Corners 0 and 3, and 1 and 2, are opposite each other. The edges from corner 0 meet at a
    // right angle.
    EXPECT_NEAR(platform::Vec3Length(c[0] + c[3]), 0, 1e-5f);  // strip order: opposite corners
    EXPECT_NEAR(platform::Vec3Length(c[1] + c[2]), 0, 1e-5f);
    EXPECT_NEAR(platform::Vec3Dot(c[1] - c[0], c[2] - c[0]), 0, 1e-5f);
    // One update of a four-frame fade leaves 3 / 4 of it, so every corner moves to 0.75 of its
    // distance from the centre.
    blast.FadeOut(4);
    blast.Update();  // 3 of 4 left
    Vec3 d[4];
    blast.GetCorners(d);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(platform::Vec3Length(d[i] - c[i] * 0.75f), 0, 1e-5f);
}

TEST(FxShapes, SlashArcSweepsThreeQuartersOfATurn) {
    CPlayerEffect arc;
    // All rim points, including the closing one at kTriangles, lie 5 from the centre. Point 0 is
    // straight down -z.
    for (int k = 0; k <= CPlayerEffect::kTriangles; ++k)
        EXPECT_NEAR(platform::Vec3Length(arc.GetRimPoint(k)), 5.0f, 1e-4f) << k;
    const Vec3 first = arc.GetRimPoint(0), last = arc.GetRimPoint(16);
    EXPECT_NEAR(first.z, -5, 1e-5f);
    EXPECT_NEAR(platform::Vec3Dot(first, last), 0, 1e-3f);  // 270 degrees apart
    // Rim alpha rises to 240 at point 16 and scales linearly with the fade: at 0.5 it gives 120.
    EXPECT_EQ(CPlayerEffect::RimAlpha(0, 1), 0u);
    EXPECT_EQ(CPlayerEffect::RimAlpha(16, 1), 240u);
    EXPECT_EQ(CPlayerEffect::RimAlpha(16, 0.5f), 120u);
}

TEST(FxShapes, HitSparkRaysStartAtTheCentre) {
    // A fixed seed makes the random ray directions repeatable.
    g_Random.Seed(7);
    CHitSparkBurst burst;
    // Each ray is three vertices: the centre, an inner point sqrt(116), about 10.77, out in the z
    // = 0 plane, and an outer point 8 beyond it.
    for (int i = 0; i < CHitSparkBurst::kRays; ++i) {
        EXPECT_EQ(burst.m_Vertices[i * 3].position, Vec3());
        const Vec3& a = burst.m_Vertices[i * 3 + 1].position;
        const Vec3& b = burst.m_Vertices[i * 3 + 2].position;
        EXPECT_NEAR(platform::Vec3Length(a), std::sqrt(116.0f), 1e-3f);
        EXPECT_NEAR(platform::Vec3Length(b - a), 8.0f, 1e-3f);
        EXPECT_EQ(a.z, 0.0f);
    }
}

TEST(FxTrail, KeepsSixtyFourPointsAndWeighsPiecesInFloatingPoint) {
    CTrail trail;
    Vec3 v(0, 0, 0.1f);
    trail.SetVelocity(&v);
    // The trail moves 0.1 along z per frame. After 100 frames only the newest 64 points remain, so
    // the oldest is 63 steps, or 6.3, behind the current position.
    for (int i = 0; i < 100; ++i) trail.Frame();
    EXPECT_EQ(trail.m_Points.Size(), 64u);
    EXPECT_NEAR(trail.m_Points.At(63).z, trail.Position.z, 1e-6f);
    EXPECT_NEAR(trail.m_Points.At(0).z, trail.Position.z - 6.3f, 1e-4f);
    // PieceShare(i, n) works out to i / (n + 1) in floating point, so piece 0 gets no weight and
    // piece 62 of 64 gets 62 / 65.
    EXPECT_FLOAT_EQ(CTrail::PieceShare(0, 64), 0.0f);
    EXPECT_FLOAT_EQ(CTrail::PieceShare(32, 64), 32.0f / 65.0f);
    EXPECT_FLOAT_EQ(CTrail::PieceShare(62, 64), 62.0f / 65.0f);
}

// ---- the thrown bomb ----

namespace {

class FallingTest : public FxTest {
protected:
    // Loading activates the level and builds its oct tree from the room's triangles, with printing
    // silenced while it does.
    void Load(const std::vector<world_test::Tri>& tris) {
        world_test::QuietPrint quiet;
        level.Activate();
        level.BuildOctTree(world_test::MakeMesh(tris));
    }
    CFallingEffect* Throw(const Vec3& position, const Vec3& velocity, float bounce, int frames) {
        // Every throw uses a Direction of +z and the given bounce factor and life in frames.
        return CEffectSpawner::SpawnFalling(&level, bounce, position, Vec3(0, 0, 1), velocity, frames);
    }
    CLevelModel level;
};

}  // namespace

TEST_F(FallingTest, BouncesOffTheFloorOnceAndNotWhileMovingAway) {
    Load(world_test::BoxRoom(Vec3(-50, -10, -50), Vec3(50, 40, 50)));
    g_BombSmokeInterval = 0;
    // The floor is at y = -10. Falling at 0.5 from -9.2, the bomb reaches the floor within two
    // steps. The bounce reverses the velocity after drift and halves it, and later frames only add
    // the drift.
    CFallingEffect* bomb = Throw(Vec3(0, -9.2f, 0), Vec3(0, -0.5f, 0), 0.5f, 600);
    int bounces = 0;
    for (int frame = 0; frame < 12; ++frame) {
        const Vec3 before = bomb->Velocity;
        bomb->Frame();
        const Vec3 fallen = before + g_DriftVector;
        if (bomb->Velocity.y > 0 && before.y < 0) {
            ++bounces;
            EXPECT_NEAR(bomb->Velocity.y, -fallen.y * 0.5f, 1e-4f);
        } else {
            EXPECT_NEAR(bomb->Velocity.y, fallen.y, 1e-6f) << frame;  // only the drift
        }
    }
    EXPECT_EQ(bounces, 1);
    EXPECT_GT(bomb->Position.y, -10.0f);
}

TEST_F(FallingTest, CrossingAFaceFromBehindDoesNotBounce) {
    Load(world_test::BoxRoom(Vec3(-50, -10, -50), Vec3(50, 40, 50)));
    g_BombSmokeInterval = 0;
    // Starting below the floor and moving up, the bomb passes through the floor's back. Each frame
    // only takes 0.004 from vy, even when the bounce factor is 1.
    CFallingEffect* bomb = Throw(Vec3(0, -11, 0), Vec3(0, 0.6f, 0), 1.0f, 600);
    for (int frame = 0; frame < 6; ++frame) {
        const float vy = bomb->Velocity.y;
        bomb->Frame();
        EXPECT_NEAR(bomb->Velocity.y, vy - 0.004f, 1e-6f) << frame;
    }
}

TEST_F(FallingTest, HitsInSeveralSectorsBounceOnlyOnceAStep) {
    // Four floor quads meet under the bomb, each in its own sector.
    Load(world_test::BoxRoom(Vec3(-50, -10, -50), Vec3(50, 40, 50), 2));
    // Passing 2 to BoxRoom splits the floor, so the root has children and the probe at the floor's
    // centre finds at least two meshes.
    ASSERT_FALSE(level.GetRoot()->IsLeaf());
    CObjectLists probe;
    level.CollectMeshesInBox(&probe, Vec3(0, -10, 0), Vec3(1, 1, 1));
    ASSERT_GE(probe.m_Meshes.size(), 2u);
    g_BombSmokeInterval = 0;
    CFallingEffect* bomb = Throw(Vec3(0, -9.2f, 0), Vec3(0, -0.5f, 0), 0.8f, 600);
    bomb->Frame();  // above the floor still
    ASSERT_LT(bomb->Velocity.y, 0);
    // After two drift steps vy is -0.508. One reversal scaled by 0.8 gives 0.4064, whereas
    // applying the bounce once per sector hit would give a different value.
    const float expected = (0.5f + 2 * 0.004f) * 0.8f;
    bomb->Frame();
    EXPECT_NEAR(bomb->Velocity.y, expected, 1e-4f);  // turned once, scaled once
    bomb->Frame();
    EXPECT_NEAR(bomb->Velocity.y, expected - 0.004f, 1e-4f);
}

TEST_F(FallingTest, FastBombsBounceOffFloorsAndWallsInsteadOfPassing) {
    // A bomb covers up to a whole throw's speed in a step; the sectors of
    // every face its tested path crosses are looked at, not only those
    // within the margin of where it is now.
    Load(world_test::BoxRoom(Vec3(-50, -10, -50), Vec3(50, 40, 50), 2));
    g_BombSmokeInterval = 0;
    const Vec3 directions[] = {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {0.6f, -0.8f, 0}};
    for (float speed : {0.5f, 1.0f, 2.0f, 4.0f, 8.0f})
        for (const Vec3& d : directions) {
            SCOPED_TRACE(::testing::Message() << "speed " << speed << " along " << d.x << "," << d.y << "," << d.z);
            // Starting 1.3 steps short of the face it is thrown at.
            const float gap = 1.3f * speed;
            Vec3 start;
            if (d.y < 0) start.y = -10 + gap * -d.y;
            else if (d.x > 0) start.x = 50 - gap * d.x;
            else start.z = -50 + gap * -d.z;
            CFallingEffect* bomb = Throw(start, d * speed, 0.5f, 600);
            int bounces = 0;
            for (int frame = 0; frame < 8; ++frame) {
                const float along = platform::Vec3Dot(bomb->Velocity, d);
                bomb->Frame();
                if (along > 0 && platform::Vec3Dot(bomb->Velocity, d) < 0) ++bounces;
            }
            EXPECT_EQ(bounces, 1);
            EXPECT_TRUE(BoxContainsPoint(bomb->Position, Vec3(-50, -10, -50), Vec3(50, 40, 50)))
                << bomb->Position.x << "," << bomb->Position.y << "," << bomb->Position.z;
            // Killing each bomb stops it from acting while the next case runs.
            bomb->Kill();
        }
}

TEST_F(FallingTest, SmokesByTheIntervalAndExplodesOnceWhenItDies) {
    g_BombSmokeInterval = 5;
    // No level has been loaded for this throw, and the bomb starts well above any floor. It dies
    // after exactly its 20 frames.
    CFallingEffect* bomb = Throw(Vec3(0, 100, 0), Vec3(), 1.0f, 20);
    int frames = 0;
    while (!bomb->IsDead() && frames < 100) {
        bomb->Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 20);
    // Dying spawns one bomb sprite of scale 5 at the final position and one flash.
    EXPECT_EQ(CountIn<CExpandFadeEffect>(g_EffectTasks), 4);  // ages 0, 5, 10, 15
    EXPECT_EQ(bombs.m_Bombs.size(), 1u);
    EXPECT_FLOAT_EQ(bombs.m_Bombs[0]->m_Scale, 5.0f);
    EXPECT_EQ(bombs.m_Bombs[0]->Position, bomb->Position);
    EXPECT_EQ(CountIn<CFlashSprite>(g_EffectTasks), 1);
    bomb->Kill();  // already dead: no second explosion
    EXPECT_EQ(bombs.m_Bombs.size(), 1u);
    EXPECT_EQ(CountIn<CFlashSprite>(g_EffectTasks), 1);
}

TEST_F(FallingTest, SpinsAboutTheVerticalAndFallsWithoutALevel) {
    g_BombSmokeInterval = 0;
    // With no level there is nothing to hit. Fifty drift steps of -0.004 give vy = -0.2, while
    // Direction turns within the horizontal plane.
    CFallingEffect* bomb = CEffectSpawner::SpawnFalling(nullptr, 1, Vec3(), Vec3(0, 0, 1), Vec3(0.1f, 0, 0), 100);
    for (int i = 0; i < 50; ++i) bomb->Frame();
    EXPECT_NEAR(bomb->Velocity.y, -0.2f, 1e-5f);
    EXPECT_NEAR(bomb->Direction.y, 0, 1e-3f);
    // Fifty turns of 0.01 pi: a quarter turn.
    EXPECT_NEAR(platform::Vec3Dot(platform::Vec3Normalized(bomb->Direction), Vec3(0, 0, 1)), 0, 1e-3f);
}

// ---- on the null device ----

namespace {

class FxDrawTest : public render_test::RendererFixture {
protected:
    // The resource manager may have been created by MakeTexture, so it is deleted and nulled
    // before the renderer's own teardown.
    void TearDown() override {
        TaskListClear(g_EffectTasks);
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        render_test::RendererFixture::TearDown();
    }
    // The last draw's raw vertex bytes are copied into whole UnlitVertex records. Any bytes left
    // over are dropped.
    std::vector<UnlitVertex> LastVertices() {
        const platform::GfxLastDraw& d = dev_->Stats().lastDraw;
        std::vector<UnlitVertex> v(d.vertices.size() / sizeof(UnlitVertex));
        std::memcpy(v.data(), d.vertices.data(), v.size() * sizeof(UnlitVertex));
        return v;
    }
};

}  // namespace

TEST_F(FxDrawTest, BombDrawsItsCellOfTheSheet) {
    RENDERER_OPEN(false);
    CTexture sheet;
    // Cell 9 on a 1024 x 256 sheet is column 1 of row 1, so u runs from 0.125 to 0.25 and v from
    // 0.5 to 1. A bomb of size 4 spans 4 across.
    sheet.SetSize(1024, 256);
    CBomb bomb(Vec3(), 4.0f, &sheet);
    bomb.m_Cell = 9;
    dev_->ResetStats();
    bomb.Frame();
    const std::vector<UnlitVertex> v = LastVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].u, 0.125f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[3].u, 0.25f);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f);
    EXPECT_FLOAT_EQ(v[1].position.x - v[0].position.x, 4.0f);
    EXPECT_EQ(bc_->m_BlendMode, 1);  // additive
}

TEST_F(FxDrawTest, SmokeIsInvisibleAtItsFirstFrame) {
    RENDERER_OPEN(false);
    world_test::MakeTexture(dir_.path(), kSmokeTexture);
    CExpandFadeEffect smoke;
    dev_->ResetStats();
    // The first frame has opacity 0 and draws nothing. On the second, alpha is 1 / 30 * 0.75 * 255
    // = 6.375, which truncates to 6.
    smoke.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
    smoke.Frame();
    ASSERT_EQ(dev_->Stats().draws, 1u);
    EXPECT_EQ(LastVertices()[0].diffuse >> 24, uint32_t((1 - 29 / 30.0f) * 0.75f * 255));
}

TEST_F(FxDrawTest, TracePiecesGrowMoreOpaqueTowardsTheNewest) {
    RENDERER_OPEN(false);
    CTrail trail;
    trail.m_Style = CTrail::kStyleLine;
    Vec3 v(0, 0, 0.1f);
    trail.SetVelocity(&v);
    // Sixty-four updates fill all 64 points. The frame then draws 63 pieces, one draw call each,
    // and the newest piece's alpha is 62 / 65 * 255, which truncates to 243.
    for (int i = 0; i < 64; ++i) trail.Update();
    dev_->ResetStats();
    trail.Frame();  // draws 63 pieces of the 64 points, then adds a point
    EXPECT_EQ(dev_->Stats().draws, 63u);
    // The newest piece: 62 / 65 opaque (integer arithmetic would give 0).
    EXPECT_EQ(LastVertices()[0].diffuse >> 24, uint32_t(62.0f / 65.0f * 255.0f));
    trail.m_Style = 7;  // no such style: nothing
    dev_->ResetStats();
    trail.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
}

TEST_F(FxDrawTest, SparksAndBurstsFadeWithTheirEffect) {
    RENDERER_OPEN(false);
    CEffectList list;
    list.SpawnSparks(Vec3(), Vec3(1, 0, 0), 0, 0, 1, 1, 1, 0);
    list.SpawnSparks(Vec3(), Vec3(0, 1, 0), 0, 0, 1, 1, 1, 0);
    dev_->ResetStats();
    list.Frame();
    // Each live spark is drawn with its own draw call.
    EXPECT_EQ(dev_->Stats().draws, 2u);
    CHitSparkBurst burst;
    // One update of a four-frame fade draws the burst at 3 / 4. The 16 triangles take 48 vertices,
    // and vertex 7 is black with alpha 191, from 0.75 * 255.
    burst.FadeOut(4);
    burst.Update();
    burst.Frame();  // drawn at 3 / 4
    const std::vector<UnlitVertex> v = LastVertices();
    ASSERT_EQ(v.size(), 48u);
    EXPECT_EQ(v[7].diffuse, uint32_t(0.75f * 255) << 24);
    EXPECT_EQ(dev_->Stats().lastDraw.primitiveCount, 16u);
}
