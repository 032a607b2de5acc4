// The client's world for tests: a program folder, the built-in sounds, the
// sixteen player copies and the local player, a frame lock, the console
// print captured, the level hooks recorded, and a fake server made of a raw
// UDP socket and the codec.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "engine/tasklist.h"
#include "level/levelkernel.h"
#include "net/packet.h"
#include "net/udpclient.h"
#include "platform/net/udp.h"
#include "render/resourcemanager.h"
#include "support/test_support.h"
#include "world/player.h"

namespace client_test {

inline std::mutex g_Mutex;
inline std::vector<std::string> g_Printed;  // console lines
inline std::vector<std::string> g_Calls;    // hook calls as text

inline void Record(std::vector<std::string>& to, const std::string& line) {
    std::lock_guard<std::mutex> guard(g_Mutex);
    to.push_back(line);
}
inline bool Has(const std::vector<std::string>& in, const std::string& line) {
    std::lock_guard<std::mutex> guard(g_Mutex);
    for (const std::string& s : in)
        if (s == line) return true;
    return false;
}

// One decoded datagram the fake server received.
struct Received {
    int32_t code;
    PacketArgs args;
};

// A server on 127.0.0.1 at a port of the system's choosing. It answers
// CODE_QUERYSTATE with CODE_QUERYRESULT [players, 8] when `answer` is set
// and keeps every other datagram.
class FakeServer {
public:
    explicit FakeServer(bool answer = true, uint32_t ip = platform::kLoopbackIp) : answer_(answer) {
        EXPECT_TRUE(socket_.Open());
        EXPECT_TRUE(socket_.Bind(platform::NetAddress{ip, 0}));
        socket_.LocalAddress(address_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeServer() {
        socket_.Shutdown();
        thread_.join();
        socket_.Close();
    }
    uint16_t port() const { return address_.port; }

    // Sends one datagram to the client (the address of its last datagram).
    void Send(const void* data, int length) { socket_.SendTo(data, length, peer()); }
    platform::NetAddress peer() {
        std::lock_guard<std::mutex> guard(mutex_);
        return peer_;
    }
    // Waits up to two seconds for `count` datagrams.
    std::vector<Received> WaitFor(size_t count) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> guard(mutex_);
                if (received_.size() >= count) return received_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    // Queries answered (they are not kept).
    int queries() const { return queries_; }
    // Whether queries are answered from now on (a server gone quiet).
    void SetAnswering(bool answer) { answer_ = answer; }
    void Forget() {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.clear();
    }

private:
    void Run() {
        PacketBuffer buf;
        platform::NetAddress from;
        for (;;) {
            int n = socket_.Receive(buf, PACKET_BUFFER_SIZE, &from);
            if (n < 0) return;
            Received r;
            r.code = Packet_DecodeQuiet(buf, n, r.args.A, r.args.B, r.args.C, r.args.D);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                peer_ = from;
            }
            if (r.code == CODE_QUERYSTATE && answer_) {
                ++queries_;
                PacketBuffer out;
                socket_.SendTo(out, Packet_BuildWords(out, CODE_QUERYRESULT, 1, 8), from);
                continue;
            }
            std::lock_guard<std::mutex> guard(mutex_);
            received_.push_back(std::move(r));
        }
    }

    std::atomic<bool> answer_;
    std::atomic<int> queries_{0};
    platform::UdpSocket socket_;
    platform::NetAddress address_;
    std::thread thread_;
    std::mutex mutex_;
    platform::NetAddress peer_;
    std::vector<Received> received_;
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(g_Mutex);
            g_Printed.clear();
            g_Calls.clear();
        }
        savedPrint_ = g_ConsolePrint;
        g_ConsolePrint = [](const char* text) { Record(g_Printed, text); };
        ownLock_ = g_FrameLock == nullptr;
        if (ownLock_) g_FrameLock = new platform::RecursiveLock();
        g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadSounds();
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
        g_LocalPlayer = new CPlayer(0, true);
        g_ClientHooks.LoadLevel = [](const char* name) { Record(g_Calls, std::string("load ") + name); };
        g_ClientHooks.RaiseEvent = [](int32_t e) { Record(g_Calls, "event " + std::to_string(e)); };
        g_ClientHooks.ShowResult = [](const int32_t* v) {
            Record(g_Calls, "result " + std::to_string(v[0]) + " " + std::to_string(v[5]));
        };
        g_ClientHooks.DemoRoundEnd = [] { Record(g_Calls, "demo end"); };
        g_ClientHooks.RecordRoundEnd = [](const int32_t* v) { Record(g_Calls, v ? "record end 6" : "record end"); };
        g_ClientHooks.RecordShotEffect = [](int32_t type, const Vec3&, const Vec3&) {
            Record(g_Calls, "record effect " + std::to_string(type));
        };
        client = new CUDPClient();
    }
    void TearDown() override {
        delete client;
        client = nullptr;
        g_ClientHooks = CUDPClientHooks();
        g_PlayerWorld = CPlayerWorld();
        delete g_LocalPlayer;
        g_LocalPlayer = nullptr;
        for (CPlayer*& p : g_Players) {
            delete p;
            p = nullptr;
        }
        TaskListClear(g_EffectTasks);
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        if (ownLock_) {
            delete g_FrameLock;
            g_FrameLock = nullptr;
        }
        g_ConsolePrint = savedPrint_;
    }

    // Connects to the fake server and forgets the handshake's datagrams.
    void ConnectTo(FakeServer& server, const char* name = "Alice", int32_t type = 2) {
        client->SetServerPort(server.port());
        client->Connect("127.0.0.1", "join", "hello", name, type);
        ASSERT_TRUE(client->IsConnected());
        server.WaitFor(3);
        server.Forget();
    }
    // Lets the listen thread queue what the server sent, then applies it
    // between steps as the frame loop does.
    void Step() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        platform::LockGuard guard(*g_FrameLock);
        client->ProcessMessages();
    }
    void Apply(const PacketBuffer& buf, int length) { client->HandleDatagram(buf, length); }

    torvi_test::ScopedGameDir dir;
    CUDPClient* client = nullptr;

private:
    ConsolePrintProc savedPrint_ = nullptr;
    bool ownLock_ = false;
};

}  // namespace client_test
