// CMesh's drawing and its on-screen test: the parts that need the renderer.
#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"

int CMesh::IsBoxVisible(const Vec3& point) const {
    if (m_BoundingLines.empty()) return 0;
    if (BoxContainsPoint(point, m_Min, m_Max)) return 1;
    // The view volume against the box: a box whose corners are all off
    // screen may still fill it (a floor seen from above it).
    return IsBoxInView(m_Min, m_Max) ? 2 : 0;
}

void CMesh::Render(int blendMode, int depthMode, int cull, int fillMode, int fog, int vertexMode,
                   const platform::Material* materialOverride, float alpha) {
    CBitmapController* rc = g_BitmapController;
    platform::GfxDevice* device = rc ? rc->GetDevice() : nullptr;
    if (!device || !m_Mesh) return;
    rc->SetCullFill(blendMode, depthMode, cull, fillMode, vertexMode, fog);
    const bool wireframe = fillMode == 1;
    if (!wireframe && materialOverride) {
        device->SetMaterial(*materialOverride);
        m_Mesh->DrawSubset(*device, 0);
    } else {
        if (wireframe) device->SetTexture(0, nullptr);
        // One walk of the mesh's face groups: a level sector draws what it
        // has, in time that follows its own faces, not its model's whole
        // material table.
        const uint32_t count = GetMaterialCount();
        for (const platform::AttributeRange& range : m_Mesh->DrawRanges(*device)) {
            if (range.attribId >= count) break;  // ascending: no material for the rest
            const platform::Material& src = GetMaterial(range.attribId);
            // Pure magenta marks collision-only faces; wireframe shows them.
            if (!wireframe && src.diffuse.r == 1.0f && src.diffuse.g == 0.0f && src.diffuse.b == 1.0f) continue;
            platform::Material m = src;
            m.diffuse.a = alpha;
            device->SetMaterial(m);
            // The INVISIBLE mode keeps the screen capture it bound as texture 0.
            if (!wireframe && vertexMode != 4) device->SetTexture(0, GetMaterialTexture(range.attribId));
            m_Mesh->DrawRange(*device, range);
        }
    }
    if (g_ShowBoundingEdges) {
        rc->SetCullFill(0, 1, 1, 0, 2, 0);
        for (size_t i = 0; i + 1 < m_BoxEdgeLines.size(); i += 2)
            rc->DrawLine3D(*m_BoxEdgeLines[i], *m_BoxEdgeLines[i + 1], 1, 1, 0, 0);
    }
    rc->SetFillMode(0);
}
