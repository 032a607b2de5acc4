/*
 * Holds the one global screen fill. Start sets the task's life and fade timers and schedules its
 * appearance, and Reset only switches it off. Draw paints the whole screen at the task's timed
 * alpha while the fill is on and alive.
 */
#include "ui/fade.h"

#include "engine/frameloop.h"
#include "render/bitmapcontroller.h"
#include "ui/transition.h"

CSystemFade* g_SystemFade = nullptr;

void ResetSystemFade() {
    if (g_SystemFade) g_SystemFade->Reset();
}

CSystemFade::CSystemFade() = default;

CSystemFade::~CSystemFade() = default;

void CSystemFade::Start(int wait, int hold, int fade) {
    LifeTimer.total = hold;
    FadeTimer.total = fade;
    Appear(wait);
    // The colour goes back to black on every start, whatever an earlier caller set.
    m_Red = m_Green = m_Blue = 0;
    m_Mode = 0;
}

void CSystemFade::Reset() { m_Mode = -1; }

void CSystemFade::Draw() {
    if (m_Mode == -1 || IsDead() || !g_BitmapController) return;
    const float alpha = GetTimedAlpha(*this);
    if (alpha <= 0.0f) return;
    // The plain rectangle sets blending, no depth, solid fill and no fog itself.
    g_BitmapController->DrawPlainRect(0, 0, g_ScreenWidth, g_ScreenHeight, alpha, m_Red, m_Green, m_Blue);
}
