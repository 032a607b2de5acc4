#include "platform/sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

namespace platform {

void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, since the lower ones are open by now.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
}

namespace {
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// One hang-up often comes as two signals: the shell passes it on to its
// job, and the kernel sends the job's group another as the shell exits;
// timeout(1) signals the process and then its group. Those come within
// milliseconds of each other; a person asking again takes longer.
constexpr int64_t kSameRequestNanoseconds = 1'000'000'000;

// Lock-free atomics are safe in a handler, and two signals taken by two
// threads at once still make one first and one second.
std::atomic<int> g_endSignal{0};
// When the first end signal came (the monotonic clock), 0 before it.
std::atomic<int64_t> g_firstEndAt{0};
std::atomic<bool> g_endSignalsAskForShutdown{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

int64_t MonotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Never 0, which stands for none.
    return std::max<int64_t>(1, static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
}

// The signal does what it does to any program. It is blocked in the
// handler, so it waits until it is let through here.
[[noreturn]] void EndAsTheSignalDoes(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // Still here: the process is the init of a pid namespace (a container
    // without one), to which the kernel gives no signal it does not catch.
    ::_exit(128 + signal);
}

extern "C" void NoteEndSignal(int signal) {
    const int savedErrno = errno;
    if (g_endSignalsAskForShutdown) {
        const int64_t now = MonotonicNanoseconds();
        int64_t first = 0;
        if (g_firstEndAt.compare_exchange_strong(first, now)) {
            g_endSignal = signal;
            errno = savedErrno;
            return;
        }
        if (now - first <= kSameRequestNanoseconds) {
            errno = savedErrno;
            return;
        }
    }
    EndAsTheSignalDoes(signal);
}
}  // namespace

void CatchEndSignals() {
    struct sigaction action {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals) sigaddset(&action.sa_mask, signal);
    // Interrupted reads and writes go on; the loop looks at the note between steps.
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals) {
        struct sigaction was {};
        // Ignored by whoever started the game (nohup, a script's background
        // job): it is meant to run on through them.
        if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void LetEndSignalsAskForShutdown() { g_endSignalsAskForShutdown = true; }

int TakeEndSignal() { return g_endSignal.exchange(0); }

std::string EndSignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(signal);
    }
}

bool InTerminalForeground(int fd) {
    const pid_t owner = ::tcgetpgrp(fd);
    return owner < 0 || owner == ::getpgrp();
}

}  // namespace platform
