// The console history: browsing, the 32-entry limit and the profile file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/history.h"
#include "foundation/keyvalue.h"
#include "support/test_support.h"

namespace {

// Profile file the history loads from and saves to; the tests open it directly with CKeyValueFile
// to check which keys it holds.
const char* const kFile = "profile/CConsoleHistory.txt";

// Copies the entries so whole histories compare as vectors in EXPECT_EQ.
std::vector<std::string> Entries(const CConsoleHistory& h) { return h.Entries(); }

}  // namespace

TEST(ConsoleHistory, RepeatedLineMovesToNewestAndBrowsingStopsAtTheEnds) {
    torvi_test::ScopedGameDir dir;
    CConsoleHistory h;
    EXPECT_EQ(h.Cursor(), 0);
    EXPECT_EQ(h.Prev(), "");  // empty history
    h.Add("A");
    h.Add("B");
    // Adding "A" again removes the older "A" and appends it as the newest, so the entries become
    // B, A rather than A, B, A.
    h.Add("A");
    // From here the cursor sits one past the newest entry (2). Prev steps down to 1 ("A") and 0
    // ("B"), then to -1 with "", and stays at -1. Next climbs back to 2, returns "", and stays
    // there.
    h.ResetCursor();
    EXPECT_EQ(Entries(h), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(h.Prev(), "A");
    EXPECT_EQ(h.Prev(), "B");
    EXPECT_EQ(h.Prev(), "");
    EXPECT_EQ(h.Cursor(), -1);
    EXPECT_EQ(h.Prev(), "");
    EXPECT_EQ(h.Cursor(), -1);
    EXPECT_EQ(h.Next(), "B");
    EXPECT_EQ(h.Next(), "A");
    EXPECT_EQ(h.Next(), "");
    EXPECT_EQ(h.Cursor(), 2);
    EXPECT_EQ(h.Next(), "");
    EXPECT_EQ(h.Cursor(), 2);
    EXPECT_EQ(h.Prev(), "A");
    // The Add follows a Prev call, and the empty line still goes in as the newest entry.
    h.Add("");  // an empty line is kept like any other
    EXPECT_EQ(Entries(h).back(), "");
}

TEST(ConsoleHistory, KeepsTheNewest32AndSavesThemOldestFirst) {
    torvi_test::ScopedGameDir dir;
    {
        CConsoleHistory h;
        // 33 adds go past the 32-entry limit, so the oldest, "line0", is dropped and "line1"
        // becomes the front.
        for (int i = 0; i < 33; ++i) h.Add(("line" + std::to_string(i)).c_str());
        ASSERT_EQ(h.Entries().size(), 32u);
        EXPECT_EQ(h.Entries().front(), "line1");
    }
    {
        CKeyValueFile file(kFile);
        // The file holds exactly keys 0 to 31, oldest first, with no leftover empty keys.
        EXPECT_EQ(file.Entries().size(), 32u);  // no empty keys beside them
        std::string v;
        file.GetString("0", v, "");
        EXPECT_EQ(v, "line1");
        file.GetString("31", v, "");
        EXPECT_EQ(v, "line32");
        file.GetString("32", v, "");
        EXPECT_EQ(v, "");
    }
    CConsoleHistory again;
    ASSERT_EQ(again.Entries().size(), 32u);
    EXPECT_EQ(again.Entries().back(), "line32");
    // A freshly loaded history starts its cursor one past the newest entry (32), so the first Prev
    // gives "line32".
    EXPECT_EQ(again.Cursor(), 32);
    EXPECT_EQ(again.Prev(), "line32");
}

TEST(ConsoleHistory, LoadCollapsesDuplicatesSkipsEmptyKeysAndSaveLeavesNoStaleKeys) {
    torvi_test::ScopedGameDir dir;
    // Key 1 has an empty value, key 3 repeats "A", and key 40 lies outside 0 to 31. Loading yields
    // only B then A: the repeat moves "A" to newest as Add does, and the other two are not loaded.
    dir.Write(kFile, "0,A\r\n1,\r\n2,B\r\n3,A\r\n40,ignored\r\n");
    {
        CConsoleHistory h;
        EXPECT_EQ(Entries(h), (std::vector<std::string>{"B", "A"}));
    }
    CConsoleHistory again;
    EXPECT_EQ(Entries(again), (std::vector<std::string>{"B", "A"}));
    CKeyValueFile file(kFile);
    // v starts as "x", so an empty result shows GetString wrote the default: the rewritten file no
    // longer holds key 3.
    std::string v = "x";
    file.GetString("3", v, "");
    EXPECT_EQ(v, "");
}

TEST(ConsoleHistory, MissingFileGivesAnEmptyHistory) {
    torvi_test::ScopedGameDir dir;
    CConsoleHistory h;
    EXPECT_TRUE(h.Entries().empty());
    EXPECT_EQ(h.Next(), "");
}
