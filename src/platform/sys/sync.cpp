/*
 * Gives each thread a nonzero tag on demand, and RecursiveLock uses that tag as its owner mark to
 * let the holder lock again. All events share one mutex and one condition variable. Set wakes
 * every waiter, and each one rechecks only its own events under that mutex.
 */
#include "platform/sys/sync.h"

#include <chrono>
#include <condition_variable>

namespace platform {
namespace {

std::atomic<uint64_t> g_nextTag{1};
thread_local uint64_t t_tag = 0;

// Events are few (sound refill threads, notifications); one shared condition
// keeps wait-for-any simple and correct.
std::mutex& EventMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& EventCond() {
    static std::condition_variable c;
    return c;
}

}  // namespace

uint64_t CurrentThreadTag() {
    // The counter starts at 1, so no thread gets 0, which stands for no owner.
    if (t_tag == 0) t_tag = g_nextTag.fetch_add(1);
    return t_tag;
}

void RecursiveLock::Lock() {
    uint64_t me = CurrentThreadTag();
    // A relaxed load is enough: owner_ equals this thread's tag only if this thread stored it.
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return;
    }
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
}

bool RecursiveLock::TryLock() {
    uint64_t me = CurrentThreadTag();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

void RecursiveLock::Unlock() {
    // An Unlock by a thread that does not hold the lock changes nothing.
    if (owner_.load(std::memory_order_relaxed) != CurrentThreadTag()) return;  // not ours: ignore
    if (--depth_ > 0) return;
    // Cleared before the unlock, so the next owner never sees a stale tag.
    owner_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
}

void Event::Set() {
    {
        std::lock_guard<std::mutex> g(EventMutex());
        signaled_ = true;
    }
    EventCond().notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> g(EventMutex());
    signaled_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    Event* self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

int WaitAny(Event* const* events, int count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> g(EventMutex());
    auto ready = [&]() -> int {
        for (int i = 0; i < count; ++i) {
            if (events[i] && events[i]->signaled_) {
                // Auto-reset events are taken under the mutex, so one Set lets only one waiter
                // through. If both of events {a, b} are set, the wait returns 0 and b stays set.
                if (!events[i]->manualReset_) events[i]->signaled_ = false;
                return i;
            }
        }
        return -1;
    };
    int idx = ready();
    if (idx >= 0) return idx;
    if (timeoutMs == kWaitInfinite) {
        for (;;) {
            EventCond().wait(g);
            if ((idx = ready()) >= 0) return idx;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // After the deadline, the events are checked once more, so a Set that came just before
        // still counts.
        if (EventCond().wait_until(g, deadline) == std::cv_status::timeout) return ready();
        if ((idx = ready()) >= 0) return idx;
    }
}

}  // namespace platform
