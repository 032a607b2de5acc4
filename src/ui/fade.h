// CSystemFade: the black fill scripts put between scenes ("System.Fadein"
// wait, hold, fade): it darkens the screen over `wait` frames, holds black
// for `hold` frames, clears over `fade` frames and then dies. Made by engine
// start-up (g_SystemFade) and stepped by the draw step among the screen
// objects.
//
//   g_SystemFade->Start(30, 60, 30);  // in, hold, out
//   g_SystemFade->Reset();            // the scripts' exit path: hidden at once
#pragma once
#include <cstdint>

#include "engine/task.h"

class CSystemFade : public CTask {
public:
    // Off (mode -1). Also installs the scripts' reset hook (ResetFade).
    CSystemFade();
    ~CSystemFade() override;

    // Life := hold, fade := fade, appears after `wait`; colour black; on.
    void Start(int wait, int hold, int fade);
    // Off: nothing is drawn; the timers and the task state are left alone.
    // (Takes the place of the task's position reset: nothing moves a fade.)
    void Reset() override;
    void Draw() override;

    bool IsOn() const { return m_Mode != -1; }

    float m_Red = 0, m_Green = 0, m_Blue = 0;
    int32_t m_Mode = -1;  // -1 off, 0 on
};

extern CSystemFade* g_SystemFade;
// What a starting script does to the fade: back to its start (nothing without one).
void ResetSystemFade();
