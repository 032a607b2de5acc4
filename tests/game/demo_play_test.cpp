// Demos played by the whole game through its own start-up, main loop and
// shut-down, from the title as a player starts them ("/demo play"), keys fed
// through the scripted input backend, nothing filled by hand. No game is
// created: these tests leave the game port alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/winmain.h"
#include "engine/frameloop.h"
#include "foundation/consolehooks.h"
#include "input/input.h"
#include "level/demo.h"
#include "level/levelcontroller.h"
#include "level/script.h"
#include "platform/input/input.h"
#include "platform/sys/files.h"
#include "platform/sys/options.h"
#include "support/demo_bytes.h"
#include "support/display.h"
#include "support/game_fixture.h"
#include "support/game_process.h"
#include "support/test_support.h"
#include "ui/menu.h"
#include "ui/screentext.h"
#include "world/player.h"

namespace fs = std::filesystem;
using platform::ScriptedInput;
using torvi_test::DemoBytes;
using torvi_test::DemoHeader;

namespace {

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = torvi_test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string LevelName() { return torvi_test::CurrentLevelName(); }

// Slot 0 in play at the origin: the first frame, then one frame of it each.
DemoBytes& FirstFrame(DemoBytes& b) {
    b.U32(demo::kState | demo::kFirstFrame | demo::kRespawn | demo::kVitals).U8(0).U32(100).U32(0);
    b.V3(0, 2, 0).V3(0, 0, 10000).V3(0, 0, 0).U32(100).U32(0).U8(0);
    return b.U32(0);
}
DemoBytes& Frames(DemoBytes& b, int n) {
    for (int i = 0; i < n; ++i) b.U32(demo::kState).U8(0).V3(0, 2, 0).V3(0, 0, 10000).V3(0, 0, 0).U32(0);
    return b;
}
// The round's result and then its Success event, as a client records them.
DemoBytes& RoundEnd(DemoBytes& b) {
    b.U32(demo::kResult).U8(255);
    for (int32_t v : {75, 12, 3, 5, 64, 1}) b.U32(static_cast<uint32_t>(v));
    b.U32(0);
    return b.U32(demo::kLevelEvents).U8(255).U16(1).U32(kLevelEventSuccess).U32(0);
}

class DemoPlay : public torvi_test::InProcessGame<> {
protected:
    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = torvi_test::CopyGameFolder("demo_" + name);
        UsePrivateDisplay();
        StartGame(dir_);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(AtTitle()) << LevelName();
    }
    void TearDown() override {
        StopGame();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }

    bool Playing() const { return g_DemoPlayer && g_DemoPlayer->IsAlive(); }
    void Play(const std::string& file, const std::string& bytes) {
        std::ofstream(dir_ + file, std::ios::binary) << bytes;
        g_ExecuteCommand(("/demo play " + file).c_str());
    }

    // A text of the screen-text group whose (first) line is `text`.
    static bool ShowsText(const std::string& text) {
        if (!g_TextGroup) return false;
        for (CTask* t : g_TextGroup->m_Members) {
            if (auto* c = dynamic_cast<CConsoleText*>(t); c && !c->m_Lines.empty() && c->m_Lines[0] == text)
                return true;
            if (auto* s = dynamic_cast<CScreenText*>(t); s && s->m_Text == text) return true;
        }
        return false;
    }
    static bool CopiesInPlay() {
        for (CPlayer* p : g_Players)
            if (p && !p->IsDead()) return true;
        return false;
    }

    std::string dir_;
};

// A replayed round's result holds the controls and says "Enter: back to the
// title": Enter does it at once, long before the file ends.
TEST_F(DemoPlay, EnterDuringTheResultGoesBackToTheTitle) {
    DemoBytes b;
    b.s = DemoHeader("arena");
    Frames(RoundEnd(Frames(FirstFrame(b), 60)), 1200);
    Play("result.veskr", b.s);
    ASSERT_TRUE(StepUntil([this] { return Playing(); }, 10));
    EXPECT_EQ(LevelName(), "arena");
    ASSERT_TRUE(StepUntil([] { return ShowsText("Enter: back to the title"); }, 600));
    ASSERT_TRUE(Playing());
    ASSERT_TRUE(ShowsText("RESULT"));
    const int32_t frame = g_DemoPlayer->m_FrameCounter;
    Press(DIK_RETURN, 0);
    ASSERT_TRUE(AtTitle(30)) << LevelName();
    EXPECT_FALSE(Playing());
    EXPECT_FALSE(g_DemoPlayer->m_File);
    EXPECT_LT(g_DemoPlayer->m_FrameCounter, frame + 30);
    EXPECT_FALSE(ShowsText("RESULT"));
    EXPECT_FALSE(CopiesInPlay());
    // The title works again: its menu takes the keys.
    const int selected = g_MainMenu->m_Selected;
    Press(DIK_DOWN, 0);
    EXPECT_NE(g_MainMenu->m_Selected, selected);
}

// The title's own demo ends on the title loaded afresh: no result column and
// no copies of players left on it, whatever the file held.
TEST_F(DemoPlay, TitleDemoLeavesNothingOnTheTitle) {
    for (const char* level : {"os", "logo"}) {
        SCOPED_TRACE(level);
        DemoBytes b;
        b.s = DemoHeader(level);
        Frames(RoundEnd(Frames(FirstFrame(b), 10)), 100);
        Play("title.veskr", b.s);
        ASSERT_TRUE(StepUntil([this] { return Playing(); }, 10));
        EXPECT_EQ(LevelName(), level);
        ASSERT_TRUE(StepUntil([] { return ShowsText("RESULT"); }, 60));
        ASSERT_TRUE(StepUntil([this] { return !Playing(); }, 600));
        ASSERT_TRUE(AtTitle(300)) << LevelName();
        StepUntil([] { return false; }, 120);  // the result's lines would have come by now
        EXPECT_FALSE(ShowsText("RESULT"));
        EXPECT_FALSE(ShowsText("RANK"));
        EXPECT_FALSE(CopiesInPlay());
    }
}

// A header naming a level with control bytes, or none that exists, is
// refused with one line; nothing of it reaches the log raw, the title stays.
TEST_F(DemoPlay, RefusedHeaderLevelKeepsTheTitle) {
    for (const std::string& level : {std::string("\x1b]0;owned\x07\x1b[2J\narena"), std::string("nowhere")}) {
        const std::string before = ReadText(dir_ + "log/console.txt");
        DemoBytes b;
        b.s = DemoHeader(level);
        Frames(FirstFrame(b), 10);
        Play("refused.veskr", b.s);
        StepUntil([] { return false; }, 10);
        EXPECT_FALSE(Playing());
        EXPECT_TRUE(AtTitle(10)) << LevelName();
        EXPECT_FALSE(CopiesInPlay());
        const std::string log = ReadText(dir_ + "log/console.txt");
        ASSERT_GT(log.size(), before.size());
        const std::string added = log.substr(before.size());
        EXPECT_NE(added.find("\"refused.veskr\" refused"), std::string::npos) << added;
        EXPECT_EQ(added.find('\x1b'), std::string::npos);
        EXPECT_EQ(added.find('\x07'), std::string::npos);
        EXPECT_EQ(added.find("\narena"), std::string::npos);
    }
}

}  // namespace
