// Datagrams a hostile or broken peer sends: the server refuses them and
// keeps running, and a flood cannot grow its queue without bound.
#include <cstring>

#include "server_support.h"
#include "support/test_support.h"

namespace server_test {
namespace {

TEST_F(ServerTest, UnknownSendersAreIgnored) {
    RawClient stranger(kClientB, port);
    PacketBuffer out;
    stranger.Send(out, Packet_BuildString(out, CODE_SETNAME, "mallory"));
    stranger.Send(out, Packet_BuildCode(out, CODE_READY));
    stranger.Send(out, Packet_BuildVectors(out, CODE_SHOT, Vec3(), Vec3(0, 0, 1)));
    stranger.Send(out, Packet_BuildCode(out, CODE_LEAVE));
    Apply(4);
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
        EXPECT_TRUE(server->GetPlayer(i)->m_Name.empty());
        EXPECT_TRUE(server->GetPlayer(i)->IsDead());
    }
}

TEST_F(ServerTest, MalformedAndOutOfRangeMessagesAreRefused) {
    auto a = Join(kClientA, "alice");
    Ready(*a);
    CPlayer* p = server->GetPlayer(0);
    ASSERT_TRUE(p->IsAlive());
    const Vec3 position = p->Position;
    const int32_t rounds = p->GetCurrentWeapon()->m_Rounds;

    PacketBuffer out;
    // Lists too short for their message.
    a->Send(out, Packet_BuildCode(out, CODE_SAY));
    a->Send(out, Packet_BuildCode(out, CODE_SETNAME));
    a->Send(out, Packet_BuildCode(out, CODE_SELECTWEAPON));
    a->Send(out, Packet_BuildCode(out, CODE_SHOT));
    a->Send(out, Packet_BuildZeroCount(out, CODE_SPECIALMOVE));
    a->Send(out, Packet_BuildZeroCount(out, CODE_SETCHARACTER));
    a->Send(out, Packet_BuildZeroCount(out, CODE_PLAYERSTATE));
    // Values out of range, and vectors that are not numbers.
    a->Send(out, Packet_BuildString(out, CODE_SELECTWEAPON, "99999999999999999999"));
    a->Send(out, Packet_BuildString(out, CODE_SELECTWEAPON, "-1"));
    const int32_t move = 7;
    a->Send(out, Packet_BuildInts(out, CODE_SPECIALMOVE, &move, 1));
    const float inf = std::numeric_limits<float>::infinity();
    a->Send(out, Packet_BuildVectors(out, CODE_SHOT, Vec3(inf, 0, 0), Vec3(0, 0, 1)));
    a->Send(out, Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, Vec3(), Vec3(std::nanf(""), 0, 0), Vec3()));
    // Broken framing: a count running past the end, a negative count, a bare byte.
    uint8_t raw[16] = {};
    const int32_t code = CODE_SHOT, count = 200;
    std::memcpy(raw, &code, 4);
    std::memcpy(raw + 4, &count, 4);
    a->SendRaw(raw, 12);
    const int32_t negative = -3;
    std::memcpy(raw + 4, &negative, 4);
    a->SendRaw(raw, 8);
    a->SendRaw(raw, 1);
    // Codes only the server sends, and unknown ones.
    a->Send(out, Packet_BuildInts(out, CODE_RESULT, &count, 1));
    a->Send(out, Packet_BuildCode(out, 12345));
    Apply(14);

    EXPECT_EQ(p->Position, position);
    EXPECT_EQ(p->GetCurrentWeapon()->m_Rounds, rounds);
    EXPECT_EQ(p->m_Shots, 0);
    EXPECT_EQ(p->GetCurrentSlot(), 0);
    EXPECT_EQ(p->m_SwitchCountdown, 0);
    EXPECT_EQ(p->m_Name, "alice");
    EXPECT_TRUE(p->IsAlive());
    // It still answers.
    a->Receive(50);
    a->Send(out, Packet_BuildCode(out, CODE_QUERYSTATE));
    Apply();
    EXPECT_NE(Find(a->Receive(200, CODE_QUERYRESULT), CODE_QUERYRESULT), nullptr);
}

TEST_F(ServerTest, FloodIsBounded) {
    auto a = Join(kClientA, "alice");
    PacketBuffer out;
    const int length = Packet_BuildString(out, CODE_SETNAME, std::string(200, 'x'));
    for (int i = 0; i < 3000; ++i) a->Send(out, length);
    for (int i = 0; i < 50 && server->QueuedMessages() < CUDPServer::kMaxQueuedMessages; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The receive thread goes on draining the socket while the queue is applied.
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(server->QueuedMessages(), CUDPServer::kMaxQueuedMessages);
        server->ApplyReceived();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(server->GetPlayer(0)->m_Name, std::string(200, 'x'));
}

// Chat goes to every peer's terminal and log: it is relayed, and printed by
// the server's debug lines, without control bytes, its CP932 text whole.
TEST_F(ServerTest, ChatIsRelayedAndPrintedWithoutControlBytes) {
    auto a = Join(kClientA, "alice");
    auto b = Join(kClientB, "bob");
    b->Receive(50);
    server->ToggleDebugMode();
    torvi_test::PrintCapture printed;
    PacketBuffer out;
    a->Send(out, Packet_BuildString(out, CODE_SAY, "hi\n[Server]: forged\x1b[2J\x07 \x83\x5c\x82\xa0;,"));
    Apply();
    const std::vector<Message> got = b->Receive(200, CODE_SAY);
    const Message* say = Find(got, CODE_SAY);
    ASSERT_NE(say, nullptr);
    ASSERT_EQ(say->args.A.size(), 2u);
    EXPECT_EQ(say->args.A[1], "hi[Server]: forged[2J \x83\x5c\x82\xa0;,");
    bool echoed = false;
    for (const std::string& l : printed.Lines()) {
        echoed |= l.find("forged[2J") != std::string::npos;
        for (unsigned char c : l) EXPECT_FALSE(c < 0x20 || c == 0x7F) << l;
    }
    EXPECT_TRUE(echoed);
}

// Peers whose addresses vanished fail every datagram sent to them: the log
// hears of it a few times a second, not once per datagram.
TEST_F(ServerTest, FailedSendsAreLoggedAtALimitedRate) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 12; ++i) clients.push_back(Join(0x7F000010 + i, "gone"));
    torvi_test::PrintCapture printed;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) server->GetPlayer(i)->m_PeerAddress.port = 0;  // no datagram reaches port 0
    const platform::NetAddress gone = server->GetPlayer(0)->m_PeerAddress;
    for (int step = 0; step < 120; ++step) {
        Steps(1);
        server->SendCode(&gone, CODE_RELOADED);  // one to one peer
        server->SendCode(nullptr, CODE_RELOADED);  // one to every peer
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t failures = 0, summaries = 0;
    for (const std::string& l : printed.Lines()) {
        failures += l == "[Server]: Failure to Send_core." || l == "[Client]: Failure to Send_core Broadcast.";
        summaries += l.find("failed sends not shown") != std::string::npos;
    }
    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 2 * size_t(seconds + 1));
    EXPECT_LE(summaries, size_t(seconds + 1));
}

TEST_F(ServerTest, JoinsBeyondSixteenSlotsAreRefused) {
    std::vector<std::unique_ptr<RawClient>> clients;
    PacketBuffer out;
    for (int i = 0; i < CUDPServer::kSlotCount + 2; ++i) {
        clients.push_back(std::make_unique<RawClient>(0x7F000010 + i, port));
        clients.back()->Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "n"));
    }
    Apply(CUDPServer::kSlotCount + 2);
    for (int i = 0; i < CUDPServer::kSlotCount; ++i)
        EXPECT_EQ(server->GetPlayer(i)->m_PeerAddress, clients[i]->address());
    // The last ones heard nothing back.
    EXPECT_EQ(Find(clients.back()->Receive(100), CODE_YOURID), nullptr);
}

TEST_F(ServerTest, CloseAndReopen) {
    auto a = Join(kClientA, "alice");
    server->CloseGame();
    EXPECT_FALSE(server->IsOpen());
    EXPECT_FALSE(server->GetPlayer(0)->HasPeer());
    EXPECT_FALSE(server->CreateGame("../escape"));
    EXPECT_FALSE(server->IsOpen());
    ASSERT_TRUE(server->CreateGame("arena"));
    EXPECT_TRUE(server->IsOpen());
    // Creating again closes the first game.
    ASSERT_TRUE(server->CreateGame("arena"));
    EXPECT_TRUE(server->IsOpen());
}

}  // namespace
}  // namespace server_test
