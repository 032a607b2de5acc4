// The chat log at the lower left of the game screen: each received chat
// line shows for 480 frames and is appended to "log\console.txt".
//
// The lines stand in a band of screen rows, the newest at its bottom; the
// draw step gives the band each step, clear of what must stay readable
// (the menu's items, the portraits, the crosshair, the message window's
// text, the result's column, the score panel's rows):
//
//   const CChatBand band = CConsoleLog::FreeBand(CConsoleLog::DefaultBand(), keepOut);
//   g_ConsoleLog->SetBand(band);
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "platform/sys/sync.h"
#include "platform/video/gfx.h"

// Screen rows from top (inclusive) to bottom (exclusive).
struct CChatBand {
    int top = 0, bottom = 0;
};

class CTexture;

class CConsoleLog : public CTask {
public:
    static constexpr int32_t kLineFrames = 480;
    static constexpr int kTextureWidth = 1024, kTextureHeight = 256, kLineHeight = 14;
    static constexpr size_t kMaxLines = 64;  // more than the texture shows
    static constexpr int kLeft = 16;        // the lines' left edge on the screen
    static constexpr int kKeepOutGap = 2;   // rows left free above and below what the lines avoid

    struct Line {
        std::string text;
        int32_t framesLeft = kLineFrames;
    };

    // Empties "log\console.txt".
    CConsoleLog();
    ~CConsoleLog() override;

    // Makes the 1024 x 256 text texture (the device exists by then).
    void InitResources();
    bool IsReady() const { return m_Ready != 0; }

    // Any thread: keeps and logs one line; the next Update paints it.
    void AddLine(const char* text);
    // Repaints the texture from the lines, the newest on the lowest row.
    void Redraw();

    // The band the lines take from now on.
    void SetBand(const CChatBand& band) { m_Band = band; }
    // The texture's place on a screen of the current height: rows H - 320
    // to H - 64, the newest line at H - 78.
    static CChatBand DefaultBand();
    // The tallest run of rows within `within` that no rectangle of
    // `keepOut` (grown by kKeepOutGap rows) crosses in the lines' columns;
    // the lowest of equally tall runs. Empty (top == bottom) when none is left.
    static CChatBand FreeBand(const CChatBand& within, const std::vector<platform::Rect>& keepOut);
    // Where Draw puts the lines: one rectangle per shown line, newest first,
    // as wide as the texture (only whole lines that fit the band are shown).
    std::vector<platform::Rect> ShownLineRects() const;

    // The newest lines that fit the band, from its bottom up.
    void Draw() override;
    // Ages the lines (a line whose frames run out goes at once), then
    // repaints the texture once if any line came or went.
    void Update() override;

    std::vector<Line> GetLines() const;
    CTexture* GetTextTexture() const { return m_Text.get(); }

private:
    std::vector<Line> m_Lines;  // oldest first
    std::unique_ptr<CTexture> m_Text;
    mutable platform::RecursiveLock m_ChatLock;
    uint8_t m_Ready = 0;
    bool m_Dirty = false;
    CChatBand m_Band = DefaultBand();
};

extern CConsoleLog* g_ConsoleLog;
