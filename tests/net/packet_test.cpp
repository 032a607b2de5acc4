/*
 * Tests the datagram codec from both ends: each builder's output is decoded back and compared, cut
 * at every length, and checked byte by byte, while hand-made byte sequences probe the decoder's
 * limits and refusals. The Decode helper sends all decoding through an exactly sized heap copy and
 * returns a Decoded value, so tests compare plain vectors instead of PacketArgs. The RoundTrips
 * table feeds the round-trip test and the cut test, and Bytes builds the little-endian datagrams
 * that no builder would send. The last test sends datagrams over a loopback socket pair, so the
 * size the socket reports is what reaches the decoder.
 */
#include "net/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/udp.h"
#include "support/test_support.h"

namespace {

// A decoded datagram held in plain vectors, so EXPECT_EQ can compare whole lists: A texts, B
// words, C ints, D vectors.
struct Decoded {
    // The defaults let table rows name only the leading lists they need, as in {CODE_YOURID, {},
    // {7}}.
    Decoded(int32_t c = 0, std::vector<std::string> a = {}, std::vector<uint32_t> b = {}, std::vector<int32_t> i = {},
            std::vector<Vec3> d = {})
        : code(c), A(std::move(a)), B(std::move(b)), C(std::move(i)), D(std::move(d)) {}
    int32_t code = 0;
    std::vector<std::string> A;
    std::vector<uint32_t> B;
    std::vector<int32_t> C;
    std::vector<Vec3> D;
};

// Decodes from an exactly sized heap copy, so the sanitizer sees any read past the datagram.
Decoded Decode(const uint8_t* data, size_t size, const char** reason = nullptr) {
    // Exactly sized, so a read one byte past the datagram lands outside the allocation rather than
    // in a larger buffer's slack.
    std::vector<uint8_t> copy(data, data + size);
    PacketArgs args;
    // A decoder that appended without clearing would return these values, which no expectation
    // contains.
    args.A.push_back("stale");  // decoding starts from empty lists
    args.B.push_back(99);
    Decoded d;
    // An empty copy passes nullptr, so zero-length input is tested with no pointer at all.
    d.code = Packet_DecodeQuiet(copy.empty() ? nullptr : copy.data(), int(size), args.A, args.B, args.C, args.D,
                                reason);
    d.A.assign(args.A.begin(), args.A.end());
    d.B.assign(args.B.begin(), args.B.end());
    d.C.assign(args.C.begin(), args.C.end());
    d.D.assign(args.D.begin(), args.D.end());
    return d;
}
Decoded Decode(const std::vector<uint8_t>& bytes, const char** reason = nullptr) {
    return Decode(bytes.data(), bytes.size(), reason);
}

// A dropped datagram must also leave every list empty, with nothing partly decoded left behind.
bool IsInvalid(const Decoded& d) {
    return d.code == PACKET_INVALID && d.A.empty() && d.B.empty() && d.C.empty() && d.D.empty();
}

// Floats go out as their raw bit pattern in the word list, so expectations compare bits and not
// values rounded by formatting.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Little-endian datagram assembly for hand-made (hostile) datagrams.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) { v.push_back(x); return *this; }
    // Low byte first: u16(0x0102) appends 0x02 then 0x01, and u32 stacks two u16 calls the same
    // way.
    Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
    Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
    Bytes& text(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); return *this; }
    Bytes& fill(size_t n, uint8_t b) { v.insert(v.end(), n, b); return *this; }
};

const Vec3 kP(1.5f, -2.25f, 100.0f);
const Vec3 kQ(0.0f, 1.0f, -0.5f);
// The large and tiny components check that floats survive the codec bit for bit, not only for
// small round numbers.
const Vec3 kR(-7.0f, 3.0e8f, 1.0e-7f);

struct RoundTrip {
    const char* name;
    std::function<int(PacketBuffer&)> build;
    // Expected byte count, from 4 for the code, 4 for a count or string length, and each item's
    // bytes: "arena" gives 4 + 4 + 5 = 13.
    int length;
    Decoded expect;
};

std::vector<RoundTrip> RoundTrips() {
    // A multibyte name whose trail byte is an ordinary ASCII value, to show that text items are
    // copied as raw bytes.
    const std::string sjisName = "\x96\xbc\x91\x4f";  // CP932 text with a 0x4F trail byte
    return {
        {"code only STRING", [](PacketBuffer& b) { return Packet_BuildCode(b, CODE_LEAVE); }, 4, {CODE_LEAVE}},
        {"code only WORD", [](PacketBuffer& b) { return Packet_BuildCode(b, CODE_QUERYSTATE); }, 4, {CODE_QUERYSTATE}},
        {"code only TAGGED", [](PacketBuffer& b) { return Packet_BuildCode(b, CODE_HITNOTIFY); }, 4, {CODE_HITNOTIFY}},
        {"negative code", [](PacketBuffer& b) { return Packet_BuildCode(b, -5); }, 4, {-5}},
        {"zero count WORD", [](PacketBuffer& b) { return Packet_BuildZeroCount(b, CODE_RESETPLAYERS); }, 8,
         {CODE_RESETPLAYERS}},
        {"zero count TAGGED", [](PacketBuffer& b) { return Packet_BuildZeroCount(b, CODE_MISSIONFAILURE); }, 8,
         {CODE_MISSIONFAILURE}},
        {"one string", [](PacketBuffer& b) { return Packet_BuildString(b, CODE_MAP, "arena"); }, 13,
         {CODE_MAP, {"arena"}}},
        {"one string at 999", [](PacketBuffer& b) { return Packet_BuildString(b, 999, "x"); }, 9, {999, {"x"}}},
        {"two strings", [=](PacketBuffer& b) { return Packet_BuildStrings(b, CODE_JOIN, "torvi", sjisName); }, 21,
         {CODE_JOIN, {"torvi", sjisName}}},
        {"two strings, empty second", [](PacketBuffer& b) { return Packet_BuildStrings(b, CODE_SAY, "me", ""); }, 14,
         {CODE_SAY, {"me"}}},
        {"one word", [](PacketBuffer& b) { return Packet_BuildWord(b, CODE_YOURID, 7); }, 12, {CODE_YOURID, {}, {7}}},
        {"one word at 1000", [](PacketBuffer& b) { return Packet_BuildWord(b, 1000, 0xFFFFFFFFu); }, 12,
         {1000, {}, {0xFFFFFFFFu}}},
        {"two words", [](PacketBuffer& b) { return Packet_BuildWords(b, CODE_SELECTSLOT, 15, 2); }, 16,
         {CODE_SELECTSLOT, {}, {15, 2}}},
        {"three words", [](PacketBuffer& b) { return Packet_BuildWords(b, CODE_SCORE, 1, 20, 300); }, 20,
         {CODE_SCORE, {}, {1, 20, 300}}},
        {"vec3 pair", [](PacketBuffer& b) { return Packet_BuildVectors(b, CODE_SHOT, kP, kQ); }, 32,
         {CODE_SHOT, {}, {Bits(kP.x), Bits(kP.y), Bits(kP.z), Bits(kQ.x), Bits(kQ.y), Bits(kQ.z)}}},
        {"word and vec3 pair", [](PacketBuffer& b) { return Packet_BuildWordVectors(b, CODE_SHOTEFFECT, 4, kP, kQ); },
         36, {CODE_SHOTEFFECT, {}, {4, Bits(kP.x), Bits(kP.y), Bits(kP.z), Bits(kQ.x), Bits(kQ.y), Bits(kQ.z)}}},
        {"three words and vec3", [](PacketBuffer& b) { return Packet_BuildWordsVector(b, CODE_DAMAGE, 3, 25, 1, kR); },
         32, {CODE_DAMAGE, {}, {3, 25, 1, Bits(kR.x), Bits(kR.y), Bits(kR.z)}}},
        {"two words and three vec3",
         [](PacketBuffer& b) { return Packet_BuildWordsVectors(b, CODE_SPAWN, 5, 2, kP, kQ, kR); }, 52,
         {CODE_SPAWN,
          {},
          {5, 2, Bits(kP.x), Bits(kP.y), Bits(kP.z), Bits(kQ.x), Bits(kQ.y), Bits(kQ.z), Bits(kR.x), Bits(kR.y),
           Bits(kR.z)}}},
        {"tagged one int",
         [](PacketBuffer& b) { int32_t v[] = {-1}; return Packet_BuildInts(b, CODE_LOCALSTATE, v, 1); }, 13,
         {CODE_LOCALSTATE, {}, {}, {-1}}},
        {"tagged three ints",
         [](PacketBuffer& b) { int32_t v[] = {4, 100, 50}; return Packet_BuildInts(b, CODE_PLAYERSTATE, v, 3); }, 23,
         {CODE_PLAYERSTATE, {}, {}, {4, 100, 50}}},
        {"tagged four ints",
         [](PacketBuffer& b) { int32_t v[] = {1, 0, 300, -2}; return Packet_BuildInts(b, CODE_SPECIALTIMERS, v, 4); },
         28, {CODE_SPECIALTIMERS, {}, {}, {1, 0, 300, -2}}},
        {"tagged six ints",
         [](PacketBuffer& b) {
             // INT32_MIN is the extreme value that a sign or width slip in the int path would
             // change.
             int32_t v[] = {95, 10, 3, 7, 66, INT32_MIN};
             return Packet_BuildInts(b, CODE_RESULT, v, 6);
         },
         38, {CODE_RESULT, {}, {}, {95, 10, 3, 7, 66, INT32_MIN}}},
        {"tagged three vec3", [](PacketBuffer& b) { return Packet_BuildTaggedVectors(b, CODE_PLAYERSTATE, kP, kQ, kR); },
         47, {CODE_PLAYERSTATE, {}, {}, {}, {kP, kQ, kR}}},
        {"tagged three ints and three vec3",
         [](PacketBuffer& b) { return Packet_BuildTaggedIntsVectors(b, CODE_PLAYERSTATE, 2, 80, 40, kP, kQ, kR); }, 62,
         {CODE_PLAYERSTATE, {}, {}, {2, 80, 40}, {kP, kQ, kR}}},
        {"tagged string", [](PacketBuffer& b) { return Packet_BuildTaggedString(b, CODE_LEVELEVENT, "opening"); }, 18,
         {CODE_LEVELEVENT, {"opening"}}},
        {"tagged string at 2000", [](PacketBuffer& b) { return Packet_BuildTaggedString(b, 2000, "regenerate"); }, 21,
         {2000, {"regenerate"}}},
        {"tagged words and mixed items",
         [](PacketBuffer& b) {
             // Four tagged items, one of each kind: 8 bytes of code and count, then a 5-byte word,
             // a 4-byte text "a" (tag, 2-byte length, one byte), a 5-byte int and a 13-byte
             // vector, 35 bytes in all.
             PacketWriter w(b, 2100);
             w.Count(4);
             w.TagWord(0xDEADBEEFu);
             w.TagString("a");
             w.TagInt(-9);
             w.TagVec3(kQ);
             return w.Length();
         },
         35, {2100, {"a"}, {0xDEADBEEFu}, {-9}, {kQ}}},
    };
}

// Compares all five parts so one wrong list shows up under the table row's name.
void ExpectSame(const Decoded& got, const Decoded& want, const char* name) {
    EXPECT_EQ(got.code, want.code) << name;
    EXPECT_EQ(got.A, want.A) << name;
    EXPECT_EQ(got.B, want.B) << name;
    EXPECT_EQ(got.C, want.C) << name;
    EXPECT_EQ(got.D, want.D) << name;
}

TEST(Packet, EveryBuilderRoundTrips) {
    for (const RoundTrip& t : RoundTrips()) {
        PacketBuffer buf;
        // The buffer is filled with 0xCC first, so the zero checked after a STRING body must have
        // been written by the builder and not left from before.
        std::memset(buf, 0xCC, sizeof buf);
        const int n = t.build(buf);
        EXPECT_EQ(n, t.length) << t.name;
        // Starts as a non-null value so the nullptr check below proves the decoder clears the
        // reason on success.
        const char* reason = "unset";
        ExpectSame(Decode(buf, size_t(n), &reason), t.expect, t.name);
        EXPECT_EQ(reason, nullptr) << t.name;
        // STRING bodies leave a zero byte after the items (not counted), so a
        // receiver that reads a zero-filled buffer past the datagram stops there.
        if (Packet_BodyKind(t.expect.code) == PacketBody::String && n > 4) {
            // "two strings, empty second" gives 14 = 4 + (4 + 2) + 4, because the empty item's
            // zero length is written, and it decodes to {"me"} because a zero length ends the
            // list.
            EXPECT_EQ(buf[n], 0) << t.name;
        }
    }
}

TEST(Packet, EveryCutOfABuiltDatagramIsDroppedOrAnEarlierPrefix) {
    for (const RoundTrip& t : RoundTrips()) {
        PacketBuffer buf;
        const int n = t.build(buf);
        // Each strict prefix of the datagram, from zero bytes up to one byte short of the whole.
        for (int k = 0; k < n; ++k) {
            const Decoded d = Decode(buf, size_t(k));
            // Fewer than four bytes cannot hold the code, so every such cut must be dropped.
            if (k < 4) {
                EXPECT_TRUE(IsInvalid(d)) << t.name << " cut at " << k;
                continue;
            }
            // Four bytes is the code alone, which decodes as a bodyless message whatever the
            // code's body kind.
            if (k == 4 || IsInvalid(d)) continue;  // the code alone is a valid message
            // Only a STRING body may stop early, at an item boundary.
            ASSERT_EQ(Packet_BodyKind(t.expect.code), PacketBody::String) << t.name << " cut at " << k;
            // A STRING prefix that decodes may keep fewer items, never more, and each kept item
            // must match the full datagram's text.
            ASSERT_LE(d.A.size(), t.expect.A.size()) << t.name << " cut at " << k;
            for (size_t i = 0; i < d.A.size(); ++i) EXPECT_EQ(d.A[i], t.expect.A[i]) << t.name;
        }
    }
}

TEST(Packet, LayoutIsLittleEndianAsPeersSendIt) {
    PacketBuffer buf;
    int n = Packet_BuildWord(buf, CODE_YOURID, 7);
    // A WORD datagram is the code, the count 1 and the word, each four bytes with the low byte
    // first.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), (Bytes().u32(1018).u32(1).u32(7).v));
    n = Packet_BuildString(buf, CODE_MAP, "os");
    // One byte past the length is read to see the zero terminator that a STRING body leaves after
    // its items.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n + 1), (Bytes().u32(11).u32(2).text("os").u8(0).v));
    n = Packet_BuildTaggedString(buf, CODE_LEVELEVENT, "opening");
    // A tagged text is the code, the count, a tag byte, a two-byte length and the bytes without a
    // terminator: 4 + 4 + 1 + 2 + 7 = 18.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), (Bytes().u32(2005).u32(1).u8(1).u16(7).text("opening").v));
    n = Packet_BuildTaggedVectors(buf, CODE_PLAYERSTATE, kP, kQ, kR);
    // Only the first 21 bytes are compared (8 of header, the tag, the first vector's 12), which is
    // enough to fix the tag and the float order.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 21),
              (Bytes().u32(2012).u32(3).u8(2).u32(Bits(kP.x)).u32(Bits(kP.y)).u32(Bits(kP.z)).v));
}

TEST(Packet, BodyKindFollowsTheCodeRange) {
    // Negative codes carry no body, 0 to 999 are STRING, 1000 to 1999 WORD, and 2000 and above
    // TAGGED, up to INT32_MAX.
    EXPECT_EQ(Packet_BodyKind(-1), PacketBody::None);
    EXPECT_EQ(Packet_BodyKind(INT32_MIN), PacketBody::None);
    EXPECT_EQ(Packet_BodyKind(0), PacketBody::String);
    EXPECT_EQ(Packet_BodyKind(999), PacketBody::String);
    EXPECT_EQ(Packet_BodyKind(1000), PacketBody::Word);
    EXPECT_EQ(Packet_BodyKind(1999), PacketBody::Word);
    EXPECT_EQ(Packet_BodyKind(2000), PacketBody::Tagged);
    EXPECT_EQ(Packet_BodyKind(INT32_MAX), PacketBody::Tagged);
}

TEST(Packet, StringListEndsAtAZeroLowByteAfterTheFirstItem) {
    // Second length 256: its low byte is 0, so the list holds one string.
    Decoded d = Decode(Bytes().u32(CODE_JOIN).u32(3).text("abc").u32(256).fill(256, 'x').v);
    EXPECT_EQ(d.code, CODE_JOIN);
    EXPECT_EQ(d.A, std::vector<std::string>{"abc"});
    // A terminator sent with the datagram, and whatever follows it, end the list too.
    d = Decode(Bytes().u32(CODE_SAY).u32(2).text("hi").u8(0).text("junk").v);
    EXPECT_EQ(d.A, std::vector<std::string>{"hi"});
    // A zero or negative length ends the list.
    d = Decode(Bytes().u32(CODE_SAY).u32(0).u32(2).text("hi").v);
    EXPECT_EQ(d.code, CODE_SAY);
    EXPECT_TRUE(d.A.empty());
    // 0xFFFFFFFF has a nonzero low byte, yet read signed it is negative, and that also ends the
    // list.
    d = Decode(Bytes().u32(CODE_SAY).u32(2).text("hi").u32(0xFFFFFFFFu).v);
    EXPECT_EQ(d.A, std::vector<std::string>{"hi"});
    // Trailing zero bytes shorter than a length read as a terminator.
    d = Decode(Bytes().u32(CODE_SETNAME).u8(0).v);
    EXPECT_EQ(d.code, CODE_SETNAME);
    EXPECT_TRUE(d.A.empty());
}

TEST(Packet, TextsAreCutAtTheirFirstZeroByteAndAt255Bytes) {
    // The five bytes "ab\0cd" keep only "ab", but the next length is read after all five bytes, so
    // "z" still follows.
    Decoded d = Decode(Bytes().u32(CODE_SAY).u32(5).text(std::string("ab\0cd", 5)).u32(1).text("z").v);
    EXPECT_EQ(d.A, (std::vector<std::string>{"ab", "z"}));
    // A long item keeps 255 bytes and the next item is read after the whole text.
    std::string long300(300, 'L');
    d = Decode(Bytes().u32(CODE_SAY).u32(300).text(long300).u32(2).text("ok").v);
    EXPECT_EQ(d.A, (std::vector<std::string>{std::string(255, 'L'), "ok"}));
    // The tagged path keeps 255 bytes too and skips all 300, so the tag-3 int after the text still
    // reads as 42.
    d = Decode(Bytes().u32(CODE_SOUND).u32(2).u8(1).u16(300).text(long300).u8(3).u32(42).v);
    EXPECT_EQ(d.A, std::vector<std::string>{std::string(255, 'L')});
    EXPECT_EQ(d.C, std::vector<int32_t>{42});
    // Builders cut long texts, so what they send always fits and reads back.
    PacketBuffer buf;
    std::string long2000(2000, 'T');
    // 4 bytes of code, 4 of length and the 255 kept bytes give 263; the 2000-byte input never
    // overruns the buffer.
    EXPECT_EQ(Packet_BuildString(buf, CODE_SAY, long2000), 8 + 255);
    EXPECT_EQ(Decode(buf, 8 + 255).A, std::vector<std::string>{std::string(255, 'T')});
    EXPECT_EQ(Packet_BuildStrings(buf, CODE_SAY, long2000, long2000), 12 + 255 + 255);
    // A tagged text costs 11 bytes of framing (code, count, tag, two-byte length) before the 255
    // kept bytes.
    EXPECT_EQ(Packet_BuildTaggedString(buf, CODE_SOUND, long2000), 11 + 255);
    EXPECT_EQ(Decode(buf, 11 + 255).A, std::vector<std::string>{std::string(255, 'T')});
}

TEST(Packet, UnknownTagsCarryNothing) {
    // Tag 7 is skipped with no payload, so the next byte is read as a tag and the int 5 after it
    // still decodes.
    Decoded d = Decode(Bytes().u32(CODE_FIRED).u32(2).u8(7).u8(3).u32(5).v);
    EXPECT_EQ(d.code, CODE_FIRED);
    EXPECT_EQ(d.C, std::vector<int32_t>{5});
    EXPECT_TRUE(d.A.empty() && d.B.empty() && d.D.empty());
    // Three tags that carry nothing take one byte each, and the datagram decodes with its code and
    // empty lists.
    d = Decode(Bytes().u32(2999).u32(3).u8(4).u8(255).u8(9).v);
    EXPECT_EQ(d.code, 2999);
}

TEST(Packet, NegativeCodesDecodeNothing) {
    // A negative code has no body, so the trailing count and text are ignored rather than decoded
    // or refused.
    Decoded d = Decode(Bytes().u32(uint32_t(-5)).u32(3).text("abc").v);
    EXPECT_EQ(d.code, -5);
    EXPECT_TRUE(d.A.empty() && d.B.empty() && d.C.empty() && d.D.empty());
}

struct Hostile {
    const char* name;
    std::vector<uint8_t> bytes;
};

TEST(Packet, HostileDatagramsAreDropped) {
    const std::vector<Hostile> cases = {
        {"empty", {}},
        {"three bytes", Bytes().u8(1).u8(0).u8(0).v},
        {"over 1024 bytes", Bytes().u32(CODE_YOURID).u32(1).u32(7).fill(1013, 0).v},
        {"partial word count", Bytes().u32(CODE_YOURID).u16(1).v},
        {"six bytes of a WORD code", Bytes().u32(CODE_QUERYSTATE).u16(0).v},
        {"partial tagged count", Bytes().u32(CODE_FIRED).u8(1).v},
        {"word count above the data", Bytes().u32(CODE_SPAWN).u32(11).u32(1).u32(2).v},
        {"huge word count", Bytes().u32(CODE_SHOT).u32(0x7FFFFFFFu).u32(1).v},
        {"word count that wraps", Bytes().u32(CODE_SHOT).u32(0x40000001u).u32(1).v},
        {"negative word count", Bytes().u32(CODE_SHOT).u32(0xFFFFFFFFu).u32(1).v},
        {"word count below the data", Bytes().u32(CODE_SCORE).u32(1).u32(1).u32(2).v},
        {"zero count with a body", Bytes().u32(CODE_RESETPLAYERS).u32(0).u32(9).v},
        {"tagged count above the items", Bytes().u32(CODE_RESULT).u32(6).u8(3).u32(1).v},
        {"huge tagged count", Bytes().u32(CODE_RESULT).u32(0x7FFFFFFFu).fill(1000, 7).v},
        {"negative tagged count", Bytes().u32(CODE_RESULT).u32(0x80000000u).u8(3).u32(1).v},
        {"tagged bytes after the items", Bytes().u32(CODE_FIRED).u32(1).u8(3).u32(1).u8(3).v},
        {"tag 0 cut", Bytes().u32(2100).u32(1).u8(0).u16(1).v},
        {"tag 2 cut", Bytes().u32(CODE_PLAYERSTATE).u32(1).u8(2).u32(0).u32(0).v},
        {"tag 3 cut", Bytes().u32(CODE_FIRED).u32(1).u8(3).u8(1).v},
        {"tag 1 length cut", Bytes().u32(CODE_SOUND).u32(1).u8(1).u8(5).v},
        {"tag 1 text past the end", Bytes().u32(CODE_SOUND).u32(1).u8(1).u16(10).text("spawn").v},
        {"tag 1 huge length", Bytes().u32(CODE_SOUND).u32(1).u8(1).u16(0x7FFF).fill(1000, 'a').v},
        {"tag 1 negative length", Bytes().u32(CODE_SOUND).u32(1).u8(1).u16(0xFFFF).text("spawn").v},
        {"string past the end", Bytes().u32(CODE_MAP).u32(10).text("arena").v},
        {"string huge length", Bytes().u32(CODE_MAP).u32(0x7FFFFFFFu).fill(1016, 'a').v},
        {"string length of nonzero bytes", Bytes().u32(5).fill(1020, 0x41).v},
        {"second string past the end", Bytes().u32(CODE_JOIN).u32(1).text("a").u32(0x01000001u).text("b").v},
        {"string length cut", Bytes().u32(CODE_JOIN).u32(1).text("a").u8(2).u8(0).v},
    };
    for (const Hostile& h : cases) {
        const char* reason = nullptr;
        EXPECT_TRUE(IsInvalid(Decode(h.bytes, &reason))) << h.name;
        // Every refusal must report a reason, which DroppedDatagramsAreLogged shows reaching the
        // log.
        EXPECT_NE(reason, nullptr) << h.name;
    }
}

TEST(Packet, ADatagramFillingTheWholeBufferDecodes) {
    // 254 words fill 1024 bytes exactly.
    Bytes b;
    // 8 bytes of code and count plus 254 four-byte words is 1024, so the decoder must accept a
    // datagram that fills the buffer exactly.
    b.u32(1500).u32(254);
    for (uint32_t i = 0; i < 254; ++i) b.u32(i);
    ASSERT_EQ(b.v.size(), 1024u);
    Decoded d = Decode(b.v);
    EXPECT_EQ(d.code, 1500);
    ASSERT_EQ(d.B.size(), 254u);
    EXPECT_EQ(d.B[253], 253u);
}

TEST(Packet, MissingArgumentsReadAsZeroValues) {
    PacketBuffer buf;
    const int n = Packet_BuildWords(buf, CODE_SELECTSLOT, 3, Bits(2.5f));
    PacketArgs args;
    ASSERT_EQ(Packet_Decode(buf, n, args), CODE_SELECTSLOT);
    EXPECT_EQ(args.B[0], 3u);
    EXPECT_EQ(args.B[2], 0u);
    // size_t(-1) is the largest index, and it still reads as zero rather than failing.
    EXPECT_EQ(args.B[size_t(-1)], 0u);
    EXPECT_EQ(PacketWordFloat(args.B, 1), 2.5f);
    EXPECT_EQ(PacketWordFloat(args.B, 9), 0.0f);
    // The vector starts at the last word, so its y and z come from missing indexes and read as
    // zero.
    EXPECT_EQ(PacketWordVec3(args.B, 1), Vec3(2.5f, 0, 0));  // a vector running off the list
    EXPECT_EQ(args.A[0], "");
    EXPECT_EQ(args.C[0], 0);
    EXPECT_EQ(args.D[0], Vec3());
    args.Clear();
    EXPECT_TRUE(args.A.empty() && args.B.empty() && args.C.empty() && args.D.empty());

    // A vec3 pair gives its floats back through the word list.
    const int m = Packet_BuildVectors(buf, CODE_SHOT, kP, kQ);
    ASSERT_EQ(Packet_Decode(buf, m, args), CODE_SHOT);
    EXPECT_EQ(PacketWordVec3(args.B, 0), kP);
    EXPECT_EQ(PacketWordVec3(args.B, 3), kQ);
}

TEST(Packet, DroppedDatagramsAreLogged) {
    torvi_test::ScopedGameDir game;
    PacketArgs args;
    // Eleven words need 44 bytes after the count, but only 4 follow, so the 12-byte datagram is
    // dropped and logged with its code and cause.
    const std::vector<uint8_t> bad = Bytes().u32(CODE_SPAWN).u32(11).u32(1).v;
    EXPECT_EQ(Packet_Decode(bad.data(), int(bad.size()), args), PACKET_INVALID);
    const std::string log = game.Read("log/torvi.txt");
    EXPECT_NE(log.find("Packet_Decode: dropped a datagram of 12 bytes (code 1007): word count runs past the end."),
              std::string::npos)
        << log;
    // A valid datagram writes nothing.
    PacketBuffer buf;
    const int n = Packet_BuildCode(buf, CODE_LEAVE);
    EXPECT_EQ(Packet_Decode(buf, n, args), CODE_LEAVE);
    // The log is read again and must be unchanged, so a valid decode writes nothing.
    EXPECT_EQ(game.Read("log/torvi.txt"), log);
}

TEST(Packet, BuildIntsWritesOnlyWhatFits) {
    PacketBuffer buf;
    std::vector<int32_t> many(500, 1);
    const int n = Packet_BuildInts(buf, CODE_RESULT, many.data(), int(many.size()));
    EXPECT_LE(n, PACKET_BUFFER_SIZE);
    Decoded d = Decode(buf, size_t(n));
    EXPECT_EQ(d.code, CODE_RESULT);
    // Each tagged int costs 5 bytes, so 1016 bytes after the header hold 203, ending at 1023 of
    // the 1024.
    EXPECT_EQ(d.C.size(), size_t(PACKET_BUFFER_SIZE - 8) / 5);
    // A negative count or a null array writes only the code and a zero count, 8 bytes.
    EXPECT_EQ(Packet_BuildInts(buf, CODE_RESULT, many.data(), -3), 8);
    EXPECT_EQ(Packet_BuildInts(buf, CODE_RESULT, nullptr, 2), 8);

    PacketWriter w(buf, 1500);
    // 300 words need 8 + 1200 bytes; the writer stops at the buffer's end, reports the overflow
    // and caps the length at the buffer size.
    for (int i = 0; i < 300; ++i) w.Word(uint32_t(i));
    EXPECT_TRUE(w.Overflowed());
    EXPECT_EQ(w.Length(), PACKET_BUFFER_SIZE);
}

}  // namespace

namespace {

// The receive side as the client and server run it: the size the socket
// reports goes to the decoder, so a datagram cut by the buffer is dropped.
TEST(PacketOverLoopback, BuiltDatagramsArriveAndDecode) {
    platform::UdpSocket server, client;
    platform::NetAddress at;
    ASSERT_TRUE(server.Open() && server.Bind({platform::kLoopbackIp, 0}) && server.LocalAddress(at));
    ASSERT_TRUE(client.Open());

    PacketBuffer out;
    const int n = Packet_BuildWordsVectors(out, CODE_SPAWN, 5, 2, kP, kQ, kR);
    ASSERT_EQ(client.SendTo(out, n, at), n);
    std::vector<uint8_t> big(1500, 0x11);
    // 1500 bytes is more than the receive buffer holds, so only a part can be copied in.
    ASSERT_EQ(client.SendTo(big.data(), int(big.size()), at), 1500);

    PacketBuffer in;
    PacketArgs args;
    // The datagrams are read in the order they were sent over loopback, the built one first.
    int got = server.Receive(in, PACKET_BUFFER_SIZE, nullptr, 2000);
    ASSERT_EQ(got, n);
    ASSERT_EQ(Packet_DecodeQuiet(in, got, args.A, args.B, args.C, args.D), CODE_SPAWN);
    EXPECT_EQ(args.B[0], 5u);
    // Index 8 is the third vector, after the two leading words and six floats.
    EXPECT_EQ(PacketWordVec3(args.B, 8), kR);

    got = server.Receive(in, PACKET_BUFFER_SIZE, nullptr, 2000);
    // Receive returns the datagram's full 1500 bytes rather than the 1024 it copied, and the
    // decoder refuses on that size.
    EXPECT_EQ(got, 1500);
    const char* reason = nullptr;
    EXPECT_EQ(Packet_DecodeQuiet(in, got, args.A, args.B, args.C, args.D, &reason), PACKET_INVALID);
    EXPECT_STREQ(reason, "longer than the receive buffer");
}

}  // namespace
