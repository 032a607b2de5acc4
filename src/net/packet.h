// The game protocol's datagrams: message codes, the packet builders and the
// decoder shared by the client and the server.
//
// A datagram is a little-endian signed 32-bit code followed by a body whose
// kind the code's range selects:
//   below 0      none    nothing is decoded
//   0..999       STRING  items of u32 length L and L bytes of text; the list
//                        ends at a length <= 0, at a later length whose low
//                        byte is 0, or at the datagram's end (1 to 3
//                        trailing bytes read as a length padded with zeros)
//   1000..1999   WORD    u32 count N, then N 32-bit words (or float bits)
//   2000 and up  TAGGED  u32 count N, then N items: a u8 tag and its payload
//                        (0: u32, 1: i16 length and text, 2: vec3, 3: i32,
//                        any other tag: none)
// A code alone (4 bytes) is a valid datagram of any kind, with empty lists.
//
// Decoding is checked against the datagram's real size: a datagram under 4
// bytes, over PACKET_BUFFER_SIZE, with an item or count that runs past its
// end, a negative count or tag-1 length, or bytes left over after a WORD or
// TAGGED body decodes to PACKET_INVALID with all four lists empty. Text items
// longer than PACKET_MAX_TEXT keep their first PACKET_MAX_TEXT bytes and are
// skipped whole.
//
// Handlers read the decoded lists by index. Reading an index a list does not
// hold is safe and gives a zero value: "" for list A, 0 for lists B and C,
// the zero vector for list D (a value sent with another type lives in
// another list, so reading it where it is not gives the zero value too).
// Handlers that need an argument check the list's size first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/vecmath.h"

// The server receives on this port; clients send to it.
constexpr uint16_t NET_SERVER_PORT = 7801;
// Receive buffers and build buffers hold this many bytes; no datagram is longer.
constexpr int PACKET_BUFFER_SIZE = 1024;
// The longest text kept from one string item (longer ones are cut).
constexpr int PACKET_MAX_TEXT = 255;
// Packet_Decode's result for a datagram that is dropped.
constexpr int32_t PACKET_INVALID = INT32_MIN;

using PacketBuffer = uint8_t[PACKET_BUFFER_SIZE];

enum PacketCode : int32_t {
    // STRING bodies
    CODE_JOIN = 1,            // [join word, player name]
    CODE_LEAVE = 2,           // code only
    CODE_SAY = 3,             // to the server [text]; to clients [name, text]
    CODE_SETNAME = 4,         // to the server [name]; to clients [id as text, name]
    CODE_LOADOUT = 6,         // [three weapon types as text]
    CODE_RELOAD = 7,          // [request number, weapon slot] as decimal text; an older client's: code only
    CODE_RELOADED = 8,        // [the request number it answers]; code only for a request without one
    CODE_SELECTWEAPON = 9,    // [weapon slot as text]
    CODE_MAP = 11,            // [map name]
    // WORD bodies
    CODE_SELECTSLOT = 1001,     // [id, weapon slot]
    CODE_SPAWN = 1007,          // [id, character type, position, direction, velocity]
    CODE_QUERYSTATE = 1008,     // code only
    CODE_QUERYRESULT = 1009,    // [players with a peer, maximum]
    CODE_READY = 1010,          // code only
    CODE_DAMAGE = 1013,         // [id, damage, weapon type, direction]
    CODE_SHOT = 1014,           // [origin, direction]
    CODE_YOURID = 1018,         // [id]
    CODE_RESETPLAYERS = 1021,   // count 0
    CODE_SHOOTINGDOWN = 1022,   // [id a, id b]
    CODE_SCORE = 1023,          // [id, kills, deaths]
    CODE_SHOTEFFECT = 1025,     // [weapon type, impact point, surface vector]
    CODE_VITALS = 1026,         // [id, hit points, gauge]
    // TAGGED bodies
    CODE_SOUND = 2000,            // [text cue]
    CODE_FIRED = 2001,            // [int shooter id]
    CODE_DRYFIRE = 2002,          // [int id]
    CODE_PLAYFLAG = 2003,         // [int 0 or 1]
    CODE_RESULT = 2004,           // [int seconds, kills, deaths, best chain, accuracy, rank]
    CODE_LEVELEVENT = 2005,       // [text "opening"]
    CODE_LOCALSTATE = 2006,       // [int -1, 0 or 2]
    CODE_MISSIONFAILURE = 2007,   // count 0
    CODE_SPECIALMOVE = 2008,      // [int move]
    CODE_SETCHARACTER = 2009,     // [int character type]
    CODE_SPECIALTIMERS = 2010,    // [int id, second, third, first (, word stamp)]
    CODE_HITNOTIFY = 2011,        // count 0
    CODE_PLAYERSTATE = 2012,      // to the server [3 vec3]; to clients [int id, hit points, gauge (, 3 vec3)]
};

// The speaker of a CODE_SAY that is the server's own word to one player (a
// line of its own, without a name): no player's name holds ';'.
constexpr const char* kServerSpeaker = ";";

// A number a STRING item carries as decimal text (a reload request's): only
// digits, at most 4294967295. False for anything else.
bool Packet_TextNumber(std::string_view text, uint32_t& number);

enum class PacketBody { None, String, Word, Tagged };
PacketBody Packet_BodyKind(int32_t code);

// One decoded argument list. Indexing past the end gives a zero value.
template <class T>
class PacketList {
public:
    const T& operator[](size_t i) const { return i < items_.size() ? items_[i] : Zero(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void push_back(const T& v) { items_.push_back(v); }
    void clear() { items_.clear(); }
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    static const T& Zero() {
        static const T zero{};
        return zero;
    }
    std::vector<T> items_;
};

using PacketStringList = PacketList<std::string>;  // list A: STRING items and tag-1 texts
using PacketWordList = PacketList<uint32_t>;       // list B: WORD words and tag-0 items
using PacketIntList = PacketList<int32_t>;         // list C: tag-3 items
using PacketVectorList = PacketList<Vec3>;         // list D: tag-2 items

// Word i of a WORD body read as the float whose bits it carries (0 when absent).
float PacketWordFloat(const PacketWordList& words, size_t i);
// Words i, i + 1, i + 2 as a vector (absent words read as 0).
Vec3 PacketWordVec3(const PacketWordList& words, size_t i);

// The four lists of one message, for receiving loops that keep them together.
struct PacketArgs {
    PacketStringList A;
    PacketWordList B;
    PacketIntList C;
    PacketVectorList D;
    void Clear() {
        A.clear();
        B.clear();
        C.clear();
        D.clear();
    }
};

// Decodes one received datagram of `length` bytes (the size the receive
// reported; over PACKET_BUFFER_SIZE means it was cut and is dropped). The
// lists are emptied first and then filled. Returns the code (nothing decoded
// for a negative one), or PACKET_INVALID after writing one line about the
// dropped datagram to the engine log.
int32_t Packet_Decode(const void* buffer, int length, PacketStringList& A, PacketWordList& B, PacketIntList& C,
                      PacketVectorList& D);
inline int32_t Packet_Decode(const void* buffer, int length, PacketArgs& args) {
    return Packet_Decode(buffer, length, args.A, args.B, args.C, args.D);
}
// The same without the log line; `reason` (when given) receives why a
// datagram is invalid, or null.
int32_t Packet_DecodeQuiet(const void* buffer, int length, PacketStringList& A, PacketWordList& B, PacketIntList& C,
                           PacketVectorList& D, const char** reason = nullptr);

// Lays out one datagram in a build buffer. Every write is bounded by the
// buffer: an item that does not fit is not written and marks the writer as
// overflowed. Texts are cut to PACKET_MAX_TEXT bytes.
class PacketWriter {
public:
    PacketWriter(PacketBuffer& out, int32_t code);

    void Count(uint32_t n) { U32(n); }              // WORD and TAGGED count
    void Word(uint32_t w) { U32(w); }
    void WordFloat(float f);
    void WordVec3(const Vec3& v);                     // three float words
    void StringItem(std::string_view text);           // STRING item: length and text
    void TagWord(uint32_t w);                         // tag 0
    void TagString(std::string_view text);            // tag 1
    void TagVec3(const Vec3& v);                      // tag 2
    void TagInt(int32_t v);                           // tag 3
    // Ends a STRING body: a zero byte after the items, not counted.
    void EndStrings();

    int Length() const { return length_; }
    bool Overflowed() const { return overflow_; }

private:
    bool Room(int bytes);
    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void Bytes(const void* p, int n);

    uint8_t* out_;
    int length_ = 0;
    bool overflow_ = false;
};

// The builders: each writes one datagram into `out` and returns its length in
// bytes, the size to send.
int Packet_BuildCode(PacketBuffer& out, int32_t code);                                   // 4
int Packet_BuildZeroCount(PacketBuffer& out, int32_t code);                              // 8
int Packet_BuildString(PacketBuffer& out, int32_t code, std::string_view text);          // 8 + L
int Packet_BuildStrings(PacketBuffer& out, int32_t code, std::string_view text1, std::string_view text2);  // 12 + L1 + L2
int Packet_BuildWord(PacketBuffer& out, int32_t code, uint32_t w);                       // 12
int Packet_BuildWords(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2);        // 16
int Packet_BuildWords(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3);  // 20
int Packet_BuildVectors(PacketBuffer& out, int32_t code, const Vec3& v1, const Vec3& v2);        // 32
int Packet_BuildWordVectors(PacketBuffer& out, int32_t code, uint32_t w, const Vec3& v1, const Vec3& v2);  // 36
int Packet_BuildWordsVector(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2, uint32_t w3,
                            const Vec3& v);                                              // 32
int Packet_BuildWordsVectors(PacketBuffer& out, int32_t code, uint32_t w1, uint32_t w2, const Vec3& v1,
                             const Vec3& v2, const Vec3& v3);                            // 52
// Tagged ints: count items of tag 3 (1, 3, 4 and 6 are sent: 13, 23, 28, 38 bytes).
int Packet_BuildInts(PacketBuffer& out, int32_t code, const int32_t* values, int count);
// Tagged ints and then one tag-0 word, a stamp that orders datagrams of the
// code (list B): a reader of the ints alone sees them as without it (4 ints: 33).
int Packet_BuildStampedInts(PacketBuffer& out, int32_t code, const int32_t* values, int count, uint32_t stamp);
int Packet_BuildTaggedVectors(PacketBuffer& out, int32_t code, const Vec3& v1, const Vec3& v2, const Vec3& v3);  // 47
int Packet_BuildTaggedIntsVectors(PacketBuffer& out, int32_t code, int32_t i1, int32_t i2, int32_t i3,
                                  const Vec3& v1, const Vec3& v2, const Vec3& v3);  // 62
int Packet_BuildTaggedString(PacketBuffer& out, int32_t code, std::string_view text);  // 11 + L
