#include "ui/face.h"

void CFace::Update() {
    if (m_Timer < 1) return;
    if (--m_Timer == 0) m_Current = m_Normal;
}

void CFace::SetNow(CTexture* texture) {
    m_Current = texture;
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
