// Locks and events with the semantics the game relies on: recursive locks
// that can be constructed statically and tell whether the caller holds them,
// and auto-reset (or manual-reset) events with wait-for-any.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

// A number unique to the calling thread, never 0.
uint64_t CurrentThreadTag();

class RecursiveLock {
public:
    constexpr RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Lock();
    bool TryLock();
    void Unlock();
    bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == CurrentThreadTag(); }

private:
    std::mutex mutex_;
    std::atomic<uint64_t> owner_{0};
    int depth_ = 0;
};

class LockGuard {
public:
    explicit LockGuard(RecursiveLock& l) : lock_(l) { lock_.Lock(); }
    ~LockGuard() { lock_.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    RecursiveLock& lock_;
};

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false)
        : manualReset_(manualReset), signaled_(initialState) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when signalled within the timeout (milliseconds, or kWaitInfinite).
    bool Wait(uint32_t timeoutMs = kWaitInfinite);

private:
    friend int WaitAny(Event* const* events, int count, uint32_t timeoutMs);
    bool manualReset_;
    bool signaled_;
};

// Waits until one of the events is signalled; returns the lowest index of a
// signalled event (resetting it if auto-reset), or -1 on timeout.
int WaitAny(Event* const* events, int count, uint32_t timeoutMs = kWaitInfinite);

}  // namespace platform
