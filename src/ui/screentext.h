// Short-lived texts on the screen, held by the text group (g_TextGroup, made
// by engine start-up; the level loader empties it with DeleteAll at every
// level load):
//   CScreenText   one line in a sprite font with a colour, a timed life and
//                 an optional sound played when it appears;
//   CConsoleText  a block of lines typed out one character at a time behind
//                 a blinking cursor ("System.AddConsoleText").
// Positions are screen pixels of the text's top-left corner (right-aligned
// texts end at x); times are frames; a life or fade of -1 never ends.
//
//   g_TextGroup->AddTextWhite(Vec3(19, 260, 0), title, 0, 600, 120);
//   g_TextGroup->AddText(Vec3(W - 16, 64, 0), "RESULT", sound, 0, 1, 1, 1, 1, 1, 60, -1, -1);
//
// The group also shows the title of music that starts (g_BGMTitleHandler).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/util.h"
#include "platform/video/gfx.h"
#include "world/taskgroup.h"

class CSound;

class CScreenText : public CTask {
public:
    enum Font : int32_t { kSmallFont = 0, kLargeFont = 1 };
    enum Alignment : int32_t { kLeft = 0, kRight = 1 };

    CScreenText(const Vec3& position, const char* text, CSound* sound, int font, int alignment, float fourth,
                float red, float green, float blue);

    // The task's activation, then its sound (no position, not looped).
    void Activate() override;
    // While alive or fading, in the font and alignment chosen, with the fade
    // ratio as alpha; nothing while waiting.
    void Draw() override;
    // What Draw would use as alpha now (0: nothing is drawn).
    float GetDrawAlpha() const;
    // Where Draw puts the text, in its font and alignment.
    platform::Rect Rect() const;

    int32_t m_Font = kSmallFont;
    int32_t m_Alignment = kLeft;
    std::string m_Text;  // Shift-JIS
    float m_Red = 1, m_Green = 1, m_Blue = 1;
    float m_Fourth = 1;         // kept; the draw does not use it
    CSound* m_Sound = nullptr;  // not owned
};

class CConsoleText : public CTask {
public:
    static constexpr int kLineHeight = 12;
    static constexpr int kTypePause = 9;        // every ninth frame types nothing (60 x 0.15)
    static constexpr int kCursorPeriod = 30;    // the cursor shows for 16 frames of every 30
    static constexpr int kCursorOnFrames = 15;
    static constexpr int kCursorWidth = 6;
    static constexpr int kCursorHeight = 10;

    // The text is split into lines at the two characters backslash and "n".
    CConsoleText(const Vec3& position, const char* text, int fade);

    // The task update, one more character (or the next line, or the fade
    // once everything is typed), then the lines and the cursor are drawn.
    void Update() override;
    // Where every line goes once typed, the cursor after the longest included.
    platform::Rect Rect() const;

    int32_t m_Line = 0;        // the line being typed
    int32_t m_Shown = 0;       // bytes of it shown (a double-byte character is shown whole)
    int32_t m_LineLength = 0;  // its length in bytes
    StringList m_Lines;

private:
    void DrawLines() const;
};

class CTextGroup : public CTaskGroup {
public:
    // Installs the music-title hook (g_BGMTitleHandler).
    CTextGroup();

    // Each returns the new member (the group owns it).
    CScreenText* AddText(const Vec3& position, const char* text, CSound* sound, int font, int alignment,
                         float fourth, float red, float green, float blue, int wait, int life, int fade);
    // No sound, small font, left-aligned, white.
    CScreenText* AddTextWhite(const Vec3& position, const char* text, int wait, int life, int fade);
    // Inserted at the front of the group.
    CConsoleText* AddConsoleText(const Vec3& position, const char* text, int fade);

    // Where the texts that stay are drawn, those still waiting to appear
    // included: the screen texts with no end to their life (the result's
    // column) and the typed texts (a script's prompts). Passing notes such
    // as the music title are left out: like chat lines, they soon go.
    std::vector<platform::Rect> LastingTextRects() const;
};

extern CTextGroup* g_TextGroup;

// The music-title hook: the note sign at (8, 260) and the title in white at
// (19, 260), each for 600 frames with a 120-frame fade. Nothing without g_TextGroup.
void ShowBGMTitle(const std::string& titleCp932);
