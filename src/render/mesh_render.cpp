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
    if (fillMode == 1) {
        device->SetTexture(0, nullptr);
        for (uint32_t i = 0; i < m_MaterialCount; ++i) {
            platform::Material m = m_Materials[i];
            m.diffuse.a = alpha;
            device->SetMaterial(m);
            m_Mesh->DrawSubset(*device, i);
        }
    } else if (materialOverride) {
        device->SetMaterial(*materialOverride);
        m_Mesh->DrawSubset(*device, 0);
    } else {
        for (uint32_t i = 0; i < m_MaterialCount; ++i) {
            const platform::Material& src = m_Materials[i];
            // Pure magenta marks collision-only faces.
            if (src.diffuse.r == 1.0f && src.diffuse.g == 0.0f && src.diffuse.b == 1.0f) continue;
            platform::Material m = src;
            m.diffuse.a = alpha;
            device->SetMaterial(m);
            // The INVISIBLE mode keeps the screen capture it bound as texture 0.
            if (vertexMode != 4) device->SetTexture(0, m_Textures[i]);
            m_Mesh->DrawSubset(*device, i);
        }
    }
    if (g_ShowBoundingEdges) {
        rc->SetCullFill(0, 1, 1, 0, 2, 0);
        for (size_t i = 0; i + 1 < m_BoxEdgeLines.size(); i += 2)
            rc->DrawLine3D(*m_BoxEdgeLines[i], *m_BoxEdgeLines[i + 1], 1, 1, 0, 0);
    }
    rc->SetFillMode(0);
}
