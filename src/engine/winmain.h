// Program entry, start-up and shut-down.
#pragma once
#include <cstdint>
#include <string>

int WinMain();

void CreateGlobalObjects();
void DestroyGlobalObjects();
void Engine_Startup();
void Engine_InitAfterWindow();
void Engine_Shutdown();
// Linux desktops give a program no say over other programs' windows; these
// record and restore nothing.
void SaveDesktopWindows();
void RestoreDesktopWindows();

extern uint8_t g_ShuttingDown;
extern std::string g_PlayerName;
extern const char* const kGameTitle;
