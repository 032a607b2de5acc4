#include "console/interpreter.h"

#include "console/hooks.h"

void ExecuteCommand_core(const char* line) {
    const char* text = line ? line : "";
    if (g_ConsolePrint) g_ConsolePrint(text);  // the echo, also for chat
}
