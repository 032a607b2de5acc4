// The game's console commands: the rows the program hands the interpreter
// at start-up, in the order they are tried.
#pragma once

void InstallCommandRows();
void RemoveCommandRows();

// What "/disconnect" does, without the console line: the demos closed, then
// the client disconnected.
void DisconnectClient();
