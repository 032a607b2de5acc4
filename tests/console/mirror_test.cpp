#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/mirror.h"
#include "support/test_support.h"

namespace {

// Collects typed lines until `count` arrived or two seconds passed.
std::vector<std::string> WaitForTyped(size_t count) {
    std::vector<std::string> got;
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
    platform::TakeTypedLines();
    ASSERT_TRUE(platform::StartMirrorInput(fds[0]));
    EXPECT_FALSE(platform::StartMirrorInput(fds[0]));  // one reader at a time

    WriteAll(fds[1], "/status\r\n\xE3\x81\x82 say");
    WriteAll(fds[1], "\n\n");
    EXPECT_EQ(WaitForTyped(3), (std::vector<std::string>{"/status", "\x82\xA0 say", ""}));

    // Stopping does not wait for more input.
    platform::StopMirrorInput();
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
    std::fflush(stdout);
    int saved = ::dup(1);
    int out = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(out, 0);
    ::dup2(out, 1);
    bool was = platform::MirrorOutputEnabled();
    platform::SetMirrorOutput(true);
    platform::MirrorWriteLine("Torvi \x82\xA0");
    platform::SetMirrorOutput(false);
    platform::MirrorWriteLine("hidden");
    platform::SetMirrorOutput(was);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(out);
    std::vector<uint8_t> bytes = torvi_test::ReadBytes(path);
    std::remove(path.c_str());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Torvi \xE3\x81\x82\n");
}
