/*
 * Draws text by cutting each character's cell out of one of three font textures looked up by
 * title: a small ASCII font, a large font of digits and a few symbols, and a digit font. It also
 * draws the status overlay from those helpers. Each text walker returns the pen advance it
 * covered, and with a null texture it only measures; the Measure and right-aligned functions use
 * that to place text before drawing. SpriteScope brackets one call with the renderer sprite's
 * Begin and End. The overlay only reads g_StatusReadouts, which nothing in this file writes.
 */
#include "render/spritefont.h"

#include <cstdio>
#include <cstring>

#include "engine/frameloop.h"
#include "platform/media/sprite.h"
#include "platform/sys/files.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"

StatusReadouts g_StatusReadouts;

namespace {

using platform::Rect;

// Left edges of the punctuation cells in the small font's first row.
constexpr char kSmallPunctuation[] = "!\"#$%&'()-=^~\\|@`[{;+:*]},<.>/?_";
// Also the cell width SmallCell cuts, so cells sit side by side with no gap.
constexpr int kSmallAdvance = kSmallFontAdvance;
constexpr int kNoteAdvance = 12;
// The one lead/trail pair drawn from the small font; every other two-byte pair advances
// kNoteAdvance without drawing.
constexpr unsigned char kNoteLead = 0x81, kNoteTrail = 0xF4;
constexpr int kDigitAdvance = kDigitFontAdvance;
// Room for any int or float the formats below can print.
constexpr size_t kNumberBuffer = 64;

// The small font's cell for a printable ASCII byte other than the space.
bool SmallCell(unsigned char c, Rect& out) {
    // left stays -1 when no row matches, which turns into a false return.
    int left = -1, top = 0;
    if (c >= '0' && c <= '9') {
        left = 6 * (c - '0');
    } else if (c >= 'a' && c <= 'z') {
        left = 6 * (c - 'a');
        // Example: 'c' gives left 12, top 11.
        top = 11;
    } else if (c >= 'A' && c <= 'Z') {
        left = 6 * (c - 'A');
        top = 22;
    } else if (const char* p = std::strchr(kSmallPunctuation, c); p && c) {
        left = 60 + 6 * int(p - kSmallPunctuation);
    }
    if (left < 0) return false;
    out = Rect{left, top, left + kSmallAdvance, top + kSmallFontHeight};
    return true;
}

struct LargeGlyph {
    char c;
    Rect rect;
    int advance;
};
// Every symbol lies on the row starting at y 26, and each advance equals its cell's width.
constexpr LargeGlyph kLargeSymbols[] = {
    {'%', {0, 26, 23, 52}, 23},    {'/', {23, 26, 35, 52}, 12},   {'.', {35, 26, 43, 52}, 8},
    {':', {43, 26, 50, 52}, 7},    {'S', {50, 26, 65, 52}, 15},   {'A', {65, 26, 92, 52}, 27},
    {'B', {92, 26, 112, 52}, 20},  {'C', {112, 26, 138, 52}, 26}, {'D', {138, 26, 162, 52}, 24},
};

bool LargeCell(unsigned char c, Rect& out, int& advance) {
    if (c >= '0' && c <= '9') {
        int d = c - '0';
        // Example: digit 7 spans x 126..144.
        out = Rect{18 * d, 0, 18 * d + 18, kLargeFontHeight};
        advance = 18;
        return true;
    }
    // A byte that matches nothing returns false, and LargeText then skips it without advancing.
    for (const LargeGlyph& g : kLargeSymbols)
        if (g.c == char(c)) {
            out = g.rect;
            advance = g.advance;
            return true;
        }
    return false;
}

bool DigitCell(unsigned char c, Rect& out) {
    int left;
    if (c >= '0' && c <= '9') left = 6 * (c - '0');
    else if (c == '/') left = 60;
    else if (c == '.') left = 66;
    else if (c == '-') left = 72;
    else return false;
    // Example: '.' spans x 66 to 66 + kDigitFontWidth.
    out = Rect{left, 0, left + kDigitFontWidth, kDigitFontHeight};
    return true;
}

CTexture* FontTexture(const char* title) { return g_ResourceManager ? g_ResourceManager->GetTexture(title) : nullptr; }

platform::SpriteBatch* RendererSprite() { return g_BitmapController ? g_BitmapController->GetSprite() : nullptr; }

// Opens the renderer's sprite for one text unless a 2D phase already has it open.
class SpriteScope {
public:
    // began_ is true only when this scope's own Begin succeeded, so the destructor's End never
    // closes a batch opened elsewhere.
    SpriteScope() : sprite_(RendererSprite()), began_(sprite_ && sprite_->Begin()) {}
    ~SpriteScope() {
        if (began_) sprite_->End();
    }
    SpriteScope(const SpriteScope&) = delete;
    SpriteScope& operator=(const SpriteScope&) = delete;

private:
    platform::SpriteBatch* sprite_;
    bool began_;
};

// The small-font walk; draws only with a font texture given.
int SmallText(CTexture* font, int x, int y, const char* text, uint32_t color) {
    int pen = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (platform::IsSjisLeadByte(*p)) {
            // Without a trail, incrementing p past the lead would step over the terminator.
            if (!p[1]) break;  // a lead byte without its trail ends the text
            if (p[0] == kNoteLead && p[1] == kNoteTrail && font) {
                Rect note{156, 11, 167, 22};
                font->DrawRect(x + pen, y, note, color);
            }
            ++p;
            pen += kNoteAdvance;
            continue;
        }
        Rect cell;
        // Spaces and bytes with no cell still advance one cell, so apart from two-byte pairs the
        // width is bytes × kSmallAdvance.
        if (font && *p > ' ' && *p <= '~' && SmallCell(*p, cell)) font->DrawRect(x + pen, y, cell, color);
        pen += kSmallAdvance;
    }
    return pen;
}

int LargeText(CTexture* font, int x, int y, const char* text, uint32_t color) {
    int pen = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        Rect cell;
        int advance = 0;
        // Example: "12%" gives 18 + 18 + 23 = 59.
        if (!LargeCell(*p, cell, advance)) continue;
        if (font) font->DrawRect(x + pen, y, cell, color);
        pen += advance;
    }
    return pen;
}

bool HasSprite() { return RendererSprite() != nullptr; }

}  // namespace

int MeasureSpriteText(const char* text) { return text ? SmallText(nullptr, 0, 0, text, 0) : 0; }

int MeasureSpriteText2(const char* text) { return text ? LargeText(nullptr, 0, 0, text, 0) : 0; }

int DrawSpriteText(int x, int y, const char* text, float a, float r, float g, float b) {
    // Returns 0 with no sprite rather than the measured width, unlike DrawSpriteText2.
    if (!text || !HasSprite()) return 0;
    SpriteScope scope;
    return SmallText(FontTexture("string_ascii"), x, y, text, ColorFromFloats(a, r, g, b));
}

int DrawSpriteTextRight(int x, int y, const char* text, float a, float r, float g, float b) {
    // Measured first because the left edge depends on the width; the width is returned even when
    // nothing could be drawn.
    int width = MeasureSpriteText(text);
    DrawSpriteText(x - width, y, text, a, r, g, b);
    return width;
}

int DrawSpriteText2(int x, int y, const char* text, float a, float r, float g, float b) {
    if (!text || !*text) return 0;
    // Zero alpha or no sprite skips drawing but still returns the width, so callers' layout does
    // not change.
    if (a == 0.0f || !HasSprite()) return MeasureSpriteText2(text);
    SpriteScope scope;
    return LargeText(FontTexture("number_large"), x, y, text, ColorFromFloats(a, r, g, b));
}

int DrawSpriteText2Right(int x, int y, const char* text, float a, float r, float g, float b) {
    int width = MeasureSpriteText2(text);
    DrawSpriteText2(x - width, y, text, a, r, g, b);
    return width;
}

int DrawDigitText(int x, int y, const char* text, float a, float r, float g, float b) {
    if (!text) return 0;
    // With no sprite the font stays null and the loop below only measures.
    CTexture* font = HasSprite() ? FontTexture("171") : nullptr;
    const uint32_t color = ColorFromFloats(a, r, g, b);
    SpriteScope scope;
    int pen = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        Rect cell;
        if (font && DigitCell(*p, cell)) font->DrawRect(x + pen, y, cell, color);
        // Every byte advances, even ones DigitCell has no cell for.
        pen += kDigitAdvance;
    }
    return pen;
}

int DrawInt(int x, int y, int value, float alpha) {
    char buf[kNumberBuffer];
    std::snprintf(buf, sizeof buf, "%d", value);
    return DrawDigitText(x, y, buf, alpha, 1, 1, 1);
}

int DrawFloat(int x, int y, float value, float alpha) {
    char buf[kNumberBuffer];
    // Example: 3.14159 prints "3.14", four cells wide.
    std::snprintf(buf, sizeof buf, "%3.2f", double(value));
    return DrawDigitText(x, y, buf, alpha, 1, 1, 1);
}

int DrawLabelNumber(int x, int y, int value, float alpha) {
    char buf[kNumberBuffer];
    int n = std::snprintf(buf, sizeof buf, "%d", value);
    // Example: 123 gives n 3 and a start of x - 2 × kDigitAdvance, so the last digit starts at x;
    // a minus sign counts in n too.
    return DrawDigitText(x - kDigitAdvance * n + kDigitAdvance, y, buf, alpha, 1, 1, 1);
}

// ---- the status display ----

namespace {

constexpr int kPanelRight = 140;    // the panel sits at W - 140
constexpr int kPanelTop = 8;
constexpr int kCounterRight = 24;   // right-aligned counters end near W - 24
constexpr int kReadoutLeft = 96;    // the readout column's values at W - 96
constexpr int kReadoutStep = 13;

// "%d" right-aligned in the digit font so that it ends near `right`.
void DrawCounter(int right, int y, long long value) {
    char buf[kNumberBuffer];
    int n = std::snprintf(buf, sizeof buf, "%lld", value);
    // Example: 60 prints "60", starting at right - 2 × kDigitAdvance so that it ends at right.
    DrawDigitText(right - kDigitAdvance * n, y, buf, 1, 1, 1, 1);
}

void DrawReal(int x, int y, float value) {
    char buf[kNumberBuffer];
    // "%f" prints six decimals: 1.5 becomes "1.500000", eight cells.
    std::snprintf(buf, sizeof buf, "%f", double(value));
    DrawDigitText(x, y, buf, 1, 1, 1, 1);
}

// 0 until a frame timer exists.
int FrameCounter() { return g_FrameTimer ? g_FrameTimer->fps : 0; }

// The panel, and its top strip again when the frame really draws.
void DrawPanel(bool full) {
    CTexture* panel = FontTexture("status");
    if (!panel) return;
    const int x = g_ScreenWidth - kPanelRight;
    if (full) panel->Draw(x, kPanelTop, 0xFFFFFFFFu);
    // With full false only the top 12 rows are drawn; with full true the strip is redrawn only
    // when a device exists and g_DropFrame is false.
    if (!full || (GetRendererDevice() && !g_DropFrame))
        panel->DrawRect(x, kPanelTop, Rect{0, 0, panel->GetWidth(), 12}, 0xFFFFFFFFu);
}

}  // namespace

void DrawStatsOverlay() {
    const int w = g_ScreenWidth;
    SpriteScope scope;
    DrawPanel(true);
    DrawCounter(w - kCounterRight, 8, FrameCounter());
    // Example: 2097152 shifted right by 10 shows as 2048.
    DrawCounter(w - kCounterRight, 34, (long long)(g_StatusReadouts.availableTextureMemory >> 10));

    const int x = w - kReadoutLeft;
    DrawInt(x, 21, FrameCounter(), 1);
    const StatusReadouts& r = g_StatusReadouts;
    const platform::Vec3 vectors[3] = {r.cameraPosition, r.cameraRotation, r.cameraDirection};
    // Nine readouts at 13-pixel steps from 47 cover 117 rows.
    int y = 47;
    for (const platform::Vec3& v : vectors) {
        for (float c : {v.x, v.y, v.z}) {
            DrawReal(x, y, c);
            y += kReadoutStep;
        }
    }
    // y is now 164: the server and the client lamps.
    if (CTexture* icon = FontTexture(r.serverLamp ? "604" : "605")) icon->Draw(x, 164, 0xFFFFFFFFu);
    if (CTexture* icon = FontTexture(r.clientLamp ? "604" : "605")) icon->Draw(x, 177, 0xFFFFFFFFu);
    // These three land at y 190, 203 and 216, below the lamps.
    const int32_t counters[3] = {r.drawnSectors, r.culledSectors, r.drawnPatches};
    for (int i = 0; i < 3; ++i) DrawInt(x, 190 + kReadoutStep * i, counters[i], 1);
}

void DrawStatsOverlay2() {
    // The lighter variant: only the panel's top strip and the frame counter.
    SpriteScope scope;
    DrawPanel(false);
    DrawCounter(g_ScreenWidth - kCounterRight, 8, FrameCounter());
}
