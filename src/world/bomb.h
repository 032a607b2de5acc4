// Explosion sprites and thrown bombs.
//
// CBomb: a camera-facing square showing the 16 cells (128 x 128 pixels, 8 a
// row) of the texture "bomb", three frames each; it puts out one smoke when
// it reaches cell 5 and dies after the last cell. Owned by CBombManager:
//   g_BombManager->Spawn(position, scale);
//
// CFallingEffect: a thrown bomb. It falls (the drift vector each frame),
// spins, smokes every g_BombSmokeInterval frames and bounces off the level
// model at most once a step, never ending a step behind a face; when its life ends it explodes once (sound,
// bomb sprite of scale 5, flash). Made by CEffectSpawner::SpawnFalling into
// the transient effect list.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/task.h"
#include "render/texture.h"
#include "world/modelobject.h"

class CLevelModel;

// Thrown-bomb smoke: a puff every n frames of its life; 0 = none. Set by
// "/quality BombSmoke.SetGenerateInterval".
extern int32_t g_BombSmokeInterval;

class CBomb : public CTask {
public:
    static constexpr int kCells = 16;
    static constexpr int kFramesPerCell = 3;
    static constexpr int kSmokeCell = 5;
    static constexpr int kCellPixels = 128;
    static constexpr int kCellsPerRow = 8;

    CBomb(const Vec3& position, float scale, CTexture* texture);

    void Draw() override;
    // Every third frame the next cell; the smoke at cell 5; dead after cell 15.
    void Update() override;

    // The texture rectangle of a cell on a texture of that size.
    static void CellRect(int cell, int textureWidth, int textureHeight, float* u0, float* v0, float* u1, float* v1);

    CResourceRef<CTexture> m_Texture;
    float m_Scale = 1.0f;
    int32_t m_Cell = 0;
    int32_t m_Cells = kCells;
};

class CBombManager : public CTask {
public:
    CBombManager() = default;
    ~CBombManager() override;  // deletes the bombs still held

    // A new bomb with the texture "bomb"; the manager owns it.
    CBomb* Spawn(const Vec3& position, float scale);
    // The default update; while the manager is alive each bomb gets its
    // frame step and the dead ones are deleted (the order is kept).
    void Update() override;

    std::vector<CBomb*> m_Bombs;
};

// Drawn as a model (the mesh "grenade"), turning transparent with its fade.
class CFallingEffect : public CModelObject {
public:
    static constexpr float kBombScale = 5.0f;
    static constexpr float kSpinPerFrame = 0.01f;  // units of pi, about y
    // How far around its move the bomb looks for level sectors.
    static constexpr float kCollisionMargin = 1.0f;
    // How far in front of a face a bounce leaves it.
    static constexpr float kSkin = 0.01f;
    // Faces struck this close to the first one (an edge, a corner) count as
    // struck together.
    static constexpr float kTouchTolerance = 1e-4f;

    CFallingEffect(CLevelModel* level, float bounce);

    void Update() override;
    // Dies once: the explosion sound, a bomb sprite and a flash where it is.
    void Kill() override;

    // The bounce against the level along this step's move: a move into a
    // face stops just in front of it and the velocity is turned (scaled by
    // the bounce factor). True when the move met a face.
    bool Collide();

    CLevelModel* m_Level = nullptr;  // not owned; the level controller's model
    float m_Bounce = 1.0f;           // kept share of the speed at a bounce
};

extern CBombManager* g_BombManager;
// The texture of the explosion sprite and the mesh of the thrown bomb.
extern const char* const kBombTexture;
extern const char* const kThrownBombMesh;
