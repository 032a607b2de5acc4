#include "world/bomb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
    if (!m_Level) return false;
    // Only this step's move: the faces of an earlier bounce lie behind it,
    // and turning about them again would undo the new bounce.
    const Vec3 start = PrevPosition;
    const Vec3 move = Position - start;
    const float length = platform::Vec3Length(move);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    CObjectLists lists;
    const Vec3 half = Vec3(std::fabs(move.x), std::fabs(move.y), std::fabs(move.z)) * 0.5f;
    m_Level->CollectMeshesInBox(&lists, start + move * 0.5f,
                                half + Vec3(kCollisionMargin, kCollisionMargin, kCollisionMargin));
    const Vec3 segment[2] = {start, Position};
    for (CMesh* sector : lists.m_Meshes) CollideSegmentsWithMesh(&lists, sector, segment, 2, Vec3());
    // The first face the move went into from its front (one crossed from
    // behind is one the bomb is leaving).
    const Vec3 along = move / length;
    std::vector<float> at(lists.FaceCount(), -1.0f);
    float nearest = std::numeric_limits<float>::max();
    size_t first = 0;
    for (size_t i = 0; i < lists.FaceCount(); ++i) {
        if (!(platform::Vec3Dot(along, lists.m_Normals[i]) < 0.0f)) continue;
        at[i] = std::max(0.0f, platform::Vec3Dot(lists.m_Contacts[i] - start, along));
        if (at[i] < nearest) {
            nearest = at[i];
            first = i;
        }
    }
    if (nearest == std::numeric_limits<float>::max()) return false;
    // Faces struck where that one is (an edge, a corner) turn it together.
    Vec3 normal;
    for (size_t i = 0; i < lists.FaceCount(); ++i)
        if (at[i] >= 0.0f && at[i] <= nearest + kTouchTolerance) normal += lists.m_Normals[i];
    // Back on the way it came, short of the face: every point of the move
    // before the first face is inside, so the bomb never ends behind one.
    const float facing = -platform::Vec3Dot(along, lists.m_Normals[first]);
    SetPosition(start + along * std::max(0.0f, nearest - kSkin / facing));
    Path->SetNewest(Position);
    Vec3 velocity = Velocity;
    if (!Vec3Reflect(&velocity, normal, m_Bounce)) return true;  // already on its way out
    SetVelocity(&velocity);
    return true;
}

void CFallingEffect::Kill() {
    if (IsDead()) return;  // explodes once
    CTask::Kill();
    CSound* sound = g_ResourceManager ? g_ResourceManager->GetSE(kExplosionSound) : nullptr;
    PlaySE(sound, &Position, false, true);
    if (g_BombManager) g_BombManager->Spawn(Position, kBombScale);
    CEffectSpawner::SpawnFlash(Position);
}
