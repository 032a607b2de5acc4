#include "console/interpreter.h"

#include <string>

#include "console/hooks.h"
#include "console/settings.h"
#include "engine/frameloop.h"
#include "engine/mainwindow.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "level/scriptcommands.h"

void ExecuteCommand_core(const char* line) {
    const std::string text = line ? line : "";
    g_ConsolePrint(text.c_str());  // the echo, also for chat
    const std::string word0 = GetTokenString(text, " ", 0);
    const std::string word1 = GetTokenString(text, " ", 1);
    const std::string word2 = GetTokenString(text, " ", 2);
    if (text.empty() || text[0] != '/') {
        // Chat goes to the game through the client, which comes with the network.
        return;
    }
    if (word0 == "/system") {
        ExecuteSystemSetting(word1, word2);
    } else if (word0 == "/status") {
        g_StatsOverlayMode = g_StatsOverlayMode ? 0 : 1;
        g_ConsolePrint("Switching Status.");
    } else if (word0 == "/quality") {
        ExecuteQualitySetting(word1, word2);
    } else if (word0 == "/scene") {
        ExecuteSceneConsoleLine(text.c_str());
    } else if (text == "/exit") {
        if (g_MainWindow) g_MainWindow->PostClose();
    } else {
        g_ConsolePrint(" -> Undefined Command.");
    }
}
