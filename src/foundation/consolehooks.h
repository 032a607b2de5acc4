// The two process-wide console roads: the print hook (one line, any thread)
// and the command hook (one console line, main thread).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/sync.h"

using ConsolePrintProc = void (*)(const char* text);
using ExecuteCommandProc = void (*)(const char* line);

// The print hook is ConsolePrint from the start, so a print before program
// entry still works. The command hook is filled by the program's start-up
// (the interpreter sits above this layer) and is null until then.
extern ConsolePrintProc g_ConsolePrint;
extern ExecuteCommandProc g_ExecuteCommand;

// Guards g_ConsoleLines, g_ConsoleDialog and the append to "log\console.txt".
// Constructed statically; lock order: frame lock, send locks, console lock,
// log lock.
extern platform::RecursiveLock g_ConsoleLock;
// Printed lines waiting for the next drawn frame, oldest first.
extern std::vector<std::string> g_ConsoleLines;
// 1 while the program starts: every printed line is moved at once. Read
// and written under g_ConsoleLock (set it with SetConsoleStartupMode).
extern uint8_t g_ConsoleStartupMode;
void SetConsoleStartupMode(uint8_t mode);

// The console dialog's output list as the print hook sees it. The console
// dialog installs itself in g_ConsoleDialog (under g_ConsoleLock) once it
// exists; until then moved lines reach only the terminal mirror.
class ConsoleLineSink {
public:
    // Appends one line and scrolls it into view.
    virtual void AddLine(const char* text) = 0;
    // Repaints the input line at once (start-up mode, after each print).
    virtual void UpdateInput() {}

protected:
    ~ConsoleLineSink() = default;
};
extern ConsoleLineSink* g_ConsoleDialog;

// Prints one line: queued, appended to "log\console.txt", and moved at once
// while g_ConsoleStartupMode is 1. Safe from any thread; null prints "".
void ConsolePrint(const char* text);
// Moves every queued line to the terminal mirror and the console dialog.
// Main thread, once per drawn frame.
void FlushConsoleLines();
