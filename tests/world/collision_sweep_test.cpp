// Whole runs of player bodies and thrown bombs in the arena and in a closed
// room: from any start inside, in any direction (with off-axis parts as
// small as 1e-8), at any speed and bounce factor, nothing ever gets out of
// the level or sinks into it, a body keeps moving wherever it is free to,
// and a bomb that has come to rest lies on the floor.
//
// Each sweep runs a table of starts x directions x speeds and a number of
// random runs drawn from the same kinds of starts and directions. A longer
// sweep by hand: TORVI_SWEEP_SCALE=100 multiplies the random runs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "levelmodel_support.h"
#include "player_support.h"
#include "render/mesh.h"
#include "world/bomb.h"
#include "world/camera.h"
#include "world/effect.h"
#include "world/levelmodel.h"
#include "world/modelobject.h"
#include "world/spawner.h"

namespace player_test {
namespace {

constexpr float kBig = 1e6f;
constexpr float kPi = 3.14159265f;

int SweepScale() {
    const char* s = std::getenv("TORVI_SWEEP_SCALE");
    const int n = s ? std::atoi(s) : 1;
    return n > 0 ? n : 1;
}

struct Box {
    Vec3 lo, hi;
};

// A level described apart from its mesh: the solid boxes it is made of,
// wedges (a ramp rising along z from y = 0 to `rise`), and where the level
// may or may not be closed above (a ceiling that another version of the
// level has). A body overlaps a solid when its box reaches into it.
struct Oracle {
    std::vector<Box> solids;
    struct Ramp {
        Box box;  // lo.z .. hi.z, rising towards `highZ`
        float highZ, rise;
    };
    std::vector<Ramp> ramps;
    float openAbove = kBig;  // above this nothing is known (open sky or a ceiling)

    static float Overlap(const Box& a, const Box& b) {
        return std::min({a.hi.x - b.lo.x, b.hi.x - a.lo.x, a.hi.y - b.lo.y, b.hi.y - a.lo.y, a.hi.z - b.lo.z,
                         b.hi.z - a.lo.z});
    }
    // How deep the box reaches into the level's solid (<= 0: not at all).
    float Depth(const Box& b) const {
        float worst = -kBig;
        for (const Box& s : solids) worst = std::max(worst, Overlap(b, s));
        for (const Ramp& r : ramps) {
            float across = Overlap(b, r.box);
            if (across <= 0) continue;
            const float z = r.highZ > r.box.lo.z ? std::min(b.hi.z, r.box.hi.z) : std::max(b.lo.z, r.box.lo.z);
            const float top = r.rise * (1.0f - std::fabs(r.highZ - z) / (r.box.hi.z - r.box.lo.z));
            worst = std::max(worst, std::min(across, (top - b.lo.y) * 0.97f));
        }
        return worst;
    }
    // Whether the box touches nothing, the ramps' whole boxes and what lies
    // above the open height counting as solid.
    bool Free(const Box& b) const {
        if (b.hi.y >= openAbove) return false;
        for (const Box& s : solids)
            if (Overlap(b, s) > 0) return false;
        for (const Ramp& r : ramps)
            if (Overlap(b, r.box) > 0) return false;
        return true;
    }
};

Box Around(const Vec3& p, const Vec3& lo, const Vec3& hi) { return {p + lo, p + hi}; }
// The box a body collides as: that of its mesh's box edge lines.
Box BodyBox(const CMesh& mesh) {
    Box b{*mesh.m_BoxEdgeLines.front(), *mesh.m_BoxEdgeLines.front()};
    for (const Vec3* p : mesh.m_BoxEdgeLines) {
        b.lo = Vec3(std::min(b.lo.x, p->x), std::min(b.lo.y, p->y), std::min(b.lo.z, p->z));
        b.hi = Vec3(std::max(b.hi.x, p->x), std::max(b.hi.y, p->y), std::max(b.hi.z, p->z));
    }
    return b;
}
// The box both boxes lie in: one moved from the first to the second sweeps it.
Box Spanning(const Box& a, const Box& b) {
    return {Vec3(std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)),
            Vec3(std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z))};
}
Box Grown(Box b, float m) {
    b.lo -= Vec3(m, m, m);
    b.hi += Vec3(m, m, m);
    return b;
}

// The shipped arena (tools/gen_arena.py): an 80 x 80 floor at y = 0 walled
// 12 high, a 16 x 16 pit 3 deep, two corner platforms 4 high with ramps,
// four pillars and two crates; over the walls' tops either open or closed
// by a ceiling, as the level model shows.
Oracle Arena(CLevelModel& model) {
    Oracle o;
    auto add = [&](Vec3 lo, Vec3 hi) { o.solids.push_back({lo, hi}); };
    const float wallTop = 12.0f;
    add({-kBig, -kBig, -kBig}, {-40, wallTop, kBig});
    add({40, -kBig, -kBig}, {kBig, wallTop, kBig});
    add({-kBig, -kBig, -kBig}, {kBig, wallTop, -40});
    add({-kBig, -kBig, 40}, {kBig, wallTop, kBig});
    add({-40, -kBig, -40}, {40, 0, -8});
    add({-40, -kBig, 8}, {40, 0, 40});
    add({-40, -kBig, -8}, {-8, 0, 8});
    add({8, -kBig, -8}, {40, 0, 8});
    add({-8, -kBig, -8}, {8, -3, 8});
    add({24, 0, 24}, {40, 4, 40});
    add({-40, 0, -40}, {-24, 4, -24});
    for (float px : {-20.0f, 20.0f})
        for (float pz : {-20.0f, 20.0f}) add({px - 1.5f, 0, pz - 1.5f}, {px + 1.5f, 10, pz + 1.5f});
    for (float pz : {-26.0f, 26.0f}) add({-3, 0, pz - 1}, {3, 2, pz + 1});
    o.ramps.push_back({{{28, 0, 8}, {36, 4, 24}}, 24, 4});
    o.ramps.push_back({{{-36, 0, -24}, {-28, 4, -8}}, -24, 4});
    Vec3 hit, bounce;
    if (model.RayTest(&hit, &bounce, Vec3(12, 6, -12), Vec3(0, 1, 0), 100.0f) && std::fabs(hit.y - wallTop) < 1e-3f)
        add({-kBig, wallTop, -kBig}, {kBig, kBig, kBig});
    else
        o.openAbove = wallTop;
    return o;
}

// A closed room from (-40, 0, -40) to (40, 12, 40), each side 10 x 10 quads
// (a seam every 8 units, one on each axis line).
const Vec3 kRoomLo(-40, 0, -40), kRoomHi(40, 12, 40);
// A closed box: solid all round it.
Oracle ClosedBox(const Box& b) {
    Oracle o;
    o.solids = {{{-kBig, -kBig, -kBig}, {b.lo.x, kBig, kBig}}, {{b.hi.x, -kBig, -kBig}, {kBig, kBig, kBig}},
                {{-kBig, -kBig, -kBig}, {kBig, b.lo.y, kBig}}, {{-kBig, b.hi.y, -kBig}, {kBig, kBig, kBig}},
                {{-kBig, -kBig, -kBig}, {kBig, kBig, b.lo.z}}, {{-kBig, -kBig, b.hi.z}, {kBig, kBig, kBig}}};
    return o;
}
Oracle Room() { return ClosedBox({kRoomLo, kRoomHi}); }

// The same room floored with strips 80 long and 0.08 wide along x, each two
// long thin triangles that start at one of their sharp corners: moves along
// it meet the floor at grazing angles.
CMesh* StripFloorRoom() {
    std::vector<world_test::Tri> tris;
    for (const world_test::Tri& t : world_test::BoxRoom(kRoomLo, kRoomHi, 1))
        if (!(t.a.y == kRoomLo.y && t.b.y == kRoomLo.y && t.c.y == kRoomLo.y)) tris.push_back(t);
    constexpr int kStrips = 1000;
    auto edge = [](int i) { return kRoomLo.z + (kRoomHi.z - kRoomLo.z) * float(i) / float(kStrips); };
    const Vec3 up(0, 1, 0);
    for (int i = 0; i < kStrips; ++i) {
        const Vec3 a(kRoomLo.x, kRoomLo.y, edge(i)), b(kRoomHi.x, kRoomLo.y, edge(i)),
            c(kRoomHi.x, kRoomLo.y, edge(i + 1)), d(kRoomLo.x, kRoomLo.y, edge(i + 1));
        tris.push_back(world_test::Facing(a, b, c, up));
        tris.push_back(world_test::Facing(c, d, a, up));
    }
    world_test::QuietPrint quiet;
    return world_test::MakeMesh(tris);
}

struct Trip {
    Vec3 start, velocity;
    float bounce = 1.0f;  // bombs only
    std::string Describe() const {
        std::ostringstream s;
        s.precision(9);
        s << "from (" << start.x << ", " << start.y << ", " << start.z << ") at (" << velocity.x << ", "
          << velocity.y << ", " << velocity.z << ") bounce " << bounce;
        return s.str();
    }
};

// Off-axis parts a move picks up from turning and rounding.
const float kOffAxis[] = {0.0f, 1e-8f, -5.2e-8f, 1e-6f, -1e-4f, 1e-3f};

// A direction at `degrees` round y with the off-axis part added across it
// and a vertical part.
Vec3 Heading(float degrees, float offAxis, float vertical) {
    const float a = degrees * kPi / 180.0f;
    const Vec3 along(std::sin(a), 0, std::cos(a)), across(std::cos(a), 0, -std::sin(a));
    return along + across * offAxis + Vec3(0, vertical, 0);
}

// Random runs: a start from the given ones or anywhere the box fits, an
// angle often on the axes, an off-axis part from the table, a speed.
std::vector<Trip> RandomTrips(std::mt19937& rng, int count, const Oracle& level, const Box& room,
                            const std::vector<Vec3>& starts, const Vec3& lo, const Vec3& hi,
                            const std::vector<float>& speeds, const std::vector<float>& verticals, float minBounce) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto pick = [&](size_t n) { return size_t(unit(rng) * float(n)) % n; };
    std::vector<Trip> runs;
    while (int(runs.size()) < count) {
        Trip r;
        if (unit(rng) < 0.5f) {
            r.start = starts[pick(starts.size())];
        } else {
            r.start = Vec3(room.lo.x + unit(rng) * (room.hi.x - room.lo.x),
                           room.lo.y + unit(rng) * (room.hi.y - room.lo.y),
                           room.lo.z + unit(rng) * (room.hi.z - room.lo.z));
            if (unit(rng) < 0.5f) r.start.x = 0.0f;  // the spawn line
        }
        if (level.Depth(Around(r.start, lo, hi)) > -0.02f) continue;
        const float degrees = unit(rng) < 0.5f ? 90.0f * float(pick(4)) : 360.0f * unit(rng);
        const float speed = speeds[pick(speeds.size())] * (unit(rng) < 0.5f ? 1.0f : 0.2f + 0.8f * unit(rng));
        r.velocity = Heading(degrees, kOffAxis[pick(std::size(kOffAxis))], verticals[pick(verticals.size())]) * speed;
        r.bounce = minBounce + (1.0f - minBounce) * unit(rng);
        runs.push_back(r);
    }
    return runs;
}

// ---------------------------------------------------------------- bodies

class BodySweepTest : public PlayerCollisionTest {
protected:
    void SetUp() override {
        PlayerCollisionTest::SetUp();
        ASSERT_TRUE(flyer.LoadX(std::string(TORVI_SOURCE_DIR) + "/data/model/fly_okari"));
    }

    // Runs the body for `steps` steps, holding the run's velocity, and
    // reports the first step that leaves it in the level's solid by more
    // than the push-out's slack, or holds it still along an axis that was free.
    std::string Fly(CMesh* mesh, const Trip& run, const Oracle& level, int steps) {
        constexpr float kSlack = 0.05f;
        const Box shape = BodyBox(*mesh);
        CPlayer local(-1, true);
        g_LocalPlayer = &local;
        local.State = CTask::kAlive;
        local.m_Mesh = mesh;
        local.SetPosition(run.start);
        std::string fault;
        int still = 0;  // steps in a row that left the body where it was
        for (int i = 0; i < steps && fault.empty() && still < 3; ++i) {
            const Vec3 before = local.Position;
            local.Velocity = run.velocity;
            local.Frame();
            const Vec3 moved = local.Position - before;
            // Held still (pressed into a corner), the steps to come repeat this one.
            still = platform::Vec3Length(moved) < 1e-5f ? still + 1 : 0;
            // Out over the walls of a level open above, nothing more to meet.
            if (local.Position.y + shape.lo.y > level.openAbove + 2) break;
            std::ostringstream s;
            s.precision(9);
            const float depth = level.Depth(Around(local.Position, shape.lo, shape.hi));
            if (!(depth <= kSlack) || !platform::Vec3IsFinite(local.Position)) {
                s << "step " << i << ": in the level's solid by " << depth;
            } else {
                // Each axis along which the body could move alone, as far
                // as the others that could also go with it: there it must.
                auto freeAlong = [&](const Vec3& step) {
                    return level.Free(Grown(
                        Spanning(Around(before, shape.lo, shape.hi), Around(before + step, shape.lo, shape.hi)), 0.1f));
                };
                Vec3 open;
                for (int a = 0; a < 3; ++a) {
                    Vec3 step;
                    (&step.x)[a] = (&run.velocity.x)[a];
                    if (std::fabs((&step.x)[a]) >= 1e-3f && freeAlong(step)) (&open.x)[a] = (&step.x)[a];
                }
                // With the others as far as they did go (a body let down
                // onto a ledge it slid over is held up by it).
                Vec3 whole = open;
                for (int a = 0; a < 3; ++a)
                    if ((&open.x)[a] == 0) (&whole.x)[a] = (&moved.x)[a];
                if (freeAlong(whole))
                    for (int a = 0; a < 3; ++a) {
                        const float v = (&open.x)[a], d = (&moved.x)[a];
                        if (v != 0 && !(d * v >= 0.5f * v * v)) {
                            s << "step " << i << ": stuck on axis " << a << ", moved " << d << " of " << v;
                            break;
                        }
                    }
            }
            fault = s.str();
            if (!fault.empty()) {
                s << " at (" << local.Position.x << ", " << local.Position.y << ", " << local.Position.z << ")";
                fault = s.str();
            }
        }
        g_LocalPlayer = nullptr;
        return fault;
    }

    // Every run of the table with both bodies; the faults found, one a line.
    void Sweep(const std::vector<Trip>& runs, const Oracle& level, int steps) {
        int faults = 0;
        for (CMesh* mesh : {&body, &flyer})
            for (const Trip& run : runs) {
                const Box shape = BodyBox(*mesh);
                if (level.Depth(Around(run.start, shape.lo, shape.hi)) > 0) continue;  // no room to start
                const std::string fault = Fly(mesh, run, level, steps);
                if (fault.empty()) continue;
                if (++faults <= 20)
                    ADD_FAILURE() << (mesh == &body ? "box " : "fly_okari ") << run.Describe() << ": " << fault;
            }
        EXPECT_EQ(faults, 0) << "of " << runs.size() * 2 << " runs";
    }

    CMesh flyer;
};

// Runs that got out before, as they were seen.
TEST_F(BodySweepTest, RunsAlongTheSpawnLineAndThroughThePitStayInTheArena) {
    const Oracle arena = Arena(*kernel.m_LevelModel);
    const std::vector<Trip> runs = {
        {{0, 1.05f, 36}, {-5.2e-8f, 0.1f, 1.2f}},
        {{0, 1.05f, 36}, {1e-8f, -0.1f, 1.875f}},
        {{0, 1.05f, 36}, {0, -0.1f, 1.875f}},
        {{-6, -2.06f, 0}, {-1.875f, -0.1f, -8e-8f}},
        {{0, 1.05f, -36}, {5.2e-8f, 0.1f, -1.2f}},
        {{36, 1.05f, 0}, {1.2f, 0.1f, -5.2e-8f}},
    };
    Sweep(runs, arena, 300);
}

// Starts on the spawn line, at the walls, in the open corners, in the pit,
// beside and on the platforms, at the pillars; along the axes and the
// diagonals with off-axis parts from 1e-8 to 1e-3, level, climbing and
// sinking; walking, running and dashing.
TEST_F(BodySweepTest, NoWalkOrDashLeavesTheArena) {
    const Oracle arena = Arena(*kernel.m_LevelModel);
    std::vector<Vec3> starts = {
        {0, 1.05f, 36},    {0, 1.05f, -36},  {0, 1.05f, 20},   {36, 1.05f, 0},    {-36, 1.05f, 0},
        {37, 1.05f, -37}, {-37, 1.05f, 37}, {0, -1.9f, 0},    {-6, -2.06f, 0},   {7.3f, -1.9f, 7.3f},
        {8.6f, 1.05f, 0}, {-23.3f, 1.05f, -36}, {23.3f, 1.05f, 30}, {30, 5.1f, 30}, {24.6f, 5.1f, 36},
        {-30, 5.1f, -25}, {32, 2.5f, 16},   {18.3f, 1.05f, -20}, {20, 11.2f, 20}, {0, 3.1f, 26},
    };
    std::vector<Trip> runs;
    const float speeds[] = {0.2f, 1.875f};
    for (size_t s = 0; s < starts.size(); ++s)
        for (int k = 0; k < 4; ++k) {
            const float off = kOffAxis[(s + size_t(k)) % std::size(kOffAxis)];
            const float vertical = ((s + size_t(k)) % 3 == 0) ? 0.0f : ((s + size_t(k)) % 3 == 1 ? -0.1f : 0.1f);
            const float degrees = 90.0f * float(k) + (s % 2 ? 45.0f : 0.0f);
            runs.push_back({starts[s], Heading(degrees, off, vertical) * speeds[(s + size_t(k) / 2) % 2]});
        }
    std::mt19937 rng(18);
    const std::vector<Trip> random =
        RandomTrips(rng, 30 * SweepScale(), arena, {{-39, -2.9f, -39}, {39, 11, 39}}, starts, BodyBox(body).lo,
                    BodyBox(body).hi,
                   {0.2f, 1.2f, 1.875f}, {0.0f, 0.0f, -0.1f, 0.1f, -0.02f}, 1.0f);
    runs.insert(runs.end(), random.begin(), random.end());
    Sweep(runs, arena, 300);
}

// The closed room, its ceiling too: every direction, up and down included.
TEST_F(BodySweepTest, NoFlightLeavesAClosedRoom) {
    {
        world_test::QuietPrint quiet;
        kernel.m_LevelModel->BuildOctTree(world_test::MakeMesh(world_test::BoxRoom(kRoomLo, kRoomHi, 10)));
    }
    const Oracle room = Room();
    std::vector<Vec3> starts = {{0, 6, 0}, {0, 1.05f, 38.4f}, {0, 10.9f, -38.4f}, {38.4f, 1.05f, 38.4f},
                                {-38.4f, 10.9f, 0}, {8, 6, 8}};
    std::vector<Trip> runs;
    for (size_t s = 0; s < starts.size(); ++s)
        for (int k = 0; k < 4; ++k)
            for (float vertical : {-0.5f, 0.0f, 0.5f})
                runs.push_back({starts[s],
                                Heading(90.0f * float(k) + (s % 2 ? 45.0f : 0.0f),
                                        kOffAxis[(s + size_t(k)) % std::size(kOffAxis)], vertical) * 1.875f});
    std::mt19937 rng(1818);
    const std::vector<Trip> random =
        RandomTrips(rng, 30 * SweepScale(), room, {kRoomLo, kRoomHi}, starts, BodyBox(body).lo, BodyBox(body).hi,
                    {0.2f, 1.875f}, {-1.0f, -0.1f, 0.0f, 0.1f, 1.0f}, 1.0f);
    runs.insert(runs.end(), random.begin(), random.end());
    Sweep(runs, room, 200);
}

// A floor of long thin faces holds as a floor of squares does: bodies
// walking, running and sinking onto it at shallow angles, along the strips,
// across them and between.
TEST_F(BodySweepTest, NoWalkPassesAFloorOfThinStrips) {
    kernel.m_LevelModel->BuildOctTree(StripFloorRoom());
    const Oracle room = Room();
    std::vector<Vec3> starts = {{0, 1.05f, 0},     {0, 1.2f, 38.4f}, {17.3f, 1.05f, -21.1f}, {-38.4f, 1.5f, 0.02f},
                                {38.4f, 1.05f, 38.4f}, {8, 3, 8}};
    std::vector<Trip> runs;
    for (size_t s = 0; s < starts.size(); ++s)
        for (int k = 0; k < 8; ++k)
            for (float vertical : {-0.5f, -0.02f, 0.0f})
                runs.push_back({starts[s],
                                Heading(45.0f * float(k) + (s % 2 ? 1.0f : 0.0f),
                                        kOffAxis[(s + size_t(k)) % std::size(kOffAxis)], vertical) * 1.875f});
    std::mt19937 rng(80);
    const std::vector<Trip> random =
        RandomTrips(rng, 40 * SweepScale(), room, {kRoomLo, Vec3(kRoomHi.x, 4, kRoomHi.z)}, starts, BodyBox(body).lo,
                    BodyBox(body).hi, {0.2f, 1.2f, 1.875f}, {-0.3f, -0.05f, -0.01f, -0.001f, 0.0f}, 1.0f);
    runs.insert(runs.end(), random.begin(), random.end());
    Sweep(runs, room, 200);
}

// Bodies killed everywhere in the arena and knocked back every way: the
// local player on its client, a human player's body on the server (its
// knock-back is what its client reports) and a computer-controlled one there
// (until it stands up again). For 600 steps none goes into the level's
// solid; where nothing is near, the first step goes the whole knock-back;
// one that the level has stopped is at rest, with no drift left.
TEST_F(BodySweepTest, KnockedBackBodiesStayInTheArena) {
    g_PlayerWorld.GetServerLevel = []() -> CPlayerLevel* { return s_Kernel; };
    const Oracle arena = Arena(*kernel.m_LevelModel);
    enum Role { kLocal, kHuman, kComputer };
    const char* const roleNames[] = {"local player", "human on the server", "computer-controlled on the server"};
    struct Death {
        Vec3 at, shot;
        Role role;
    };
    auto kill = [&](CMesh* mesh, const Death& d, int steps) -> std::string {
        constexpr float kSlack = 0.05f;
        const Box shape = BodyBox(*mesh);
        CPlayer p(3, d.role == kLocal);
        if (d.role == kLocal) g_LocalPlayer = &p;
        p.m_Kind = d.role == kComputer ? CPlayer::kKindNPC : CPlayer::kKindNetwork;
        p.State = CTask::kAlive;
        p.m_Mesh = mesh;
        p.SetPosition(d.at);
        p.m_MaxHitPoints = 100;
        // The client hears of the death (no hit points) before the damage.
        p.m_HitPoints = d.role == kLocal ? 0 : 10;
        p.Damage(50, d.shot, 0);
        // On the server the body moves as its client reports, or as it walked.
        const Vec3 drift = platform::Vec3Normalized(d.shot) * 0.2f;
        if (d.role != kLocal) p.SetVelocity(&drift);
        std::ostringstream s;
        s.precision(9);
        if (!p.IsWaiting()) s << "not lying after the death";
        int still = 0;
        for (int i = 0; i < steps && s.str().empty() && still < 3 && p.IsWaiting(); ++i) {
            const Vec3 before = p.Position, velocity = p.Velocity;
            p.Frame();
            const Vec3 moved = p.Position - before;
            still = platform::Vec3Length(moved) < 1e-5f ? still + 1 : 0;
            const float depth = arena.Depth(Around(p.Position, shape.lo, shape.hi));
            if (!(depth <= kSlack) || !platform::Vec3IsFinite(p.Position)) {
                s << "step " << i << ": in the level's solid by " << depth;
            } else if (i == 0) {
                const Box from = Around(before, shape.lo, shape.hi), to = Around(before + velocity, shape.lo, shape.hi);
                if (arena.Free(Grown(Spanning(from, to), 0.1f)) && platform::Vec3Length(moved - velocity) > 1e-4f)
                    s << "step 0: moved " << platform::Vec3Length(moved) << " in the open";
            }
            if (!s.str().empty())
                s << " at (" << p.Position.x << ", " << p.Position.y << ", " << p.Position.z << ")";
        }
        // Stopped by the level, it is at rest: nothing left to collide each step.
        if (s.str().empty() && still >= 3 && p.Velocity != Vec3())
            s << "lies still at (" << p.Position.x << ", " << p.Position.y << ", " << p.Position.z
              << ") still drifting at (" << p.Velocity.x << ", " << p.Velocity.y << ", " << p.Velocity.z << ")";
        g_LocalPlayer = nullptr;
        return s.str();
    };
    // At the walls, in the corners, over and in the pit, on and under the
    // platforms, at the pillars and the crates, up under the ceiling.
    const std::vector<Vec3> places = {
        {0, 1.05f, 38.4f},   {0, 1.05f, -38.4f},    {38.4f, 1.05f, 0},     {-38.4f, 1.05f, 0},
        {38.4f, 1.05f, 38.4f}, {-38.4f, 1.05f, 38.4f}, {38.4f, 1.05f, -38.4f}, {-37, 5.1f, -37},
        {0, 1.05f, 0},       {-6, -1.9f, 6},        {7.3f, -1.9f, -7.3f},   {30, 5.1f, 30},
        {22.3f, 1.05f, 30},  {18.3f, 1.05f, -20},   {0, 3.1f, 26},         {-20, 10.9f, 20},
    };
    const float verticals[] = {0.0f, -0.4f, 0.3f};
    std::vector<Death> deaths;
    for (size_t s = 0; s < places.size(); ++s)
        for (int k = 0; k < 8; ++k)
            deaths.push_back({places[s],
                              Heading(45.0f * float(k) + (s % 2 ? 10.0f : 0.0f),
                                      kOffAxis[(s + size_t(k)) % std::size(kOffAxis)], verticals[(s + size_t(k)) % 3]),
                              Role((s + size_t(k)) % 3)});
    std::mt19937 rng(600);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Box player = BodyBox(body);
    while (deaths.size() < places.size() * 8 + 40 * size_t(SweepScale())) {
        const Vec3 at(-39.4f + 78.8f * unit(rng), -2.9f + 14.8f * unit(rng), -39.4f + 78.8f * unit(rng));
        if (arena.Depth(Around(at, player.lo, player.hi)) > -0.02f) continue;
        deaths.push_back({at, Heading(360.0f * unit(rng), 0, unit(rng) - 0.5f), Role(deaths.size() % 3)});
    }
    int faults = 0;
    for (CMesh* mesh : {&body, &flyer})
        for (const Death& d : deaths) {
            const Box shape = BodyBox(*mesh);
            if (arena.Depth(Around(d.at, shape.lo, shape.hi)) > 0) continue;  // no room to lie there
            const std::string fault = kill(mesh, d, 600);
            if (fault.empty()) continue;
            if (++faults <= 20)
                ADD_FAILURE() << (mesh == &body ? "box, " : "fly_okari, ") << roleNames[d.role] << ", "
                              << Trip{d.at, d.shot}.Describe() << ": " << fault;
        }
    EXPECT_EQ(faults, 0) << "of " << deaths.size() * 2 << " deaths";
}

// Shots at the floor of thin strips at angles from a hundred-thousandth of a
// radian up, from every side, strike it where they meet it.
TEST_F(BodySweepTest, ShotsAtGrazingAnglesStrikeAFloorOfThinStrips) {
    kernel.m_LevelModel->BuildOctTree(StripFloorRoom());
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float angles[] = {1e-5f, 3e-5f, 1e-4f, 1e-3f, 1e-2f, 0.1f};
    int wrong = 0, shots = 0;
    for (float angle : angles)
        for (int i = 0; i < 500; ++i) {
            // Where it meets the floor, and from how far off along the floor.
            const Vec3 at(-39 + 78 * unit(rng), 0, -39 + 78 * unit(rng));
            const float degrees = unit(rng) < 0.3f ? 90.0f * float(i % 4) : 360.0f * unit(rng);
            const Vec3 along = Heading(degrees, kOffAxis[size_t(i) % std::size(kOffAxis)], 0);
            const Vec3 dir = platform::Vec3Normalized(along * std::cos(angle) - Vec3(0, std::sin(angle), 0));
            const float far = 0.5f + 30 * unit(rng);
            const Vec3 from = at - dir * far;
            if (std::fabs(from.x) > 39.5f || std::fabs(from.z) > 39.5f) continue;
            ++shots;
            Vec3 hit, bounce;
            const bool struck = kernel.m_LevelModel->RayTest(&hit, &bounce, from, dir, 1000.0f);
            if ((!struck || std::fabs(hit.y) > 1e-4f || platform::Vec3Length(hit - at) > 0.01f) && ++wrong <= 10)
                ADD_FAILURE() << angle << " rad from (" << from.x << ", " << from.y << ", " << from.z << ") along ("
                              << dir.x << ", " << dir.y << ", " << dir.z << "): "
                              << (struck ? "struck at (" + std::to_string(hit.x) + ", " + std::to_string(hit.y) +
                                               ", " + std::to_string(hit.z) + ")"
                                         : std::string("no hit"))
                              << ", the floor at (" << at.x << ", " << at.z << ")";
        }
    EXPECT_EQ(wrong, 0) << "of " << shots << " shots";
    EXPECT_GT(shots, 2000);
}

// ---------------------------------------------------------------- bombs

class BombSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Random.Seed(18);
        g_BombManager = &bombs;
        g_BombSmokeInterval = 0;
    }
    void TearDown() override {
        TaskListClear(g_EffectTasks);
        g_BombManager = nullptr;
        g_BombSmokeInterval = 5;
    }
    void Load(CMesh* mesh) {
        world_test::QuietPrint quiet;
        level.Activate();
        level.BuildOctTree(mesh);
    }

    // The bomb's whole life: the first step that leaves it in the level's
    // solid, or a bomb that ends its life at rest but not on anything.
    std::string Throw(const Trip& run, const Oracle& solid, int life) {
        CFallingEffect* bomb = CEffectSpawner::SpawnFalling(&level, run.bounce, run.start, Vec3(0, 0, 1), run.velocity,
                                                            life + 10);
        struct Clear {
            ~Clear() { TaskListClear(g_EffectTasks); }
        } clear;
        std::ostringstream s;
        s.precision(9);
        float lastSpeed = 0.0f;  // the fastest of the last ten steps
        for (int i = 0; i < life; ++i) {
            const Vec3 from = bomb->Position, step = bomb->Velocity;
            bomb->Frame();
            const Vec3 p = bomb->Position;
            if (!(solid.Depth({p, p}) <= 1e-4f) || !platform::Vec3IsFinite(p)) {
                s << "step " << i << ": at (" << p.x << ", " << p.y << ", " << p.z << ")";
                break;
            }
            // Where nothing is near its move, the bomb goes all the way.
            const Vec3 to = from + step;
            const Box swept{Vec3(std::min(from.x, to.x), std::min(from.y, to.y), std::min(from.z, to.z)),
                            Vec3(std::max(from.x, to.x), std::max(from.y, to.y), std::max(from.z, to.z))};
            if (solid.Free(Grown(swept, 0.05f)) && platform::Vec3Length(p - to) > 1e-4f) {
                s << "step " << i << ": stopped in the open at (" << p.x << ", " << p.y << ", " << p.z << ")";
                break;
            }
            // Out over the walls of a level open above: from there it may
            // come down anywhere.
            if (p.y > solid.openAbove) return "";
            if (i >= life - 10) lastSpeed = std::max(lastSpeed, platform::Vec3Length(bomb->Velocity));
        }
        if (s.str().empty() && lastSpeed < 0.01f && solid.Free(Grown({bomb->Position, bomb->Position}, 0.05f)))
            s << "at rest in the air at (" << bomb->Position.x << ", " << bomb->Position.y << ", "
              << bomb->Position.z << ")";
        return s.str();
    }

    // From each start, the eight directions round y with each vertical part,
    // speeds from a drop to a hard throw, bounce factors from 0.3 to 1.
    static std::vector<Trip> Throws(const std::vector<Vec3>& starts, const std::vector<float>& verticals) {
        std::vector<Trip> runs;
        for (size_t s = 0; s < starts.size(); ++s)
            for (int k = 0; k < 8; ++k)
                for (float vertical : verticals) {
                    const float speed = (k % 4 == 0) ? 0.3f : (k % 4 == 1 ? 1.0f : (k % 4 == 2 ? 3.0f : 8.0f));
                    const float bounce = (s + size_t(k)) % 3 == 0 ? 0.3f : ((s + size_t(k)) % 3 == 1 ? 0.5f : 1.0f);
                    runs.push_back(
                        {starts[s],
                         Heading(45.0f * float(k), kOffAxis[(s + size_t(k)) % std::size(kOffAxis)], vertical) * speed,
                         bounce});
                }
        return runs;
    }

    void Sweep(const std::vector<Trip>& runs, const Oracle& solid, int life) {
        int faults = 0;
        for (const Trip& run : runs) {
            const std::string fault = Throw(run, solid, life);
            if (fault.empty()) continue;
            if (++faults <= 20) ADD_FAILURE() << run.Describe() << ": " << fault;
        }
        EXPECT_EQ(faults, 0) << "of " << runs.size() << " throws";
    }

    CBombManager bombs;
    CLevelModel level;
};

// Throws that got out before, as they were seen, and a bomb laid down.
TEST_F(BombSweepTest, BombsThrownAtTheWallsOrLaidDownStayInAClosedRoom) {
    Load(world_test::MakeMesh(world_test::BoxRoom(kRoomLo, kRoomHi, 10)));
    const std::vector<Trip> runs = {
        {{0, 5, 35}, {0, -0.7071f, 0.7071f}, 1.0f},
        {{0, 3, 0}, {0, 0, 0.01f}, 0.3f},
        {{0, 0.001f, 0}, {0, 0, 0}, 0.5f},
        {{39.9f, 0.01f, 39.9f}, {0.3f, -0.1f, 0.3f}, 0.5f},
    };
    Sweep(runs, Room(), 400);
}

// Every direction (up and down included) with off-axis parts, speeds from a
// drop to a hard throw, bounce factors from 0.3 to 1, from the middle, the
// spawn line, beside the walls and in the corners.
TEST_F(BombSweepTest, NoThrowLeavesAClosedRoomAndRestingBombsLieOnTheFloor) {
    Load(world_test::MakeMesh(world_test::BoxRoom(kRoomLo, kRoomHi, 10)));
    const Oracle room = Room();
    std::vector<Vec3> starts = {{0, 5, 35},        {0, 6, 0},           {39.5f, 6, 39.5f}, {-39.5f, 1, 39.5f},
                                {39.5f, 11.5f, -39.5f}, {-39.9f, 0.1f, -39.9f}, {0, 0.5f, -39.5f}, {20, 11.9f, 0}};
    std::vector<Trip> runs = Throws(starts, {-0.7f, 0.0f, 0.7f});
    std::mt19937 rng(7);
    const std::vector<Trip> random = RandomTrips(rng, 400 * SweepScale(), room, {kRoomLo, kRoomHi}, starts, Vec3(),
                                               Vec3(), {0.3f, 1.0f, 8.0f}, {-1.0f, -0.3f, 0.0f, 0.3f, 1.0f}, 0.3f);
    runs.insert(runs.end(), random.begin(), random.end());
    Sweep(runs, room, 400);
}

// Bombs thrown flat or gently down onto a floor of long thin faces, along
// the strips, across them and between, bounce on it and come to rest on it.
TEST_F(BombSweepTest, NoThrowPassesAFloorOfThinStrips) {
    Load(StripFloorRoom());
    const Oracle room = Room();
    std::vector<Vec3> starts = {{0, 5, 35},        {0, 1, 0},        {-20.3f, 0.3f, 17.7f}, {39.5f, 2, -39.5f},
                                {0, 0.001f, -30},  {17, 0.01f, 0.04f}, {-39, 0.05f, 3.3f},   {5, 11, 5}};
    std::vector<Trip> runs = Throws(starts, {0.0f, -0.05f});
    std::mt19937 rng(800);
    const std::vector<Trip> random =
        RandomTrips(rng, 200 * SweepScale(), room, {kRoomLo, Vec3(kRoomHi.x, 1, kRoomHi.z)}, starts, Vec3(), Vec3(),
                    {0.3f, 1.0f, 3.0f, 8.0f}, {0.0f, 0.0f, -0.01f, -0.1f}, 0.3f);
    runs.insert(runs.end(), random.begin(), random.end());
    Sweep(runs, room, 400);
}

// The arena (where it is open above, a bomb that rises over the walls is let
// go): throws level or downward into the corners, the pit, the platforms'
// edges and the pillars.
TEST_F(BombSweepTest, NoThrowLeavesTheArena) {
    CMesh* arena = new CMesh();
    {
        world_test::QuietPrint quiet;
        ASSERT_TRUE(arena->LoadX(std::string(TORVI_SOURCE_DIR) + "/data/map/arena/arena"));
    }
    Load(arena);
    const Oracle solid = Arena(level);
    std::vector<Vec3> starts = {{0, 5, 35},     {0, 1, -36},  {37, 3, -37}, {-37, 3, 37},  {0, 2, 0},  {-6, -2, 0},
                                {-23, 6, -36}, {30, 6, 30}, {32, 3, 12},  {18, 8, -20}, {0, 4, 26}, {7.9f, 1, 7.9f}};
    std::vector<Trip> runs;
    for (size_t s = 0; s < starts.size(); ++s)
        for (int k = 0; k < 8; ++k) {
            const float speed = (k % 3 == 0) ? 0.3f : (k % 3 == 1 ? 1.0f : 4.0f);
            const float bounce = (s + size_t(k)) % 3 == 0 ? 0.3f : ((s + size_t(k)) % 3 == 1 ? 0.5f : 1.0f);
            runs.push_back({starts[s],
                            Heading(45.0f * float(k), kOffAxis[(s + size_t(k)) % std::size(kOffAxis)],
                                    k % 2 ? -0.5f : 0.0f) * speed,
                            bounce});
        }
    std::mt19937 rng(71);
    const std::vector<Trip> random = RandomTrips(rng, 300 * SweepScale(), solid, {{-39, -2.9f, -39}, {39, 9, 39}},
                                               starts, Vec3(), Vec3(), {0.3f, 1.0f, 4.0f}, {-1.0f, -0.3f, 0.0f}, 0.3f);
    runs.insert(runs.end(), random.begin(), random.end());
    Sweep(runs, solid, 400);
}

// ---------------------------------------------------------------- cameras

// The near plane's reach round the eye (0.1 ahead, a little wider).
const Vec3 kNearPlane(0.15f, 0.15f, 0.15f);

std::string Where(const Vec3& p) {
    std::ostringstream out;
    out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return out.str();
}

// Where a body fits in the arena (the open floor, at the walls and in the
// corners, in the pit, on the platforms and the ramps, by the pillars, up
// under the ceiling): a grid `step` apart, at each height above the floor.
std::vector<Vec3> BodyPlaces(CLevelModel& model, const Oracle& arena, const Box& shape, float step,
                             std::initializer_list<float> aboves) {
    std::vector<Vec3> places;
    for (float x = -39.4f; x <= 39.5f; x += step)
        for (float z = -39.4f; z <= 39.5f; z += step)
            for (float above : aboves) {
                Vec3 p(x, 11.5f, z), floor, bounce;
                if (!model.RayTest(&floor, &bounce, p, Vec3(0, -1, 0), 50.0f)) continue;
                p.y = floor.y - shape.lo.y + above;
                if (arena.Depth(Around(p, shape.lo, shape.hi)) <= -0.01f) places.push_back(p);
            }
    return places;
}

// The result screen's and the demo end's sway: from wherever a player can
// be in the arena, every sway ends inside the arena with the near plane
// clear of its faces.
TEST_F(PlayerCollisionTest, NoCameraSwayLeavesTheArena) {
    const Oracle arena = Arena(*kernel.m_LevelModel);
    const std::vector<Vec3> places = BodyPlaces(*kernel.m_LevelModel, arena, BodyBox(body), 1.7f, {0.02f, 3.0f, 9.0f});
    int faults = 0;
    std::string first;
    for (const Vec3& p : places)
        for (int k = 0; k < 4; ++k) {
            CCamera camera;
            camera.SetPosition(p);
            camera.Jitter(nullptr, 0);
            const Vec3 c = camera.Position;
            if (arena.Depth(Around(c, -kNearPlane, kNearPlane)) <= 0.0f) continue;
            if (faults++ == 0) first = "from " + Where(p) + " to " + Where(c);
        }
    EXPECT_GT(places.size(), 2000u);
    EXPECT_EQ(faults, 0) << "of " << places.size() * 4 << " sways, first " << first;
}

// The first-person eye sits above and behind the body: from wherever a body
// can be in the arena (backed against a wall too), facing any way and
// looking up or down, the eye is inside the arena with the near plane clear
// of its faces, and no face lies between it and the body.
TEST_F(PlayerCollisionTest, NoFirstPersonEyeLeavesTheArena) {
    const Oracle arena = Arena(*kernel.m_LevelModel);
    const std::vector<Vec3> places = BodyPlaces(*kernel.m_LevelModel, arena, BodyBox(body), 3.4f, {0.02f, 3.0f, 9.9f});
    int faults = 0;
    std::string first;
    for (const Vec3& p : places)
        for (int k = 0; k < 8; ++k) {
            CTask target;
            target.SetPosition(p);
            const float pitch = k % 3 == 0 ? 0.0f : (k % 3 == 1 ? 0.5f : -0.5f);
            target.SetDirection(Heading(45.0f * float(k), 0, pitch) * 10000.0f);
            CCamera camera;
            camera.m_EyeOffset = Vec3(0, 1.5f, -3.0f);  // the game's
            camera.LockModel(CCamera::kFirstPerson, &target, 0);
            camera.ComputeView();
            const Vec3 eye = camera.m_EyePoint;
            Vec3 hit, bounce;
            if (arena.Depth(Around(eye, -kNearPlane, kNearPlane)) <= 0.0f &&
                !kernel.m_LevelModel->RayTest(&hit, &bounce, p, eye - p, platform::Vec3Length(eye - p)))
                continue;
            if (faults++ == 0)
                first = "body at " + Where(p) + " facing " + std::to_string(45 * k) + " degrees, eye at " + Where(eye);
        }
    EXPECT_GT(places.size(), 400u);
    EXPECT_EQ(faults, 0) << "of " << places.size() * 8 << " views, first " << first;
}

// Where a body of box `shape` fits in a level inside `room`: on an n x n
// grid from wall to wall (touching them at the ends), in each open stretch
// up the column the body lying on its floor, halfway up and touching its
// ceiling, each touching 0.01 off as the push-out leaves it.
std::vector<Vec3> FittingPlaces(CLevelModel& model, const Oracle& level, const Box& shape, const Box& room, int n) {
    auto fits = [&](const Vec3& p) { return level.Depth(Around(p, shape.lo, shape.hi)) <= -0.005f; };
    std::vector<Vec3> places;
    const Vec3 lo = room.lo - shape.lo + Vec3(0.01f, 0.01f, 0.01f), hi = room.hi - shape.hi - Vec3(0.01f, 0.01f, 0.01f);
    for (int i = 0; i <= n; ++i)
        for (int k = 0; k <= n; ++k) {
            const float x = lo.x + (hi.x - lo.x) * float(i) / float(n), z = lo.z + (hi.z - lo.z) * float(k) / float(n);
            for (float y = lo.y; y <= hi.y + 0.3f; y += 0.3f) {
                const Vec3 at(x, std::min(y, hi.y), z);
                if (!fits(at)) continue;
                Vec3 floor, ceiling, bounce;
                if (!model.RayTest(&floor, &bounce, at, Vec3(0, -1, 0), 1e4f)) continue;
                const Vec3 lying(x, floor.y - shape.lo.y + 0.01f, z);
                if (fits(lying)) places.push_back(lying);
                if (!model.RayTest(&ceiling, &bounce, at, Vec3(0, 1, 0), 1e4f)) break;  // open above
                const Vec3 touching(x, ceiling.y - shape.hi.y - 0.01f, z);
                for (const Vec3& p : {(lying + touching) * 0.5f, touching})
                    if (fits(p)) places.push_back(p);
                y = ceiling.y;  // the next open stretch up
            }
        }
    return places;
}

// What the first-person view from `eye` shows of a body at `at` facing
// `facing` (drawn in that frame, its box `lo`..`hi`): the share of a 64 x 48
// grid over the view that meets the body, whether the aim (the view's
// centre) does, and how far the eye is from the body.
struct BodyInView {
    float share = 0, distance = 0;
    bool onAim = false;
};
BodyInView SeeBody(const Vec3& eye, const Vec3& at, const Vec3& facing, const Vec3& lo, const Vec3& hi) {
    platform::Matrix frame;
    MatrixFromDirection(&frame, facing, g_VecZero);
    const Vec3 e = platform::Vec3TransformNormal(eye - at, platform::MatrixTranspose(frame));
    auto meets = [&](const Vec3& d) {
        // Slabs: where the ray is inside the box along each axis.
        float enter = 0.0f, leave = kBig;
        for (int a = 0; a < 3; ++a) {
            const float o = a == 0 ? e.x : a == 1 ? e.y : e.z, v = a == 0 ? d.x : a == 1 ? d.y : d.z;
            const float l = a == 0 ? lo.x : a == 1 ? lo.y : lo.z, h = a == 0 ? hi.x : a == 1 ? hi.y : hi.z;
            if (std::fabs(v) < 1e-9f) {
                if (o < l || o > h) return false;
                continue;
            }
            const float t0 = (l - o) / v, t1 = (h - o) / v;
            enter = std::max(enter, std::min(t0, t1));
            leave = std::min(leave, std::max(t0, t1));
        }
        return enter <= leave;
    };
    BodyInView seen;
    const float up = std::tan(g_RendererFieldOfView * kPi * 0.5f), across = up * g_RendererAspect;
    int met = 0;
    for (int j = 0; j < 48; ++j)
        for (int i = 0; i < 64; ++i)
            met += meets(Vec3(across * ((float(i) + 0.5f) / 32.0f - 1.0f), up * ((float(j) + 0.5f) / 24.0f - 1.0f), 1))
                       ? 1
                       : 0;
    seen.share = float(met) / (64.0f * 48.0f);
    seen.onAim = meets(Vec3(0, 0, 1));
    const Vec3 nearest(std::clamp(e.x, lo.x, hi.x), std::clamp(e.y, lo.y, hi.y), std::clamp(e.z, lo.z, hi.z));
    seen.distance = platform::Vec3Length(e - nearest);
    return seen;
}

// The first-person eye on a player, from every place its body fits in the
// level and every facing, looking up or down: the eye is inside the level
// with the near plane clear of its faces and nothing between it and the
// body; and either the body is hidden (the eye looks from inside it), or
// the eye is off the body by more than the near plane's corners reach
// (0.19), the aim is clear of it and it takes under a third of the view.
// Returns the first fault, or "" (with how many views hid the body).
std::string EyeFaults(CLevelModel& model, const Oracle& level, CMesh& mesh, const std::vector<Vec3>& places,
                      int* hidden) {
    int faults = 0;
    std::string first;
    *hidden = 0;
    for (const Vec3& p : places) {
        CPlayer player(0, true);
        player.m_Mesh = &mesh;
        player.State = CTask::kAlive;
        player.SetPosition(p);
        for (int k = 0; k < 24; ++k) {
            const float pitch = k % 3 == 0 ? 0.0f : (k % 3 == 1 ? 0.5f : -0.5f);
            const Vec3 facing = Heading(15.0f * float(k) + (k % 2 ? 7.0f : 0.0f), 0, pitch) * 10000.0f;
            player.SetDirection(facing);
            CCamera camera;
            camera.m_EyeOffset = Vec3(0, 1.5f, -3.0f);  // the game's
            camera.LockModel(CCamera::kFirstPerson, &player, 0);
            camera.ComputeView();
            const Vec3 eye = camera.m_EyePoint;
            std::ostringstream fault;
            fault.precision(3);
            Vec3 hit, bounce;
            if (level.Depth(Around(eye, -kNearPlane, kNearPlane)) > 0.0f) fault << "the near plane is in the level";
            else if (eye != p && model.RayTest(&hit, &bounce, p, eye - p, platform::Vec3Length(eye - p)))
                fault << "a face lies between the eye and the body";
            const bool hides = camera.HidesTarget(&player);
            *hidden += hides ? 1 : 0;
            if (!hides && fault.str().empty()) {
                const BodyInView seen = SeeBody(eye, p, facing, mesh.m_Min, mesh.m_Max);
                if (seen.distance < 0.19f) fault << "the eye is " << seen.distance << " off the body";
                else if (seen.onAim) fault << "the body is on the aim";
                else if (seen.share >= 1.0f / 3.0f) fault << "the body takes " << seen.share << " of the view";
            }
            if (fault.str().empty()) continue;
            if (faults++ == 0)
                first = "body at " + Where(p) + " facing " + Where(facing * 1e-4f) + ", eye at " + Where(eye) + ": " +
                        fault.str();
        }
    }
    if (faults == 0) return "";
    return std::to_string(faults) + " of " + std::to_string(places.size() * 24) + " views, first " + first;
}

// In the arena: on the floor, in the pit, on the platforms, against the
// walls and in the corners, by the pillars and crates, and risen to the
// ceiling. Only backed into a corner is there no room round the body.
TEST_F(BodySweepTest, TheFirstPersonEyeSeesPastTheBodyInTheArena) {
    const Oracle arena = Arena(*kernel.m_LevelModel);
    const Box room{Vec3(-40, -3, -40), Vec3(40, 12, 40)};
    const std::vector<Vec3> places = FittingPlaces(*kernel.m_LevelModel, arena, BodyBox(flyer), room, 16);
    ASSERT_GT(places.size(), 600u);
    int hidden = 0;
    EXPECT_EQ(EyeFaults(*kernel.m_LevelModel, arena, flyer, places, &hidden), "");
    // The arena leaves room round a body but in its corners.
    EXPECT_LT(hidden, int(places.size() * 24 / 100)) << "views that hid the body";
}

// Under a ledge (a slab 2.5 over the floor reaching 10 out from a wall, and
// on it), and in a corridor barely wider than the body and not much higher,
// where no place round it keeps clear of the walls: the body is hidden there.
TEST_F(BodySweepTest, TheFirstPersonEyeSeesPastTheBodyUnderALedgeAndInACorridor) {
    std::vector<world_test::Tri> tris = world_test::BoxRoom(kRoomLo, kRoomHi, 4);
    const Box ledge{Vec3(-40, 2.5f, 30), Vec3(40, 3.0f, 40)};
    // The slab's faces look out of it.
    const Vec3 l = ledge.lo, h = ledge.hi;
    world_test::AddQuad(tris, {l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}, {0, 1, 0});
    world_test::AddQuad(tris, {l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z}, {0, -1, 0});
    world_test::AddQuad(tris, {l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, h.y, l.z}, {l.x, h.y, l.z}, {0, 0, -1});
    {
        world_test::QuietPrint quiet;
        kernel.m_LevelModel->BuildOctTree(world_test::MakeMesh(tris));
    }
    Oracle room = Room();
    room.solids.push_back(ledge);
    std::vector<Vec3> places =
        FittingPlaces(*kernel.m_LevelModel, room, BodyBox(flyer), {Vec3(-8, 0, 24), Vec3(8, 12, 40)}, 8);
    ASSERT_GT(places.size(), 150u);
    int hidden = 0;
    EXPECT_EQ(EyeFaults(*kernel.m_LevelModel, room, flyer, places, &hidden), "");

    // The body collides as a box a unit deep (its depth is less): 0.02 to spare.
    const Box corridor{Vec3(-10, 0, -0.52f), Vec3(10, 2.0f, 0.52f)};
    {
        world_test::QuietPrint quiet;
        kernel.m_LevelModel->BuildOctTree(world_test::MakeMesh(world_test::BoxRoom(corridor.lo, corridor.hi, 2)));
    }
    const Oracle tight = ClosedBox(corridor);
    places = FittingPlaces(*kernel.m_LevelModel, tight, BodyBox(flyer), corridor, 6);
    ASSERT_GT(places.size(), 20u);
    EXPECT_EQ(EyeFaults(*kernel.m_LevelModel, tight, flyer, places, &hidden), "");
    EXPECT_GT(hidden, 0) << "nowhere in the corridor was the body hidden";
}

}  // namespace
}  // namespace player_test
