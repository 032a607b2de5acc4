// The landscape's quad-tree walk: the view cone, the inside-the-box rule,
// the draw distance and the counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/media/mesh.h"
#include "render/device_fixture.h"
#include "world/camera.h"
#include "world/landscape.h"
#include "world/sky.h"

namespace {

// A node over x0..x1, z0..z1 on the ground (y 0..1).
CLandScapeNode* Node(float x0, float z0, float x1, float z1) {
    auto* n = new CLandScapeNode();
    n->Corners[0] = Vec3(x0, 0, z0);
    n->Corners[1] = Vec3(x1, 0, z0);
    n->Corners[2] = Vec3(x0, 1, z1);
    n->Corners[3] = Vec3(x1, 1, z1);
    n->Centre = Vec3((x0 + x1) / 2, 0.5f, (z0 + z1) / 2);
    return n;
}

CLandScapeNode* Leaf(float x0, float z0, float x1, float z1) {
    CLandScapeNode* n = Node(x0, z0, x1, z1);
    n->Patch = platform::Mesh::Create(2, 4, platform::kFvfLit);
    return n;
}

// A root over -size..size split into four leaves: 0 (-x, -z), 1 (+x, -z), 2 (-x, +z), 3 (+x, +z).
CLandScapeNode* FourLeaves(float size) {
    CLandScapeNode* root = Node(-size, -size, size, size);
    root->Children[0] = Leaf(-size, -size, 0, 0);
    root->Children[1] = Leaf(0, -size, size, 0);
    root->Children[2] = Leaf(-size, 0, 0, size);
    root->Children[3] = Leaf(0, 0, size, size);
    return root;
}

std::vector<int> DrawnLeaves(CLandScape& land, const Vec3& eye, const Vec3& front) {
    std::vector<platform::Mesh*> patches;
    land.CollectPatches(eye, front, &patches);
    std::vector<int> leaves;
    for (platform::Mesh* p : patches)
        for (int i = 0; i < 4; ++i)
            if (land.GetRoot()->Children[i]->Patch.get() == p) leaves.push_back(i);
    return leaves;
}

}  // namespace

TEST(LandScape, StartsHiddenWithoutATree) {
    CLandScape land;
    EXPECT_EQ(land.m_Shown, 0);
    EXPECT_EQ(land.GetRoot(), nullptr);
    EXPECT_FLOAT_EQ(land.m_DrawDistance, 1000.0f);
    EXPECT_EQ(land.m_Offset, Vec3(0, 5, -10));
    std::vector<platform::Mesh*> patches;
    land.CollectPatches(Vec3(), Vec3(0, 0, 1), &patches);
    EXPECT_TRUE(patches.empty());
    EXPECT_EQ(land.m_Visited, 0);
    land.m_Shown = 1;
    land.Frame();  // no device, no tree: nothing happens
    EXPECT_EQ(land.m_Drawn, 0);
}

TEST(LandScape, ViewConeKeepsWhatIsAheadOfTheCamera) {
    CLandScape land;
    land.SetRoot(FourLeaves(100));
    // Far behind the -z edge, looking along +z: the whole tree is ahead but
    // only within the cone (cos >= 0.71, about 44.8 degrees).
    EXPECT_EQ(DrawnLeaves(land, Vec3(0, 0.5f, -300), Vec3(0, 0, 10000)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(land.m_Visited, 5);
    EXPECT_EQ(land.m_Drawn, 4);
    // Looking away, from outside: the root fails the cone and nothing below is visited.
    EXPECT_EQ(DrawnLeaves(land, Vec3(0, 0.5f, -300), Vec3(0, 0, -10000)), (std::vector<int>{}));
    EXPECT_EQ(land.m_Visited, 1);
    EXPECT_EQ(land.m_Drawn, 0);
    // Standing in the root's box looking along +x from the -x edge: the root
    // is entered without the cone test; the +x leaves are ahead.
    EXPECT_EQ(DrawnLeaves(land, Vec3(-99, 0.5f, 0), Vec3(10000, 0, 0)), (std::vector<int>{0, 1, 2, 3}));
    // Off to one side: the root passes by its far corner only, and of the
    // leaves only the one holding that corner is in the cone.
    EXPECT_EQ(DrawnLeaves(land, Vec3(-300, 0.5f, 400), Vec3(10000, 0, 0)), (std::vector<int>{3}));
    EXPECT_EQ(land.m_Visited, 5);
    EXPECT_EQ(land.m_Drawn, 1);
}

TEST(LandScape, TheLeafAroundTheCameraIsDrawnWhateverTheDirection) {
    CLandScape land;
    land.SetRoot(FourLeaves(100));
    // Inside leaf 3, looking straight up: no corner or centre is in the cone.
    EXPECT_EQ(DrawnLeaves(land, Vec3(50, 0.5f, 50), Vec3(0, 10000, 0)), (std::vector<int>{3}));
    EXPECT_EQ(land.m_Visited, 5);
    // The box bounds count as inside.
    EXPECT_EQ(DrawnLeaves(land, Vec3(100, 1, 100), Vec3(0, 10000, 0)), (std::vector<int>{3}));
}

TEST(LandScape, DrawDistanceIsInclusive) {
    CLandScape land;
    land.SetRoot(FourLeaves(100));
    const Vec3 leaf3Centre = land.GetRoot()->Children[3]->Centre;  // (50, 0.5, 50)
    struct Case {
        float distance;
        bool drawn;
    };
    for (const Case& c : {Case{999.0f, true}, Case{1000.0f, true}, Case{1000.5f, false}}) {
        const Vec3 eye = leaf3Centre + Vec3(0, 0, -c.distance);
        const std::vector<int> drawn = DrawnLeaves(land, eye, Vec3(0, 0, 10000));
        const bool has3 = std::find(drawn.begin(), drawn.end(), 3) != drawn.end();
        EXPECT_EQ(has3, c.drawn) << c.distance;
    }
}

TEST(LandScape, ReplacingTheTreeDeletesTheOldOne) {
    CLandScape land;
    land.SetRoot(FourLeaves(10));
    land.SetRoot(FourLeaves(20));  // the first tree is freed (the leak checker watches)
    land.SetRoot(land.GetRoot());
    EXPECT_FLOAT_EQ(land.GetRoot()->Corners[3].x, 20.0f);
}

// ---- on the null device ----

namespace {

class LandScapeDrawTest : public render_test::RendererFixture {
protected:
    void TearDown() override {
        delete g_Camera;
        g_Camera = nullptr;
        g_StaticSkyBox = nullptr;
        render_test::RendererFixture::TearDown();
    }
};

// Counts the draws of everything below it.
class CountingSkyBox : public CStaticSkyBox {
public:
    void Draw() override { ++draws; }
    int draws = 0;
};

}  // namespace

TEST_F(LandScapeDrawTest, DrawsNothingHiddenOrWithoutATree) {
    RENDERER_OPEN(false);
    CountingSkyBox sky;
    sky.Activate();
    g_StaticSkyBox = &sky;
    CLandScape land;
    land.m_Shown = 1;
    dev_->ResetStats();
    land.Frame();  // shown, no tree
    land.SetRoot(FourLeaves(100));
    land.m_Shown = 0;
    land.Frame();  // a tree, hidden
    EXPECT_EQ(dev_->Stats().draws, 0u);
    EXPECT_EQ(sky.draws, 0);
}

TEST_F(LandScapeDrawTest, SkyFirstThenThePatchesInViewThenTheGround) {
    RENDERER_OPEN(false);
    CountingSkyBox sky;
    sky.Activate();
    g_StaticSkyBox = &sky;
    g_Camera = new CCamera();  // free, at (0, 0, -10)
    g_Camera->SetPosition(Vec3(0, 0.5f, -300));
    g_Camera->SetDirection(Vec3(0, 0, 1));
    g_Camera->ComputeView();
    CLandScape land;
    CLandScapeNode* root = FourLeaves(100);
    for (CLandScapeNode* leaf : root->Children) {
        uint16_t* idx = leaf->Patch->Indices();
        for (int i = 0; i < 6; ++i) idx[i] = uint16_t(i < 3 ? i : i - 2);
        leaf->Patch->Optimize();
    }
    land.SetRoot(root);
    land.m_Shown = 1;
    dev_->ResetStats();
    g_DrawnPatches = 0;
    land.Frame();
    EXPECT_EQ(sky.draws, 1);
    EXPECT_EQ(land.m_Visited, 5);
    EXPECT_EQ(land.m_Drawn, 4);
    EXPECT_EQ(g_DrawnPatches, 4);  // the status display's third counter
    EXPECT_EQ(dev_->Stats().draws, 5u);  // four patches and the ground quad
    EXPECT_EQ(dev_->Stats().lastDraw.fvf, platform::kFvfLit);
    EXPECT_EQ(dev_->GetSamplerState(0, platform::SamplerState::MipFilter), uint32_t(platform::kFilterNone));
    EXPECT_EQ(bc_->m_ZMode, 1);
    EXPECT_EQ(bc_->m_FogEnabled, 0);
}
