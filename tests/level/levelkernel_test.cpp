/*
 * Drives CLevelControllerKernel through level changes, score ranks, spawn-point loading and the
 * play lock, and checks each step against a recording game server and a captured console log. Each
 * test runs in a scratch game folder from ScopedGameDir, where WriteMap lays out
 * map/<name>/define.txt and the files it names. A kernel broadcasts its play flag only when
 * g_KernelLevelController points at it; any other instance just stores the flag, so several tests
 * build both a kernel and a client. SetUp and TearDown swap the global server, controller, console
 * printer and shutdown flag, and restore them after each test.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "app/winmain.h"
#include "foundation/random.h"
#include "level/levelkernel.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;

namespace {

// Records what the kernel asks of the game server.
class FakeServer : public ILevelServer {
public:
    // Each override appends one string such as "playflag 1" or "event opening", so a test can
    // compare the whole ordered list of calls with one EXPECT_EQ.
    void BroadcastPlayFlag(int32_t flag) override { calls.push_back("playflag " + std::to_string(flag)); }
    void BroadcastLevelEvent(const char* event) override { calls.push_back(std::string("event ") + event); }
    void ClearNPCs() override { calls.push_back("clearnpcs"); }
    void ResetPlayers() override { calls.push_back("resetplayers"); }
    std::vector<std::string> calls;
};

// The console hook installed in SetUp captures nothing, so it writes here; SetUp empties this list
// before each test.
std::vector<std::string> g_Printed;

class LevelKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every broadcast and clear the kernel makes goes to this fake; TearDown nulls the pointer
        // again.
        g_LevelServer = &server;
        savedPrint_ = g_ConsolePrint;
        g_ConsolePrint = [](const char* text) { g_Printed.push_back(text); };
        g_Printed.clear();
    }
    void TearDown() override {
        g_LevelServer = nullptr;
        // Tests point this at a kernel on their own stack, which is gone by now, so it is nulled
        // before the next test can reach it.
        g_KernelLevelController = nullptr;
        g_ConsolePrint = savedPrint_;
        // RefusedNamesChangeNothing sets the shutdown flag; clearing it here keeps later tests'
        // ChangeLevel calls from being refused.
        g_ShuttingDown = 0;
    }
    // A map folder with a define.txt of the given lines and other files.
    void WriteMap(const std::string& name, const std::string& define,
                  const std::vector<std::pair<std::string, std::string>>& files = {}) {
        // Paths are written with forward slashes here, while define.txt may name files with
        // backslashes, as table\score.txt does in ChangeLevelReadsTheMapFolder.
        game.Write("map/" + name + "/define.txt", define);
        for (const auto& [file, text] : files) game.Write("map/" + name + "/" + file, text);
    }

    ScopedGameDir game;
    FakeServer server;

private:
    ConsolePrintProc savedPrint_ = nullptr;
};

using Calls = std::vector<std::string>;

// Spawn points are held through unique_ptr, so comparing the vectors directly would compare
// pointers; this copies the values out in file order.
std::vector<Vec3> Points(const std::vector<std::unique_ptr<Vec3>>& points) {
    std::vector<Vec3> out;
    for (const auto& p : points) out.push_back(*p);
    return out;
}

// A new kernel starts locked (play lock 1), with no timer, score table or spawn points, and with a
// level model that is alive but has no collision tree; GetRandomSpawnPoint on an empty side
// therefore gives nullptr.
TEST_F(LevelKernelTest, ConstructedLockedWithAnActiveEmptyLevelModel) {
    CLevelControllerKernel k;
    EXPECT_EQ(k.m_PlayLock, 1);
    EXPECT_EQ(k.m_OpeningCountdown, 0);
    EXPECT_EQ(k.m_StartTime, 0u);
    EXPECT_TRUE(k.m_ScoreTable.empty());
    ASSERT_NE(k.m_LevelModel, nullptr);
    EXPECT_TRUE(k.m_LevelModel->IsAlive());
    EXPECT_FALSE(k.m_LevelModel->HasOctTree());
    EXPECT_EQ(k.GetRandomSpawnPoint(0), nullptr);
}

TEST_F(LevelKernelTest, ChangeLevelReadsTheMapFolder) {
    WriteMap("duel",
             "KillLimit,5\r\nDeathLimit,3\r\nTable->Score,table\\score.txt\r\n"
             "PC->SpawnPoint,pc.txt\r\nNPC->SpawnPoint,npc.txt\r\n",
             {{"table/score.txt", "S,60\r\nA,120\r\nB,180\r\nC,240\r\nD,300\r\n"},
              {"pc.txt", "1,2,3\r\n4,5,6\r\n"},
              {"npc.txt", "7,8,9\r\n"}});
    CLevelControllerKernel kernel;
    g_KernelLevelController = &kernel;
    // Clearing the lock first shows that ChangeLevel itself sets it back to 1 and broadcasts it.
    kernel.m_PlayLock = 0;
    EXPECT_TRUE(kernel.ChangeLevel("duel"));
    EXPECT_EQ(kernel.m_LevelName, "duel");
    EXPECT_EQ(kernel.m_KillLimit, 5);
    EXPECT_EQ(kernel.m_DeathLimit, 3);
    EXPECT_EQ(kernel.m_PlayLock, 1);
    EXPECT_EQ(kernel.m_ScoreTable, (std::map<std::string, int32_t>{
                                       {"S", 60}, {"A", 120}, {"B", 180}, {"C", 240}, {"D", 300}}));
    EXPECT_EQ(Points(kernel.m_PlayerSpawnPoints), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(Points(kernel.m_NPCSpawnPoints), (std::vector<Vec3>{{7, 8, 9}}));
    // Only the registered kernel broadcasts, and the play flag goes out before the NPCs are
    // cleared.
    EXPECT_EQ(server.calls, (Calls{"playflag 1", "clearnpcs"}));
    ASSERT_FALSE(g_Printed.empty());
    // The log line carries the kernel's address as a decimal number, so the expected text is
    // rebuilt from &kernel.
    EXPECT_EQ(g_Printed[0], "CLevelControllerKernel(" +
                                std::to_string(reinterpret_cast<uintptr_t>(&kernel)) + ")::ChangeLevel(duel)");

    // The client's controller runs the same change but tells no one of its lock.
    server.calls.clear();
    CLevelControllerKernel client;
    EXPECT_TRUE(client.ChangeLevel("duel"));
    EXPECT_EQ(client.m_PlayLock, 1);
    EXPECT_EQ(server.calls, (Calls{"clearnpcs"}));
}

TEST_F(LevelKernelTest, AMissingFolderStillChangesTheLevel) {
    WriteMap("full", "KillLimit,2\r\nPC->SpawnPoint,pc.txt\r\n", {{"pc.txt", "1,1,1\r\n"}});
    CLevelControllerKernel k;
    ASSERT_TRUE(k.ChangeLevel("full"));
    ASSERT_EQ(k.m_PlayerSpawnPoints.size(), 1u);
    // A folder with no define.txt still counts as a change: both limits fall back to 10, and the
    // spawn lists and the model's tree from "full" are dropped rather than kept.
    EXPECT_TRUE(k.ChangeLevel("nowhere"));
    EXPECT_EQ(k.m_LevelName, "nowhere");
    EXPECT_EQ(k.m_KillLimit, 10);
    EXPECT_EQ(k.m_DeathLimit, 10);
    EXPECT_TRUE(k.m_PlayerSpawnPoints.empty());
    EXPECT_TRUE(k.m_NPCSpawnPoints.empty());
    EXPECT_FALSE(k.m_LevelModel->HasOctTree());
}

TEST_F(LevelKernelTest, ALevelWithoutAScoreTableKeepsThePreviousOne) {
    WriteMap("ranked", "Table->Score,score.txt\r\n", {{"score.txt", "S,60\r\nA,120\r\nB,180\r\nC,240\r\n"}});
    WriteMap("plain", "KillLimit,4\r\n");
    WriteMap("broken", "Table->Score,missing.txt\r\n");
    CLevelControllerKernel k;
    k.ChangeLevel("ranked");
    // The define.txt of plain names no score table, so the ranked table stays; 61 seconds is past
    // S (60) and within A (120), which gives rank 1.
    k.ChangeLevel("plain");
    EXPECT_EQ(k.m_ScoreTable["S"], 60);
    EXPECT_EQ(k.GetScoreRank(61), 1);
    // A table named but missing gives -1 everywhere: every time ranks "D".
    k.ChangeLevel("broken");
    EXPECT_EQ(k.m_ScoreTable["S"], -1);
    // With every threshold at -1, even 0 seconds fails each comparison and falls through to rank
    // 4.
    EXPECT_EQ(k.GetScoreRank(0), 4);
}

TEST_F(LevelKernelTest, RefusedNamesChangeNothing) {
    WriteMap("good", "KillLimit,3\r\n");
    CLevelControllerKernel k;
    g_KernelLevelController = &k;
    ASSERT_TRUE(k.ChangeLevel("good"));
    k.m_PlayLock = 0;
    server.calls.clear();
    g_Printed.clear();
    // Null, empty, anything containing "..", and names with either slash are all refused, as is
    // the 65-byte name below; none of them touches the lock, the server or the current level.
    const char* names[] = {nullptr, "", "..", "..\\good", "a/b", "a\\b", "x..y"};
    for (const char* name : names) {
        EXPECT_FALSE(k.ChangeLevel(name)) << (name ? name : "(null)");
    }
    std::string tooLong(65, 'm');
    EXPECT_FALSE(k.ChangeLevel(tooLong.c_str()));
    EXPECT_EQ(k.m_LevelName, "good");
    EXPECT_EQ(k.m_KillLimit, 3);
    EXPECT_EQ(k.m_PlayLock, 0);
    EXPECT_TRUE(server.calls.empty());
    EXPECT_EQ(g_Printed.size(), 8u);  // one refusal each

    // A Shift-JIS name whose trail byte is 0x5C is one name, not a path.
    EXPECT_TRUE(k.ChangeLevel("\x95\x5C"));

    // Shutting down: false, and not even the log line.
    g_Printed.clear();
    g_ShuttingDown = 1;
    EXPECT_FALSE(k.ChangeLevel("good"));
    EXPECT_TRUE(g_Printed.empty());
    EXPECT_EQ(k.m_PlayLock, 1);  // from the Shift-JIS level, unchanged since
}

// A time ranks at the first of S, A, B and C whose threshold it does not exceed, giving 0 to 3,
// and past C it is 4, so D's value never matters; for example, 240 against C,240 gives 3 and 241
// gives 4.
TEST_F(LevelKernelTest, ScoreRanks) {
    struct Case {
        const char* table;
        int32_t seconds;
        int32_t rank;
    } cases[] = {
        {"S,60\nA,120\nB,180\nC,240\nD,300\n", 60, 0},
        {"S,60\nA,120\nB,180\nC,240\nD,300\n", 61, 1},
        {"S,60\nA,120\nB,180\nC,240\nD,300\n", 0, 0},
        {"S,60\nA,120\nB,180\nC,240\nD,300\n", 240, 3},
        {"S,60\nA,120\nB,180\nC,240\nD,300\n", 241, 4},
        {"S,60\nA,120\nB,180\nC,240\nD,300\n", 299, 4},  // "D" is never compared
        {"", 0, 4},                                       // every threshold -1
        {"C,100\n", 50, 3},
    };
    // Each case loads into a fresh kernel; in the last case S, A and B are absent and count as 0,
    // so 50 seconds fails all three and stops at C (100), rank 3.
    for (const Case& c : cases) {
        game.Write("score.txt", c.table);
        CLevelControllerKernel k;
        k.LoadScoreTable("score.txt");
        EXPECT_EQ(k.GetScoreRank(c.seconds), c.rank) << c.table << " @ " << c.seconds;
    }
    // A threshold the table lacks counts as 0.
    CLevelControllerKernel empty;
    // An unloaded table has every threshold at 0: 0 seconds still ranks S, while 1 second fails
    // all four comparisons and ranks 4.
    EXPECT_EQ(empty.GetScoreRank(0), 0);
    EXPECT_EQ(empty.GetScoreRank(1), 4);
}

TEST_F(LevelKernelTest, SpawnPointLines) {
    game.Write("pc.txt",
               "1,2,3\r\n"
               "  4.5 , -5 \r\n"
               "\r\n"
               "abc\r\n"
               "nan,0,0\r\n"
               "0,1e999,0\r\n"
               "0,0,1e300\r\n"
               "0,0,-inf\r\n"
               "7,8,9,10\r\n"
               "\"1,2\",3\r\n");
    CLevelControllerKernel k;
    k.LoadSpawnPoints(0, "pc.txt");
    // The four lines holding nan, infinity or a value too large for a float are each refused with
    // one console line, which is the 4 checked below. A missing third value reads as 0, a fourth
    // value is ignored, and the quoted "1,2" is taken as one field read as 1, giving {1,3,0}.
    EXPECT_EQ(Points(k.m_PlayerSpawnPoints),
              (std::vector<Vec3>{{1, 2, 3}, {4.5f, -5, 0}, {0, 0, 0}, {7, 8, 9}, {1, 3, 0}}));
    EXPECT_EQ(g_Printed.size(), 4u);
    EXPECT_TRUE(k.m_NPCSpawnPoints.empty());

    // Loading a side again replaces it; a missing file empties it; unknown sides do nothing.
    k.LoadSpawnPoints(1, "pc.txt");
    EXPECT_EQ(k.m_NPCSpawnPoints.size(), 5u);
    k.LoadSpawnPoints(0, "missing.txt");
    EXPECT_TRUE(k.m_PlayerSpawnPoints.empty());
    k.LoadSpawnPoints(2, "pc.txt");
    k.LoadSpawnPoints(-1, "pc.txt");
    EXPECT_EQ(k.m_NPCSpawnPoints.size(), 5u);
}

TEST_F(LevelKernelTest, RandomSpawnPoints) {
    game.Write("pts.txt", "1,0,0\n2,0,0\n3,0,0\n");
    CLevelControllerKernel k;
    k.LoadSpawnPoints(1, "pts.txt");
    EXPECT_EQ(k.GetRandomSpawnPoint(0), nullptr);  // the player side is empty
    EXPECT_EQ(k.GetRandomSpawnPoint(2), nullptr);
    EXPECT_EQ(k.GetRandomSpawnPoint(-1), nullptr);
    // With a fixed seed, 100 draws over three points should reach each one; the points differ only
    // in x, so the set of x values identifies them.
    g_Random.Seed(7);
    std::set<float> seen;
    for (int i = 0; i < 100; ++i) {
        Vec3* p = k.GetRandomSpawnPoint(1);
        ASSERT_NE(p, nullptr);
        seen.insert(p->x);
    }
    EXPECT_EQ(seen, (std::set<float>{1, 2, 3}));

    // The draw comes from the general generator, not the level's.
    g_Random.Seed(11);
    g_LevelRandom.Seed(99);
    // The same general seed paired with two different level seeds picks the same point, so the
    // choice does not depend on g_LevelRandom.
    Vec3* a = k.GetRandomSpawnPoint(1);
    g_Random.Seed(11);
    g_LevelRandom.Seed(1234);
    EXPECT_EQ(k.GetRandomSpawnPoint(1), a);
}

// SetOpeningCountdown resets the players at once. Each Frame then counts down, and on the frame
// that reaches zero it broadcasts the opening event once and zeroes the start and end times. A
// count of 3 opens on the third Frame, while 0 or a negative count never opens and leaves the
// times as set.
TEST_F(LevelKernelTest, OpeningCountdownBroadcastsOnceOnTheStepToZero) {
    struct Case {
        int32_t frames;
        int opensAtStep;  // 0 = never
    } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-5, 0}};
    for (const Case& c : cases) {
        CLevelControllerKernel k;
        g_KernelLevelController = &k;
        server.calls.clear();
        k.SetOpeningCountdown(c.frames);
        EXPECT_EQ(server.calls, (Calls{"resetplayers"}));
        server.calls.clear();
        // Non-zero times show whether the opening clears them.
        k.m_StartTime = 5;
        k.m_EndTime = 9;
        int openedAt = 0;
        for (int step = 1; step <= 10; ++step) {
            k.Frame();
            if (!server.calls.empty()) {
                EXPECT_EQ(openedAt, 0) << "opened twice";
                EXPECT_EQ(server.calls, (Calls{"event opening"}));
                openedAt = step;
                server.calls.clear();
            }
        }
        EXPECT_EQ(openedAt, c.opensAtStep) << c.frames;
        EXPECT_EQ(k.m_StartTime, c.opensAtStep ? 0u : 5u);
        EXPECT_EQ(k.m_EndTime, c.opensAtStep ? 0u : 9u);
    }
}

TEST_F(LevelKernelTest, PlayLockAndRoundTimes) {
    CLevelControllerKernel kernel, client;
    // Before the kernel exists, the opening callback does nothing.
    CLevelControllerKernel::ClearPlayLock(0);
    EXPECT_TRUE(server.calls.empty());

    g_KernelLevelController = &kernel;
    client.SetPlayFlag(0);
    EXPECT_EQ(client.m_PlayLock, 0);
    EXPECT_TRUE(server.calls.empty());  // a client only stores

    // The kernel stores 5 as given but broadcasts 1, so the broadcast says only locked or not;
    // ClearPlayLock then stores and broadcasts 0.
    kernel.SetPlayFlag(5);
    EXPECT_EQ(kernel.m_PlayLock, 5);
    CLevelControllerKernel::ClearPlayLock(0);
    EXPECT_EQ(kernel.m_PlayLock, 0);
    EXPECT_EQ(server.calls, (Calls{"playflag 1", "playflag 0"}));

    // A script's completion callback ends the opening.
    void (*callback)(int32_t) = &CLevelControllerKernel::ClearPlayLock;
    kernel.m_PlayLock = 1;
    callback(0);
    EXPECT_EQ(kernel.m_PlayLock, 0);

    server.calls.clear();
    // StartTimer and EndPlay stamp non-zero times, and EndPlay locks play again with a single
    // broadcast.
    kernel.StartTimer();
    kernel.EndPlay();
    EXPECT_NE(kernel.m_StartTime, 0u);
    EXPECT_NE(kernel.m_EndTime, 0u);
    EXPECT_EQ(kernel.m_PlayLock, 1);
    EXPECT_EQ(server.calls, (Calls{"playflag 1"}));

    struct Case {
        uint32_t start, end;
        int32_t seconds;
    } cases[] = {{1000, 62999, 61}, {5, 5, 0}, {0xFFFFF000u, 0x1000u, 8}};
    for (const Case& c : cases) {
        kernel.m_StartTime = c.start;
        kernel.m_EndTime = c.end;
        EXPECT_EQ(kernel.GetRoundSeconds(), c.seconds);
    }
}

// The shipped sample map: its files parse, and every spawn point stands
// over the level's floor.
TEST_F(LevelKernelTest, SampleArena) {
    // The map files are read from the source tree and copied into the scratch game folder, since
    // ChangeLevel looks only under map/<name>/ there.
    const std::string src = std::string(TORVI_SOURCE_DIR) + "/data/map/arena/";
    for (const char* f : {"define.txt", "score.txt", "pc_spawn.txt", "npc_spawn.txt", "arena.x"}) {
        std::vector<uint8_t> bytes = torvi_test::ReadBytes(src + f);
        ASSERT_FALSE(bytes.empty()) << f;
        game.Write(std::string("map/arena/") + f, std::string(bytes.begin(), bytes.end()));
    }
    CLevelControllerKernel k;
    ASSERT_TRUE(k.ChangeLevel("arena"));
    EXPECT_TRUE(k.m_LevelModel->HasOctTree());
    EXPECT_EQ(k.m_KillLimit, 10);
    // 90 seconds is past this table's S threshold but within A, hence rank 1.
    EXPECT_EQ(k.GetScoreRank(90), 1);
    ASSERT_FALSE(k.m_PlayerSpawnPoints.empty());
    ASSERT_FALSE(k.m_NPCSpawnPoints.empty());
    for (const auto* side : {&k.m_PlayerSpawnPoints, &k.m_NPCSpawnPoints}) {
        for (const auto& p : *side) {
            Vec3 hit, bounce;
            // A ray straight down from each spawn point must meet the level's geometry within 3
            // units.
            ASSERT_TRUE(k.m_LevelModel->RayTest(&hit, &bounce, *p, Vec3(0, -1, 0), 3.0f))
                << p->x << "," << p->y << "," << p->z;
            // Nothing overhead within a body's height.
            EXPECT_FALSE(k.m_LevelModel->RayTest(&hit, &bounce, *p, Vec3(0, 1, 0), 2.0f))
                << p->x << "," << p->y << "," << p->z;
        }
    }
}

}  // namespace
