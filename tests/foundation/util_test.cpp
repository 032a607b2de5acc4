/*
 * Covers the file and text helpers: splitting paths into folder, stem and extension while
 * respecting Shift-JIS characters, and the fixed-size buffer variants. Also covered are text
 * replacement and fixed formats, UTF-8 to ANSI conversion, overflow-clamped integer parsing and
 * single-name checks. The remaining checks load, list and delete files inside a temporary game
 * folder. Filesystem checks first create a ScopedGameDir, whose path GetProgramDir then returns,
 * as checked below. Files are written with forward slashes, while the code under test gets
 * backslash, mixed-case or relative paths.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/util.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

namespace {

// Holds one path and the three pieces expected from it. The folder keeps its trailing separator
// and the extension keeps its dot.
struct PathCase {
    const char* path;
    const char* dir;
    const char* stem;
    const char* ext;
};

}  // namespace

TEST(FileUtil, PathPieces) {
    // Only the last dot in the file name starts the extension, and a dot in a folder name is
    // ignored. Both backslash and slash separate folders, and a path ending in a separator has an
    // empty stem.
    const PathCase cases[] = {
        {"a\\b.tar.gz", "a\\", "b.tar", ".gz"},
        {"map\\logo\\define.txt", "map\\logo\\", "define", ".txt"},
        {"name", "", "name", ""},
        {"dir.d\\noext", "dir.d\\", "noext", ""},
        {"a/b/c.x", "a/b/", "c", ".x"},
        {"folder\\", "folder\\", "", ""},
        // 0x95 0x5C is one Shift-JIS character: its trail byte is no separator.
        {"map\\\x95\x5C.txt", "map\\", "\x95\x5C", ".txt"},
        {"\x95\x5C\\x", "\x95\x5C\\", "x", ""},
        // A lead byte at the very end stands alone.
        {"a\\\x95", "a\\", "\x95", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(GetFileDir(c.path), c.dir);
        EXPECT_EQ(GetFileStem(c.path), c.stem);
        EXPECT_EQ(GetFileExtension(c.path), c.ext);
    }
}

TEST(FileUtil, PathPiecesUnderTheProgramFolder) {
    ScopedGameDir game;
    // The program folder ends in a separator, so appending a bare name gives a valid path. The
    // folder of a file directly inside it is the program folder itself.
    std::string full = GetProgramDir() + "profile\\local.ini";
    EXPECT_EQ(GetFileDir(full), game.path() + "profile\\");
    EXPECT_EQ(GetFileStem(full), "local");
    EXPECT_EQ(GetFileDir(GetProgramDir() + "x"), game.path());
    // A relative path is prefixed with the program folder, while a path already under it comes
    // back unchanged.
    EXPECT_EQ(MakeFullPath("log\\torvi.txt"), game.path() + "log\\torvi.txt");
    EXPECT_EQ(MakeFullPath(full), full);
}

TEST(FileUtil, BufferFormsTruncateAndTerminate) {
    ScopedGameDir game;
    char big[1024];
    EXPECT_TRUE(GetProgramDirA(big, sizeof(big)));
    EXPECT_EQ(std::string(big), game.path());
    char small[4];
    EXPECT_FALSE(GetFileStemA("a\\longname.txt", small, sizeof(small)));
    EXPECT_STREQ(small, "lon");
    EXPECT_TRUE(GetFileDirA("a\\b", small, sizeof(small)));
    EXPECT_STREQ(small, "a\\");
    EXPECT_FALSE(GetFileDirA("a\\b", nullptr, 0));
}

TEST(FileUtil, ReplaceAll) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"aXa", "a", "aa", "aaXaa"},  // a replacement holding the pattern is not replaced again
        {"<a> and <a>", "<a>", "x", "x and x"},
        {"abc", "", "x", "abc"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "abc", "", ""},
        {"abc", "z", "y", "abc"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        ReplaceAll(s, c.pattern, c.replacement);
        EXPECT_EQ(s, c.result) << c.text << " / " << c.pattern;
    }
}

TEST(FileUtil, FixedTextFormats) {
    std::string s;
    // Ranks 0 to 3 map to S, A, B and C, and any other rank, negative or large, falls back to D.
    const std::pair<int, const char*> ranks[] = {{0, "S"}, {1, "A"}, {2, "B"}, {3, "C"}, {4, "D"}, {-1, "D"}, {255, "D"}};
    for (auto [rank, letter] : ranks) {
        GetRankLetter(s, rank);
        EXPECT_EQ(s, letter) << rank;
    }
    // Seconds are not zero-padded. For example, 125 is 2 minutes and 5 seconds and prints 2:5,
    // while 75 prints 1:15.
    const std::pair<int, const char*> times[] = {{125, "2:5"}, {59, "0:59"}, {65, "1:5"}, {75, "1:15"}, {0, "0:0"}};
    for (auto [seconds, text] : times) {
        FormatMinSec(s, seconds);
        EXPECT_EQ(s, text) << seconds;
    }
    GetOKNGString(s, true);
    EXPECT_EQ(s, "OK");
    GetOKNGString(s, false);
    EXPECT_EQ(s, "NG");
    // Only the shape of the timestamp is checked, 14 digits beginning with 20, because the actual
    // value depends on the clock.
    GetTimeStamp(s);
    ASSERT_EQ(s.size(), 14u);
    EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(s.compare(0, 2, "20"), 0);
}

TEST(FileUtil, Utf8ToAnsi) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"\xE3\x81\x82", "\x82\xA0"},        // U+3042 in CP932
        {"abc \xE6\x97\xA5", "abc \x93\xFA"},  // U+65E5
        {"\x80", "?"},                       // stray continuation byte: U+0100, absent from CP932
        {"\xF0\x9F\x98\x80", "????"},        // 4-byte lead: U+0100, then 3 stray continuations
        {"a\xE3\x81", "a"},                  // the terminating 0 ends a cut sequence
        {"", ""},
    };
    std::string s;
    for (const Case& c : cases) {
        Utf8ToAnsi(s, c.in);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // A null input clears the output rather than leaving the earlier text in place.
    s = "old";
    Utf8ToAnsi(s, nullptr);
    EXPECT_EQ(s, "");
}

TEST(FileUtil, ToIntReadsLikeAtoiWithoutOverflow) {
    // Parsing skips leading spaces, accepts a sign and stops at the first non-digit. Text with no
    // leading digits gives 0. Values past int range clamp to INT_MAX or INT_MIN instead of
    // wrapping.
    const std::pair<const char*, int> cases[] = {
        {"42", 42},   {"  -7x", -7},        {"+3", 3},           {"abc", 0},
        {"", 0},      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"1 2", 1},
    };
    for (auto [text, value] : cases) EXPECT_EQ(ToInt(text), value) << text;
}

TEST(FileUtil, IsSafeSingleName) {
    // A name is accepted only if it has 1 to 64 bytes, no slash or backslash, no .. anywhere, and
    // no control byte (tab, DEL and NUL included). Every Shift-JIS lead byte must also be followed
    // by a printable partner, and a 0x5C trail byte is not treated as a separator.
    const std::pair<std::string, bool> cases[] = {
        {"logo", true},
        {"battle_01", true},
        {"\x95\x5C", true},  // Shift-JIS character with a 0x5C trail byte
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {"..", false},
        {"a..b", false},
        {"a\\b", false},
        {"a/b", false},
        {"..\\..\\etc", false},
        {"\\", false},
        {"a\nb", false},
        {"\x1b]0;title\x07", false},
        {"\x1b[2J", false},
        {"a\tb", false},
        {"a\x7f", false},
        {std::string("a\0b", 3), false},
        {"\xfa\x03", false},  // a lead byte whose partner is a control byte
        {"a\x95", false},      // a lead byte without its partner
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(IsSafeSingleName(name), safe) << name;
}

TEST(FileUtil, LoadFileToMemory) {
    ScopedGameDir game;
    game.Write("data/blob.bin", std::string("ab\0cd", 5));
    game.Write("empty.bin", "");
    size_t size = 99;
    // The file is looked up with a backslash and different letter case from how it was written, so
    // the lookup is relative to the game folder and ignores case.
    auto data = LoadFileToMemory("data\\BLOB.bin", size);
    ASSERT_TRUE(data);
    ASSERT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(data.get(), "ab\0cd", 5), 0);
    // One byte past the reported size holds 0, so loaded text can be read directly as a C string.
    EXPECT_EQ(data[5], 0);  // spare terminator

    // An empty file still gives a non-null buffer with size 0. Success is therefore told by the
    // pointer, not by the size.
    auto empty = LoadFileToMemory(GetProgramDir() + "empty.bin", size);
    EXPECT_TRUE(empty);
    EXPECT_EQ(size, 0u);

    // The size is preset to 99 to show that a failed load resets it to 0. A folder name fails the
    // same way.
    size = 99;
    EXPECT_FALSE(LoadFileToMemory("missing.bin", size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(LoadFileToMemory("data", size));  // a folder is no file
}

TEST(FileUtil, ReadFileLinesAcceptsBothLineEnds) {
    ScopedGameDir game;
    game.Write("t.txt", "a\r\nb\n\nc\rd\nlast");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadFileLines("t.txt", lines));
    // Only LF splits lines: a CR just before LF is dropped, a lone CR stays inside its line, and
    // an empty line between two LFs is kept.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c\rd", "last"}));
    // A missing file returns false and empties the output list.
    EXPECT_FALSE(ReadFileLines("none.txt", lines));
    EXPECT_TRUE(lines.empty());
}

TEST(FileUtil, FileExists) {
    ScopedGameDir game;
    game.Write("map/logo/define.txt", "x");
    // Lookups use backslash paths in any letter case, and folders count as existing.
    EXPECT_TRUE(FileExists("map\\logo\\define.txt"));
    EXPECT_TRUE(FileExists("map\\logo"));  // folders count
    EXPECT_TRUE(FileExists(GetProgramDir() + "MAP\\Logo"));
    EXPECT_FALSE(FileExists("map\\other"));
}

TEST(FileUtil, FindFilesListsFilesSortedWithTheirFolder) {
    ScopedGameDir game;
    game.Write("temp/b.txt", "");
    game.Write("temp/a.txt", "");
    game.Write("temp/noext", "");
    game.Write("temp/C.DAT", "");
    game.Write("temp/sub/inner.txt", "");
    std::string dir = GetProgramDir() + "temp\\";

    StringList all;
    FindFiles(dir + "*.*", all);
    // Only plain files are listed, so sub is skipped. Each name carries the folder prefix from the
    // pattern, sorted by byte value, so the uppercase C.DAT comes before a.txt.
    EXPECT_EQ(all, (StringList{dir + "C.DAT", dir + "a.txt", dir + "b.txt", dir + "noext"}));

    StringList txt = {"kept"};
    FindFiles(dir + "*.TXT", txt);  // appends; ASCII case ignored
    EXPECT_EQ(txt, (StringList{"kept", dir + "a.txt", dir + "b.txt"}));

    StringList one;
    // A relative pattern gives relative results, and ? matches exactly one character.
    FindFiles("temp\\?.dat", one);
    EXPECT_EQ(one, (StringList{"temp\\C.DAT"}));

    StringList none;
    // A folder that does not exist adds nothing.
    FindFiles("missing\\*.*", none);
    EXPECT_TRUE(none.empty());
    DeleteStringList(all);
    EXPECT_TRUE(all.empty());
}

TEST(FileUtil, FindFilesExListsFolders) {
    ScopedGameDir game;
    game.Write("map/os/define.txt", "");
    game.Write("map/logo/define.txt", "");
    game.Write("map/battle.01/define.txt", "");
    game.Write("map/order.txt", "");
    std::string dir = GetProgramDir() + "map\\";

    StringList names;
    // FindFilesEx lists only folders, so order.txt is skipped, and a dot in a folder name does not
    // exclude it. The flag chooses bare names or names with the pattern's folder in front, in the
    // same byte order as for files.
    FindFilesEx(dir + "*.*", names, false);
    EXPECT_EQ(names, (StringList{"battle.01", "logo", "os"}));

    StringList full;
    FindFilesEx(dir + "*.*", full, true);
    EXPECT_EQ(full, (StringList{dir + "battle.01", dir + "logo", dir + "os"}));

    StringList some;
    FindFilesEx(dir + "l*", some, false);
    EXPECT_EQ(some, (StringList{"logo"}));
}

TEST(FileUtil, DeleteTempFolder) {
    {
        ScopedGameDir game;
        game.Write("temp/a.bin", "1");
        game.Write("temp/b", "2");
        // The temp folder under the game folder loses its files and is removed. A second call,
        // when it is already gone, does nothing.
        DeleteTempFolder();
        EXPECT_FALSE(FileExists("temp"));
        DeleteTempFolder();  // missing: nothing happens
    }
    {
        ScopedGameDir game;
        game.Write("temp/a.bin", "1");
        game.Write("temp/sub/keep.bin", "2");
        // Files are deleted but folders are not emptied recursively, so the subfolder's file
        // survives and temp remains.
        DeleteTempFolder();  // a folder inside keeps temp from going
        EXPECT_FALSE(FileExists("temp\\a.bin"));
        EXPECT_TRUE(FileExists("temp\\sub\\keep.bin"));
    }
}
