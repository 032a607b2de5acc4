/*
 * Rasterises Shift-JIS text into a CPU coverage buffer and copies it into 32-bit texels. DrawText
 * writes coverage 3..255 for each glyph pixel, grows the inked rectangle and records one dirty
 * rectangle per call. Upload turns that coverage into alpha over white, coloured, outlined or
 * shadowed RGB, then empties the dirty list. Clear zeroes the inked coverage and resets every
 * texel the copy modes can reach to transparent white; the outline mode depends on this because it
 * builds on the alpha already in the texture.
 */
#include "render/glyphcanvas.h"

#include <algorithm>
#include <cstring>

#include "foundation/random.h"
#include "platform/media/glyph.h"
#include "platform/sys/files.h"

int32_t g_DrawTextAAAlgorithm = 1;

namespace {

using platform::Rect;

// The rectangle cut to the canvas; false when nothing is left.
bool ClampRect(Rect& r, int width, int height) {
    // Cut in place: {-5, 10, 300, 20} on a 256 x 256 canvas becomes {0, 10, 256, 20}. A rectangle
    // lying wholly off the canvas ends up empty and returns false.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    return r.left < r.right && r.top < r.bottom;
}

// into grown to cover r (an empty rectangle covers nothing).
void Grow(Rect& into, const Rect& r) {
    // An empty r leaves into alone. An empty into is replaced outright rather than merged, so its
    // zero corner does not stretch the union to the origin.
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (into.left >= into.right || into.top >= into.bottom) {
        into = r;
        return;
    }
    into = Rect{std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
                std::max(into.bottom, r.bottom)};
}

// The glyph's inked pixels with their box's top-left at (left, top); pixels
// off the canvas are skipped.
void CopyGlyphCoverage(GlyphCanvas& canvas, const platform::GlyphBitmap& glyph, int left, int top) {
    for (uint32_t r = 0; r < glyph.blackBoxY; ++r) {
        const int py = top + int(r);
        if (py < 0 || py >= canvas.height) continue;
        const uint8_t* row = glyph.bits.data() + size_t(r) * glyph.pitch;
        uint32_t* out = canvas.pixels + size_t(py) * canvas.width;
        for (uint32_t c = 0; c < glyph.blackBoxX; ++c) {
            const int px = left + int(c);
            if (row[c] == 0 || px < 0 || px >= canvas.width) continue;
            // Glyph levels 1..64 map to 3..255 (1 gives 3, 64 gives 255). Level 0 is skipped
            // above, so a written value is never 0 and a zero pixel keeps any older ink.
            out[px] = 4u * row[c] - 1u;  // 65 levels onto 3..255
        }
    }
}

uint32_t LoadTexel(const uint8_t* texels, uint32_t pitch, int x, int y) {
    uint32_t v;
    // memcpy instead of a uint32_t* cast, so texel rows need no 4-byte alignment; each texel is
    // the 4 bytes at x * 4 in its row.
    std::memcpy(&v, texels + size_t(y) * pitch + size_t(x) * 4, 4);
    return v;
}

void StoreTexel(uint8_t* texels, uint32_t pitch, int x, int y, uint32_t v) {
    std::memcpy(texels + size_t(y) * pitch + size_t(x) * 4, &v, 4);
}

// Colour bits only, with alpha 0. ORed under coverage << 24 it gives white text; stored alone it
// is a fully transparent texel.
constexpr uint32_t kWhite = 0x00FFFFFF;

}  // namespace

int GlyphCanvasDrawText(GlyphCanvas& canvas, int x, int y, const char* text, int height, int face, int widthLimit,
                        std::string* remainder) {
    // Cleared first, so *remainder is also empty after the early returns below.
    if (remainder) remainder->clear();
    if (!text) return 0;
    platform::FontMetrics metrics;
    if (!platform::GetFontMetrics(face, height, metrics)) return 0;

    // Without pixels the pen still advances, so the same call measures text; no dirty rectangle or
    // ink is recorded then.
    const bool draw = canvas.pixels && canvas.width > 0 && canvas.height > 0;
    int pen = 0;
    platform::GlyphBitmap glyph;
    for (size_t i = 0; text[i];) {
        size_t n = 1;
        if (platform::IsSjisLeadByte(static_cast<unsigned char>(text[i]))) {
            if (!text[i + 1]) break;  // a lead byte without its trail ends the text
            n = 2;
        }
        if (platform::GetGlyph(face, height, text + i, n, glyph)) {
            if (draw) {
                const int left = x + pen + glyph.originX;
                // The baseline sits at y + ascent, and originY rises from it to the box top. For
                // example, y 10, ascent 14 and originY 12 give top 12.
                const int top = y + metrics.ascent - glyph.originY;
                if (canvas.inked) {
                    Rect box{left, top, left + int(glyph.blackBoxX), top + int(glyph.blackBoxY)};
                    if (ClampRect(box, canvas.width, canvas.height)) Grow(*canvas.inked, box);
                }
                CopyGlyphCoverage(canvas, glyph, left, top);
            }
            pen += glyph.cellIncX;
        }
        i += n;
        // Checked after the character is consumed, so the one that crosses the limit is drawn and
        // counted. With advances of 48 and a limit of 100, the pen goes 48, 96, 144: the third
        // character is drawn, 144 is returned and *remainder starts at the fourth.
        if (widthLimit > 0 && pen > widthLimit) {
            if (remainder) *remainder = text + i;
            break;
        }
    }
    if (draw && canvas.dirty) {
        Rect r{x, y, x + pen, y + metrics.height};
        if (ClampRect(r, canvas.width, canvas.height)) canvas.dirty->push_back(r);
    }
    return pen;
}

void GlyphCanvasUpload(const GlyphCanvas& canvas, uint8_t* texels, uint32_t pitch, int mode, int aaAlgorithm) {
    std::vector<Rect> none;
    std::vector<Rect>& dirty = canvas.dirty ? *canvas.dirty : none;
    const int w = canvas.width, h = canvas.height;
    // An unusable canvas or texture still empties the dirty list, so stale rectangles are not
    // uploaded later.
    if (!canvas.pixels || !texels || w <= 0 || h <= 0) {
        dirty.clear();
        return;
    }
    auto coverage = [&](int x, int y) { return canvas.pixels[size_t(y) * w + x] & 0xFF; };
    // Coverage as alpha over the text colours, inside r (already on the canvas).
    auto paint = [&](const Rect& r) {
        // White goes down first, then each colour area over it in list order, so the later area
        // wins where two overlap. An area outside r intersects to nothing and writes nothing.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) StoreTexel(texels, pitch, x, y, coverage(x, y) << 24 | kWhite);
        if (!canvas.colors) return;
        for (const GlyphColorRect& c : *canvas.colors) {
            const Rect in{std::max(r.left, c.rect.left), std::max(r.top, c.rect.top), std::min(r.right, c.rect.right),
                          std::min(r.bottom, c.rect.bottom)};
            for (int y = in.top; y < in.bottom; ++y)
                for (int x = in.left; x < in.right; ++x) StoreTexel(texels, pitch, x, y, coverage(x, y) << 24 | c.color);
        }
    };

    // Mode 0 paints the whole buffer once. The loop then skips every dirty rectangle, but the list
    // is still emptied at the end.
    if (mode == kGlyphCopyAll) paint(Rect{0, 0, w, h});
    for (Rect r : dirty) {
        if (mode == kGlyphCopyAll || !ClampRect(r, w, h)) continue;
        if (mode == kGlyphCopyDirty) {
            paint(r);
        } else if (mode == kGlyphCopyOutlined) {
            // The outline: every inked texel darkens its eight neighbours and itself.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int y = r.top; y < r.bottom; ++y)
                        for (int x = r.left; x < r.right; ++x) {
                            const uint32_t c = coverage(x, y);
                            if (c == 0) continue;
                            const int tx = std::clamp(x + dx, 0, w - 1), ty = std::clamp(y + dy, 0, h - 1);
                            uint32_t alpha = LoadTexel(texels, pitch, tx, ty) >> 24;
                            // Rule 0 adds up to nine neighbour coverages onto the existing alpha,
                            // capped at 255: two neighbours at 100 give 200, a third gives 255.
                            // Rule 1 keeps the largest. RGB is stored as 0, so the outline is
                            // black.
                            alpha = aaAlgorithm == 0 ? std::min<uint32_t>(255, alpha + c) : std::max(alpha, c);
                            StoreTexel(texels, pitch, tx, ty, alpha << 24);
                        }
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const uint32_t c = coverage(x, y);
                    if (c == 0) continue;
                    // c * 0xFFFFFF / 255 equals c * 0x010101, so each colour channel equals the
                    // coverage: 128 gives 0x808080.
                    const uint32_t grey = c * 0xFFFFFFu / 255u;
                    const uint32_t alpha = aaAlgorithm == 0 ? LoadTexel(texels, pitch, x, y) & 0xFF000000u : 0xFF000000u;
                    StoreTexel(texels, pitch, x, y, alpha | grey);
                }
        } else if (mode == kGlyphCopyShadowed) {
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const uint32_t c = coverage(x, y);
                    if (c == 0) continue;
                    StoreTexel(texels, pitch, std::min(x + 2, w - 1), std::min(y + 2, h - 1), c << 24);
                    // Rows run downwards, so within one rectangle an inked texel is written after
                    // any shadow cast onto it, and the text stays on top.
                    StoreTexel(texels, pitch, x, y, c << 24 | kWhite);
                }
        }
    }
    dirty.clear();
}

bool GlyphCanvasClear(const GlyphCanvas& canvas, uint8_t* texels, uint32_t pitch) {
    const int w = canvas.width, h = canvas.height;
    // Read before the inked rectangle is reset below. Without an inked pointer, the whole canvas
    // counts as inked.
    Rect ink = canvas.inked ? *canvas.inked : Rect{0, 0, w, h};
    if (canvas.inked) *canvas.inked = Rect{};
    if (canvas.dirty) canvas.dirty->clear();
    Rect area{};
    if (canvas.pixels && w > 0 && h > 0 && ClampRect(ink, w, h)) {
        for (int y = ink.top; y < ink.bottom; ++y)
            std::memset(canvas.pixels + size_t(y) * w + ink.left, 0, size_t(ink.right - ink.left) * sizeof(uint32_t));
        // The outline reaches one texel left and up of the ink, the shadow two right and down.
        Rect reach{ink.left - 1, ink.top - 1, ink.right + 2, ink.bottom + 2};
        // Ink {10, 10, 50, 30} gives a reach of {9, 9, 52, 32}.
        if (ClampRect(reach, w, h)) Grow(area, reach);
    }
    if (canvas.colors) {
        for (const GlyphColorRect& c : *canvas.colors) Grow(area, c.rect);
        canvas.colors->clear();
    }
    if (!texels || !canvas.pixels || !ClampRect(area, w, h)) return false;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) StoreTexel(texels, pitch, x, y, kWhite);
    return true;
}

void GlyphCanvasFillNoise(uint8_t* texels, int width, int height, uint32_t pitch, CRandom& random) {
    if (!texels || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y) std::memset(texels + size_t(y) * pitch, 0, size_t(width) * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The top nibble holds the random alpha and the low 12 bits white RGB: a draw of 5
            // gives 0x5FFF.
            const uint16_t v = uint16_t((random.NextInt(16) << 12) + 0x0FFF);
            std::memcpy(texels + size_t(y) * pitch + size_t(x) * 2, &v, 2);
        }
}
