// The server owns each slot's state: what a peer may not reset or refill
// (its character in play, a repeated join), peers that fall silent, a full
// server, each seat's own result, and the repeats that mend what a lossy
// link dropped (living players' places, the opening, the round's end).
#include <algorithm>
#include <functional>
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

// What each client was sent in each step. The server ends every step's
// datagrams to a client with a mark of its own (a code it never sends
// otherwise), from the socket the rest came from, so each datagram is put
// in the step that sent it however late it is read.
constexpr int32_t kStepMark = CODE_LOADOUT;
using StepLog = std::vector<std::vector<std::vector<Message>>>;  // [client][step]

StepLog RecordSteps(CUDPServer& server, const std::vector<RawClient*>& clients, int steps) {
    StepLog log(clients.size(), std::vector<std::vector<Message>>(size_t(steps)));
    for (int s = 0; s < steps; ++s) {
        server.Frame();
        for (RawClient* c : clients) server.SendCode(&c->address(), kStepMark);
        for (size_t k = 0; k < clients.size(); ++k) {
            std::vector<Message> got = clients[k]->Receive(500, kStepMark);
            EXPECT_TRUE(!got.empty() && got.back().code == kStepMark) << "client " << k << ", step " << s;
            if (!got.empty() && got.back().code == kStepMark) got.pop_back();
            log[k][size_t(s)] = std::move(got);
        }
    }
    return log;
}

// How many of a client's datagrams in steps [from, from + count) match.
size_t CountIn(const std::vector<std::vector<Message>>& steps, size_t from, size_t count,
               const std::function<bool(const Message&)>& match) {
    size_t n = 0;
    for (size_t s = from; s < from + count && s < steps.size(); ++s)
        n += std::count_if(steps[s].begin(), steps[s].end(), match);
    return n;
}

// The repeated messages: the play flag, a name, a score, a spawn, a weapon
// in hand, special-move timers, the opening, a round's end.
bool IsRepeatCode(const Message& m) {
    switch (m.code) {
        case CODE_PLAYFLAG: case CODE_SETNAME: case CODE_SCORE: case CODE_SPAWN: case CODE_LEVELEVENT:
        case CODE_RESULT: case CODE_MISSIONFAILURE: case CODE_SELECTSLOT: case CODE_SPECIALTIMERS: return true;
        default: return false;
    }
}

// Each second's window, from every step of the second on: for each client
// the number of its datagrams in the window that `match`, checked against
// `expected` (the client's index).
void ForEverySecond(const StepLog& log, const std::function<bool(const Message&)>& match,
                    const std::function<size_t(size_t client)>& expected, const char* what) {
    const size_t second = size_t(CUDPServer::kRepeatFrames);
    ASSERT_GE(log.at(0).size(), 2 * second - 1);
    for (size_t from = 0; from < second; ++from)
        for (size_t k = 0; k < log.size(); ++k)
            ASSERT_EQ(CountIn(log[k], from, second, match), expected(k))
                << what << " to client " << k << " in the second from step " << from;
}

// The repeats are spread over the second: no step sends more than two peers'
// share of what the second repeats, so that their step costs about what any
// other does.
void ExpectRepeatsSpread(const StepLog& log) {
    const size_t second = size_t(CUDPServer::kRepeatFrames);
    size_t total = 0, most = 0;
    for (size_t s = 0; s < second; ++s) {
        size_t inStep = 0;
        for (const auto& client : log) inStep += CountIn(client, s, 1, IsRepeatCode);
        total += inStep;
        most = std::max(most, inStep);
    }
    ASSERT_GT(total, 0u);
    EXPECT_LE(most, 2 * total / log.size()) << "of " << total << " repeats a second to " << log.size() << " peers";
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

// A step whose clock reads earlier than the step before (a reading older
// than a time stored since) counts no silence, however much earlier: a
// peer heard just before is not gone. Silent for ten seconds of steps from
// then on, it is removed all the same, on the step that makes them.
TEST_F(ServerSilenceTest, AClockReadingOlderThanTheLastHeardCountsNoSilence) {
    auto a = Join(kClientA, "alice");
    for (const int64_t back : {int64_t{1}, int64_t{40}, CUDPServer::kSilenceLimitNs / kMs + 1}) {
        SCOPED_TRACE(back);
        Query(*a);
        Apply();
        StepMs(-back);
        ASSERT_TRUE(server->GetPlayer(0)->HasPeer());
    }
    constexpr int64_t kStepMs = 100;
    const int64_t steps = CUDPServer::kSilenceLimitNs / kMs / kStepMs;
    for (int64_t i = 1; i < steps; ++i) {
        StepMs(kStepMs);
        ASSERT_TRUE(server->GetPlayer(0)->HasPeer()) << "removed after " << i * kStepMs << " ms";
    }
    StepMs(kStepMs);
    EXPECT_FALSE(server->GetPlayer(0)->HasPeer()) << "a peer silent for ten seconds stays";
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
        // Read until every answer is in (a loaded machine may hold the reader
        // up past any fixed window), then a moment more for anything extra.
        std::vector<Message> got;
        for (int wait = 0; wait < 50 && Count(got, CODE_LOCALSTATE) < size_t(kRounds); ++wait) {
            const std::vector<Message> more = j->Receive(100);
            got.insert(got.end(), more.begin(), more.end());
        }
        const std::vector<Message> extra = j->Receive(100);
        got.insert(got.end(), extra.begin(), extra.end());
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
        if (lock) {
            EXPECT_EQ(target->m_HitPoints, hp);
        }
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
            if (m.code == CODE_LOCALSTATE) {
                EXPECT_EQ(m.args.C[0], 2);
            }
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
    std::vector<RawClient*> peers;
    for (auto& c : clients) peers.push_back(c.get());
    const StepLog ending = RecordSteps(*server, peers, 1);
    ASSERT_NE(g_KernelLevelController->m_EndTime, 0u);
    // Whatever changes after the end, the repeat tells the result as it stood.
    server->GetPlayer(2)->m_Kills = 9;
    const StepLog repeats = RecordSteps(*server, peers, 2 * CUDPServer::kRepeatFrames - 1);
    const auto isResult = [](const Message& m) { return m.code == CODE_RESULT; };
    for (const StepLog* log : {&ending, &repeats})
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            for (const auto& step : (*log)[size_t(i)])
                for (const Message& result : step) {
                    if (!isResult(result)) continue;
                    ASSERT_EQ(result.args.C.size(), 6u);
                    EXPECT_EQ(result.args.C[0], 130);
                    EXPECT_EQ(result.args.C[1], seats[i].kills);
                    EXPECT_EQ(result.args.C[2], seats[i].deaths);
                    EXPECT_EQ(result.args.C[3], seats[i].chain);
                    EXPECT_EQ(result.args.C[4], seats[i].accuracy);
                    EXPECT_EQ(result.args.C[5], 2);  // "B": past 120 s, within 180
                }
        }
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(CountIn(ending[i], 0, 1, isResult), 1u) << "told as the round ends";
    ForEverySecond(repeats, isResult, [](size_t) { return size_t(1); }, "results");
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

// Every living player's place and weapon in hand go to every peer but its
// own once a second (computer-controlled players too), and every name and
// score, and every living player's special-move timers, to every peer: a
// spawn, a move's start or end lost on the way, or a joiner that missed
// some, is mended within the next second, whichever step of it the repeat
// falls in. A waiting player's place is not sent, and nothing comes twice a
// second. The timers carry a stamp that grows with every word sent.
TEST_F(ServerTest, NamesScoresAndSpawnsAreRepeatedToEveryPeerEachSecond) {
    server->m_StateInterval = 0;
    constexpr int kPeers = 12, kWaiting = 3;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kPeers; ++i) clients.push_back(Join(0x7F000010 + i, "p"));
    for (int i = kPeers; i < CUDPServer::kSlotCount; ++i) server->AddNPC(250);
    Steps(CUDPServer::kOpeningFrames);
    for (int i = 0; i < kPeers; ++i)
        if (i != kWaiting) Ready(*clients[i]);
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) ASSERT_EQ(server->GetPlayer(i)->IsAlive(), i != kWaiting) << i;
    // Some in a move that outlasts the record, some holding their second weapon.
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
        CPlayer* p = server->GetPlayer(i);
        if (i % 3 == 1 && i < kPeers) {
            ASSERT_TRUE(p->StartSpecialMove3());
        }
        if (i % 4 == 2) p->SetActiveWeapon(p->GetWeapon(1));
    }
    g_KernelLevelController->m_PlayLock = 1;  // no one fires meanwhile
    std::vector<RawClient*> peers;
    for (auto& c : clients) {
        c->Receive(30);  // every spawn so far lost
        peers.push_back(c.get());
    }
    const StepLog log = RecordSteps(*server, peers, 2 * CUDPServer::kRepeatFrames - 1);
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
        SCOPED_TRACE(i);
        const CPlayer* p = server->GetPlayer(i);
        ForEverySecond(
            log, [i](const Message& m) { return m.code == CODE_SPAWN && m.args.B.size() == 11 && m.args.B[0] == uint32_t(i); },
            [i](size_t j) { return size_t(i != int(j) && i != kWaiting); }, "spawns");
        ForEverySecond(
            log, [i](const Message& m) { return m.code == CODE_SCORE && m.args.B.size() == 3 && m.args.B[0] == uint32_t(i); },
            [](size_t) { return size_t(1); }, "scores");
        ForEverySecond(
            log,
            [i](const Message& m) {
                return m.code == CODE_SETNAME && m.args.A.size() == 2 && m.args.A[0] == std::to_string(i);
            },
            [p](size_t) { return size_t(!p->m_Name.empty()); }, "names");
        ForEverySecond(
            log,
            [i](const Message& m) { return m.code == CODE_SELECTSLOT && m.args.B.size() == 2 && m.args.B[0] == uint32_t(i); },
            [i](size_t j) { return size_t(i != int(j) && i != kWaiting); }, "weapons in hand");
        ForEverySecond(
            log,
            [i](const Message& m) { return m.code == CODE_SPECIALTIMERS && m.args.C.size() == 4 && m.args.C[0] == i; },
            [i](size_t) { return size_t(i != kWaiting); }, "special-move timers");
    }
    ForEverySecond(log, [](const Message& m) { return m.code == CODE_PLAYFLAG && m.args.C.size() == 1 && m.args.C[0] == 1; },
                   [](size_t) { return size_t(1); }, "play flags");
    // What each spawn and name carries.
    for (size_t j = 0; j < log.size(); ++j)
        for (const auto& step : log[j])
            for (const Message& m : step) {
                if (m.code == CODE_SPAWN) {
                    const CPlayer* p = server->GetPlayer(int32_t(m.args.B[0]));
                    EXPECT_EQ(int32_t(m.args.B[1]), p->m_CharacterType);
                    if (p->m_Kind == CPlayer::kKindNetwork) {  // (computer-controlled players walk on)
                        EXPECT_EQ(PacketWordVec3(m.args.B, 2), p->Position);
                    }
                }
                if (m.code == CODE_SETNAME && m.args.A.size() == 2 && std::stoi(m.args.A[0]) < kPeers) {
                    EXPECT_EQ(m.args.A[1], "p");
                }
                if (m.code == CODE_SELECTSLOT) {
                    EXPECT_EQ(int32_t(m.args.B[1]), server->GetPlayer(int32_t(m.args.B[0]))->GetCurrentSlot());
                }
                if (m.code == CODE_SPECIALTIMERS) {
                    const bool moving = m.args.C[0] % 3 == 1 && m.args.C[0] < kPeers;
                    EXPECT_EQ(m.args.C[1], 0);
                    EXPECT_EQ(m.args.C[2], 0);
                    EXPECT_EQ(m.args.C[3] > 0, moving) << "slot " << m.args.C[0];
                    EXPECT_LE(m.args.C[3], 240);
                }
            }
    for (size_t j = 0; j < log.size(); ++j) {
        bool first = true;
        uint32_t last = 0;
        for (const auto& step : log[j])
            for (const Message& m : step) {
                if (m.code != CODE_SPECIALTIMERS) continue;
                ASSERT_EQ(m.args.B.size(), 1u) << "no stamp";
                if (!first) {
                    EXPECT_GT(int32_t(m.args.B[0] - last), 0) << "to client " << j;
                }
                first = false;
                last = m.args.B[0];
            }
    }
    ExpectRepeatsSpread(log);
}

// A peer that joins on any step of the second is mended within the second
// after its join, as if its join's answers (all but the first) were lost.
TEST_F(ServerTest, AJoinerOnAnyStepOfTheSecondIsMendedWithinASecond) {
    server->m_StateInterval = 0;
    auto host = Join(kClientA, "host");
    Ready(*host);
    Steps(CUDPServer::kOpeningFrames);
    ASSERT_TRUE(server->GetPlayer(0)->IsAlive());
    g_KernelLevelController->m_PlayLock = 1;
    for (int step = 0; step < CUDPServer::kRepeatFrames; ++step) {
        SCOPED_TRACE(step);
        while (server->Age % CUDPServer::kRepeatFrames != step) Steps(1);
        auto joiner = Join(kClientB, "late");
        joiner->Receive(30);
        const StepLog log = RecordSteps(*server, {joiner.get()}, CUDPServer::kRepeatFrames);
        const auto spawnOfHost = [](const Message& m) {
            return m.code == CODE_SPAWN && m.args.B.size() == 11 && m.args.B[0] == 0u;
        };
        EXPECT_EQ(CountIn(log[0], 0, log[0].size(), spawnOfHost), 1u);
        PacketBuffer out;
        joiner->Send(out, Packet_BuildCode(out, CODE_LEAVE));
        Apply();
        ASSERT_FALSE(server->GetPlayer(1)->HasPeer());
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

// The opening is told again to every peer once a second while its round
// runs, whichever step of the second each is told on: not before it went
// out, not once the round ended, not through a new countdown.
TEST_F(ServerTest, TheOpeningIsRepeatedOnlyWhileItsRoundRuns) {
    server->m_StateInterval = 0;
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<RawClient*> peers;
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) {
        clients.push_back(Join(0x7F000010 + i, "p"));
        peers.push_back(clients.back().get());
    }
    const auto opening = [](const Message& m) {
        return m.code == CODE_LEVELEVENT && m.args.A.size() == 1 && m.args.A[0] == "opening";
    };
    const int second = CUDPServer::kRepeatFrames;
    constexpr int kEverySecond = -1;
    struct Phase {
        const char* name;
        std::function<void()> before;
        int steps;
        int openings;  // in all the phase's steps, or one in each second's window
    } phases[] = {
        {"counting down", [] {}, CUDPServer::kOpeningFrames - 1, 0},
        {"the opening", [] {}, 1, 1},
        {"the round runs", [] {}, 2 * second - 1, kEverySecond},
        {"the round ended",
         [&] { server->GetPlayer(0)->m_Kills = g_KernelLevelController->m_KillLimit; }, 3 * second, 0},
        {"a new countdown", [&] { g_KernelLevelController->SetOpeningCountdown(CUDPServer::kOpeningFrames); },
         CUDPServer::kOpeningFrames - 1, 0},
        {"the new opening", [] {}, 1, 1},
        {"the new round", [] {}, 2 * second - 1, kEverySecond},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        for (RawClient* c : peers) c->Receive(10);
        p.before();
        const StepLog log = RecordSteps(*server, peers, p.steps);
        if (p.openings == kEverySecond) {
            ForEverySecond(log, opening, [](size_t) { return size_t(1); }, "openings");
            continue;
        }
        for (size_t k = 0; k < log.size(); ++k)
            EXPECT_EQ(CountIn(log[k], 0, log[k].size(), opening), size_t(p.openings)) << "client " << k;
    }
}

}  // namespace
}  // namespace server_test
