/*
 * Tests CKeyValueFile, which reads "key,value" lines from a path relative to the game folder or
 * from a full path. It keeps the last value for each key and writes all entries back sorted when
 * values have been set, on Save or when the object is destroyed. Each test works in a fresh
 * ScopedGameDir, and Load and Listing read back the entries and the folder contents. The tests
 * also cover getter defaults, keys that cannot be stored, case-insensitive file names and a failed
 * save that leaves the old file as it was.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/keyvalue.h"
#include "foundation/util.h"
#include "platform/sys/files.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

namespace {

std::map<std::string, std::string> Load(const std::string& path) {
    CKeyValueFile f(path);
    return f.Entries();
}

// Everything in a folder, to see that saves leave no temporary files behind.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<platform::DirEntry> entries;
    platform::ListDirectory(dir, entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

}  // namespace

TEST(KeyValueFile, ParsesLines) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> entries;
    } cases[] = {
        {"a,b,c\n", {{"a", "b,c"}}},
        {"key , value \n", {{"key ", " value "}}},
        {"last,whole", {{"last", "whole"}}},
        {"k,", {{"k", ""}}},
        {"x,1\nx,2\n", {{"x", "2"}}},
        {"note without comma\n; note, with comma\n", {{"; note", " with comma"}}},
        {"crlf,yes\r\nlf,too\n", {{"crlf", "yes"}, {"lf", "too"}}},
        {",empty key\n\n", {{"", "empty key"}}},
        {"", {}},
    };
    // The cases show the rules: a line splits at its first comma, spaces are kept, a line with no
    // comma is dropped, a later duplicate key wins, a CR before LF is removed and an empty key is
    // allowed. Each case gets its own folder.
    for (const Case& c : cases) {
        ScopedGameDir game;
        game.Write("t.ini", c.text);
        EXPECT_EQ(Load("t.ini"), c.entries) << c.text;
    }
}

TEST(KeyValueFile, LongLinesStayWhole) {
    ScopedGameDir game;
    // A 300-byte key and a 3000-byte value must read whole, and the following line must still
    // parse on its own.
    std::string key(300, 'k'), value(3000, 'v');
    game.Write("t.ini", key + "," + value + "\nnext,1\n");
    auto entries = Load("t.ini");
    EXPECT_EQ(entries[key], value);
    EXPECT_EQ(entries["next"], "1");
}

TEST(KeyValueFile, Getters) {
    ScopedGameDir game;
    game.Write("t.ini", "n,42\nneg, -3x\ntext,abc\nempty,\n");
    CKeyValueFile f("t.ini");
    EXPECT_EQ(f.GetInt("n", 7), 42);
    EXPECT_EQ(f.GetInt("neg", 7), -3);
    EXPECT_EQ(f.GetInt("text", 7), 0);  // not a number: atoi's 0, not the default
    // An empty value counts as missing and gives the default.
    EXPECT_EQ(f.GetInt("empty", 7), 7);
    EXPECT_EQ(f.GetInt("absent", 7), 7);
    std::string s;
    f.GetString("text", s, "def");
    EXPECT_EQ(s, "abc");
    f.GetString("empty", s, "def");
    EXPECT_EQ(s, "def");
    f.GetString("absent2", s, "def");
    EXPECT_EQ(s, "def");
}

TEST(KeyValueFile, SaveWritesSortedLinesIncludingLookedUpKeys) {
    ScopedGameDir game;
    game.Write("t.ini", "x,1\nx,2\n");
    {
        CKeyValueFile f("t.ini");
        // An absent key that is looked up is recorded with an empty value, and the save writes it
        // as "absent,".
        EXPECT_EQ(f.GetInt("absent", 7), 7);
        f.SetInt("B", -12);
        f.SetString("a", "v,w");
    }
    // Byte order: upper case before lower case; the looked-up key is kept empty.
    EXPECT_EQ(game.Read("t.ini"), "B,-12\r\na,v,w\r\nabsent,\r\nx,2\r\n");  // text mode: CR LF
    // Only t.ini is left, so the save leaves no temporary file behind.
    EXPECT_EQ(Listing(game.path()), std::vector<std::string>{"t.ini"});
}

TEST(KeyValueFile, ClearValueAloneNeverWrites) {
    ScopedGameDir game;
    {
        CKeyValueFile f("t.ini");
        f.ClearValue("GIC_History0");
    }
    // The destructor did not create the file, because only a clear was made.
    EXPECT_FALSE(FileExists("t.ini"));
    game.Write("u.ini", "a,1\n\nnote\n");
    {
        CKeyValueFile f("u.ini");
        f.ClearValue("a");
        f.GetInt("b", 0);
        // Save reports success but rewrites nothing: the blank line and the note with no comma
        // survive, and a rewrite in the sorted CR LF form would have dropped them.
        EXPECT_TRUE(f.Save());
    }
    EXPECT_EQ(game.Read("u.ini"), "a,1\n\nnote\n");
}

TEST(KeyValueFile, ExplicitSaveThenSetAgain) {
    ScopedGameDir game;
    CKeyValueFile f("profile\\TorviI.txt");  // the profile folder is made on save
    f.SetInt("left", 10);
    EXPECT_TRUE(f.Save());
    EXPECT_EQ(game.Read("profile/TorviI.txt"), "left,10\r\n");
    f.SetInt("top", 20);
    // Each save rewrites the whole file, so both keys appear.
    EXPECT_TRUE(f.Save());
    EXPECT_EQ(game.Read("profile/TorviI.txt"), "left,10\r\ntop,20\r\n");
}

TEST(KeyValueFile, AbsolutePathAndCaseInsensitiveName) {
    ScopedGameDir game;
    game.Write("Profile/Local.INI", "CharacterID,3\n");
    {
        // A full backslash path in different case finds the existing Profile/Local.INI.
        CKeyValueFile f(GetProgramDir() + "profile\\local.ini");
        EXPECT_EQ(f.GetInt("CharacterID", 1), 3);
        f.SetInt("CharacterID", 4);
    }
    EXPECT_EQ(game.Read("Profile/Local.INI"), "CharacterID,4\r\n");
    // The save wrote over the existing name and did not create a second, lower-case file.
    EXPECT_EQ(Listing(game.path() + "Profile"), std::vector<std::string>{"Local.INI"});
}

TEST(KeyValueFile, EntriesThatCannotBeStoredAreSkipped) {
    ScopedGameDir game;
    {
        CKeyValueFile f("t.ini");
        f.SetString("ok", "1");
        // Keys holding a newline or a comma, and values holding a newline, would not read back as
        // the same entry, so the save leaves them out. A comma inside a value is fine.
        f.SetString("bad\nkey", "1");
        f.SetString("comma,key", "1");
        f.SetString("v", "two\nlines");
    }
    EXPECT_EQ(game.Read("t.ini"), "ok,1\r\n");
}

TEST(KeyValueFile, FailedSaveLeavesTheOldFileWhole) {
    ScopedGameDir game;
    // The temporary name beside a 240-byte name exceeds the file-name limit,
    // so the new contents cannot be written anywhere.
    std::string name(240, 'n');
    game.Write(name, "keep,me\n");
    {
        CKeyValueFile f(name);
        f.SetString("keep", "changed");
        EXPECT_FALSE(f.Save());
    }
    EXPECT_EQ(game.Read(name), "keep,me\n");
    EXPECT_EQ(Listing(game.path()).size(), 2u);  // the file and the engine log
    // The failed save is reported in the engine log under the class name.
    EXPECT_NE(game.Read("log/torvi.txt").find("CKeyValueFile"), std::string::npos);

    // Two missing folder levels: only one is made, so the save fails.
    CKeyValueFile deep("a\\b\\c.ini");
    deep.SetInt("x", 1);
    EXPECT_FALSE(deep.Save());
    // The failed save leaves no file behind.
    EXPECT_FALSE(FileExists("a\\b\\c.ini"));
}

TEST(LocalProfile, CharacterIdRoundTrip) {
    ScopedGameDir game;
    g_CharacterID = 9;
    LoadLocalProfile();
    // A missing profile sets g_CharacterID to 1, replacing the 9 set before the load.
    EXPECT_EQ(g_CharacterID, 1);  // missing file
    g_CharacterID = 5;
    SaveLocalProfile();
    EXPECT_EQ(game.Read("profile/local.ini"), "CharacterID,5\r\n");
    g_CharacterID = 0;
    LoadLocalProfile();
    EXPECT_EQ(g_CharacterID, 5);
    // Leaves the global at 1, the value a missing profile gives.
    g_CharacterID = 1;
}
