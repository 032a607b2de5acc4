// CStaticTexture: a textured quad placed in the world, optionally scrolling
// its texture by one whole repeat every 1000 frames. Made by the script
// command "Static.Texture.Add" and kept (stepped, then deleted at the next
// level load) by the client level controller:
//   auto* t = new CStaticTexture();
//   t->Set(g_ResourceManager->GetTexture(name), width, height, flag != 0);
//   t->SetPosition(Vec3(x, y, z));
#pragma once
#include <cstdint>

#include "engine/task.h"
#include "render/texture.h"

class CStaticTexture : public CTask {
public:
    static constexpr float kScrollStep = 0.001f;

    CStaticTexture() = default;
    ~CStaticTexture() override = default;

    // Stores them, resets the texture offsets and makes the quad visible.
    void Set(CTexture* texture, float width, float height, bool scroll);

    void Draw() override;
    // The default update; a scrolling quad moves its v offset by 0.001, of
    // which only the fractional part is kept (the texture wraps).
    void Update() override;

    float m_U = 0, m_V = 0;
    float m_Width = 0, m_Height = 0;
    uint8_t m_Scroll = 0;
    uint8_t m_Visible = 0;
    CResourceRef<CTexture> m_Texture;
};
