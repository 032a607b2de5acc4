#include "platform/sys/clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace platform {

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

uint32_t NowMs() { return static_cast<uint32_t>(NowNs() / 1000000); }

void SleepNs(int64_t ns) {
    if (ns <= 0) return;
    timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void UsePreciseSleeps() {
    // The default slack (50 us) makes every paced step start that much late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void SleepMs(uint32_t ms) { SleepNs(static_cast<int64_t>(ms) * 1000000); }

}  // namespace platform
