// The sky statics without a device: scrolling, the cloud tiles, the sky
// box's faces and the hexagonal prism.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "world/modelobject.h"
#include "world/sky.h"

TEST(Sky, ScrollKeepsItsStepsAndOnlyItsFraction) {
    CStaticSky sky;
    EXPECT_EQ(sky.m_Shown, 0);
    float previous = 0;
    for (int frame = 1; frame <= 200000; ++frame) {
        sky.Frame();  // scrolls whether shown or not
        ASSERT_GE(sky.m_ScrollU, 0.0f);
        ASSERT_LT(sky.m_ScrollU, 1.0f);
        ASSERT_EQ(sky.m_ScrollU, sky.m_ScrollV);
        float step = sky.m_ScrollU - previous;
        if (step < 0) step += 1.0f;
        // A value growing without bound would have lost its 0.0005 steps to
        // rounding long before 100 wraps.
        ASSERT_NEAR(step, 0.0005f, 2e-6f) << frame;
        previous = sky.m_ScrollU;
    }
}

TEST(Sky, FiveTilesEachSideCoverTheLayerAboveAndBelow) {
    CStaticSky sky;
    sky.m_ScrollU = 0.25f;
    sky.m_ScrollV = 0.5f;
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (int i = 0; i < g_SkyTilesPerSide; ++i)
        for (int j = 0; j < g_SkyTilesPerSide; ++j)
            for (bool upper : {true, false}) {
                CStaticSky::TileVertex t[4];
                sky.BuildTile(i, j, upper, t);
                for (const auto& v : t) {
                    EXPECT_FLOAT_EQ(v.position.y, upper ? 500.0f : -500.0f);
                    minX = std::min(minX, v.position.x);
                    maxX = std::max(maxX, v.position.x);
                    minZ = std::min(minZ, v.position.z);
                    maxZ = std::max(maxZ, v.position.z);
                }
                // Each tile shows the whole texture once, offset by the scroll.
                EXPECT_FLOAT_EQ(std::fabs(t[1].position.x - t[0].position.x), 1600.0f);
                EXPECT_FLOAT_EQ(t[0].position.z - t[2].position.z, 1600.0f);
                EXPECT_FLOAT_EQ(std::fabs(t[1].u - t[0].u), 1.0f);
                EXPECT_FLOAT_EQ(t[2].v - t[0].v, 1.0f);
                EXPECT_FLOAT_EQ(std::min(t[0].u, t[1].u), 0.25f);
                EXPECT_FLOAT_EQ(t[0].v, 0.5f);
            }
    EXPECT_FLOAT_EQ(minX, -4000.0f);
    EXPECT_FLOAT_EQ(maxX, 4000.0f);
    EXPECT_FLOAT_EQ(minZ, -4000.0f);
    EXPECT_FLOAT_EQ(maxZ, 4000.0f);
    // The first tile of the upper layer and its mirror below.
    CStaticSky::TileVertex up[4], down[4];
    sky.BuildTile(0, 0, true, up);
    sky.BuildTile(0, 0, false, down);
    EXPECT_EQ(up[0].position, Vec3(-2400, 500, 4000));
    EXPECT_EQ(up[1].position, Vec3(-4000, 500, 4000));
    EXPECT_EQ(up[3].position, Vec3(-4000, 500, 2400));
    EXPECT_EQ(down[0].position, Vec3(-4000, -500, 4000));
    EXPECT_EQ(down[1].position, Vec3(-2400, -500, 4000));
    EXPECT_FLOAT_EQ(down[0].u, up[1].u);
}

TEST(SkyBox, FacesCloseACubeAroundTheViewer) {
    CStaticSkyBox box;
    EXPECT_TRUE(box.IsDead());
    const Vec3 centres[6] = {{0, 0, 100}, {-100, 0, 0}, {100, 0, 0}, {0, 0, -100}, {0, 100, 0}, {0, -100, 0}};
    for (int face = 0; face < CStaticSkyBox::kFaceCount; ++face) {
        const platform::Matrix m = CStaticSkyBox::FaceMatrix(face);
        const Vec3 c = platform::Vec3TransformCoord(Vec3(), m);
        EXPECT_NEAR(platform::Vec3Length(c - centres[face]), 0, 1e-3f) << face;
        // The 200-wide quad lies on the cube's side: every corner 100 out
        // along the face's axis and within the side.
        const Vec3 axis = centres[face] / 100.0f;
        for (float x : {-100.0f, 100.0f})
            for (float y : {-100.0f, 100.0f}) {
                const Vec3 p = platform::Vec3TransformCoord(Vec3(x, y, 0), m);
                EXPECT_NEAR(platform::Vec3Dot(p, axis), 100.0f, 1e-3f) << face;
                EXPECT_NEAR(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 100.0f, 1e-3f) << face;
            }
        // Seen from the centre, the quad's front (-z in its own frame) faces in.
        const Vec3 normal = platform::Vec3TransformNormal(Vec3(0, 0, -1), m);
        EXPECT_NEAR(platform::Vec3Dot(normal, axis), -1.0f, 1e-4f) << face;
    }
}

TEST(SkyBox, UnknownNamesLeaveTheirFacesEmpty) {
    CStaticSkyBox box;
    const std::string names[6] = {"a", "b", "c", "d", "e", "f"};
    box.Init(names);  // no resource manager: nothing is found
    for (CTexture* t : box.m_Textures) EXPECT_EQ(t, nullptr);
}

TEST(SkyBox, ShowStaticKillsOnZeroAndActivatesOtherwise) {
    CStaticHexaSkyBox box;
    EXPECT_TRUE(box.IsDead());
    for (int show : {1, -3, 2}) {
        ShowStatic(&box, show);
        EXPECT_TRUE(box.IsAlive()) << show;
        ShowStatic(&box, 0);
        EXPECT_TRUE(box.IsDead());
    }
    ShowStatic(nullptr, 1);
}

TEST(SkyModel, ShownOnlyWhileTheSkyQualityIsNotZero) {
    CModelObject model;
    model.m_Sky = 1;
    ShowSkyModel(&model, 0);
    EXPECT_TRUE(model.IsDead());
    const int32_t saved = g_SkyQuality;
    g_SkyQuality = 0;
    ShowSkyModel(&model, 1);
    EXPECT_TRUE(model.IsDead());
    g_SkyQuality = 2;
    ShowSkyModel(&model, 1);
    EXPECT_TRUE(model.IsAlive());
    g_SkyQuality = 0;
    ShowSkyModel(&model, 0);  // hiding works whatever the setting
    EXPECT_TRUE(model.IsDead());
    g_SkyQuality = saved;
    ShowSkyModel(nullptr, 1);
}

TEST(HexaSkyBox, SixFacesFormAClosedPrismOfRadiusFifty) {
    CStaticHexaSkyBox box;
    EXPECT_FLOAT_EQ(box.m_AngleOfView, 0.5f);
    EXPECT_EQ(box.m_Faces[0][0], Vec3(0, 50, 50));
    EXPECT_EQ(box.m_Faces[0][2], Vec3(0, -50, 50));
    for (int k = 0; k < 6; ++k) {
        for (int c = 0; c < 4; ++c) {
            const Vec3& p = box.m_Faces[k][c];
            EXPECT_NEAR(std::hypot(p.x, p.z), 50.0f, 1e-3f);
            EXPECT_FLOAT_EQ(p.y, c < 2 ? 50.0f : -50.0f);
        }
        // Each face's second edge is the next face's first: the prism closes.
        const int next = (k + 1) % 6;
        EXPECT_NEAR(platform::Vec3Length(box.m_Faces[k][1] - box.m_Faces[next][0]), 0, 1e-3f) << k;
        EXPECT_NEAR(platform::Vec3Length(box.m_Faces[k][3] - box.m_Faces[next][2]), 0, 1e-3f) << k;
        // 60 degrees of the circle: each side as long as the radius.
        EXPECT_NEAR(platform::Vec3Length(box.m_Faces[k][1] - box.m_Faces[k][0]), 50.0f, 1e-3f) << k;
    }
}
