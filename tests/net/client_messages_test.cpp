// The client's message handling, datagram by datagram, without a socket:
// what each server message changes, and hostile datagrams that change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "client_support.h"
#include "console/chatlog.h"
#include "foundation/keyvalue.h"
#include "level/levelcontroller.h"
#include "ui/menu.h"
#include "world/weapon.h"

namespace client_test {
namespace {

class ClientMessageTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        g_LocalPlayer->m_LocalId = 3;
    }
    template <class F>
    void Send(F build) {
        PacketBuffer buf;
        int n = build(buf);
        Apply(buf, n);
    }
    void Words(int32_t code, std::vector<uint32_t> words) {
        PacketBuffer buf;
        PacketWriter w(buf, code);
        w.Count(static_cast<uint32_t>(words.size()));
        for (uint32_t x : words) w.Word(x);
        Apply(buf, w.Length());
    }
    void Ints(int32_t code, std::vector<int32_t> ints) {
        PacketBuffer buf;
        Apply(buf, Packet_BuildInts(buf, code, ints.data(), static_cast<int>(ints.size())));
    }
    // The client level whose name a result is ranked under.
    void PlayOn(const char* map) {
        level_.m_LevelName = map;
        s_Level = &level_;
        g_PlayerWorld.GetClientLevel = []() -> CPlayerLevel* { return s_Level; };
    }
    // Told the battle map `map` by the server, whose play then opens: a
    // result there earns a rank.
    void JoinBattle(const char* map) {
        PlayOn(map);
        dir.Write(std::string("map/") + map + "/define.txt", "Title,Arena\r\nType,Battle\r\n");
        Send([map](PacketBuffer& b) { return Packet_BuildString(b, CODE_MAP, map); });
        Ints(CODE_PLAYFLAG, {0});
    }
    static uint32_t F(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }

    CLevelControllerKernel level_;
    static inline CLevelControllerKernel* s_Level = nullptr;
};

// A spawn places the copy and, for the local id, the local player; the
// score the server told before it stays (a new character starts from none).
TEST_F(ClientMessageTest, SpawnPlacesTheCopyAndTheLocalPlayer) {
    g_LocalPlayer->Deactivate();
    g_Players[3]->Deactivate();
    Words(CODE_SCORE, {3, 2, 5});
    Words(CODE_SPAWN, {3, 2, F(1), F(2), F(3), F(0), F(0), F(1), F(0), F(0), F(0)});
    EXPECT_EQ(g_Players[3]->m_Kills, 2);
    EXPECT_EQ(g_Players[3]->m_Deaths, 5);
    for (CPlayer* p : {g_LocalPlayer, g_Players[3]}) {
        EXPECT_TRUE(p->IsAlive());
        EXPECT_EQ(p->m_CharacterType, 2);
        EXPECT_EQ(p->Position.x, 1.0f);
        EXPECT_EQ(p->Position.z, 3.0f);
    }
    EXPECT_EQ(g_LocalPlayer->m_InputLock, CUDPClient::kSpawnInputLock);
    // Another slot leaves the local player alone.
    Words(CODE_SPAWN, {5, 1, F(9), F(9), F(9), F(0), F(0), F(1), F(0), F(0), F(0)});
    EXPECT_EQ(g_Players[5]->Position.x, 9.0f);
    EXPECT_EQ(g_LocalPlayer->Position.x, 1.0f);
}

// A player the server reports at no hit points has fallen, though the
// CODE_DAMAGE that kills it was lost: shown alive it would never ask to
// spawn again. Each report, for the local player and for another's copy.
TEST_F(ClientMessageTest, APlayerReportedWithoutHitPointsFallsThoughItsDamageWasLost) {
    struct Case {
        const char* name;
        int32_t id;
        bool full;  // CODE_PLAYERSTATE's full form, else CODE_VITALS
    };
    for (const Case& c : {Case{"local, vitals", 3, false}, Case{"local, state", 3, true},
                          Case{"copy, vitals", 6, false}, Case{"copy, state", 6, true}}) {
        SCOPED_TRACE(c.name);
        CPlayer* p = c.id == 3 ? g_LocalPlayer : g_Players[c.id];
        p->Activate();
        for (int32_t hp : {5, 0, -12}) {
            if (c.full) {
                PacketBuffer buf;
                Apply(buf, Packet_BuildTaggedIntsVectors(buf, CODE_PLAYERSTATE, c.id, hp, 1, Vec3(1, 2, 3),
                                                         Vec3(0, 0, 1), Vec3()));
            } else {
                Words(CODE_VITALS, {uint32_t(c.id), uint32_t(hp), 1});
            }
            EXPECT_EQ(p->IsAlive(), hp > 0) << hp;
        }
    }
}

TEST_F(ClientMessageTest, IdAddressedMessagesReachTheRightPlayers) {
    Ints(CODE_PLAYERSTATE, {3, 40, 5});
    EXPECT_EQ(g_LocalPlayer->m_HitPoints, 40);
    EXPECT_EQ(g_Players[3]->m_HitPoints, 0);  // exclusive: the local player only
    PacketBuffer buf;
    Apply(buf, Packet_BuildTaggedIntsVectors(buf, CODE_PLAYERSTATE, 6, 70, 8, Vec3(1, 2, 3), Vec3(0, 0, 1),
                                             Vec3(0, 0, 0)));
    EXPECT_EQ(g_Players[6]->m_HitPoints, 70);
    EXPECT_EQ(g_Players[6]->Position.y, 2.0f);

    Ints(CODE_SPECIALTIMERS, {6, 11, 22, 33});
    EXPECT_EQ(g_Players[6]->m_SpecialMove.second, 11);
    EXPECT_EQ(g_Players[6]->m_SpecialMove.third, 22);
    EXPECT_EQ(g_Players[6]->m_SpecialMove.first, 33);

    Words(CODE_SCORE, {6, 4, 2});
    EXPECT_EQ(g_Players[6]->m_Kills, 4);
    EXPECT_EQ(g_Players[6]->m_Deaths, 2);

    Send([](PacketBuffer& b) { return Packet_BuildStrings(b, CODE_SETNAME, "6", "Carol"); });
    EXPECT_EQ(g_Players[6]->m_Name, "Carol");
}

TEST_F(ClientMessageTest, SelectSlotTakesSlotsZeroToTwoOnly) {
    CPlayer* p = g_Players[7];
    ASSERT_NE(p->GetWeapon(1), nullptr);
    Words(CODE_SELECTSLOT, {7, 1});
    EXPECT_EQ(p->GetCurrentWeapon(), p->GetWeapon(1));
    Words(CODE_SELECTSLOT, {7, 3});
    EXPECT_EQ(p->GetCurrentWeapon(), p->GetWeapon(1));
    Words(CODE_SELECTSLOT, {7, 0xFFFFFFFFu});
    EXPECT_EQ(p->GetCurrentWeapon(), p->GetWeapon(1));
}

TEST_F(ClientMessageTest, LocalStateWaitsRespawnsAndRemoves) {
    Ints(CODE_LOCALSTATE, {-1});
    EXPECT_TRUE(g_LocalPlayer->IsWaiting());
    Ints(CODE_LOCALSTATE, {0});
    EXPECT_TRUE(g_LocalPlayer->IsAlive());
    Ints(CODE_LOCALSTATE, {7});
    EXPECT_TRUE(g_LocalPlayer->IsAlive());
    Ints(CODE_LOCALSTATE, {});
    EXPECT_TRUE(g_LocalPlayer->IsAlive());
}

TEST_F(ClientMessageTest, LevelMessagesGoThroughTheHooks) {
    Send([](PacketBuffer& b) { return Packet_BuildString(b, CODE_MAP, "arena"); });
    Send([](PacketBuffer& b) { return Packet_BuildTaggedString(b, CODE_LEVELEVENT, "opening"); });
    Send([](PacketBuffer& b) { return Packet_BuildTaggedString(b, CODE_LEVELEVENT, "closing"); });
    Words(CODE_SHOTEFFECT, {3, F(1), F(2), F(3), F(0), F(1), F(0)});
    Send([](PacketBuffer& b) { return Packet_BuildZeroCount(b, CODE_MISSIONFAILURE); });
    EXPECT_TRUE(Has(g_Calls, "load arena"));
    EXPECT_TRUE(Has(g_Calls, "event 0"));
    EXPECT_TRUE(Has(g_Calls, "record effect 3"));
    EXPECT_TRUE(Has(g_Calls, "event 4"));
    EXPECT_TRUE(Has(g_Calls, "record end"));
    EXPECT_EQ(g_LocalPlayer->m_InputLock, CUDPClient::kRoundEndInputLock);
    std::lock_guard<std::mutex> guard(g_Mutex);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "event 0"), 1);
}

TEST_F(ClientMessageTest, PlayFlagSetsTheClientLevelsLock) {
    static CLevelControllerKernel* level = nullptr;
    CLevelControllerKernel kernel;
    level = &kernel;
    g_PlayerWorld.GetClientLevel = []() -> CPlayerLevel* { return level; };
    Ints(CODE_PLAYFLAG, {0});
    EXPECT_EQ(kernel.m_PlayLock, 0);
    Ints(CODE_PLAYFLAG, {5});
    EXPECT_EQ(kernel.m_PlayLock, 0);
    Ints(CODE_PLAYFLAG, {1});
    EXPECT_EQ(kernel.m_PlayLock, 1);
}

TEST_F(ClientMessageTest, ResultKeepsTheBestRankAndNeedsSixValues) {
    JoinBattle("arena");
    g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 1);

    Ints(CODE_RESULT, {60, 1, 1, 1, 50, 4});  // five values would show nothing
    Ints(CODE_RESULT, {60, 1, 1, 1, 50});
    Ints(CODE_RESULT, {60, 1, 1, 1, 50, 2});
    Ints(CODE_RESULT, {60, 1, 1, 1, 50, 3});
    {
        CKeyValueFile file("profile\\level_score.txt");
        EXPECT_EQ(file.GetInt("1arena", 255), 2);
    }
    Ints(CODE_RESULT, {60, 1, 1, 1, 50, 1});
    CKeyValueFile file("profile\\level_score.txt");
    EXPECT_EQ(file.GetInt("1arena", 255), 1);
    std::lock_guard<std::mutex> guard(g_Mutex);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "event 2"), 4);
}

// The rank is kept under the profile's character id, which the map list
// reads back, also while the local player plays another character.
TEST_F(ClientMessageTest, ResultRankShowsInTheMapList) {
    JoinBattle("arena");
    const int savedCharacter = g_CharacterID;
    g_CharacterID = 2;
    g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 1);

    Ints(CODE_RESULT, {40, 10, 0, 10, 90, 0});
    EXPECT_EQ(dir.Read("profile/level_score.txt"), "2arena,0\r\n");
    g_MapListMenu = new CMenu();
    ShowMapListMenu();
    ASSERT_EQ(g_MapListMenu->GetItemCount(), 2u);
    EXPECT_EQ(g_MapListMenu->GetItem(0)->m_Argument, "arena");
    EXPECT_EQ(g_MapListMenu->GetItem(0)->m_Tag, "S");
    delete g_MapListMenu;
    g_MapListMenu = nullptr;
    g_CharacterID = savedCharacter;
}

// A hostile server: a rank that is no rank is not kept (a later "S" still
// is), cue names it makes up add nothing to the tables, and its chat reaches
// the console, the log and the chat window without control bytes.
TEST_F(ClientMessageTest, HostileServerValuesAreRefusedOrCleaned) {
    JoinBattle("arena");
    g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 1);
    for (int32_t rank : {-1, 5, 255, INT32_MIN, INT32_MAX}) {
        Ints(CODE_RESULT, {60, 1, 1, 1, 50, rank});
        EXPECT_EQ(dir.Read("profile/level_score.txt"), "") << rank;
    }
    Ints(CODE_RESULT, {60, 1, 1, 1, 50, 0});
    EXPECT_EQ(dir.Read("profile/level_score.txt"), "1arena,0\r\n");

    const size_t sounds = g_ResourceManager->SETable().size();
    for (int i = 0; i < 2000; ++i)
        Send([i](PacketBuffer& b) { return Packet_BuildTaggedString(b, CODE_SOUND, "cue" + std::to_string(i)); });
    EXPECT_EQ(g_ResourceManager->SETable().size(), sounds);

    g_ConsoleLog = new CConsoleLog();
    Send([](PacketBuffer& b) {
        return Packet_BuildStrings(b, CODE_SAY, "Mal\x1b[31mlory", "hi\n[Server]: forged\x1b[2J \x83\x5c\x82\xa0");
    });
    const std::string line = "Mal[31mlory : hi[Server]: forged[2J \x83\x5c\x82\xa0";
    EXPECT_TRUE(Has(g_Printed, line));
    const std::vector<CConsoleLog::Line> shown = g_ConsoleLog->GetLines();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, line);
    EXPECT_NE(dir.Read("log/console.txt").find(line), std::string::npos);
    delete g_ConsoleLog;
    g_ConsoleLog = nullptr;
}

// A chat line is its speaker's name and text; the server's own word to this
// player (a speaker no player's name can be) is its text alone, as the
// client's own lines are. Neither carries a control byte to the console,
// the log or the chat window.
TEST_F(ClientMessageTest, ChatLinesNameTheirSpeakerAndTheServersWordStandsAlone) {
    struct Case {
        std::string speaker, text, line;
    };
    const Case cases[] = {
        {"alice", "hi", "alice : hi"},
        {"Mal\x1b[31mlory", "x\ny", "Mal[31mlory : xy"},
        {kServerSpeaker, "Chat line not sent.", "Chat line not sent."},
        {kServerSpeaker, "forged\n\x1b[2J\x07line", "forged[2Jline"},
        {";;", "a", " : a"},
    };
    g_ConsoleLog = new CConsoleLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Send([&c](PacketBuffer& b) { return Packet_BuildStrings(b, CODE_SAY, c.speaker, c.text); });
        EXPECT_TRUE(Has(g_Printed, c.line));
        const std::vector<CConsoleLog::Line> shown = g_ConsoleLog->GetLines();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().text, c.line);
    }
    const std::string logged = dir.Read("log/console.txt");
    EXPECT_NE(logged.find("Chat line not sent."), std::string::npos);
    EXPECT_EQ(logged.find(" : Chat line not sent."), std::string::npos);
    delete g_ConsoleLog;
    g_ConsoleLog = nullptr;
}

// A rank is earned, not claimed: only a battle map that exists, whose play
// opened while this client was in it, keeps one.
TEST_F(ClientMessageTest, ARankIsKeptOnlyForABattleWhosePlayOpenedWhileJoined) {
    g_LocalPlayer->SetCharacter(CPlayer::kKindNetwork, 1);
    dir.Write("map/arena/define.txt", "Type,Battle\r\n");
    dir.Write("map/story/define.txt", "Type,Eroge\r\n");
    dir.Write("map/logo/define.txt", "Type,System\r\n");
    dir.Write("map/title/define.txt", "Title,Title\r\n");  // no type: a demo
    struct Case {
        const char* map;
        bool told;        // CODE_MAP came
        bool playOpened;  // then CODE_PLAYFLAG 0
        bool ranked;
    };
    const Case cases[] = {
        {"arena", true, true, true},  {"arena", true, false, false}, {"arena", false, true, false},
        {"story", true, true, false}, {"logo", true, true, false},   {"title", true, true, false},
        {"nowhere", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.map) + (c.told ? " told" : "") + (c.playOpened ? " opened" : ""));
        delete client;
        client = new CUDPClient();
        dir.Write("profile/level_score.txt", "");
        PlayOn(c.map);
        if (c.told) Send([&c](PacketBuffer& b) { return Packet_BuildString(b, CODE_MAP, c.map); });
        if (c.playOpened) Ints(CODE_PLAYFLAG, {0});
        Ints(CODE_RESULT, {60, 1, 1, 1, 50, 0});
        EXPECT_EQ(dir.Read("profile/level_score.txt"), c.ranked ? "1" + std::string(c.map) + ",0\r\n" : "");
    }
}

// The opening may overtake the level it opens, and the server tells it
// again: in every order it is raised once, after the level loaded.
TEST_F(ClientMessageTest, TheOpeningIsRaisedOnceAfterItsLevelWhateverTheOrder) {
    const std::vector<std::vector<int32_t>> orders = {
        {CODE_MAP, CODE_LEVELEVENT},
        {CODE_LEVELEVENT, CODE_MAP},
        {CODE_LEVELEVENT, CODE_LEVELEVENT, CODE_MAP, CODE_LEVELEVENT},
        {CODE_MAP, CODE_LEVELEVENT, CODE_MAP, CODE_LEVELEVENT},
    };
    for (const std::vector<int32_t>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        delete client;
        client = new CUDPClient();
        {
            std::lock_guard<std::mutex> guard(g_Mutex);
            g_Calls.clear();
        }
        for (int32_t code : order)
            Send([code](PacketBuffer& b) {
                return code == CODE_MAP ? Packet_BuildString(b, CODE_MAP, "arena")
                                        : Packet_BuildTaggedString(b, CODE_LEVELEVENT, "opening");
            });
        std::lock_guard<std::mutex> guard(g_Mutex);
        ASSERT_GE(g_Calls.size(), 2u);
        EXPECT_EQ(g_Calls[0], "load arena");
        EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "event 0"), 1);
        EXPECT_EQ(g_Calls[1], "event 0");
    }
}

// The server tells the spawns of players in play again (a joiner would
// miss those it lost): a copy in play is only moved, and the local player in
// play keeps its own place and controls; a copy or local player waiting is
// spawned.
TEST_F(ClientMessageTest, ARepeatedSpawnOnlyPlacesAPlayerInPlay) {
    auto spawn = [&](uint32_t id, float x) {
        Words(CODE_SPAWN, {id, 1, F(x), F(1), F(0), F(0), F(0), F(1), F(0), F(0), F(0)});
    };
    g_LocalPlayer->Deactivate();
    spawn(3, 5);
    ASSERT_TRUE(g_LocalPlayer->IsAlive());
    g_LocalPlayer->m_InputLock = 0;
    g_LocalPlayer->SetPosition(Vec3(6, 1, 0));
    spawn(3, 8);
    EXPECT_EQ(g_LocalPlayer->Position.x, 6.0f);
    EXPECT_EQ(g_LocalPlayer->m_InputLock, 0);
    EXPECT_TRUE(g_LocalPlayer->IsAlive());

    g_Players[9]->Deactivate();
    spawn(9, 1);
    ASSERT_TRUE(g_Players[9]->IsAlive());
    g_Players[9]->m_HitPoints = 37;
    spawn(9, 2);
    EXPECT_EQ(g_Players[9]->Position.x, 2.0f);
    EXPECT_EQ(g_Players[9]->m_HitPoints, 37) << "a repeat is not a fresh spawn";
}

// Each of these is ignored: nothing anywhere changes.
TEST_F(ClientMessageTest, HostileMessagesChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Words(CODE_SPAWN, {16, 1, F(1), F(1), F(1), 0, 0, 0, 0, 0, 0});
    Words(CODE_SPAWN, {0xFFFFFFFFu, 1, F(1), F(1), F(1), 0, 0, 0, 0, 0, 0});
    Words(CODE_SPAWN, {3, 1, F(nan), F(1), F(1), 0, 0, 0, 0, 0, 0});
    Words(CODE_SPAWN, {3, 1, F(1), F(1)});
    Words(CODE_DAMAGE, {3, 50, 0, F(inf), 0, 0});
    Words(CODE_DAMAGE, {99, 50, 0, 0, 0, F(1)});
    Words(CODE_VITALS, {16, 1, 1});
    Words(CODE_VITALS, {3, 1});
    Words(CODE_SCORE, {0x80000000u, 1, 1});
    Words(CODE_YOURID, {16});
    Words(CODE_YOURID, {});
    Words(CODE_SHOOTINGDOWN, {1, 17});
    Words(CODE_SHOTEFFECT, {3, F(nan), 0, 0, 0, 0, 0});
    Ints(CODE_PLAYERSTATE, {-1, 1, 1});
    Ints(CODE_PLAYERSTATE, {3, 1});
    Ints(CODE_SPECIALTIMERS, {16, 1, 1, 1});
    Ints(CODE_FIRED, {1000});
    Ints(CODE_DRYFIRE, {-7});
    Send([](PacketBuffer& b) { return Packet_BuildStrings(b, CODE_SETNAME, "16", "Mallory"); });
    Send([](PacketBuffer& b) { return Packet_BuildStrings(b, CODE_SETNAME, "-1", "Mallory"); });
    Send([](PacketBuffer& b) { return Packet_BuildString(b, CODE_SAY, "only one"); });
    Send([](PacketBuffer& b) { return Packet_BuildString(b, CODE_LOADOUT, "1"); });
    PacketBuffer buf;
    Apply(buf, Packet_BuildTaggedIntsVectors(buf, CODE_PLAYERSTATE, 5, 9, 9, Vec3(nan, 0, 0), Vec3(), Vec3()));
    EXPECT_EQ(g_Players[5]->Position.x, 0.0f);
    g_Players[5]->m_HitPoints = 0;
    g_Players[5]->m_Gauge = 0;
    // Garbage of every size.
    std::memset(buf, 0xA5, sizeof buf);
    for (int n = 0; n <= PACKET_BUFFER_SIZE + 4; n += 3) Apply(buf, n);

    EXPECT_EQ(g_LocalPlayer->m_LocalId, 3);
    for (CPlayer* p : g_Players) {
        EXPECT_EQ(p->Position.x, 0.0f);
        EXPECT_EQ(p->m_HitPoints, 0);
        EXPECT_NE(p->m_Name, "Mallory");
        EXPECT_EQ(p->m_Kills, 0);
    }
    EXPECT_EQ(g_LocalPlayer->m_HitPoints, 0);
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_FALSE(Has(g_Printed, "only one"));
}

}  // namespace
}  // namespace client_test
