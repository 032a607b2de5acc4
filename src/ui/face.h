// CFace: a portrait with four expressions (normal, damage, fire, blade).
// A timed change falls back to the normal picture when its frames run out;
// SetNow stays until the next change. The six faces of the telop and the HUD
// live here; they take their textures from the resource manager once it has
// loaded them, and game code reads the current picture to draw it.
//
//   face->SetFor(face->m_Damage, 30);  // a hit: 30 frames, then normal
#pragma once
#include <cstdint>

#include "engine/task.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

class CFace : public CTask {
public:
    enum Expression { kNormal, kDamage, kFire, kBlade, kExpressionCount };
    static constexpr int kDefaultPeriod = 60;

    CFace() = default;

    // Replaces the task update: only the expression timer runs.
    void Update() override;

    void SetNow(CTexture* texture);
    void SetFor(CTexture* texture, int frames);
    void SetTextures(CTexture* normal, CTexture* damage, CTexture* fire, CTexture* blade);

    CTexture* GetCurrent() const { return m_Current; }
    // One of the four pictures by Expression; null out of range.
    CTexture* GetExpression(int expression) const;

    int32_t m_Unused = -1;
    CResourceRef<CTexture> m_Current;
    CResourceRef<CTexture> m_Normal;
    CResourceRef<CTexture> m_Damage;
    CResourceRef<CTexture> m_Fire;
    CResourceRef<CTexture> m_Blade;
    int32_t m_Timer = 0;                // frames left of a timed change
    int32_t m_Period = kDefaultPeriod;  // the last timed duration
};

// The six faces, made and deleted by engine start-up and shut-down (before
// the resource manager goes: they hold its textures). GetFace refuses
// indices outside 0..5 and answers null before CreateFaces.
void CreateFaces();
void DestroyFaces();
CFace* GetFace(int index);
// Gives each face its four textures from the resource manager's face table.
void BindFaceTextures();
