// The grid, the tube and the textured world quads as timing tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/bitmapcontroller.h"
#include "render/device_fixture.h"
#include "render/texture.h"
#include "world/grid.h"
#include "world/quad.h"
#include "world/sky.h"
#include "world/tube.h"

namespace {

// Distance to the nearest whole number.
float OffWhole(float x) { return std::fabs(x - std::round(x)); }

}  // namespace

TEST(Grid, BuildsSevenHundredAndTwentySixVerticesInItsColour) {
    CStaticGrid grid;
    EXPECT_TRUE(grid.IsDead());  // hidden until shown
    // The 726 vertices are 363 lines in three blocks of 242 vertices, one block per axis, starting
    // at vertices 0, 242 and 484.
    EXPECT_EQ(grid.m_VertexCount, 726);
    EXPECT_EQ(grid.m_VertexCount, CStaticGrid::kBuiltVertices);
    // First line of each direction and the very last vertex.
    EXPECT_EQ(grid.m_Vertices[0].position, Vec3(-50, 50, -50));
    EXPECT_EQ(grid.m_Vertices[1].position, Vec3(-50, -50, -50));
    EXPECT_EQ(grid.m_Vertices[242].position, Vec3(-50, -50, -50));
    EXPECT_EQ(grid.m_Vertices[243].position, Vec3(50, -50, -50));
    EXPECT_EQ(grid.m_Vertices[484].position, Vec3(-50, -50, -50));
    EXPECT_EQ(grid.m_Vertices[485].position, Vec3(-50, -50, 50));
    EXPECT_EQ(grid.m_Vertices[725].position, Vec3(50, 50, 50));
    // Every line is 100 long and runs along one axis.
    for (int i = 0; i < 726; i += 2) {
        Vec3 d = grid.m_Vertices[i + 1].position - grid.m_Vertices[i].position;
        EXPECT_FLOAT_EQ(platform::Vec3Length(d), 100.0f) << i;
    }
    // Colour channels are truncated: 0.25 * 255 = 63.75 becomes 0x3F, and 0.5 alpha, 127.5,
    // becomes 0x7F.
    const uint32_t green = 0xFF003F00u;  // alpha 1, green 0.25
    for (const UnlitVertex& v : grid.m_Vertices) ASSERT_EQ(v.diffuse, green);
    grid.SetColor(0.5f, 1, 0, 0);
    for (const UnlitVertex& v : grid.m_Vertices) ASSERT_EQ(v.diffuse, 0x7FFF0000u);
    EXPECT_FLOAT_EQ(grid.m_Alpha, 0.5f);
    EXPECT_FLOAT_EQ(grid.m_Red, 1.0f);
}

TEST(Grid, StaysAtTheOriginUnlessItFollows) {
    CStaticGrid grid;
    // Even when shown, a grid without m_Follow keeps its position and its vertices.
    ShowStatic(&grid, 1);
    EXPECT_TRUE(grid.IsAlive());
    for (int i = 0; i < 500; ++i) grid.Frame();
    EXPECT_EQ(grid.Position, Vec3());
    EXPECT_EQ(grid.m_Vertices[0].position, Vec3(-50, 50, -50));
}

TEST(Grid, FollowingDriftsAndWrapsByOneSpacing) {
    CStaticGrid grid;
    grid.Activate();
    // Each frame moves the grid by (0.03, -0.015). x drops by 10 once it exceeds 10, around frame
    // 334, and y rises by 10 once it falls below -10, around frame 667. The test repeats the same
    // float steps so that rounding matches.
    grid.m_Follow = 1;
    float x = 0, y = 0;  // the drift as the grid should see it, in the same arithmetic
    for (int frame = 1; frame <= 1500; ++frame) {
        const Vec3 before = grid.Position;
        grid.Frame();
        // The vertices are rebuilt about the moved point before the wrap, so vertex 0 sits at
        // moved + (-50, 50).
        const Vec3 moved = before + Vec3(0.03f, -0.015f, 0);
        // Rebuilt about the moved point, before it wraps.
        ASSERT_NEAR(grid.m_Vertices[0].position.x, moved.x - 50, 1e-4f) << frame;
        ASSERT_NEAR(grid.m_Vertices[0].position.y, moved.y + 50, 1e-4f) << frame;
        x += 0.03f;
        y += -0.015f;
        if (x > 10) x -= 10;
        if (y < -10) y += 10;
        ASSERT_NEAR(grid.Position.x, x, 1e-5f) << frame;
        ASSERT_NEAR(grid.Position.y, y, 1e-5f) << frame;
        ASSERT_EQ(grid.Position.z, 0.0f);
        ASSERT_LE(std::fabs(grid.Position.x), 10.0f);
        ASSERT_LE(std::fabs(grid.Position.y), 10.0f);
    }
}

TEST(Tube, InitPlacesElevenSegmentsTwentyFiveApart) {
    CTube tube;
    EXPECT_TRUE(tube.IsDead());
    EXPECT_EQ(tube.Velocity, Vec3(0, 0, -1));
    for (CTubeSegment* s : tube.m_Segments) {
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->IsAlive());
        EXPECT_EQ(s->m_Mesh, nullptr);
    }
    tube.Init(nullptr);
    // The segments are spaced 25 apart from z = 137.5 down to -112.5.
    for (int i = 0; i < 11; ++i) EXPECT_FLOAT_EQ(tube.m_Segments[i]->Position.z, 137.5f - 25.0f * i);
}

TEST(Tube, MovesOnlyWhileShownAndWrapsAtMinusFiveHundredAndFifty) {
    CTube tube;
    tube.Init(nullptr);
    tube.Frame();  // hidden: the segments stay
    EXPECT_FLOAT_EQ(tube.m_Segments[0]->Position.z, 137.5f);
    ShowStatic(&tube, 2);
    tube.Frame();
    // Once shown, every segment moves 1 per frame along -z.
    EXPECT_FLOAT_EQ(tube.m_Segments[0]->Position.z, 136.5f);
    EXPECT_EQ(tube.m_Segments[3]->Velocity, Vec3(0, 0, -1));

    struct Case {
        float before, after;
    };
    // After the step, a segment at or below -550 jumps by 1100. So -549 becomes -550 and then 550,
    // and -560 becomes -561 and then 539.
    const Case cases[] = {
        {-549.0f, 550.0f},   // reaches -550 and jumps in the same update
        {-548.5f, -549.5f},  // not yet
        {-560.0f, 539.0f},   // already past
    };
    for (const Case& c : cases) {
        tube.m_Segments[5]->SetPosition(Vec3(0, 0, c.before));
        tube.Frame();
        EXPECT_FLOAT_EQ(tube.m_Segments[5]->Position.z, c.after) << c.before;
    }
}

TEST(Tube, CountNeverExceedsTheSegmentsHeld) {
    const int saved = g_TubeCount;
    CTube tube;
    tube.Init(nullptr);
    tube.Activate();
    // A count above the 11 segments held is capped at 11. One frame moves each segment's Age to 0.
    g_TubeCount = 40;
    EXPECT_EQ(CTube::SegmentCount(), 11);
    tube.Frame();  // steps all eleven, no more
    for (CTubeSegment* s : tube.m_Segments) EXPECT_EQ(s->Age, 0);
    // With a count of 3 the wrap point becomes -150 and the jump 300: -149.5 steps to -150.5 and
    // lands at 149.5. Segment 3 is skipped, so its Age stays at the 0 from the earlier frame.
    g_TubeCount = 3;
    tube.m_Segments[2]->SetPosition(Vec3(0, 0, -149.5f));
    tube.Frame();
    EXPECT_FLOAT_EQ(tube.m_Segments[2]->Position.z, 149.5f);  // wraps at -50 x 3 by 100 x 3
    EXPECT_EQ(tube.m_Segments[3]->Age, 0);                      // not in use
    g_TubeCount = saved;
}

TEST(StaticTexture, ScrollsOneWholeRepeatEveryThousandFrames) {
    CStaticTexture quad;
    quad.Set(nullptr, 10, 5, true);
    EXPECT_EQ(quad.m_Visible, 1);
    EXPECT_FLOAT_EQ(quad.m_Width, 10);
    EXPECT_FLOAT_EQ(quad.m_Height, 5);
    // m_V grows by 0.001 per frame and is kept in [0, 1). It nears a whole number every 1000
    // frames and 0.5 halfway between, with the tolerance allowing for float build-up.
    for (int frame = 1; frame <= 5000; ++frame) {
        quad.Frame();
        ASSERT_GE(quad.m_V, 0.0f);
        ASSERT_LT(quad.m_V, 1.0f);
        if (frame % 1000 == 0) {
            EXPECT_LT(OffWhole(quad.m_V), 2e-3f) << frame;
        } else if (frame % 1000 == 500) {
            EXPECT_NEAR(quad.m_V, 0.5f, 2e-3f) << frame;
        }
    }
    EXPECT_EQ(quad.m_U, 0.0f);
    // Passing false resets m_V to 0, and the quad then stops scrolling.
    quad.Set(nullptr, 1, 1, false);
    EXPECT_EQ(quad.m_V, 0.0f);
    for (int frame = 0; frame < 10; ++frame) quad.Frame();
    EXPECT_EQ(quad.m_V, 0.0f);
}

// ---- on the null device ----

namespace {

class StaticsDrawTest : public render_test::RendererFixture {};

}  // namespace

TEST_F(StaticsDrawTest, GridDrawsItsLinesOnlyWhileShown) {
    RENDERER_OPEN(false);
    CStaticGrid grid;
    dev_->ResetStats();
    grid.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
    grid.Activate();
    // One line-list draw covers all 363 lines, with 28 bytes per vertex.
    grid.Frame();
    const platform::GfxLastDraw& d = dev_->Stats().lastDraw;
    EXPECT_EQ(dev_->Stats().draws, 1u);
    EXPECT_EQ(d.type, platform::PrimitiveType::LineList);
    EXPECT_EQ(d.primitiveCount, 363u);
    EXPECT_EQ(d.stride, 28u);
    EXPECT_EQ(d.fvf, platform::kFvfUnlit);
}

TEST_F(StaticsDrawTest, StaticTextureDrawsWithWrappedCoordinates) {
    RENDERER_OPEN(false);
    CTexture texture;
    CStaticTexture quad;
    quad.Frame();  // no texture: nothing
    EXPECT_EQ(dev_->Stats().draws, 0u);
    quad.Set(&texture, 4, 2, true);
    // After 250 updates m_V is 0.25. A 4 x 2 quad is drawn centred, with half-extents 2 and 1, and
    // v runs from 0.25 to 1.25, so the repeating texture covers it.
    for (int i = 0; i < 250; ++i) quad.Update();
    dev_->ResetStats();
    quad.Frame();
    const platform::GfxLastDraw& d = dev_->Stats().lastDraw;
    ASSERT_EQ(dev_->Stats().draws, 1u);
    ASSERT_EQ(d.vertices.size(), 4 * sizeof(UnlitVertex));
    UnlitVertex v[4];
    std::memcpy(v, d.vertices.data(), sizeof v);
    EXPECT_FLOAT_EQ(v[1].position.x, 2.0f);
    EXPECT_FLOAT_EQ(v[0].position.y, 1.0f);
    EXPECT_NEAR(v[0].v, 0.25f, 1e-3f);  // drawn before this frame's scroll step
    EXPECT_NEAR(v[2].v, 1.25f, 1e-3f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(bc_->m_SamplerMode, 0);
}
