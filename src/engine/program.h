// What every layer may know of the running program, whose entry and
// shut-down live in the top layer.
#pragma once
#include <cstdint>
#include <string>

// 1 from the moment shut-down begins: nothing may start a level or a game.
extern uint8_t g_ShuttingDown;
// The player's name, as "/system Name" and the profile set it.
extern std::string g_PlayerName;
