// CRollTransition: the last captured frame flipped away ("System.Transition
// Roll"). The script first captures the screen into the renderer's
// 1024 x 1024 target (CaptureScreen(0)), then calls SetMode:
//   mode 0: the picture cut into 20 x 20 tiles that each turn half a turn
//           about their own centre over 100 frames; then the task dies.
//   mode 1: the picture as one panel that spins and flies off; it stays
//           until its owner kills it.
// Made dead by engine start-up (g_RollTransition) and stepped last among the
// screen objects by the draw step.
#pragma once
#include <cstdint>

#include "engine/task.h"

class CRollTransition : public CTask {
public:
    static constexpr int kTiles = 20;               // per side
    static constexpr float kPanelWidth = 80.0f;     // fills the screen from the camera's fixed view
    static constexpr float kPanelHeight = 60.0f;
    static constexpr float kSpinRate = 0.01f;       // units of pi per frame
    static constexpr float kCaptureSize = 1024.0f;  // the capture target's side

    CRollTransition();  // dead (hidden)

    // 0 tiles or 1 panel (see above); each spin sign is drawn from g_Random.
    // Other modes are refused with an error line.
    void SetMode(int mode);
    // After the task update: mode 0 turns the tiles until both angles reach
    // a half turn, then dies; mode 1 drifts the panel away.
    void Update() override;
    void Draw() override;

    Vec3 m_SpinRates;     // x and z used
    int32_t m_Mode = 0;  // 0 tiles, 1 panel
};

extern CRollTransition* g_RollTransition;
