/*
 * Keeps one face per face slot, each with four expression textures and a current texture. SetFor
 * shows an expression for a number of frames, and Update then returns it to the normal texture;
 * SetNow sets one with no timer. CreateFaces must run before BindFaceTextures, which fills every
 * created face from the resource manager.
 */
#include "ui/face.h"

void CFace::Update() {
    // A timer of 0 or less means no revert is pending. Example: SetFor(t, 3) reverts on the third
    // Update.
    if (m_Timer < 1) return;
    if (--m_Timer == 0) m_Current = m_Normal;
}

void CFace::SetNow(CTexture* texture) {
    m_Current = texture;
    // A zeroed timer means Update never reverts this texture.
    m_Timer = 0;
    m_Period = 0;
}

void CFace::SetFor(CTexture* texture, int frames) {
    m_Current = texture;
    m_Timer = frames;
    m_Period = frames;
}

void CFace::SetTextures(CTexture* normal, CTexture* damage, CTexture* fire, CTexture* blade) {
    m_Normal = normal;
    m_Damage = damage;
    m_Fire = fire;
    m_Blade = blade;
    m_Current = normal;
}

CTexture* CFace::GetExpression(int expression) const {
    switch (expression) {
        case kNormal: return m_Normal;
        case kDamage: return m_Damage;
        case kFire: return m_Fire;
        case kBlade: return m_Blade;
        default: return nullptr;
    }
}

namespace {
CFace* s_Faces[CResourceManager::kFaceCount] = {};
}  // namespace

void CreateFaces() {
    // Only empty slots are filled, so calling it again keeps the existing faces.
    for (CFace*& face : s_Faces)
        if (!face) face = new CFace;
}

void DestroyFaces() {
    for (CFace*& face : s_Faces) {
        delete face;
        // Nulled so that CreateFaces can rebuild and GetFace returns null meanwhile.
        face = nullptr;
    }
}

CFace* GetFace(int index) {
    return index >= 0 && index < CResourceManager::kFaceCount ? s_Faces[index] : nullptr;
}

void BindFaceTextures() {
    if (!g_ResourceManager) return;
    for (int f = 0; f < CResourceManager::kFaceCount; ++f) {
        if (!s_Faces[f]) continue;
        auto t = [f](int which) { return g_ResourceManager->GetFaceTexture(f, which); };
        // Texture indices 0 to 3 are taken in the order normal, damage, fire, blade. This also
        // resets each current face to normal.
        s_Faces[f]->SetTextures(t(0), t(1), t(2), t(3));
    }
}
