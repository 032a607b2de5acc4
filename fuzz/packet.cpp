// Datagrams: decode arbitrary bytes as a receiver does, read arguments the way
// handlers do (past the ends too), then re-encode whatever decoded and check
// it decodes to the same code and lists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/packet.h"

namespace {

bool SameVectors(const PacketVectorList& a, const PacketVectorList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(Vec3)) != 0) return false;  // NaNs compare by bits
    }
    return true;
}

template <class List>
bool SameItems(const List& a, const List& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return false;
    }
    return true;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

// A decoded string may be empty only when its item's text began with a zero
// byte; one zero byte brings it back without ending the list.
std::string_view ItemBytes(const std::string& s) { return s.empty() ? std::string_view("\0", 1) : std::string_view(s); }

int Reencode(PacketBuffer& out, int32_t code, const PacketArgs& in) {
    PacketWriter w(out, code);
    switch (Packet_BodyKind(code)) {
    case PacketBody::None: break;
    case PacketBody::String:
        for (const std::string& s : in.A) w.StringItem(ItemBytes(s));
        break;
    case PacketBody::Word:
        if (!in.B.empty()) {
            w.Count(uint32_t(in.B.size()));
            for (uint32_t v : in.B) w.Word(v);
        }
        break;
    case PacketBody::Tagged: {
        const size_t n = in.A.size() + in.B.size() + in.C.size() + in.D.size();
        if (n == 0) break;
        w.Count(uint32_t(n));
        for (const std::string& s : in.A) w.TagString(s);
        for (uint32_t v : in.B) w.TagWord(v);
        for (int32_t v : in.C) w.TagInt(v);
        for (const Vec3& v : in.D) w.TagVec3(v);
        break;
    }
    }
    Check(!w.Overflowed());
    return w.Length();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PacketArgs args;
    const int length = size > size_t(PACKET_BUFFER_SIZE) + 1 ? PACKET_BUFFER_SIZE + 1 : int(size);
    const int32_t code = Packet_DecodeQuiet(data, length, args.A, args.B, args.C, args.D);
    if (code == PACKET_INVALID) {
        Check(args.A.empty() && args.B.empty() && args.C.empty() && args.D.empty());
        return 0;
    }

    // Handlers read by index without checking first.
    volatile size_t sink = 0;
    for (size_t i = 0; i < 12; ++i) {
        sink = sink + args.A[i].size() + args.B[i] + uint32_t(args.C[i]);
        Vec3 v = args.D[i];
        Vec3 w = PacketWordVec3(args.B, i);
        sink = sink + (v.x == w.x ? 1 : 0);
    }
    for (const std::string& s : args.A) Check(s.size() <= size_t(PACKET_MAX_TEXT) && s.find('\0') == std::string::npos);

    PacketBuffer out;
    const int n = Reencode(out, code, args);
    Check(n <= length);
    PacketArgs again;
    const char* reason = nullptr;
    Check(Packet_DecodeQuiet(out, n, again.A, again.B, again.C, again.D, &reason) == code && !reason);
    Check(SameItems(args.A, again.A) && SameItems(args.B, again.B) && SameItems(args.C, again.C) &&
          SameVectors(args.D, again.D));
    return 0;
}
