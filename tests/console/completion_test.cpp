// Tab completion from "init\autocomplete.txt".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/autocomplete.h"
#include "support/test_support.h"

namespace {

struct Walk {
    const char* file;     // the word list
    const char* prefix;   // the text before the first Tab
    std::vector<std::string> results;  // what each Tab gives
};

}  // namespace

TEST(AutoComplete, RepeatedTabsWalkTheMatchingWords) {
    const Walk walks[] = {
        // wraps to the top after a match on the last word
        {"/system\n/status\n/scene\n", "/s", {"/system", "/status", "/scene", "/system"}},
        // no match after "/status": it stays until the completion ends
        {"/scene\n/status\n/exit\n", "/s", {"/scene", "/status", "", "", ""}},
        // case matters, a shorter word never matches, lines are trimmed
        {"/Status\n/s\n  /stop \r\n", "/st", {"/stop", "/stop"}},
        {"/a\n\n/b\n", "", {"/a", "", "/b", "/a"}},  // the empty prefix matches all, empty lines too
    };
    for (const Walk& w : walks) {
        torvi_test::ScopedGameDir dir;
        dir.Write("init/autocomplete.txt", w.file);
        CAutoComplete ac;
        EXPECT_EQ(ac.LoadFromFile("init\\autocomplete.txt"), 0);
        ac.SetText(w.prefix);
        for (const std::string& expected : w.results) EXPECT_EQ(ac.Complete(), expected) << w.file;
    }
}

TEST(AutoComplete, EndingTheCompletionStartsAtTheTopAgain) {
    torvi_test::ScopedGameDir dir;
    dir.Write("init/autocomplete.txt", "/system\n/status\n");
    CAutoComplete ac;
    ac.LoadFromFile("init\\autocomplete.txt");
    ac.SetText("/s");
    EXPECT_EQ(ac.Complete(), "/system");
    ac.SetText("/st");  // a new text keeps the place
    EXPECT_EQ(ac.Complete(), "/status");
    ac.SetText(nullptr);
    EXPECT_EQ(ac.Prefix(), "");
    ac.SetText("/s");
    EXPECT_EQ(ac.Complete(), "/system");
}

TEST(AutoComplete, MissingFileEmptiesTheList) {
    torvi_test::ScopedGameDir dir;
    dir.Write("init/autocomplete.txt", "/system\n");
    CAutoComplete ac;
    ac.LoadFromFile("init\\autocomplete.txt");
    EXPECT_EQ(ac.LoadFromFile("init\\missing.txt"), 0);
    EXPECT_TRUE(ac.Words().empty());
    ac.SetText("/");
    EXPECT_EQ(ac.Complete(), "");
}
