/*
 * Builds the console's command table: each row pairs a command word with a match kind and a
 * handler, added in a fixed order. The handlers reach the game through global subsystems and check
 * each one for null first, so a command typed before a subsystem exists does nothing.
 * InstallCommandRows clears the table and sets the chat hook before adding rows, and
 * RemoveCommandRows clears both again.
 */
#include "app/commands.h"

#include <cstring>
#include <string>

#include "app/settings.h"
#include "console/interpreter.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "foundation/consolehooks.h"
#include "foundation/keyvalue.h"
#include "foundation/util.h"
#include "level/demo.h"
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

// A line shorter than the literal compares only its own characters and fails: "s" against "se" is
// false, "sevolume" is true.
bool HasPrefix(const std::string& line, const char* literal) {
    return line.compare(0, std::strlen(literal), literal) == 0;
}

// The two join words every connection sends.
const char* const kJoinWord1 = "mrjh";
const char* const kJoinWord2 = "vez";

// A whole decimal number with an optional sign, as a setting that ends
// rounds needs ("abc" and "" are not 0).
bool IsWholeNumber(const std::string& text) {
    // A lone sign is one character, so it is read as a digit and rejected: "-" gives false, "+7"
    // gives true, and "" gives false at the next check.
    size_t i = text.size() > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The current connection is dropped before the new one starts, so a failed connect still leaves
// the client disconnected.
void Connect(const std::string& host, const std::string& name) {
    if (!g_UDPClient) return;
    g_UDPClient->Disconnect();
    g_UDPClient->Connect(host.c_str(), kJoinWord1, kJoinWord2, name.c_str(), g_CharacterID);
}

// Each word is ignored when its subsystem is absent, and any other word does nothing; "camera"
// flips the wobble between 0 and 1.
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

void Print(const char* text) {
    if (g_ConsolePrint) g_ConsolePrint(text);
}

}  // namespace

// Clearing first lets this run again without doubling any row.
void InstallCommandRows() {
    ClearCommandRows();
    g_ChatSayProc = [](const char* text) {
        if (g_UDPClient) g_UDPClient->Say(text);
    };
    using M = CommandMatch;
    // The trailing space keeps "/connectself" lines from sharing this row's prefix.
    AddCommandRow("/connect ", M::kPrefix, [](const CommandLine& l) {
        // A connection without an address or a name would only drop the
        // current one.
        if (l.word1.empty() || l.word2.empty()) {
            Print(" -> Not Connecting: /connect needs an address and a player name.");
        } else {
            Connect(l.word1, l.word2);
        }
    });
    AddCommandRow("/connectself ", M::kPrefix, [](const CommandLine& l) {
        if (l.word1.empty()) {
            Print(" -> Not Connecting: /connectself needs a player name.");
        } else {
            Connect("127.0.0.1", l.word1);
        }
    });
    AddCommandRow("/demo", M::kWord, [](const CommandLine& l) { ExecuteDemoCommand(l.word1, l.word2); });
    AddCommandRow("/test", M::kWord, [](const CommandLine& l) { TestCommand(l.word1, l.word2); });
    // Any rule word other than "KillLimit" is ignored, and nothing is printed for it.
    AddCommandRow("/rule", M::kWord, [](const CommandLine& l) {
        if (l.word1 != "KillLimit") return;
        // A limit of 0 ends a running round at once: a typo must not.
        if (!IsWholeNumber(l.word2)) {
            Print((" -> KillLimit needs a number: \"" + l.word2 + "\" is none.").c_str());
        } else if (g_KernelLevelController) {
            g_KernelLevelController->m_KillLimit = ToInt(l.word2);
        }
    });
    AddCommandRow("/system", M::kWord, [](const CommandLine& l) { ExecuteSystemSetting(l.word1, l.word2); });
    AddCommandRow("/setvolume ", M::kPrefix, [](const CommandLine& l) {
        if (!g_ResourceManager) return;
        // Only the start of the word is checked, so "sevolume" sets the effect volume and
        // "bgmvolume" sets the music volume.
        if (HasPrefix(l.word1, "se")) {
            g_ResourceManager->SetSEVolume(ToInt(l.word2));
        } else if (HasPrefix(l.word1, "bgm")) {
            g_ResourceManager->SetBGMVolume(ToInt(l.word2));
        }
    });
    AddCommandRow("/status", M::kWord, [](const CommandLine&) {
        g_StatsOverlayMode = g_StatsOverlayMode ? 0 : 1;
        Print("Switching Status.");
    });
    AddCommandRow("/quality", M::kWord, [](const CommandLine& l) { ExecuteQualitySetting(l.word1, l.word2); });
    // This row starts with the same text as the "/debug" row below but is added before it; it
    // shows a caption only for a word starting with "caption".
    AddCommandRow("/debug ", M::kPrefix, [](const CommandLine& l) {
        if (HasPrefix(l.word1, "caption") && g_ComTelop) g_ComTelop->ShowFromConsole(l.word2.c_str(), nullptr, 0);
    });
    AddCommandRow("/scene", M::kWord, [](const CommandLine& l) { ExecuteSceneConsoleLine(l.text.c_str()); });
    AddCommandRow("/creategame", M::kWord, [](const CommandLine& l) {
        if (g_UDPServer) g_UDPServer->CreateGame(l.word1.c_str());
    });
    // Also matched as a prefix, so text after "/closegame" still closes the game.
    AddCommandRow("/closegame", M::kPrefix, [](const CommandLine&) {
        if (g_UDPServer) g_UDPServer->CloseGame();
    });
    // Accepted; they do nothing.
    AddCommandRow("/copyframe", M::kPrefix, nullptr);
    AddCommandRow("/setplayertype ", M::kPrefix, nullptr);
    AddCommandRow("/idisconnect", M::kPrefix, [](const CommandLine&) {
        if (g_UDPClient) g_UDPClient->IllegalDisconnect();
    });
    AddCommandRow("/disconnect", M::kWord, [](const CommandLine&) { DisconnectClient(); });
    AddCommandRow("/debug", M::kPrefix, [](const CommandLine&) {
        if (g_UDPClient) g_UDPClient->ToggleDebug();
        if (g_UDPServer) g_UDPServer->ToggleDebugMode();
    });
    AddCommandRow("/exit", M::kLine, [](const CommandLine&) {
        if (g_MainWindow) g_MainWindow->PostClose();
    });
}

void DisconnectClient() {
    CloseDemos();
    if (g_UDPClient) g_UDPClient->Disconnect();
}

// The chat hook is reset as well, so chat typed after removal no longer reaches the client.
void RemoveCommandRows() {
    ClearCommandRows();
    g_ChatSayProc = nullptr;
}
