/*
 * Applies the "/system" and "/quality" console settings. Each function compares the setting name
 * against a fixed chain of names, then either writes the value into a global or passes it to a
 * singleton that exists. The value is parsed to an integer once, up front, even for rows that use
 * the raw string (Name) or ignore the value (NPC.Add, Server.StepCost). Screen-mode and resolution
 * rows then go through a device reset and re-centre the window.
 */
#include "app/settings.h"

#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "engine/program.h"
#include "foundation/util.h"
#include "input/input.h"
#include "net/udpserver.h"
#include "render/bitmapcontroller.h"
#include "render/glyphcanvas.h"
#include "ui/eroge.h"
#include "world/bomb.h"
#include "world/modelobject.h"
#include "world/player.h"
#include "world/spawner.h"

namespace {

// Screen-mode and resolution changes: the device takes the new settings at
// its reset (held back between BeginUpdate and EndUpdate), then the window
// is centred again.
void ResetRendererAndCenter() {
    // The reset runs only when the controller reports ready. Before the device exists, these rows
    // just change the globals.
    if (g_BitmapController && g_BitmapController->IsReady()) g_BitmapController->Reset();
    if (g_MainWindow) g_MainWindow->CenterOnScreen();
}

}  // namespace

void ExecuteSystemSetting(const std::string& word1, const std::string& word2) {
    // ToInt is applied to every value once; word2 is still kept as a string for the Name row.
    const int n = ToInt(word2);
    if (word1 == "Eroge.FontHeight") {
        g_ErogeFontHeight = n;
    } else if (word1 == "Eroge.MessageSpeed") {
        if (g_StaticEroge) g_StaticEroge->m_MessageSpeed = n;
    } else if (word1 == "Name") {
        g_PlayerName = word2;
    } else if (word1 == "NPC.Add") {
        if (g_UDPServer) g_UDPServer->AddNPC(250);
    } else if (word1 == "Server.StepCost") {
        if (g_UDPServer) g_UDPServer->ReportStepCost();
    } else if (word1 == "Renderer.SetBoundingRayVisible") {
        g_ShowBoundingEdges = n != 0;
    } else if (word1 == "Mouse.SetInvertFlag") {
        if (g_Input) g_Input->SetMouseInvert(n != 0);
    } else if (word1 == "Mouse.SetSensitivity") {
        // The value is given in tenths: 15 becomes 1.5f and 0 becomes 0.0f.
        if (g_Input) g_Input->SetMouseSensitivity(static_cast<float>(n) * 0.1f);
    } else if (word1 == "Renderer.BeginUpdate") {
        if (g_BitmapController) g_BitmapController->BeginUpdate();
    } else if (word1 == "Renderer.EndUpdate") {
        if (g_BitmapController) g_BitmapController->EndUpdate();
    } else if (word1 == "Renderer.SetShader") {
        // Only 1 selects software vertex processing; any other value, 0 or 5 alike, selects mixed.
        g_RendererBehaviorFlags = n == 1 ? kVertexProcessingSoftware : kVertexProcessingMixed;
    } else if (word1 == "Renderer.SetFrameDropMethod") {
        g_RendererFrameDropMethod = n == 1 ? 1 : 0;
    } else if (word1 == "Renderer.SetIntervalMethod") {
        // This mapping is inverted against the frame-drop row above: 1 stores 0 and every other
        // value stores 1.
        g_RendererIntervalMethod = n == 1 ? 0 : 1;
    } else if (word1 == "Renderer.SetFrameBufferBitDepth") {
        // Both format rows store one value for 1 and the other value for anything else, so an
        // unknown setting falls back to the non-1 choice.
        g_RendererFrameBufferFormat = n == 1 ? 22 : 23;
    } else if (word1 == "Renderer.SetTextureBitDepth") {
        g_RendererTextureFormat = n == 1 ? 26 : 21;
    } else if (word1 == "Renderer.SetFrameRateLimitFlag") {
        // Values other than 0 and 1 are ignored, and the previous limit stays.
        if (n == 0 || n == 1) g_RendererFrameRateLimit = static_cast<uint8_t>(n);
    } else if (word1 == "Renderer.SetScreenMode") {
        // 0 and 1 set the mode and -1 flips it, which is how the Alt+Enter toggle in StepFrame
        // uses this row. Any other value leaves the mode unchanged but still resets the device.
        if (n == 0 || n == 1) {
            g_RendererFullScreen = static_cast<uint8_t>(n);
        } else if (n == -1) {
            g_RendererFullScreen = g_RendererFullScreen ? 0 : 1;
        }
        ResetRendererAndCenter();
    } else if (word1 == "Renderer.SetResolution") {
        // 1 gives 800, 2 gives 1024 and every other value gives 640. The window is then resized to
        // the g_ScreenWidth and g_ScreenHeight that SetScreenSize leaves behind.
        SetScreenSize(n == 1 ? 800 : n == 2 ? 1024 : 640);
        if (g_MainWindow && g_MainWindow->GetWindow()) g_MainWindow->GetWindow()->Resize(g_ScreenWidth, g_ScreenHeight);
        ResetRendererAndCenter();
    }
}

void ExecuteQualitySetting(const std::string& word1, const std::string& word2) {
    const int n = ToInt(word2);
    if (word1 == "BombSmoke.SetGenerateInterval") {
        // A higher quality gives a shorter interval: 0 stores 0, 1 stores 20, 2 stores 10, and
        // every other value, including 3, 9 or a negative number, stores 5.
        g_BombSmokeInterval = n == 0 ? 0 : n == 1 ? 20 : n == 2 ? 10 : 5;
    } else if (word1 == "EmptyCartridge.SetQuality") {
        g_EmptyCartridgeQuality = n;
    } else if (word1 == "Recoil.SetQuality") {
        // Recoil quality controls the impact spark count: 0, 2, 4, and 6 for every value from 3 up
        // or below 0.
        g_ImpactSparkCount = n == 0 ? 0 : n == 1 ? 2 : n == 2 ? 4 : 6;
    } else if (word1 == "Sky.SetQuality") {
        g_SkyQuality = n;
    } else if (word1 == "DrawTextAAAlgorithm") {
        g_DrawTextAAAlgorithm = n;
    }
}
