/*
 * Allow counts every call, opens a new window once the window time has passed, and grants lines up
 * to the per-window limit. The number refused in the window just ended is printed once, after the
 * lock is released.
 */
#include "net/ratelog.h"

#include <cstdio>

#include "foundation/consolehooks.h"
#include "platform/sys/clock.h"

bool CRateLimitedLog::Allow() {
    uint64_t suppressed = 0;
    bool allow = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        ++m_Total;
        const uint32_t now = platform::NowMs();
        // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
        if (!m_Started || now - m_Window >= m_WindowMs) {
            m_Started = true;
            m_Window = now;
            m_Count = 0;
            suppressed = m_Suppressed;
            m_Suppressed = 0;
        }
        if (m_Count < m_LinesPerWindow) {
            ++m_Count;
            allow = true;
        } else {
            ++m_Suppressed;
        }
    }
    if (suppressed && g_ConsolePrint) {
        char line[160];
        std::snprintf(line, sizeof line, "%s: %llu more %s not shown.", m_Prefix,
                      static_cast<unsigned long long>(suppressed), m_What);
        g_ConsolePrint(line);
    }
    return allow;
}

void CRateLimitedLog::Print(const char* line) {
    if (Allow() && g_ConsolePrint) g_ConsolePrint(line);
}
