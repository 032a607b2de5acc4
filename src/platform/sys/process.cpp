#include "platform/sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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

// Lock-free atomics are safe in a handler, and two signals taken by two
// threads at once still make one first and one second.
std::atomic<int> g_endSignal{0};
// Stays set once an end signal came, so that the next one is a second one.
std::atomic<bool> g_endAsked{false};
std::atomic<bool> g_loopTakesEndSignals{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void NoteEndSignal(int signal) {
    if (g_loopTakesEndSignals && !g_endAsked.exchange(true)) {
        g_endSignal = signal;
        return;
    }
    // Nobody will look at a note (or one was ignored already): the signal
    // does what it does to any program. It is blocked in here, so it
    // arrives as soon as this returns.
    const int savedErrno = errno;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = savedErrno;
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

void SetLoopTakesEndSignals(bool takes) { g_loopTakesEndSignals = takes; }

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
