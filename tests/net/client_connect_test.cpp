// The client against a fake server on loopback: the join handshake, the
// failed wait, chat, disconnecting and messages applied between steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "client_support.h"
#include "world/weapon.h"

namespace client_test {
namespace {

// The fake server answers the query with one player of eight, then must receive exactly three
// datagrams in order: the join with its two strings, the name, then the character type.
TEST_F(ClientTest, ConnectQueriesThenJoinsWithNameAndCharacter) {
    FakeServer server;
    client->SetServerPort(server.port());
    client->Connect("127.0.0.1", "join", "hello", "Alice", 2);
    ASSERT_TRUE(client->IsConnected());
    EXPECT_EQ(client->GetQuery().players, 1u);
    EXPECT_EQ(client->GetQuery().maxPlayers, 8u);
    EXPECT_EQ(client->GetQuery().sendTime, CUDPClient::kAllOnes);
    // On loopback the measured round trip of the query is expected to stay well under a second.
    EXPECT_LT(client->GetQuery().roundTrip, 1000u);
    EXPECT_TRUE(Has(g_Printed, " -> Connected."));

    // WaitFor can return fewer datagrams than asked for, so the size is asserted before any index
    // is read.
    std::vector<Received> got = server.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, CODE_JOIN);
    ASSERT_EQ(got[0].args.A.size(), 2u);
    EXPECT_EQ(got[0].args.A[0], "hello");  // the second join word
    EXPECT_EQ(got[0].args.A[1], "Alice");
    EXPECT_EQ(got[1].code, CODE_SETNAME);
    EXPECT_EQ(got[1].args.A[0], "Alice");
    EXPECT_EQ(got[2].code, CODE_SETCHARACTER);
    ASSERT_EQ(got[2].args.C.size(), 1u);
    EXPECT_EQ(got[2].args.C[0], 2);
    // Once joined, the local player carries the requested character type and is of the network
    // kind.
    EXPECT_EQ(g_LocalPlayer->m_CharacterType, 2);
    EXPECT_EQ(g_LocalPlayer->m_Kind, CPlayer::kKindNetwork);
}

// Connect runs here with the frame lock already held, as it would from inside a step. It must
// still receive the query's answer and must leave the lock held by the caller.
TEST_F(ClientTest, ConnectWhileHoldingTheFrameLockStillGetsTheAnswer) {
    FakeServer server;
    client->SetServerPort(server.port());
    platform::LockGuard guard(*g_FrameLock);
    client->Connect("127.0.0.1", "join", "hello", "Alice", 1);
    EXPECT_TRUE(client->IsConnected());
    EXPECT_TRUE(g_FrameLock->HeldByCaller());
}

// FakeServer(false) stays silent. Connect must block for about the whole connect wait, at least
// 900 ms but under 5000, then print the failure and the disconnect and load the title level.
TEST_F(ClientTest, NoAnswerFailsAfterAboutASecondAndReturnsToTheTitle) {
    FakeServer server(false);
    client->SetServerPort(server.port());
    auto start = std::chrono::steady_clock::now();
    client->Connect("127.0.0.1", "join", "hello", "Alice", 1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(client->IsConnected());
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(Has(g_Printed, " -> Connection Failed."));
    EXPECT_TRUE(Has(g_Printed, " -> Disconnected."));
    EXPECT_TRUE(Has(g_Calls, "load os"));
    // The query, asked again within the wait (one may be lost), then the
    // leave of the failed connection (twice, for the same reason).
    std::vector<Received> got = server.WaitFor(6);
    // At least four datagrams means at least two queries before the two leaves.
    ASSERT_GE(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].code, i + 2 < got.size() ? CODE_QUERYSTATE : CODE_LEAVE) << i;
}

// An empty host, an empty name and all-null strings each return without connecting. A host under
// the reserved .invalid domain cannot resolve, and a failure line is expected to be printed.
TEST_F(ClientTest, BadArgumentsAndUnknownHostsDoNotConnect) {
    client->Connect("", "join", "hello", "Alice", 1);
    client->Connect("127.0.0.1", "join", "hello", "", 1);
    client->Connect(nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_FALSE(client->IsConnected());
    client->Connect("no.such.host.invalid", "join", "hello", "Alice", 1);
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(Has(g_Printed, " -> Failure."));
}

// Connecting while already connected must first send the two leaves to the old server and return
// to the title.
TEST_F(ClientTest, ReconnectingLeavesTheOldServerFirst) {
    FakeServer first, second;
    ConnectTo(first);
    ConnectTo(second);
    std::vector<Received> got = first.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const Received& r : got) EXPECT_EQ(r.code, CODE_LEAVE);
    EXPECT_TRUE(Has(g_Calls, "load os"));
}

TEST_F(ClientTest, DisconnectSendsLeaveAndLoadsTheTitle) {
    FakeServer server;
    ConnectTo(server);
    client->Disconnect();
    EXPECT_FALSE(client->IsConnected());
    // Twice, as a lost leave would hold the slot.
    std::vector<Received> got = server.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const Received& r : got) EXPECT_EQ(r.code, CODE_LEAVE);
    // Once the connection is closed, the listen thread is expected to report a failed receive.
    EXPECT_TRUE(Has(g_Printed, "CUDPClient::ListenThread::Failure to Recv."));
    EXPECT_TRUE(Has(g_Calls, "load os"));
    // A second disconnect only says so; sends do nothing now.
    client->Disconnect();
    EXPECT_TRUE(Has(g_Printed, " -> Not Connected."));
    client->SendCode(CODE_READY);
    // The send after disconnecting adds nothing, so the server still holds only the two leaves.
    EXPECT_EQ(server.WaitFor(3).size(), 2u);
}

// IllegalDisconnect drops the connection silently: no leave reaches the server and no title level
// is loaded.
TEST_F(ClientTest, IllegalDisconnectSendsNothingAndKeepsTheLevel) {
    FakeServer server;
    ConnectTo(server);
    client->IllegalDisconnect();
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(server.WaitFor(1).empty());
    EXPECT_FALSE(Has(g_Calls, "load os"));
}

TEST_F(ClientTest, ChatGoesOutAndComesBackAsNameAndText) {
    FakeServer server;
    ConnectTo(server);
    client->Say("hi there");
    std::vector<Received> got = server.WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, CODE_SAY);
    EXPECT_EQ(got[0].args.A[0], "hi there");

    PacketBuffer buf;
    // A say from the server carries two strings, the speaker's name and the text, and prints as
    // "name : text".
    server.Send(buf, Packet_BuildStrings(buf, CODE_SAY, "Bob", "hello"));
    // With the debug trace switched on for this step, the client also prints a line for the
    // received say packet.
    client->ToggleDebug();
    Step();
    EXPECT_TRUE(Has(g_Printed, "Bob : hello"));
    EXPECT_TRUE(Has(g_Printed, " -> Client: Received Say Packet - Bob: hello"));
}

TEST_F(ClientTest, SendersLayOutTheirBodies) {
    FakeServer server;
    ConnectTo(server);
    // The senders reach the client through g_UDPClient and the installed net hooks. All three
    // globals are reset afterwards so no later test sends through this client.
    InstallClientNet();
    g_UDPClient = client;
    g_PlayerNet.SendPlayerState(Vec3(1, 2, 3), Vec3(0, 0, 1), Vec3(0, -1, 0));
    g_PlayerNet.SendSpecialMove(2);
    g_PlayerNet.SendReload();
    g_PlayerNet.SendSelectWeapon("1");
    g_WeaponNet.SendShot(Vec3(4, 5, 6), Vec3(1, 0, 0));
    g_UDPClient = nullptr;
    g_PlayerNet = CPlayerNet();
    g_WeaponNet = CWeaponNet();
    std::vector<Received> got = server.WaitFor(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].code, CODE_PLAYERSTATE);
    ASSERT_EQ(got[0].args.D.size(), 3u);
    // The player state carries three vectors, the first being the position (1, 2, 3).
    EXPECT_EQ(got[0].args.D[0].y, 2.0f);
    EXPECT_EQ(got[1].code, CODE_SPECIALMOVE);
    EXPECT_EQ(got[1].args.C[0], 2);
    EXPECT_EQ(got[2].code, CODE_RELOAD);
    EXPECT_EQ(got[3].code, CODE_SELECTWEAPON);
    EXPECT_EQ(got[3].args.A[0], "1");
    EXPECT_EQ(got[4].code, CODE_SHOT);
    ASSERT_EQ(got[4].args.B.size(), 6u);
    // A shot is six words, two vectors of three; PacketWordVec3 at offset 0 reads the first, whose
    // z is 6.
    EXPECT_EQ(PacketWordVec3(got[4].args.B, 0).z, 6.0f);
}

// Datagrams arrive on the listen thread and only queue; the 100 ms sleep lets them arrive, yet
// nothing changes until Step applies them under the frame lock.
TEST_F(ClientTest, MessagesWaitForTheStepAndApplyUnderTheFrameLock) {
    FakeServer server;
    ConnectTo(server);
    PacketBuffer buf;
    server.Send(buf, Packet_BuildWord(buf, CODE_YOURID, 3));
    server.Send(buf, Packet_BuildWords(buf, CODE_VITALS, 3, 55, 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Nothing happens on the listen thread: the step applies it.
    EXPECT_EQ(g_Players[3]->m_HitPoints, 0);
    EXPECT_EQ(g_LocalPlayer->m_LocalId, -1);
    Step();
    // CODE_YOURID 3 sets the local id, so the vitals for slot 3 then reach both the copy in slot 3
    // and the local player.
    EXPECT_EQ(g_LocalPlayer->m_LocalId, 3);
    EXPECT_EQ(g_Players[3]->m_HitPoints, 55);
    EXPECT_EQ(g_Players[3]->m_Gauge, 7);
    EXPECT_EQ(g_LocalPlayer->m_HitPoints, 55);
}

// A socket bound to another loopback address sends a valid vitals datagram to the client's
// address, and the client must not apply it.
TEST_F(ClientTest, DatagramsFromAnotherAddressAreIgnored) {
    FakeServer server;
    ConnectTo(server);
    platform::UdpSocket stranger;
    ASSERT_TRUE(stranger.Open());
    ASSERT_TRUE(stranger.Bind(platform::NetAddress{0x7F000002u, 0}));
    PacketBuffer buf;
    stranger.SendTo(buf, Packet_BuildWords(buf, CODE_VITALS, 4, 66, 1), server.peer());
    Step();
    EXPECT_EQ(g_Players[4]->m_HitPoints, 0);
}

// A result ends the connection in the same step that applies it. The vitals queued behind it are
// never applied, the result hooks still run, and two leaves go out.
TEST_F(ClientTest, ResultEndsTheConnectionAndDropsLaterMessages) {
    FakeServer server;
    ConnectTo(server);
    PacketBuffer buf;
    const int32_t v[6] = {90, 10, 2, 4, 55, 1};
    server.Send(buf, Packet_BuildInts(buf, CODE_RESULT, v, 6));
    server.Send(buf, Packet_BuildWords(buf, CODE_VITALS, 5, 77, 1));
    Step();
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(g_Players[5]->m_HitPoints, 0);
    EXPECT_TRUE(Has(g_Calls, "result 90 1"));
    EXPECT_TRUE(Has(g_Calls, "event 2"));
    EXPECT_TRUE(Has(g_Calls, "record end 6"));
    std::vector<Received> got = server.WaitFor(2);
    ASSERT_EQ(got.size(), 2u);
    for (const Received& r : got) EXPECT_EQ(r.code, CODE_LEAVE);
    // The next disconnect finds nothing left to close.
    client->Disconnect();
    EXPECT_TRUE(Has(g_Printed, " -> Not Connected."));
}


TEST_F(ClientTest, AStepAppliesItsBudgetAndTheRestWaits) {
    FakeServer server;
    ConnectTo(server);
    PacketBuffer buf;
    // Sending forty more than one step's budget makes the split visible.
    const int total = static_cast<int>(CUDPClient::kStepBudget) + 40;
    for (int i = 0; i < total; ++i) {
        server.Send(buf, Packet_BuildStrings(buf, CODE_SETNAME, "1", "n" + std::to_string(i)));
        if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no loss on loopback
    }
    // Every datagram queued before the first step, however slow the receive thread is today.
    for (int waited = 0; waited < 500 && client->QueuedCount() < static_cast<size_t>(total); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // All of them must be queued before the first step, or the split below would not be exact.
    ASSERT_EQ(client->QueuedCount(), static_cast<size_t>(total));
    Step();
    // The first step applies exactly kStepBudget messages in arrival order, so the last name slot
    // 1 takes is n(kStepBudget - 1). The second step applies the remaining forty, ending at
    // n(total - 1).
    EXPECT_EQ(g_Players[1]->m_Name, "n" + std::to_string(CUDPClient::kStepBudget - 1));
    Step();
    EXPECT_EQ(g_Players[1]->m_Name, "n" + std::to_string(total - 1));
}

TEST_F(ClientTest, DroppedDatagramsAreCountedAndLoggedAtMostOnceASecond) {
    FakeServer server;
    ConnectTo(server);
    platform::UdpSocket stranger;
    ASSERT_TRUE(stranger.Open());
    ASSERT_TRUE(stranger.Bind(platform::NetAddress{0x7F000002u, 0}));
    // Each raw datagram is 12 bytes: the code, a count of 200, then four zero bytes. That is far
    // short of the 800 bytes two hundred words would need, so every one fails to decode.
    uint8_t raw[12] = {};
    const int32_t code = CODE_VITALS, count = 200;  // a count that runs past the datagram
    std::memcpy(raw, &code, 4);
    std::memcpy(raw + 4, &count, 4);
    PacketBuffer buf;
    const int valid = Packet_BuildWords(buf, CODE_VITALS, 4, 66, 1);
    // Three hundred malformed datagrams come from the server and three hundred valid ones from
    // another address, and every one must be dropped.
    for (int i = 0; i < 300; ++i) {
        server.Send(raw, sizeof raw);
        stranger.SendTo(buf, valid, server.peer());
    }
    Step();
    EXPECT_GE(client->DroppedCount(), 200u);
    size_t lines = 0;
    {
        std::lock_guard<std::mutex> guard(g_Mutex);
        for (const std::string& l : g_Printed) lines += l.find("dropped") != std::string::npos;
    }
    // However many are dropped in one step, at most two "dropped" lines may be printed. The decode
    // failures must not reach the log file either.
    EXPECT_LE(lines, 2u);
    EXPECT_EQ(dir.Read("log/torvi.txt").find("Packet_Decode"), std::string::npos);
    EXPECT_EQ(g_Players[4]->m_HitPoints, 0);
}

TEST_F(ClientTest, NamesFromTheServerAreCleaned) {
    FakeServer server;
    ConnectTo(server);
    PacketBuffer buf;
    server.Send(buf, Packet_BuildStrings(buf, CODE_SETNAME, "2", "x;Chain,os\x01\x81"));
    server.Send(buf, Packet_BuildStrings(buf, CODE_SAY, "B;ob\x02", "hi"));
    Step();
    // The semicolon and the bytes 0x01 and 0x81 are removed from the name while the comma stays;
    // the speaker's name in the say is cleaned the same way to "Bob".
    EXPECT_EQ(g_Players[2]->m_Name, "xChain,os");
    EXPECT_TRUE(Has(g_Printed, "Bob : hi"));
}

// Ticks and steps the client for `ms` milliseconds of real time, as the
// frame loop does, with `each` run before every step.
template <class F>
void RunFor(CUDPClient* client, int ms, F each) {
    // Each loop pass sleeps 20 ms, so 900 ms gives roughly 45 ticks.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        each();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // `each` runs outside the frame lock, as the server does. Only ProcessMessages and then
        // Tick run under it, in that order.
        platform::LockGuard guard(*g_FrameLock);
        client->ProcessMessages();
        client->Tick();
    }
}
// Counts the received datagrams carrying `code`.
size_t CountCode(const std::vector<Received>& got, int32_t code) {
    return size_t(std::count_if(got.begin(), got.end(), [code](const Received& r) { return r.code == code; }));
}

// A spawn, a reload and a weapon switch are asked for again and again until
// the server's answer comes, and no more after it.
TEST_F(ClientTest, RequestsAreRepeatedUntilTheServerAnswers) {
    struct Case {
        const char* name;
        int32_t code;
        // `ask` makes the request. `answer` builds the server's reply into the buffer and returns
        // its length.
        std::function<void(CUDPClient*)> ask;
        std::function<int(PacketBuffer&)> answer;
    };
    // Floats travel as their raw 32-bit patterns, so F copies the bits into a word.
    auto F = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    const Case cases[] = {
        {"spawn", CODE_READY, [](CUDPClient* c) { c->RequestSpawn(); },
         [&](PacketBuffer& b) {
             PacketWriter w(b, CODE_SPAWN);
             // The count of 11 matches the words below: the id 3, the character type 1, then three
             // vectors of three floats with the position first.
             w.Count(11);
             for (uint32_t x : {3u, 1u, F(1), F(1), F(1), F(0), F(0), F(1), F(0), F(0), F(0)}) w.Word(x);
             return w.Length();
         }},
        {"reload", CODE_RELOAD, [](CUDPClient* c) { c->RequestReload(); },
         [](PacketBuffer& b) { return Packet_BuildCode(b, CODE_RELOADED); }},
        {"weapon", CODE_SELECTWEAPON, [](CUDPClient* c) { c->RequestWeapon("1"); },
         [](PacketBuffer& b) { return Packet_BuildWords(b, CODE_SELECTSLOT, 3, 1); }},
    };
    // Each case gets a fresh server and ends with Disconnect, so the next case connects anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        ConnectTo(server);
        PacketBuffer buf;
        server.Send(buf, Packet_BuildWord(buf, CODE_YOURID, 3));
        // Applying CODE_YOURID first gives the local player an id, so requests go out for slot 3.
        Step();
        // A spawn is asked for between lives, a reload in play (a death ends it).
        if (c.code == CODE_READY)
            g_LocalPlayer->Deactivate();
        else
            g_LocalPlayer->Activate();
        c.ask(client);
        RunFor(client, 900, [] {});
        // 900 ms of ticks without an answer must produce at least three copies of the request.
        EXPECT_GE(CountCode(server.WaitFor(0), c.code), 3u) << "not repeated";
        server.Send(buf, c.answer(buf));
        Step();
        // Dropping what the server recorded so far makes the count below cover only datagrams sent
        // after the answer was applied.
        server.Forget();
        RunFor(client, 600, [] {});
        EXPECT_EQ(CountCode(server.WaitFor(0), c.code), 0u) << "repeated after its answer";
        client->Disconnect();
    }
}

// A server that says nothing but answers queries (its host opened another
// game on the port) is not this game: the client leaves it with a line. While
// states come, a copy the states stop naming leaves, and the client, with
// nothing else to say, tells the server it is there.
TEST_F(ClientTest, CopiesAndServersThatFallSilentAreLeft) {
    FakeServer server;
    ConnectTo(server);
    PacketBuffer buf;
    server.Send(buf, Packet_BuildWord(buf, CODE_YOURID, 3));
    server.Send(buf, Packet_BuildString(buf, CODE_MAP, "arena"));
    // Slots 6 and 7 become copies in play, so the states can name them.
    for (int id : {6, 7}) g_Players[id]->Activate();
    auto state = [&](int32_t id) {
        const int32_t v[3] = {id, 50, 0};
        server.Send(buf, Packet_BuildInts(buf, CODE_PLAYERSTATE, v, 3));
    };
    RunFor(client, 1500, [&] {
        state(6);
        state(7);
    });
    EXPECT_TRUE(g_Players[6]->IsAlive());
    // The query count before the quiet stretch, so only keep-alive queries are counted next.
    const int queries = server.queries();
    // For three seconds only slot 7 is named. Slot 6 must be taken out, while the connection holds
    // and the otherwise silent client queries the server at least twice.
    RunFor(client, 3000, [&] { state(7); });
    EXPECT_TRUE(g_Players[6]->IsDead()) << "a copy no state names stays";
    EXPECT_TRUE(g_Players[7]->IsAlive());
    EXPECT_TRUE(client->IsConnected());
    EXPECT_GE(server.queries() - queries, 2) << "no keep-alive";
    // With no states at all for 5.5 s, the client must give up, print the line naming the host and
    // load the title.
    RunFor(client, 5500, [] {});
    EXPECT_FALSE(client->IsConnected());
    EXPECT_TRUE(Has(g_Printed, " -> Lost the connection: 127.0.0.1 no longer plays this game."));
    EXPECT_TRUE(Has(g_Calls, "load os"));
}

// CODE_LOCALSTATE 2 takes the client out of the game: before any id the
// server had no slot for it (the game is full), after one its host closed
// the game. Either way it says which and goes back to the title.
TEST_F(ClientTest, RemovedFromTheGameTheClientSaysWhyAndLeaves) {
    struct Case {
        bool hadId;
        const char* line;
    };
    // Whether CODE_YOURID came before the removal selects which of the two lines is printed.
    for (const Case& c : {Case{false, " -> Can't join 127.0.0.1: the game is full."},
                          Case{true, " -> The host at 127.0.0.1 closed the game."}}) {
        SCOPED_TRACE(c.line);
        FakeServer server;
        ConnectTo(server);
        PacketBuffer buf;
        if (c.hadId) server.Send(buf, Packet_BuildWord(buf, CODE_YOURID, 3));
        const int32_t removed = 2;
        server.Send(buf, Packet_BuildInts(buf, CODE_LOCALSTATE, &removed, 1));
        Step();
        EXPECT_FALSE(client->IsConnected());
        EXPECT_TRUE(Has(g_Printed, c.line));
        EXPECT_TRUE(Has(g_Calls, "load os"));
        // Removal also leaves the local player dead.
        EXPECT_TRUE(g_LocalPlayer->IsDead());
    }
}

}  // namespace
}  // namespace client_test
