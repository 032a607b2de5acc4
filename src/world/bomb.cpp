#include "world/bomb.h"

#include <cmath>

#include "audio/sound.h"
#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "render/mesh.h"
#include "world/effect.h"
#include "world/levelmodel.h"
#include "world/spawner.h"

int32_t g_BombSmokeInterval = 5;
CBombManager* g_BombManager = nullptr;
const char* const kBombTexture = "bomb";
const char* const kThrownBombMesh = "grenade";

// ---- explosion sprite ----

CBomb::CBomb(const Vec3& position, float scale, CTexture* texture) : m_Texture(texture), m_Scale(scale) {
    Billboard = 1;
    SetPosition(position);
}

void CBomb::Update() {
    CTask::Update();
    if ((Age + 1) % kFramesPerCell != 0) return;
    ++m_Cell;
    if (m_Cell >= m_Cells)
        Kill();
    else if (m_Cell == kSmokeCell)
        CEffectSpawner::SpawnSmoke(Position);
}

void CBomb::CellRect(int cell, int textureWidth, int textureHeight, float* u0, float* v0, float* u1, float* v1) {
    // A sheet narrower or lower than one cell still counts as one.
    const float columns = static_cast<float>(textureWidth >= kCellPixels ? textureWidth / kCellPixels : 1);
    const float rows = static_cast<float>(textureHeight >= kCellPixels ? textureHeight / kCellPixels : 1);
    const float column = static_cast<float>(cell % kCellsPerRow);
    const float row = static_cast<float>(cell / kCellsPerRow);
    *u0 = column / columns;
    *v0 = row / rows;
    *u1 = (column + 1) / columns;
    *v1 = (row + 1) / rows;
}

void CBomb::Draw() {
    if (!m_Texture || !GetRendererDevice()) return;
    g_BitmapController->SetCullFill(1, 2, 0, 0, 2, 0);
    SetWorldTransform();
    float u0, v0, u1, v1;
    CellRect(m_Cell, m_Texture->GetWidth(), m_Texture->GetHeight(), &u0, &v0, &u1, &v1);
    m_Texture->DrawQuadUV(m_Scale, m_Scale, 0, 1, 1, 1, u0, v0, u1, v1);
}

// ---- manager ----

CBombManager::~CBombManager() { DeletePtrVector(m_Bombs); }

CBomb* CBombManager::Spawn(const Vec3& position, float scale) {
    CTexture* texture = g_ResourceManager ? g_ResourceManager->GetTexture(kBombTexture) : nullptr;
    auto* bomb = new CBomb(position, scale, texture);
    m_Bombs.push_back(bomb);
    return bomb;
}

void CBombManager::Update() {
    CTask::Update();
    if (!IsAlive()) return;
    StepOwnedEffects(m_Bombs);
}

// ---- thrown bomb ----

CFallingEffect::CFallingEffect(CLevelModel* level, float bounce) : m_Level(level), m_Bounce(bounce) {
    SetMesh(g_ResourceManager ? g_ResourceManager->GetMesh(kThrownBombMesh) : nullptr);
}

void CFallingEffect::Update() {
    CTask::Update();
    Velocity += g_DriftVector;
    Vec3 turned;
    Vec3RotateByAngles(&turned, Direction, 0, kSpinPerFrame, 0);
    Direction = turned;
    if (g_BombSmokeInterval > 0 && Age % g_BombSmokeInterval == 0) CEffectSpawner::SpawnSmoke(Position);
    Collide();
}

bool CFallingEffect::Collide() {
    if (!m_Level || !Path) return false;
    if (Path->Points.empty()) return false;
    // The sectors near the whole path that is tested, not only near where
    // the bomb is now: a fast bomb's last steps reach farther than the margin.
    Vec3 lo = Path->Points.front(), hi = lo;
    for (const Vec3& p : Path->Points) {
        lo = Vec3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = Vec3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    CObjectLists lists;
    const Vec3 margin = (hi - lo) * 0.5f + Vec3(kCollisionMargin, kCollisionMargin, kCollisionMargin);
    m_Level->CollectMeshesInBox(&lists, (lo + hi) * 0.5f, margin);
    for (CMesh* sector : lists.m_Meshes) {
        if (!CollideSegmentsWithMesh(&lists, sector, *Path, Vec3())) continue;
        // Only the first sector with a hit turns the bomb, so it bounces at
        // most once a step; a bomb already moving away keeps its velocity.
        Vec3 velocity = Velocity;
        if (!Vec3Reflect(&velocity, lists.m_AverageNormal, m_Bounce)) return false;
        SetVelocity(&velocity);
        return true;
    }
    return false;
}

void CFallingEffect::Kill() {
    if (IsDead()) return;  // explodes once
    CTask::Kill();
    CSound* sound = g_ResourceManager ? g_ResourceManager->GetSE(kExplosionSound) : nullptr;
    PlaySE(sound, &Position, false, true);
    if (g_BombManager) g_BombManager->Spawn(Position, kBombScale);
    CEffectSpawner::SpawnFlash(Position);
}
