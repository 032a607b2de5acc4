// A log of what the network refuses or drops that cannot be flooded: at most
// a few lines a window (a second unless told otherwise) reach the console;
// the rest are counted and reported as one line when the next window opens.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

class CRateLimitedLog {
public:
    // prefix names the owner and what the things counted in the summary line
    // ("CUDPServer: 12 more refused datagrams not shown.").
    // A sender that never stops (a peer of a game that is gone) would fill
    // the console at any rate a second: such lines take a longer window.
    CRateLimitedLog(const char* prefix, const char* what, int linesPerWindow, uint32_t windowMs = 1000)
        : m_Prefix(prefix), m_What(what), m_LinesPerWindow(linesPerWindow), m_WindowMs(windowMs) {}

    // Any thread. Whether the caller may print its line(s) now; a line not
    // printed is counted.
    bool Allow();
    // Allow, then the line through the print hook.
    void Print(const char* line);
    // Everything counted since the start.
    uint64_t Total() const { return m_Total; }

private:
    const char* m_Prefix;
    const char* m_What;
    int m_LinesPerWindow;
    uint32_t m_WindowMs;
    std::mutex m_Lock;  // a leaf
    uint32_t m_Window = 0;
    bool m_Started = false;
    int m_Count = 0;
    uint64_t m_Suppressed = 0;
    std::atomic<uint64_t> m_Total{0};
};
