/*
 * Exercises the line tokenizer and related line helpers. SplitLine is checked on quotes, escapes,
 * empty fields, multi-character delimiters and Shift-JIS double-byte characters. The token getters
 * are checked for out-of-range and conversion results, along with both trim forms. LoadTextLines
 * reads from a folder created by ScopedGameDir. Each SplitLine case starts the list with a
 * sentinel token, to show that tokens are appended rather than replacing the list, and the list
 * must be empty after DeleteStringList.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/tokenizer.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

namespace {

// One SplitLine case holds the input line, the delimiter text passed in, and the exact tokens
// expected after the sentinel.
struct SplitCase {
    std::string line;
    std::string delim;
    StringList tokens;
};

}  // namespace

TEST(Tokenizer, SplitLine) {
    // An empty line still yields one empty token, and a trailing delimiter yields a trailing empty
    // token. Each extra space in a run gives one more empty token. An empty delimiter returns the
    // whole line as one token.
    const SplitCase cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"go \"two words\" end", " ", {"go", "two words", "end"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {"a,", ",", {"a", ""}},
        {"'a,b',c", ",", {"a,b", "c"}},
        {"\"a,b',c", ",", {"a,b", "c"}},        // either quote closes
        {"x\\'y", ",", {"x'y"}},                 // \' gives a quote
        {"x\\\"y,z", ",", {"x\"y", "z"}},        // \" gives a quote, no toggle
        {"x\\by", ",", {"x\\by"}},               // other escapes keep the backslash
        {"end\\", ",", {"end\\"}},
        {"one\\ntwo", "\\n", {"one", "two"}},    // two-character delimiter
        {"say \"hi\"\\nx", "\\n", {"say \"hi\"", "x"}},  // quotes are plain text there
        {"a\\n\\nb", "\\n", {"a", "", "b"}},
        {"end\"", "\\n", {"end"}},               // ... except as the line's last character
        {"/scene   x", " ", {"/scene", "", "", "x"}},
        // 0x95 0x5C is one Shift-JIS character; its trail byte starts no escape.
        {"\x95\x5C'b,c'", ",", {"\x95\x5C" "b,c"}},
        {"\x95\x5C,b", ",", {"\x95\x5C", "b"}},
        {"\x82\xA0\\n\x82\xA2", "\\n", {"\x82\xA0", "\x82\xA2"}},
        // A lead byte at the very end stays alone and ends the walk.
        {"ab\x81", ",", {"ab\x81"}},
        {"a,\x81", ",", {"a", "\x81"}},
        {"no delimiter, at all", "", {"no delimiter, at all"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line + " / " + c.delim);
        StringList tokens = {"before"};
        // The return value counts only the tokens added by this call, not the list's full size,
        // which is one larger because of the sentinel.
        int n = SplitLine(tokens, c.line, c.delim);
        EXPECT_EQ(n, static_cast<int>(c.tokens.size()));
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.front(), "before");  // appended, not replaced
        EXPECT_EQ(StringList(tokens.begin() + 1, tokens.end()), c.tokens);
        DeleteStringList(tokens);
        EXPECT_TRUE(tokens.empty());
    }
}

TEST(Tokenizer, TokenGetters) {
    EXPECT_EQ(GetTokenString("/connect host name", " ", 2), "name");
    EXPECT_EQ(GetTokenString("/connect host", " ", 2), "");
    EXPECT_EQ(GetTokenString("a", " ", -1), "");
    // Indexes out of range, negative ones included, give an empty string, 0 or 0.0f. The int
    // getter reads leading digits and stops at the first non-digit, so 12abc gives 12.
    EXPECT_EQ(GetTokenInt("1,2", ",", 5), 0);
    EXPECT_EQ(GetTokenInt("1,-2", ",", 1), -2);
    EXPECT_EQ(GetTokenInt("SetTime,12abc", ",", 1), 12);
    EXPECT_FLOAT_EQ(GetTokenFloat("1.5,-0.25,x", ",", 1), -0.25f);
    EXPECT_FLOAT_EQ(GetTokenFloat("1.5", ",", 3), 0.0f);
    // Values beyond float range are clamped to plus or minus the largest finite float rather than
    // becoming infinities.
    EXPECT_FLOAT_EQ(GetTokenFloat("1e300,-1e300", ",", 0), std::numeric_limits<float>::max());  // saturates
    EXPECT_FLOAT_EQ(GetTokenFloat("1e300,-1e300", ",", 1), -std::numeric_limits<float>::max());
}

TEST(Tokenizer, TrimLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\t\n", ""},
        {"", ""},
        {"\va\v", "\va\v"},  // other white space stays
        {"x", "x"},
    };
    // Every case goes through both the std::string form and the in-place char-buffer form, and
    // both must agree. Only space, tab, CR and LF are trimmed, as the vertical-tab case shows.
    for (const auto& [in, out] : cases) {
        std::string s = in;
        TrimLine(s);
        EXPECT_EQ(s, out);
        std::vector<char> buf(in.begin(), in.end());
        buf.push_back('\0');
        TrimLineA(buf.data());
        EXPECT_STREQ(buf.data(), out.c_str());
    }
    // A null buffer must be accepted without crashing.
    TrimLineA(nullptr);
}

TEST(Tokenizer, LoadTextLines) {
    ScopedGameDir game;
    game.Write("init/list.txt", "  a  \r\n\n\tb\n   \nlast");
    std::vector<std::string> lines = {"kept"};
    // The file was written with a forward slash but is read with a backslash path relative to the
    // game folder. Lines come back trimmed, with blank and whitespace-only lines skipped and a
    // final line without a newline kept. They are appended after the existing entry.
    LoadTextLines(lines, "init\\list.txt");
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "a", "b", "last"}));
    // A missing file adds nothing and leaves the list as it was.
    LoadTextLines(lines, "init\\missing.txt");
    EXPECT_EQ(lines.size(), 4u);

    // A 5000-byte line must arrive whole. The absolute path built from GetProgramDir is accepted
    // as well as a relative one.
    std::string longLine(5000, 'z');
    game.Write("long.txt", longLine + "\n");
    std::vector<std::string> one;
    LoadTextLines(one, GetProgramDir() + "long.txt");
    EXPECT_EQ(one, std::vector<std::string>{longLine});
}
