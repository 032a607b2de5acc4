// A popup menu drawn on a GL device: the panel, the labels and the selection
// line land where they should. Skipped without a display (run under xvfb-run -a).
#include <gtest/gtest.h>

#include <vector>

#include "render/device_fixture.h"
#include "render/glyphcanvas.h"
#include "ui/menu.h"

namespace {

class MenuGl : public render_test::RendererFixture {
protected:
    void Frame(CMenu& menu) {
        bc_->BeginScene();
        bc_->Clear();
        menu.Frame();
        bc_->EndScene();
        px_ = Pixels();
    }
    uint32_t At(int x, int y) const { return px_[size_t(y) * 640 + size_t(x)]; }
    static int R(uint32_t c) { return (c >> 16) & 255; }
    static int G(uint32_t c) { return (c >> 8) & 255; }
    static int B(uint32_t c) { return c & 255; }
    // Rows in [y0, y1) where the pixel at x is the line's colour (green and blue about 191).
    std::vector<int> LineRows(int x, int y0, int y1) const {
        std::vector<int> rows;
        for (int y = y0; y < y1; ++y) {
            const uint32_t c = At(x, y);
            if (G(c) > 170 && G(c) < 210 && B(c) > 170 && B(c) < 210) rows.push_back(y);
        }
        return rows;
    }
    int WhiteIn(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = At(x, y);
                if (R(c) > 200 && G(c) > 200 && B(c) > 200) ++n;
            }
        return n;
    }

    std::vector<uint32_t> px_;
};

TEST_F(MenuGl, PanelLabelsAndSelectionLine) {
    RENDERER_OPEN(true);
    bc_->SetClearColor(0, 0, 0);
    CMenu m;
    m.AddItem2("SINGLE PLAY", "single", nullptr);
    m.AddItem2("EXIT", "exit", nullptr);
    m.Position = Vec3(40, 100, 0);
    CMenu::Popup(&m, true, 280, 96);
    Frame(m);

    // The panel: green at half strength, 30% over black.
    const uint32_t panel = At(40 + 270, 100 + 80);
    EXPECT_NEAR(G(panel), 38, 4) << render_test::Hex(panel);
    EXPECT_LT(R(panel), 4);
    EXPECT_LT(B(panel), 4);
    // The first label at (48, 108), one row of 14 pixels.
    GlyphCanvas none;
    const int pen = GlyphCanvasDrawText(none, 0, 0, "SINGLE PLAY", CMenu::kTextHeight, 0, 0, nullptr);
    EXPECT_GT(WhiteIn(48, 108, 48 + pen + 1, 123), 30);
    EXPECT_EQ(WhiteIn(0, 0, 640, 107), 0);
    // The line under item 0 at y 120, red fading from left to right.
    EXPECT_EQ(LineRows(60, 100, 200), std::vector<int>{120});
    EXPECT_GT(R(At(60, 120)), R(At(280, 120)) + 100);
    EXPECT_TRUE(LineRows(300, 100, 200).empty()) << "the line ends at x + 256";

    m.SelectNext();
    Frame(m);
    EXPECT_EQ(LineRows(60, 100, 200), std::vector<int>{135});

    // Without a frame: labels and line, no panel.
    CMenu::Popup(&m, false, 280, 96);
    Frame(m);
    EXPECT_EQ(At(40 + 270, 100 + 80) & 0xFFFFFF, 0u);
    EXPECT_EQ(LineRows(60, 100, 200), std::vector<int>{135});
    EXPECT_GT(WhiteIn(48, 108, 48 + pen + 1, 123), 30);

    CMenu::ClosePopup();
    Frame(m);
    EXPECT_EQ(WhiteIn(0, 0, 640, 480), 0);
}

// The map list's best ranks: the tag "S" shows yellow, other tags and every
// label white, also after the menu is refilled.
TEST_F(MenuGl, RankTagSIsYellow) {
    RENDERER_OPEN(true);
    bc_->SetClearColor(0, 0, 0);
    auto yellowIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = At(x, y);
                if (R(c) > 200 && G(c) > 200 && B(c) < 60) ++n;
            }
        return n;
    };
    GlyphCanvas none;
    const int labels = GlyphCanvasDrawText(none, 0, 0, "Arena", CMenu::kTextHeight, 0, 0, nullptr);
    const int tagX = 48 + labels + CMenu::kTagGap;
    CMenu m;
    m.Position = Vec3(40, 100, 0);
    CMenu::Popup(&m, false, 280, 96);
    for (int refill = 0; refill < 2; ++refill) {
        m.Clear();
        m.AddItem("Arena", refill == 0 ? "S" : "A", "arena", nullptr);
        m.AddItem("Arena", refill == 0 ? "A" : "S", "arena", nullptr);
        Frame(m);
        const int sRow = 108 + 15 * refill, aRow = 108 + 15 * (1 - refill);
        EXPECT_GT(yellowIn(tagX, sRow, tagX + 20, sRow + 14), 10) << refill;
        EXPECT_EQ(WhiteIn(tagX, sRow, tagX + 20, sRow + 14), 0) << refill;
        EXPECT_GT(WhiteIn(tagX, aRow, tagX + 20, aRow + 14), 10) << refill;
        EXPECT_EQ(yellowIn(tagX, aRow, tagX + 20, aRow + 14), 0) << refill;
        EXPECT_EQ(yellowIn(40, 100, tagX - 2, 140), 0) << "labels stay white";
    }
}

}  // namespace
