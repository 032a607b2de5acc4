/*
 * Tests the log writers. WriteLogLine writes its text exactly as given, and WriteLog_core in mode
 * "a" adds a line end. Both take a path relative to the game folder or a full path, and the first
 * write creates the log folder. Null text empties or creates the file, a path that cannot be
 * written is skipped without error, and lines from several threads at once come out whole and in
 * each thread's order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/util.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

TEST(LogWriter, FirstWriteCreatesTheLogFolderAndFile) {
    ScopedGameDir game;
    InitLogLock();
    WriteLogLine("log\\torvi.txt", "Startup.\n");
    EXPECT_EQ(game.Read("log/torvi.txt"), "Startup.\n");
    DeleteLogLock();
}

TEST(LogWriter, ModeAEndsTheLineModeBDoesNot) {
    ScopedGameDir game;
    // Mode "a" ends each write with a newline, so two writes of "one" give two lines.
    WriteLog_core("log\\console.txt", "one", "a");
    WriteLog_core("log\\console.txt", "one", "a");
    EXPECT_EQ(game.Read("log/console.txt"), "one\none\n");

    WriteLogLine("log\\torvi.txt", "ab");
    WriteLogLine(GetProgramDir() + "log\\torvi.txt", std::string("ab"));  // full path works too
    EXPECT_EQ(game.Read("log/torvi.txt"), "abab");
}

TEST(LogWriter, NullTextEmptiesOrCreatesTheFile) {
    ScopedGameDir game;
    WriteLogLine("log\\torvi.txt", "old\n");
    WriteLogLine("log\\torvi.txt", nullptr);
    EXPECT_EQ(game.Read("log/torvi.txt"), "");
    EXPECT_TRUE(FileExists("log\\torvi.txt"));
    WriteLog_core("log\\fresh.txt", nullptr, "a");
    EXPECT_TRUE(FileExists("log\\fresh.txt"));
}

TEST(LogWriter, UnwritableFileIsSilent) {
    ScopedGameDir game;
    // A file inside log/torvi.txt makes that path a folder, so the log file cannot be opened. The
    // call must simply return and leave the folder as it was.
    game.Write("log/torvi.txt/inner", "");  // a folder where the file should be
    WriteLogLine("log\\torvi.txt", "lost\n");
    EXPECT_TRUE(FileExists("log\\torvi.txt\\inner"));
}

TEST(LogWriter, LinesFromManyThreadsStayWhole) {
    ScopedGameDir game;
    constexpr int kThreads = 6, kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + " ";
                WriteLogLine("log\\torvi.txt", line + std::string(200, 'x') + "\n");
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::istringstream in(game.Read("log/torvi.txt"));
    std::string line;
    std::vector<int> next(kThreads, 0);
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d ", &t, &i), 2) << line;
        // find(" x") finds the space before the 200 x's, so the line must end right after them.
        // Text from another thread mixed into the line would change its length.
        ASSERT_EQ(line.size(), line.find(" x") + 1 + 200) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // A counter for each thread checks that its lines appear in the order they were written.
        EXPECT_EQ(i, next[t]++);
        ++count;
    }
    // No line is lost or split: 6 × 150 = 900 lines.
    EXPECT_EQ(count, kThreads * kLines);
}
