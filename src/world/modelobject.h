// CModelObject: the plain drawable of the world, one CMesh (a reference) drawn
// at the task's position and orientation, with the name scripts find it by.
// With the sky flag it is the sky model: drawn around the viewer, unlit,
// while the sky quality setting is above 0.
//
//   g_SkyModel->SetMesh(g_ResourceManager->GetMesh(name));  // "Static.SkyModel.Init"
//   model->m_DrawMode = fillWire ? 1 : 0;                    // "System.ControlModel" SetFillMode
#pragma once
#include <cstdint>
#include <string>

#include "engine/task.h"
#include "render/mesh.h"

class CModelObject : public CTask {
public:
    CModelObject() = default;  // no mesh, no name, solid, not sky
    CModelObject(CMesh* mesh, const Vec3& position);
    ~CModelObject() override = default;

    void SetMesh(CMesh* mesh) { m_Mesh = mesh; }
    CMesh* GetMesh() const { return m_Mesh; }

    // Slot 13: nothing without a mesh or once dead. A fading model becomes
    // transparent with its fade; draw mode 1 is wireframe.
    void Draw() override;

    CResourceRef<CMesh> m_Mesh;
    uint8_t m_Sky = 0;
    std::string m_Name;
    int32_t m_DrawMode = 0;  // 0 solid, 1 wireframe
};

// "/quality Sky.SetQuality": 0 hides the sky model (default 3).
extern int32_t g_SkyQuality;
// Added to the position of every drifting model each frame; engine start-up
// sets (0, -0.004, 0).
extern Vec3 g_DriftVector;
// The sky model singleton (sky flag set), made by engine start-up.
extern CModelObject* g_SkyModel;
