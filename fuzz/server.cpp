// The game server's message handling fed straight from the input, without
// a socket: raw datagrams from four peers, datagrams built by the codec from
// fuzzed values (so that most reach the handlers), server steps, and the
// computer-controlled players' adds and shots, on the shipped arena map.
// Shots are paced and silence is measured by a clock that the steps move
// (a 60th of a second a step, or as long as the input says, up to seconds),
// so that bursts, paced fire, silent peers and stalled steps all occur; the
// kernel's round times run on it too. No line the server prints may carry a
// control byte, whatever a peer said.
//
// Input: records of one op byte, then the op's bytes:
//   0: raw datagram     [peer, u16 length, bytes]
//   1: built datagram   [peer, code index, 36 value bytes]
//   2: steps            [count, pace: 0 a 60th of a second, else pace x 50 ms]
//   3: rules            [what, value]
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/random.h"
#include "foundation/util.h"
#include "level/levelkernel.h"
#include "net/packet.h"
#include "net/udpserver.h"
#include "platform/sys/files.h"
#include "render/resourcemanager.h"
#include "world/player.h"
#include "world/weapon.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool More() const { return i_ < n_; }
    uint8_t U8() { return i_ < n_ ? d_[i_++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
    float F32() {
        uint32_t w = U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    Vec3 V3() {
        float x = F32(), y = F32();
        return Vec3(x, y, F32());
    }
    const uint8_t* Take(size_t& n) {
        n = std::min(n, n_ - i_);
        const uint8_t* p = d_ + i_;
        i_ += n;
        return p;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

std::string SourceData() { return std::string(TORVI_SOURCE_DIR) + "/data/"; }

bool Copy(const std::string& from, const std::string& to) {
    std::vector<uint8_t> bytes;
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    int c;
    while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return true;
}

// The program folder with the arena and two player bodies, the level and the meshes, once.
bool SetUpOnce() {
    static bool ready = [] {
        g_ConsolePrint = [](const char* line) {
            for (const char* c = line; *c; ++c)
                if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) __builtin_trap();
        };
        char pattern[] = "/tmp/torvi_fuzz_server_XXXXXX";
        if (!mkdtemp(pattern)) return false;
        const std::string root = std::string(pattern) + "/";
        platform::SetProgramDir(root);
        const std::string data = SourceData();
        std::string cmd = "mkdir -p '" + root + "map/arena' '" + root + "model'";
        if (std::system(cmd.c_str()) != 0) return false;
        for (const char* f : {"map/arena/define.txt", "map/arena/score.txt", "map/arena/pc_spawn.txt",
                              "map/arena/npc_spawn.txt", "map/arena/arena.x", "model/fly_okari.x",
                              "model/fly_quen.x"})
            if (!Copy(data + f, root + f)) return false;
        g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadGlobalMesh("model\\fly_okari");
        g_ResourceManager->LoadGlobalMesh("model\\fly_quen");
        g_KernelLevelController = new CLevelControllerKernel();
        return g_KernelLevelController->ChangeLevel("arena");
    }();
    return ready;
}

// A step updates every player and weapon: the cap keeps an input to about a
// millisecond, while a round still reaches its kills, deaths and respawns.
constexpr int kMaxSteps = 64;

constexpr int32_t kCodes[] = {CODE_JOIN,      CODE_LEAVE,        CODE_SAY,        CODE_SETNAME,
                              CODE_RELOAD,    CODE_SELECTWEAPON, CODE_QUERYSTATE, CODE_READY,
                              CODE_SHOT,      CODE_SPECIALMOVE,  CODE_SETCHARACTER, CODE_PLAYERSTATE,
                              CODE_RESULT,    CODE_SPAWN};

int64_t s_NowNs = 0;
int64_t FuzzNow() { return s_NowNs; }
uint32_t FuzzNowMs() { return static_cast<uint32_t>(s_NowNs / 1000000); }

platform::NetAddress Peer(uint8_t b) {
    // Peers 0 and 1 share an address (told apart on join only).
    const uint8_t k = b & 3;
    return platform::NetAddress{0x7F000002u + (k >> 1), static_cast<uint16_t>(40000 + k)};
}

void Built(CUDPServer& server, Reader& r) {
    const platform::NetAddress from = Peer(r.U8());
    const int32_t code = kCodes[r.U8() % (sizeof kCodes / sizeof kCodes[0])];
    const uint8_t lengths = r.U8();
    std::string text1(lengths & 0x0F, 'a' + (lengths >> 4));
    text1 += std::to_string(static_cast<int8_t>(r.U8()));
    if (code == CODE_SAY) {
        // Chat of any bytes: control bytes, lead bytes and their trail bytes.
        size_t n = lengths & 0x0F;
        const uint8_t* bytes = r.Take(n);
        text1.assign(reinterpret_cast<const char*>(bytes), n);
    }
    const int32_t i = static_cast<int32_t>(r.U32()) % 4;
    const Vec3 v1 = r.V3(), v2 = r.V3();
    Vec3 v3 = r.V3();
    PacketBuffer out;
    int n = 0;
    switch (code) {
        case CODE_JOIN: n = Packet_BuildStrings(out, code, "torvi", text1); break;
        case CODE_SAY: case CODE_SETNAME: case CODE_SELECTWEAPON: n = Packet_BuildString(out, code, text1); break;
        case CODE_RELOAD:
            // Numbered as a client numbers them (a few numbers, so that
            // repeats and earlier ones come), with any slot; or an older
            // client's code alone.
            n = lengths == 0 ? Packet_BuildCode(out, code)
                             : Packet_BuildStrings(out, code, std::to_string(lengths & 0x0F), std::to_string(i));
            break;
        case CODE_SHOT: n = Packet_BuildVectors(out, code, v1, v2); break;
        case CODE_SPECIALMOVE: case CODE_SETCHARACTER: n = Packet_BuildInts(out, code, &i, 1); break;
        case CODE_PLAYERSTATE:
            // Mostly sane positions, so that players meet and shots hit.
            n = Packet_BuildTaggedVectors(out, code, std::isfinite(v1.x) ? Vec3(std::fmod(v1.x, 20.0f), 1, std::fmod(v1.z, 20.0f)) : v1, v2, v3);
            break;
        case CODE_SPAWN: n = Packet_BuildWordsVectors(out, code, 1, 2, v1, v2, v3); break;
        default: n = Packet_BuildCode(out, code); break;
    }
    server.HandleDatagram(from, out, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SetUpOnce()) __builtin_trap();
    g_Random.Seed(1);
    g_LevelRandom.Seed(1);
    CLevelControllerKernel& level = *g_KernelLevelController;
    level.m_StartTime = level.m_EndTime = level.m_PlayOpenTime = 0;
    level.m_Clock = FuzzNowMs;
    level.m_OpeningCountdown = 0;
    level.m_PlayLock = 0;
    level.m_KillLimit = 3;
    level.m_DeathLimit = 3;
    auto server = std::make_unique<CUDPServer>();
    s_NowNs = 0;
    server->m_Clock = FuzzNow;

    Reader r(data, size);
    int steps = 0;
    while (r.More()) {
        switch (r.U8() % 4) {
            case 0: {
                const platform::NetAddress from = Peer(r.U8());
                size_t n = r.U16() % (PACKET_BUFFER_SIZE + 8);
                const uint8_t* bytes = r.Take(n);
                server->HandleDatagram(from, bytes, static_cast<int>(n));
                break;
            }
            case 1:
                Built(*server, r);
                break;
            case 2: {
                const int count = r.U8() % 8;
                const uint8_t pace = r.U8();
                const int64_t stepNs = pace == 0 ? 1000000000LL / 60 : int64_t{pace} * 50000000LL;
                for (int k = count; k >= 0 && steps < kMaxSteps; --k, ++steps) {
                    server->Frame();
                    s_NowNs += stepNs;
                }
                break;
            }
            default: {
                const uint8_t what = r.U8(), value = r.U8();
                switch (what % 5) {
                    case 0: server->AddNPC(value & 1 ? 254 : 250); break;
                    case 1:
                        if (CPlayer* p = server->GetPlayer(value % 16); p && g_WeaponNet.ServerShot)
                            g_WeaponNet.ServerShot(p, p->Position, p->Direction);
                        break;
                    case 2: server->ResetPlayers(); break;
                    case 3: server->ClearNPCs(); break;
                    default: server->ToggleDebugMode(); break;
                }
                break;
            }
        }
        for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
            const CPlayer* p = server->GetPlayer(i);
            if (!IsFiniteVec3(p->Position) || p->m_Shots < 0 || p->m_Hits > p->m_Shots) __builtin_trap();
            // One socket, one slot: a repeated join keeps the one it has.
            for (int j = i + 1; j < CUDPServer::kSlotCount; ++j)
                if (p->HasPeer() && server->GetPlayer(j)->m_PeerAddress == p->m_PeerAddress) __builtin_trap();
        }
    }
    return 0;
}
