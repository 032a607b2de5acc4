/*
 * Draws one model task's mesh at the task's own world transform, either as an ordinary model whose
 * render gets the task's fade ratio, or, with the sky flag, as the sky. The sky's render runs with
 * the view stripped of its translation and with lighting off, and both are restored right after
 * it.
 */
#include "world/modelobject.h"

#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "world/camera.h"

int32_t g_SkyQuality = 3;
Vec3 g_DriftVector(0, -0.004f, 0);
CModelObject* g_SkyModel = nullptr;

CModelObject::CModelObject(CMesh* mesh, const Vec3& position) : m_Mesh(mesh) { SetPosition(position); }

void CModelObject::Draw() {
    if (!m_Mesh || IsDead()) return;
    SetWorldTransform();
    if (m_Sky) {
        if (g_SkyQuality == 0) return;
        // Around the viewer: the view without its translation, no lighting.
        if (g_Camera) g_Camera->SetSkyView();
        if (g_BitmapController) g_BitmapController->SetLighting(0);
        m_Mesh->Render(0, 1, 0, m_DrawMode, 0, 1, nullptr, 1.0f);
        if (g_BitmapController) g_BitmapController->SetLighting(1);
        // Puts the camera's own transform back, so later draws do not keep the sky view.
        if (g_Camera) g_Camera->ApplyTransform();
        return;
    }
    if (m_DrawMode == 1) m_Mesh->Render(0, 3, 1, 1, 1, 0, nullptr, GetFadeRatio());
    else m_Mesh->Render(0, 1, 1, m_DrawMode, 1, 0, nullptr, GetFadeRatio());
}
