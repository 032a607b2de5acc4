// The client against this process's own game server on loopback: the
// connect wait lets the server answer the query, and the join's answers
// reach the client at its next step.
#include <gtest/gtest.h>

#include <memory>

#include "client_support.h"
#include "net/udpserver.h"
#include "app/frame.h"
#include "world/weapon.h"

namespace client_test {
namespace {

class ClientLoopbackTest : public ClientTest {
protected:
    // Copies the arena map and two models from the source tree into the test directory and loads
    // the meshes. It then opens a real game server on "arena" and points the client at it. The
    // server bound to port 0, so the port the system chose is read back with GetBoundPort.
    void SetUp() override {
        ClientTest::SetUp();
        const std::string src = std::string(TORVI_SOURCE_DIR) + "/data/";
        for (const char* f : {"map/arena/define.txt", "map/arena/score.txt", "map/arena/pc_spawn.txt",
                              "map/arena/npc_spawn.txt", "map/arena/arena.x", "model/fly_okari.x",
                              "model/fly_quen.x"}) {
            std::vector<uint8_t> bytes = torvi_test::ReadBytes(src + f);
            ASSERT_FALSE(bytes.empty()) << f;
            dir.Write(f, std::string(bytes.begin(), bytes.end()));
        }
        g_ResourceManager->LoadGlobalMesh("model\\fly_okari");
        g_ResourceManager->LoadGlobalMesh("model\\fly_quen");
        g_KernelLevelController = new CLevelControllerKernel();
        server = std::make_unique<CUDPServer>();
        server->m_Port = 0;
        ASSERT_TRUE(server->CreateGame("arena"));
        g_UDPServer = server.get();
        g_UDPClient = client;
        InstallClientNet();
        client->SetServerPort(server->GetBoundPort());
    }
    void TearDown() override {
        // Disconnect runs while the server still exists, and the globals are cleared before the
        // server and the level controller are destroyed.
        client->Disconnect();
        g_UDPClient = nullptr;
        g_UDPServer = nullptr;
        server.reset();
        delete g_KernelLevelController;
        g_KernelLevelController = nullptr;
        g_PlayerNet = CPlayerNet();
        g_WeaponNet = CWeaponNet();
        ClientTest::TearDown();
    }
    // One step of both sides, the server's messages first.
    void BothStep() {
        // The sleeps give datagrams time to cross loopback: first the client's to the server, then
        // the server's replies, which exist only after ApplyReceived.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::LockGuard guard(*g_FrameLock);
        server->ApplyReceived();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client->ProcessMessages();
    }

    std::unique_ptr<CUDPServer> server;
};

TEST_F(ClientLoopbackTest, ConnectSelfJoinsTheGame) {
    platform::LockGuard guard(*g_FrameLock);  // as a console line run inside a step
    client->Connect("127.0.0.1", "mrjh", "vez", "Alice", 1);
    ASSERT_TRUE(client->IsConnected());
    // A freshly created game has no players when the query is answered.
    EXPECT_EQ(client->GetQuery().players, 0u);
    BothStep();
    // The join's answers reach the client only at its step: an id, the arena level loaded and the
    // local player waiting to spawn.
    EXPECT_GE(g_LocalPlayer->m_LocalId, 0);
    EXPECT_TRUE(Has(g_Calls, "load arena"));
    EXPECT_TRUE(g_LocalPlayer->IsWaiting());
    client->Say("hello all");
    BothStep();
    // The say travels through the server and comes back under the name the client joined with.
    EXPECT_TRUE(Has(g_Printed, "Alice : hello all"));
}

// The status display's lamps read the game server and the client themselves.
TEST_F(ClientLoopbackTest, StatusLampsShowTheOpenGameAndTheConnection) {
    platform::LockGuard guard(*g_FrameLock);
    // The server lamp follows whether a game is open and the client lamp whether the client is
    // connected. Both go dark once the globals are cleared, whatever the objects' state.
    EXPECT_TRUE(IsServerLampLit());
    EXPECT_FALSE(IsClientLampLit());
    client->Connect("127.0.0.1", "mrjh", "vez", "Alice", 1);
    ASSERT_TRUE(client->IsConnected());
    EXPECT_TRUE(IsClientLampLit());
    client->Disconnect();
    EXPECT_FALSE(IsClientLampLit());
    server->CloseGame();
    EXPECT_FALSE(IsServerLampLit());
    EXPECT_TRUE(server->CreateGame("arena"));
    EXPECT_TRUE(IsServerLampLit());
    g_UDPServer = nullptr;
    g_UDPClient = nullptr;
    EXPECT_FALSE(IsServerLampLit());
    EXPECT_FALSE(IsClientLampLit());
}

}  // namespace
}  // namespace client_test
