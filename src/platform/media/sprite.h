// The sprite batch: textured rectangles in screen pixels, the way the game's
// 2D texts, icons and panels are drawn. A sprite is a source rectangle of a
// texture (in texels of the device texture; the whole texture when none),
// scaled from its top-left corner, turned about a rotation centre (in scaled
// sprite space) and moved by a translation: texel (i, j) of an unscaled,
// unturned sprite lands exactly on pixel (x + i, y + j).
//
// Draws go straight to the device with pre-transformed vertices; the batch
// sets what it needs (no depth, no culling, solid fill, no fog, no lighting,
// texture times colour, linear clamped sampling) and puts those states back
// after each draw. Blending is the caller's: the current alpha-blend states
// apply. Begin and End bracket a 2D phase; Draw also works outside them.
#pragma once
#include <cstdint>

#include "platform/math/vecmath.h"
#include "platform/video/gfx.h"

namespace platform {

class SpriteBatch {
public:
    explicit SpriteBatch(GfxDevice* device) : device_(device) {}
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    // False when already begun (or ended without Begin); the state is unchanged.
    bool Begin();
    bool End();
    bool InBatch() const { return begun_; }

    // Null texture, a rectangle without area or no device: nothing is drawn
    // and false returned. Null scale means 1, null centre and translation 0.
    // Rotation in radians, clockwise on screen for positive angles. Colour is
    // 0xAARRGGBB, multiplied with the texels.
    bool Draw(Texture* texture, const Rect* source, const Vec2* scale, const Vec2* rotationCenter, float rotation,
              const Vec2* translation, uint32_t color);

    GfxDevice* Device() const { return device_; }

private:
    GfxDevice* device_;
    bool begun_ = false;
};

}  // namespace platform
