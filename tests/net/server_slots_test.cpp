// The server owns each slot's state: what a peer may not reset or refill
// (its character in play, a repeated join), peers that fall silent, a full
// server, each seat's own result, and the repeats that mend what a lossy
// link dropped (living players' places, the opening, the round's end).
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "foundation/consolehooks.h"
#include "server_support.h"

namespace server_test {
namespace {

// The server's clocks, moved by hand.
int64_t s_NowNs = 0;
int64_t FakeNowNs() { return s_NowNs; }
uint32_t s_NowMs = 0;
uint32_t FakeNowMs() { return s_NowMs; }

constexpr int64_t kMs = 1000000;

// Every line printed, from any thread (the receive thread prints refusals).
class LineCapture {
public:
    LineCapture() : previous_(g_ConsolePrint) {
        s_Sink = this;
        g_ConsolePrint = [](const char* line) {
            std::lock_guard<std::mutex> lock(s_Lock);
            if (s_Sink) s_Sink->lines_.push_back(line ? line : "");
        };
    }
    ~LineCapture() {
        std::lock_guard<std::mutex> lock(s_Lock);
        g_ConsolePrint = previous_;
        s_Sink = nullptr;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(s_Lock);
        return lines_;
    }
    size_t Containing(const std::string& part) {
        size_t n = 0;
        for (const std::string& l : Lines()) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    static inline std::mutex s_Lock;
    static inline LineCapture* s_Sink = nullptr;
    std::vector<std::string> lines_;
    void (*previous_)(const char*);
};

const Message* SpawnOf(const std::vector<Message>& got, uint32_t id) {
    for (const Message& m : got)
        if (m.code == CODE_SPAWN && m.args.B.size() == 11 && m.args.B[0] == id) return &m;
    return nullptr;
}

// ---- a living slot's character, a repeated join ----

class ServerSlotTest : public TwoPlayerServerTest {
protected:
    void SetCharacter(RawClient& c, int32_t type) {
        PacketBuffer out;
        c.Send(out, Packet_BuildInts(out, CODE_SETCHARACTER, &type, 1));
        Apply();
    }
    // What a client sends when it joins, and again while its answer is missing.
    void JoinAgain(RawClient& c, const char* name) {
        PacketBuffer out;
        c.Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", name));
        c.Send(out, Packet_BuildString(out, CODE_SETNAME, name));
        const int32_t character = 1;
        c.Send(out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
        Apply(3);
    }
};

// In play, the character message would refill hit points, armour, gauge and
// every magazine: it changes nothing, and the peer is told the weapon it holds.
TEST_F(ServerSlotTest, ALivingSlotsSetCharacterChangesNothing) {
    BothAlive();
    ASSERT_NE(shooter->GetWeapon(2), nullptr);
    for (const int32_t type : {1, 0, 2, 7, -3}) {
        SCOPED_TRACE(type);
        shooter->m_HitPoints = 62;
        shooter->m_Armour = 3;
        shooter->m_Gauge = 1;
        for (int i = 0; i < 3; ++i) shooter->GetWeapon(i)->m_Rounds = i;
        shooter->SetActiveWeapon(shooter->GetWeapon(2));
        shooter->m_Kills = 4;
        shooter->m_Deaths = 5;
        const int16_t character = shooter->m_CharacterType;
        const Vec3 position = shooter->Position;
        a->Receive(30);
        SetCharacter(*a, type);
        EXPECT_TRUE(shooter->IsAlive());
        EXPECT_EQ(shooter->m_HitPoints, 62);
        EXPECT_EQ(shooter->m_Armour, 3);
        EXPECT_EQ(shooter->m_Gauge, 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(shooter->GetWeapon(i)->m_Rounds, i) << "magazine " << i;
        EXPECT_EQ(shooter->GetCurrentSlot(), 2);
        EXPECT_EQ(shooter->m_CharacterType, character);
        EXPECT_EQ(shooter->m_Kills, 4);
        EXPECT_EQ(shooter->m_Deaths, 5);
        EXPECT_EQ(shooter->Position, position);
        const std::vector<Message> got = a->Receive(200, CODE_SELECTSLOT);
        const Message* slot = Find(got, CODE_SELECTSLOT);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->args.B[0], 0u);
        EXPECT_EQ(slot->args.B[1], 2u) << "the weapon it holds";
    }
}

// Between lives a slot may take another character; its score stands.
TEST_F(ServerSlotTest, AWaitingSlotSetsItsCharacterAndKeepsItsScore) {
    BothAlive();
    shooter->Deactivate();
    shooter->m_Kills = 4;
    shooter->m_Deaths = 9;
    shooter->m_Shots = 10;
    shooter->m_Hits = 5;
    shooter->m_BestChain = 3;
    a->Receive(30);
    SetCharacter(*a, 2);
    EXPECT_EQ(shooter->m_CharacterType, 2);
    EXPECT_TRUE(shooter->IsWaiting());
    EXPECT_EQ(shooter->m_Kills, 4);
    EXPECT_EQ(shooter->m_Deaths, 9);
    EXPECT_EQ(shooter->m_Shots, 10);
    EXPECT_EQ(shooter->m_Hits, 5);
    EXPECT_EQ(shooter->m_BestChain, 3);
    const std::vector<Message> got = a->Receive(200, CODE_SELECTSLOT);
    const Message* slot = Find(got, CODE_SELECTSLOT);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->args.B[1], 0u);
}

// A join repeated from the same socket (its answer was lost, or a peer tries
// to wipe its deaths) keeps the slot, its score and its body, and is
// answered again; the others hear of no new round.
TEST_F(ServerSlotTest, ARepeatedJoinKeepsSlotScoreAndBodyAndIsAnsweredAgain) {
    Steps(CUDPServer::kOpeningFrames);  // the round runs, its opening out
    BothAlive();
    for (const bool alive : {true, false}) {
        SCOPED_TRACE(alive ? "in play" : "waiting");
        if (!alive) shooter->Deactivate();
        shooter->m_Kills = 3;
        shooter->m_Deaths = 9;
        shooter->m_Shots = 12;
        shooter->m_Hits = 7;
        shooter->m_BestChain = 2;
        shooter->m_HitPoints = 40;
        shooter->GetCurrentWeapon()->m_Rounds = 1;
        State(*a, Vec3(3, 1, 4), Vec3(1, 0, 0));
        const Vec3 position = shooter->Position;
        const int32_t countdown = g_KernelLevelController->m_OpeningCountdown;
        a->Receive(50);
        b->Receive(50);

        JoinAgain(*a, "alice");
        EXPECT_EQ(server->GetPlayer(0)->m_PeerAddress, a->address());
        for (int i = 2; i < CUDPServer::kSlotCount; ++i) EXPECT_FALSE(server->GetPlayer(i)->HasPeer()) << i;
        EXPECT_EQ(shooter->IsAlive(), alive);
        EXPECT_EQ(shooter->m_Kills, 3);
        EXPECT_EQ(shooter->m_Deaths, 9);
        EXPECT_EQ(shooter->m_Shots, 12);
        EXPECT_EQ(shooter->m_Hits, 7);
        EXPECT_EQ(shooter->m_BestChain, 2);
        if (alive) {  // (a waiting body has no hit points or place to keep: its character may be set)
            EXPECT_EQ(shooter->m_HitPoints, 40);
            EXPECT_EQ(shooter->GetCurrentWeapon()->m_Rounds, 1);
            EXPECT_EQ(shooter->Position, position);
        }
        EXPECT_EQ(g_KernelLevelController->m_OpeningCountdown, countdown);

        const std::vector<Message> got = a->Receive(300, CODE_LEVELEVENT);
        ASSERT_NE(Find(got, CODE_YOURID), nullptr);
        EXPECT_EQ(Find(got, CODE_YOURID)->args.B[0], 0u);
        ASSERT_NE(Find(got, CODE_MAP), nullptr);
        EXPECT_EQ(Find(got, CODE_MAP)->args.A[0], "arena");
        const Message* own = SpawnOf(got, 0);
        const Message* state = Find(got, CODE_LOCALSTATE);
        if (alive) {
            ASSERT_NE(own, nullptr) << "its own place, where it stands";
            EXPECT_EQ(PacketWordVec3(own->args.B, 2), position);
            EXPECT_EQ(state, nullptr);
        } else {
            EXPECT_EQ(own, nullptr);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(state->args.C[0], -1);
        }
        ASSERT_NE(Find(got, CODE_PLAYFLAG), nullptr);
        EXPECT_NE(SpawnOf(got, 1), nullptr) << "the other player in play";
        EXPECT_NE(Find(got, CODE_LEVELEVENT), nullptr) << "the round's opening";
        bool ownScore = false;
        for (size_t i = 0; const Message* m = Find(got, CODE_SCORE, i); ++i)
            ownScore |= m->args.B[0] == 0 && m->args.B[1] == 3 && m->args.B[2] == 9;
        EXPECT_TRUE(ownScore);
        EXPECT_EQ(Find(b->Receive(100), CODE_RESETPLAYERS), nullptr);
    }
}

// ---- silent peers ----

class ServerSilenceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        s_NowNs = 1000 * kMs;
        server->m_Clock = FakeNowNs;
        server->m_StateInterval = 0;  // the raw clients read only what the test asks
        Steps(1);                     // the silence clock runs from here
    }
    void Query(RawClient& c) {
        PacketBuffer out;
        c.Send(out, Packet_BuildCode(out, CODE_QUERYSTATE));
    }
    void StepMs(int64_t ms) {
        s_NowNs += ms * kMs;
        Steps(1);
    }
};

// Each slot's peer goes silent at its own moment (slot k after k / 2
// seconds); each is removed on the step that makes its silence 10 s and not
// one step before, whatever its slot, and the last one, which kept querying
// meanwhile, stays until it too is silent.
TEST_F(ServerSilenceTest, APeerSilentForTenSecondsIsRemovedAsIfItLeft) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) clients.push_back(Join(0x7F000010 + i, "p"));
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) ASSERT_EQ(server->GetPlayer(i)->m_PeerAddress, clients[i]->address());
    LineCapture printed;
    constexpr int64_t kStepMs = 100;
    constexpr int kLast = CUDPServer::kSlotCount - 1;
    int64_t now = 0;  // ms since the joins, on the server's stepped clock
    int64_t heard[CUDPServer::kSlotCount] = {};
    int64_t lastTalkOf[CUDPServer::kSlotCount];
    for (int k = 0; k < kLast; ++k) lastTalkOf[k] = k * 500;
    lastTalkOf[kLast] = 30000;
    const int64_t limit = CUDPServer::kSilenceLimitNs / kMs;
    while (now < lastTalkOf[kLast] + limit + 1000) {
        int sent = 0;
        if (now % 500 == 0)
            for (int k = 0; k < CUDPServer::kSlotCount; ++k)
                if (now <= lastTalkOf[k] && server->GetPlayer(k)->HasPeer()) {
                    Query(*clients[k]);
                    heard[k] = now;
                    ++sent;
                }
        if (sent) Apply(size_t(sent));
        now += kStepMs;
        StepMs(kStepMs);
        for (int k = 0; k < CUDPServer::kSlotCount; ++k) {
            const bool gone = now - heard[k] >= limit;
            ASSERT_EQ(!server->GetPlayer(k)->HasPeer(), gone) << "slot " << k << " at " << now << " ms";
            if (gone) {
                ASSERT_TRUE(server->GetPlayer(k)->IsDead()) << "its body leaves the round";
            }
        }
    }
    EXPECT_EQ(printed.Containing(" Left. "), size_t(CUDPServer::kSlotCount));
    EXPECT_EQ(printed.Containing("nothing heard from"), size_t(CUDPServer::kSlotCount));
    EXPECT_EQ(printed.Containing("CODE_QUERYSTATE"), 0u) << "a joined peer's query prints nothing";
}

// Any datagram from the peer's own socket counts; one from another socket
// behind the same address does not. A host that stalls (loading, or
// stopped in a debugger) does not count its stall against its peers.
TEST_F(ServerSilenceTest, WhatCountsAsHearingFromAPeer) {
    auto a = Join(kClientA, "alice");
    auto b = Join(kClientB, "bob");  // talks throughout
    RawClient other(kClientA, port);
    PacketBuffer out;
    auto step = [&](int64_t ms, RawClient* also) {
        StepMs(ms);
        b->Send(out, Packet_BuildCode(out, CODE_QUERYSTATE));
        if (also) also->Send(out, Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, Vec3(), Vec3(0, 0, 1), Vec3()));
        Apply(also ? 2 : 1);
    };
    for (int i = 0; i < 30; ++i) step(500, i % 2 ? a.get() : nullptr);
    EXPECT_TRUE(server->GetPlayer(0)->HasPeer());
    step(60000, nullptr);  // one step a minute late
    EXPECT_TRUE(server->GetPlayer(0)->HasPeer());
    for (int i = 0; i < 19; ++i) step(250, &other);
    EXPECT_TRUE(server->GetPlayer(0)->HasPeer());
    for (int i = 0; i < 22; ++i) step(250, &other);
    EXPECT_FALSE(server->GetPlayer(0)->HasPeer());
    EXPECT_TRUE(server->GetPlayer(1)->HasPeer());
    // Its states stop going out: the others learn it is gone.
    server->m_StateInterval = 2;
    b->Receive(50);
    Steps(2);
    size_t states = 0;
    for (const Message& m : b->Receive(150)) {
        if (m.code != CODE_PLAYERSTATE) continue;
        ++states;
        EXPECT_EQ(m.args.C[0], 1);
    }
    EXPECT_GE(states, 1u);
}

// ---- a full server ----

// Every slot held: the joiner is told so (and nothing else), however often
// it asks, and the host's log hears of it once.
TEST_F(ServerTest, AFullServerTellsTheJoinerAndPrintsLittle) {
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) server->AddNPC(250);
    LineCapture printed;
    std::vector<std::unique_ptr<RawClient>> joiners;
    for (int i = 0; i < 4; ++i) joiners.push_back(std::make_unique<RawClient>(0x7F000020 + i, port));
    PacketBuffer out;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        for (auto& j : joiners) {
            j->Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "late"));
            j->Send(out, Packet_BuildString(out, CODE_SETNAME, "late"));
            const int32_t character = 1;
            j->Send(out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
        }
        Apply(joiners.size());
        ApplyUntil([&] { return server->QueuedMessages() == 0; });
        Steps(1);
    }
    for (auto& j : joiners) {
        const std::vector<Message> got = j->Receive(200);
        EXPECT_EQ(Count(got, CODE_LOCALSTATE), size_t(kRounds));
        EXPECT_EQ(Count(got, CODE_LOCALSTATE), got.size()) << "nothing else";
        for (const Message& m : got) EXPECT_EQ(m.args.C[0], 2) << "removed: the game is full";
    }
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) EXPECT_FALSE(server->GetPlayer(i)->HasPeer());
    EXPECT_EQ(printed.Containing("Can't Accept"), 1u);
    EXPECT_LE(printed.Lines().size(), 3u);
}

// A peer's shot counts only while play is open: before the round's opening
// and after its end, none is taken (none spends a round or hurts anyone).
TEST_F(ServerSlotTest, NoPeerShotIsTakenWhilePlayIsLocked) {
    BothAlive();
    CWeapon* weapon = shooter->GetCurrentWeapon();
    ASSERT_NE(weapon, nullptr);
    for (const uint8_t lock : {1, 0}) {
        g_KernelLevelController->m_PlayLock = lock;
        const int32_t rounds = weapon->m_Rounds, hp = target->m_HitPoints;
        Shoot(*a, Vec3(0, 1, -6));
        EXPECT_EQ(weapon->m_Rounds == rounds, lock == 1) << int(lock);
        if (lock) EXPECT_EQ(target->m_HitPoints, hp);
    }
}

// A game that closes (its host left, or opened another) tells each guest it
// has no place any more, so that it leaves at once.
TEST_F(ServerTest, AClosingGameTellsEveryGuest) {
    std::vector<std::unique_ptr<RawClient>> guests;
    for (const uint32_t ip : {0x7F000030u, 0x7F000031u, 0x7F000032u}) guests.push_back(Join(ip, "guest"));
    for (auto& g : guests) g->Receive(50);
    server->CloseGame();
    for (auto& g : guests) {
        const std::vector<Message> got = g->Receive(200);
        ASSERT_GE(Count(got, CODE_LOCALSTATE), 1u);
        for (const Message& m : got)
            if (m.code == CODE_LOCALSTATE) EXPECT_EQ(m.args.C[0], 2);
    }
}

// A guest still talking to a host that has opened another game sends its
// states thirty times a second and asks once a second: the host's log hears
// of it now and then, not several lines every second.
TEST_F(ServerTest, ASenderWithoutASlotIsPrintedRarely) {
    RawClient guest(kClientB, port);
    LineCapture printed;
    PacketBuffer out;
    const int state = Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, Vec3(), Vec3(0, 0, 1), Vec3());
    PacketBuffer query;
    const int queryLength = Packet_BuildCode(query, CODE_QUERYSTATE);
    for (int i = 0; i < 75; ++i) {  // two and a half seconds
        guest.Send(out, state);
        if (i % 30 == 0) guest.Send(query, queryLength);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        server->ApplyReceived();
    }
    guest.Receive(100);
    EXPECT_GE(printed.Lines().size(), 1u);
    EXPECT_LE(printed.Lines().size(), 4u);
}

// ---- each seat's own result ----

class ServerSeatTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        for (uint32_t i = 0; i < 3; ++i) clients.push_back(Join(kClientA + i, "p"));
        s_NowMs = 1900000;  // a clock far from 0 ("31:40"), as a real one is
        g_KernelLevelController->m_Clock = FakeNowMs;
    }
    void TearDown() override {
        g_KernelLevelController->m_Clock = platform::NowMs;
        ServerTest::TearDown();
    }
    std::vector<std::unique_ptr<RawClient>> clients;
};

// Each peer's result carries its own player's kills, deaths, best chain and
// accuracy (0 without a counted shot); the time and rank are the round's,
// the same for all. The once-a-second repeat tells each the same again.
TEST_F(ServerSeatTest, EachPeerIsToldItsOwnResult) {
    g_KernelLevelController->m_KillLimit = 3;
    Steps(CUDPServer::kOpeningFrames);
    for (auto& c : clients) Ready(*c);
    s_NowMs += 130000;  // 130 s later: rank "B"
    struct Seat {
        int32_t kills, deaths, shots, hits, chain, accuracy;
    } seats[] = {{3, 2, 8, 6, 2, 75}, {2, 3, 3, 1, 1, 33}, {0, 0, 0, 0, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        CPlayer* p = server->GetPlayer(i);
        p->m_Kills = seats[i].kills;
        p->m_Deaths = seats[i].deaths;
        p->m_Shots = seats[i].shots;
        p->m_Hits = seats[i].hits;
        p->m_BestChain = seats[i].chain;
    }
    for (auto& c : clients) c->Receive(30);
    Steps(1);
    ASSERT_NE(g_KernelLevelController->m_EndTime, 0u);
    // Whatever changes after the end, the repeat tells the result as it stood.
    server->GetPlayer(2)->m_Kills = 9;
    for (const char* pass : {"told", "repeated"}) {
        SCOPED_TRACE(pass);
        if (std::string(pass) == "repeated") Steps(CUDPServer::kRepeatFrames);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const std::vector<Message> got = clients[i]->Receive(200, CODE_RESULT);
            const Message* result = Find(got, CODE_RESULT);
            ASSERT_NE(result, nullptr);
            ASSERT_EQ(result->args.C.size(), 6u);
            EXPECT_EQ(result->args.C[0], 130);
            EXPECT_EQ(result->args.C[1], seats[i].kills);
            EXPECT_EQ(result->args.C[2], seats[i].deaths);
            EXPECT_EQ(result->args.C[3], seats[i].chain);
            EXPECT_EQ(result->args.C[4], seats[i].accuracy);
            EXPECT_EQ(result->args.C[5], 2);  // "B": past 120 s, within 180
            clients[i]->Receive(30);
        }
    }
}

// The round's time counts from its first ready; a round ended before any
// counts from the moment play opened, and one in which play never opened
// lasted 0 seconds, never the clock's own reading.
TEST_F(ServerSeatTest, ARoundEndedBeforeAnyReadyCountsFromPlayOpening) {
    struct Case {
        const char* name;
        bool opens;
        int64_t readyAfterMs;  // -1: no ready
        int32_t seconds;
    } cases[] = {{"no ready", true, -1, 60}, {"a ready", true, 15000, 45}, {"play never opened", false, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLevelControllerKernel* level = g_KernelLevelController;
        // A fresh round for each case.
        for (auto& cl : clients) {
            PacketBuffer out;
            cl->Send(out, Packet_BuildCode(out, CODE_LEAVE));
        }
        Apply(clients.size());
        ApplyUntil([&] { return server->QueuedMessages() == 0 && !server->GetPlayer(0)->HasPeer(); });
        level->m_StartTime = level->m_EndTime = level->m_PlayOpenTime = 0;
        level->SetPlayFlag(1);
        auto a = Join(kClientA, "alice");
        const uint32_t opened = s_NowMs;
        if (c.opens) Steps(CUDPServer::kOpeningFrames);  // no own client: play opens with the opening
        ASSERT_EQ(level->m_PlayLock, c.opens ? 0 : 1);
        if (c.readyAfterMs >= 0) {
            s_NowMs = opened + uint32_t(c.readyAfterMs);
            Ready(*a);
        }
        s_NowMs = opened + 60000;
        server->GetPlayer(0)->m_Kills = level->m_KillLimit;
        a->Receive(30);
        Steps(1);
        const std::vector<Message> got = a->Receive(200, CODE_RESULT);
        const Message* result = Find(got, CODE_RESULT);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->args.C[0], c.seconds);
        PacketBuffer out;
        a->Send(out, Packet_BuildCode(out, CODE_LEAVE));
        Apply();
        s_NowMs += 1000;
    }
}

// ---- repeats that mend a lossy link ----

// Every living player's place goes to every peer but its own once a second
// (computer-controlled players too): a spawn lost on the way, or a joiner
// that missed some, is mended within the next second. A waiting player's is
// not sent.
TEST_F(ServerTest, LivingPlayersSpawnsAreRepeatedToEveryOtherPeer) {
    server->m_StateInterval = 0;
    constexpr int kPeers = 12, kWaiting = 3;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kPeers; ++i) clients.push_back(Join(0x7F000010 + i, "p"));
    for (int i = kPeers; i < CUDPServer::kSlotCount; ++i) server->AddNPC(250);
    Steps(CUDPServer::kOpeningFrames);
    for (int i = 0; i < kPeers; ++i)
        if (i != kWaiting) Ready(*clients[i]);
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) ASSERT_EQ(server->GetPlayer(i)->IsAlive(), i != kWaiting) << i;
    g_KernelLevelController->m_PlayLock = 1;  // no one fires meanwhile
    for (auto& c : clients) c->Receive(30);  // every spawn so far lost
    Steps(CUDPServer::kRepeatFrames);
    for (int j = 0; j < kPeers; ++j) {
        SCOPED_TRACE(j);
        const std::vector<Message> got = clients[j]->Receive(150);
        for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
            const Message* spawn = SpawnOf(got, uint32_t(i));
            if (i == j || i == kWaiting) {
                EXPECT_EQ(spawn, nullptr) << "slot " << i;
                continue;
            }
            ASSERT_NE(spawn, nullptr) << "slot " << i;
            if (i < kPeers) {  // (computer-controlled players walk on after it went out)
                EXPECT_EQ(PacketWordVec3(spawn->args.B, 2), server->GetPlayer(i)->Position) << "slot " << i;
            }
            EXPECT_EQ(int32_t(spawn->args.B[1]), server->GetPlayer(i)->m_CharacterType) << "slot " << i;
        }
        // Names and scores of everyone in the game come again too.
        for (int i = 0; i < kPeers; ++i) {
            const bool named = std::any_of(got.begin(), got.end(), [i](const Message& m) {
                return m.code == CODE_SETNAME && m.args.A.size() == 2 && m.args.A[0] == std::to_string(i) &&
                       m.args.A[1] == "p";
            });
            const bool scored = std::any_of(got.begin(), got.end(), [i](const Message& m) {
                return m.code == CODE_SCORE && m.args.B.size() == 3 && m.args.B[0] == uint32_t(i);
            });
            EXPECT_TRUE(named && scored) << "slot " << i;
        }
    }
}

// Two peers behind one address (one router) are two ports: each speaks for
// its own slot, and a socket there that never joined speaks for none.
TEST_F(ServerTest, PeersBehindOneAddressEachSpeakForTheirOwnSlot) {
    auto a = Join(kClientA, "alice");
    auto b = Join(kClientA, "bob");
    RawClient stranger(kClientA, port);
    CPlayer* pa = server->GetPlayer(0);
    CPlayer* pb = server->GetPlayer(1);
    ASSERT_EQ(pa->m_Name, "alice");
    ASSERT_EQ(pb->m_Name, "bob");
    PacketBuffer out;
    stranger.Send(out, Packet_BuildString(out, CODE_SETNAME, "mallory"));
    stranger.Send(out, Packet_BuildCode(out, CODE_READY));
    b->Send(out, Packet_BuildString(out, CODE_SETNAME, "bobby"));
    b->Send(out, Packet_BuildCode(out, CODE_READY));
    // The stranger's datagrams went first: once bob's are applied, so are they.
    EXPECT_TRUE(ApplyUntil([&] { return pb->m_Name == "bobby" && pb->IsAlive(); }));
    EXPECT_EQ(pa->m_Name, "alice");
    EXPECT_EQ(pb->m_Name, "bobby");
    EXPECT_FALSE(pa->IsAlive());
    EXPECT_TRUE(pb->IsAlive());
}

// The opening is told again once a second while its round runs: not before
// it went out, not once the round ended, not through a new countdown.
TEST_F(ServerTest, TheOpeningIsRepeatedOnlyWhileItsRoundRuns) {
    auto a = Join(kClientA, "alice");
    auto openings = [&](int steps) {
        a->Receive(30);
        Steps(steps);
        size_t n = 0;
        for (const Message& m : a->Receive(150)) n += m.code == CODE_LEVELEVENT && m.args.A[0] == "opening";
        return n;
    };
    struct Phase {
        const char* name;
        std::function<void()> before;
        int steps;
        size_t openings;
    } phases[] = {
        {"counting down", [] {}, CUDPServer::kOpeningFrames - 1, 0},
        {"the opening", [] {}, 1, 1},
        {"the round runs", [] {}, 3 * CUDPServer::kRepeatFrames, 3},
        {"the round ended",
         [&] { server->GetPlayer(0)->m_Kills = g_KernelLevelController->m_KillLimit; },
         3 * CUDPServer::kRepeatFrames, 0},
        {"a new countdown", [&] { g_KernelLevelController->SetOpeningCountdown(CUDPServer::kOpeningFrames); },
         CUDPServer::kOpeningFrames - 1, 0},
        {"the new opening and round", [] {}, 1 + 2 * CUDPServer::kRepeatFrames, 3},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        p.before();
        EXPECT_EQ(openings(p.steps), p.openings);
    }
}

}  // namespace
}  // namespace server_test
