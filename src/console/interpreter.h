// The command interpreter behind the command hook.
#pragma once

// Runs one console line: echoes it, then runs the first command of the
// chain that matches; an unknown slash command prints " -> Undefined Command.".
void ExecuteCommand_core(const char* line);
