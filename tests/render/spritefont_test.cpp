/*
 * Tests the sprite text routines: the small, large and digit fonts' advance widths, what each draw
 * call returns, and where drawn glyph cells land on screen. The first test needs no renderer,
 * because zero-alpha calls and the renderer-less small-font path only measure. The fixture tests
 * open a real window and controller, draw inside one frame and compare back-buffer pixels with the
 * font textures' own texels. The last test fills the global status readouts with wide values and
 * checks that the overlay lights more pixels than with the defaults.
 */
#include "render/spritefont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/frameloop.h"
#include "platform/media/sprite.h"
#include "platform/sys/files.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "support/test_support.h"

namespace {

const char kNote[] = "\x81\xF4";  // the note sign in Shift-JIS

TEST(SpriteFontWidths, SmallLargeAndDigitFonts) {
    struct Case {
        const char* text;
        // Expected widths from MeasureSpriteText, DrawSpriteText2 and DrawDigitText; the digit
        // column is 5 per byte in every row, e.g. 9 bytes of "S/A:B.C-D" give 45.
        int small, large, digits;
    };
    // The third row's large width is 18 + 18 + 8 + 18 + 23 = 85, and the empty string gives 0 in
    // every font.
    const Case cases[] = {
        {"ab", 12, 0, 10},
        {"\x81\xF4 TITLE", 48, 0, 40},  // note 12, space 6, five capitals; none in the large font
        {"12.5%", 30, 85, 25},           // large: 18 + 18 + 8 + 18 + 23
        {"", 0, 0, 0},
        {"a\x81", 6, 0, 10},             // a lead byte at the end stops the small font
        {"S/A:B.C-D", 54, 139, 45},     // "-" is not in the large font
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeasureSpriteText(c.text), c.small) << c.text;
        EXPECT_EQ(DrawSpriteText2(0, 0, c.text, 0, 0, 0, 0), c.large) << c.text;  // zero alpha only measures
        EXPECT_EQ(DrawDigitText(0, 0, c.text, 1, 1, 1, 1), c.digits) << c.text;
    }
    // A double-byte character other than the note takes a full-width advance.
    EXPECT_EQ(MeasureSpriteText("\x82\xA0x"), 18);
    // Without a renderer the small font draws nothing and reports 0, as the sprite is missing.
    ASSERT_EQ(g_BitmapController, nullptr);
    EXPECT_EQ(DrawSpriteText(0, 0, "ab", 1, 1, 1, 1), 0);
    // The right-aligned variant still returns the measured width, 12, though the left-aligned call
    // above reported 0.
    EXPECT_EQ(DrawSpriteTextRight(100, 0, "ab", 1, 1, 1, 1), 12);
    EXPECT_EQ(DrawSpriteText2Right(100, 0, "12.5%", 1, 1, 1, 1), 85);
    // The most negative int prints as 11 characters, a minus sign and ten digits, at 5 each.
    EXPECT_EQ(DrawInt(0, 0, -2147483647 - 1, 1), 5 * 11);
    // The expected 5 * 42 means 42 characters at the digit font's 5-pixel advance.
    EXPECT_EQ(DrawFloat(0, 0, 3.4e38f, 1), 5 * 42);  // a huge value still fits its buffer
    // Four digits at 5 each give 20; the right alignment does not change the returned width.
    EXPECT_EQ(DrawLabelNumber(600, 0, 1234, 1), 20);
}

// ---- drawn cells read back (needs a display: xvfb-run) ----

class SpriteFontGl : public ::testing::Test {
protected:
    // Each step reads or sets a global that TearDown puts back, so one test's renderer does not
    // leak into the others.
    void SetUp() override {
        previousDir_ = platform::ProgramDir();
        platform::SetProgramDir(std::string(TORVI_SOURCE_DIR) + "/data/");
        window_ = platform::CreateMainWindow(640, 480, 0, 0);
        // A skip here still runs TearDown, which is why it checks g_BitmapController and why
        // previousFormat_ has a default.
        if (!window_ || window_->IsNull()) GTEST_SKIP() << "no display";
        previousFormat_ = g_RendererFrameBufferFormat;
        // Grey reads the green byte, so the frame buffer must hold 8 bits a channel for the exact
        // texel comparisons.
        g_RendererFrameBufferFormat = platform::kFmtX8R8G8B8;  // 8 bits a channel to compare with
        g_BitmapController = new CBitmapController;
        ASSERT_TRUE(g_BitmapController->Initialize(window_.get()));
        g_ResourceManager = new CResourceManager;
        for (const char* t : {"texture\\string_ascii", "texture\\number_large", "texture\\171", "texture\\status",
                              "texture\\604", "texture\\605"})
            g_ResourceManager->LoadGlobalTexture(t);
        // Every cell check depends on the small font texture; a failed load stops the test here,
        // not in confusing pixel mismatches.
        ASSERT_FALSE(g_ResourceManager->GetTexture("string_ascii")->IsEmpty());
    }
    // Undoes SetUp in reverse order; deleting a null resource manager after a skipped SetUp is
    // harmless.
    void TearDown() override {
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        if (g_BitmapController) {
            g_BitmapController->Release();
            delete g_BitmapController;
            g_BitmapController = nullptr;
        }
        window_.reset();
        g_RendererFrameBufferFormat = previousFormat_;
        platform::SetProgramDir(previousDir_);
    }

    // Clears, runs the drawing inside a frame and reads the back buffer.
    template <class Fn>
    void Frame(Fn fn) {
        // The sprite Begin/End pair brackets fn, so every sprite draw in fn must happen inside
        // this call.
        CBitmapController& rc = *g_BitmapController;
        rc.BeginScene();
        rc.Clear();
        rc.GetSprite()->Begin();
        fn();
        rc.GetSprite()->End();
        rc.EndScene();
        // Fills px_ row-major with w_ pixels a row; Grey and ColumnBlank index it with that
        // stride.
        ASSERT_TRUE(rc.GetDevice()->ReadBackBuffer(px_, w_, h_));
    }
    int Grey(int x, int y) const { return int((px_[size_t(y) * w_ + x] >> 8) & 255); }  // green channel
    // The font texel's coverage: white glyphs, so alpha over black.
    static int FontAlpha(const char* font, int x, int y) {
        return int(g_ResourceManager->GetTexture(font)->GetTexture()->TexelArgb(uint32_t(x), uint32_t(y)) >> 24);
    }
    // Compares a w by h screen block at (sx, sy) with the font texel block at (left, top),
    // allowing 3 levels of difference.
    void ExpectCell(int sx, int sy, const char* font, int left, int top, int w, int h) {
        int inked = 0;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                int want = FontAlpha(font, left + i, top + j);
                EXPECT_NEAR(Grey(sx + i, sy + j), want, 3) << font << " texel " << left + i << "," << top + j;
                // Counting inked texels keeps a wrong, all-transparent texel region from passing
                // against the black clear.
                inked += want > 0;
            }
        EXPECT_GT(inked, 0) << "the cell has ink";
    }
    bool ColumnBlank(int x, int y0, int y1) const {
        for (int y = y0; y < y1; ++y)
            if (Grey(x, y) != 0) return false;
        return true;
    }

    std::string previousDir_;
    // Initialised here so TearDown restores the right format even when SetUp skips before saving
    // it.
    uint32_t previousFormat_ = g_RendererFrameBufferFormat;
    std::unique_ptr<platform::Window> window_;
    std::vector<uint32_t> px_;
    uint32_t w_ = 0, h_ = 0;
};

TEST_F(SpriteFontGl, SmallFontCellsLandWhereTheTableSays) {
    int ab = 0, note = 0, right = 0;
    Frame([&] {
        // Each call's return is its advance: 6 a character for "ab", 12 for the note, 6 for the
        // one right-aligned "Z".
        ab = DrawSpriteText(100, 50, "ab", 1, 1, 1, 1);
        note = DrawSpriteText(100, 80, kNote, 1, 1, 1, 1);
        right = DrawSpriteTextRight(300, 110, "Z", 1, 1, 1, 1);
    });
    EXPECT_EQ(ab, 12);
    EXPECT_EQ(note, 12);
    EXPECT_EQ(right, 6);
    ExpectCell(100, 50, "string_ascii", 0, 11, 6, 11);  // "a"
    ExpectCell(106, 50, "string_ascii", 6, 11, 6, 11);  // "b"
    // The note's cell is 11 texels wide although it advances 12.
    ExpectCell(100, 80, "string_ascii", 156, 11, 11, 11);
    ExpectCell(294, 110, "string_ascii", 150, 22, 6, 11);  // "Z" ends at x 300
}

TEST_F(SpriteFontGl, LargeAndDigitFontsAndRightAlignment) {
    Frame([&] {
        DrawSpriteText2(20, 200, "12.5%", 1, 1, 1, 1);
        DrawSpriteText2(20, 300, "12.5%", 0, 1, 1, 1);  // zero alpha: nothing drawn
        DrawSpriteText2Right(400, 200, "S", 1, 1, 1, 1);
        DrawLabelNumber(600, 400, 1234, 1);
    });
    ExpectCell(20, 200, "number_large", 18, 0, 18, 26);        // "1"
    // "5" is the fourth character; the three before it advance 18, 18 and 8, so it starts at 20 +
    // 44.
    ExpectCell(20 + 44, 200, "number_large", 90, 0, 18, 26);   // "5" after 18 + 18 + 8
    // "%" follows "5" at 44 + 18 = 62.
    ExpectCell(20 + 62, 200, "number_large", 0, 26, 23, 26);   // "%"
    // Right alignment at 400 with the 15-pixel-wide "S" puts its left edge at 385.
    ExpectCell(400 - 15, 200, "number_large", 50, 26, 15, 26);  // "S"
    // The zero-alpha string at row 300 must leave all 26 rows of its span black.
    for (int x = 20; x < 120; ++x) EXPECT_TRUE(ColumnBlank(x, 300, 326));
    // "1234" right-aligned at 600 starts at 585; digits overlap by one pixel,
    // so compare the last digit, drawn on top.
    ExpectCell(601, 400, "171", 25, 0, 5, 16);  // "4" but its first column, where "3" shows through
    // Column 584, just left of the start at 585, must stay black, so right alignment puts no ink
    // before the string.
    EXPECT_TRUE(ColumnBlank(584, 400, 416));
}

TEST_F(SpriteFontGl, GlyphCanvasShadowReadBack) {
    CTexture canvas;
    // The canvas holds 64 by 32 coverage values in m_PixelBuffer, read below as 0 or 255.
    canvas.Create(64, 32);
    canvas.DrawText(4, 2, "W", 24, 0);
    canvas.Upload(3);
    // A white clear lets the black shadow show; the clear colour goes back to black so later
    // frames match the other tests.
    g_BitmapController->SetClearColor(255, 255, 255);
    Frame([&] { canvas.Draw(100, 100, 0xFFFFFFFFu); });
    g_BitmapController->SetClearColor(0, 0, 0);
    auto cover = [&](int x, int y) { return x < 64 && y < 32 ? canvas.m_PixelBuffer[size_t(y) * 64 + x] : 0u; };
    int checked = 0;
    for (int y = 0; y + 2 < 32; ++y)
        for (int x = 0; x + 2 < 64; ++x) {
            // Only pixels fully inside the glyph whose neighbour two down and two right is
            // uncovered are checked, so that neighbour can only be shadow.
            if (cover(x, y) != 255 || cover(x + 2, y + 2) != 0) continue;
            EXPECT_EQ(Grey(100 + x, 100 + y), 255) << "white text";
            EXPECT_LE(Grey(102 + x, 102 + y), 3) << "its black shadow";
            ++checked;
        }
    // More than three such pixels must be found, so a blank canvas cannot pass with nothing
    // checked.
    EXPECT_GT(checked, 3);
}

TEST_F(SpriteFontGl, StatusDisplayDrawsItsPanelAndNumbers) {
    const int W = g_ScreenWidth;
    // Lit pixels of one readout row (the values start at W - 96).
    auto row = [&](int y) {
        int lit = 0;
        for (int yy = y; yy < y + 13; ++yy)
            for (int x = W - 96; x < W; ++x) lit += Grey(x, yy) > 0;
        return lit;
    };
    // Resets the global readouts so the baseline counts come from default values.
    g_StatusReadouts = StatusReadouts();
    Frame([&] { DrawStatsOverlay(); });
    const int zeroPosition = row(47), zeroSectors = row(190), zeroPatches = row(216);

    // Long values give longer strings, so their rows light clearly more pixels than the zero
    // readouts.
    g_StatusReadouts.cameraPosition = platform::Vec3(-8888.5f, -2.25f, 3e30f);
    g_StatusReadouts.drawnSectors = 88888;
    g_StatusReadouts.drawnPatches = 88888;
    Frame([&] { DrawStatsOverlay(); });
    // The readouts go back to defaults right after the draw; the read-back pixels are already in
    // px_.
    g_StatusReadouts = StatusReadouts();
    int lit = 0;
    for (int y = 8; y < 240; ++y)
        for (int x = W - 140; x < W - 12; ++x) lit += Grey(x, y) > 0;
    EXPECT_GT(lit, 1000);
    EXPECT_GT(row(47), zeroPosition + 50) << "the camera's x, \"-8888.500000\" against \"0.000000\"";
    EXPECT_GT(row(190), zeroSectors + 50) << "the drawn sectors, 88888 against 0";
    EXPECT_GT(row(216), zeroPatches + 50) << "the drawn terrain patches, 88888 against 0";

    // The short overlay is read at two rows: y 12 must have ink, and y 100 must stay black.
    Frame([&] { DrawStatsOverlay2(); });
    int strip = 0, below = 0;
    for (int x = W - 140; x < W - 12; ++x) {
        strip += Grey(x, 12) > 0;
        below += Grey(x, 100) > 0;
    }
    EXPECT_GT(strip, 10);
    EXPECT_EQ(below, 0) << "the short form draws only the top strip and a counter";
    // Leaves the global readouts at defaults for later tests.
    g_StatusReadouts = StatusReadouts();
}

}  // namespace
