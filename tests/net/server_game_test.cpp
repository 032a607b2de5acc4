// The game server over loopback: joining, player state, shots that hit and
// miss in the arena, the kill limit ending the round, computer-controlled
// players.
#include <map>

#include "level/scriptcommands.h"
#include "server_support.h"

namespace server_test {
namespace {

TEST_F(ServerTest, QueryJoinNameAndCharacter) {
    RawClient a(kClientA, port);
    PacketBuffer out;
    a.Send(out, Packet_BuildCode(out, CODE_QUERYSTATE));
    Apply();
    std::vector<Message> got = a.Receive(200, CODE_QUERYRESULT);
    const Message* q = Find(got, CODE_QUERYRESULT);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->args.B[0], 0u);
    EXPECT_EQ(q->args.B[1], 8u);

    a.Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "alice"));
    a.Send(out, Packet_BuildString(out, CODE_SETNAME, "alice"));
    const int32_t character = 7;  // out of range: becomes 1
    a.Send(out, Packet_BuildInts(out, CODE_SETCHARACTER, &character, 1));
    Apply(3);
    got = a.Receive(200, CODE_SELECTSLOT);
    ASSERT_NE(Find(got, CODE_YOURID), nullptr);
    EXPECT_EQ(Find(got, CODE_YOURID)->args.B[0], 0u);
    ASSERT_NE(Find(got, CODE_MAP), nullptr);
    EXPECT_EQ(Find(got, CODE_MAP)->args.A[0], "arena");
    ASSERT_NE(Find(got, CODE_LOCALSTATE), nullptr);
    EXPECT_EQ(Find(got, CODE_LOCALSTATE)->args.C[0], -1);
    ASSERT_NE(Find(got, CODE_SETNAME), nullptr);
    EXPECT_EQ(Find(got, CODE_SETNAME)->args.A[0], "0");
    EXPECT_EQ(Find(got, CODE_SETNAME)->args.A[1], "alice");
    ASSERT_NE(Find(got, CODE_SELECTSLOT), nullptr);
    EXPECT_EQ(Find(got, CODE_SELECTSLOT)->args.B[1], 0u);

    CPlayer* p = server->GetPlayer(0);
    EXPECT_EQ(p->m_Name, "alice");
    EXPECT_EQ(p->m_Kind, CPlayer::kKindNetwork);
    EXPECT_EQ(p->m_CharacterType, 1);
    EXPECT_TRUE(p->IsWaiting());
    EXPECT_EQ(p->m_PeerAddress, a.address());
    EXPECT_EQ(g_KernelLevelController->m_OpeningCountdown, CUDPServer::kOpeningFrames);

    // A second player does not restart the opening countdown.
    g_KernelLevelController->m_OpeningCountdown = 50;
    auto b = Join(kClientB, "bob");
    EXPECT_EQ(server->GetPlayer(1)->m_PeerAddress, b->address());
    EXPECT_EQ(g_KernelLevelController->m_OpeningCountdown, 50);

    // A repeated join from the same address and port keeps its slot.
    a.Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "alice"));
    Apply();
    EXPECT_FALSE(server->GetPlayer(2)->HasPeer());

    // Leaving frees the slot.
    b->Send(out, Packet_BuildCode(out, CODE_LEAVE));
    Apply();
    EXPECT_FALSE(server->GetPlayer(1)->HasPeer());
    EXPECT_TRUE(server->GetPlayer(1)->IsDead());
}

// A player who joins a running round is told what the others learned while
// it ran: that play is open, the opening, every other player's name and
// score, and where each one in play stands. A join while play is still
// locked is told so.
TEST_F(ServerTest, AJoinerOfARunningRoundIsToldTheRoundSoFar) {
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "play open" : "play locked");
        auto a = Join(kClientA, "alice");
        auto b = Join(kClientB, "bob");
        Steps(CUDPServer::kOpeningFrames);  // the opening goes out
        g_KernelLevelController->m_PlayLock = open ? 0 : 1;
        Ready(*a);
        CPlayer* alice = server->GetPlayer(0);
        alice->m_Kills = 3;
        alice->m_Deaths = 1;
        State(*a, Vec3(4, 1, 5), Vec3(0, 0, 1));
        server->GetPlayer(1)->m_Kills = 2;  // bob waits to spawn

        RawClient c(0x7F000004, port);
        PacketBuffer out;
        c.Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "carol"));
        Apply();
        const std::vector<Message> got = c.Receive(200, CODE_LEVELEVENT);
        const Message* flag = Find(got, CODE_PLAYFLAG);
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->args.C[0], open ? 0 : 1);
        ASSERT_NE(Find(got, CODE_LEVELEVENT), nullptr);
        EXPECT_EQ(Find(got, CODE_LEVELEVENT)->args.A[0], "opening");
        std::map<std::string, std::string> names;
        for (size_t i = 0; const Message* m = Find(got, CODE_SETNAME, i); ++i) names[m->args.A[0]] = m->args.A[1];
        EXPECT_EQ(names["0"], "alice");
        EXPECT_EQ(names["1"], "bob");
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> scores;
        for (size_t i = 0; const Message* m = Find(got, CODE_SCORE, i); ++i)
            scores[m->args.B[0]] = {m->args.B[1], m->args.B[2]};
        EXPECT_EQ(scores[0], std::make_pair(3u, 1u));
        EXPECT_EQ(scores[1], std::make_pair(2u, 0u));
        ASSERT_EQ(Count(got, CODE_SPAWN), 1u) << "only the player in play is placed";
        EXPECT_EQ(Find(got, CODE_SPAWN)->args.B[0], 0u);
        EXPECT_EQ(PacketWordVec3(Find(got, CODE_SPAWN)->args.B, 2), Vec3(4, 1, 5));
        EXPECT_EQ(server->GetPlayer(2)->m_Name, "carol") << "the join's name, its CODE_SETNAME not needed";

        for (RawClient* r : {a.get(), b.get(), &c}) r->Send(out, Packet_BuildCode(out, CODE_LEAVE));
        Apply(3);
    }
}

// The opening's end on the host's own client opens play; with no client of
// this process in the game (the host left the last round) the server opens
// it itself, or its guests could never spawn. The play flag is told again
// once a second, so one lost on the way locks no one out.
TEST_F(ServerTest, PlayOpensWithoutTheHostsClientAndItsFlagIsRepeated) {
    auto a = Join(kClientA, "alice");
    EXPECT_EQ(g_KernelLevelController->m_PlayLock, 1);
    Steps(CUDPServer::kOpeningFrames);
    EXPECT_EQ(g_KernelLevelController->m_PlayLock, 0);
    a->Receive(100);
    Steps(CUDPServer::kRepeatFrames);
    const std::vector<Message> got = a->Receive(100);
    ASSERT_NE(Find(got, CODE_PLAYFLAG), nullptr);
    EXPECT_EQ(Find(got, CODE_PLAYFLAG)->args.C[0], 0);
}

TEST_F(ServerTest, SameAddressTwoSlotsAndStateBroadcast) {
    auto a = Join(kClientA, "alice");
    auto a2 = Join(kClientA, "alice2");  // behind the same address, told apart on join only
    auto b = Join(kClientB, "bob");
    EXPECT_TRUE(server->GetPlayer(1)->HasPeer());
    Ready(*a);
    Ready(*b);
    ASSERT_TRUE(server->GetPlayer(0)->IsAlive());
    State(*a, Vec3(1, 2, 3), Vec3(0, 0, 1));
    EXPECT_EQ(server->GetPlayer(0)->Position, Vec3(1, 2, 3));
    // A vector that is not finite is refused whole.
    State(*a, Vec3(std::nanf(""), 0, 0), Vec3(0, 0, 1));
    EXPECT_EQ(server->GetPlayer(0)->Position, Vec3(1, 2, 3));

    a->Receive(50);
    b->Receive(50);
    Steps(2);  // one of two steps sends every player's state
    std::vector<Message> toA = a->Receive(150);
    std::vector<Message> toB = b->Receive(150);
    // Player 0's own address gets the short form, the other peer the long one.
    auto stateOf = [](const std::vector<Message>& got, int32_t id) -> const Message* {
        for (const Message& m : got)
            if (m.code == CODE_PLAYERSTATE && m.args.C[0] == id) return &m;
        return nullptr;
    };
    ASSERT_NE(stateOf(toA, 0), nullptr);
    EXPECT_EQ(stateOf(toA, 0)->args.D.size(), 0u);
    ASSERT_NE(stateOf(toB, 0), nullptr);
    ASSERT_EQ(stateOf(toB, 0)->args.D.size(), 3u);
    EXPECT_EQ(stateOf(toB, 0)->args.D[0], server->GetPlayer(0)->Position);
    EXPECT_EQ(stateOf(toB, 0)->args.C[1], server->GetPlayer(0)->m_HitPoints);
    // Removed slots are not reported.
    EXPECT_EQ(stateOf(toB, 5), nullptr);
}

// Each peer is told its own player's state in the short form and every
// other player's in full, also where peers share an address (one router, or
// a guest on the host's own machine): every pair of four peers, two behind
// each of two addresses.
TEST_F(ServerTest, EachPeerGetsItsOwnStateShortAndEveryOtherInFull) {
    std::vector<std::unique_ptr<RawClient>> peers;
    for (const uint32_t ip : {kClientA, kClientA, kClientB, kClientB})
        peers.push_back(Join(ip, ("peer" + std::to_string(peers.size())).c_str()));
    std::vector<int32_t> ids;
    for (auto& c : peers) {
        Ready(*c);
        int32_t id = -1;
        for (int32_t i = 0; i < CPlayer::kSlotCount; ++i)
            if (server->GetPlayer(i)->HasPeer() && server->GetPlayer(i)->m_PeerAddress == c->address()) id = i;
        ASSERT_GE(id, 0);
        ASSERT_TRUE(server->GetPlayer(id)->IsAlive()) << id;
        ids.push_back(id);
    }
    for (auto& c : peers) c->Receive(50);
    Steps(2);  // one of two steps sends every player's state
    for (size_t r = 0; r < peers.size(); ++r) {
        const std::vector<Message> got = peers[r]->Receive(150);
        for (const int32_t id : ids) {
            const Message* state = nullptr;
            for (const Message& m : got)
                if (m.code == CODE_PLAYERSTATE && m.args.C[0] == id) state = &m;
            ASSERT_NE(state, nullptr) << "peer " << r << ", player " << id;
            EXPECT_EQ(state->args.D.size(), id == ids[r] ? 0u : 3u) << "peer " << r << ", player " << id;
        }
    }
}

class ServerShotTest : public TwoPlayerServerTest {
protected:
    void SetUp() override {
        TwoPlayerServerTest::SetUp();
        if (HasFatalFailure()) return;
        BothAlive();
        if (HasFatalFailure()) return;
        ASSERT_NE(target->m_Mesh, nullptr);
    }
};

TEST_F(ServerShotTest, HitDamagesTheTarget) {
    const int32_t rounds = shooter->GetCurrentWeapon()->m_Rounds;
    const int32_t hp = target->m_HitPoints;
    Shoot(*a, Vec3(0, 1, -6));
    std::vector<Message> toA = a->Receive(200, CODE_HITNOTIFY);
    std::vector<Message> toB = b->Receive(100);
    EXPECT_LT(target->m_HitPoints, hp);
    EXPECT_EQ(shooter->m_Shots, 1);
    EXPECT_EQ(shooter->m_Hits, 1);
    EXPECT_EQ(shooter->GetCurrentWeapon()->m_Rounds, rounds - 1);
    ASSERT_NE(Find(toB, CODE_FIRED), nullptr);
    EXPECT_EQ(Find(toB, CODE_FIRED)->args.C[0], 0);
    ASSERT_NE(Find(toB, CODE_VITALS), nullptr);
    EXPECT_EQ(Find(toB, CODE_VITALS)->args.B[0], 1u);
    EXPECT_EQ(static_cast<int32_t>(Find(toB, CODE_VITALS)->args.B[1]), target->m_HitPoints);
    ASSERT_NE(Find(toB, CODE_DAMAGE), nullptr);
    EXPECT_EQ(static_cast<int32_t>(Find(toB, CODE_DAMAGE)->args.B[1]), hp - target->m_HitPoints);
    EXPECT_EQ(Find(toB, CODE_SHOTEFFECT), nullptr);
    // Only the shooter is told it hit.
    EXPECT_NE(Find(toA, CODE_HITNOTIFY), nullptr);
    EXPECT_EQ(Find(toB, CODE_HITNOTIFY), nullptr);
}

TEST_F(ServerShotTest, MissStrikesTheWall) {
    const int32_t hp = target->m_HitPoints;
    State(*a, Vec3(0, 1, -6), Vec3(0, 0, -1));  // turned away from the target
    Shoot(*a, Vec3(0, 1, -6));
    std::vector<Message> toB = b->Receive(200, CODE_SHOTEFFECT);
    EXPECT_EQ(target->m_HitPoints, hp);
    EXPECT_EQ(shooter->m_Shots, 1);
    EXPECT_EQ(shooter->m_Hits, 0);
    const Message* effect = Find(toB, CODE_SHOTEFFECT);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->args.B[0], static_cast<uint32_t>(shooter->GetCurrentWeapon()->m_Type));
    EXPECT_LT(PacketWordVec3(effect->args.B, 1).z, -6.0f);  // behind the shooter
    EXPECT_EQ(Find(a->Receive(50), CODE_HITNOTIFY), nullptr);
}

TEST_F(ServerShotTest, RemovedShooterAndEmptyMagazineFireNothing) {
    shooter->GetCurrentWeapon()->m_Rounds = 0;
    Shoot(*a, Vec3(0, 1, -6));
    EXPECT_EQ(shooter->m_Shots, 0);
    shooter->GetCurrentWeapon()->m_Rounds = 5;
    shooter->Clear();
    Shoot(*a, Vec3(0, 1, -6));
    EXPECT_EQ(shooter->m_Shots, 0);
    EXPECT_EQ(Find(b->Receive(100), CODE_FIRED), nullptr);
}

// The round ends at the kill limit; each peer is told its own player's
// numbers, the round's time and rank being everyone's.
TEST_F(ServerShotTest, KillLimitEndsTheRound) {
    g_KernelLevelController->m_KillLimit = 1;
    g_KernelLevelController->StartTimer();
    target->m_HitPoints = 1;
    Shoot(*a, Vec3(0, 1, -6));
    EXPECT_TRUE(target->IsWaiting());
    EXPECT_EQ(shooter->m_Kills, 1);
    EXPECT_EQ(target->m_Deaths, 1);
    std::vector<Message> toB = b->Receive(150, CODE_HITNOTIFY);
    ASSERT_EQ(Count(toB, CODE_SCORE), 2u);
    EXPECT_EQ(Find(toB, CODE_SCORE, 0)->args.B[0], 0u);
    EXPECT_EQ(Find(toB, CODE_SCORE, 0)->args.B[1], 1u);
    EXPECT_EQ(Find(toB, CODE_SCORE, 1)->args.B[0], 1u);
    EXPECT_EQ(Find(toB, CODE_SCORE, 1)->args.B[2], 1u);
    a->Receive(100);

    Steps(1);
    EXPECT_NE(g_KernelLevelController->m_EndTime, 0u);
    EXPECT_EQ(g_KernelLevelController->m_PlayLock, 1);
    toB = b->Receive(200, CODE_RESULT);
    const std::vector<Message> toA = a->Receive(200, CODE_RESULT);
    struct Seat {
        const char* who;
        const std::vector<Message>* got;
        int32_t kills, deaths, chain, accuracy;
    } seats[] = {{"the winner", &toA, 1, 0, 1, 100}, {"the one it killed", &toB, 0, 1, 0, 0}};
    for (const Seat& s : seats) {
        SCOPED_TRACE(s.who);
        const Message* result = Find(*s.got, CODE_RESULT);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->args.C.size(), 6u);
        EXPECT_EQ(result->args.C[0], 0);  // the round's seconds
        EXPECT_EQ(result->args.C[1], s.kills);
        EXPECT_EQ(result->args.C[2], s.deaths);
        EXPECT_EQ(result->args.C[3], s.chain);
        EXPECT_EQ(result->args.C[4], s.accuracy);
        EXPECT_EQ(result->args.C[5], 0);  // rank "S" for a round under a minute
    }
    const Message* timers = Find(toB, CODE_SPECIALTIMERS);
    ASSERT_NE(timers, nullptr);
    EXPECT_EQ(timers->args.C[0], 0);
    ASSERT_NE(Find(toB, CODE_PLAYFLAG), nullptr);
    EXPECT_EQ(Find(toB, CODE_PLAYFLAG)->args.C[0], 1);
    // Once the round is over it is not ended again.
    Steps(2);
    EXPECT_EQ(Find(b->Receive(100), CODE_RESULT), nullptr);
}

TEST_F(ServerShotTest, DeathLimitFailsTheMission) {
    g_KernelLevelController->m_DeathLimit = 1;
    target->m_HitPoints = 1;
    Shoot(*a, Vec3(0, 1, -6));
    b->Receive(100);
    Steps(1);
    EXPECT_NE(Find(b->Receive(200, CODE_MISSIONFAILURE), CODE_MISSIONFAILURE), nullptr);
    // A player who left no longer fails the next ones.
    PacketBuffer out;
    b->Send(out, Packet_BuildCode(out, CODE_LEAVE));
    Apply();
    a->Receive(50);
    Steps(1);
    EXPECT_EQ(Find(a->Receive(100), CODE_MISSIONFAILURE), nullptr);
}

// Neither player leaves (their leaves lost): the failed round still ends
// once (told again, once a second, to those still in it), and a newcomer is
// not held in it.
TEST_F(ServerShotTest, DeathLimitEndsTheRoundOnceAndANewcomerGetsAFreshOne) {
    Steps(CUDPServer::kOpeningFrames);  // the round under way
    ASSERT_EQ(g_KernelLevelController->m_OpeningCountdown, 0);
    g_KernelLevelController->m_PlayLock = 0;
    g_KernelLevelController->m_DeathLimit = 1;
    g_KernelLevelController->StartTimer();
    target->m_HitPoints = 1;
    Shoot(*a, Vec3(0, 1, -6));
    ASSERT_EQ(target->m_Deaths, 1);
    b->Receive(100);
    Steps(4);
    EXPECT_NE(g_KernelLevelController->m_EndTime, 0u);
    EXPECT_EQ(g_KernelLevelController->m_PlayLock, 1);
    std::vector<Message> toB = b->Receive(200);
    EXPECT_GE(Count(toB, CODE_MISSIONFAILURE), 1u);
    const uint32_t ended = g_KernelLevelController->m_EndTime;
    Steps(CUDPServer::kRepeatFrames);
    EXPECT_EQ(g_KernelLevelController->m_EndTime, ended);
    EXPECT_EQ(Count(b->Receive(200), CODE_MISSIONFAILURE), 1u);
    ASSERT_NE(Find(toB, CODE_PLAYFLAG), nullptr);
    EXPECT_EQ(Find(toB, CODE_PLAYFLAG)->args.C[0], 1);
    EXPECT_EQ(Find(toB, CODE_RESULT), nullptr);

    auto c = Join(0x7F000004, "carol");
    EXPECT_EQ(g_KernelLevelController->m_OpeningCountdown, CUDPServer::kOpeningFrames);
    EXPECT_EQ(target->m_Deaths, 0) << "the players are reset for the new round";
    EXPECT_TRUE(target->IsWaiting());
    Steps(CUDPServer::kOpeningFrames);
    EXPECT_EQ(g_KernelLevelController->m_EndTime, 0u);
    EXPECT_EQ(g_KernelLevelController->m_StartTime, 0u);
    std::vector<Message> toC = c->Receive(300, CODE_LEVELEVENT);
    EXPECT_EQ(Find(toC, CODE_MISSIONFAILURE), nullptr);
    EXPECT_NE(Find(toC, CODE_RESETPLAYERS), nullptr);
    ASSERT_NE(Find(toC, CODE_LEVELEVENT), nullptr);
    EXPECT_EQ(Find(toC, CODE_LEVELEVENT)->args.A[0], "opening");
}

TEST_F(ServerShotTest, ComputerControlledPlayersJoinAndShoot) {
    g_ScriptCommandHooks.AddNPC(250);  // "Rule.AddNPC" reaches the server
    CPlayer* npc = server->GetPlayer(2);
    EXPECT_EQ(npc->m_Kind, CPlayer::kKindNPC);
    EXPECT_TRUE(npc->IsWaiting());
    Steps(CUDPServer::kNPCAppearFrames);
    EXPECT_TRUE(npc->IsAlive());
    EXPECT_EQ(npc->m_Name, "Dav Nomove");
    // A join does not take the slot of a computer-controlled player in play.
    auto c = Join(0x7F000004, "carol");
    EXPECT_EQ(server->GetPlayer(3)->m_PeerAddress, c->address());
    EXPECT_EQ(npc->m_Kind, CPlayer::kKindNPC);
    // Its shots are resolved like a peer's, without a datagram.
    npc->SetPosition(Vec3(0, 1, -3));
    npc->SetRotation(Vec3());
    const int32_t before = npc->GetCurrentWeapon()->m_Rounds;
    g_WeaponNet.ServerShot(npc, npc->Position, Vec3(0, 0, 1));
    EXPECT_EQ(npc->m_Shots, 1);
    EXPECT_EQ(npc->GetCurrentWeapon()->m_Rounds, before - 1);
    server->ClearNPCs();
    EXPECT_TRUE(npc->IsDead());
}

TEST_F(ServerTest, SeamsLastWhileTheServerExists) {
    EXPECT_EQ(g_LevelServer, server.get());
    EXPECT_NE(g_WeaponNet.ServerShot, nullptr);
    EXPECT_EQ(g_PlayerWorld.GetServerPlayer(3), server->GetPlayer(3));
    EXPECT_EQ(g_PlayerWorld.GetServerPlayer(16), nullptr);
    server.reset();
    EXPECT_EQ(g_LevelServer, nullptr);
    EXPECT_EQ(g_WeaponNet.ServerShot, nullptr);
    EXPECT_EQ(g_PlayerNet.BroadcastSpawn, nullptr);
    EXPECT_EQ(g_PlayerWorld.GetServerPlayer, nullptr);
    EXPECT_EQ(g_ScriptCommandHooks.AddNPC, nullptr);
}

}  // namespace
}  // namespace server_test
