// The portrait windows: CScreenOverlay is a small picture window that opens
// (a vertical line growing, then widening), stays, closes the same way
// backwards and dies by itself, and can jitter. The telop owns one for each
// side of the screen and every player one for its own portrait. Its texture
// rectangle is a CScreenFader, a four-value tween (the telop mirrors the
// left window with it).
//
//   const platform::Rect at = CScreenOverlay::Slot(0);
//   overlay->ShowTextureAt(face->GetCurrent(), Vec3(at.left, at.top, 0));
//   overlay->Frame();  // once per step, by the owner: draws, then updates
#pragma once
#include <cstdint>

#include "engine/task.h"
#include "render/texture.h"

class CScreenFader : public CTask {
public:
    CScreenFader() = default;

    // frames <= 0: the values at once (a tween under way stops); else a
    // straight tween from the current values over that many frames.
    void Start(float v0, float v1, float v2, float v3, int frames);
    // Replaces the task update: one step of the tween.
    void Update() override;

    float m_Current[4] = {};
    float m_Target[4] = {};
    float m_Start[4] = {};
    float m_T = 1.0f;  // 1: at rest
    float m_Step = 0;
};

class CScreenOverlay : public CTask {
public:
    static constexpr int kDefaultSize = 128;
    static constexpr int kSlotMargin = 8;   // from the screen's side
    static constexpr int kSlotRise = 188;   // the slots' top, up from the screen's bottom
    static constexpr int kOpenFrames = 15;   // 60 x 0.25
    static constexpr int kShowFrames = 240;  // 60 x 4
    static constexpr int kCloseFrames = 15;  // 60 x 0.25
    // The window shows the top-left kPictureSpan x kPictureSpan pixels of its picture.
    static constexpr int kPictureSpan = 256;

    // Where the window lies this step and what part of the picture it shows.
    struct Placement {
        int x = 0, y = 0, w = 0, h = 0;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    };

    // Dead (nothing shown) until ShowTexture.
    CScreenOverlay();

    // Slot 1: stops the jitter (the window stays where it is).
    void Reset() override;
    void Draw() override;
    void Update() override;

    // The same picture while shown renews the 240 frames without reopening;
    // anything else (null included) opens the window anew.
    void ShowTexture(CTexture* picture);
    void ShowTextureAt(CTexture* picture, const Vec3& position);
    void SetLevel(int level) { m_Level = static_cast<float>(level); }

    // Where a portrait window stands on the screen: side 0 the lower left
    // (the telop's left speaker and every player's own portrait), 1 the
    // lower right; a default-sized window fills it.
    static platform::Rect Slot(int side);

    // The window's size, place and texture coordinates for the current
    // state with the jitter offsets (jx, jy) added to the coordinates.
    Placement GetPlacement(float jx, float jy) const;

    CResourceRef<CTexture> m_Picture;
    int32_t m_Width = kDefaultSize;
    int32_t m_Height = kDefaultSize;
    int32_t m_UOffset = 0;
    CScreenFader m_Rect;  // u0, v0, u1, v1
    float m_Unused = 1.0f;
    float m_ScaleU = 1.0f, m_ScaleV = 1.0f;
    float m_Level = 0;  // jitter; 0 none
};
