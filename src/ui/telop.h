// CComTelop: the one-line radio message at the bottom of the screen
// ("System.Com" in scripts, "/debug caption" in the console) with a speaker
// portrait window at the lower left (side 0, mirrored) or lower right
// (side 1). The line shows for 240 frames; the portraits open, stay and
// close on their own timers. Engine start-up creates g_ComTelop (hidden),
// CreateText makes its canvas once the main window exists, and the draw
// step steps it among the screen objects; deleting it deletes both
// portraits. The constructor installs the scripts' telop reset hook.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/task.h"

class CTexture;
class CScreenOverlay;

class CComTelop : public CTask {
public:
    static constexpr int kCanvasWidth = 1024;
    static constexpr int kCanvasHeight = 32;
    static constexpr int kTextHeight = 14;
    static constexpr int kCharWidth = 6;  // bytes of text x this = the width the line is centred by
    static constexpr int kShowFrames = 240;

    CComTelop();
    ~CComTelop() override;

    // Slot 6: a showing telop goes with SE "112"; idle again (priority -1).
    void Kill() override;
    void Draw() override;
    void Update() override;

    // Shows the text and the picture on the side's window (0 left, 1 right;
    // any other side shows the text alone) when priority >= the current one.
    void Show(const char* text, CTexture* picture, int side, int priority);
    // The console's road: gated on the current priority being below 1.
    void ShowFromConsole(const char* text, CTexture* picture, int side);
    // The 1024 x 32 canvas; needs the main window's device.
    void CreateText();
    // Hides the line (slot 6) and kills both portrait windows.
    void ResetChildren();

    CScreenOverlay* GetOverlay(int side) const { return side == 0 || side == 1 ? m_Overlays[side] : nullptr; }
    int CurrentPriority() const { return m_Priority; }
    // The canvas x a text of `bytes` bytes is drawn at.
    static int TextX(int bytes) { return (kCanvasWidth - bytes * kCharWidth) / 2; }

    std::unique_ptr<CTexture> m_Text;
    uint8_t m_HasText = 0;
    CScreenOverlay* m_Overlays[2] = {nullptr, nullptr};  // owned: left, right
    int32_t m_Priority = -1;

private:
    void ShowNow(const char* text, CTexture* picture, int side);
};

extern CComTelop* g_ComTelop;
// What a starting script does to the telop: its children reset (nothing without one).
void ResetTelopChildren();
