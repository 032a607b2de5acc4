// Pictures on the screen, held by the sprite group (g_Sprite2DGroup, made by
// engine start-up; the scripts' reset and skip script empty it):
//   AddSprite        "System.AddTexture2D": fades in, shows, fades out by
//                    its task timers;
//   AddSimpleSprite  shown at once at full alpha; a negative fade keeps it
//                    until it is removed (the client's "missionfailure").
// A CSprite2D may also blink (its alpha runs between 0 and 1) and wrap
// (scrolling up past its own height it comes back at the screen's bottom).
// Positions are the picture's top-left corner in screen pixels.
#pragma once
#include <cstdint>

#include "render/texture.h"
#include "world/taskgroup.h"

class CSound;

class CSprite2D : public CTask {
public:
    static constexpr float kBlinkRate = -0.02f;  // alpha per frame

    // White, alpha 1, the texture's own size, no blink, no wrap, no sound.
    CSprite2D(CTexture* texture, const Vec3& position);
    // A width or height other than 0 draws a quad of that size instead of the
    // texture at its own size.
    CSprite2D(CTexture* texture, const Vec3& position, int width, int height, bool blink, bool wrap, float alpha,
              float red, float green, float blue);

    // The task's activation, then its sound (no position, not looped).
    void Activate() override;
    void Draw() override;
    // The task update, the wrap, then the blink.
    void Update() override;

    // The alpha Draw uses now (0: nothing is drawn).
    float GetDrawAlpha() const;
    // The height the wrap measures: the height set, else the texture's own.
    int GetWrapHeight() const;

    float m_AlphaRate = 0;  // 0, or kBlinkRate (reversed at each end) while blinking
    uint8_t m_Visible = 1;
    int32_t m_Width = 0, m_Height = 0;  // 0: the texture's own size
    float m_Red = 1, m_Green = 1, m_Blue = 1, m_Alpha = 1;
    uint8_t m_Wrap = 0;
    uint8_t m_FadeByState = 0;      // the alpha comes from the task timers, not m_Alpha
    CResourceRef<CTexture> m_Texture;  // kept alive while the sprite shows it
    CSound* m_Sound = nullptr;      // not owned
};

class CSprite2DGroup : public CTaskGroup {
public:
    // Each returns the new member (the group owns it).
    // Life := life, fade := fade, appears after `wait`, alpha by its timers.
    CSprite2D* AddSprite(const Vec3& position, CTexture* texture, int wait, int life, int fade);
    // Alive at once and fading over `fade` frames at full alpha (0 removes it
    // at the next step; negative keeps it until it is removed).
    CSprite2D* AddSimpleSprite(const Vec3& position, CTexture* texture, int fade);
};

extern CSprite2DGroup* g_Sprite2DGroup;
// What a starting script does to the sprites: every one deleted (nothing without the group).
void ClearSprites();
