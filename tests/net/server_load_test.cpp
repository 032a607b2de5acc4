// A hostile or flooding peer: chat bursts, strangers crowding the queue,
// names that carry separators, and the game rules it would bend.
#include <cmath>
#include <cstring>

#include "foundation/consolehooks.h"
#include "net/shotpacer.h"
#include "server_support.h"
#include "support/test_support.h"
#include "foundation/vecmath.h"
#include "render/mesh.h"
#include "world/levelmodel.h"

namespace server_test {
namespace {

TEST_F(ServerTest, ChatBeyondAFewLinesASecondIsNotRelayed) {
    auto a = Join(kClientA, "alice");
    auto b = Join(kClientB, "bob");
    b->Receive(50);
    PacketBuffer out;
    for (int i = 0; i < 50; ++i) a->Send(out, Packet_BuildString(out, CODE_SAY, "spam " + std::to_string(i)));
    Apply(50);
    const std::vector<Message> got = b->Receive(200);
    a->Receive(50);
    EXPECT_EQ(Count(got, CODE_SAY), size_t(CUDPServer::kChatLinesPerSecond));
    // bob's own line still goes out.
    b->Send(out, Packet_BuildString(out, CODE_SAY, "hello"));
    Apply();
    const std::vector<Message> toA = a->Receive(200, CODE_SAY);
    const Message* say = Find(toA, CODE_SAY);
    ASSERT_NE(say, nullptr);
    EXPECT_EQ(say->args.A[1], "hello");
}

// A line refused for its pace is not dropped without a word: its sender
// alone is told why, once for each burst of refused lines, whatever its slot
// and however long the burst; a burst after lines went out again is told
// again.
TEST_F(ServerTest, ARefusedChatLineTellsItsSenderOnceABurst) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (uint32_t i = 0; i < 4; ++i) clients.push_back(Join(kClientA + i, ("p" + std::to_string(i)).c_str()));
    for (auto& c : clients) c->Receive(50);
    auto notices = [](const std::vector<Message>& got) {
        std::vector<std::string> texts;
        for (const Message& m : got)
            if (m.code == CODE_SAY && m.args.A.size() == 2 && m.args.A[0] == kServerSpeaker) texts.push_back(m.args.A[1]);
        return texts;
    };
    PacketBuffer out;
    for (int burst = 0; burst < 2; ++burst) {
        if (burst > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the relay's second passed
        for (size_t sender = 0; sender < clients.size(); ++sender) {
            const int lines = CUDPServer::kChatLinesPerSecond + 1 + int(sender) * 19;
            for (int i = 0; i < lines; ++i) clients[sender]->Send(out, Packet_BuildString(out, CODE_SAY, "line"));
            Apply(size_t(lines));
            ASSERT_TRUE(ApplyUntil([&] { return server->QueuedMessages() == 0; }));
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            SCOPED_TRACE("burst " + std::to_string(burst) + ", slot " + std::to_string(i));
            const std::vector<std::string> told = notices(clients[i]->Receive(300));
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(std::to_string(CUDPServer::kChatLinesPerSecond) + " lines a second"),
                      std::string::npos)
                << told[0];
        }
    }
}

TEST_F(ServerTest, StrangersCannotCrowdOutAPlayer) {
    auto a = Join(kClientA, "alice");
    RawClient stranger(kClientB, port);
    PacketBuffer out;
    const int state = Packet_BuildTaggedVectors(out, CODE_PLAYERSTATE, Vec3(), Vec3(0, 0, 1), Vec3());
    for (int i = 0; i < 2000; ++i) stranger.Send(out, state);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(server->QueuedMessages(), CUDPServer::kStrangerQueueShare);
    a->Send(out, Packet_BuildString(out, CODE_SETNAME, "alice2"));
    EXPECT_TRUE(ApplyUntil([&] { return server->GetPlayer(0)->m_Name == "alice2"; }));
    // A stranger may still ask and join.
    stranger.Send(out, Packet_BuildCode(out, CODE_QUERYSTATE));
    Apply();
    EXPECT_NE(Find(stranger.Receive(200, CODE_QUERYRESULT), CODE_QUERYRESULT), nullptr);
}

TEST_F(ServerTest, ARefusedJoinLeavesItsSenderAStranger) {
    // Computer players in play hold every slot, so the join is refused.
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) server->AddNPC(250);
    RawClient late(kClientA, port);
    PacketBuffer out;
    late.Send(out, Packet_BuildStrings(out, CODE_JOIN, "torvi", "late"));
    Apply();
    for (int i = 0; i < CUDPServer::kSlotCount; ++i) ASSERT_FALSE(server->GetPlayer(i)->HasPeer());
    // Its chat burst may not fill the strangers' share...
    for (int i = 0; i < 200; ++i) late.Send(out, Packet_BuildString(out, CODE_SAY, "spam"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server->QueuedMessages(), 0u);
    // ...so the next newcomer is still answered.
    RawClient next(kClientB, port);
    next.Send(out, Packet_BuildCode(out, CODE_QUERYSTATE));
    Apply();
    EXPECT_NE(Find(next.Receive(200, CODE_QUERYRESULT), CODE_QUERYRESULT), nullptr);
}

TEST_F(ServerTest, NamesAreCleanedWhereTheyEnter) {
    auto b = Join(kClientB, "bob");
    b->Receive(50);
    auto a = Join(kClientA, "x;Chain,characterselect\x01\x81");
    EXPECT_EQ(server->GetPlayer(1)->m_Name, "xChain,characterselect");
    const std::vector<Message> toB = b->Receive(200, CODE_SETNAME);
    const Message* name = Find(toB, CODE_SETNAME);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->args.A[1], "xChain,characterselect");
    PacketBuffer out;
    a->Send(out, Packet_BuildString(out, CODE_SETNAME, std::string(255, 'n') + "\x82\xa0"));
    Apply();
    EXPECT_EQ(server->GetPlayer(1)->m_Name, std::string(255, 'n'));
}

TEST_F(ServerTest, QueryFloodIsAnsweredButNotLoggedLineByLine) {
    torvi_test::PrintCapture printed;
    PacketBuffer out;
    const int query = Packet_BuildCode(out, CODE_QUERYSTATE);
    for (int i = 0; i < 100; ++i) server->HandleDatagram({kClientA, 4000}, out, query);
    size_t opened = 0;
    for (const std::string& l : printed.Lines()) opened += l == "CUDPServer::ParseMessage(CODE_QUERYSTATE) {";
    EXPECT_GE(opened, 1u);
    EXPECT_LE(opened, 10u);
}

class ServerRefusalTest : public TwoPlayerServerTest {
protected:
    void Shots(int n) {
        PacketBuffer out;
        const int shot = Packet_BuildVectors(out, CODE_SHOT, Vec3(0, 1, -6), Vec3(0, 0, 1));
        for (int i = 0; i < n; ++i) a->Send(out, shot);
        Apply(size_t(n));
    }
};

TEST_F(ServerRefusalTest, AWaitingPlayersShotIsRefused) {
    Ready(*b);
    State(*b, Vec3(0, 1, 0), Vec3(0, 0, 1));
    State(*a, Vec3(0, 1, -6), Vec3(0, 0, 1));
    ASSERT_TRUE(shooter->IsWaiting());
    ASSERT_NE(shooter->GetCurrentWeapon(), nullptr);
    const int32_t hp = target->m_HitPoints;
    const uint64_t refused = server->RefusedCount();
    Shots(1);
    EXPECT_EQ(shooter->m_Shots, 0);
    EXPECT_EQ(target->m_HitPoints, hp);
    EXPECT_EQ(server->RefusedCount(), refused + 1);
}

// A living player's ready neither refills nor moves it; its spawn was lost
// on the way, and it is told its place again, alone.
TEST_F(ServerRefusalTest, ALivingPlayersReadyChangesNothingAndRepeatsItsSpawn) {
    BothAlive();
    shooter->m_HitPoints = 5;
    shooter->GetCurrentWeapon()->m_Rounds = 1;
    const Vec3 position = shooter->Position;
    Ready(*a);
    EXPECT_EQ(shooter->m_HitPoints, 5);
    EXPECT_EQ(shooter->GetCurrentWeapon()->m_Rounds, 1);
    EXPECT_EQ(shooter->Position, position);
    const std::vector<Message> got = a->Receive(100, CODE_SPAWN);
    const Message* spawn = Find(got, CODE_SPAWN);
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->args.B[0], uint32_t(shooter->m_Id));
    EXPECT_EQ(PacketWordVec3(spawn->args.B, 2), position);
    EXPECT_EQ(Find(b->Receive(100), CODE_SPAWN), nullptr);
}

// The server's clock, moved by hand.
int64_t s_FakeNowNs = 0;
int64_t FakeNow() { return s_FakeNowNs; }

TEST_F(ServerRefusalTest, ShotsFasterThanTheWeaponAreRefusedAndAnHonestPaceIsNot) {
    BothAlive();
    s_FakeNowNs = 1000000000;
    server->m_Clock = FakeNow;
    target->m_HitPoints = 100000;  // stays alive through every shot
    CWeapon* weapon = shooter->GetCurrentWeapon();
    weapon->m_Rounds = 1000;
    const int64_t period = std::max(1, weapon->m_ShotInterval) * CShotPacer::kStepNs;
    const int burst = 1 + int(CShotPacer::kBurstNs / period);
    const uint64_t refused = server->RefusedCount();
    Shots(burst + 6);  // all at one instant: the allowance passes, the rest is refused
    EXPECT_EQ(shooter->m_Shots, burst);
    EXPECT_EQ(server->RefusedCount(), refused + 6);
    // At the weapon's pace, with a 250 ms stall bunching what was fired in
    // it, from a host that steps 40 times a second: the steps do not count.
    s_FakeNowNs += 2 * CShotPacer::kBurstNs;
    int honest = 0;
    for (int i = 0; i < 8; ++i, s_FakeNowNs += period, ++honest) {
        Shots(1);
        Steps(1);
    }
    const int64_t stallEnd = s_FakeNowNs + 250000000;
    int held = 0;
    for (; s_FakeNowNs < stallEnd; s_FakeNowNs += period) ++held;
    s_FakeNowNs = stallEnd;
    Shots(held);
    honest += held;
    for (int i = 0; i < 8; ++i, s_FakeNowNs += period, ++honest) {
        Shots(1);
        Steps(1);
    }
    EXPECT_EQ(shooter->m_Shots, burst + honest);
    // Twice the weapon's rate for three seconds is held to the weapon's rate.
    const int before = shooter->m_Shots;
    const int64_t end = s_FakeNowNs + 3000000000LL;
    int stream = 0;
    for (; s_FakeNowNs < end; s_FakeNowNs += period / 2, ++stream) Shots(1);
    EXPECT_LE(shooter->m_Shots - before, stream / 2 + burst + 1);
    EXPECT_GE(server->RefusedCount(), refused + 6 + uint64_t(stream / 2 - burst - 1));
}

// A client cools each weapon on its own: a shot right after a switch is
// honest even when the last weapon's allowance is spent, and switching back
// does not refill that one.
TEST_F(ServerRefusalTest, EachWeaponIsPacedOnItsOwn) {
    BothAlive();
    s_FakeNowNs = 1000000000;
    server->m_Clock = FakeNow;
    target->m_HitPoints = 100000;
    for (int i = 0; i < 3; ++i)
        if (CWeapon* w = shooter->GetWeapon(i)) w->m_Rounds = 1000;
    ASSERT_NE(shooter->GetWeapon(1), nullptr);
    PacketBuffer out;
    auto select = [&](const char* slot) {
        a->Send(out, Packet_BuildString(out, CODE_SELECTWEAPON, slot));
        Apply();
        Steps(CPlayer::kSwitchFrames + 1);  // the switch takes its steps; the clock stands still
    };
    Shots(20);  // spends the first weapon's allowance
    const int32_t first = shooter->m_Shots;
    Shots(1);
    EXPECT_EQ(shooter->m_Shots, first);
    select("1");
    ASSERT_EQ(shooter->GetCurrentWeapon(), shooter->GetWeapon(1));
    Shots(1);
    EXPECT_EQ(shooter->m_Shots, first + int32_t(shooter->GetWeapon(1)->m_Pellets));
    select("0");
    const int32_t second = shooter->m_Shots;
    Shots(1);
    EXPECT_EQ(shooter->m_Shots, second);
}

// The same on the real clock: an honest client that stalls 250 ms while
// firing has every shot fired.
TEST_F(ServerRefusalTest, AStallWhileFiringCostsNoShotOnTheRealClock) {
    BothAlive();
    target->m_HitPoints = 100000;
    CWeapon* weapon = shooter->GetCurrentWeapon();
    weapon->m_Rounds = 1000;
    const auto period = std::chrono::nanoseconds(std::max(1, weapon->m_ShotInterval) * CShotPacer::kStepNs);
    int sent = 0;
    for (int i = 0; i < 6; ++i, ++sent) {
        Shots(1);
        std::this_thread::sleep_for(period);
    }
    // The stall: the shots of 250 ms leave together.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const int held = int(std::chrono::milliseconds(250) / period);
    Shots(held);
    sent += held;
    for (int i = 0; i < 6; ++i, ++sent) {
        std::this_thread::sleep_for(period);
        Shots(1);
    }
    EXPECT_EQ(shooter->m_Shots, sent);
}

// Another port of the same address has no slot, so its leave frees none.
TEST_F(ServerRefusalTest, ALeaveFromAnotherPortFreesNoSlot) {
    RawClient other(kClientA, port);  // the same address, another port
    PacketBuffer out;
    other.Send(out, Packet_BuildCode(out, CODE_LEAVE));
    Apply();
    EXPECT_TRUE(shooter->HasPeer());
    a->Send(out, Packet_BuildCode(out, CODE_LEAVE));
    Apply();
    EXPECT_FALSE(shooter->HasPeer());
}

// A client restarted behind the same address while its old slot still
// stands: its messages and its leave are its own slot's, not the old one's.
TEST_F(ServerRefusalTest, ASecondClientBehindOneAddressSpeaksForItsOwnSlot) {
    auto again = Join(kClientA, "alice2");
    CPlayer* second = server->GetPlayer(2);
    ASSERT_TRUE(second->HasPeer());
    EXPECT_EQ(second->m_Name, "alice2");
    EXPECT_EQ(shooter->m_Name, "alice");
    PacketBuffer out;
    again->Send(out, Packet_BuildCode(out, CODE_LEAVE));
    const uint64_t refused = server->RefusedCount();
    Apply();
    EXPECT_FALSE(second->HasPeer());
    EXPECT_TRUE(shooter->HasPeer());
    EXPECT_EQ(server->RefusedCount(), refused);
}


// The hit scan takes a player whose body is struck no farther than the wall:
// one exactly at the wall's distance is hit.
TEST_F(ServerRefusalTest, APlayerAtExactlyTheWallDistanceIsHit) {
    BothAlive();
    const Vec3 origin(0, 1, 0), along(0, 0, 1);
    CLevelModel* level = g_KernelLevelController->m_LevelModel.get();
    Vec3 impact, surface;
    ASSERT_TRUE(level->RayTest(&impact, &surface, origin, along, shooter->GetCurrentWeapon()->m_Range));
    const float wall = Vec3Distance(origin, impact);
    // A box whose near face stands on the wall, nudged until the ray meets it at the same distance.
    CMesh box;
    box.CreateBox(1, 2, 1);
    box.OptimizeAndFinalize();
    target->m_Mesh = &box;
    target->SetDirection(Vec3(0, 0, 1));
    Vec3 at(0, 1, impact.z + 0.5f);
    float body = -1.0f;
    for (int i = 0; i < 64; ++i) {
        target->SetPosition(at);
        Matrix frame;
        target->GetDirectionMatrix(&frame);
        ASSERT_TRUE(RayIntersectMesh(&box, target->Position, &frame, origin, along, &body));
        if (body == wall) break;
        at.z = std::nextafter(at.z, body < wall ? 1e9f : -1e9f);
    }
    ASSERT_EQ(body, wall);
    // Aimed straight along +z with no spread, so the ray is exactly the one above.
    shooter->SetRotation(Vec3());
    shooter->m_Spread = 0.0f;
    shooter->GetCurrentWeapon()->m_PelletSpread = 0.0f;
    shooter->GetCurrentWeapon()->m_Recoil = 0.0f;
    shooter->GetCurrentWeapon()->m_RecoilPerShot = 0.0f;
    const int32_t hp = target->m_HitPoints;
    PacketBuffer out;
    a->Send(out, Packet_BuildVectors(out, CODE_SHOT, origin, along));
    Apply();
    EXPECT_EQ(shooter->m_Hits, 1);
    EXPECT_LT(target->m_HitPoints, hp);
    target->m_Mesh = nullptr;
}

}  // namespace
}  // namespace server_test

TEST(ServerStepCost, PercentilesSeparateAFewStallsFromEveryStep) {
    CUDPServer::StepCost cost;
    for (int i = 0; i < 980; ++i) cost.Add(i % 2 ? 300000 : 40000);  // broadcast steps and quiet ones
    for (int i = 0; i < 20; ++i) cost.Add(50000000);                  // stalls, past the last bucket
    EXPECT_EQ(cost.steps, 1000u);
    EXPECT_EQ(cost.PercentileNs(0.5), 310000);  // the top of the bucket that holds the 500th step
    EXPECT_EQ(cost.PercentileNs(0.98), 310000);
    EXPECT_EQ(cost.PercentileNs(0.99), 50000000);  // the last bucket reports the peak
    EXPECT_EQ(CUDPServer::StepCost().PercentileNs(0.5), 0);
}

namespace server_test {
namespace {

// Names are relayed to every peer and joins, leaves and names each print a
// line: a peer repeating them must not multiply datagrams or log lines.
TEST_F(ServerTest, RepeatedNamesAndJoinsAreNeitherRelayedNorLoggedWithoutLimit) {
    auto a = Join(kClientA, "alice");
    auto b = Join(kClientB, "bob");
    Apply(20);
    b->Receive(50);
    PacketBuffer out;
    for (int i = 0; i < 40; ++i) {
        a->Send(out, Packet_BuildString(out, CODE_SETNAME, "alice" + std::to_string(i)));
        a->Send(out, Packet_BuildStrings(out, CODE_JOIN, "netload", "alice"));
    }
    size_t printed = 0;
    {
        torvi_test::PrintCapture capture;
        Apply(100);
        printed = capture.Lines().size();
    }
    const std::vector<Message> got = b->Receive(200);
    EXPECT_LE(Count(got, CODE_SETNAME), size_t(CUDPServer::kNamesPerSecond));
    EXPECT_GE(Count(got, CODE_SETNAME), 1u);
    EXPECT_LE(printed, 20u);
    // The slot stands with one of the first names (two if a second began between join and flood).
    const std::string name = server->GetPlayer(0)->m_Name;
    EXPECT_TRUE(name == "alice0" || name == "alice1") << name;
}

}  // namespace
}  // namespace server_test
