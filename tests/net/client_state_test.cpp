// What the client keeps of the server's word across a lossy link: times
// another thread stores, special-move timers told out of order, a level told
// twice, and what a new connection keeps of the last game.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "client_support.h"

namespace client_test {
namespace {

// The client's clock, moved by hand: a time the listen thread stores can be
// made later than the reading the main thread took before it.
std::atomic<uint32_t> s_NowMs{0};
uint32_t FakeNowMs() { return s_NowMs; }

class ClientClockTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        client->m_Clock = FakeNowMs;
    }
    // The frame loop's step: what came, then the client's own checks.
    void Tick() {
        platform::LockGuard guard(*g_FrameLock);
        client->ProcessMessages();
        client->Tick();
    }
    // A datagram of the game that the listen thread hears at `at`.
    void HearAt(FakeServer& server, uint32_t at) {
        s_NowMs = at;
        PacketBuffer buf;
        server.Send(buf, Packet_BuildZeroCount(buf, CODE_HITNOTIFY));
        for (int i = 0; i < 200 && client->QueuedCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(client->QueuedCount(), 1u);
    }
};

// The main thread reads the clock, and before it checks the silence the
// listen thread stores a later time (the main thread held up between the
// two): that is no silence, however much later, at any point of the
// clock's wrap. Five silent seconds after that time the server is still left.
TEST_F(ClientClockTest, ATimeHeardAfterTheClockWasReadIsNoSilence) {
    for (const uint32_t base : {0x00010000u, 0xFFFFF000u, 0xFFFFFFFFu}) {
        for (const uint32_t lead : {1u, 40u, 1000u, CUDPClient::kSilenceLimitMs - 1}) {
            SCOPED_TRACE("clock " + std::to_string(base) + ", heard " + std::to_string(lead) + " ms after");
            s_NowMs = base;
            FakeServer server;
            ConnectTo(server);
            server.SetAnswering(false);
            HearAt(server, base + lead);
            s_NowMs = base;
            Tick();
            ASSERT_TRUE(client->IsConnected()) << "left on a time heard after the reading";
            s_NowMs = base + lead + CUDPClient::kSilenceLimitMs - 1;
            Tick();
            ASSERT_TRUE(client->IsConnected()) << "left before five silent seconds";
            s_NowMs = base + lead + CUDPClient::kSilenceLimitMs;
            Tick();
            EXPECT_FALSE(client->IsConnected()) << "a server silent for five seconds stays";
            EXPECT_TRUE(Has(g_Printed, " -> Lost the connection: no answer from 127.0.0.1 for 5 seconds."));
            std::lock_guard<std::mutex> guard(g_Mutex);
            g_Printed.clear();
        }
    }
}

// The same for the answer to a query: a server silent for five seconds
// that answered a query (stored after the reading) is told apart from one
// that answers nothing.
TEST_F(ClientClockTest, AnAnswerHeardAfterTheClockWasReadStillCounts) {
    for (const uint32_t base : {0x00010000u, 0xFFFFF000u}) {
        SCOPED_TRACE(base);
        s_NowMs = base;
        FakeServer server;
        ConnectTo(server);
        const uint32_t silent = base + CUDPClient::kSilenceLimitMs + 1000;
        s_NowMs = silent + 40;
        client->SendCode(CODE_QUERYSTATE);
        for (int i = 0; i < 200 && client->QueuedCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(client->QueuedCount(), 1u) << "no answer came";
        s_NowMs = silent;
        Tick();
        EXPECT_FALSE(client->IsConnected());
        EXPECT_TRUE(Has(g_Printed, " -> Lost the connection: 127.0.0.1 no longer plays this game."));
        std::lock_guard<std::mutex> guard(g_Mutex);
        g_Printed.clear();
    }
}

// ---- special-move timers ----

class ClientTimersTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        g_LocalPlayer->m_LocalId = 3;
    }
    void Timers(int32_t id, int32_t second, int32_t third, int32_t first, const uint32_t* stamp) {
        PacketBuffer buf;
        const int32_t v[4] = {id, second, third, first};
        Apply(buf, stamp ? Packet_BuildStampedInts(buf, CODE_SPECIALTIMERS, v, 4, *stamp)
                         : Packet_BuildInts(buf, CODE_SPECIALTIMERS, v, 4));
    }
};

// A move's start, a repeat while it runs and its end reach a client in any
// order (a datagram held on the way past the ones sent after it): the client
// keeps the newest word, so a start or repeat that comes after the end
// restarts nothing, for the local player and a copy alike, across the
// stamp's wrap. A next move's start is newer than all of them. Words of an
// older server carry no stamp and are taken as they come.
TEST_F(ClientTimersTest, TheNewestWordOfAMoveStandsWhateverOrderItComesIn) {
    struct Word {
        uint32_t stamp;
        int32_t first;  // move 3's timer
    };
    const uint32_t base = 0xFFFFFFFEu;
    const Word sent[] = {{base + 1, 240}, {base + 2, 180}, {base + 3, 0}};  // start, repeat, end
    int order[] = {0, 1, 2};
    int orders = 0;
    do {
        for (const int32_t id : {3, 6}) {
            SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                         ", player " + std::to_string(id));
            delete client;  // a fresh connection takes its first word whatever its stamp
            client = new CUDPClient();
            CPlayer* p = id == 3 ? g_LocalPlayer : g_Players[id];
            p->m_SpecialMove = CPlayer::SpecialMove();
            for (int i : order) Timers(id, 0, 0, sent[i].first, &sent[i].stamp);
            EXPECT_FALSE(p->m_SpecialMove.Running()) << "a word older than the end restarted the move";
            const uint32_t next = base + 4;
            Timers(id, 120, 0, 0, &next);
            EXPECT_EQ(p->m_SpecialMove.second, 120) << "the next move did not start";
            Timers(id, 0, 0, sent[1].first, &sent[1].stamp);
            EXPECT_EQ(p->m_SpecialMove.second, 120);
            EXPECT_EQ(p->m_SpecialMove.first, 0);
        }
        ++orders;
    } while (std::next_permutation(std::begin(order), std::end(order)));
    EXPECT_EQ(orders, 6);

    // An older server's words: each as it comes.
    Timers(6, 0, 0, 240, nullptr);
    EXPECT_EQ(g_Players[6]->m_SpecialMove.first, 240);
    Timers(6, 0, 0, 0, nullptr);
    EXPECT_EQ(g_Players[6]->m_SpecialMove.first, 0);
}

// ---- a new connection, its level ----

size_t CountCalls(const std::string& call) {
    std::lock_guard<std::mutex> guard(g_Mutex);
    return size_t(std::count(g_Calls.begin(), g_Calls.end(), call));
}

// A round's end leaves the local player in play behind the result, at its
// last place, and with its old id: a new connection starts with neither its
// body in play nor that id (a body in play is never placed by a spawn, and
// an old id would take another player's messages), until the server gives
// its own.
TEST_F(ClientTest, ANewConnectionKeepsNoBodyOrIdOfTheLastGame) {
    for (const int32_t oldId : {0, 5, 15}) {
        SCOPED_TRACE(oldId);
        FakeServer server;
        g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 1);
        g_LocalPlayer->Activate();
        g_LocalPlayer->SetPosition(Vec3(5, 1, 5));
        g_LocalPlayer->m_LocalId = oldId;
        ConnectTo(server);
        EXPECT_FALSE(g_LocalPlayer->IsAlive()) << "in play before its spawn";
        EXPECT_EQ(g_LocalPlayer->m_LocalId, -1);
        PacketBuffer buf;
        server.Send(buf, Packet_BuildWord(buf, CODE_YOURID, 2));
        Step();
        EXPECT_EQ(g_LocalPlayer->m_LocalId, 2);
        EXPECT_FALSE(g_LocalPlayer->IsAlive());
        client->Disconnect();
    }
}

// The level comes with the join's answer, which a lost id repeats, and may
// come late: the same level again is not loaded again under a player in
// play (a load takes every body out of play). The next connection loads it.
TEST_F(ClientTest, TheGamesLevelIsLoadedOnceAConnection) {
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        FakeServer server;
        ConnectTo(server);
        PacketBuffer buf;
        for (int i = 0; i < 3; ++i) server.Send(buf, Packet_BuildString(buf, CODE_MAP, "arena"));
        Step();
        EXPECT_EQ(CountCalls("load arena"), size_t(connection));
        client->Disconnect();
    }
}

}  // namespace
}  // namespace client_test
