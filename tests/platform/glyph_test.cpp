/*
 * Checks the platform glyph rasteriser and its font metrics. Each test calls GetFontMetrics or
 * GetGlyph with a face index, a height and a byte string with its length, then reads the returned
 * struct. The tests cover cell versus em heights, coverage bitmaps, Shift JIS double-byte input,
 * proportional advances, blank glyphs, refused requests and a long run of heights.
 */
#include "platform/media/glyph.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// True only when faces 0 and 1 both report a non-empty path. The first test asserts it, so a
// machine without the fonts fails there instead of further on.
bool FontsInstalled() { return platform::GlyphFontPath(0)[0] != '\0' && platform::GlyphFontPath(1)[0] != '\0'; }

TEST(Glyph, PositiveHeightIsTheCellHeight) {
    ASSERT_TRUE(FontsInstalled());
    for (int face = 0; face < platform::kGlyphFaceCount; ++face) {
        for (int h : {12, 16, 24, 33}) {
            platform::FontMetrics m;
            ASSERT_TRUE(platform::GetFontMetrics(face, h, m)) << face << " " << h;
            // A positive height is the whole cell, split between ascent and descent: at 24 the two
            // sum to 24, and the ascent is the larger part.
            EXPECT_EQ(m.height, h);
            EXPECT_EQ(m.ascent + m.descent, h);
            EXPECT_GT(m.ascent, m.descent);
        }
    }
}

TEST(Glyph, NegativeHeightIsTheEmHeight) {
    platform::FontMetrics cell, em;
    ASSERT_TRUE(platform::GetFontMetrics(0, 20, cell));
    ASSERT_TRUE(platform::GetFontMetrics(0, -20, em));
    // The cell holds the em plus the leading, so an em of 20 makes a taller cell.
    EXPECT_GT(em.height, cell.height);
}

TEST(Glyph, CoverageIsQuantisedTo65LevelsInPaddedRows) {
    platform::GlyphBitmap g;
    ASSERT_TRUE(platform::GetGlyph(0, 24, "W", 1, g));
    ASSERT_GT(g.blackBoxX, 0u);
    ASSERT_GT(g.blackBoxY, 0u);
    // Rows are padded to a multiple of four bytes, so a box 13 wide gets a pitch of at least 16.
    EXPECT_EQ(g.pitch % 4, 0u);
    EXPECT_GE(g.pitch, g.blackBoxX);
    EXPECT_EQ(g.bits.size(), static_cast<size_t>(g.pitch) * g.blackBoxY);
    int maxV = 0;
    for (uint32_t r = 0; r < g.blackBoxY; ++r) {
        for (uint32_t c = 0; c < g.pitch; ++c) {
            // The loop also walks the padding columns, which is why bits holds pitch times
            // blackBoxY bytes.
            uint8_t v = g.bits[r * g.pitch + c];
            EXPECT_LE(v, 64);
            if (c >= g.blackBoxX) {
                EXPECT_EQ(v, 0) << "padding must stay empty";
            }
            maxV = std::max<int>(maxV, v);
        }
    }
    EXPECT_EQ(maxV, 64) << "a solid stem reaches full coverage";
    platform::FontMetrics m;
    ASSERT_TRUE(platform::GetFontMetrics(0, 24, m));
    // The box sits on the baseline inside the cell.
    EXPECT_LE(g.originY, m.ascent);
    EXPECT_GT(g.originY, 0);
    EXPECT_GT(g.cellIncX, 0);
    EXPECT_EQ(g.cellIncY, 0);
}

TEST(Glyph, ShiftJisDoubleByteCharacterIsOneGlyph) {
    // "あ" (0x82 0xA0) in the gothic and the mincho face: full width, wider than "i".
    for (int face = 0; face < 2; ++face) {
        platform::GlyphBitmap a, i;
        // The two bytes go in with length 2 and must come back as one glyph.
        ASSERT_TRUE(platform::GetGlyph(face, 16, "\x82\xA0", 2, a));
        ASSERT_TRUE(platform::GetGlyph(face, 16, "i", 1, i));
        EXPECT_GT(a.cellIncX, i.cellIncX);
        EXPECT_GT(a.blackBoxX, 0u);
    }
}

TEST(Glyph, ProportionalFacesDiffer) {
    platform::GlyphBitmap gi, gw;
    ASSERT_TRUE(platform::GetGlyph(0, 20, "i", 1, gi));
    ASSERT_TRUE(platform::GetGlyph(0, 20, "W", 1, gw));
    EXPECT_LT(gi.cellIncX, gw.cellIncX);
}

TEST(Glyph, SpaceHasAdvanceButNoInk) {
    platform::GlyphBitmap g;
    ASSERT_TRUE(platform::GetGlyph(0, 16, " ", 1, g));
    EXPECT_GT(g.cellIncX, 0);
    EXPECT_TRUE(g.bits.empty());
    EXPECT_EQ(g.blackBoxX * g.blackBoxY, 0u);
}

TEST(Glyph, BadRequestsFailCleanly) {
    platform::GlyphBitmap g;
    platform::FontMetrics m;
    // Refused with false: face index -1 or 2, zero height, empty or multi-character input, a lone
    // lead byte, a height of 100000, and metrics for face 5.
    EXPECT_FALSE(platform::GetGlyph(2, 16, "a", 1, g));
    EXPECT_FALSE(platform::GetGlyph(-1, 16, "a", 1, g));
    EXPECT_FALSE(platform::GetGlyph(0, 0, "a", 1, g));
    EXPECT_FALSE(platform::GetGlyph(0, 16, "", 0, g));
    EXPECT_FALSE(platform::GetGlyph(0, 16, "abc", 3, g));
    EXPECT_FALSE(platform::GetGlyph(0, 16, "\x82", 1, g)) << "a lone lead byte is no character";
    EXPECT_FALSE(platform::GetGlyph(0, 100000, "a", 1, g));
    EXPECT_FALSE(platform::GetFontMetrics(5, 16, m));
}

TEST(Glyph, ManyHeightsDoNotExhaustTheCache) {
    for (int h = 8; h < 80; ++h) {
        platform::GlyphBitmap g;
        // h % 2 alternates faces 0 and 1 across the 72 heights from 8 to 79, and each box must fit
        // within the height asked for.
        ASSERT_TRUE(platform::GetGlyph(h % 2, h, "A", 1, g)) << h;
        EXPECT_LE(g.blackBoxY, static_cast<uint32_t>(h));
    }
}

}  // namespace
