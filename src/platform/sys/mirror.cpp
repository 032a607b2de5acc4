#include "platform/sys/mirror.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sys/process.h"
#include "platform/sys/text.h"

namespace platform {
namespace {

std::atomic<bool> g_outputEnabled{true};

// Printed lines go out through a writer thread: a terminal or pipe that is
// slow, full or closed costs the game nothing. What the reader does not take
// in time is dropped.
class OutputWriter {
public:
    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    void Push(std::string text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_ || queuedBytes_ + text.size() > kMaxQueuedBytes) return;
        if (!thread_) thread_ = new std::thread(&OutputWriter::Run, this);
        queuedBytes_ += text.size();
        queue_.push_back(std::move(text));
        wake_.notify_one();
    }

    // Gives the writer up to `timeout` to empty its queue, then as long again
    // to end. A writer still caught in a write after that (an output that
    // takes nothing more) is left behind and the output counts as lost, so
    // the caller never waits longer.
    void Stop(std::chrono::milliseconds timeout) {
        std::thread* t;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!thread_) return;
            drained_.wait_for(lock, timeout, [this] { return queue_.empty() && !writing_; });
            stop_ = true;
            wake_.notify_one();
            t = thread_;
            thread_ = nullptr;
            if (!drained_.wait_for(lock, timeout, [this] { return ended_; })) {
                t->detach();
                broken_ = true;
                queue_.clear();
                queuedBytes_ = 0;
                return;  // the thread object stays: it is never destroyed
            }
        }
        t->join();
        delete t;
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
        stop_ = false;
        ended_ = false;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                ended_ = true;
                drained_.notify_all();
                return;
            }
            std::string text = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= text.size();
            writing_ = true;
            lock.unlock();
            const bool ok = WriteAll(text);
            lock.lock();
            writing_ = false;
            if (!ok) {
                broken_ = true;
                queue_.clear();
                queuedBytes_ = 0;
            }
            if (queue_.empty()) drained_.notify_all();
        }
    }

    // Writes only what poll found room for, a pipe's atomic size at a time
    // (a pipe that reports room takes that much without waiting), and waits
    // for room in short slices so that a stop request is seen; false once
    // the output is gone.
    bool WriteAll(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) return true;
            }
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            const int r = ::poll(&out, 1, 100);
            if (r < 0 && errno != EINTR) return false;
            if (r <= 0) continue;
            if (out.revents & (POLLERR | POLLNVAL)) return false;
            const size_t piece = std::min<size_t>(text.size() - done, PIPE_BUF);
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, piece);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool stop_ = false;
    bool ended_ = false;  // the thread has left Run
    bool broken_ = false;
    // Never destroyed at exit, so a run that does not stop it cannot abort
    // in a destructor.
    std::thread* thread_ = nullptr;
};

OutputWriter& Writer() {
    static OutputWriter* writer = new OutputWriter();
    return *writer;
}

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

// While a shell runs the game as a background job, reading the terminal
// would stop the process (SIGTTIN) or fail: the reader then waits for its
// stop request alone and looks again a few times a second.
constexpr int kBackgroundLookMs = 250;

void ReaderLoop(int fd, int wakeFd) {
    std::string pending;
    char buf[4096];
    for (;;) {
        const bool foreground = InTerminalForeground(fd);
        pollfd fds[2] = {{foreground ? fd : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, foreground ? -1 : kBackgroundLookMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;  // asked to stop
        if (fds[0].revents & POLLNVAL) break;
        // Sent to the background while waiting: the input is the shell's now.
        if (fds[0].revents == 0 || !InTerminalForeground(fd)) continue;
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == EIO && !InTerminalForeground(fd)) continue;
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
    Writer().Push(std::move(text));
}

void StopMirrorOutput() { Writer().Stop(std::chrono::milliseconds(1000)); }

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
