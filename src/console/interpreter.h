// The command interpreter behind the command hook.
#pragma once

// Runs one console line. For now only its first step exists: the line is
// echoed through the print hook. The command chain comes with the console
// commands.
void ExecuteCommand_core(const char* line);
