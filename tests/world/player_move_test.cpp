// Movement input and collision with the arena's level model.
#include <algorithm>
#include <cmath>
#include <vector>

#include "player_support.h"
#include "render/mesh.h"

namespace player_test {
namespace {

TEST_F(PlayerTest, MoveStepEasesToTheInputVelocity) {
    struct Case {
        float x, y, z;
        uint8_t zoom;
        Vec3 velocity;
    };
    const float d = 0.2f / std::sqrt(2.0f);
    const Case cases[] = {
        {0, 0, 1, 1, Vec3(0, 0, 0.2f)},  {0, 0, -1, 1, Vec3(0, 0, -0.2f)}, {1, 0, 0, 1, Vec3(0.2f, 0, 0)},
        {-1, 0, 0, 1, Vec3(-0.2f, 0, 0)}, {0, 1, 0, 1, Vec3(0, 0.2f, 0)},   {0, 0, 1, 4, Vec3(0, 0, 0.1f)},
        {1, 0, 1, 1, Vec3(d, 0, d)},     {0, 0, 0, 1, Vec3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " zoom " << int(c.zoom));
        CPlayer p(0, true);
        p.State = CTask::kAlive;
        p.SetDirection(Vec3(0, 0, 10000));
        p.m_Zoom = c.zoom;
        p.MoveStep(c.x, c.y, c.z);
        for (int i = 0; i < 6; ++i) p.Frame();
        EXPECT_NEAR(p.Velocity.x, c.velocity.x, 1e-5f);
        EXPECT_NEAR(p.Velocity.y, c.velocity.y, 1e-5f);
        EXPECT_NEAR(p.Velocity.z, c.velocity.z, 1e-5f);
    }
    // Backwards is weighed 8000 against 10000 before the length is set.
    CPlayer p(0, true);
    p.SetDirection(Vec3(0, 0, 10000));
    p.MoveStep(1, 0, -1);
    EXPECT_NEAR(p.m_MoveVector.x / -p.m_MoveVector.z, 10000.0f / 8000.0f, 1e-4f);
}

TEST_F(PlayerTest, TurnMomentumIsClampedAndDecays) {
    CPlayer p(0, true);
    p.State = CTask::kAlive;
    for (int i = 0; i < 20; ++i) p.Turn(1, -1);
    EXPECT_FLOAT_EQ(p.m_TurnMomentum.y, 0.2f);
    EXPECT_FLOAT_EQ(p.m_TurnMomentum.x, -0.2f);
    p.Frame();
    EXPECT_FLOAT_EQ(p.m_TurnMomentum.y, 0.2f * 0.95f);
    for (int i = 0; i < 200; ++i) p.Frame();
    EXPECT_EQ(p.m_TurnMomentum, Vec3());
}

// The local player falls onto the arena floor and stays on it; a copy
// (which the level does not hold) falls through.
TEST_F(PlayerCollisionTest, FallingPlayerStopsOnTheFloor) {
    const Vec3 start(12, 4, 12);
    const float floor = FloorBelow(start);

    CPlayer local(-1, true);
    g_LocalPlayer = &local;
    local.SetCharacter(CPlayer::kKindNetwork, 1);
    local.State = CTask::kAlive;
    local.m_Mesh = &body;
    local.SetPosition(start);
    for (int i = 0; i < 120; ++i) {
        local.Velocity = Vec3(0, -0.2f, 0);
        local.Frame();
    }
    // Resting on the floor: the body's bottom (half its height below) at the floor.
    EXPECT_NEAR(local.Position.y, floor + 1.0f, 0.05f);
    const float rest = local.Position.y;
    local.Velocity = Vec3(0, -0.2f, 0);
    local.Frame();
    EXPECT_NEAR(local.Position.y, rest, 0.02f);

    CPlayer copy(1, true);
    copy.SetCharacter(CPlayer::kKindNetwork, 1);
    copy.State = CTask::kAlive;
    copy.m_Mesh = &body;
    copy.SetPosition(start);
    for (int i = 0; i < 120; ++i) {
        copy.Velocity = Vec3(0, -0.2f, 0);
        copy.Frame();
    }
    EXPECT_LT(copy.Position.y, floor - 10.0f);
}

// Walking into a wall: the body stops short of it. The wall is a direction
// from the spawn where rays at the body's foot, middle and head agree.
TEST_F(PlayerCollisionTest, WalkingPlayerStopsAtTheWall) {
    const float floor = FloorBelow(Vec3(12, 4, 12));
    const Vec3 start(12, floor + 1.05f, 12);
    Vec3 way, wall;
    for (const Vec3& d : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)}) {
        float lo = 1e9f, hi = -1e9f;
        Vec3 nearest;
        for (float h : {-0.9f, 0.0f, 0.9f}) {
            Vec3 hit, bounce;
            if (!kernel.m_LevelModel->RayTest(&hit, &bounce, start + Vec3(0, h, 0), d, 100.0f)) {
                lo = -1e9f;
                break;
            }
            const float dist = platform::Vec3Length(hit - start - Vec3(0, h, 0));
            if (dist < lo) nearest = hit;
            lo = std::min(lo, dist);
            hi = std::max(hi, dist);
        }
        if (lo > 2.0f && hi - lo < 0.5f) {
            way = d;
            wall = nearest;
            break;
        }
    }
    ASSERT_NE(way, Vec3()) << "no plain wall around the spawn";

    CPlayer local(-1, true);
    g_LocalPlayer = &local;
    local.State = CTask::kAlive;
    local.m_Mesh = &body;
    local.SetPosition(start);
    const float distance = platform::Vec3Length(wall - start);
    for (int i = 0; i < 100 + static_cast<int>(distance / 0.2f); ++i) {
        local.Velocity = way * 0.2f;
        local.Frame();
    }
    const float along = platform::Vec3Dot(local.Position - start, way);
    EXPECT_LT(along, distance);
    EXPECT_GT(along, distance - 1.0f);
}

// Pressing on the arena's outer wall for five seconds, anywhere along it
// (across the seams of its cells and the diagonals of their triangles, and
// beside the corner platform), never takes the body through it.
TEST_F(PlayerCollisionTest, PressingOnTheOuterWallNeverPassesIt) {
    CMesh flyer;
    ASSERT_TRUE(flyer.LoadX(std::string(TORVI_SOURCE_DIR) + "/data/model/fly_okari"));
    for (CMesh* mesh : {&body, &flyer})
    for (float x : {-23.29f, -20.0f, -16.0f, -12.5f, -8.3f, -3.9f, 0.7f, 4.0f, 9.6f, 15.2f}) {
        SCOPED_TRACE(x);
        SCOPED_TRACE(mesh == &body ? "box" : "fly_okari");
        const float floor = FloorBelow(Vec3(x, 4, -36));
        CPlayer local(-1, true);
        g_LocalPlayer = &local;
        local.State = CTask::kAlive;
        local.m_Mesh = mesh;
        local.SetPosition(Vec3(x, floor + 1.0f, -36));
        float farthest = 0.0f;
        for (int i = 0; i < 300; ++i) {
            local.Velocity = Vec3(0, 0, -0.2f);
            local.Frame();
            farthest = std::min(farthest, local.Position.z);
        }
        EXPECT_GT(local.Position.z, -40.0f);
        EXPECT_GT(farthest, -40.5f);
        g_LocalPlayer = nullptr;
    }
}

// Running at the outer walls, head on or sliding along them into the open
// corners, walking or dashing, and along the corner platform's side into
// the wall while leaning on the platform: no step leaves any of the body
// behind a wall by more than the push-out's slack.
TEST_F(PlayerCollisionTest, NoRunLeavesTheBodyBehindTheOuterWall) {
    CMesh flyer;
    ASSERT_TRUE(flyer.LoadX(std::string(TORVI_SOURCE_DIR) + "/data/model/fly_okari"));
    struct Wall {
        Vec3 start, inward, along;  // 1.5 from the wall; the wall's normal; the way to an open corner
    };
    const Wall walls[] = {
        {Vec3(10, 0, -38.5f), Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {Vec3(38.5f, 0, -10), Vec3(-1, 0, 0), Vec3(0, 0, -1)},
        {Vec3(-10, 0, 38.5f), Vec3(0, 0, -1), Vec3(-1, 0, 0)},
        {Vec3(-38.5f, 0, 10), Vec3(1, 0, 0), Vec3(0, 0, 1)},
    };
    struct Run {
        Vec3 start, velocity;
    };
    std::vector<Run> runs;
    for (const Wall& w : walls)
        for (float speed : {0.2f, CPlayer::kChargeLimit})
            for (float degrees : {0.0f, 30.0f, 60.0f}) {
                const float a = degrees * 3.14159265f / 180.0f;
                runs.push_back({w.start, (w.inward * -std::cos(a) + w.along * std::sin(a)) * speed});
            }
    // Beside the corner platform (its side at x = -24), pressed lightly on it.
    runs.push_back({Vec3(-23.29f, 0, -36), Vec3(-0.0006f, 0, -0.2f)});
    runs.push_back({Vec3(-23.3f, 0, -36), Vec3(-0.002f, 0, -0.2f)});

    constexpr float kSlack = 0.05f;
    for (CMesh* mesh : {&body, &flyer})
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << (mesh == &body ? "box" : "fly_okari") << " from " << run.start.x
                                            << "," << run.start.z << " at " << run.velocity.x << ","
                                            << run.velocity.z);
            CPlayer local(-1, true);
            g_LocalPlayer = &local;
            local.State = CTask::kAlive;
            local.m_Mesh = mesh;
            local.SetPosition(run.start + Vec3(0, FloorBelow(run.start + Vec3(0, 4, 0)) - mesh->m_Min.y + 0.05f, 0));
            float worst = -1e9f;
            for (int i = 0; i < 60; ++i) {
                local.Velocity = run.velocity;
                local.Frame();
                const Vec3 lo = local.Position + mesh->m_Min, hi = local.Position + mesh->m_Max;
                worst = std::max({worst, -40.0f - lo.x, hi.x - 40.0f, -40.0f - lo.z, hi.z - 40.0f});
            }
            EXPECT_LE(worst, kSlack);
            g_LocalPlayer = nullptr;
        }
}

// Nothing collides while the player is not alive, has no body or the level has no tree.
TEST_F(PlayerCollisionTest, NoCollisionWithoutBodyLifeOrTree) {
    CPlayer local(-1, true);
    g_LocalPlayer = &local;
    local.State = CTask::kAlive;
    const Vec3 inFloor(12, FloorBelow(Vec3(12, 4, 12)), 12);
    local.SetPosition(inFloor);
    EXPECT_FALSE(local.CollideWithLevel());  // no mesh
    local.m_Mesh = &body;
    local.State = CTask::kWaiting;
    EXPECT_FALSE(local.CollideWithLevel());
    local.State = CTask::kAlive;
    EXPECT_TRUE(local.CollideWithLevel());
    kernel.m_LevelModel->Unload();
    local.SetPosition(inFloor);
    EXPECT_FALSE(local.CollideWithLevel());
}

// The arena is closed above: no climb, jump or upward dash lifts a body
// over its walls.
TEST_F(PlayerCollisionTest, NoBodyRisesOverTheArenaWalls) {
    CMesh flyer;
    ASSERT_TRUE(flyer.LoadX(std::string(TORVI_SOURCE_DIR) + "/data/model/fly_okari"));
    // Every spawn point, the pit, a platform's top, a pillar's top and a
    // wall's foot; rising straight up (the jump key), up into a wall, and
    // dashing up steeply.
    const Vec3 starts[] = {Vec3(-30, 1, 30), Vec3(30, 1, -30), Vec3(0, 1, -34), Vec3(0, 1, 34), Vec3(-34, 1, 0),
                           Vec3(34, 1, 0),   Vec3(32, 5, 32),  Vec3(-32, 5, -32), Vec3(0, -2, 0), Vec3(20, 11.5f, 20),
                           Vec3(38.5f, 1, 0.3f)};
    const float dash = CPlayer::kChargeLimit;
    const Vec3 velocities[] = {Vec3(0, 0.2f, 0),        Vec3(0.1f, 0.17f, 0),    Vec3(0, 0.17f, -0.1f),
                               Vec3(0, dash, 0),        Vec3(dash * 0.2f, dash * 0.98f, 1e-4f),
                               Vec3(-1e-6f, dash * 0.7f, dash * 0.7f)};
    constexpr float kWallTop = 12.0f, kSlack = 0.05f;
    for (CMesh* mesh : {&body, &flyer})
        for (const Vec3& start : starts)
            for (const Vec3& v : velocities) {
                SCOPED_TRACE(testing::Message() << (mesh == &body ? "box" : "fly_okari") << " from " << start.x << ","
                                                << start.y << "," << start.z << " at " << v.x << "," << v.y << ","
                                                << v.z);
                CPlayer local(-1, true);
                g_LocalPlayer = &local;
                local.State = CTask::kAlive;
                local.m_Mesh = mesh;
                local.SetPosition(start);
                float highest = -1e9f;
                for (int i = 0; i < 200; ++i) {
                    local.Velocity = v;
                    local.Frame();
                    highest = std::max(highest, local.Position.y + mesh->m_Max.y);
                }
                EXPECT_LE(highest, kWallTop + kSlack);
                EXPECT_LT(std::fabs(local.Position.x), 40.0f);
                EXPECT_LT(std::fabs(local.Position.z), 40.0f);
                g_LocalPlayer = nullptr;
            }
}

}  // namespace
}  // namespace player_test
