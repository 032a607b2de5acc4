#include "ui/countdown.h"

#include "audio/sound.h"
#include "render/bitmapcontroller.h"

CCountdownTrigger* g_CountdownTrigger = nullptr;

void CCountdownTrigger::Tick() {
    if (m_Counter > 0 && --m_Counter == 0) ResumeBGM();
    if (m_Enabled && m_Armed) {
        // Disarmed at once: left armed it would hold the flash on for ever.
        m_Armed = 0;
        if (g_BitmapController) g_BitmapController->SetFlash(kFlashFrames);
    }
}
