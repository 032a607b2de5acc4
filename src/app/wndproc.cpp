/*
 * Dispatches the main window's platform messages. Destroying the window stores its position and
 * posts the quit message. F7, Escape and F11 act on the local player's portrait, the console
 * dialog and a snapshot. Holding the left button drags the window with the cursor. Any message a
 * case does not return from goes on to the default window procedure.
 */
#include "app/frame.h"
#include "audio/sound.h"
#include "console/dialog.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "ui/hud.h"
#include "ui/portrait.h"
#include "world/player.h"

// The drag state lives on g_MainWindow (dragging, dragX, dragY), so a drag starts, follows and
// ends only while LButtonDown, MouseMove and LButtonUp all find that window.
void MainWndProc(const platform::WindowMessage& msg) {
    using platform::MessageType;
    platform::Window* w = msg.window;
    CMainWindow* main = g_MainWindow;
    switch (msg.type) {
        case MessageType::Destroy:
            if (g_MainWindow) g_MainWindow->SavePosition();
            platform::PostQuitMessage(0);
            return;
        case MessageType::KeyDown:
            if (msg.key == platform::kVkF7) {
                // The level passed is 60 * 0.5, truncated to 30.
                if (CScreenOverlay* portrait = GetPortrait(g_LocalPlayer)) portrait->SetLevel(static_cast<int>(60 * 0.5));
                return;
            }
            if (msg.key == platform::kVkEscape) {
                if (g_ConsoleDialogWindow) g_ConsoleDialogWindow->Open();
                return;
            }
            if (msg.key == platform::kVkF11) {
                if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE("160"), nullptr, false, false);
                if (g_BitmapController) g_BitmapController->SaveSnapshot();
                return;
            }
            break;
        case MessageType::LButtonDown:
            if (!main || !w) break;
            // Capturing the mouse keeps MouseMove and LButtonUp coming to this window while the
            // cursor is outside it. The press point is kept as the offset that is later subtracted
            // from the cursor.
            w->SetCapture(true);
            main->dragging = true;
            main->dragX = msg.x;
            main->dragY = msg.y;
            return;
        case MessageType::MouseMove:
            if (main && w && main->dragging) {
                int cx = 0, cy = 0;
                platform::GetCursorPos(cx, cy);
                // New window origin is the cursor position minus the press offset: a press at (10,
                // 5) with the cursor at (300, 200) moves the window to (290, 195).
                w->Move(cx - main->dragX, cy - main->dragY);
            }
            return;
        case MessageType::LButtonUp:
            if (!main || !w) break;
            w->SetCapture(false);
            main->dragging = false;
            return;
        default:
            break;
    }
    platform::DefaultWindowProc(msg);
}
