// The sample pictures and models of the statics and effects
// (tools/gen_fx_data.py) load with the game's own decoders.
#include <gtest/gtest.h>

#include <string>

#include "levelmodel_support.h"
#include "platform/media/image.h"
#include "render/mesh.h"
#include "support/test_support.h"
#include "world/effect.h"
#include "world/landscape.h"
#include "world/sky.h"
#include "world/smoke.h"
#include "world/trace.h"

// Each listed texture is read as PNG bytes from the source tree's data/texture folder and decoded
// to A8R8G8B8 with magenta as the colour key. Because an ASSERT inside the loop returns from the
// whole test, one empty read stops every later name from being checked.
TEST(FxData, TexturesDecode) {
    const std::string names[] = {kSkyCloudTexture, kTerrainTexture, kSmokeTexture, kFlashTexture, kBlastTexture,
                                 kTraceTextures[0], kTraceTextures[1]};
    for (const std::string& name : names) {
        const std::vector<uint8_t> bytes =
            torvi_test::ReadBytes(std::string(TORVI_SOURCE_DIR) + "/data/texture/" + name + ".png");
        ASSERT_FALSE(bytes.empty()) << name;
        platform::TextureImage image;
        std::string error;
        // The decoder's error text is streamed after the name, so a failing picture reports which
        // file failed and why.
        EXPECT_TRUE(platform::LoadTextureImage(bytes.data(), bytes.size(), platform::kFmtA8R8G8B8,
                                               platform::kColorKeyMagenta, image, &error))
            << name << ": " << error;
        EXPECT_GT(image.fileWidth, 0) << name;
    }
}

TEST(FxData, TubeFacesInwardAndJoinsEndToEnd) {
    world_test::QuietPrint quiet;
    CMesh tube;
    ASSERT_TRUE(tube.LoadX(std::string(TORVI_SOURCE_DIR) + "/data/model/tube"));
    ASSERT_TRUE(tube.HasMesh());
    EXPECT_EQ(tube.GetMesh()->NumFaces(), 32u);
    EXPECT_NEAR(tube.m_Min.z, -12.5f, 1e-3f);  // 25 long: the segments' spacing
    EXPECT_NEAR(tube.m_Max.z, 12.5f, 1e-3f);
    const CMeshGeometry& g = *tube.GetGeometry();
    // Each face's centre is the mean of its three corners. Dropping z from that centre gives the
    // sideways direction away from the z axis. A negative dot product with the face normal means
    // the face's front points back towards the axis.
    for (uint32_t f = 0; f < g.m_FaceCount; ++f) {
        const Vec3 centre = (g.GetVertexPosition(g.m_Indices[f * 3]) + g.GetVertexPosition(g.m_Indices[f * 3 + 1]) +
                             g.GetVertexPosition(g.m_Indices[f * 3 + 2])) / 3.0f;
        // The front of every face looks at the axis, where the viewer is.
        EXPECT_LT(platform::Vec3Dot(*tube.m_FaceNormals[f], Vec3(centre.x, centre.y, 0)), 0) << f;
    }
}

TEST(FxData, GrenadeIsSmall) {
    world_test::QuietPrint quiet;
    CMesh grenade;
    ASSERT_TRUE(grenade.LoadX(std::string(TORVI_SOURCE_DIR) + "/data/model/grenade"));
    EXPECT_EQ(grenade.GetMesh()->NumFaces(), 24u);
    // This is the length of the bounding box's diagonal, so the model must fit within 1.5 in every
    // direction at once.
    EXPECT_LT(platform::Vec3Length(grenade.m_Max - grenade.m_Min), 1.5f);
}
