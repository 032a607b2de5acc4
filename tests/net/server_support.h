// A game server on loopback over the shipped arena map, and raw clients
// that speak to it with datagrams built by the packet codec.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/tasklist.h"
#include "foundation/random.h"
#include "level/levelkernel.h"
#include "net/packet.h"
#include "net/udpserver.h"
#include "platform/net/udp.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"
#include "world/player.h"
#include "world/weapon.h"

namespace server_test {

// One decoded datagram a client received.
struct Message {
    int32_t code = 0;
    PacketArgs args;
};

// A client socket on its own loopback address (the server tells peers apart by address).
class RawClient {
public:
    RawClient(uint32_t ip, uint16_t serverPort) : server_{platform::kLoopbackIp, serverPort} {
        EXPECT_TRUE(socket_.Open());
        platform::NetAddress local{ip, 0};
        EXPECT_TRUE(socket_.Bind(local));
        socket_.LocalAddress(address_);
    }
    ~RawClient() {
        socket_.Shutdown();
        socket_.Close();
    }
    void SendRaw(const void* data, int length) { ASSERT_EQ(socket_.SendTo(data, length, server_), length); }
    void Send(const PacketBuffer& out, int length) { SendRaw(out, length); }
    // Everything that arrives within waitMs (stops early after `until` arrives).
    std::vector<Message> Receive(int waitMs = 100, int32_t until = PACKET_INVALID) {
        std::vector<Message> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            PacketBuffer in;
            const int n = socket_.Receive(in, sizeof in, nullptr, 10);
            if (n == platform::kNetTimedOut) continue;
            if (n < 0) break;
            Message m;
            m.code = Packet_DecodeQuiet(in, n, m.args.A, m.args.B, m.args.C, m.args.D);
            got.push_back(std::move(m));
            if (m.code == until) break;
        }
        return got;
    }
    const platform::NetAddress& address() const { return address_; }

private:
    platform::UdpSocket socket_;
    platform::NetAddress server_;
    platform::NetAddress address_;
};

inline const Message* Find(const std::vector<Message>& got, int32_t code, size_t nth = 0) {
    for (const Message& m : got)
        if (m.code == code && nth-- == 0) return &m;
    return nullptr;
}
inline size_t Count(const std::vector<Message>& got, int32_t code) {
    size_t n = 0;
    for (const Message& m : got) n += m.code == code;
    return n;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = std::string(TORVI_SOURCE_DIR) + "/data/";
        for (const char* f : {"map/arena/define.txt", "map/arena/score.txt", "map/arena/pc_spawn.txt",
                              "map/arena/npc_spawn.txt", "map/arena/arena.x", "model/fly_okari.x",
                              "model/fly_quen.x"}) {
            std::vector<uint8_t> bytes = torvi_test::ReadBytes(src + f);
            ASSERT_FALSE(bytes.empty()) << f;
            dir.Write(f, std::string(bytes.begin(), bytes.end()));
        }
        g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadGlobalMesh("model\\fly_okari");
        g_ResourceManager->LoadGlobalMesh("model\\fly_quen");
        ASSERT_NE(g_ResourceManager->GetMesh("fly_okari"), nullptr);
        g_Random.Seed(3);
        g_KernelLevelController = new CLevelControllerKernel();
        server = std::make_unique<CUDPServer>();
        server->m_Port = 0;
        ASSERT_TRUE(server->CreateGame("arena"));
        port = server->GetBoundPort();
        ASSERT_NE(port, 0);
        g_LevelRandom.Seed(3);
    }
    void TearDown() override {
        server.reset();
        delete g_KernelLevelController;
        g_KernelLevelController = nullptr;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        TaskListClear(g_EffectTasks);
        TaskListClear(g_OverlayTasks);
    }

    // Lets the receive thread queue what was sent, then applies it.
    void Apply(size_t atLeast = 1) {
        for (int i = 0; i < 100 && server->QueuedMessages() < atLeast; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        server->ApplyReceived();
    }
    // Applies what arrives until `done` holds (a few seconds at most): behind
    // a flood the queue is never empty, so a count cannot tell a message came.
    bool ApplyUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            server->ApplyReceived();
        }
        return done();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) server->Frame();
    }
    std::unique_ptr<RawClient> Join(uint32_t ip, const char* name, int32_t character = 1) {
        auto c = std::make_unique<RawClient>(ip, port);
        PacketBuffer out;
        c->Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", name));
        c->Send(out, Packet_BuildString(out, CODE_SETNAME, name));
        c->Send(out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
        Apply(3);
        return c;
    }
    void State(RawClient& c, const Vec3& position, const Vec3& facing) {
        PacketBuffer out;
        c.Send(out, Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, position, facing, Vec3()));
        Apply();
    }
    void Ready(RawClient& c) {
        PacketBuffer out;
        c.Send(out, Packet_BuildCode(out, CODE_READY));
        Apply();
    }
    void Shoot(RawClient& c, const Vec3& origin) {
        PacketBuffer out;
        // The server aims by the shooter's rotation: the sent direction is not used.
        c.Send(out, Packet_BuildVectors(out, CODE_SHOT, origin, Vec3(1, 0, 0)));
        Apply();
    }

    torvi_test::ScopedGameDir dir;
    std::unique_ptr<CUDPServer> server;
    uint16_t port = 0;
};

constexpr uint32_t kClientA = 0x7F000002;  // 127.0.0.2

// The server's clock where a test steps it by hand (CUDPServer::m_Clock).
inline int64_t g_FakeNowNs = 0;
inline int64_t FakeNowNs() { return g_FakeNowNs; }
constexpr int kRepeatSteps = 15;  // a client's quarter second between repeats of a request
constexpr uint32_t kClientB = 0x7F000003;

// A server stepped by hand, its clock a sixtieth of a second a step, with
// no state broadcasts.
class SteppedServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        g_FakeNowNs = 1000000000;
        server->m_Clock = FakeNowNs;
        server->m_StateInterval = 0;
    }
    void StepServer() {
        g_FakeNowNs += CShotPacer::kStepNs;
        server->Frame();
    }
};

// Alice (slot 0, the shooter) and Bob (slot 1, the target) joined, play unlocked.
class TwoPlayerServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        a = Join(kClientA, "alice");
        b = Join(kClientB, "bob");
        g_KernelLevelController->m_PlayLock = 0;
        shooter = server->GetPlayer(0);
        target = server->GetPlayer(1);
    }
    // Both in play, the shooter 6 units behind the target, which faces away
    // so it does not guard; what they were told on the way is read off.
    void BothAlive() {
        Ready(*a);
        Ready(*b);
        ASSERT_TRUE(shooter->IsAlive());
        ASSERT_TRUE(target->IsAlive());
        State(*a, Vec3(0, 1, -6), Vec3(0, 0, 1));
        State(*b, Vec3(0, 1, 0), Vec3(0, 0, 1));
        a->Receive(50);
        b->Receive(50);
    }
    std::unique_ptr<RawClient> a, b;
    CPlayer* shooter = nullptr;
    CPlayer* target = nullptr;
};

}  // namespace server_test
