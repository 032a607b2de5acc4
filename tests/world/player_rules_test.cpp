// The character table, damage through guard and armour, special moves,
// regeneration, kills, death and respawn, the computer-controlled shooter,
// and refusal of what a datagram can carry.
#include <algorithm>
#include <cmath>
#include <memory>

#include "player_support.h"
#include "render/mesh.h"
#include "world/effect.h"
#include "ui/face.h"

namespace player_test {
namespace {

TEST_F(PlayerTest, ConstructedRemovedWithoutCharacter) {
    CPlayer p(4, true);
    EXPECT_TRUE(p.IsDead());
    EXPECT_EQ(p.m_Id, 4);
    EXPECT_EQ(p.m_SpecialMove.owner, 4);
    EXPECT_EQ(p.m_LocalId, -1);
    EXPECT_EQ(p.m_CharacterType, -1);
    EXPECT_EQ(p.GetCurrentWeapon(), nullptr);
    EXPECT_FALSE(p.HasPeer());
    EXPECT_EQ(p.m_StateSendInterval, 2);
}

TEST_F(PlayerTest, CharacterTable) {
    struct Row {
        int type;
        const char* name;
        int hp, armour, gauge;
        int weapons[3];
        float spread;
        int reaction, burst;
    };
    const Row rows[] = {
        {0, "Okari", 100, 20, 100, {4, 101, 200}, 0, 0, 0},
        {1, "Ilsu", 100, 20, 100, {0, 100, 200}, 0, 0, 0},
        {2, "Quen", 100, 20, 100, {3, 101, 200}, 0, 0, 0},
        {3, "Quen", 100, 20, 100, {1, 101, 200}, 0, 0, 0},
        {250, "Dav Nomove", 45, 0, 0, {0, 100, 200}, 0.01f, 60, 2},
        {251, "Dav InActive", 45, 0, 0, {0, 0, 200}, 0.01f, 0, 0},
        {252, "Dav Nomove", 45, 0, 0, {0, 0, 200}, 0.01f, 0, 0},
        {254, "Dav", 45, 0, 0, {0, 100, 200}, 0.01f, 60, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        CPlayer p(0, false);
        p.SetCharacter(r.type >= 250 ? CPlayer::kKindNPC : CPlayer::kKindNetwork, r.type);
        EXPECT_EQ(p.m_DisplayName, r.name);
        EXPECT_EQ(p.m_HitPoints, r.hp);
        EXPECT_EQ(p.m_MaxHitPoints, r.hp);
        EXPECT_EQ(p.m_Armour, r.armour);
        EXPECT_EQ(p.m_MaxArmour, r.armour);
        EXPECT_EQ(p.m_Gauge, r.gauge);
        EXPECT_EQ(p.m_MaxGauge, r.gauge);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.GetWeapon(i)->m_Type, r.weapons[i]);
        EXPECT_EQ(p.GetCurrentWeapon(), p.GetWeapon(0));
        EXPECT_FLOAT_EQ(p.m_Spread, r.spread);
        EXPECT_FLOAT_EQ(p.m_BaseSpread, r.spread);
        EXPECT_EQ(p.m_ReactionTime, r.reaction);
        EXPECT_EQ(p.m_BurstSize, r.burst);
        // Computer-controlled players go by their kind's name; players keep their own.
        EXPECT_EQ(p.m_Name, r.type >= 250 ? r.name : "");
        // A fresh magazine: Refill fills to the magazine size.
        EXPECT_EQ(p.GetWeapon(0)->m_Rounds, p.GetWeapon(0)->m_MagazineSize);
    }
    // Other type numbers set nothing of the table.
    CPlayer p(0, false);
    p.SetCharacter(CPlayer::kKindNetwork, 7);
    EXPECT_EQ(p.m_CharacterType, 7);
    EXPECT_EQ(p.m_MaxHitPoints, 0);
    EXPECT_TRUE(p.m_DisplayName.empty());
}

TEST_F(PlayerTest, DamageThroughGuardAndArmour) {
    struct Case {
        int gauge;
        int amount;
        Vec3 shot;  // direction the shot travels; the player faces +z
        bool reloading;
        int hp, gaugeAfter, applied;
    };
    const Vec3 atFront(0, 0, -1), fromBehind(0, 0, 1), fromSide(-1, 0, -0.5f);
    const Case cases[] = {
        {100, 20, atFront, false, 100, 97, 0},  // absorbed whole
        {100, 21, atFront, false, 79, 97, 21},  // passes whole, still costs
        {2, 5, atFront, false, 95, 2, 5},       // too little gauge
        {3, 5, atFront, false, 100, 0, 0},
        {100, 20, fromBehind, false, 80, 100, 20},
        {100, 20, fromSide, false, 80, 100, 20},  // dot -0.45: not in front
        {100, 20, atFront, true, 80, 100, 20},    // no guard while reloading
        {100, -30, fromBehind, false, 100, 100, -30},  // never above the maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        sent.clear();
        CPlayer p(3, false);
        MakeAlive(p, CPlayer::kKindNetwork, 1);
        p.SetDirection(Vec3(0, 0, 10000));
        p.m_Gauge = c.gauge;
        if (c.reloading) {
            p.GetCurrentWeapon()->m_Rounds = 0;
            ASSERT_TRUE(p.GetCurrentWeapon()->BeginReload());
        }
        p.Damage(c.amount, c.shot, 0);
        EXPECT_EQ(p.m_HitPoints, c.hp);
        EXPECT_EQ(p.m_Gauge, c.gaugeAfter);
        EXPECT_TRUE(p.IsAlive());
        EXPECT_EQ(sent, (std::vector<std::string>{"vitals 3 " + std::to_string(c.hp) + " " + std::to_string(c.gaugeAfter),
                                                  "damage 3 " + std::to_string(c.applied) + " 0"}));
    }
}

TEST_F(PlayerTest, DeathAndRespawn) {
    CopyArena();
    CLevelControllerKernel kernel;
    ASSERT_TRUE(kernel.ChangeLevel("arena"));
    g_KernelLevelController = &kernel;

    // A network player waits for its next ready request.
    CPlayer net(1, false);
    MakeAlive(net, CPlayer::kKindNetwork, 0);
    net.Damage(150, Vec3(0, 0, 1), 4);
    EXPECT_TRUE(net.IsWaiting());
    EXPECT_EQ(net.m_HitPoints, -50);
    for (int i = 0; i < 300; ++i) net.Frame();
    EXPECT_TRUE(net.IsWaiting());

    sent.clear();
    net.Respawn();
    EXPECT_TRUE(net.IsAlive());
    EXPECT_EQ(net.m_HitPoints, 100);
    EXPECT_EQ(sent, (std::vector<std::string>{"score 1", "setname 1", "spawn 1"}));
    bool onSpawn = false;
    for (const auto& s : kernel.m_PlayerSpawnPoints) onSpawn |= *s == net.Position;
    EXPECT_TRUE(onSpawn);

    // A computer-controlled player comes back by itself 120 frames later, on its own side.
    CPlayer npc(2, false);
    MakeAlive(npc, CPlayer::kKindNPC, 250);
    npc.Damage(45, Vec3(0, 0, 1), 0);
    EXPECT_TRUE(npc.IsWaiting());
    for (int i = 0; i < 119; ++i) npc.Frame();
    EXPECT_TRUE(npc.IsWaiting());
    npc.Frame();
    EXPECT_TRUE(npc.IsAlive());
    EXPECT_EQ(npc.m_HitPoints, 45);
    onSpawn = false;
    for (const auto& s : kernel.m_NPCSpawnPoints) onSpawn |= *s == npc.PrevPosition || *s == npc.Position;
    EXPECT_TRUE(onSpawn);

    // No kind, or no spawn point: nothing.
    CPlayer none(5, false);
    none.Respawn();
    EXPECT_TRUE(none.IsDead());
    g_KernelLevelController = nullptr;
    CPlayer lost(6, false);
    lost.SetCharacter(CPlayer::kKindNetwork, 1);
    lost.Respawn();
    EXPECT_TRUE(lost.IsDead());
}

// A reload ends with the life it began in, on a server player and on the
// local player: one dead for a while keeps the magazine it died with, and
// its next life, even one that comes in the step of its death, has a full
// magazine and no reload running to hold its fire.
TEST_F(PlayerTest, ADeathEndsTheReload) {
    CopyArena();
    CLevelControllerKernel kernel;
    ASSERT_TRUE(kernel.ChangeLevel("arena"));
    g_KernelLevelController = &kernel;
    struct Case {
        const char* name;
        bool client;
        int deadFrames;
    };
    for (const Case& c : {Case{"server", false, 240}, Case{"server, back in the same step", false, 0},
                          Case{"local", true, 240}, Case{"local, back in the same step", true, 0}}) {
        SCOPED_TRACE(c.name);
        CPlayer p(1, c.client);
        if (c.client) g_LocalPlayer = &p;
        MakeAlive(p, CPlayer::kKindNetwork, 1);
        CWeapon* w = p.GetCurrentWeapon();
        w->m_Rounds = 10;
        p.Reload();
        ASSERT_TRUE(w->IsReloading());
        for (int i = 0; i < 30; ++i) p.Frame();
        p.Deactivate();
        for (int i = 0; i < c.deadFrames; ++i) p.Frame();
        EXPECT_EQ(w->m_Rounds, 10) << "refilled between lives";
        if (c.client) {
            p.SetCharacter(CPlayer::kKindNetwork, 1);
            p.Activate();
        } else {
            p.Respawn();
        }
        ASSERT_TRUE(p.IsAlive());
        EXPECT_FALSE(w->IsReloading()) << "the last life's reload runs on";
        EXPECT_EQ(w->m_Rounds, w->m_MagazineSize);
        g_LocalPlayer = nullptr;
    }
    g_KernelLevelController = nullptr;
}

TEST_F(PlayerTest, KillsAndChains) {
    CPlayer p(0, false);
    p.AddKill();
    p.AddKill();
    p.AddDeath();
    p.AddKill();
    EXPECT_EQ(p.m_Kills, 3);
    EXPECT_EQ(p.m_Deaths, 1);
    EXPECT_EQ(p.m_Streak, 1);
    EXPECT_EQ(p.m_BestChain, 2);
    EXPECT_EQ(p.m_ChainShown, 1);
    EXPECT_EQ(p.m_ChainDisplay, 180);
    for (int i = 0; i < 179; ++i) p.Frame();
    EXPECT_EQ(p.m_ChainShown, 1);
    p.Frame();
    EXPECT_EQ(p.m_ChainShown, 0);
}

TEST_F(PlayerTest, SpecialMovesNeedGaugeAndNoRunningMove) {
    CPlayer p(0, false);
    MakeAlive(p, CPlayer::kKindNetwork, 1);
    p.m_Gauge = 9;
    EXPECT_FALSE(p.StartSpecialMove1());
    p.m_Gauge = 10;
    EXPECT_TRUE(p.StartSpecialMove1());
    EXPECT_EQ(p.m_Gauge, 0);
    EXPECT_EQ(p.m_SpecialMove.second, 120);
    p.m_Gauge = 100;
    EXPECT_FALSE(p.StartSpecialMove1());
    EXPECT_FALSE(p.StartSpecialMove2());
    EXPECT_FALSE(p.StartSpecialMove3());
    EXPECT_EQ(p.m_Gauge, 100);

    // The timer runs out: the quit cue and the timers go to everyone, once.
    p.m_MaxGauge = 100;
    sent.clear();
    for (int i = 0; i < 120; ++i) p.Frame();
    EXPECT_EQ(p.m_SpecialMove.second, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"sound quitspecialmove", "timers 0 0 0 0"}));
    EXPECT_TRUE(p.StartSpecialMove3());
    EXPECT_EQ(p.m_SpecialMove.first, 240);
    EXPECT_EQ(p.m_Gauge, 80);

    // A client copy asks the server and spends nothing.
    CPlayer copy(0, true);
    MakeAlive(copy, CPlayer::kKindNetwork, 0);
    sent.clear();
    static int cutIns = 0;
    cutIns = 0;
    g_PlayerScreen.OpenCutIn = [](CTexture*) { ++cutIns; };
    EXPECT_TRUE(copy.StartSpecialMove1());
    EXPECT_TRUE(copy.StartSpecialMove2());
    g_PlayerScreen = CPlayerScreen{};
    EXPECT_EQ(copy.m_Gauge, 100);
    EXPECT_EQ(copy.m_SpecialMove.second, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"specialmove 0", "specialmove 1"}));
    EXPECT_EQ(cutIns, 2) << "each move opens its cut-in";
}

// The server's word of a move's end may be lost: a client runs the timers
// it was told down by itself at the server's pace, the local player's (whose
// fire and weapon keys wait for it) and a copy's (drawn apart while move 3
// runs) alike, and tells no one. A demo's record sets its players' timers
// itself.
TEST_F(PlayerTest, AClientRunsItsTimersDownItself) {
    struct Case {
        int32_t CPlayer::SpecialMove::*timer;
        int32_t frames;
    };
    for (const Case& c : {Case{&CPlayer::SpecialMove::second, 120}, Case{&CPlayer::SpecialMove::third, 120},
                          Case{&CPlayer::SpecialMove::first, 240}, Case{&CPlayer::SpecialMove::first, 1}}) {
        for (const bool local : {true, false}) {
            SCOPED_TRACE(std::to_string(c.frames) + (local ? " local" : " copy"));
            CPlayer p(4, true);
            MakeAlive(p, CPlayer::kKindNetwork, 1);
            if (local) g_LocalPlayer = &p;
            sent.clear();
            p.m_SpecialMove.*c.timer = c.frames;
            for (int i = 0; i < c.frames - 1; ++i) p.Frame();
            EXPECT_TRUE(p.m_SpecialMove.Running());
            p.Frame();
            EXPECT_FALSE(p.m_SpecialMove.Running()) << "the move never ended here";
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l != "playerstate"; }),
                      0);
            g_LocalPlayer = nullptr;
        }
    }
    static bool demo = false;
    g_PlayerWorld.IsDemoPlaying = [] { return demo; };
    demo = true;
    CPlayer copy(4, true);
    MakeAlive(copy, CPlayer::kKindNetwork, 1);
    copy.m_SpecialMove.first = 10;
    for (int i = 0; i < 20; ++i) copy.Frame();
    EXPECT_EQ(copy.m_SpecialMove.first, 10) << "a demo's timers are its record's";
}

// The local player reports its place to the server only while it is in
// play: the place of a body between lives (at (0, 0, 0) after a join),
// reaching the server after its spawn, would move the new body there.
TEST_F(PlayerTest, TheLocalPlayerReportsItsPlaceOnlyInPlay) {
    CPlayer p(-1, true);
    p.SetCharacter(CPlayer::kKindNetwork, 1);
    g_LocalPlayer = &p;
    auto reports = [&] { return std::count(sent.begin(), sent.end(), std::string("playerstate")); };
    for (const int32_t state : {int32_t(CTask::kWaiting), int32_t(CTask::kDead), int32_t(CTask::kAlive)}) {
        SCOPED_TRACE(state);
        p.State = state;
        sent.clear();
        for (int i = 0; i < 10; ++i) p.Frame();
        EXPECT_EQ(reports(), state == CTask::kAlive ? 5 : 0);
    }
    g_LocalPlayer = nullptr;
}

TEST_F(PlayerTest, RegenerationTiming) {
    struct Case {
        int hp;
        int hpAfter;
        int cues;
    };
    // 119 frames of move 2: +10 at age 60; +1 at age 108 (the natural heal).
    const Case cases[] = {{50, 61, 1}, {95, 100, 1}, {100, 100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hp);
        sent.clear();
        CPlayer p(2, false);
        MakeAlive(p, CPlayer::kKindNetwork, 1);
        p.m_PeerAddress.ip = 0x7F000002;
        ASSERT_TRUE(p.StartSpecialMove2());
        p.m_HitPoints = c.hp;
        p.Age = 0;
        int cues = 0;
        for (int i = 0; i < 119; ++i) {
            p.Frame();
            EXPECT_LE(p.m_HitPoints, p.m_MaxHitPoints);
        }
        for (const std::string& s : sent) cues += s == "sound to 2130706434 regenerate";
        EXPECT_EQ(p.m_HitPoints, c.hpAfter);
        EXPECT_EQ(cues, c.cues);
        EXPECT_EQ(cues, static_cast<int>(sent.size()));  // nothing is broadcast
        // The gauge refills by one every 30 frames: 80 + 3.
        EXPECT_EQ(p.m_Gauge, 83);
    }
}

TEST_F(PlayerTest, RotationWrapsBackByTwo) {
    const float cases[][2] = {{2.5f, 0.5f}, {-2.5f, -0.5f}, {1.5f, 1.5f}, {-2.0f, -2.0f}};
    for (const auto& c : cases) {
        CPlayer p(0, true);
        p.State = CTask::kAlive;
        p.Rotation = Vec3(c[0], c[0], c[0]);
        p.Frame();
        EXPECT_FLOAT_EQ(p.Rotation.x, c[1]);
        EXPECT_FLOAT_EQ(p.Rotation.y, c[1]);
        EXPECT_FLOAT_EQ(p.Rotation.z, c[1]);
    }
}

// A peer repeats its switch request until it hears the switch landed: a
// repeat on the way neither restarts it nor goes unanswered once it landed.
TEST_F(PlayerTest, WeaponSwitchLandsAfterHalfASecondWhateverIsRepeated) {
    CPlayer p(7, false);
    MakeAlive(p, CPlayer::kKindNetwork, 1);
    p.SelectWeapon(0);  // already current: told again
    EXPECT_EQ(p.m_SwitchCountdown, 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"selectslot 7 0"}));
    sent.clear();
    p.SelectWeapon(2);
    for (int i = 0; i < 29; ++i) {
        if (i % 8 == 0) p.SelectWeapon(2);
        p.Frame();
    }
    EXPECT_EQ(p.GetCurrentWeapon(), p.GetWeapon(0));
    p.Frame();
    EXPECT_EQ(p.GetCurrentWeapon(), p.GetWeapon(2));
    p.Frame();
    EXPECT_EQ(sent, (std::vector<std::string>{"selectslot 7 2"}));
    p.SelectWeapon(2);
    EXPECT_EQ(sent, (std::vector<std::string>{"selectslot 7 2", "selectslot 7 2"}));
}

TEST_F(PlayerTest, FiringLocksLungeAndTheLocalPlayersRecord) {
    static int s_Shots = 0;
    s_Shots = 0;
    g_WeaponNet.ServerShot = [](CPlayer*, const Vec3&, const Vec3&) { ++s_Shots; };
    g_WeaponNet.SendShot = [](const Vec3&, const Vec3&) { ++s_Shots; };
    CLevelControllerKernel kernel;
    g_KernelLevelController = &kernel;

    CPlayer p(0, false);
    MakeAlive(p, CPlayer::kKindNetwork, 1);
    p.SetDirection(Vec3(0, 0, 10000));
    EXPECT_EQ(p.Fire(), 0);  // the level starts locked
    kernel.m_PlayLock = 0;
    p.m_InputLock = 2;
    EXPECT_EQ(p.Fire(), 0);
    p.m_InputLock = 0;
    EXPECT_EQ(p.Fire(), 1);
    EXPECT_EQ(s_Shots, 1);
    EXPECT_EQ(p.GetCurrentWeapon()->m_Rounds, 29);
    EXPECT_EQ(p.Fire(), -1);  // cooling down

    // The blade lunges along the facing direction.
    p.SelectWeapon(2);
    for (int i = 0; i < 30; ++i) p.Frame();
    ASSERT_EQ(p.GetCurrentWeapon(), p.GetWeapon(2));
    EXPECT_EQ(p.Fire(), 1);
    EXPECT_NEAR(p.Velocity.z, 0.5f, 1e-6f);

    // The local player marks its network slot for the demo and kicks its aim up.
    g_KernelLevelController = nullptr;
    auto slot = std::make_unique<CPlayer>(2, true);
    g_Players[2] = slot.get();
    CPlayer local(-1, true);
    g_LocalPlayer = &local;
    local.m_LocalId = 2;
    MakeAlive(local, CPlayer::kKindNetwork, 1);
    local.SetDirection(Vec3(0, 0, 10000));
    static int32_t shownExpression = -1;
    g_PlayerScreen.ShowFace = [](int32_t, int32_t expression, int32_t) { shownExpression = expression; };
    EXPECT_EQ(local.Fire(), 1);
    g_PlayerScreen = CPlayerScreen{};
    EXPECT_EQ(s_Shots, 3);
    EXPECT_EQ(slot->m_DemoFrame.m_Fired, 1);
    EXPECT_EQ(slot->m_ShotFlag, 1);
    EXPECT_LT(local.AuxC.x, 0.0f);
    EXPECT_EQ(shownExpression, kFaceFire) << "its face shows the fire expression";
    // Its state goes to the network slot each step.
    local.Frame();
    EXPECT_EQ(slot->GetCurrentWeapon(), slot->GetWeapon(0));
    EXPECT_EQ(slot->GetCurrentWeapon()->m_Rounds, 29);
    EXPECT_TRUE(slot->IsAlive());
}

// After a shot the draw leaves its effect to the transient list, once.
TEST_F(PlayerTest, DrawSpawnsTheShotEffectsOnce) {
    CPlayer p(1, true);
    MakeAlive(p, CPlayer::kKindNetwork, 1);
    p.SetDirection(Vec3(0, 0, 10000));
    p.ShowFireEffect();
    EXPECT_EQ(p.m_ShotFlag, 1);
    p.Draw();
    ASSERT_EQ(g_EffectTasks.size(), 1u);
    EXPECT_NE(dynamic_cast<CFlashSprite*>(g_EffectTasks[0]), nullptr);
    EXPECT_EQ(p.m_ShotFlag, 0);
    EXPECT_EQ(p.m_CartridgeFlag, 0);
    p.Draw();
    EXPECT_EQ(g_EffectTasks.size(), 1u);

    // Another player's blade swing is a slash arc; the dead draw nothing.
    p.SetActiveWeapon(p.GetWeapon(2));
    p.ShowFireEffect();
    p.Draw();
    ASSERT_EQ(g_EffectTasks.size(), 2u);
    EXPECT_NE(dynamic_cast<CPlayerEffect*>(g_EffectTasks[1]), nullptr);
    p.ShowFireEffect();
    p.Deactivate();
    p.Draw();
    EXPECT_EQ(g_EffectTasks.size(), 2u);
}

// Slot numbers, types and vectors that may come from a datagram.
TEST_F(PlayerTest, RefusesWhatADatagramMayCarry) {
    EXPECT_EQ(GetPlayer(-1), nullptr);
    EXPECT_EQ(GetPlayer(16), nullptr);

    CPlayer p(0, false);
    MakeAlive(p, CPlayer::kKindNetwork, 1);
    for (int slot : {-1, 3, 1000000}) {
        p.SelectWeapon(slot);
        EXPECT_EQ(p.m_SwitchCountdown, 0) << slot;
    }
    p.Damage(50, Vec3(NAN, 0, 1), 0);
    p.Damage(50, Vec3(0, INFINITY, 1), 0);
    EXPECT_EQ(p.m_HitPoints, 100);
    EXPECT_TRUE(sent.empty());
    // A huge damage does not wrap the hit points around.
    p.Damage(INT32_MAX, Vec3(0, 0, 1), 0);
    EXPECT_LT(p.m_HitPoints, 0);
    p.Damage(INT32_MIN, Vec3(0, 0, 1), 0);
    EXPECT_EQ(p.m_HitPoints, 100);

    CPlayer q(1, true);
    q.SetCharacter(CPlayer::kKindNetwork, 70000);
    EXPECT_FALSE(q.HasCharacter());
    q.SetActiveWeapon(q.GetWeapon(1));
    EXPECT_EQ(q.GetCurrentWeapon(), q.GetWeapon(1));
    q.SetActiveWeapon(p.GetWeapon(2));  // not one of q's
    EXPECT_EQ(q.GetCurrentWeapon(), q.GetWeapon(1));
    q.SetActiveWeapon(q.GetWeapon(3));  // a slot number out of range
    EXPECT_EQ(q.GetCurrentWeapon(), q.GetWeapon(1));
}

// The local player's hit is recorded on its network slot for the demo.
TEST_F(PlayerTest, ClientDamageFlagsTheDemoBlock) {
    auto slot = std::make_unique<CPlayer>(3, true);
    g_Players[3] = slot.get();
    CPlayer local(-1, true);
    g_LocalPlayer = &local;
    local.m_LocalId = 3;
    MakeAlive(local, CPlayer::kKindNetwork, 1);

    local.Damage(12, Vec3(1, 0, 0), 100);
    EXPECT_TRUE(local.IsAlive());
    EXPECT_EQ(slot->m_DemoFrame.m_Hit, 1);
    EXPECT_EQ(slot->m_DemoFrame.m_HitAmount, 12);
    EXPECT_EQ(slot->m_DemoFrame.m_HitWeaponType, 100);
    EXPECT_EQ(slot->m_DemoFrame.m_Death, 0);

    local.m_HitPoints = 0;  // the vitals arrive first
    local.Damage(40, Vec3(1, 0, 0), 0);
    EXPECT_TRUE(local.IsWaiting());
    EXPECT_EQ(slot->m_DemoFrame.m_Death, 1);
    EXPECT_GT(local.Velocity.x, 0.0f);  // knocked back along the shot
}

TEST_F(PlayerTest, ClearAllNPCsLeavesNetworkPlayers) {
    std::unique_ptr<CPlayer> players[CPlayer::kSlotCount];
    for (int i = 0; i < CPlayer::kSlotCount; ++i) {
        players[i] = std::make_unique<CPlayer>(i, true);
        g_Players[i] = players[i].get();
        MakeAlive(*players[i], i % 2 ? CPlayer::kKindNPC : CPlayer::kKindNetwork, i % 2 ? 254 : 1);
    }
    ClearAllNPCs();
    for (int i = 0; i < CPlayer::kSlotCount; ++i) EXPECT_EQ(players[i]->IsDead(), i % 2 == 1) << i;
    ClearAllPlayers();
    for (int i = 0; i < CPlayer::kSlotCount; ++i) EXPECT_TRUE(players[i]->IsDead()) << i;
}

// A computer-controlled shooter with a target straight ahead or off to the side.
TEST_F(PlayerTest, ComputerControlledShooters) {
    static CPlayer* s_Target = nullptr;
    static int s_Shots = 0;
    g_WeaponNet.ServerShot = [](CPlayer*, const Vec3&, const Vec3&) { ++s_Shots; };
    g_PlayerWorld.GetServerPlayer = [](int32_t id) { return id == 1 ? s_Target : nullptr; };
    CMesh body;
    body.CreateBox(1, 2, 1);
    body.OptimizeAndFinalize();

    struct Case {
        int type;
        bool fires;
        Vec3 target;
        bool targetInThirdMove;  // the target's special move 3 runs: five times the spread
    };
    const Case cases[] = {
        {250, true, Vec3(0, 0, 10), false},  {251, false, Vec3(0, 0, 10), false},
        {252, false, Vec3(0, 0, 10), false}, {250, true, Vec3(10, 0, 10), false},
        {250, true, Vec3(-10, 0, 10), true}, {254, true, Vec3(10, 0, 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.target.x << "," << c.target.z);
        s_Shots = 0;
        CPlayer target(1, false);
        MakeAlive(target, CPlayer::kKindNetwork, 1);
        target.m_Mesh = &body;
        target.m_PeerAddress.ip = 0x7F000001;
        target.SetPosition(c.target);
        if (c.targetInThirdMove) target.m_SpecialMove.first = 100000;
        s_Target = &target;

        CPlayer npc(0, false);
        MakeAlive(npc, CPlayer::kKindNPC, c.type);
        npc.SetDirection(Vec3(0, 0, 10000));
        const Vec3 start = npc.Position;
        const bool walks = c.type == 254;
        for (int i = 0; i < 200; ++i) npc.Frame();
        // Whether a side-walker finds its target on its ray depends on where its random walk took it.
        if (!walks) {
            EXPECT_EQ(s_Shots > 0, c.fires);
        }
        if (c.fires && !walks) {
            EXPECT_GE(s_Shots, 2);  // a burst of two
            // It turned to the target: the server aims by rotation.
            const Vec3 to = c.target - npc.Position;
            EXPECT_NEAR(npc.Rotation.y, std::atan2(to.x, to.z) / 3.14159265f, 2e-2f);
            EXPECT_NEAR(npc.m_Spread, npc.m_BaseSpread * (c.targetInThirdMove ? 5.0f : 1.0f), 1e-6f);
        }
        if (walks) {
            // It walks across the line to its target, not along it.
            const Vec3 moved = npc.Position - start;
            EXPECT_GT(platform::Vec3Length(moved), 0.5f);
            EXPECT_NEAR(platform::Vec3Length(c.target - npc.Position), platform::Vec3Length(c.target - start),
                        0.5f * platform::Vec3Length(moved));
        } else {
            EXPECT_EQ(npc.Position, start);
        }
        s_Target = nullptr;
    }
}

}  // namespace
}  // namespace player_test
