// The draw step and the control step: every object's frame step in its
// fixed order.
#include "audio/sound.h"
#include "console/hooks.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "input/input.h"
#include "render/bitmapcontroller.h"

void DrawFrame() {
    ++g_FrameCount;
    CBitmapController* r = g_BitmapController;
    if (r) {
        r->SetProjection(0.5f, 4.0f / 3.0f);
        r->UpdateScreenEffects();
        r->BeginScene();
        r->Clear();
    }
    // World lists.
    StepTaskList(g_EffectTasks);
    if (g_SoundManager) g_SoundManager->Frame();
    if (g_CurrentBGM) g_CurrentBGM->Frame();
    if (r) r->CaptureScreen(1);
    // Screen overlays.
    StepTaskList(g_OverlayTasks);
    if (r) {
        r->EndScene();
        r->Present();
    }
}

void StepFrame() {
    if (!g_Input) return;
    g_Input->Poll(0);
    // Alt+Enter toggles window / full screen and ends the step.
    if ((IsKeyHeld(DIK_LMENU) || IsKeyHeld(DIK_RMENU)) && IsKeyHeldUnconsumed(DIK_RETURN)) {
        g_ExecuteCommand("/system Renderer.SetScreenMode -1");
        return;
    }
}
