// Monotonic clocks and sleeping.
#pragma once
#include <cstdint>

namespace platform {

int64_t NowNs();         // the performance counter, in nanoseconds
constexpr int64_t kCounterFrequency = 1000000000;  // counts per second of NowNs
uint32_t NowMs();        // a millisecond clock that wraps like timeGetTime
// Milliseconds from `since` to `now` on NowMs's clock, across its wrap; 0
// when `since` is the later one (a time another thread stored after the
// caller read `now`), never a wrapped-round difference.
constexpr uint32_t MsSince(uint32_t now, uint32_t since) {
    const int32_t d = static_cast<int32_t>(now - since);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
}
void SleepNs(int64_t ns);
void SleepMs(uint32_t ms);
// Sleeps of the calling thread, and of threads it starts later, end as close
// to their time as the system allows instead of being bunched for power.
void UsePreciseSleeps();

}  // namespace platform
