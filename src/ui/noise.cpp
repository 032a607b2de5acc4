/*
 * Draws full-screen static layers. CNoiseEffect creates each CNoiseBand with its wait, life and
 * fade timers, owns it in m_Bands and steps the bands every frame. Each band draws the "noise"
 * texture over the whole screen with its timed alpha. It samples the texture from a new random
 * offset on each draw, so the static moves from frame to frame.
 */
#include "ui/noise.h"

#include "engine/frameloop.h"
#include "foundation/random.h"
#include "render/bitmapcontroller.h"
#include "render/texture.h"
#include "ui/transition.h"
#include "world/effect.h"

CNoiseEffect* g_NoiseEffect = nullptr;

namespace {
// The part of the noise texture one frame shows.
constexpr float kNoiseSpanU = 0.8f;
constexpr float kNoiseSpanV = 0.6f;
}  // namespace

CNoiseBand::CNoiseBand(int value, CTexture* texture) : m_Value(value), m_Texture(texture) {}

void CNoiseBand::Draw() {
    CBitmapController* rc = g_BitmapController;
    if (IsDead() || !rc) return;
    // While the band is still waiting, or once it has faded out, the timed alpha is 0 or less, so
    // nothing is drawn and no random numbers are drawn.
    const float alpha = GetTimedAlpha(*this);
    if (alpha <= 0.0f) return;
    // A new offset on every call. The kNoiseSpanU x kNoiseSpanV window starts there, so with u =
    // 0.5 it samples 0.5 to 1.3.
    const float u = float(g_Random.NextReal());
    const float v = float(g_Random.NextReal());
    rc->SetTextureFilter(2);  // wrap, linear: the offset runs past the edge
    rc->DrawBitmapUV(m_Texture ? m_Texture->GetTexture() : nullptr, 0, 0, g_ScreenWidth, g_ScreenHeight, alpha, 0,
                     1, 0, u, v, u + kNoiseSpanU, v + kNoiseSpanV);
    // Puts filter 0 back so that later bitmap draws do not inherit the wrapping mode.
    rc->SetTextureFilter(0);
}

CNoiseEffect::~CNoiseEffect() {
    // Any band pointer that AddBand handed out dangles once the effect is destroyed.
    for (CNoiseBand* band : m_Bands) delete band;
}

CNoiseBand* CNoiseEffect::AddBand(int value, int wait, int life, int fade) {
    CNoiseBand* band = new CNoiseBand(value, FindTextureByName("noise"));
    band->Position = Vec3(0, float(g_ScreenHeight), 0);
    band->LifeTimer.total = life;
    band->FadeTimer.total = fade;
    band->Appear(wait);
    m_Bands.push_back(band);
    return band;
}

void CNoiseEffect::Update() { StepOwnedEffects(m_Bands); }
