// Where the draw step puts the chat and system lines: never over an item of
// the open menu, a portrait's place, the crosshair's cell in first person,
// the shown message window's text, the result's column, a script's prompt or
// the score panel's rows, at each screen size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "console/chatlog.h"
#include "engine/frameloop.h"
#include "support/test_support.h"
#include "ui/crosshair.h"
#include "ui/eroge.h"
#include "ui/hud.h"
#include "ui/menu.h"
#include "ui/portrait.h"
#include "ui/result.h"
#include "ui/screentext.h"
#include "world/camera.h"
#include "world/player.h"

namespace {

bool Overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Describe(const platform::Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

struct ChatPlaceTest : ::testing::Test {
    torvi_test::ScopedGameDir dir;
    CMenu menu;

    void SetUp() override {
        g_ConsoleLog = new CConsoleLog();
        // More lines than the texture shows: the band, not the count, limits them.
        for (int i = 0; i < 24; ++i) g_ConsoleLog->AddLine(("Guest : guest says line " + std::to_string(i)).c_str());
        g_ConsoleLog->AddLine("Lost the connection: no answer from 127.0.0.1 for 10 seconds.");
        g_TextGroup = new CTextGroup();
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    }
    void TearDown() override {
        g_ShowTeamPanel = 0;
        for (CPlayer*& p : g_Players) DeleteSingleton(p);
        DeleteSingleton(g_TextGroup);
        CMenu::ClosePopup();
        delete g_ConsoleLog;
        g_ConsoleLog = nullptr;
        delete g_Camera;
        g_Camera = nullptr;
        delete g_StaticEroge;
        g_StaticEroge = nullptr;
        SetScreenSize(640);
    }

    // The camera in first person (the crosshair's mode) or none.
    void FirstPerson(bool on) {
        delete g_Camera;
        g_Camera = nullptr;
        if (!on) return;
        g_Camera = new CCamera();
        g_Camera->m_Mode = CCamera::kFirstPerson;
    }
    static constexpr int kNoWindow = -1, kHiddenBox = -2;
    // The message window of this screen size shown in `type` with `lines`
    // lines of text; a box with its lines that the scripts hid; or none.
    void Message(int type, int lines) {
        delete g_StaticEroge;
        g_StaticEroge = nullptr;
        if (type == kNoWindow) return;
        g_StaticEroge = new CStaticEroge();
        g_StaticEroge->SetType(type == kHiddenBox ? int(CStaticEroge::kTypeBox) : type);
        for (int i = 0; i < lines; ++i) {
            if (i) g_StaticEroge->CR();
            g_StaticEroge->Add("The convoy leaves at first light.");
        }
        if (type == kHiddenBox) g_StaticEroge->Kill();
    }

    // The result of a won round, every line of it shown, and the prompt the
    // arena's scene types under it; or neither.
    static void Result(bool shown, bool prompt) {
        g_TextGroup->DeleteAll();
        if (shown) {
            ShowResultScreen(754, 123, 45, 67, 100, 0);
            for (int i = 0; i < 300; ++i) g_TextGroup->Frame();
        }
        if (prompt) g_TextGroup->AddConsoleText(Vec3(16, 448, 0), "Enter: back to the title", 1000000);
    }
    // Tab held over `rows` named players in the first slots (0: not held).
    static void Panel(int rows) {
        g_ShowTeamPanel = rows > 0;
        for (int i = 0; i < CPlayer::kSlotCount; ++i) {
            g_Players[i]->m_Name = i < rows ? "Player " + std::to_string(i) : "";
            g_Players[i]->m_Kills = 100 + i;
        }
    }

    // The title's main menu, or a map list of `maps` maps and its way back.
    void PopUp(bool title, int maps) {
        menu.Clear();
        if (title) {
            for (const char* label : {"CHARACTER SELECT", "SINGLE/Co-op PLAY", "MULTI PLAY", "EXIT"})
                menu.AddItem2(label, "", nullptr);
            menu.SetPosition(Vec3(16, float(g_ScreenHeight - 128), 0));
            CMenu::Popup(&menu, true, 256, 96);
        } else {
            for (int i = 0; i < maps; ++i) menu.AddItem(("Map " + std::to_string(i)).c_str(), "S", "", nullptr);
            menu.AddItem2("BACK", "exit", nullptr);
            menu.SetPosition(Vec3(16, 16, 0));
            CMenu::Popup(&menu, true, g_ScreenWidth - 32, g_ScreenHeight - 32);
        }
    }

    // Every shown line against every rectangle that must stay readable.
    std::string Covered(bool withMenu) const {
        std::vector<platform::Rect> keep = {CScreenOverlay::Slot(0), CScreenOverlay::Slot(1)};
        if (withMenu)
            for (size_t i = 0; i < menu.GetItemCount(); ++i) keep.push_back(menu.ItemRect(i));
        if (g_Camera) keep.push_back(CCrosshair::Cell());
        if (g_StaticEroge && !g_StaticEroge->IsDead()) keep.push_back(g_StaticEroge->TextRect());
        for (const platform::Rect& r : g_TextGroup->LastingTextRects()) keep.push_back(r);
        if (g_ShowTeamPanel) keep.push_back(TeamPanelTextRect());
        for (const platform::Rect& line : g_ConsoleLog->ShownLineRects())
            for (const platform::Rect& r : keep)
                if (Overlap(line, r)) return "line " + Describe(line) + " covers " + Describe(r);
        return "";
    }
};

}  // namespace

TEST_F(ChatPlaceTest, LinesStayClearOfWhatMustStayReadable) {
    constexpr int kNone = kNoWindow, kBar = CStaticEroge::kTypeBar, kBox = CStaticEroge::kTypeBox;
    struct Row {
        const char* situation;
        bool menu, title;
        int maps;
        bool firstPerson;
        int messageType, messageLines;
        bool result, prompt;
        int panelRows;
        size_t fewestLines;  // the lines that must still be shown
    };
    const Row rows[] = {
        {"free look", false, false, 0, false, kNone, 0, false, false, 0, 9},
        {"the title's main menu", true, true, 0, false, kNone, 0, false, false, 0, 9},
        {"a map list of three", true, false, 3, false, kNone, 0, false, false, 0, 9},
        {"a map list down to the chat's place", true, false, 12, false, kNone, 0, false, false, 0, 1},
        {"a map list over the whole screen", true, false, 40, false, kNone, 0, false, false, 0, 0},
        {"in play, first person", false, false, 0, true, kNone, 0, false, false, 0, 3},
        {"the story's box of two lines", false, false, 0, false, kBox, 2, false, false, 0, 9},
        {"a box of seven lines", false, false, 0, false, kBox, 7, false, false, 0, 4},
        {"a box of eight lines in first person", false, false, 0, true, kBox, 8, false, false, 0, 1},
        {"a box as tall as it is", false, false, 0, true, kBox, 15, false, false, 0, 0},
        {"the same box hidden", false, false, 0, false, kHiddenBox, 15, false, false, 0, 9},
        {"the bar in first person", false, false, 0, true, kBar, 3, false, false, 0, 3},
        // At 640 x 480 the result's column reaches down to a line above
        // the portraits' places, and the panel's sixteen rows past them.
        {"the result", false, false, 0, false, kNone, 0, true, false, 0, 1},
        {"the result and its prompt", false, false, 0, false, kNone, 0, true, true, 0, 1},
        {"the players' panel of nine", false, false, 0, false, kNone, 0, false, false, 9, 4},
        {"the players' panel of sixteen", false, false, 0, false, kNone, 0, false, false, 16, 0},
        {"the panel over the result", false, false, 0, false, kNone, 0, true, true, 16, 0},
        {"the panel in first person", false, false, 0, true, kNone, 0, false, false, 16, 0},
    };
    for (int width : {640, 800, 1024}) {
        SetScreenSize(width);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(width) + ", " + row.situation);
            if (row.menu) {
                PopUp(row.title, row.maps);
            } else {
                CMenu::ClosePopup();
            }
            Result(row.result, row.prompt);
            Panel(row.panelRows);
            FirstPerson(row.firstPerson);
            Message(row.messageType, row.messageLines);
            PlaceChatLines();
            EXPECT_EQ(Covered(row.menu), "");
            EXPECT_GE(g_ConsoleLog->ShownLineRects().size(), row.fewestLines);
            // The newest line is the lowest, older ones above it, all on the screen.
            for (const platform::Rect& line : g_ConsoleLog->ShownLineRects()) {
                EXPECT_GE(line.top, 0);
                EXPECT_LE(line.bottom, g_ScreenHeight);
            }
        }
    }
}

// Where the lines stood before: the newest four on the title's four items
// and the rest over the left portrait's place.
TEST_F(ChatPlaceTest, TheOldPlaceCoveredTheMenuAndThePortrait) {
    for (int width : {640, 1024}) {
        SetScreenSize(width);
        PopUp(true, 0);
        g_ConsoleLog->SetBand(CConsoleLog::DefaultBand());
        EXPECT_EQ(g_ConsoleLog->ShownLineRects().front().top, g_ScreenHeight - 78);
        EXPECT_NE(Covered(true), "");
        EXPECT_NE(Covered(false), "");
    }
}

TEST(ChatBandTest, TheTallestFreeRunTheLowestOfEqualOnes) {
    using R = platform::Rect;
    struct Row {
        const char* situation;
        std::vector<R> keepOut;
        CChatBand want;
    };
    const Row rows[] = {
        {"nothing in the way", {}, {100, 300}},
        {"a box at the bottom", {{16, 250, 200, 400}}, {100, 248}},
        {"a box at the top", {{0, 0, 200, 150}}, {152, 300}},
        {"two boxes, the lower run taller", {{0, 90, 50, 120}, {0, 180, 50, 200}}, {202, 300}},
        {"two equal runs", {{0, 198, 50, 202}}, {204, 300}},
        {"right of the lines' columns", {{1040, 100, 1100, 300}}, {100, 300}},
        {"left of them", {{0, 100, 16, 300}}, {100, 300}},
        {"the whole height", {{0, 0, 640, 480}}, {100, 100}},
        {"an empty rectangle", {{20, 200, 20, 300}}, {100, 300}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        const CChatBand band = CConsoleLog::FreeBand(CChatBand{100, 300}, row.keepOut);
        EXPECT_EQ(band.top, row.want.top);
        EXPECT_EQ(band.bottom, row.want.bottom);
    }
}
