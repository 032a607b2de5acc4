/*
 * Each accepted shot books one weapon interval, starting at the first call's time; an interval
 * under 1 step counts as 1.
 */
#include "net/shotpacer.h"

#include <algorithm>

bool CShotPacer::Allow(int64_t nowNs, int32_t intervalSteps) {
    const int64_t interval = int64_t{std::max<int32_t>(1, intervalSteps)} * kStepNs;
    if (!m_Booked) {
        m_Due = nowNs;
        m_Booked = true;
    }
    if (m_Due - nowNs > kBurstNs) return false;
    m_Due = std::max(m_Due, nowNs) + interval;
    return true;
}
