// Monotonic clocks and sleeping.
#pragma once
#include <cstdint>

namespace platform {

int64_t NowNs();         // the performance counter, in nanoseconds
constexpr int64_t kCounterFrequency = 1000000000;  // counts per second of NowNs
uint32_t NowMs();        // a millisecond clock that wraps like timeGetTime
void SleepNs(int64_t ns);
void SleepMs(uint32_t ms);
// Sleeps of the calling thread, and of threads it starts later, end as close
// to their time as the system allows instead of being bunched for power.
void UsePreciseSleeps();

}  // namespace platform
