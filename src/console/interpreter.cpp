#include "console/interpreter.h"

#include <cstring>
#include <string>

#include "console/hooks.h"
#include "console/settings.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "foundation/keyvalue.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "level/levelcontroller.h"
#include "level/levelkernel.h"
#include "level/scriptcommands.h"
#include "net/udpclient.h"
#include "net/udpserver.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "ui/hud.h"
#include "ui/telop.h"
#include "world/camera.h"
#include "world/trace.h"

namespace {

// The line's first characters equal the literal (the line may go on).
bool HasPrefix(const std::string& line, const char* literal) {
    return line.compare(0, std::strlen(literal), literal) == 0;
}

// The two join words every connection sends.
const char* const kJoinWord1 = "mrjh";
const char* const kJoinWord2 = "vez";

// A whole decimal number with an optional sign, as a setting that ends
// rounds needs ("abc" and "" are not 0).
bool IsWholeNumber(const std::string& text) {
    size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

void Connect(const std::string& host, const std::string& name) {
    if (!g_UDPClient) return;
    g_UDPClient->Disconnect();
    g_UDPClient->Connect(host.c_str(), kJoinWord1, kJoinWord2, name.c_str(), g_CharacterID);
}

void TestCommand(const std::string& word1, const std::string& word2) {
    if (word1 == "light") {
        if (!g_BitmapController) return;
        const Vec3 grey(0.1f, 0.1f, 0.1f), none, origin;
        g_BitmapController->SetPointLight(0, &grey, &none, &grey, &origin, 100.0f);
    } else if (word1 == "ray") {
        if (g_HUD.trail) g_HUD.trail->m_Style = ToInt(word2);
    } else if (word1 == "camera") {
        if (g_Camera) g_Camera->m_Wobble = g_Camera->m_Wobble ? 0 : 1;
    }
}

}  // namespace

void ExecuteCommand_core(const char* line) {
    const std::string text = line ? line : "";
    g_ConsolePrint(text.c_str());  // the echo, also for chat
    const std::string word0 = GetTokenString(text, " ", 0);
    const std::string word1 = GetTokenString(text, " ", 1);
    const std::string word2 = GetTokenString(text, " ", 2);
    if (text.empty() || text[0] != '/') {
        if (g_UDPClient) g_UDPClient->Say(text.c_str());
        return;
    }
    // In this order: the first command that matches runs.
    if (HasPrefix(text, "/connect ")) {
        // A connection without an address or a name would only drop the
        // current one.
        if (word1.empty() || word2.empty()) {
            g_ConsolePrint(" -> Not Connecting: /connect needs an address and a player name.");
        } else {
            Connect(word1, word2);
        }
    } else if (HasPrefix(text, "/connectself ")) {
        if (word1.empty()) {
            g_ConsolePrint(" -> Not Connecting: /connectself needs a player name.");
        } else {
            Connect("127.0.0.1", word1);
        }
    } else if (word0 == "/demo") {
        if (g_DemoCommandProc) g_DemoCommandProc(word1, word2);
    } else if (word0 == "/test") {
        TestCommand(word1, word2);
    } else if (word0 == "/rule") {
        if (word1 == "KillLimit") {
            // A limit of 0 ends a running round at once: a typo must not.
            if (!IsWholeNumber(word2)) {
                g_ConsolePrint((" -> KillLimit needs a number: \"" + word2 + "\" is none.").c_str());
            } else if (g_KernelLevelController) {
                g_KernelLevelController->m_KillLimit = ToInt(word2);
            }
        }
    } else if (word0 == "/system") {
        ExecuteSystemSetting(word1, word2);
    } else if (HasPrefix(text, "/setvolume ")) {
        if (!g_ResourceManager) return;
        if (HasPrefix(word1, "se")) {
            g_ResourceManager->SetSEVolume(ToInt(word2));
        } else if (HasPrefix(word1, "bgm")) {
            g_ResourceManager->SetBGMVolume(ToInt(word2));
        }
    } else if (word0 == "/status") {
        g_StatsOverlayMode = g_StatsOverlayMode ? 0 : 1;
        g_ConsolePrint("Switching Status.");
    } else if (word0 == "/quality") {
        ExecuteQualitySetting(word1, word2);
    } else if (HasPrefix(text, "/debug ")) {
        if (HasPrefix(word1, "caption") && g_ComTelop) g_ComTelop->ShowFromConsole(word2.c_str(), nullptr, 0);
    } else if (word0 == "/scene") {
        ExecuteSceneConsoleLine(text.c_str());
    } else if (word0 == "/creategame") {
        if (g_UDPServer) g_UDPServer->CreateGame(word1.c_str());
    } else if (HasPrefix(text, "/closegame")) {
        if (g_UDPServer) g_UDPServer->CloseGame();
    } else if (HasPrefix(text, "/copyframe") || HasPrefix(text, "/setplayertype ")) {
        // Accepted; they do nothing.
    } else if (HasPrefix(text, "/idisconnect")) {
        if (g_UDPClient) g_UDPClient->IllegalDisconnect();
    } else if (word0 == "/disconnect") {
        DisconnectClient();
    } else if (HasPrefix(text, "/debug")) {
        if (g_UDPClient) g_UDPClient->ToggleDebug();
        if (g_UDPServer) g_UDPServer->ToggleDebugMode();
    } else if (text == "/exit") {
        if (g_MainWindow) g_MainWindow->PostClose();
    } else {
        g_ConsolePrint(" -> Undefined Command.");
    }
}

DemoCommandProc g_DemoCommandProc = nullptr;
void (*g_DemoDisconnectProc)() = nullptr;

void DisconnectClient() {
    if (g_DemoDisconnectProc) g_DemoDisconnectProc();
    if (g_UDPClient) g_UDPClient->Disconnect();
}
