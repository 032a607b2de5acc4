/*
 * Decodes received datagrams into four argument lists and lays out outgoing ones.
 * Packet_DecodeQuiet checks the size, reads the little-endian code, picks the body kind from the
 * code's range and hands the body to a BodyReader, which appends to the lists and returns an error
 * text or null. Any error empties all four lists and turns the code into PACKET_INVALID;
 * Packet_Decode adds one log line for such a datagram. Each builder constructs a PacketWriter with
 * the code, writes a count and items, and returns the writer's length; a write that would pass the
 * buffer is skipped and latches the writer's overflow flag.
 */
#include "net/packet.h"

#include <cstdio>
#include <cstring>

#include "foundation/log.h"

namespace {

// Assembles the value byte by byte, low byte first, so the result does not depend on the host's
// byte order or on p's alignment: bytes 01 00 00 00 give 1.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// memcpy moves the bits as they are, without breaking the aliasing rules a pointer cast would.
float BitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t FloatToBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Reads x, y and z from 12 consecutive bytes; the caller must already have checked that 12 bytes
// remain.
Vec3 ReadVec3(const uint8_t* p) { return Vec3(BitsToFloat(ReadU32(p)), BitsToFloat(ReadU32(p + 4)), BitsToFloat(ReadU32(p + 8))); }

// Text of one item: at most PACKET_MAX_TEXT bytes, up to the first zero byte.
std::string ItemText(const uint8_t* p, size_t length) {
    // Cut before scanning, so at most PACKET_MAX_TEXT bytes are kept while callers still advance
    // by the full length: a 300-byte item keeps 255 bytes and the reader moves on 304 bytes.
    if (length > size_t(PACKET_MAX_TEXT)) length = PACKET_MAX_TEXT;
    const void* zero = std::memchr(p, 0, length);
    // A zero byte inside the item ends the text early: the 5 bytes "ab", 0, "cd" give "ab".
    if (zero) length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
    return std::string(reinterpret_cast<const char*>(p), length);
}

// Reads a datagram's body; every read is checked against `size`.
class BodyReader {
public:
    // The reader only borrows data. Packet_DecodeQuiet passes a size of at least 4, and every
    // offset below starts after the 4-byte code.
    BodyReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Walks items from offset 4, each a 4-byte length and that many bytes; a terminator or the
    // datagram's end returns null with the items read so far.
    const char* DecodeStrings(PacketStringList& A) {
        size_t p = 4;
        bool first = true;
        while (p < size_) {
            // A partial length field reads as if the missing bytes were zero,
            // so trailing zero bytes end the list as a terminator does.
            uint8_t field[4] = {0, 0, 0, 0};
            const size_t have = size_ - p < 4 ? size_ - p : 4;
            std::memcpy(field, data_ + p, have);
            // Read as signed, so a length with its high bit set (FF FF FF FF is -1) ends the list
            // instead of being taken as a huge size.
            const int32_t length = static_cast<int32_t>(ReadU32(field));
            if (length <= 0) break;
            // Only a later item is stopped by a zero low byte: a length of 256 (00 01 00 00) is
            // read as the first item but ends the list as the second.
            if (!first && field[0] == 0) break;
            // Reached only when the zero-padded length is positive: two trailing bytes 05 00 after
            // an item pad to length 5 and are refused.
            if (have < 4) return "string length cut off";
            // Written as a subtraction, which cannot wrap because p + 4 <= size_ here, where p + 4
            // + length could.
            if (size_t(length) > size_ - p - 4) return "string item runs past the end";
            A.push_back(ItemText(data_ + p + 4, size_t(length)));
            p += 4 + size_t(length);
            first = false;
        }
        return nullptr;
    }

    // The count sits at offset 4 and the words start at offset 8; the body must end right after
    // the last word.
    const char* DecodeWords(PacketWordList& B) {
        size_t count = 0;
        if (const char* e = ReadCount(count)) return e;
        if (count == 0) return nullptr;
        // The division avoids computing 4 * count, which could wrap. size_ is at least 8 here
        // because a positive count passed ReadCount's size check; a 20-byte datagram holds at most
        // 3 words.
        if (count > (size_ - 8) / 4) return "word count runs past the end";
        for (size_t i = 0; i < count; ++i) B.push_back(ReadU32(data_ + 8 + 4 * i));
        // The words are already pushed, but an error makes the caller empty the lists: a 24-byte
        // datagram with count 3 ends at byte 20 and is refused.
        if (8 + 4 * count != size_) return "bytes left after the words";
        return nullptr;
    }

    // Items start at offset 8, each a tag byte and its payload. Each kind goes to its own list, so
    // order is kept within a list but not between lists.
    const char* DecodeTagged(PacketStringList& A, PacketWordList& B, PacketIntList& C, PacketVectorList& D) {
        size_t count = 0;
        if (const char* e = ReadCount(count)) return e;
        if (count == 0) return nullptr;
        size_t p = 8;
        for (size_t i = 0; i < count; ++i) {
            // The count is checked item by item because items differ in size; a count larger than
            // the items present fails here.
            if (p >= size_) return "tagged count runs past the end";
            const uint8_t tag = data_[p++];
            switch (tag) {
            case 0:
                if (size_ - p < 4) return "tagged word cut off";
                B.push_back(ReadU32(data_ + p));
                p += 4;
                break;
            case 1: {
                if (size_ - p < 2) return "tagged text length cut off";
                // A signed little-endian 16-bit length: bytes FF FF read as -1 and are refused
                // below.
                const int16_t length = static_cast<int16_t>(data_[p] | (data_[p + 1] << 8));
                p += 2;
                if (length < 0) return "negative tagged text length";
                // The check uses the full length, while ItemText keeps at most PACKET_MAX_TEXT
                // bytes of it.
                if (size_ - p < size_t(length)) return "tagged text runs past the end";
                A.push_back(ItemText(data_ + p, size_t(length)));
                p += size_t(length);
                break;
            }
            case 2:
                if (size_ - p < 12) return "tagged vector cut off";
                D.push_back(ReadVec3(data_ + p));
                p += 12;
                break;
            case 3:
                if (size_ - p < 4) return "tagged int cut off";
                C.push_back(static_cast<int32_t>(ReadU32(data_ + p)));
                p += 4;
                break;
            default:  // unknown tags carry nothing
                break;
            }
        }
        // Catches data after the last counted item: count 1 with one tag-3 item (5 bytes) in a
        // 14-byte datagram leaves 1 byte and is refused.
        if (p != size_) return "bytes left after the tagged items";
        return nullptr;
    }

private:
    // The count at offset 4; a code alone reads as count 0.
    const char* ReadCount(size_t& count) {
        count = 0;
        // A 4-byte datagram is the bare code, valid for any body kind and left with empty lists.
        if (size_ == 4) return nullptr;
        // Datagrams of 5 to 7 bytes cannot hold a whole count.
        if (size_ < 8) return "count cut off";
        const int32_t n = static_cast<int32_t>(ReadU32(data_ + 4));
        if (n < 0) return "negative count";
        // Needed because both callers return at count 0 without checking for leftover bytes.
        if (n == 0 && size_ != 8) return "bytes left after a zero count";
        count = size_t(n);
        return nullptr;
    }

    const uint8_t* data_;
    size_t size_;
};

// Used before decoding and again after an error, so neither stale nor partial items reach a
// handler.
void ClearLists(PacketStringList& A, PacketWordList& B, PacketIntList& C, PacketVectorList& D) {
    A.clear();
    B.clear();
    C.clear();
    D.clear();
}

}  // namespace

// The range decides the layout: 11 is String, 1013 Word, 2000 Tagged, -5 None.
PacketBody Packet_BodyKind(int32_t code) {
    if (code < 0) return PacketBody::None;
    if (code < 1000) return PacketBody::String;
    if (code < 2000) return PacketBody::Word;
    return PacketBody::Tagged;
}

// At most ten digits, summed in 64 bits so "9999999999" cannot wrap and is refused by the range
// check; "4294967295" is accepted. Signs, spaces and empty text fail, and number is left untouched
// on failure.
bool Packet_TextNumber(std::string_view text, uint32_t& number) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > UINT32_MAX) return false;
    number = uint32_t(v);
    return true;
}

// Goes through PacketList's index, so an absent word reads as 0, whose bits are the float 0.0.
float PacketWordFloat(const PacketWordList& words, size_t i) { return BitsToFloat(words[i]); }

Vec3 PacketWordVec3(const PacketWordList& words, size_t i) {
    return Vec3(PacketWordFloat(words, i), PacketWordFloat(words, i + 1), PacketWordFloat(words, i + 2));
}

// The lists are emptied first, so values from an earlier message never survive into this one.
int32_t Packet_DecodeQuiet(const void* buffer, int length, PacketStringList& A, PacketWordList& B, PacketIntList& C,
                           PacketVectorList& D, const char** reason) {
    ClearLists(A, B, C, D);
    const char* error = nullptr;
    int32_t code = PACKET_INVALID;
    // length is signed, so a negative size is refused here as well.
    if (!buffer || length < 4) {
        error = "shorter than a code";
    } else if (length > PACKET_BUFFER_SIZE) {
        error = "longer than the receive buffer";
    } else {
        const uint8_t* data = static_cast<const uint8_t*>(buffer);
        code = static_cast<int32_t>(ReadU32(data));
        BodyReader body(data, size_t(length));
        switch (Packet_BodyKind(code)) {
        case PacketBody::None: break;
        case PacketBody::String: error = body.DecodeStrings(A); break;
        case PacketBody::Word: error = body.DecodeWords(B); break;
        case PacketBody::Tagged: error = body.DecodeTagged(A, B, C, D); break;
        }
    }
    // Whatever a reader pushed before failing is discarded.
    if (error) {
        ClearLists(A, B, C, D);
        code = PACKET_INVALID;
    }
    // Null on success, so one call both reports and resets the reason.
    if (reason) *reason = error;
    return code;
}

int32_t Packet_Decode(const void* buffer, int length, PacketStringList& A, PacketWordList& B, PacketIntList& C,
                      PacketVectorList& D) {
    const char* reason = nullptr;
    const int32_t code = Packet_DecodeQuiet(buffer, length, A, B, C, D, &reason);
    if (reason) {
        char line[160];
        long shown = 0;
        // The code is shown only when 4 bytes are there to read it; otherwise it is logged as 0.
        if (buffer && length >= 4) shown = static_cast<int32_t>(ReadU32(static_cast<const uint8_t*>(buffer)));
        std::snprintf(line, sizeof line, "Packet_Decode: dropped a datagram of %d bytes (code %ld): %s.\n", length,
                      shown, reason);
        WriteLogLine("log\\torvi.txt", line);
    }
    return code;
}

// --- writing ---

PacketWriter::PacketWriter(PacketBuffer& out, int32_t code) : out_(out) { U32(static_cast<uint32_t>(code)); }

// Once an overflow is set, every later write is refused, even one that would fit, so an item is
// never written after a skipped one. The comparison is a subtraction so it cannot wrap: with
// length_ at 1020, Room(5) fails.
bool PacketWriter::Room(int bytes) {
    if (overflow_ || bytes > PACKET_BUFFER_SIZE - length_) {
        overflow_ = true;
        return false;
    }
    return true;
}

void PacketWriter::U8(uint8_t v) {
    if (Room(1)) out_[length_++] = v;
}

void PacketWriter::U16(uint16_t v) {
    if (!Room(2)) return;
    out_[length_++] = uint8_t(v);
    out_[length_++] = uint8_t(v >> 8);
}

void PacketWriter::U32(uint32_t v) {
    if (!Room(4)) return;
    for (int i = 0; i < 4; ++i) out_[length_++] = uint8_t(v >> (8 * i));
}

// n <= 0 writes nothing and does not set the overflow flag.
void PacketWriter::Bytes(const void* p, int n) {
    if (n <= 0 || !Room(n)) return;
    std::memcpy(out_ + length_, p, size_t(n));
    length_ += n;
}

void PacketWriter::WordFloat(float f) { U32(FloatToBits(f)); }

// Room for all 12 bytes is checked first, so a vector is written whole or not at all.
void PacketWriter::WordVec3(const Vec3& v) {
    if (!Room(12)) return;
    WordFloat(v.x);
    WordFloat(v.y);
    WordFloat(v.z);
}

// Room is checked for the length field and the text together, so a text that does not fit leaves
// no orphan length behind. A 300-byte text is cut to 255 bytes and takes 259.
void PacketWriter::StringItem(std::string_view text) {
    const int n = text.size() > size_t(PACKET_MAX_TEXT) ? PACKET_MAX_TEXT : int(text.size());
    if (!Room(4 + n)) return;
    U32(uint32_t(n));
    Bytes(text.data(), n);
}

void PacketWriter::TagWord(uint32_t w) {
    if (!Room(5)) return;
    U8(0);
    U32(w);
}

// 3 bytes for the tag and the 16-bit length; the cut length of at most 255 always fits in 16 bits.
void PacketWriter::TagString(std::string_view text) {
    const int n = text.size() > size_t(PACKET_MAX_TEXT) ? PACKET_MAX_TEXT : int(text.size());
    if (!Room(3 + n)) return;
    U8(1);
    U16(uint16_t(n));
    Bytes(text.data(), n);
}

// 13 bytes: the tag and three float words.
void PacketWriter::TagVec3(const Vec3& v) {
    if (!Room(13)) return;
    U8(2);
    WordVec3(v);
}

void PacketWriter::TagInt(int32_t v) {
    if (!Room(5)) return;
    U8(3);
    U32(static_cast<uint32_t>(v));
}

void PacketWriter::EndStrings() {
    // Not counted in the length, so nothing is lost when there is no room.
    if (length_ < PACKET_BUFFER_SIZE) out_[length_] = 0;
}

// --- builders ---

int Packet_BuildCode(PacketBuffer& out, int32_t code) { return PacketWriter(out, code).Length(); }

// Code and count 0 make exactly 8 bytes, the only size the decoder accepts for a zero count.
int Packet_BuildZeroCount(PacketBuffer& out, int32_t code) {
    PacketWriter w(out, code);
    w.Count(0);
    return w.Length();
}

// 4 code bytes, 4 length bytes and the text; the end byte is not counted.
int Packet_BuildString(PacketBuffer& out, int32_t code, std::string_view text) {
    PacketWriter w(out, code);
    w.StringItem(text);
    w.EndStrings();
    return w.Length();
}

int Packet_BuildStrings(PacketBuffer& out, int32_t code, std::string_view text1, std::string_view text2) {
    PacketWriter w(out, code);
    w.StringItem(text1);
    w.StringItem(text2);
    w.EndStrings();
    return w.Length();
}

int Packet_BuildWord(PacketBuffer& out, int32_t code, uint32_t w1) {
    PacketWriter w(out, code);
    w.Count(1);
    w.Word(w1);
    return w.Length();
}

int Packet_BuildWords(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2) {
    PacketWriter w(out, code);
    w.Count(2);
    w.Word(w1);
    w.Word(w2);
    return w.Length();
}

int Packet_BuildWords(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3) {
    PacketWriter w(out, code);
    w.Count(3);
    w.Word(w1);
    w.Word(w2);
    w.Word(w3);
    return w.Length();
}

// The count is in words, so two vectors count as 6.
int Packet_BuildVectors(PacketBuffer& out, int32_t code, const Vec3& v1, const Vec3& v2) {
    PacketWriter w(out, code);
    w.Count(6);
    w.WordVec3(v1);
    w.WordVec3(v2);
    return w.Length();
}

// 1 word plus two vectors of 3 words each gives 7.
int Packet_BuildWordVectors(PacketBuffer& out, int32_t code, uint32_t w1, const Vec3& v1, const Vec3& v2) {
    PacketWriter w(out, code);
    w.Count(7);
    w.Word(w1);
    w.WordVec3(v1);
    w.WordVec3(v2);
    return w.Length();
}

// 3 words plus one vector of 3 words gives 6.
int Packet_BuildWordsVector(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3, const Vec3& v) {
    PacketWriter w(out, code);
    w.Count(6);
    w.Word(w1);
    w.Word(w2);
    w.Word(w3);
    w.WordVec3(v);
    return w.Length();
}

// 2 words plus three vectors of 3 words each gives 11.
int Packet_BuildWordsVectors(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2, const Vec3& v1,
                             const Vec3& v2, const Vec3& v3) {
    PacketWriter w(out, code);
    w.Count(11);
    w.Word(w1);
    w.Word(w2);
    w.WordVec3(v1);
    w.WordVec3(v2);
    w.WordVec3(v3);
    return w.Length();
}

// Each tag-3 item takes 5 bytes, so (1024 - 8) / 5 = 203 ints fit, filling 1023 bytes.
int Packet_BuildInts(PacketBuffer& out, int32_t code, const int32_t* values, int count) {
    // The count written must match the items written, so it is limited to what fits.
    constexpr int kMaxInts = (PACKET_BUFFER_SIZE - 8) / 5;
    if (count < 0 || !values) count = 0;
    if (count > kMaxInts) count = kMaxInts;
    PacketWriter w(out, code);
    w.Count(uint32_t(count));
    for (int i = 0; i < count; ++i) w.TagInt(values[i]);
    return w.Length();
}

// One 5-byte slot is kept for the stamp, so (1024 - 13) / 5 = 202 ints fit; the count written
// includes the stamp item.
int Packet_BuildStampedInts(PacketBuffer& out, int32_t code, const int32_t* values, int count, uint32_t stamp) {
    constexpr int kMaxInts = (PACKET_BUFFER_SIZE - 8 - 5) / 5;
    if (count < 0 || !values) count = 0;
    if (count > kMaxInts) count = kMaxInts;
    PacketWriter w(out, code);
    w.Count(uint32_t(count) + 1);
    for (int i = 0; i < count; ++i) w.TagInt(values[i]);
    w.TagWord(stamp);
    return w.Length();
}

// Three 13-byte tagged vectors after the code and count give 47 bytes.
int Packet_BuildTaggedVectors(PacketBuffer& out, int32_t code, const Vec3& v1, const Vec3& v2, const Vec3& v3) {
    PacketWriter w(out, code);
    w.Count(3);
    w.TagVec3(v1);
    w.TagVec3(v2);
    w.TagVec3(v3);
    return w.Length();
}

int Packet_BuildTaggedIntsVectors(PacketBuffer& out, int32_t code, int32_t i1, int32_t i2, int32_t i3,
                                  const Vec3& v1, const Vec3& v2, const Vec3& v3) {
    PacketWriter w(out, code);
    w.Count(6);
    w.TagInt(i1);
    w.TagInt(i2);
    w.TagInt(i3);
    w.TagVec3(v1);
    w.TagVec3(v2);
    w.TagVec3(v3);
    return w.Length();
}

// The code, the count, a tag byte, a 16-bit length and the text give 11 + L bytes.
int Packet_BuildTaggedString(PacketBuffer& out, int32_t code, std::string_view text) {
    PacketWriter w(out, code);
    w.Count(1);
    w.TagString(text);
    return w.Length();
}
