#include "platform/sys/mirror.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/sys/text.h"

namespace platform {
namespace {

std::atomic<bool> g_outputEnabled{true};
std::mutex g_outputMutex;

std::mutex g_typedMutex;
std::vector<std::string> g_typed;

// Start/stop state. The thread object is never destroyed at exit, so a run
// that does not stop the reader does not abort in a destructor.
std::mutex g_readerMutex;
std::thread* g_reader = nullptr;
int g_wakePipe[2] = {-1, -1};

// A line typed without an end is cut here, so input cannot grow unbounded.
constexpr size_t kMaxTypedLine = 65536;

void QueueTyped(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string cp932 = Utf8ToCp932(line);
    std::lock_guard<std::mutex> lock(g_typedMutex);
    g_typed.push_back(std::move(cp932));
}

void ReaderLoop(int fd, int wakeFd) {
    std::string pending;
    char buf[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;  // asked to stop
        if (fds[0].revents & POLLNVAL) break;
        if (fds[0].revents == 0) continue;
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;  // end of input
        pending.append(buf, static_cast<size_t>(n));
        size_t start = 0, nl;
        while ((nl = pending.find('\n', start)) != std::string::npos) {
            QueueTyped(pending.substr(start, nl - start));
            start = nl + 1;
        }
        pending.erase(0, start);
        if (pending.size() >= kMaxTypedLine) {
            QueueTyped(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) QueueTyped(pending);
}

}  // namespace

void MirrorWriteLine(const std::string& cp932Line) {
    if (!g_outputEnabled.load(std::memory_order_relaxed)) return;
    std::string text = Cp932ToUtf8(cp932Line);
    text += '\n';
    std::lock_guard<std::mutex> lock(g_outputMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void SetMirrorOutput(bool enabled) { g_outputEnabled.store(enabled); }

bool MirrorOutputEnabled() { return g_outputEnabled.load(); }

bool StartMirrorInput(int fd) {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    if (g_reader) return false;
    if (::pipe2(g_wakePipe, O_CLOEXEC) != 0) {
        g_wakePipe[0] = g_wakePipe[1] = -1;
        return false;
    }
    g_reader = new std::thread(ReaderLoop, fd, g_wakePipe[0]);
    return true;
}

void StopMirrorInput() {
    std::lock_guard<std::mutex> lock(g_readerMutex);
    if (!g_reader) return;
    char wake = 1;
    while (::write(g_wakePipe[1], &wake, 1) < 0 && errno == EINTR) {
    }
    g_reader->join();
    delete g_reader;
    g_reader = nullptr;
    ::close(g_wakePipe[0]);
    ::close(g_wakePipe[1]);
    g_wakePipe[0] = g_wakePipe[1] = -1;
}

std::vector<std::string> TakeTypedLines() {
    std::lock_guard<std::mutex> lock(g_typedMutex);
    std::vector<std::string> lines;
    lines.swap(g_typed);
    return lines;
}

}  // namespace platform
