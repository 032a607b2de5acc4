/*
 * Tests how GlyphCanvas draws text into a coverage buffer and uploads it as texels, then tests
 * CTexture's canvas operations on a null graphics device. The Canvas helper ties a zeroed coverage
 * buffer and a dirty-rectangle list to a GlyphCanvas. GlyphCanvasDrawText writes coverage and
 * appends rectangles to that list. GlyphCanvasUpload turns coverage into ARGB texels in one of
 * four copy modes and always empties the list. Advance asks the platform glyph source for cell
 * increments, so expected pen positions come from the same fonts the drawer uses.
 */
#include "render/glyphcanvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "platform/media/glyph.h"
#include "platform/video/gfx.h"
#include "render/texture.h"

namespace {

using platform::Rect;

// c holds raw pointers to px's storage and to dirty, so a copy of a Canvas would still write into
// the original's buffer and list.
struct Canvas {
    int w, h;
    std::vector<uint32_t> px;
    std::vector<Rect> dirty;
    GlyphCanvas c;
    // The size is multiplied as size_t so large canvases cannot overflow int; zero means no
    // coverage.
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0) {
        c.pixels = px.data();
        c.width = w;
        c.height = h;
        c.dirty = &dirty;
    }
    // Row-major with no row padding and no bounds check; callers keep x in [0, w) and y in [0, h).
    uint32_t At(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Uses EXPECT rather than ASSERT, so a missing glyph is recorded as a failure but the caller still
// gets a number back.
int Advance(const char* ch, size_t n, int height, int face = 0) {
    platform::GlyphBitmap g;
    EXPECT_TRUE(platform::GetGlyph(face, height, ch, n, g));
    return g.cellIncX;
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(GlyphCanvas, DoubleByteCharacterIsOneGlyphAndPenAddsCellIncrements) {
    Canvas cv(256, 64);
    const int h = 20;
    // "あA": one full-width glyph, then an ASCII letter.
    int pen = GlyphCanvasDrawText(cv.c, 4, 6, "\x82\xA0" "A", h, 0, 0, nullptr);
    // The returned pen is the sum of the per-character cell increments, so the two-byte sequence
    // counts as one character, not two.
    EXPECT_EQ(pen, Advance("\x82\xA0", 2, h) + Advance("A", 1, h));
    platform::FontMetrics m;
    ASSERT_TRUE(platform::GetFontMetrics(0, h, m));
    ASSERT_EQ(cv.dirty.size(), 1u);
    // One rectangle covers the whole advance and the font's line height, not just the pixels that
    // were inked.
    EXPECT_TRUE(SameRect(cv.dirty[0], Rect{4, 6, 4 + pen, 6 + m.height}));
    // Coverage values are 4 v - 1: 3..255, and something was drawn.
    int inked = 0;
    for (uint32_t v : cv.px) {
        if (v) {
            ++inked;
            EXPECT_EQ(v % 4, 3u);
        }
    }
    // More than 20 inked pixels shows that real glyphs were drawn, not a stray dot.
    EXPECT_GT(inked, 20);
}

TEST(GlyphCanvas, WidthLimitReturnsTheRestAfterTheCrossingCharacter) {
    // A height where two full-width glyphs fit in 100 pixels and three do not.
    int h = 20;
    while (h < 80 && !(2 * Advance("\x82\xA0", 2, h) <= 100 && 3 * Advance("\x82\xA0", 2, h) > 100)) ++h;
    // If no height below 80 fits the rule, the rest of the test would prove nothing.
    ASSERT_LT(h, 80);
    Canvas cv(512, 128);
    // Preset so the test shows that the call overwrites the remainder.
    std::string rest = "unchanged";
    const char* text = "\x82\xA0\x82\xA0\x82\xA0" "xyz";  // あああ then xyz
    // The third glyph crosses the 100-pixel limit but is still drawn and counted in the pen; only
    // the bytes after it go to rest.
    int pen = GlyphCanvasDrawText(cv.c, 0, 0, text, h, 0, 100, &rest);
    EXPECT_EQ(rest, "xyz");
    EXPECT_EQ(pen, 3 * Advance("\x82\xA0", 2, h));
    // Without crossing, the remainder is empty.
    GlyphCanvasDrawText(cv.c, 0, 0, "ab", h, 0, 100, &rest);
    EXPECT_EQ(rest, "");
}

// Compares, pixel by pixel, a clipped draw on a small canvas with an unclipped draw on a big one,
// so a clamp that piled edge pixels onto the border would show up as a mismatch.
TEST(GlyphCanvas, PixelsOutsideTheCanvasAreSkippedNotPiledOnTheBorder) {
    const char* text = "WM";
    const int h = 24;
    Canvas big(128, 64);
    GlyphCanvasDrawText(big.c, 40, 20, text, h, 0, 0, nullptr);
    // The same text cut by every edge of a small canvas.
    for (auto [ox, oy] : {std::pair{-8, -7}, std::pair{10, 12}, std::pair{-30, 5}}) {
        Canvas small(24, 20);
        // The arithmetic reduces to (ox, oy), so the text sits at (ox, oy) here and at (40, 20) on
        // the big canvas.
        GlyphCanvasDrawText(small.c, 40 + ox - 40 + 0, 20 + oy - 20, text, h, 0, 0, nullptr);
        for (int y = 0; y < small.h; ++y)
            for (int x = 0; x < small.w; ++x) {
                // Maps a small-canvas pixel to its big-canvas twin; with offset (-8, -7), pixel
                // (0, 0) corresponds to big pixel (48, 27).
                int bx = x - ox + 40, by = y - oy + 20;
                // Where the twin falls off the big canvas, nothing is expected at all.
                uint32_t want = bx >= 0 && by >= 0 && bx < big.w && by < big.h ? big.At(bx, by) : 0;
                ASSERT_EQ(small.At(x, y), want) << "offset " << ox << "," << oy << " at " << x << "," << y;
            }
        // Every recorded rectangle must already be clipped to the small canvas.
        for (const Rect& r : small.dirty) {
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, small.w);
            EXPECT_LE(r.bottom, small.h);
        }
    }
    // Entirely outside: nothing drawn and no rectangle.
    Canvas small(16, 16);
    // One draw lies wholly below and to the right, the other wholly to the left; neither may add
    // an empty or clipped-away rectangle.
    GlyphCanvasDrawText(small.c, 200, 200, text, h, 0, 0, nullptr);
    GlyphCanvasDrawText(small.c, -300, 0, text, h, 0, 0, nullptr);
    EXPECT_TRUE(small.dirty.empty());
    for (uint32_t v : small.px) EXPECT_EQ(v, 0u);
}

TEST(GlyphCanvas, LeadByteAtTheEndStopsTheWalk) {
    Canvas cv(64, 32);
    // A lead byte with no trailing byte after it ends the walk, so only the advance of A is
    // returned.
    int pen = GlyphCanvasDrawText(cv.c, 0, 0, "A\x82", 16, 0, 0, nullptr);
    EXPECT_EQ(pen, Advance("A", 1, 16));
}

TEST(GlyphCanvas, WithoutPixelsOnlyMeasures) {
    // A default GlyphCanvas has no pixel buffer, so the draw only measures and records no
    // rectangle.
    GlyphCanvas none;
    std::vector<Rect> dirty;
    none.dirty = &dirty;
    EXPECT_EQ(GlyphCanvasDrawText(none, 0, 0, "AB", 16, 1, 0, nullptr), Advance("A", 1, 16, 1) + Advance("B", 1, 16, 1));
    EXPECT_TRUE(dirty.empty());
    // Null text measures as zero.
    EXPECT_EQ(GlyphCanvasDrawText(none, 0, 0, nullptr, 16, 0, 0, nullptr), 0);
    // An unknown face index gives an advance of 0 instead of falling back to another face.
    EXPECT_EQ(GlyphCanvasDrawText(none, 0, 0, "AB", 16, 7, 0, nullptr), 0) << "no such face";
}

// ---- copy modes on a hand-made coverage buffer ----

struct Texels {
    int w, h;
    uint32_t pitch;
    std::vector<uint8_t> bytes;
    // The pitch adds 8 bytes of padding per row, so an upload that stepped rows by width*4 instead
    // of pitch would put texels in the wrong places.
    Texels(int w_, int h_, uint32_t fill) : w(w_), h(h_), pitch(uint32_t(w_) * 4 + 8), bytes(size_t(pitch) * h_) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, fill);
    }
    uint32_t Get(int x, int y) const {
        uint32_t v;
        // memcpy reads a texel in native byte order without an unaligned or type-punned access.
        std::memcpy(&v, &bytes[size_t(y) * pitch + size_t(x) * 4], 4);
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(&bytes[size_t(y) * pitch + size_t(x) * 4], &v, 4); }
};

TEST(GlyphCanvasUpload, Mode0WritesEveryTexelAsWhiteWithCoverageAlpha) {
    Canvas cv(8, 4);
    // Coverage 0x80 at (2, 1), which lies outside the only dirty rectangle.
    cv.px[1 * 8 + 2] = 0x80;
    cv.dirty.push_back(Rect{0, 0, 1, 1});
    Texels t(8, 4, 0x12345678);
    // kGlyphCopyAll ignores the rectangles: every texel becomes white with its coverage as alpha,
    // so (2, 1) gets 0x80FFFFFF and the rest get 0x00FFFFFF.
    GlyphCanvasUpload(cv.c, t.bytes.data(), t.pitch, kGlyphCopyAll, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(t.Get(x, y), (x == 2 && y == 1 ? 0x80FFFFFFu : 0x00FFFFFFu));
    // The list is emptied even though the mode never read it.
    EXPECT_TRUE(cv.dirty.empty());
}

TEST(GlyphCanvasUpload, Mode1TouchesOnlyTheDirtyRectangles) {
    Canvas cv(64, 32);
    GlyphCanvasDrawText(cv.c, 2, 2, "ab", 12, 0, 0, nullptr);
    GlyphCanvasDrawText(cv.c, 30, 16, "cd", 12, 0, 0, nullptr);
    ASSERT_EQ(cv.dirty.size(), 2u);
    // The rectangles are copied first because the upload empties cv.dirty.
    const std::vector<Rect> rects = cv.dirty;
    Texels t(64, 32, 0x12345678);
    GlyphCanvasUpload(cv.c, t.bytes.data(), t.pitch, kGlyphCopyDirty, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            bool inside = false;
            for (const Rect& r : rects) inside |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            // Inside a rectangle a texel is coverage << 24 | 0xFFFFFF; outside it keeps the fill
            // value.
            EXPECT_EQ(t.Get(x, y), inside ? (cv.At(x, y) << 24 | 0xFFFFFF) : 0x12345678u) << x << "," << y;
        }
    EXPECT_TRUE(cv.dirty.empty());
}

TEST(GlyphCanvasUpload, Mode2OutlinesInBlackByEitherRule) {
    // Two inked texels side by side: 200 at (3, 2) and 100 at (4, 2).
    for (int rule : {0, 1}) {
        Canvas cv(8, 6);
        cv.px[2 * 8 + 3] = 200;
        cv.px[2 * 8 + 4] = 100;
        cv.dirty.push_back(Rect{0, 0, 8, 6});
        Texels t(8, 6, 0x00FFFFFF);  // as after a clear
        GlyphCanvasUpload(cv.c, t.bytes.data(), t.pitch, kGlyphCopyOutlined, rule);
        if (rule == 1) {
            // Under rule 1, inked texels become opaque grey with the coverage in each colour
            // channel: 200 gives 0xFFC8C8C8.
            EXPECT_EQ(t.Get(3, 2), 0xFF000000u | 200u * 0x010101u);
            EXPECT_EQ(t.Get(4, 2), 0xFF000000u | 100u * 0x010101u);
            // (2, 1) is diagonal to (3, 2), so diagonal neighbours get outline too; the outline is
            // black with the neighbour's coverage as alpha.
            EXPECT_EQ(t.Get(2, 1), 200u << 24);  // next to 200 only
            EXPECT_EQ(t.Get(5, 3), 100u << 24);  // next to 100 only
            // (4, 1) touches both inked texels; rule 1 keeps the larger, 200.
            EXPECT_EQ(t.Get(4, 1), 200u << 24);  // next to both: the larger
        } else {
            // Each texel's alpha sums what reaches it, up to 255; the ink keeps that alpha.
            EXPECT_EQ(t.Get(2, 1), 200u << 24);
            EXPECT_EQ(t.Get(5, 3), 100u << 24);
            // Under rule 0, 200 + 100 = 300 reaches (4, 1), which clamps to 255.
            EXPECT_EQ(t.Get(4, 1), 255u << 24);
            EXPECT_EQ(t.Get(3, 2), 0xFF000000u | 200u * 0x010101u);
        }
        EXPECT_EQ(t.Get(0, 0), 0x00FFFFFFu) << "far texels keep their value";
        // (6, 2) is two texels from the nearest ink, so the outline reaches only the eight
        // adjacent texels.
        EXPECT_EQ(t.Get(6, 2), 0x00FFFFFFu);
    }
}

TEST(GlyphCanvasUpload, Mode3DropsAShadowTwoTexelsDownRight) {
    Canvas cv(8, 8);
    cv.px[1 * 8 + 1] = 255;
    cv.px[7 * 8 + 7] = 90;  // at the corner: its shadow is clamped onto itself, then overwritten
    cv.dirty.push_back(Rect{-4, -4, 20, 20});  // rectangles are cut to the canvas when used
    Texels t(8, 8, 0x00FFFFFF);
    // In kGlyphCopyShadowed, ink is white with its coverage as alpha and the shadow is black at (x
    // + 2, y + 2).
    GlyphCanvasUpload(cv.c, t.bytes.data(), t.pitch, kGlyphCopyShadowed, 1);
    EXPECT_EQ(t.Get(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(t.Get(3, 3), 0xFF000000u);
    // 0x5A is the 90 coverage of the corner texel, written as white after its clamped shadow.
    EXPECT_EQ(t.Get(7, 7), 0x5AFFFFFFu);
    // (2, 2) lies between the ink and its shadow and is left alone.
    EXPECT_EQ(t.Get(2, 2), 0x00FFFFFFu);
}

TEST(GlyphCanvasUpload, OtherModesWriteNothingButEmptyTheList) {
    Canvas cv(4, 4);
    cv.px[5] = 255;
    cv.dirty.push_back(Rect{0, 0, 4, 4});
    Texels t(4, 4, 0x01020304);
    // Modes 4 and -1 fall outside 0 to 3: no texel changes, but the dirty list is still emptied.
    GlyphCanvasUpload(cv.c, t.bytes.data(), t.pitch, 4, 1);
    GlyphCanvasUpload(cv.c, t.bytes.data(), t.pitch, -1, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(t.Get(x, y), 0x01020304u);
    EXPECT_TRUE(cv.dirty.empty());
}

TEST(GlyphCanvasNoise, WhiteTexelsWithSixteenAlphaSteps) {
    const int w = 64, h = 32;
    // 16-bit texels with 6 padding bytes per row; the 0xAB fill shows whether the padding is
    // written.
    const uint32_t pitch = w * 2 + 6;
    std::vector<uint8_t> texels(size_t(pitch) * h, 0xAB);
    CRandom random;
    random.Seed(7);
    // Fills with white whose alpha is one of 16 steps, drawn from the generator in row order.
    GlyphCanvasFillNoise(texels.data(), w, h, pitch, random);
    std::set<int> alphas;
    CRandom again;
    // A second generator with the same seed 7 replays the sequence, so each texel's alpha can be
    // predicted.
    again.Seed(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v;
            std::memcpy(&v, &texels[size_t(y) * pitch + size_t(x) * 2], 2);
            // The low 12 bits are all ones, meaning 4-bit red, green and blue all at full white.
            EXPECT_EQ(v & 0x0FFF, 0x0FFF);
            EXPECT_EQ(v >> 12, again.NextInt(16)) << "drawn in row order from the generator";
            alphas.insert(v >> 12);
        }
    // 2048 draws from 16 values are expected to hit every value.
    EXPECT_EQ(alphas.size(), 16u);
    // Byte w*2 is the first padding byte of row 0.
    EXPECT_EQ(texels[w * 2], 0xAB) << "row padding untouched";
}

}  // namespace

// ---- the canvas operations of CTexture, on a device that keeps texels ----

namespace {

class TextureCanvas : public ::testing::Test {
protected:
    void SetUp() override {
        // CTexture creates its device texture through the resource device, so one is set before
        // each test.
        device_ = platform::CreateNullGfxDevice(platform::PresentParams());
        SetResourceDevice(device_.get());
    }
    // Cleared before device_ is destroyed, so the global never points to a freed device between
    // tests.
    void TearDown() override { SetResourceDevice(nullptr); }
    std::unique_ptr<platform::GfxDevice> device_;
};

TEST_F(TextureCanvas, UploadModesReachTheDeviceTexture) {
    CTexture t;
    // Create allocates the coverage buffer and uploads it, which the next checks confirm.
    t.Create(64, 32);
    ASSERT_NE(t.GetTexture(), nullptr);
    EXPECT_EQ(t.GetWidth(), 64);
    EXPECT_EQ(t.m_HasPixelBuffer, 1);
    EXPECT_EQ(t.GetTexture()->TexelArgb(10, 10), 0x00FFFFFFu) << "Create uploads the empty canvas";

    for (int mode = 0; mode <= 3; ++mode) {
        t.Clear();
        // Face alternates with the mode, so both faces get drawn.
        t.DrawTextEx(2, 2, "Hi", 16, mode % 2, 0);
        ASSERT_EQ(t.m_DirtyRects.size(), 1u);
        t.Upload(mode);
        EXPECT_TRUE(t.m_DirtyRects.empty());
        int inked = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t c = t.m_PixelBuffer[size_t(y) * 64 + x];
                uint32_t texel = t.GetTexture()->TexelArgb(uint32_t(x), uint32_t(y));
                // Only inked coverage is compared; mode 3 is checked only for drawing something,
                // since its shadow texels have no coverage of their own.
                if (c == 0) continue;
                ++inked;
                if (mode <= 1) {
                    // Modes 0 and 1 give white with coverage alpha.
                    EXPECT_EQ(texel, c << 24 | 0xFFFFFF) << mode;
                }
                if (mode == 2) {
                    // Mode 2 gives opaque grey from the coverage.
                    EXPECT_EQ(texel, 0xFF000000u | c * 0x010101u);
                }
            }
        EXPECT_GT(inked, 0);
    }
}

// Clearing touches only what text reached, yet must leave every texel and
// coverage value as a fresh canvas has them. Random trials: canvases of any
// size, text of any size and face anywhere on them or hanging off their
// edges and corners, several draws each uploaded in the outline, shadow or
// dirty-rectangle mode (never the whole-canvas copy, which would repaint
// what the clear missed), either outline blending, with and without colour
// areas, cleared once or twice.
TEST_F(TextureCanvas, ClearLeavesTheCanvasAsCreatedWhereverTextWent) {
    const char* const texts[] = {"Wg", "\x82\xA0", "|_", "A", "MW\x82\xA0j"};
    // Outline and shadow appear twice each, so they are picked twice as often as the
    // dirty-rectangle copy.
    const int modes[] = {kGlyphCopyOutlined, kGlyphCopyShadowed, kGlyphCopyOutlined, kGlyphCopyShadowed,
                         kGlyphCopyDirty};
    // The blending rule is a global; it is saved here and restored after the loop.
    const int32_t savedAlgorithm = g_DrawTextAAAlgorithm;
    // A fixed seed makes each trial's report reproducible.
    std::mt19937 rng(8);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int failed = 0;
    // Stops after five failing trials to keep the output short.
    for (int trial = 0; trial < 1500 && failed < 5; ++trial) {
        const int w = pick(8, 96), h = pick(8, 48);
        CTexture t;
        t.Create(w, h);
        std::ostringstream what;
        what << "trial " << trial << ", " << w << " x " << h << ":";
        g_DrawTextAAAlgorithm = pick(0, 1);
        // One trial in four adds a colour area, which may start up to 8 pixels off the top-left.
        if (pick(0, 3) == 0) {
            const int x = pick(-8, w), y = pick(-8, h);
            t.SetTextColor(Rect{x, y, x + pick(1, w), y + pick(1, h)}, 0xFFFF00);
            what << " coloured";
        }
        for (int draws = pick(1, 3); draws > 0; --draws) {
            // Origins reach down to -24, so text can hang off the top and left edges as well as
            // the bottom and right.
            const int x = pick(-24, w), y = pick(-24, h), height = pick(8, 28), face = pick(0, 1);
            const char* text = texts[pick(0, int(std::size(texts)) - 1)];
            t.DrawTextEx(x, y, text, height, face, 0);
            const int mode = modes[pick(0, int(std::size(modes)) - 1)];
            t.Upload(mode);
            what << " text " << height << " at " << x << "," << y << " mode " << mode;
        }
        const int clears = pick(1, 2);
        for (int i = 0; i < clears; ++i) t.Clear();
        EXPECT_TRUE(t.m_DirtyRects.empty());
        EXPECT_TRUE(t.m_TextColors.empty());
        // The first texel or coverage value that differs, one report a trial.
        auto firstLeft = [&]() -> std::string {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t texel = t.GetTexture()->TexelArgb(uint32_t(x), uint32_t(y));
                    const uint32_t coverage = t.m_PixelBuffer[size_t(y) * w + x];
                    // A fresh canvas has coverage 0 and the white texel with alpha 0.
                    if (coverage == 0 && texel == 0x00FFFFFFu) continue;
                    std::ostringstream s;
                    s << "coverage " << coverage << ", texel " << std::hex << texel << std::dec << " at " << x << ","
                      << y;
                    return s.str();
                }
            return "";
        };
        const std::string left = firstLeft();
        if (!left.empty()) {
            ADD_FAILURE() << what.str() << ": " << left;
            ++failed;
        }
    }
    // Restored before the final check, since a failing EXPECT does not return early.
    g_DrawTextAAAlgorithm = savedAlgorithm;
    EXPECT_EQ(failed, 0);
}

// The message window adds each returned advance to its line width, and menus
// size their column from it.
TEST_F(TextureCanvas, TextDrawsReturnThePenAdvance) {
    CTexture t;
    t.Create(256, 64);
    // The two-byte advance is taken in face 1 to match the DrawTextEx call below.
    const int a = Advance("a", 1, 16), b = Advance("b", 1, 16), ja = Advance("\x82\xA0", 2, 16, 1);
    EXPECT_EQ(t.DrawText(0, 0, "ab", 16, 0), a + b);
    EXPECT_EQ(t.DrawTextEx(0, 20, "\x82\xA0", 16, 1, 0), ja);
    std::string rest;
    // With a limit of one a-advance, "a" fits and "b" crosses but is still drawn: a + b is
    // returned and "ab" is left over.
    EXPECT_EQ(t.DrawText_core(0, 40, "abab", 16, 0, 0, a, &rest), a + b) << "up to the character that crossed";
    EXPECT_EQ(rest, "ab");
    EXPECT_EQ(t.DrawText(0, 0, nullptr, 16, 0), 0);
}

TEST_F(TextureCanvas, ClearWithoutAPixelBufferDoesNothing) {
    CTexture t;
    // A default CTexture has no pixel buffer; Clear, DrawText and Upload then create neither a
    // buffer, a rectangle nor a texture.
    t.Clear();
    t.DrawText(0, 0, "x", 12, 0);
    t.Upload(0);
    EXPECT_TRUE(t.m_PixelBuffer.empty());
    EXPECT_TRUE(t.m_DirtyRects.empty());
    EXPECT_EQ(t.GetTexture(), nullptr);
}

TEST_F(TextureCanvas, NoiseTextureIsSixteenBitWhite) {
    CTexture t;
    // Fill makes a device texture of the given size filled with noise, in 16-bit A4R4G4B4.
    t.Fill(64, 32);
    ASSERT_NE(t.GetTexture(), nullptr);
    EXPECT_EQ(t.GetTexture()->Format(), platform::kFmtA4R4G4B4);
    EXPECT_EQ(t.GetWidth(), 64);
    EXPECT_EQ(t.GetHeight(), 32);
    // Alpha varies with the noise, so only the white colour bits are compared.
    EXPECT_EQ(t.GetTexture()->TexelArgb(3, 4) & 0x00FFFFFFu, 0x00FFFFFFu);
}

}  // namespace
