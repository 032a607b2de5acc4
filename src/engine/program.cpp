/*
 * Defines the shut-down flag and the player name declared in program.h, with their starting
 * values.
 */
#include "engine/program.h"

uint8_t g_ShuttingDown = 0;
std::string g_PlayerName = "Torvi";
