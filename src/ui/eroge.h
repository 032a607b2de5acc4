// CStaticEroge: the message window of told levels and system screens. Text
// added by the scripts ("Static.Eroge.Add", "CR", "Clear", "SetPosition",
// "SetType") is drawn once into a 1024 x 1024 glyph canvas, one 28-pixel row
// per line, and typed out a few pixels per frame; Enter either completes the
// text at once or, once the text is complete (the waiting flag), runs the
// next step of the message script.
//
//   g_StaticEroge->Clear();
//   g_StaticEroge->Add(text);               // shows the window
//   g_StaticEroge->CR();                    // the next text starts a new line
//   if (StepErogeControl(next)) return;     // in the control step
//
// Text is Shift-JIS and may come from script files: every slot index is
// checked, and the window keeps at most 64 lines (lines past the canvas's
// 36th row are typed out but have no pixels).
#pragma once
#include <cstdint>
#include <memory>

#include "engine/task.h"
#include "platform/video/gfx.h"

class CTexture;
class CMesh;
class CModelObject;

struct CErogeLine {
    uint8_t flag = 0;       // cleared with the slot, not otherwise used
    int32_t revealed = -1;  // pixels typed out so far; -1: unused
    int32_t width = -1;     // pixels of text drawn on the line; -1: unused
    bool IsUnused() const { return revealed == -1 && width == -1; }
};

class CStaticEroge : public CTask {
public:
    enum Type : int32_t { kTypeBar = 0, kTypeBox = 1 };
    static constexpr int kLineCount = 64;
    static constexpr int kCanvasSize = 1024;
    static constexpr int kLineTop = 17;    // canvas row of line 0
    static constexpr int kLinePitch = 28;  // rows per line
    static constexpr int kTextLeft = 21;   // canvas x where a line's text starts
    static constexpr int kBarWidthLimit = 460;
    static constexpr int kBoxWidthLimit = 560;
    static constexpr int kBarVisibleLines = 3;
    static constexpr int kDefaultMessageSpeed = 8;
    static constexpr int kDefaultBoxWidth = 608;
    static constexpr int kDefaultBoxHeight = 448;
    // The box form's first line, from the centring offsets.
    static constexpr int kBoxTextLeft = 37, kBoxTextTop = 33;
    // The waiting cursor spins round a point this far right of the typed-out
    // text and this far down its line, and stays within as much again.
    static constexpr int kCursorDx = 14, kCursorDy = 10;

    // Hidden (dead), cleared, type 0 at the bottom of the screen.
    CStaticEroge();
    ~CStaticEroge() override;

    // The canvas, the cursor mesh and the cursor model (once, after the main window).
    void InitResources();

    // Draws the text from the write line on, wrapping what does not fit into
    // the following lines; then shows the window. A null text does nothing.
    void Add(const char* text);
    // The next text starts on a new line.
    void CR();
    // Every line unused, lines 0, the canvas emptied.
    void Clear();
    // x -1: the default place; width -1: the default size.
    void SetPosition(int x, int y, int width, int height);
    using CTask::SetPosition;
    void SetType(int type);
    // Enter while typing: every unfinished line from the reveal line on is shown whole.
    void StepLine();

    void Draw() override;
    void Update() override;

    // Where the lines are drawn by the current type, the cursor included:
    // the bar's three lines, the box's lines up to the write line; empty
    // for other types.
    platform::Rect TextRect() const;
    // The canvas x where the next text on `line` goes (after what is drawn there).
    int NextTextX(int line) const;
    const CErogeLine* GetLine(int i) const { return i >= 0 && i < kLineCount ? &m_Lines[i] : nullptr; }
    CTexture* GetCanvas() const { return m_Canvas.get(); }
    CModelObject* GetCursor() const { return m_Cursor.get(); }

    // Fields, in the order the game's other parts know them.
    CErogeLine m_Lines[kLineCount];
    int32_t m_WriteLine = 0;
    int32_t m_RevealLine = 0;
    std::unique_ptr<CTexture> m_Canvas;
    int32_t m_Type = kTypeBar;
    int32_t m_CenterX = 0, m_CenterY = 0;  // (screen size - 640 x 480) / 2 at construction
    std::unique_ptr<CMesh> m_CursorMesh;
    std::unique_ptr<CModelObject> m_Cursor;
    int32_t m_MessageSpeed = kDefaultMessageSpeed;  // pixels a frame; 0 or less: a line at once
    int32_t m_BoxWidth = kDefaultBoxWidth;
    int32_t m_BoxHeight = kDefaultBoxHeight;
    uint8_t m_Waiting = 0;  // the reveal line is complete: Enter runs the next step

private:
    void ClearLines();
    void DrawCanvasLine(int line, int x, int y);
    void DrawCursor(const platform::Rect& text);
    // The last line the box form draws (-1: none).
    int LastBoxLine() const;
};

// The message window, made by engine start-up.
extern CStaticEroge* g_StaticEroge;
// The message text's cell height ("/system Eroge.FontHeight").
extern int32_t g_ErogeFontHeight;

// The control step's turn of the message window: while it is shown, Enter
// calls `runNextStep` (the message script's next step) when the text is
// complete, else completes the text. True while it is shown (the control step
// ends there); Enter is only looked at then, so the later consumers still see
// it otherwise.
bool StepErogeControl(void (*runNextStep)());
