// Demo recorder and player on bare slot players (no camera or resources): the
// byte layout of a small recording, a recording played back into fresh
// players, short, cut and hostile files, and the playback speed; then with
// the client level controller: header levels that cannot be played, the
// level loaded afresh, and a recording or playback meeting a level change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "console/interpreter.h"
#include "foundation/safetext.h"
#include "foundation/util.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "net/udpclient.h"
#include "support/demo_bytes.h"
#include "support/test_support.h"
#include "world/player.h"

namespace {

std::vector<std::string> g_Lines;

using Bytes = torvi_test::DemoBytes;
using torvi_test::DemoHeader;

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Lines.clear();
        m_SavedPrint = g_ConsolePrint;
        g_ConsolePrint = [](const char* line) { g_Lines.push_back(line); };
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
        g_DemoRecorder = new CDemoRecorder();
        g_DemoPlayer = new CDemoPlayer();
    }
    void TearDown() override {
        DeleteSingleton(g_DemoPlayer);
        DeleteSingleton(g_DemoRecorder);
        for (CPlayer*& p : g_Players) DeleteSingleton(p);
        DeleteSingleton(g_LocalPlayer);
        g_ConsolePrint = m_SavedPrint;
    }
    // Every slot player back to a fresh, removed one.
    void FreshPlayers() {
        for (int i = 0; i < CPlayer::kSlotCount; ++i) {
            delete g_Players[i];
            g_Players[i] = new CPlayer(i, true);
        }
    }
    bool Stopped() const {
        for (const std::string& l : g_Lines)
            if (l.find("playback stopped") != std::string::npos) return true;
        return false;
    }

    torvi_test::ScopedGameDir dir;
    ConsolePrintProc m_SavedPrint = nullptr;
};

TEST_F(DemoTest, SmallRecordingHasTheFileLayout) {
    g_LocalPlayer = new CPlayer(-1, true);
    g_LocalPlayer->m_CharacterType = 1;
    g_LocalPlayer->m_DisplayName = std::string(40, 'c');  // cut at 34

    g_DemoRecorder->AddLevelEvent(3);  // pending before the start: dropped
    g_DemoRecorder->SetName("run.veskr");
    EXPECT_TRUE(g_DemoRecorder->IsWaiting());
    ASSERT_TRUE(g_DemoRecorder->Start(nullptr));
    EXPECT_TRUE(g_DemoRecorder->IsAlive());

    CPlayer* p = g_Players[2];
    p->Activate();
    p->m_CharacterType = 3;
    p->m_Name = "ab";
    p->m_HitPoints = 100;
    p->m_Gauge = 5;
    p->Position = Vec3(1, 2, 3);
    p->Direction = Vec3(0, 0, 1);
    p->Velocity = Vec3(0, 0, 0);
    p->m_DemoFrame.m_Fired = 1;
    g_DemoRecorder->RecordFrame();
    EXPECT_EQ(p->m_DemoFrame.m_Fired, 0);

    g_DemoRecorder->AddLevelEvent(2);
    g_DemoRecorder->RecordFrame();
    g_DemoRecorder->Stop();
    EXPECT_TRUE(g_DemoRecorder->IsDead());

    Bytes want;
    want.s = DemoHeader("", std::string(34, 'c'));
    const uint32_t first = demo::kState | demo::kFirstFrame | demo::kVitals | demo::kCharacter | demo::kName |
                           demo::kFired | demo::kRespawn | demo::kScore | demo::kZoom;
    want.U32(first).U8(2).U32(100).U32(5).U16(3).V3(1, 2, 3).V3(0, 0, 1).V3(0, 0, 0).Raw("ab", 256);
    want.U32(0).U32(0).U32(0);      // kills, deaths, streak
    want.U32(100).U32(5).U8(255);   // first frame: no current weapon
    want.U8(1);                     // zoom
    want.U32(0);
    want.U32(demo::kLevelEvents).U8(255).U16(1).U32(2);
    want.U32(demo::kState).U8(2).V3(1, 2, 3).V3(0, 0, 1).V3(0, 0, 0);
    want.U32(0);
    const std::string got = dir.Read("run.veskr");
    ASSERT_EQ(got.size(), want.s.size());
    EXPECT_TRUE(got == want.s);
}

TEST_F(DemoTest, RecordingPlaysBackIdentically) {
    struct Snapshot {
        int32_t state, hp, gauge, kills, deaths, streak, second, third, first;
        uint8_t zoom;
        std::string name;
        float x, y, z;
        bool operator==(const Snapshot&) const = default;
    };
    auto snap = [](const CPlayer* p) {
        return Snapshot{p->State, p->m_HitPoints, p->m_Gauge, p->m_Kills, p->m_Deaths, p->m_Streak,
                        p->m_SpecialMove.second, p->m_SpecialMove.third, p->m_SpecialMove.first, p->m_Zoom,
                        p->m_Name, p->Position.x, p->Position.y, p->Position.z};
    };

    ASSERT_TRUE(g_DemoRecorder->Start("rt"));
    std::vector<std::vector<Snapshot>> recorded;
    for (int f = 0; f < 6; ++f) {
        for (int slot : {0, 5, 15}) {
            CPlayer* p = g_Players[slot];
            if (f == 1) p->Activate();
            p->m_Name = "player" + std::to_string(slot) + (f >= 3 ? "x" : "");
            p->m_HitPoints = 100 - f * 10 - slot;
            p->m_Gauge = f;
            p->m_Kills = f / 2;
            p->m_Deaths = slot == 5 ? f : 0;
            p->m_Streak = f / 2;
            p->m_SpecialMove.second = f == 2 ? 120 : 0;
            p->m_Zoom = static_cast<uint8_t>(f == 4 ? 4 : 1);
            p->Position = Vec3(static_cast<float>(f), static_cast<float>(slot), -1.5f);
        }
        g_DemoRecorder->RecordFrame();
        if (f == 0) continue;  // the first frame replays every player as waiting
        std::vector<Snapshot> frame;
        for (int slot : {0, 5, 15}) frame.push_back(snap(g_Players[slot]));
        recorded.push_back(frame);
    }
    g_DemoRecorder->Stop();

    FreshPlayers();
    ASSERT_TRUE(g_DemoPlayer->Open("rt"));
    EXPECT_TRUE(g_DemoPlayer->IsAlive());
    g_DemoPlayer->PlayFrame();
    for (size_t f = 0; f < recorded.size(); ++f) {
        g_DemoPlayer->PlayFrame();
        std::vector<Snapshot> frame;
        for (int slot : {0, 5, 15}) frame.push_back(snap(g_Players[slot]));
        EXPECT_TRUE(frame == recorded[f]) << "frame " << f + 1;
    }
    EXPECT_TRUE(g_DemoPlayer->IsAlive());
    g_DemoPlayer->PlayFrame();  // the end of the file
    EXPECT_TRUE(g_DemoPlayer->IsDead());
    EXPECT_FALSE(Stopped());  // a normal end logs nothing
}

TEST_F(DemoTest, PlayersAtTheStartReplayInTheirState) {
    g_Players[4]->Activate();      // playing when the recording began
    g_Players[6]->Deactivate();    // waiting for its spawn
    ASSERT_TRUE(g_DemoRecorder->Start("start"));
    g_DemoRecorder->RecordFrame();
    g_DemoRecorder->Stop();
    FreshPlayers();
    ASSERT_TRUE(g_DemoPlayer->Open("start"));
    g_DemoPlayer->PlayFrame();
    EXPECT_TRUE(g_Players[4]->IsAlive());
    EXPECT_TRUE(g_Players[6]->IsWaiting());
    EXPECT_TRUE(g_Players[5]->IsDead());
}

TEST_F(DemoTest, BadHeadersAreRefused) {
    EXPECT_FALSE(g_DemoPlayer->Open("missing.veskr"));
    dir.Write("short.veskr", "veskr");
    EXPECT_FALSE(g_DemoPlayer->Open("short.veskr"));
    std::string h = DemoHeader();
    h[0] = 'V';
    dir.Write("magic.veskr", h);
    EXPECT_FALSE(g_DemoPlayer->Open("magic.veskr"));
    h = DemoHeader();
    h[9] = 1;
    dir.Write("zero.veskr", h);
    EXPECT_FALSE(g_DemoPlayer->Open("zero.veskr"));
    h = DemoHeader();
    h[12] = 1;
    dir.Write("version.veskr", h);
    EXPECT_FALSE(g_DemoPlayer->Open("version.veskr"));
    EXPECT_TRUE(g_DemoPlayer->IsDead());
    g_DemoPlayer->PlayFrame();  // attached but never playing: nothing read
    g_DemoPlayer->Close();
}

TEST_F(DemoTest, TruncatedAndHostileFilesStopWithALogLine) {
    const Bytes good = Bytes().U32(demo::kState | demo::kVitals).U8(1).U32(50).U32(7).V3(1, 1, 1).V3(0, 0, 1).V3(0, 0, 0);
    struct Case {
        const char* what;
        std::string frames;
        bool appliesFirst;  // the complete record before the fault is applied
    };
    const std::vector<Case> cases = {
        {"cut inside a record", good.s.substr(0, good.s.size() - 3), false},
        {"cut before the frame end", good.s, true},
        {"slot out of range", good.s + Bytes().U32(demo::kState).U8(16).V3(0, 0, 0).V3(0, 0, 0).V3(0, 0, 0).s, true},
        {"not finite", Bytes().U32(demo::kState).U8(1).F(NAN).F(0).F(0).V3(0, 0, 0).V3(0, 0, 0).s, false},
        {"level event id", Bytes().U32(demo::kLevelEvents).U8(255).U16(1).U32(5).U32(0).s, false},
        {"a recorded level load", Bytes().U32(demo::kLevelEvents).U8(255).U16(1).U32(3).s + good.s, false},
        {"shot count beyond the file", Bytes().U32(demo::kShotEffects).U8(255).U16(65535).s, false},
        {"cut name", Bytes().U32(demo::kName).U8(1).Raw("abc", 100).s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Lines.clear();
        FreshPlayers();
        dir.Write("bad.veskr", DemoHeader() + c.frames);
        ASSERT_TRUE(g_DemoPlayer->Open("bad.veskr"));
        g_DemoPlayer->PlayFrame();
        EXPECT_TRUE(g_DemoPlayer->IsDead());
        EXPECT_TRUE(Stopped());
        EXPECT_EQ(g_Players[1]->m_HitPoints == 50, c.appliesFirst);
    }
}

TEST_F(DemoTest, NameWithoutItsNulIsCut) {
    dir.Write("name.veskr", DemoHeader() + Bytes().U32(demo::kName).U8(3).Raw(std::string(256, 'n'), 256).U32(0).s);
    ASSERT_TRUE(g_DemoPlayer->Open("name.veskr"));
    g_DemoPlayer->PlayFrame();
    EXPECT_EQ(g_Players[3]->m_Name, std::string(255, 'n'));
}

TEST_F(DemoTest, SpeedSetsFramesPerStep) {
    // Ten frames, each raising slot 0's gauge to the frame number.
    Bytes b;
    b.s = DemoHeader();
    for (int f = 1; f <= 10; ++f) b.U32(demo::kVitals | demo::kState).U8(0).U32(1).U32(f).V3(0, 0, 0).V3(0, 0, 1).V3(0, 0, 0).U32(0);
    dir.Write("speed.veskr", b.s);
    struct Case {
        float speed;
        std::vector<int> gauges;  // after each step
    };
    for (const Case& c : {Case{1.0f, {1, 2, 3}}, Case{0.5f, {0, 1, 1, 2}}, Case{2.0f, {2, 4, 6}}}) {
        SCOPED_TRACE(c.speed);
        FreshPlayers();
        ASSERT_TRUE(g_DemoPlayer->Open("speed.veskr"));
        g_DemoPlayer->SetSpeed(c.speed);
        for (int want : c.gauges) {
            g_DemoPlayer->PlayFrame();
            EXPECT_EQ(g_Players[0]->m_Gauge, want);
        }
        EXPECT_EQ(g_DemoPlayer->m_FrameCounter, c.gauges.back());
    }
    g_DemoPlayer->SetSpeed(NAN);
    EXPECT_EQ(g_DemoPlayer->m_Speed, 2.0f);
}

TEST_F(DemoTest, ConsoleAndSeamsDriveTheRecorder) {
    static std::vector<std::string> commands;
    commands.clear();
    const ExecuteCommandProc saved = g_ExecuteCommand;
    g_ExecuteCommand = [](const char* line) { commands.push_back(line); };

    ExecuteDemoCommand("ready", "run");
    EXPECT_EQ(g_DemoRecorder->m_FileName, "run.veskr");
    ASSERT_TRUE(g_LevelControllerHooks.IsDemoRecorderWaiting());
    g_LevelControllerHooks.AddPendingLevelEvent(kLevelEventInitialize);  // before the start: dropped
    g_LevelControllerHooks.StartDemoRecorder();
    EXPECT_TRUE(g_DemoRecorder->IsAlive());
    g_LevelControllerHooks.AddPendingLevelEvent(kLevelEventOpening);
    const int32_t result[6] = {75, 12, 3, 5, 64, 1};
    RecordDemoRoundEnd(result);  // records a frame at once
    ExecuteDemoCommand("record", "");
    EXPECT_TRUE(g_DemoRecorder->IsDead());

    Bytes want;
    want.s = DemoHeader();
    want.U32(demo::kResult | demo::kLevelEvents).U8(255);
    for (int32_t v : result) want.U32(static_cast<uint32_t>(v));
    want.U16(1).U32(0).U32(0);
    EXPECT_TRUE(dir.Read("run.veskr") == want.s);

    ExecuteDemoCommand("play", "run");
    EXPECT_EQ(commands, (std::vector<std::string>{"/disconnect", "/closegame"}));
    EXPECT_TRUE(g_PlayerWorld.IsDemoPlaying());
    EndDemoRound();
    EXPECT_FALSE(g_PlayerWorld.IsDemoPlaying());
    ASSERT_TRUE(g_DemoRecorder->Start("again"));
    CloseDemos();
    EXPECT_TRUE(g_DemoRecorder->IsDead());
    g_ExecuteCommand = saved;
}

// A result that arrives while nothing records (the round ended before
// "/demo ready") belongs to no recording: the next one starts without it.
TEST_F(DemoTest, ResultFromBeforeTheStartIsNotRecorded) {
    const int32_t stale[6] = {90, 10, 2, 4, 55, 3};
    RecordDemoRoundEnd(stale);
    ASSERT_TRUE(g_DemoRecorder->Start("next.veskr"));
    g_DemoRecorder->RecordFrame();
    g_DemoRecorder->Stop();
    EXPECT_TRUE(dir.Read("next.veskr") == DemoHeader() + Bytes().U32(0).s);

    // The same for a result left pending by a recording that was reset.
    ASSERT_TRUE(g_DemoRecorder->Start("again.veskr"));
    g_DemoRecorder->SetResult(stale);
    g_DemoRecorder->Reset();
    g_DemoRecorder->RecordFrame();
    g_DemoRecorder->Stop();
    EXPECT_TRUE(dir.Read("again.veskr") == DemoHeader() + Bytes().U32(0).s);
}

TEST_F(DemoTest, FailedWriteEndsTheRecording) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP();
    ASSERT_TRUE(g_DemoRecorder->Start("/dev/full"));
    g_DemoRecorder->RecordFrame();
    EXPECT_TRUE(g_DemoRecorder->IsDead());
    EXPECT_FALSE(g_DemoRecorder->IsRecording());
    ASSERT_FALSE(g_Lines.empty());
    EXPECT_NE(g_Lines.back().find("failed"), std::string::npos);
}

TEST(DemoName, DefaultExtension) {
    EXPECT_EQ(demo::WithDefaultExtension("run"), "run.veskr");
    EXPECT_EQ(demo::WithDefaultExtension("run.dat"), "run.dat");
}

// The same with the client level controller and a program folder holding the
// title "os" (a self-running level) and the game level "arena".
class DemoLevelTest : public DemoTest {
protected:
    void SetUp() override {
        DemoTest::SetUp();
        dir.Write("map/os/define.txt", "Title,Title\r\nType,Demo\r\n");
        dir.Write("map/arena/define.txt", "Title,Arena\r\nType,Battle\r\n");
        g_LevelController = new CLevelController();
        ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
        g_Lines.clear();
    }
    void TearDown() override {
        DeleteSingleton(g_LevelController);
        DemoTest::TearDown();
    }
    std::string Level() const { return g_LevelController->m_LevelName; }
    // A playback of `level`: slot 1 alive in its first frame, then empty frames.
    void WriteDemo(const std::string& file, const std::string& level, int frames) const {
        Bytes b;
        b.s = DemoHeader(level);
        b.U32(demo::kState | demo::kRespawn).U8(1).V3(1, 2, 3).V3(0, 0, 1).V3(0, 0, 0).U32(0);
        for (int i = 1; i < frames; ++i) b.U32(0);
        dir.Write(file, b.s);
    }
};

// A header whose level cannot be played refuses the file with one line that
// shows its name without control bytes; the title stays as it was.
TEST_F(DemoLevelTest, HeaderLevelThatCannotBeLoadedIsRefused) {
    struct Case {
        const char* what;
        std::string level;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", "", "is not a map folder name"},
        {"parent folder", "..", "is not a map folder name"},
        {"path", "os/../arena", "is not a map folder name"},
        {"backslash", "map\\arena", "is not a map folder name"},
        {"unknown", "nowhere", "does not exist"},
        {"a file, not a folder", "define.txt", "does not exist"},
        {"window-title escape", "\x1b]0;owned\x07arena", "has control bytes"},
        {"clear-screen escape", "\x1b[2J\x1b[Harena", "has control bytes"},
        {"newline", "arena\nCDemoPlayer: forged", "has control bytes"},
        {"delete", "are\x7fna", "has control bytes"},
    };
    dir.Write("define.txt", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Lines.clear();
        const uint32_t loads = g_LevelController->m_LoadCount;
        dir.Write("refused.veskr", DemoHeader(c.level) + Bytes().U32(demo::kState | demo::kRespawn).U8(1)
                                                         .V3(1, 2, 3).V3(0, 0, 1).V3(0, 0, 0).U32(0).s);
        EXPECT_FALSE(g_DemoPlayer->Open("refused.veskr"));
        EXPECT_TRUE(g_DemoPlayer->IsDead());
        g_DemoPlayer->PlayFrame();
        EXPECT_TRUE(g_Players[1]->IsDead()) << "a frame of a refused file was played";
        EXPECT_EQ(Level(), "os");
        EXPECT_EQ(g_LevelController->m_LoadCount, loads);
        EXPECT_EQ(g_Lines.size(), 1u);
        const std::string line = g_Lines.empty() ? std::string() : g_Lines[0];
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(line.find("\"" + CleanChatText(c.level) + "\""), std::string::npos) << line;
        for (unsigned char ch : line) EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << line;
        g_DemoPlayer->Close();
    }
}

// The level showing is loaded afresh for its own demo (the recording began
// with its load): what was on it goes, the playback's copies come.
TEST_F(DemoLevelTest, CurrentLevelLoadsAfresh) {
    ASSERT_TRUE(g_LevelController->LoadLevel("arena", nullptr));
    g_Players[4]->Activate();  // a copy of the round before
    const uint32_t loads = g_LevelController->m_LoadCount;
    WriteDemo("arena.veskr", "arena", 3);
    ASSERT_TRUE(g_DemoPlayer->Open("arena.veskr"));
    EXPECT_EQ(g_LevelController->m_LoadCount, loads + 1);
    EXPECT_EQ(Level(), "arena");
    EXPECT_TRUE(g_Players[4]->IsDead());
    g_DemoPlayer->PlayFrame();
    EXPECT_TRUE(g_Players[1]->IsAlive());
}

// A playback ends where its level changes (a level's script chaining on):
// the rest of the file is not played over the next level. At the end of a
// self-running level's demo the title loads afresh, so nothing of the
// playback is left on it; a game level's stays for its result.
TEST_F(DemoLevelTest, PlaybackEndsWithItsLevel) {
    WriteDemo("arena.veskr", "arena", 5);
    ASSERT_TRUE(g_DemoPlayer->Open("arena.veskr"));
    g_DemoPlayer->PlayFrame();
    ASSERT_TRUE(g_Players[1]->IsAlive());
    ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
    g_Lines.clear();
    g_DemoPlayer->PlayFrame();
    EXPECT_TRUE(g_DemoPlayer->IsDead());
    EXPECT_FALSE(g_DemoPlayer->m_File);
    EXPECT_EQ(g_DemoPlayer->m_FrameCounter, 1);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_NE(g_Lines[0].find("change to level \"os\""), std::string::npos) << g_Lines[0];

    struct Case {
        const char* level;
        const char* after;
        bool titleAfresh;
    };
    for (const Case& c : {Case{"os", "os", true}, Case{"arena", "arena", false}}) {
        SCOPED_TRACE(c.level);
        WriteDemo("end.veskr", c.level, 2);
        ASSERT_TRUE(g_DemoPlayer->Open("end.veskr"));
        const uint32_t loads = g_LevelController->m_LoadCount;
        g_DemoPlayer->PlayFrame();
        ASSERT_TRUE(g_Players[1]->IsAlive());
        g_DemoPlayer->PlayFrame();
        g_DemoPlayer->PlayFrame();  // the end of the file
        EXPECT_TRUE(g_DemoPlayer->IsDead());
        EXPECT_EQ(Level(), c.after);
        EXPECT_EQ(g_LevelController->m_LoadCount, loads + (c.titleAfresh ? 1 : 0));
        EXPECT_EQ(g_Players[1]->IsDead(), c.titleAfresh);
    }
}

// A file cut 1 to 3 bytes into a record, where a frame or a record begins or
// inside a frame's end mark, ends the playback with one line; a file that
// ends between frames ends it without one.
TEST_F(DemoTest, CutTailSaysSo) {
    const std::string record = Bytes().U32(demo::kState | demo::kVitals).U8(1).U32(50).U32(7).V3(1, 1, 1)
                                   .V3(0, 0, 1).V3(0, 0, 0).s;
    const std::string frame = record + Bytes().U32(0).s;
    struct Case {
        const char* what;
        std::string frames;
        bool logged;
    };
    std::vector<Case> cases = {{"between frames", frame, false}};
    for (size_t cut = 1; cut <= 3; ++cut) {
        const std::string n = std::to_string(cut);
        cases.push_back({"next frame's first record", frame + record.substr(0, cut), true});
        cases.push_back({"frame's second record", frame + record + record.substr(0, cut), true});
        cases.push_back({"frame's end mark", frame + record + std::string(cut, '\0'), true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.frames.size()) + " bytes");
        FreshPlayers();
        dir.Write("cut.veskr", DemoHeader() + c.frames);
        ASSERT_TRUE(g_DemoPlayer->Open("cut.veskr"));
        g_Lines.clear();
        for (int i = 0; i < 4 && g_DemoPlayer->IsAlive(); ++i) g_DemoPlayer->PlayFrame();
        EXPECT_TRUE(g_DemoPlayer->IsDead());
        EXPECT_EQ(g_Players[1]->m_HitPoints, 50);  // the whole frame before the cut is played
        EXPECT_EQ(g_Lines.size(), c.logged ? 1u : 0u);
        if (c.logged && !g_Lines.empty()) {
            EXPECT_NE(g_Lines[0].find("the file ends inside"), std::string::npos);
        }
    }
}

// A recording holds one level: armed, it starts on the next level with that
// level's name; running, it ends at the next level change, before a frame
// of the new level (its Initialize event included) is written.
TEST_F(DemoLevelTest, RecordingAcrossALevelChange) {
    struct Case {
        const char* what;
        bool armed;  // "/demo ready" on the title, else "/demo record" on it
        std::string header;
    };
    for (const Case& c : {Case{"armed on the title", true, "arena"}, Case{"started on the title", false, "os"}}) {
        SCOPED_TRACE(c.what);
        if (Level() != "os") {
            ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
        }
        if (c.armed) {
            ExecuteDemoCommand("ready", "across");
            ASSERT_TRUE(g_LevelController->LoadLevel("arena", nullptr));
            g_DemoRecorder->RecordFrame();
            EXPECT_TRUE(g_DemoRecorder->IsRecording());
            ASSERT_TRUE(g_LevelController->LoadLevel("os", ""));
        } else {
            ExecuteDemoCommand("record", "across.veskr");
            g_DemoRecorder->RecordFrame();
            ASSERT_TRUE(g_LevelController->LoadLevel("arena", nullptr));
        }
        g_Lines.clear();
        g_DemoRecorder->RecordFrame();
        EXPECT_FALSE(g_DemoRecorder->IsRecording());
        EXPECT_TRUE(g_DemoRecorder->IsDead());
        ASSERT_EQ(g_Lines.size(), 1u);
        EXPECT_NE(g_Lines[0].find("across.veskr"), std::string::npos) << g_Lines[0];

        // The header's level, then only frames of it: no level events.
        const std::string file = dir.Read("across.veskr");
        ASSERT_GE(file.size(), demo::kHeaderSize);
        EXPECT_TRUE(file.substr(0, demo::kHeaderSize) == DemoHeader(c.header));
        const std::string events = Bytes().U32(demo::kLevelEvents).U8(255).s;
        EXPECT_EQ(file.find(events), std::string::npos);
        const size_t frames = file.size() - demo::kHeaderSize;
        EXPECT_GT(frames, 0u);
        EXPECT_EQ(file.substr(file.size() - 4), std::string(4, '\0'));
    }
}

}  // namespace
