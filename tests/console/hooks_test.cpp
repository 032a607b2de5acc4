/*
 * Tests the console print hooks. During start-up mode, g_ConsolePrint shows a line in the dialog
 * at once. Otherwise the line is queued in g_ConsoleLines until FlushConsoleLines moves it to the
 * dialog, and log/console.txt keeps queued lines even when no dialog is set. The fixture points
 * g_ConsoleDialog at a recording sink, turns output mirroring off, and clears the queue under
 * g_ConsoleLock. It restores the mirror setting, no dialog and start-up mode 1 afterwards. Further
 * tests cover command echoing, changing start-up mode under the lock, and several threads printing
 * while the main thread flushes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/consolehooks.h"
#include "console/interpreter.h"
#include "platform/sys/mirror.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

namespace {

// Stands in for the console dialog's list box.
class RecordingDialog : public ConsoleLineSink {
public:
    // The lock is needed because the threaded tests call AddLine from a flushing or printing
    // thread while the test thread reads Lines().
    void AddLine(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    // Counts input refreshes: immediate start-up printing makes one per line, while flushing makes
    // none (see the checks expecting 1 and 0).
    void UpdateInput() override { ++updates; }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    int updates = 0;
};

// getline drops the final newline, so log text "a\nb\n" gives two lines, one per print.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

class ConsoleHooks : public ::testing::Test {
protected:
    void SetUp() override {
        // The mirror setting is saved here so TearDown can put it back as it found it.
        wasMirrored_ = platform::MirrorOutputEnabled();
        platform::SetMirrorOutput(false);
        // The queue and the dialog pointer are shared with printing threads, so they are reset
        // only while holding g_ConsoleLock.
        platform::LockGuard guard(g_ConsoleLock);
        g_ConsoleLines.clear();
        g_ConsoleDialog = &dialog;
        // Mode 0 makes every print wait in the queue for a flush; TearDown sets it back to 1.
        g_ConsoleStartupMode = 0;
    }
    void TearDown() override {
        platform::LockGuard guard(g_ConsoleLock);
        g_ConsoleLines.clear();
        g_ConsoleDialog = nullptr;
        g_ConsoleStartupMode = 1;
        platform::SetMirrorOutput(wasMirrored_);
    }

    ScopedGameDir game;
    RecordingDialog dialog;
    bool wasMirrored_ = true;
};

}  // namespace

// Printing works before program entry; commands wait for start-up, which
// hands the hook the interpreter (the seams' table checks that).
TEST_F(ConsoleHooks, PrintHookIsSetBeforeProgramEntry) { EXPECT_EQ(g_ConsolePrint, &ConsolePrint); }

TEST_F(ConsoleHooks, StartupModeShowsEachLineBeforePrintReturns) {
    g_ConsoleStartupMode = 1;
    g_ConsolePrint("Torvi Engine v1.00");
    EXPECT_EQ(dialog.Lines(), std::vector<std::string>{"Torvi Engine v1.00"});
    EXPECT_EQ(dialog.updates, 1);
    EXPECT_TRUE(g_ConsoleLines.empty());
}

TEST_F(ConsoleHooks, LinesWaitForTheNextFlushInPrintOrder) {
    g_ConsolePrint("first");
    g_ConsolePrint("second");
    // A null text is queued as an empty line.
    g_ConsolePrint(nullptr);
    EXPECT_TRUE(dialog.Lines().empty());
    FlushConsoleLines();
    EXPECT_EQ(dialog.Lines(), (std::vector<std::string>{"first", "second", ""}));
    // The first flush emptied the queue, so a second one adds nothing.
    FlushConsoleLines();
    EXPECT_EQ(dialog.Lines().size(), 3u);
    EXPECT_EQ(dialog.updates, 0);
    EXPECT_EQ(game.Read("log/console.txt"), "first\nsecond\n\n");
}

TEST_F(ConsoleHooks, WithoutDialogLinesAreLoggedAndDropped) {
    // With no dialog, the flush discards the queued line, so restoring the dialog later shows
    // nothing; the log still has the line.
    g_ConsoleDialog = nullptr;
    g_ConsolePrint("nobody sees this");
    FlushConsoleLines();
    EXPECT_TRUE(g_ConsoleLines.empty());
    g_ConsoleDialog = &dialog;
    FlushConsoleLines();
    EXPECT_TRUE(dialog.Lines().empty());
    EXPECT_EQ(game.Read("log/console.txt"), "nobody sees this\n");
}

TEST_F(ConsoleHooks, ExecuteCommandEchoesTheLine) {
    ExecuteCommand("/unknown arg");
    ExecuteCommand("");
    ExecuteCommand_core(nullptr);
    FlushConsoleLines();
    // Each call echoes its line first. The unknown slash command adds " -> Undefined Command.",
    // the empty line adds nothing after its echo, and nullptr through ExecuteCommand_core echoes
    // as "".
    EXPECT_EQ(dialog.Lines(), (std::vector<std::string>{"/unknown arg", " -> Undefined Command.", "", ""}));
}

// Start-up ends its immediate mode while other threads may print: the
// switch waits for a print that holds the console lock.
TEST_F(ConsoleHooks, StartupModeChangesOnlyUnderTheConsoleLock) {
    g_ConsoleStartupMode = 1;
    std::atomic<bool> done{false};
    std::thread starter;
    {
        // While this thread holds g_ConsoleLock, SetConsoleStartupMode(0) on the other thread
        // cannot finish. After the 50 ms wait it has not returned and the mode is still 1, so this
        // print is still shown at once.
        platform::LockGuard held(g_ConsoleLock);
        starter = std::thread([&done] {
            SetConsoleStartupMode(0);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
        EXPECT_EQ(g_ConsoleStartupMode, 1);
        g_ConsolePrint("still shown at once");
    }
    starter.join();
    EXPECT_EQ(g_ConsoleStartupMode, 0);
    EXPECT_EQ(dialog.Lines(), std::vector<std::string>{"still shown at once"});
    // Once the switch is done, mode 0 is in force, so this print waits in the queue and the dialog
    // keeps its one line.
    g_ConsolePrint("waits for the frame");
    EXPECT_EQ(dialog.Lines().size(), 1u);
}

// Threads print while the main thread flushes, as the network threads do
// while the frame loop moves lines.
TEST_F(ConsoleHooks, ThreadsPrintWhileTheMainThreadFlushes) {
    // 4 threads of 250 lines each give 1000 lines in total.
    constexpr int kThreads = 4, kLines = 250;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kLines; ++i) g_ConsolePrint(("t" + std::to_string(t) + " " + std::to_string(i)).c_str());
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) FlushConsoleLines();
    for (std::thread& th : threads) th.join();
    FlushConsoleLines();

    // The total must be 1000, and each thread's indices must run 0, 1, 2, ... without gaps, so no
    // line is lost, duplicated or reordered within its thread.
    auto check = [&](const std::vector<std::string>& lines, const char* where) {
        SCOPED_TRACE(where);
        ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
        std::vector<int> next(kThreads, 0);
        for (const std::string& line : lines) {
            int t = -1, i = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            ASSERT_EQ(i, next[t]++) << line;  // once each, in per-thread order
        }
    };
    std::vector<std::string> shown = dialog.Lines();
    check(shown, "dialog");
    std::vector<std::string> logged = SplitLines(game.Read("log/console.txt"));
    check(logged, "log\\console.txt");
    // Beyond the per-thread order, the interleaving across threads must match exactly between the
    // dialog and the log.
    EXPECT_EQ(shown, logged);  // the window shows lines in the order they were logged
}
