// The glyph canvas: proportional text rasterised into a CPU coverage buffer
// (width x height values 0..255, row-major) that is then copied into a
// texture by one of four copy modes. CTexture's canvas operations (Create,
// Clear, DrawText, DrawTextEx, DrawText_core, Upload, Fill) are thin
// wrappers over these functions; the buffer, its size and the list of dirty
// rectangles live in the texture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/gfx.h"

class CRandom;

// Copy mode 2's outline rule: 0 adds coverage into the outline's alpha,
// 1 (default) takes the larger. Console setting "DrawTextAAAlgorithm".
extern int32_t g_DrawTextAAAlgorithm;

// Copy modes of GlyphCanvasUpload.
enum GlyphCopyMode : int {
    kGlyphCopyAll = 0,       // white text (or the colour of its area), alpha = coverage, over the whole buffer
    kGlyphCopyDirty = 1,     // the same inside the dirty rectangles only
    kGlyphCopyOutlined = 2,  // grey text with a black outline (telop, chat lines)
    kGlyphCopyShadowed = 3,  // white text with a black shadow 2 pixels down-right (message window)
};

// Where text of one colour went (0xRRGGBB).
struct GlyphColorRect {
    platform::Rect rect;
    uint32_t color = 0xFFFFFF;
};

struct GlyphCanvas {
    uint32_t* pixels = nullptr;  // width * height coverage values
    int width = 0;
    int height = 0;
    std::vector<platform::Rect>* dirty = nullptr;  // where text went since the last upload
    // Areas whose text copy modes 0 and 1 paint in another colour than white
    // (a menu's yellow tag), later areas over earlier ones. The text draws
    // themselves carry coverage only; modes 2 and 3 keep their own colours.
    std::vector<GlyphColorRect>* colors = nullptr;
    // Grown over every coverage value written, so that emptying the canvas
    // touches only that area (an empty rectangle: nothing written).
    platform::Rect* inked = nullptr;
};

// Draws Shift-JIS text with its cell's top-left at (x, y) in the given face
// (0 gothic, 1 mincho) and cell height; glyph pixels outside the canvas are
// skipped. With widthLimit > 0 drawing stops after the character whose
// advance passes the limit, and the rest of the text goes to *remainder
// (empty when everything was drawn). Records one dirty rectangle (x, y,
// x + advance, y + font height) cut to the canvas. Returns the pen advance;
// a canvas without pixels only measures. Grows *inked over the glyph boxes
// drawn, cut to the canvas.
int GlyphCanvasDrawText(GlyphCanvas& canvas, int x, int y, const char* text, int height, int face, int widthLimit,
                        std::string* remainder);

// Copies the coverage into A8R8G8B8 texels (rows `pitch` bytes apart, at
// least width x height of them) by the mode, then empties the dirty list.
// Other modes write nothing.
void GlyphCanvasUpload(const GlyphCanvas& canvas, uint8_t* texels, uint32_t pitch, int mode, int aaAlgorithm);

// Empties the canvas as a whole-canvas copy of empty coverage would, but
// only over what can differ from it: the coverage inked (or the whole canvas
// without an inked rectangle), the texels the copy modes reach around it, and
// the colour areas. Empties the dirty, colour and inked lists. texels may be
// null (coverage only); returns whether any texel was written.
bool GlyphCanvasClear(const GlyphCanvas& canvas, uint8_t* texels, uint32_t pitch);

// The noise picture: A4R4G4B4 texels of white with one of 16 random alphas.
void GlyphCanvasFillNoise(uint8_t* texels, int width, int height, uint32_t pitch, CRandom& random);
