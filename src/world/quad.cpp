/*
 * Sets up, scrolls and draws the world quad; each draw maps exactly one texture repeat, shifted by
 * the current u and v offsets.
 */
#include "world/quad.h"

#include "render/bitmapcontroller.h"
#include "render/texture.h"
#include "world/sky.h"

void CStaticTexture::Set(CTexture* texture, float width, float height, bool scroll) {
    m_Texture = texture;
    m_Width = width;
    m_Height = height;
    m_Scroll = scroll ? 1 : 0;
    m_U = 0;
    m_V = 0;
    m_Visible = 1;
}

void CStaticTexture::Update() {
    CTask::Update();
    if (m_Scroll) {
        // After about 1000 steps v wraps back near 0; for example, 0.9995 + 0.001 leaves 0.0005.
        m_V = WrapTextureOffset(m_V + kScrollStep);
    }
}

void CStaticTexture::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!m_Visible || !m_Texture || !device) return;
    CBitmapController& rc = *g_BitmapController;
    SetWorldTransform();
    rc.SetTextureFilter(1);
    // Wrap addressing lets the span from v to v + 1 cross 1 and repeat the texture instead of
    // clamping.
    device->SetSamplerState(0, platform::SamplerState::AddressU, platform::kAddressWrap);
    device->SetSamplerState(0, platform::SamplerState::AddressV, platform::kAddressWrap);
    rc.SetCullFill(0, 0, 0, 0, 0, 0);
    m_Texture->DrawQuadUV(m_Width, m_Height, 1, 1, 1, 1, m_U, m_V, m_U + 1, m_V + 1);
    rc.SetTextureFilter(0);
}
