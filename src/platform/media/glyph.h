// Glyph rasterising for text drawn into textures and software windows.
// Faces: 0 is the proportional gothic face, 1 the proportional mincho face.
// Characters arrive as Shift-JIS (CP932) bytes; heights follow the Windows
// font convention: a positive height is the cell height (ascent + descent),
// a negative one the em height.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct FontMetrics {
    int height = 0;   // ascent + descent, in pixels
    int ascent = 0;   // baseline to the top of the cell
    int descent = 0;  // baseline to the bottom of the cell
};

// One glyph as an 8-bit grey bitmap with 65 levels, coverage 0..64. Rows are
// padded to a multiple of 4 bytes; `bits` holds pitch x blackBoxY bytes and
// is empty for a glyph without ink (a space).
struct GlyphBitmap {
    uint32_t blackBoxX = 0, blackBoxY = 0;  // the inked box
    int originX = 0;                        // pen position to the box's left edge
    int originY = 0;                        // baseline up to the box's top edge
    int cellIncX = 0, cellIncY = 0;         // how far the pen moves
    uint32_t pitch = 0;                     // bytes per row of `bits`
    std::vector<uint8_t> bits;
};

constexpr int kGlyphFaceCount = 2;

// Metrics of the face at the height; false (logged) when the face's font is
// missing or the face or height is invalid.
bool GetFontMetrics(int face, int height, FontMetrics& out);

// Rasterises one character given as its CP932 bytes (one byte, or a lead and
// a trail byte). False (logged once per cause) when the font is missing or the
// bytes do not form one character.
bool GetGlyph(int face, int height, const char* mbChar, size_t length, GlyphBitmap& out);

// The font file behind a face, or "" when it is not installed.
const char* GlyphFontPath(int face);

}  // namespace platform
