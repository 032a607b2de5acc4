#include <gtest/gtest.h>

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "platform/sys/sync.h"
#include "platform/sys/text.h"
#include "platform/video/window.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

TEST(PlatformFiles, BackslashPathsResolveCaseInsensitively) {
    ScopedGameDir dir;
    dir.Write("Map/Logo/Define.txt", "x");
    EXPECT_TRUE(platform::PathExists("map\\logo\\define.txt"));
    EXPECT_TRUE(platform::PathExists(dir.path() + "MAP\\LOGO\\DEFINE.TXT"));
    EXPECT_FALSE(platform::PathExists("map\\logo\\missing.txt"));
    FILE* f = platform::OpenFile("map\\LOGO\\define.TXT", "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST(PlatformFiles, ShiftJisTrailByteIsNotASeparator) {
    ScopedGameDir dir;
    // 0x95 0x5C is one Shift-JIS character whose trail byte is a backslash.
    std::string name = "a\x95\x5C" "b.txt";
    dir.Write(name, "y");
    EXPECT_TRUE(platform::PathExists(name));
    EXPECT_EQ(platform::NativePath(name), dir.path() + name);
}

TEST(PlatformFiles, OpeningAFolderAsAFileFails) {
    ScopedGameDir dir;
    dir.Write("sub/file", "");
    EXPECT_EQ(platform::OpenFile("sub", "rb"), nullptr);
    EXPECT_TRUE(platform::IsDirectory("sub"));
}

TEST(PlatformFiles, ListingIsSortedWithoutDotEntries) {
    ScopedGameDir dir;
    dir.Write("d/b", "");
    dir.Write("d/a", "");
    dir.Write("d/c/x", "");
    std::vector<platform::DirEntry> e;
    ASSERT_TRUE(platform::ListDirectory("d", e));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "a");
    EXPECT_EQ(e[1].name, "b");
    EXPECT_EQ(e[2].name, "c");
    EXPECT_TRUE(e[2].isDirectory);
}

TEST(PlatformSync, RecursiveLockKnowsItsHolder) {
    static platform::RecursiveLock lock;  // must be statically constructible
    EXPECT_FALSE(lock.HeldByCaller());
    lock.Lock();
    lock.Lock();
    EXPECT_TRUE(lock.HeldByCaller());
    bool otherSees = true, otherGot = true;
    std::thread([&] {
        otherSees = lock.HeldByCaller();
        otherGot = lock.TryLock();
    }).join();
    EXPECT_FALSE(otherSees);
    EXPECT_FALSE(otherGot);
    lock.Unlock();
    EXPECT_TRUE(lock.HeldByCaller());
    lock.Unlock();
    EXPECT_FALSE(lock.HeldByCaller());
}

TEST(PlatformSync, AutoResetEventsAndWaitAny) {
    platform::Event a, b;
    platform::Event* both[] = {&a, &b};
    EXPECT_EQ(platform::WaitAny(both, 2, 0), -1);
    b.Set();
    EXPECT_EQ(platform::WaitAny(both, 2, 0), 1);
    EXPECT_EQ(platform::WaitAny(both, 2, 0), -1);  // auto-reset
    std::thread t([&] {
        platform::SleepMs(10);
        a.Set();
    });
    EXPECT_EQ(platform::WaitAny(both, 2, 5000), 0);
    t.join();
    platform::Event manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
}

TEST(PlatformText, Cp932RoundTrip) {
    const std::string sjis = "\x82\xA0\x96\xDF\x82\xE9";  // あ戻る
    EXPECT_EQ(platform::Cp932ToUtf8(sjis), "\xE3\x81\x82\xE6\x88\xBB\xE3\x82\x8B");
    EXPECT_EQ(platform::Utf8ToCp932(platform::Cp932ToUtf8(sjis)), sjis);
    EXPECT_EQ(platform::Utf8ToCp932("\xF0\x9F\x98\x80x"), "?x");  // not in CP932
    EXPECT_EQ(platform::Cp932ToUtf32("A\x82\xA0"), std::u32string(U"A\u3042"));
}

// A run whose environment names no locale still gives the windowing
// libraries UTF-8, also after SDL's X11 message box reloads the locale from
// the environment (a bare "C" drops every Japanese character there).
TEST(PlatformText, Utf8CharacterTypeSurvivesAReloadFromTheEnvironment) {
    struct SavedEnvironment {
        std::vector<std::pair<const char*, std::string>> saved;
        SavedEnvironment() {
            for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
                const char* v = std::getenv(name);
                saved.emplace_back(name, v ? v : "");
                unsetenv(name);
            }
        }
        ~SavedEnvironment() {
            for (const auto& [name, value] : saved) {
                if (value.empty()) {
                    unsetenv(name);
                } else {
                    setenv(name, value.c_str(), 1);
                }
            }
            std::setlocale(LC_ALL, "C");
        }
    } environment;
    ASSERT_TRUE(platform::UseUtf8CharacterType());
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    std::setlocale(LC_ALL, "");  // what the message box does
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    // Numbers keep the C format: only the character type changed.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

// The message box's text is CP932 inside the game and UTF-8 where it leaves:
// a run without a display shows it on standard error.
TEST(PlatformText, MessageBoxTextLeavesAsUtf8) {
    const bool headless = platform::Options().headless;
    platform::Options().headless = true;
    const std::string cp932 = "Direct3D9 \x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94\x73";
    ::testing::internal::CaptureStderr();
    platform::ShowMessageBox(cp932, "");
    const std::string shown = ::testing::internal::GetCapturedStderr();
    platform::Options().headless = headless;
    EXPECT_EQ(shown, "[message box] : Direct3D9 \xE3\x81\xAE\xE5\x88\x9D\xE6\x9C\x9F\xE5\x8C\x96\xE3\x81\xAB"
                     "\xE5\xA4\xB1\xE6\x95\x97\n");  // "の初期化に失敗"
}

TEST(PlatformOptions, ParsesTheRunOptions) {
    const char* argv[] = {"torvi", "--game", "/g", "--headless", "--quit-after", "120", "--exec-at", "5", "/exit",
                          "--seed", "7", "--bind", "127.0.0.2"};
    platform::RunOptions o;
    std::string err;
    ASSERT_TRUE(platform::ParseCommandLine(13, const_cast<char**>(argv), o, err)) << err;
    EXPECT_EQ(o.gameDir, "/g");
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.quitAfter, 120);
    ASSERT_EQ(o.execAt.size(), 1u);
    EXPECT_EQ(o.execAt[0].second, "/exit");
    EXPECT_TRUE(o.hasSeed);
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.bindAddress, "127.0.0.2");
    const char* bad[] = {"torvi", "--quit-after"};
    EXPECT_FALSE(platform::ParseCommandLine(2, const_cast<char**>(bad), o, err));
}

// Wrapped text fits its width on every line, breaks only between words or
// before a double-byte character, never starts a line with a closing mark,
// keeps its own line ends and loses nothing but the spaces at the breaks:
// a sweep of widths over Japanese, English and mixed texts.
TEST(PlatformText, WrapFitsEveryWidthAndKeepsTheText) {
    const std::string japanese = platform::Utf8ToCp932(
        "Direct3D9 の初期化に失敗しました。ビデオカードに必要とされているモードが存在しないかハードウェア T&L "
        "がないのにそれを使おうとしています。");
    const std::string closing = platform::Utf8ToCp932("。");
    const std::vector<std::string> texts = {
        japanese,
        "The quick brown fox jumps over the lazy dog and keeps on running far away",
        "short\nlines kept\n\nas they are",
        "averyveryverylongwordthatfitsnowhere then short",
        platform::Utf8ToCp932("ｱｲｳｴｵ half-width カナ、句読点。終わり"),
        "ends on a lone lead byte \x82",
    };
    auto strip = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c != ' ' && c != '\n') out += c;
        return out;
    };
    for (const std::string& text : texts) {
        for (size_t columns = 4; columns <= 80; ++columns) {
            SCOPED_TRACE(platform::Cp932ToUtf8(text) + " / " + std::to_string(columns));
            const std::string wrapped = platform::WrapCp932(text, columns);
            EXPECT_EQ(strip(wrapped), strip(text));
            EXPECT_GE(std::count(wrapped.begin(), wrapped.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
            size_t start = 0;
            while (start <= wrapped.size()) {
                size_t end = wrapped.find('\n', start);
                if (end == std::string::npos) end = wrapped.size();
                const std::string line = wrapped.substr(start, end - start);
                const bool hangs = line.size() >= 2 && line.size() <= columns + 2 &&
                                   platform::IsSjisLeadByte(static_cast<unsigned char>(line[line.size() - 2]));
                EXPECT_TRUE(line.size() <= columns || hangs) << "[" << platform::Cp932ToUtf8(line) << "]";
                if (start > 0) {
                    EXPECT_NE(line.substr(0, 2), closing);
                }
                // No double-byte character is cut in two.
                for (size_t i = 0; i < line.size(); ++i)
                    if (platform::IsSjisLeadByte(static_cast<unsigned char>(line[i]))) {
                        EXPECT_TRUE(i + 1 < line.size() || end == wrapped.size()) << i;
                        ++i;
                    }
                start = end + 1;
            }
        }
    }
    // The box's own text at its width: three lines.
    const std::string box = platform::WrapCp932(japanese, 60);
    EXPECT_EQ(std::count(box.begin(), box.end(), '\n'), 2) << platform::Cp932ToUtf8(box);
}
