// Program entry, start-up and shut-down.
#pragma once
#include <cstdint>
#include <string>

#include "engine/program.h"

int WinMain();

// WinMain in its three phases, which a whole-game test also drives:
// start-up up to the first frame (false when no graphics device could be
// made; what was made is freed again), one pass of the main loop (false once
// the quit message has arrived) and the shut-down sequence.
bool GameStartup();
bool GameLoopPass();
void GameShutdown();

void CreateGlobalObjects();
void DestroyGlobalObjects();
void Engine_Startup();
void Engine_InitAfterWindow();
void Engine_Shutdown();
// Linux desktops give a program no say over other programs' windows; these
// record and restore nothing.
void SaveDesktopWindows();
void RestoreDesktopWindows();

extern const char* const kGameTitle;
