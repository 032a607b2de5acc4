/*
 * Tests the standard-stream mirror. A reader started on a file descriptor splits incoming bytes
 * into lines, dropping CR before LF and converting UTF-8 to CP932; TakeTypedLines then collects
 * those lines. Printed lines reach standard output as UTF-8 only while mirroring is enabled. Other
 * tests check that a stalled or closed output pipe costs the printer nothing, that
 * StopMirrorOutput returns within a bound, and that the real game binary still shuts down normally
 * when its piped reader leaves early.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/mirror.h"
#include "platform/sys/process.h"
#include "support/game_process.h"
#include "support/test_support.h"

namespace {

// Collects typed lines until `count` arrived or two seconds passed.
std::vector<std::string> WaitForTyped(size_t count) {
    std::vector<std::string> got;
    // The deadline is 2 s in nanoseconds, with 5 ms sleeps between polls so the loop does not
    // spin.
    int64_t deadline = platform::NowNs() + 2'000'000'000;
    while (got.size() < count && platform::NowNs() < deadline) {
        for (std::string& s : platform::TakeTypedLines()) got.push_back(std::move(s));
        if (got.size() < count) platform::SleepMs(5);
    }
    return got;
}

void WriteAll(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

}  // namespace

TEST(ConsoleMirror, TypedLinesArriveAsCp932) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Drains lines left by earlier tests so only this test's input is counted.
    platform::TakeTypedLines();
    ASSERT_TRUE(platform::StartMirrorInput(fds[0]));
    EXPECT_FALSE(platform::StartMirrorInput(fds[0]));  // one reader at a time

    // The UTF-8 text is split across two writes, so the line ends only when the second write's
    // first "\n" arrives; the extra "\n" adds an empty third line.
    WriteAll(fds[1], "/status\r\n\xE3\x81\x82 say");
    WriteAll(fds[1], "\n\n");
    EXPECT_EQ(WaitForTyped(3), (std::vector<std::string>{"/status", "\x82\xA0 say", ""}));

    // Stopping does not wait for more input.
    platform::StopMirrorInput();
    // A second stop does nothing, and "late", written after stopping, is never queued.
    platform::StopMirrorInput();
    WriteAll(fds[1], "late\n");
    platform::SleepMs(20);
    EXPECT_TRUE(platform::TakeTypedLines().empty());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ConsoleMirror, EndOfInputQueuesTheLastPartialLine) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    platform::TakeTypedLines();
    ASSERT_TRUE(platform::StartMirrorInput(fds[0]));
    WriteAll(fds[1], "a\nunfinished");
    ::close(fds[1]);
    EXPECT_EQ(WaitForTyped(2), (std::vector<std::string>{"a", "unfinished"}));
    platform::StopMirrorInput();
    ::close(fds[0]);
}

TEST(ConsoleMirror, PrintedLinesGoToStandardOutputAsUtf8) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("torvi-mirror-" + std::to_string(::getpid()) + ".out")).string();
    // Buffered output is flushed before fd 1 is swapped, so earlier text does not land in the
    // file; saved keeps the real standard output.
    std::fflush(stdout);
    int saved = ::dup(1);
    int out = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(out, 0);
    ::dup2(out, 1);
    bool was = platform::MirrorOutputEnabled();
    platform::SetMirrorOutput(true);
    // The CP932 text goes out as UTF-8 with a newline; "hidden", written while mirroring is off,
    // must not appear.
    platform::MirrorWriteLine("Torvi \x82\xA0");
    platform::SetMirrorOutput(false);
    platform::MirrorWriteLine("hidden");
    platform::SetMirrorOutput(was);
    // Stopping the writer happens while fd 1 still points at the file, so pending output ends up
    // there.
    platform::StopMirrorOutput();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(out);
    std::vector<uint8_t> bytes = torvi_test::ReadBytes(path);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Torvi \xE3\x81\x82\n");
}

// Standard output that nobody reads, or that is closed, never stops or kills
// the printer, and stopping the writer takes a bounded time: many lines far
// beyond a pipe's room, or one line larger than it.
TEST(ConsoleMirror, AStalledOrClosedOutputCostsThePrinterNothing) {
    platform::GuardStandardStreams();  // as the entry does
    for (bool closeReader : {false, true}) {
        for (size_t lineSize : {size_t(200), size_t(100000)}) {
            SCOPED_TRACE(std::to_string(lineSize) + (closeReader ? " closed" : " stalled"));
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            std::fflush(stdout);
            const int saved = ::dup(1);
            ::dup2(fds[1], 1);
            if (closeReader) ::close(fds[0]);
            const std::string line(lineSize, 'x');
            // The run writes about 4 MB in all, far beyond a pipe's buffer: 20000 lines of 200
            // bytes, or 40 lines of 100000.
            for (size_t i = 0; i < 4000000 / lineSize; ++i) platform::MirrorWriteLine(line);
            const int64_t start = platform::NowNs();
            platform::StopMirrorOutput();
            EXPECT_LT(platform::NowNs() - start, 5'000'000'000);
            ::dup2(saved, 1);
            ::close(saved);
            ::close(fds[1]);
            // In the closed-reader case the read end was already closed before writing.
            if (!closeReader) ::close(fds[0]);
        }
    }
}

// The game's output piped into a reader that leaves at once: the game still
// runs to its normal shut-down and saves.
TEST(ConsoleMirror, GameSurvivesAReaderThatLeaves) {
    const std::string dir = torvi_test::CopyGameFolder("mirror-pipe");
    // bash is needed for PIPESTATUS, so the exit status is the game's rather than that of head,
    // which quits after one byte. The \\$ keeps the outer double-quoted shell from expanding it.
    const std::string cmd = "'" + std::string(TORVI_GAME_DIR) + "/torvi' --game '" + dir +
                            "' --headless --quit-after 300 2>/dev/null | head -c 1 >/dev/null; "
                            "exit \\${PIPESTATUS[0]}";
    const int status = std::system(("bash -c \"" + cmd + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<uint8_t> log = torvi_test::ReadBytes(dir + "log/console.txt");
    // The shut-down message in the log shows the game reached its normal shut-down path after the
    // reader left.
    EXPECT_NE(std::string(log.begin(), log.end()).find("WinMain::Enter Shutdown Sequence."), std::string::npos);
    std::filesystem::remove_all(dir);
}
