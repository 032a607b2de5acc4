// The game's own client against the game's own server on loopback, stepped
// by hand as the frame loop steps them: where a guest's body comes into
// play after the host closed its game and opened it again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "net/udpclient.h"
#include "server_support.h"

namespace server_test {
namespace {

class ServerClientTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 0; i < CPlayer::kSlotCount; ++i) {
            g_Players[i] = new CPlayer(i, true);
            g_Players[i]->Clear();
        }
        g_LocalPlayer = new CPlayer(-1, true);
        client = std::make_unique<CUDPClient>();
        client->SetServerPort(port);
        g_UDPClient = client.get();
        // What the program's start-up fills for the client.
        s_Server = server.get();
        g_ClientHooks.WaitPump = [] { s_Server->ApplyReceived(); };
        // What a level's load does to the players (the title's after a
        // disconnect, the game's on CODE_MAP).
        g_ClientHooks.LoadLevel = [](const char*) {
            g_LocalPlayer->Deactivate();
            ClearAllPlayers();
        };
        g_PlayerNet.SendPlayerState = [](const Vec3& p, const Vec3& d, const Vec3& v) {
            g_UDPClient->SendVec3x3(CODE_PLAYERSTATE, p, d, v);
        };
    }
    void TearDown() override {
        client.reset();
        g_UDPClient = nullptr;
        g_ClientHooks = CUDPClientHooks();
        g_PlayerNet.SendPlayerState = nullptr;
        delete g_LocalPlayer;
        g_LocalPlayer = nullptr;
        for (CPlayer*& p : g_Players) {
            delete p;
            p = nullptr;
        }
        ServerTest::TearDown();
    }

    // One frame of the host's process: what each side received, the
    // client's checks, its players' step, then the server's.
    void Frame() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server->ApplyReceived();
        client->ProcessMessages();
        client->Tick();
        g_LocalPlayer->Process(false);
        for (CPlayer* p : g_Players)
            if (p->IsAlive()) p->Process(false);
        server->Frame();
    }
    bool FrameUntil(const std::function<bool()>& done, int frames) {
        for (int i = 0; i < frames && !done(); ++i) Frame();
        return done();
    }
    // Whether `at` is one of the level's player spawn points.
    static bool AtSpawnPoint(const Vec3& at) {
        for (const auto& s : g_KernelLevelController->m_PlayerSpawnPoints)
            if (platform::Vec3Length(*s - at) < 0.01f) return true;
        return false;
    }
    static std::string Place(const Vec3& v) {
        return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
    }

    static inline CUDPServer* s_Server = nullptr;
    std::unique_ptr<CUDPClient> client;
};

// The host closes its game and opens it again; slots below the guest's are
// taken by others, and the guest joins at one moment or another of the new
// round's opening and asks for its spawn as soon as it is in. Its body comes
// into play at one of the level's spawn points, on the server and on its
// own screen, and stays there until it moves: never at (0, 0, 0), where a
// body waiting for its spawn (and not in play) is, in every slot.
TEST_F(ServerClientTest, AGuestsFirstSpawnAfterTheGameReopenedIsAtASpawnPoint) {
    const int joinAfter[] = {0, CUDPServer::kOpeningFrames / 2, CUDPServer::kOpeningFrames + 30};
    for (int slot = 0; slot < CUDPServer::kSlotCount; ++slot) {
        for (const int wait : joinAfter) {
            SCOPED_TRACE("slot " + std::to_string(slot) + ", joined " + std::to_string(wait) + " steps after the reopen");
            server->CloseGame();
            ASSERT_TRUE(server->CreateGame("arena"));
            port = server->GetBoundPort();
            client->SetServerPort(port);
            std::vector<std::unique_ptr<RawClient>> others;
            for (int i = 0; i < slot; ++i) others.push_back(Join(0x7F000010 + i, "other"));
            for (int i = 0; i < wait; ++i) Frame();
            client->Connect("127.0.0.1", "join", "join", "Guest", 1);
            ASSERT_TRUE(client->IsConnected());
            ASSERT_TRUE(FrameUntil([] { return g_LocalPlayer->m_LocalId >= 0; }, 300)) << "no id";
            ASSERT_EQ(g_LocalPlayer->m_LocalId, slot);
            g_KernelLevelController->m_PlayLock = 0;
            client->RequestSpawn();  // the fire key of a waiting player
            CPlayer* body = server->GetPlayer(slot);
            ASSERT_TRUE(FrameUntil([] { return g_LocalPlayer->IsAlive(); }, 300)) << "no spawn";
            for (int i = 0; i < 30; ++i) {
                ASSERT_TRUE(body->IsAlive());
                ASSERT_TRUE(AtSpawnPoint(body->Position)) << "the server's body at " << Place(body->Position);
                Frame();
            }
            EXPECT_TRUE(AtSpawnPoint(g_LocalPlayer->Position)) << "spawned at " << Place(g_LocalPlayer->Position);
            client->Disconnect();
        }
    }
}

}  // namespace
}  // namespace server_test
