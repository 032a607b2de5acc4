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
    for (char c : {';', ',', '"', '\'', '\\', '\n', '\0'}) EXPECT_EQ(safe.find(c), std::string::npos) << int(c);
    // A name cannot shift the arguments after the one it was put into.
    EXPECT_EQ(ScriptSafeValue("Dav,2"), "Dav2");
    EXPECT_EQ(ScriptSafeValue("\x83\x5c,\x82\xa0"), "\x83\x5c\x82\xa0");  // trail bytes 0x5C and 0xA0 kept
}

// Control bytes go; CP932 characters, whose trail bytes are never below 0x40,
// stay whole, and so does every printable byte.
TEST(CleanChatText, DropsControlBytesAndKeepsCp932Text) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"gg; wp, all", "gg; wp, all"},
        {"\x1b[2J\x1b]0;title\x07red", "[2J]0;titlered"},        // escape sequences lose their ESC and BEL
        {"hi\n[Server]: forged line", "hi[Server]: forged line"},  // no line of its own
        {"a\r\tb\x7f\x01", "ab"},
        {std::string("a\0b", 3), "ab"},
        {"\x82\xa0\x82\xa2\x81\x40", "\x82\xa0\x82\xa2\x81\x40"},  // trail bytes 0xA0, 0xA2, 0x40
        {"\x83\x5c\x83\x7e\x88\x9f\xe0\xfc", "\x83\x5c\x83\x7e\x88\x9f\xe0\xfc"},  // 0x5C, 0x7E, 0x9F, 0xFC
        {"\xb1\xb2\xdf", "\xb1\xb2\xdf"},  // half-width kana
        {"end\x82", "end"},                  // a lead byte at the end
        {"\x82\nx", "x"},                   // a lead byte before a control byte takes it nowhere
        {"\x81\x1b[m", "[m"},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanChatText(c.in), c.out) << c.in;
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    for (const std::string& text : {all, all + all, std::string(all.rbegin(), all.rend())}) {
        const std::string clean = CleanChatText(text);
        for (unsigned char c : clean) EXPECT_FALSE(c < 0x20 || c == 0x7F) << int(c);
    }
}
