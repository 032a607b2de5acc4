// The game server's step with every slot taken: fifteen peers on their own
// loopback addresses (each read by a thread of its own, as a client reads)
// and one computer-controlled player, all in play. Steps the server a number
// of seconds' worth of steps back to back and prints, as shares of the
// 16.67 ms frame, the median, the 99th percentile and the peak step, the
// 99th percentile as a multiple of the median, and the dearest step of the
// second (by its median over the seconds) against the median step: a
// once-a-second burst shows there. Then the peers' bodies stand against the
// arena's walls, and then lie dead there, knocked back into them as their
// clients report: the median step of each, and the lying one's as a
// multiple of the standing one's (a body between lives must cost no more).
// It binds a port of its own (no fixed port).
//   bench_server_repeats [seconds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "level/levelkernel.h"
#include "net/packet.h"
#include "net/udpserver.h"
#include "platform/net/udp.h"
#include "platform/sys/files.h"
#include "render/resourcemanager.h"

namespace {

constexpr int kPeers = 15;
constexpr double kFrameMs = 1000.0 / 60.0;

// A peer that joins and then only reads what it is sent.
class Peer {
public:
    Peer(uint32_t ip, uint16_t serverPort) : server_{platform::kLoopbackIp, serverPort} {
        socket_.Open();
        socket_.Bind(platform::NetAddress{ip, 0});
    }
    ~Peer() {
        done_ = true;
        socket_.Shutdown();
        if (reader_.joinable()) reader_.join();
        socket_.Close();
    }
    void Send(const PacketBuffer& out, int length) { socket_.SendTo(out, length, server_); }
    void StartReading() {
        reader_ = std::thread([this] {
            PacketBuffer in;
            while (!done_) {
                const int n = socket_.Receive(in, sizeof in, nullptr, 50);
                if (n < 0 && n != platform::kNetTimedOut) break;
            }
        });
    }

private:
    platform::UdpSocket socket_;
    platform::NetAddress server_;
    std::thread reader_;
    std::atomic<bool> done_{false};
};

void ApplyQueued(CUDPServer& server, size_t atLeast) {
    for (int i = 0; i < 500 && server.QueuedMessages() < atLeast; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    server.ApplyReceived();
}

double Percentile(std::vector<double> v, double share) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

// Each step's time in milliseconds.
std::vector<double> TimeSteps(CUDPServer& server, int steps) {
    std::vector<double> all;
    for (int i = 0; i < steps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        server.Frame();
        all.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return all;
}

// Peer i's body against one of the arena's four walls (80 x 80, floor at
// 0), spread along it, and the way into that wall.
struct AtWall {
    Vec3 at, into;
};
AtWall WallPlace(int i) {
    const float along = -30.0f + 60.0f * float(i / 4) / float((kPeers + 3) / 4);
    const float y = 0.95f;
    switch (i % 4) {
        case 0: return {Vec3(along, y, 39.6f), Vec3(0, 0, 1)};
        case 1: return {Vec3(along, y, -39.4f), Vec3(0, 0, -1)};
        case 2: return {Vec3(39.2f, y, along), Vec3(1, 0, 0)};
        default: return {Vec3(-39.2f, y, along), Vec3(-1, 0, 0)};
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    platform::SetProgramDir(std::string(TORVI_GAME_DIR) + "/");
    g_ResourceManager = new CResourceManager();
    for (const char* mesh : {"model\\fly_okari", "model\\fly_quen"}) g_ResourceManager->LoadGlobalMesh(mesh);
    g_KernelLevelController = new CLevelControllerKernel();
    auto server = std::make_unique<CUDPServer>();
    server->m_Port = 0;
    if (!server->CreateGame("arena")) {
        std::fprintf(stderr, "bench_server_repeats: no game on the sample arena under %s\n", TORVI_GAME_DIR);
        return 1;
    }
    std::vector<std::unique_ptr<Peer>> peers;
    PacketBuffer out;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<Peer>(0x7F000010u + uint32_t(i), server->GetBoundPort()));
        const std::string name = "peer" + std::to_string(i);
        peers.back()->Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", name));
        peers.back()->Send(out, Packet_BuildString(out, CODE_SETNAME, name));
        const int32_t character = i % 3;
        peers.back()->Send(out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
        ApplyQueued(*server, 3);
    }
    server->AddNPC(250);
    for (int i = 0; i < CUDPServer::kOpeningFrames + 1; ++i) server->Frame();
    for (auto& p : peers) {
        p->Send(out, Packet_BuildCode(out, CODE_READY));
        ApplyQueued(*server, 1);
        p->StartReading();
    }
    g_KernelLevelController->m_PlayLock = 1;  // no one fires: the steps send what they always send
    for (int i = 0; i < 60; ++i) server->Frame();

    // Each step's time, and by its step of the second: a step that carries a
    // once-a-second burst shows as a step of the second far dearer than the rest.
    std::vector<double> byStepOfSecond[CUDPServer::kRepeatFrames];
    const int steps = seconds * 60;
    const int firstAge = server->Age + 1;
    const std::vector<double> all = TimeSteps(*server, steps);
    for (int i = 0; i < steps; ++i)
        byStepOfSecond[(firstAge + i) % CUDPServer::kRepeatFrames].push_back(all[size_t(i)]);
    const double median = Percentile(all, 0.5), p99 = Percentile(all, 0.99);
    const double peak = *std::max_element(all.begin(), all.end());
    int dearest = 0;
    for (int k = 1; k < CUDPServer::kRepeatFrames; ++k)
        if (Percentile(byStepOfSecond[k], 0.5) > Percentile(byStepOfSecond[dearest], 0.5)) dearest = k;
    std::printf("%d steps, %d peers: median %.2f%% of a frame, 99th percentile %.2f%% (%.1f times the median), "
                "peak %.2f%%\n",
                steps, kPeers, median / kFrameMs * 100, p99 / kFrameMs * 100, p99 / median, peak / kFrameMs * 100);
    const double dearestMedian = Percentile(byStepOfSecond[dearest], 0.5);
    std::printf("the dearest step of the second (%d): median %.3f ms, %.1f times the median step\n", dearest,
                dearestMedian, dearestMedian / median);

    // The bodies stand against the walls, facing them, as their clients
    // report; then they are killed there, each knocked back into its wall
    // as its client reports its body's last state, and lie there until
    // they ask to play again. Blocks of steps of each, in turn, so that a
    // change in the machine's load falls on both alike.
    auto place = [&](bool dead) {
        for (int i = 0; i < kPeers; ++i) {
            const AtWall w = WallPlace(i);
            if (dead) server->GetPlayer(i)->Damage(1000, w.into * -1.0f, 0);
            else if (!server->GetPlayer(i)->IsAlive()) peers[size_t(i)]->Send(out, Packet_BuildCode(out, CODE_READY));
            peers[size_t(i)]->Send(out, Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, w.at, w.into * 10000.0f,
                                                                  dead ? w.into * 0.2f : Vec3()));
        }
        ApplyQueued(*server, dead ? kPeers : 2 * kPeers);
        for (int i = 0; i < 60; ++i) server->Frame();
        int placed = 0;
        for (int i = 0; i < kPeers; ++i) placed += server->GetPlayer(i)->IsAlive() != dead ? 1 : 0;
        return placed;
    };
    std::vector<double> standing, lying;
    int placed = kPeers;
    for (int round = 0; round < std::max(10, steps / 120); ++round)
        for (const bool dead : {false, true}) {
            placed = std::min(placed, place(dead));
            const std::vector<double> block = TimeSteps(*server, 60);
            (dead ? lying : standing).insert((dead ? lying : standing).end(), block.begin(), block.end());
        }
    const double stand = Percentile(standing, 0.5), lie = Percentile(lying, 0.5);
    std::printf("%d bodies against the walls: standing, median step %.3f ms; lying dead, %.3f ms: %.2f times "
                "the standing\n",
                placed, stand, lie, lie / stand);

    peers.clear();
    server.reset();
    delete g_KernelLevelController;
    g_KernelLevelController = nullptr;
    delete g_ResourceManager;
    g_ResourceManager = nullptr;
    return 0;
}
