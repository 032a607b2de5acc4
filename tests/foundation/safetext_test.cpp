// Names from the network cleaned where they enter.
#include <gtest/gtest.h>

#include <string>

#include "foundation/safetext.h"

TEST(CleanName, DropsSeparatorsControlBytesAndLoneLeadBytes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Dav", "Dav"},
        {"x;Chain,characterselect", "xChain,characterselect"},
        {std::string("a\0b", 3), "ab"},
        {"a\r\n\tb\x7f", "ab"},
        {"\x82\xa0\x82\xa2", "\x82\xa0\x82\xa2"},  // two whole characters
        {"ab\x82", "ab"},                          // a lead byte at the end
        {"\x82;x", "x"},                           // a lead byte whose partner is not a trail byte
        {"\xb1\xb2", "\xb1\xb2"},                  // half-width kana stand alone
        {"\"quoted\"", "\"quoted\""},              // harmless in a name; script lines take it out
    };
    for (const Case& c : cases) EXPECT_EQ(CleanName(c.in), c.out) << c.in;
}

TEST(CleanName, CutsToTheLengthWithoutSplittingACharacter) {
    EXPECT_EQ(CleanName(std::string(1000, 'n')).size(), kMaxPlayerName);
    EXPECT_EQ(CleanName("ab\x82\xa0", 3), "ab");
    EXPECT_EQ(CleanName("ab\x82\xa0", 4), "ab\x82\xa0");
}

TEST(ScriptSafeValue, NoByteCanEndTheCommandOrOpenAQuote) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    const std::string safe = ScriptSafeValue(all + all);
    for (char c : {';', '"', '\'', '\\', '\n', '\0'}) EXPECT_EQ(safe.find(c), std::string::npos) << int(c);
    EXPECT_EQ(ScriptSafeValue("Dav,2"), "Dav,2");
}
