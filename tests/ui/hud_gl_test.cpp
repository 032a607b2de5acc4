// The HUD in pixels on a GL window (skipped without a display): the shaded
// panels darken what lies behind them, the radar shows its cross and the
// other players as white points and "T" signs, and the score panel writes
// within the rectangle it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frameloop.h"
#include "render/device_fixture.h"
#include "render/spritefont.h"
#include "ui/hud.h"
#include "world/player.h"
#include "world/weapon.h"

using namespace render_test;

namespace {

class HudGL : public RendererFixture {
protected:
    void TearDown() override {
        for (CPlayer*& p : g_Players) {
            delete p;
            p = nullptr;
        }
        RendererFixture::TearDown();
    }
    uint32_t At(const std::vector<uint32_t>& p, int x, int y) const { return p[size_t(y) * 640 + size_t(x)]; }
};

TEST_F(HudGL, PanelsAndRadarInPixels) {
    RENDERER_OPEN(true);
    for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    CPlayer* p = g_Players[1];
    p->Position = Vec3(50, 0, 50);
    p->m_CurrentWeapon = p->GetWeapon(0);
    p->m_CurrentWeapon->m_Rounds = 5;
    g_Players[2]->State = CTask::kAlive;
    g_Players[2]->Position = Vec3(60, 0, 70);  // point at (66, 36)
    g_Players[3]->State = CTask::kAlive;
    g_Players[3]->Position = Vec3(70, 12, 70);  // "T" at (76, 36)
    g_Players[4]->State = CTask::kAlive;
    g_Players[4]->Position = Vec3(50, 0, 110);  // 60 ahead: off the radar

    // On white: the shade boxes leave 70 % of it; beside them it stays white.
    bc_->SetClearColor(255, 255, 255);
    bc_->Clear();
    DrawHUD(1);
    std::vector<uint32_t> px = Pixels();
    const uint32_t shaded = 0xFFB3B3B3u, white = 0xFFFFFFFFu;
    EXPECT_TRUE(Near(At(px, 60, 470), shaded)) << Hex(At(px, 60, 470));    // health
    EXPECT_TRUE(Near(At(px, 180, 470), shaded)) << Hex(At(px, 180, 470));  // gauge
    EXPECT_TRUE(Near(At(px, 540, 470), shaded)) << Hex(At(px, 540, 470));  // weapon
    EXPECT_TRUE(Near(At(px, 30, 80), shaded)) << Hex(At(px, 30, 80));      // radar
    EXPECT_EQ(At(px, 300, 470), white);
    EXPECT_EQ(At(px, 120, 470), white);  // the gap between health and gauge
    EXPECT_EQ(At(px, 200, 60), white);

    // On black: the radar's cross, a point and a "T"; nothing for the far player.
    bc_->SetClearColor(0, 0, 0);
    bc_->Clear();
    DrawHUD(1);
    px = Pixels();
    const uint32_t cross = 0xFF5F5F00u;  // (0.5, 0.5, 0) at 0.75 over black
    EXPECT_TRUE(Near(At(px, 56, 30), cross)) << Hex(At(px, 56, 30));
    EXPECT_TRUE(Near(At(px, 90, 56), cross)) << Hex(At(px, 90, 56));
    EXPECT_EQ(At(px, 66, 36), white);
    EXPECT_EQ(At(px, 65, 36), 0xFF000000u);
    EXPECT_EQ(At(px, 75, 34), white);  // the bar of the "T"
    EXPECT_EQ(At(px, 77, 34), white);
    EXPECT_EQ(At(px, 76, 36), white);  // its stem
    EXPECT_EQ(At(px, 75, 36), 0xFF000000u);
    for (int y = 9; y < 30; ++y) EXPECT_NE(At(px, 56, y), white) << y;  // nothing straight ahead on the cross
}

// Names, kills and deaths in the rows of slots 0, 3 and the last named one:
// every pixel they light lies in the rectangle the panel gives, whose bottom
// the last row's digits reach; the title's green is there too.
class TeamPanelGL : public HudGL, public ::testing::WithParamInterface<int> {};

TEST_P(TeamPanelGL, RowsStayInTheGivenRectangle) {
    Open(true, GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    LoadSampleTextures({"texture\\string_ascii", "texture\\171"});
    for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i] = new CPlayer(i, true);
    bc_->SetClearColor(0, 0, 0);
    for (const int last : {3, 8, 15}) {
        SCOPED_TRACE(last);
        for (int i = 0; i < CPlayer::kSlotCount; ++i) g_Players[i]->m_Name.clear();
        g_Players[0]->m_Name = "Alice";
        g_Players[0]->m_Kills = 1234;
        g_Players[3]->m_Name = "Bob" + std::string(66, 'W');  // past the box's right edge
        g_Players[last]->m_Name = "Zed";
        g_Players[last]->m_Deaths = 987;
        const platform::Rect r = TeamPanelTextRect();
        bc_->BeginScene();
        bc_->Clear();
        DrawTeamPanel();
        bc_->EndScene();
        const std::vector<uint32_t> px = Pixels();
        int inside = 0, outside = 0, lowest = -1;
        for (int y = 0; y < g_ScreenHeight; ++y)
            for (int x = 0; x < g_ScreenWidth; ++x) {
                if ((px[size_t(y) * size_t(g_ScreenWidth) + size_t(x)] & 0xFFFFFFu) == 0) continue;
                (x >= r.left && x < r.right && y >= r.top && y < r.bottom ? inside : outside)++;
                lowest = std::max(lowest, y);
            }
        EXPECT_GT(inside, 200);
        EXPECT_EQ(outside, 0);
        // The digits' cells are the rows' lowest; their ink stops a few rows short.
        EXPECT_GE(lowest, r.bottom - kDigitFontHeight + 8) << "the last row is not the lowest";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TeamPanelGL, ::testing::Values(640, 800, 1024));

}  // namespace
