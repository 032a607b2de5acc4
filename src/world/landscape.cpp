/*
 * Holds a quadtree of terrain nodes and draws the leaf patches in view. Render sets the render
 * state, steps the sky box, gathers leaves through Visit by view cone and draw distance, draws
 * them, and then draws a flat quad. The landscape owns its root, and each node deletes its
 * children.
 */
#include "world/landscape.h"

#include <cmath>

#include "engine/frameloop.h"
#include "foundation/vecmath.h"
#include "platform/media/mesh.h"
#include "render/bitmapcontroller.h"
#include "world/camera.h"
#include "world/effect.h"
#include "world/sky.h"

CLandScape* g_LandScape = nullptr;
int32_t g_DrawnPatches = 0;
const char* const kTerrainTexture = "terrain";

CLandScapeNode::~CLandScapeNode() {
    for (CLandScapeNode*& child : Children) {
        delete child;
        // Each child pointer is nulled once deleted.
        child = nullptr;
    }
}

CLandScape::CLandScape() = default;

CLandScape::~CLandScape() { delete m_Root; }

void CLandScape::SetRoot(CLandScapeNode* root) {
    // Setting the same root again does nothing, so the tree being kept is never deleted.
    if (root == m_Root) return;
    delete m_Root;
    m_Root = root;
}

void CLandScape::CollectPatches(const Vec3& eye, const Vec3& viewDirection, std::vector<platform::Mesh*>* patches) {
    // The counters describe only the latest collection.
    m_Visited = 0;
    m_Drawn = 0;
    if (m_Root) Visit(m_Root, eye, viewDirection, patches);
}

void CLandScape::Visit(const CLandScapeNode* node, const Vec3& eye, const Vec3& viewDirection,
                       std::vector<platform::Mesh*>* patches) {
    ++m_Visited;
    // A node whose box holds the eye skips the cone test, so the ground under the eye is never
    // culled.
    if (!BoxContainsPoint(eye, node->Corners[0], node->Corners[3])) {
        // The cone limit is worked out once, in units of pi.
        static const float kConeLimit = std::acos(kViewConeCosine) / platform::kPi;
        bool inCone = IsInViewCone(node->Centre - eye, viewDirection, kConeLimit);
        // A node passes when its centre or any corner lies in the cone.
        for (int i = 0; i < 4 && !inCone; ++i) inCone = IsInViewCone(node->Corners[i] - eye, viewDirection, kConeLimit);
        if (!inCone) return;
    }
    if (!node->IsLeaf()) {
        for (const CLandScapeNode* child : node->Children)
            if (child) Visit(child, eye, viewDirection, patches);
        return;
    }
    // Only leaves that have a patch and lie within the draw distance are added.
    if (Vec3Distance(node->Centre, eye) <= m_DrawDistance && node->Patch) {
        patches->push_back(node->Patch.get());
        ++m_Drawn;
    }
}

bool CLandScape::StepsSkyBox() const {
    // Its draw runs on drawn steps only (CTask::Process), and renders only shown with a tree.
    return !g_DropFrame && g_TaskRenderTarget && m_Shown && m_Root && GetRendererDevice();
}

void CLandScape::Render() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!m_Shown || !m_Root || !device) return;
    CBitmapController& rc = *g_BitmapController;
    // The sky box is stepped before the terrain's render state is set.
    if (g_StaticSkyBox) g_StaticSkyBox->Frame();

    rc.SetFog(0);
    rc.SetMaterial(1, 1, 1, 1);
    rc.SetCullMode(1);
    rc.SetFillMode(0);
    rc.SetBlendMode(-1);
    rc.SetZMode(1);
    device->SetVertexProgram(nullptr);
    device->SetFVF(platform::kFvfLit);
    // The mip filter comes from g_MipFilter and is reset to none after the patches are drawn.
    device->SetSamplerState(0, platform::SamplerState::MipFilter, static_cast<uint32_t>(g_MipFilter));
    device->SetTexture(0, FindDeviceTexture(kTerrainTexture));
    device->SetTransform(platform::TransformType::World, platform::MatrixTranslation(m_Offset.x, m_Offset.y, m_Offset.z));

    std::vector<platform::Mesh*> patches;
    // With no camera, the view is from the origin along +z.
    const Vec3 eye = g_Camera ? g_Camera->Position : Vec3();
    const Vec3 front = g_Camera ? g_Camera->m_FrontPoint : Vec3(0, 0, CCamera::kFarDistance);
    CollectPatches(eye, front, &patches);
    for (platform::Mesh* patch : patches) patch->DrawSubset(*device, 0);
    // This running total is not reset here.
    g_DrawnPatches += static_cast<int32_t>(patches.size());


    device->SetIndices(nullptr);
    device->SetSamplerState(0, platform::SamplerState::MipFilter, platform::kFilterNone);
    rc.SetCullMode(0);
    rc.SetZMode(0);
    rc.SetFog(0);
    rc.SetZMode(1);
    // A 2560-unit square at y -10, drawn after the patches.
    rc.DrawQuad3DCorners(nullptr, Vec3(-1280, -10, 1280), Vec3(1280, -10, 1280), Vec3(-1280, -10, -1280),
                         Vec3(1280, -10, -1280), 0.5f, 0, 0, 0.25f, 0, 0, 1, 1);
}
