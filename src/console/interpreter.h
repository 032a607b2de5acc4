// The command interpreter behind the command hook.
#pragma once
#include <string>

// Runs one console line: echoes it; a line without "/" is chat; otherwise
// the first command of the chain that matches runs, and an unknown slash
// command prints " -> Undefined Command.".
void ExecuteCommand_core(const char* line);

// The demo recorder and player: "/demo" (sub-word, file name), and the
// playback close and recording stop that "/disconnect" does first.
using DemoCommandProc = void (*)(const std::string& word1, const std::string& word2);
extern DemoCommandProc g_DemoCommandProc;
extern void (*g_DemoDisconnectProc)();

// What "/disconnect" does, without the console line: the demos closed, then
// the client disconnected.
void DisconnectClient();
