/*
 * Implements the screen-text tasks and the group that creates them. CScreenText draws one string
 * with its timed alpha and plays its sound when activated. CConsoleText types out its lines during
 * Update and draws itself there as well. CTextGroup creates both kinds with their timers and owns
 * them in m_Members. It also reports the rectangles of lasting texts and shows music titles
 * through the hook its constructor installs.
 */
#include "ui/screentext.h"

#include <algorithm>

#include "audio/sound.h"
#include "engine/frameloop.h"
#include "foundation/tokenizer.h"
#include "platform/sys/files.h"
#include "render/bitmapcontroller.h"
#include "render/spritefont.h"
#include "ui/transition.h"

CTextGroup* g_TextGroup = nullptr;

namespace {
// The music title's place and times.
constexpr int kTitleY = 260;
constexpr int kNoteX = 8;
constexpr int kTitleX = 19;
constexpr int kTitleLife = 600;
constexpr int kTitleFade = 120;
constexpr char kNoteSign[] = "\x81\xF4";  // the note sign in Shift-JIS
}  // namespace

// ---- CScreenText ----

CScreenText::CScreenText(const Vec3& position, const char* text, CSound* sound, int font, int alignment,
                         float fourth, float red, float green, float blue)
    : m_Font(font),
      m_Alignment(alignment),
      m_Text(text ? text : ""),
      m_Red(red),
      m_Green(green),
      m_Blue(blue),
      m_Fourth(fourth),
      m_Sound(sound) {
    // Position lives in the CTask base, so it is set here rather than in the initialiser list.
    Position = position;
}

void CScreenText::Activate() {
    CTask::Activate();
    // The sound is tied to activation, not construction, so a text created with a wait sounds only
    // when activated.
    PlaySE(m_Sound, nullptr, false, true);  // the sound manager lets the voice go once it ends
}

// A waiting text reports 0, so Draw skips it until it appears.
float CScreenText::GetDrawAlpha() const { return IsWaiting() ? 0.0f : GetTimedAlpha(*this); }

platform::Rect CScreenText::Rect() const {
    const bool large = m_Font == kLargeFont;
    const int width = large ? MeasureSpriteText2(m_Text.c_str()) : MeasureSpriteText(m_Text.c_str());
    const int x = int(Position.x), y = int(Position.y);
    // For a right-aligned text at x = 624 and 40 pixels wide, the rectangle starts at 584.
    const int left = m_Alignment == kRight ? x - width : x;
    return platform::Rect{left, y, left + width, y + (large ? kLargeFontHeight : kSmallFontHeight)};
}

void CScreenText::Draw() {
    const float a = GetDrawAlpha();
    if (a <= 0.0f) return;
    const int x = int(Position.x), y = int(Position.y);
    const char* text = m_Text.c_str();
    if (m_Font == kLargeFont) {
        if (m_Alignment == kRight)
            DrawSpriteText2Right(x, y, text, a, m_Red, m_Green, m_Blue);
        else
            DrawSpriteText2(x, y, text, a, m_Red, m_Green, m_Blue);
    } else if (m_Alignment == kRight) {
        DrawSpriteTextRight(x, y, text, a, m_Red, m_Green, m_Blue);
    } else {
        DrawSpriteText(x, y, text, a, m_Red, m_Green, m_Blue);
    }
}

// ---- CConsoleText ----

CConsoleText::CConsoleText(const Vec3& position, const char* text, int fade) {
    Position = position;
    // "A\\nB" in source, a literal backslash and n, splits into the lines "A" and "B".
    SplitLine(m_Lines, text ? text : "", "\\n");
    // With no lines, the length is 0, so the typing branch never indexes m_Lines.
    m_LineLength = m_Lines.empty() ? 0 : int32_t(m_Lines[0].size());
    FadeTimer.total = fade;
}

void CConsoleText::Update() {
    CTask::Update();
    // Only alive texts type. Frames whose Age is a multiple of kTypePause type nothing.
    if (IsAlive() && Age % kTypePause != 0) {
        if (m_Shown < m_LineLength) {
            const std::string& line = m_Lines[size_t(m_Line)];
            // A lead byte with a byte after it advances two, so a double-byte character is never
            // cut in half. A lead byte that is the line's last byte advances one.
            const bool pair = platform::IsSjisLeadByte(uint8_t(line[size_t(m_Shown)])) && m_Shown + 1 < m_LineLength;
            m_Shown += pair ? 2 : 1;
        } else if (size_t(m_Line) + 1 < m_Lines.size()) {
            ++m_Line;
            m_Shown = 0;
            m_LineLength = int32_t(m_Lines[size_t(m_Line)].size());
        } else {
            // Runs on each typing frame after the last line is complete, with the fade length
            // given at creation.
            FadeOut(FadeTimer.total);
        }
    }
    DrawLines();
}

platform::Rect CConsoleText::Rect() const {
    // A byte never advances more than one cell; the cursor stands after the last.
    size_t longest = 0;
    for (const std::string& line : m_Lines) longest = std::max(longest, line.size());
    const int lines = std::max(int(m_Lines.size()), 1);
    const int x = int(Position.x), y = int(Position.y);
    // Three lines, the longest 10 bytes, give a width of kSmallFontAdvance * 10 + 6 and a height
    // of 24 plus the taller of the font and the cursor.
    return platform::Rect{x, y, x + kSmallFontAdvance * int(longest) + kCursorWidth,
                          y + kLineHeight * (lines - 1) + std::max(kSmallFontHeight, kCursorHeight)};
}

void CConsoleText::DrawLines() const {
    // It draws in its update, so it keeps the draw's rules itself.
    if (g_DropFrame || !GetRendererDevice()) return;
    const int x = int(Position.x), y = int(Position.y);
    // Lines before m_Line are complete and drawn in full. The current line shows only its first
    // m_Shown bytes.
    for (int32_t i = 0; i < m_Line && size_t(i) < m_Lines.size(); ++i)
        DrawSpriteText(x, y + kLineHeight * i, m_Lines[size_t(i)].c_str(), 1, 1, 1, 1);
    const int lineY = y + kLineHeight * m_Line;
    if (size_t(m_Line) < m_Lines.size()) {
        const std::string shown = m_Lines[size_t(m_Line)].substr(0, size_t(m_Shown));
        DrawSpriteText(x, lineY, shown.c_str(), 1, 1, 1, 1);
    }
    // The cursor stands after the bytes shown so far on the current line.
    if (Age % kCursorPeriod <= kCursorOnFrames)
        g_BitmapController->DrawPlainRect(x + kSmallFontAdvance * m_Shown, lineY, kCursorWidth, kCursorHeight, 1, 1,
                                          1, 1);
}

// ---- CTextGroup ----

CTextGroup::CTextGroup() { g_BGMTitleHandler = ShowBGMTitle; }

CScreenText* CTextGroup::AddText(const Vec3& position, const char* text, CSound* sound, int font, int alignment,
                                 float fourth, float red, float green, float blue, int wait, int life, int fade) {
    CScreenText* t = new CScreenText(position, text, sound, font, alignment, fourth, red, green, blue);
    t->LifeTimer.total = life;
    t->FadeTimer.total = fade;
    // The wait goes to Appear last, after the life and fade totals are set.
    t->Appear(wait);
    m_Members.push_back(t);
    return t;
}

CScreenText* CTextGroup::AddTextWhite(const Vec3& position, const char* text, int wait, int life, int fade) {
    return AddText(position, text, nullptr, CScreenText::kSmallFont, CScreenText::kLeft, 1, 1, 1, 1, wait, life,
                   fade);
}

CConsoleText* CTextGroup::AddConsoleText(const Vec3& position, const char* text, int fade) {
    CConsoleText* t = new CConsoleText(position, text, fade);
    m_Members.insert(m_Members.begin(), t);
    return t;
}

std::vector<platform::Rect> CTextGroup::LastingTextRects() const {
    std::vector<platform::Rect> rects;
    for (const CTask* member : m_Members) {
        if (member->IsDead()) continue;
        // Typed texts count whenever they are not dead. Screen texts count only with a life total
        // below 0, the -1 that never ends.
        if (const auto* typed = dynamic_cast<const CConsoleText*>(member)) {
            rects.push_back(typed->Rect());
        } else if (const auto* text = dynamic_cast<const CScreenText*>(member); text && text->LifeTimer.total < 0) {
            rects.push_back(text->Rect());
        }
    }
    return rects;
}

void ShowBGMTitle(const std::string& titleCp932) {
    if (!g_TextGroup) return;
    // The sign and the title share y and timers, so they appear and fade together, with the title
    // starting at x 19 to the right of the sign.
    g_TextGroup->AddText(Vec3(kNoteX, kTitleY, 0), kNoteSign, nullptr, CScreenText::kSmallFont, CScreenText::kLeft,
                         1, 1, 1, 1, 0, kTitleLife, kTitleFade);
    g_TextGroup->AddTextWhite(Vec3(kTitleX, kTitleY, 0), titleCp932.c_str(), 0, kTitleLife, kTitleFade);
}
