// The hooks through which one subsystem reaches another. Engine start-up
// fills them once every singleton they connect exists; engine shut-down
// empties them before those singletons go.
#pragma once
#include <vector>

// Fills the hooks that connect the singletons of engine start-up. Hooks that
// an object owns for as long as it lives (the game server's senders, the
// demo objects', the screen elements') are filled by that object's
// constructor, which start-up runs.
void InstallSeams();
// Empties every hook, those of the objects included.
void RemoveSeams();

struct SeamEntry {
    const char* name;
    bool filled;
};
// Every hook of the game with whether it is filled now.
std::vector<SeamEntry> ListSeams();
