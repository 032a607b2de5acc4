// The client's side of a reload: the request it repeats names itself, only
// the answer naming it ends the asking, and a death ends both the reload
// and the asking, so that the next life fires as soon as its spawn's lock ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "client_support.h"
#include "world/weapon.h"

namespace client_test {
namespace {

class ClientReloadTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        InstallClientNet();
        g_UDPClient = client;
    }
    void TearDown() override {
        g_UDPClient = nullptr;
        g_PlayerNet = CPlayerNet();
        g_WeaponNet = CWeaponNet();
        ClientTest::TearDown();
    }
    // Joined as slot 3 with the rifle, in play.
    void InPlay(FakeServer& server) {
        ConnectTo(server, "Alice", 1);
        PacketBuffer buf;
        server.Send(buf, Packet_BuildWord(buf, CODE_YOURID, 3));
        Step();
        ASSERT_EQ(g_LocalPlayer->m_LocalId, 3);
        g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 1);
        g_LocalPlayer->Activate();
        ASSERT_TRUE(g_LocalPlayer->IsAlive());
        weapon = g_LocalPlayer->GetCurrentWeapon();
        ASSERT_NE(weapon, nullptr);
        server.Forget();
    }
    // Steps of the frame loop, `ms` of real time: the local player, the
    // messages, the client's repeats.
    void Run(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            platform::LockGuard guard(*g_FrameLock);
            client->ProcessMessages();
            client->Tick();
            g_LocalPlayer->Frame();
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) g_LocalPlayer->Frame();
    }
    // A shot, then the reload.
    void Reload() {
        ASSERT_EQ(g_LocalPlayer->Fire(), CWeapon::kFired);
        Frames(weapon->m_ShotInterval);
        g_LocalPlayer->Reload();
        ASSERT_TRUE(weapon->IsReloading());
    }
    static std::vector<Received> Of(const std::vector<Received>& got, int32_t code) {
        std::vector<Received> out;
        for (const Received& r : got)
            if (r.code == code) out.push_back(r);
        return out;
    }

    CWeapon* weapon = nullptr;
};

// The request carries its number and the weapon's slot, and so does each
// repeat; the next reload asked has another number. An answer naming
// another number (a late one of an earlier reload) leaves it asking; the
// answer naming it, or an older server's answer without a number, ends it.
TEST_F(ClientReloadTest, OnlyTheAnswerThatNamesTheRequestEndsTheAsking) {
    struct Case {
        const char* name;
        std::function<int(PacketBuffer&, uint32_t asked)> answer;
    };
    const Case cases[] = {
        {"its number", [](PacketBuffer& b, uint32_t n) { return Packet_BuildString(b, CODE_RELOADED, std::to_string(n)); }},
        {"no number", [](PacketBuffer& b, uint32_t) { return Packet_BuildCode(b, CODE_RELOADED); }},
    };
    uint32_t previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        InPlay(server);
        Reload();
        Run(700);
        std::vector<Received> asks = Of(server.WaitFor(1), CODE_RELOAD);
        ASSERT_GE(asks.size(), 3u) << "not repeated";
        ASSERT_EQ(asks[0].args.A.size(), 2u);
        uint32_t number = 0;
        ASSERT_TRUE(Packet_TextNumber(asks[0].args.A[0], number)) << asks[0].args.A[0];
        EXPECT_NE(number, previous) << "a new reload, the same number";
        previous = number;
        EXPECT_EQ(asks[0].args.A[1], "0");
        for (const Received& r : asks) {
            EXPECT_EQ(r.args.A[0], asks[0].args.A[0]) << "a repeat with another number";
            EXPECT_EQ(r.args.A[1], "0");
        }
        PacketBuffer buf;
        for (uint32_t other : {number - 1, number + 1}) server.Send(buf, Packet_BuildString(buf, CODE_RELOADED, std::to_string(other)));
        Run(100);
        server.Forget();
        Run(600);
        EXPECT_GE(Of(server.WaitFor(0), CODE_RELOAD).size(), 1u) << "another number's answer ended the asking";
        server.Send(buf, c.answer(buf, number));
        Run(100);
        server.Forget();
        Run(600);
        EXPECT_EQ(Of(server.WaitFor(0), CODE_RELOAD).size(), 0u) << "asked after its answer";
        client->Disconnect();
    }
}

// However its death is told (its fatal damage's hit points, a state without
// hit points, the server's word that it waits), a player killed while it
// reloads stops reloading and asking; its spawn, even in the same step as
// its death, gives it the full magazine with no reload running, so that it
// fires when the spawn's lock ends.
TEST_F(ClientReloadTest, ADeathEndsTheReloadAndItsAsking) {
    struct Case {
        const char* name;
        std::function<int(PacketBuffer&)> death;
        bool spawnAtOnce;
    };
    auto vitals = [](PacketBuffer& b) { return Packet_BuildWords(b, CODE_VITALS, 3, 0, 50); };
    auto state = [](PacketBuffer& b) {
        const int32_t v[3] = {3, 0, 50};
        return Packet_BuildInts(b, CODE_PLAYERSTATE, v, 3);
    };
    auto waiting = [](PacketBuffer& b) {
        const int32_t v = -1;
        return Packet_BuildInts(b, CODE_LOCALSTATE, &v, 1);
    };
    const Case cases[] = {
        {"vitals", vitals, false},  {"state", state, false},  {"waiting", waiting, false},
        {"vitals, spawn at once", vitals, true}, {"waiting, spawn at once", waiting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        InPlay(server);
        Reload();
        Frames(20);
        PacketBuffer buf;
        server.Send(buf, c.death(buf));
        auto spawn = [&] {
            PacketWriter w(buf, CODE_SPAWN);
            w.Count(11);
            w.Word(3);
            w.Word(1);
            for (const Vec3& v : {Vec3(30, 1, -30), Vec3(0, 0, 1), Vec3()}) w.WordVec3(v);
            server.Send(buf, w.Length());
        };
        if (c.spawnAtOnce) {
            spawn();
        } else {
            Step();
            EXPECT_FALSE(g_LocalPlayer->IsAlive());
            Run(100);
            EXPECT_FALSE(weapon->IsReloading()) << "reloads while dead";
            server.Forget();
            Run(700);
            EXPECT_EQ(Of(server.WaitFor(0), CODE_RELOAD).size(), 0u) << "asks for the reload of its last life";
            spawn();
        }
        Step();
        ASSERT_TRUE(g_LocalPlayer->IsAlive());
        EXPECT_FALSE(weapon->IsReloading()) << "the last life's reload holds the fire";
        EXPECT_EQ(weapon->m_Rounds, weapon->m_MagazineSize);
        server.Forget();
        Frames(g_LocalPlayer->m_InputLock);
        EXPECT_EQ(g_LocalPlayer->Fire(), CWeapon::kFired);
        Run(700);
        const std::vector<Received> got = server.WaitFor(1);
        EXPECT_EQ(Of(got, CODE_SHOT).size(), 1u);
        EXPECT_EQ(Of(got, CODE_RELOAD).size(), 0u) << "asks for the reload of its last life";
        client->Disconnect();
    }
}

}  // namespace
}  // namespace client_test
