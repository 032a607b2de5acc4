// Hit-scan rules: pellets summed into one hit, slot order over distance,
// walls in front of players, double damage, and the round's start.
#include "server_support.h"

namespace server_test {
namespace {

// Fixture that joins three raw clients, readies each so slots 0 to 2 are alive, and clears the
// play lock so their shots count without stepping through the round's opening.
class ServerRulesTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A fatal failure in the base setup leaves nothing to join, so the joins are skipped.
        if (HasFatalFailure()) return;
        for (uint32_t i = 0; i < 3; ++i) {
            clients.push_back(Join(kClientA + i, "p"));
            Ready(*clients.back());
        }
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(server->GetPlayer(i)->IsAlive());
        g_KernelLevelController->m_PlayLock = 0;
    }
    // Sends a state that moves the client's player, then drains 30 ms of replies so later reads
    // see only what the test causes.
    void Place(int id, const Vec3& position, const Vec3& facing) {
        State(*clients[id], position, facing);
        clients[id]->Receive(30);
    }
    std::vector<std::unique_ptr<RawClient>> clients;
};

TEST_F(ServerRulesTest, ReadyStampsTheRoundStartOnce) {
    // The readies in SetUp must already have stamped a start; after setting it to a known 7,
    // another ready must leave it alone.
    EXPECT_NE(g_KernelLevelController->m_StartTime, 0u);
    g_KernelLevelController->m_StartTime = 7;
    Ready(*clients[0]);
    EXPECT_EQ(g_KernelLevelController->m_StartTime, 7u);
}

TEST_F(ServerRulesTest, ShotgunPelletsMakeOneHit) {
    CPlayer* shooter = server->GetPlayer(0);
    CPlayer* target = server->GetPlayer(1);
    shooter->GetWeapon(0)->Init(1);  // RSG-03: eight pellets
    shooter->SetActiveWeapon(shooter->GetWeapon(0));
    // Eight rounds loaded: one trigger pull should spend one round, leaving seven, while all eight
    // pellets count as shots and hits.
    shooter->GetWeapon(0)->m_Rounds = 8;
    Place(0, Vec3(0, 1, -4), Vec3(0, 0, 1));
    Place(1, Vec3(0, 1, 0), Vec3(0, 0, 1));
    // Slot 2 stands aside as the observer whose messages show eight fired notices but one damage
    // message.
    Place(2, Vec3(20, 1, 20), Vec3(0, 0, 1));
    Shoot(*clients[0], Vec3(0, 1, -4));
    std::vector<Message> got = clients[2]->Receive(200);
    EXPECT_EQ(shooter->m_Shots, 8);
    EXPECT_EQ(shooter->m_Hits, 8);
    EXPECT_EQ(Count(got, CODE_FIRED), 8u);
    ASSERT_EQ(Count(got, CODE_DAMAGE), 1u);
    // The single damage message carries the summed amount, which must exceed eight pellets at ten
    // each, that is 80.
    EXPECT_GT(static_cast<int32_t>(Find(got, CODE_DAMAGE)->args.B[1]), 8 * 10);
    EXPECT_EQ(shooter->GetWeapon(0)->m_Rounds, 7);
    EXPECT_TRUE(target->IsWaiting());  // more than its hundred hit points
}

TEST_F(ServerRulesTest, FirstSlotOnTheRayIsHitEvenWhenFarther) {
    CPlayer* farther = server->GetPlayer(0);
    CPlayer* nearer = server->GetPlayer(1);
    // Slot 1 at z = -4 is nearer the shooter at -8 than slot 0 at 0; both lie on the +z ray, and
    // only the lower slot, 0, is hurt.
    Place(2, Vec3(0, 1, -8), Vec3(0, 0, 1));  // the shooter is slot 2
    Place(0, Vec3(0, 1, 0), Vec3(0, 0, 1));
    Place(1, Vec3(0, 1, -4), Vec3(0, 0, 1));
    const int32_t hpNear = nearer->m_HitPoints, hpFar = farther->m_HitPoints;
    Shoot(*clients[2], Vec3(0, 1, -8));
    EXPECT_EQ(nearer->m_HitPoints, hpNear);
    EXPECT_LT(farther->m_HitPoints, hpFar);
}

TEST_F(ServerRulesTest, WallInFrontOfThePlayerStopsTheShot) {
    // Find a wall along +x from the centre, then stand the target behind it.
    CLevelModel* level = g_KernelLevelController->m_LevelModel.get();
    Vec3 impact, surface;
    // The wall must be more than 2 units out along +x so the shooter at the centre stands clear in
    // front of it.
    ASSERT_TRUE(level->RayTest(&impact, &surface, Vec3(0, 1, 0), Vec3(1, 0, 0), 200.0f));
    ASSERT_GT(impact.x, 2.0f);
    CPlayer* target = server->GetPlayer(1);
    Place(0, Vec3(0, 1, 0), Vec3(1, 0, 0));
    // Three units past the impact point puts the target behind the wall on the shot's line.
    Place(1, Vec3(impact.x + 3.0f, 1, 0), Vec3(1, 0, 0));
    Place(2, Vec3(0, 1, -20), Vec3(0, 0, 1));
    const int32_t hp = target->m_HitPoints;
    Shoot(*clients[0], Vec3(0, 1, 0));
    EXPECT_EQ(target->m_HitPoints, hp);
    // The observer still gets the shot's effect, so the shot did fire and was stopped by the wall.
    EXPECT_NE(Find(clients[2]->Receive(200, CODE_SHOTEFFECT), CODE_SHOTEFFECT), nullptr);
}

TEST_F(ServerRulesTest, SpecialMoveDoublesDamage) {
    CPlayer* shooter = server->GetPlayer(0);
    CPlayer* target = server->GetPlayer(1);
    Place(0, Vec3(0, 1, -4), Vec3(0, 0, 1));
    Place(1, Vec3(0, 1, 0), Vec3(0, 0, 1));
    Place(2, Vec3(20, 1, 20), Vec3(0, 0, 1));
    PacketBuffer out;
    const int32_t move = 0;
    clients[0]->Send(out, Packet_BuildInts(out, CODE_SPECIALMOVE, &move, 1));
    Apply();
    ASSERT_GT(shooter->m_SpecialMove.second, 0);
    const std::vector<Message> got = clients[2]->Receive(200, CODE_SPECIALTIMERS);
    const Message* timers = Find(got, CODE_SPECIALTIMERS);
    ASSERT_NE(timers, nullptr);
    // The timers sent must match the server's own remaining time for the move.
    EXPECT_EQ(timers->args.C[1], shooter->m_SpecialMove.second);
    const int32_t hp = target->m_HitPoints;
    // The smallest hit, 17 less 0.4, is 16.6; doubled that is 33.2, so a loss of at least 32
    // leaves room for rounding.
    Shoot(*clients[0], Vec3(0, 1, -4));
    // RAR-47: 17 plus up to 4, less 0.4 for the distance, doubled.
    EXPECT_GE(hp - target->m_HitPoints, 2 * 16);
}

}  // namespace
}  // namespace server_test
