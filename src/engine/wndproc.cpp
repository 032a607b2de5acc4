/*
 * Handles the main window's messages. When the window is destroyed it saves its position and ends
 * the message loop. F11 plays a sound and saves a snapshot, and a left-button drag anywhere moves
 * the borderless window. Every other message, including other keys, goes to the default procedure.
 */
#include "audio/sound.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"

void MainWndProc(const platform::WindowMessage& msg) {
    using platform::MessageType;
    platform::Window* w = msg.window;
    switch (msg.type) {
        case MessageType::Destroy:
            if (g_MainWindow) g_MainWindow->SavePosition();
            platform::PostQuitMessage(0);
            return;
        case MessageType::KeyDown:
            if (msg.key == platform::kVkF11) {
                // Each of the two actions is skipped when its object does not exist yet.
                if (g_ResourceManager) PlaySE(g_ResourceManager->GetSE("160"), nullptr, false, false);
                if (g_BitmapController) g_BitmapController->SaveSnapshot();
                return;
            }
            break;
        case MessageType::LButtonDown:
            // The grab point is kept until release; the capture keeps mouse messages coming to
            // this window.
            w->SetCapture(true);
            g_MainWindow->dragging = true;
            g_MainWindow->dragX = msg.x;
            g_MainWindow->dragY = msg.y;
            return;
        case MessageType::MouseMove:
            if (g_MainWindow->dragging) {
                int cx = 0, cy = 0;
                platform::GetCursorPos(cx, cy);
                // The grab offset is subtracted from the cursor, e.g. grabbed at (40,10) with the
                // cursor at (500,300), the window moves to (460,290).
                w->Move(cx - g_MainWindow->dragX, cy - g_MainWindow->dragY);
            }
            return;
        case MessageType::LButtonUp:
            w->SetCapture(false);
            g_MainWindow->dragging = false;
            return;
        default:
            break;
    }
    platform::DefaultWindowProc(msg);
}
