// CCountdownTrigger: ticked twice per draw step (among the world lists and
// among the screen objects). A counter that, on reaching 0, resumes the
// streamed music; and, while enabled, an armed flag that sets the renderer's
// flash. Nothing in the game sets the counter or arms it yet, so it stays
// idle. One singleton, made by engine start-up (g_CountdownTrigger).
#pragma once
#include <cstdint>

class CCountdownTrigger {
public:
    static constexpr int kFlashFrames = 480;

    void Tick();

    int32_t m_Counter = 0;  // ticks left; 0 is idle
    uint8_t m_Enabled = 1;
    uint8_t m_Armed = 0;    // fires once, then disarms
};

extern CCountdownTrigger* g_CountdownTrigger;
