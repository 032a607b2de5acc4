/*
 * Queues console lines under one lock and hands them to the mirror and the console dialog. Every
 * print is appended to the queue and to the console log file. In startup mode 1 the queue is
 * emptied at once; otherwise lines wait for FlushConsoleLines.
 */
#include "foundation/consolehooks.h"

#include "foundation/log.h"
#include "platform/sys/mirror.h"

ConsolePrintProc g_ConsolePrint = ConsolePrint;
ExecuteCommandProc g_ExecuteCommand = nullptr;
platform::RecursiveLock g_ConsoleLock;
std::vector<std::string> g_ConsoleLines;
uint8_t g_ConsoleStartupMode = 1;
ConsoleLineSink* g_ConsoleDialog = nullptr;

namespace {

// Caller holds g_ConsoleLock.
void MoveQueuedLines() {
    for (const std::string& line : g_ConsoleLines) {
        platform::MirrorWriteLine(line);
        if (g_ConsoleDialog) g_ConsoleDialog->AddLine(line.c_str());
    }
    g_ConsoleLines.clear();
}

}  // namespace

void ConsolePrint(const char* text) {
    // Null text is printed as an empty line.
    const char* line = text ? text : "";
    platform::LockGuard guard(g_ConsoleLock);
    g_ConsoleLines.emplace_back(line);
    // The log write happens under the lock, so lines from different threads reach the file in
    // queue order.
    WriteLog_core("log\\console.txt", line, "a");
    if (g_ConsoleStartupMode == 1) {
        MoveQueuedLines();
        if (g_ConsoleDialog) g_ConsoleDialog->UpdateInput();
    }
}

void SetConsoleStartupMode(uint8_t mode) {
    // A thread that prints reads the flag under the lock.
    platform::LockGuard guard(g_ConsoleLock);
    g_ConsoleStartupMode = mode;
}

void FlushConsoleLines() {
    platform::LockGuard guard(g_ConsoleLock);
    MoveQueuedLines();
}
