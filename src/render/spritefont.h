// Sprite-font text: short texts drawn cell by cell from bitmap fonts through
// the renderer's sprite batch, and the status display.
//
// Fonts (textures from the resource manager): "string_ascii" the small font
// (6 x 11 cells, advance 6, plus the note sign), "number_large" the large
// font for scores and ranks (26 high), "171" the digit font (6 x 16 cells,
// advance 5). Positions are the first glyph's top-left corner in screen
// pixels; colours are alpha, red, green, blue in 0..1. Every function returns
// the width it advanced in pixels. Text is Shift-JIS.
#pragma once
#include <cstdint>

#include "platform/math/vecmath.h"

// The fonts' cells: what a text of them takes on the screen.
constexpr int kSmallFontAdvance = 6, kSmallFontHeight = 11;
constexpr int kLargeFontHeight = 26;
constexpr int kDigitFontAdvance = 5, kDigitFontWidth = 6, kDigitFontHeight = 16;

// The small font. Returns 0 without drawing when the renderer has no sprite.
int DrawSpriteText(int x, int y, const char* text, float a, float r, float g, float b);
// Measures, then draws so that the text ends at x.
int DrawSpriteTextRight(int x, int y, const char* text, float a, float r, float g, float b);
// The large font; a zero alpha only measures.
int DrawSpriteText2(int x, int y, const char* text, float a, float r, float g, float b);
int DrawSpriteText2Right(int x, int y, const char* text, float a, float r, float g, float b);
// The digit font: every character advances 5; only "-" to "9" are drawn.
int DrawDigitText(int x, int y, const char* text, float a, float r, float g, float b);
// Numbers in the digit font, white with the given alpha.
int DrawInt(int x, int y, int value, float alpha);
int DrawFloat(int x, int y, float value, float alpha = 1.0f);  // "%3.2f"
// Right-aligned at x: drawn from x - 5 x characters + 5.
int DrawLabelNumber(int x, int y, int value, float alpha);

// Widths without drawing (what the right-aligned forms measure).
int MeasureSpriteText(const char* text);
int MeasureSpriteText2(const char* text);

// What the status display shows, handed to it by the draw step before the
// overlay is drawn (the display reads no subsystem itself): the
// texture-memory estimate (nothing fills it yet, so its row reads 0), the
// camera's position, rotation and direction, the server and client lamps,
// and the draw counters of the level model (drawn and culled sectors) and
// the landscape (drawn patches).
struct StatusReadouts {
    uint64_t availableTextureMemory = 0;  // bytes, as the renderer estimates it
    platform::Vec3 cameraPosition, cameraRotation, cameraDirection;
    bool serverLamp = false;  // the game server has a game open
    bool clientLamp = false;  // the client is connected
    int32_t drawnSectors = 0, culledSectors = 0, drawnPatches = 0;
};
extern StatusReadouts g_StatusReadouts;

// The full status display (the "/status" switch) and its short form (the
// panel's top strip and the first counter), drawn once per drawn frame.
void DrawStatsOverlay();
void DrawStatsOverlay2();
