/*
 * Lights screen-edge markers for hits on the local player. OnHit turns the player's facing and the
 * direction to the attacker into relative-direction flags. Each set flag starts one marker's fade,
 * so one hit can light several markers. Draw shows each live marker at its fade ratio, a quarter
 * of the screen height from the centre. Update advances only the four marker timers.
 */
#include "ui/damageindicator.h"

#include "engine/frameloop.h"
#include "foundation/consolehooks.h"
#include "foundation/vecmath.h"
#include "platform/math/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

CDamageIndicator* g_DamageIndicator = nullptr;

CDamageIndicator::CDamageIndicator() {
    // Killed so no marker shows before the first hit.
    for (CTask& m : m_Markers) m.Kill();
}

void CDamageIndicator::OnHit(const Vec3* facing, const Vec3* toAttacker) {
    if (!facing || !toAttacker) {
        if (g_ConsolePrint) g_ConsolePrint("CDamageIndicator::OnHit: no direction given.");
        return;
    }
    uint8_t flags[kRelFlagCount];
    CalcRelativeDirectionFlags(flags, *facing, *toAttacker);
    // Each marker points the way the shot travels: behind lights the top,
    // the right side the left marker, below the top and so on.
    static const struct {
        int flag;
        Marker marker;
    } kMap[] = {
        {kRelBehind, kTop},  {kRelRight, kLeft},  {kRelLeft, kRight},
        {kRelFront, kBottom}, {kRelBelow, kTop}, {kRelAbove, kBottom},
    };
    for (const auto& m : kMap)
        if (flags[m.flag]) m_Markers[m.marker].FadeOut(kFadeFrames);
}

void CDamageIndicator::Draw() {
    CTexture* texture = g_ResourceManager ? g_ResourceManager->m_Tex105 : nullptr;
    if (!texture) return;
    SetWorldIdentity();
    // Example: on a 640 x 480 screen, q = 120, so the top marker's y is 240 - 120 - 16 = 104.
    const int q = g_ScreenHeight / 4;
    const int hw = g_HalfScreenWidth;
    const int midY = g_ScreenHeight / 2;
    auto color = [this](Marker m) { return ColorFromFloats(m_Markers[m].GetFadeRatio(), 1, 0, 0); };
    if (!m_Markers[kTop].IsDead()) texture->Draw(hw - 16, midY - q - 16, color(kTop));
    // One texture serves all four markers: it is drawn upright for the top marker and rotated for
    // the others.
    if (!m_Markers[kBottom].IsDead()) texture->DrawEx(hw - 64, midY + q - 16, platform::kPi, color(kBottom));
    if (!m_Markers[kLeft].IsDead()) texture->DrawEx(hw - q - 64, midY - 16, platform::kPi / 2, color(kLeft));
    if (!m_Markers[kRight].IsDead()) texture->DrawEx(hw + q - 64, midY - 16, -platform::kPi / 2, color(kRight));
}

void CDamageIndicator::Update() {
    for (CTask& m : m_Markers) m.Frame();
}
