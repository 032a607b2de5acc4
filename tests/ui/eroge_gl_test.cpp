// The message window drawn on a GL device: its text appears on the screen
// as it is typed out, within the rectangle it gives for it. Skipped without
// a display (run under xvfb-run -a).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frameloop.h"
#include "render/device_fixture.h"
#include "ui/eroge.h"
#include "world/modelobject.h"

namespace {

class ErogeGl : public render_test::RendererFixture {
protected:
    void Frame(CStaticEroge& eroge) {
        bc_->BeginScene();
        bc_->Clear();
        eroge.Frame();
        bc_->EndScene();
    }
    // Bright (text) pixels inside [x0, x1) x [y0, y1).
    int BrightIn(int x0, int y0, int x1, int y1) {
        const std::vector<uint32_t> px = Pixels();
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = px[size_t(y) * size_t(g_ScreenWidth) + size_t(x)];
                if (((c >> 16) & 255) > 200 && ((c >> 8) & 255) > 200 && (c & 255) > 200) ++n;
            }
        return n;
    }
};

TEST_F(ErogeGl, TextAppearsAsItIsTypedOut) {
    RENDERER_OPEN(true);
    g_ErogeFontHeight = 20;
    bc_->SetClearColor(0, 0, 0);
    CStaticEroge eroge;
    eroge.InitResources();
    eroge.SetType(CStaticEroge::kTypeBox);
    eroge.Clear();
    eroge.Add("\x82\xA0\x82\xA0\x82\xA0\x82\xA0 Torvi");  // ああああ Torvi
    const int width = eroge.GetLine(0)->width;
    ASSERT_GT(width, 60);
    // Line 0 of a box window is drawn at (37, 33), 28 rows high.
    Frame(eroge);  // nothing typed out yet
    EXPECT_EQ(BrightIn(0, 0, 640, 480), 0);
    Frame(eroge);  // 7 pixels typed out
    const int early = BrightIn(37, 33, 37 + width, 61);
    EXPECT_EQ(BrightIn(37 + 16, 0, 640, 480), 0) << "nothing past the typed-out part";
    eroge.StepLine();
    Frame(eroge);
    const int whole = BrightIn(37, 33, 37 + width + 2, 61);
    EXPECT_GT(whole, 60);
    EXPECT_GT(whole, early);
    EXPECT_EQ(BrightIn(0, 61, 640, 480), 0);
    EXPECT_EQ(BrightIn(37 + width + 3, 0, 640, 480), 0);
    // The waiting window draws its cursor too, and the text stays.
    Frame(eroge);
    EXPECT_EQ(eroge.m_Waiting, 1);
    Frame(eroge);
    EXPECT_GE(BrightIn(37, 33, 37 + width + 2, 61), whole);
    EXPECT_GT(BrightIn(width + 41, 33, width + 62, 54), 0) << "the cursor at (line width + 51, 43)";
    // Hidden: nothing.
    eroge.Kill();
    Frame(eroge);
    EXPECT_EQ(BrightIn(0, 0, 640, 480), 0);
}

TEST_F(ErogeGl, BarShowsOnlyItsFirstThreeLines) {
    RENDERER_OPEN(true);
    g_ErogeFontHeight = 20;
    bc_->SetClearColor(0, 0, 0);
    CStaticEroge eroge;
    eroge.InitResources();
    eroge.Clear();
    for (int i = 0; i < 4; ++i) {
        if (i) eroge.CR();
        eroge.Add("WWWW");
    }
    eroge.StepLine();
    for (int i = 0; i < 4; ++i) ASSERT_GT(eroge.GetLine(i)->revealed, 20) << i;
    Frame(eroge);
    // The bar at (64, 352): line i at y 352 + 17 + 28 i.
    const int x = 64 + 21;
    for (int i = 0; i < 3; ++i) EXPECT_GT(BrightIn(x, 369 + 28 * i, x + 80, 397 + 28 * i), 20) << i;
    EXPECT_EQ(BrightIn(0, 369 + 28 * 3, 640, 480), 0);
}

// Whatever the window types out, full lines and the waiting cursor after the
// last however it has turned, lies in the rectangle it gives for its text, in
// either form and at either screen size.
class ErogeGlSizes : public ErogeGl, public ::testing::WithParamInterface<int> {};

TEST_P(ErogeGlSizes, TextAndCursorStayInTheTextRectangle) {
    Open(true, GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    g_ErogeFontHeight = 20;
    bc_->SetClearColor(0, 0, 0);
    CStaticEroge eroge;
    eroge.InitResources();
    for (const int type : {int(CStaticEroge::kTypeBar), int(CStaticEroge::kTypeBox)}) {
        SCOPED_TRACE(type);
        eroge.SetType(type);
        eroge.Clear();
        // Wraps at the width limit into full lines.
        eroge.Add(std::string(150, 'W').c_str());
        eroge.StepLine();
        ASSERT_GE(eroge.m_WriteLine, 2);
        const platform::Rect r = eroge.TextRect();
        for (int turn = 0; turn < 24; ++turn) {
            Frame(eroge);
            Frame(eroge);
            ASSERT_EQ(eroge.m_Waiting, 1);
            const int inside = BrightIn(r.left, r.top, r.right, r.bottom);
            EXPECT_GT(inside, 300);
            const int all = BrightIn(0, 0, g_ScreenWidth, g_ScreenHeight);
            if (all != inside) {
                ADD_FAILURE() << "drawn outside (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom
                              << ") at turn " << turn;
                break;
            }
            // On to another angle of the cursor's spin.
            if (eroge.GetCursor())
                for (int k = 0; k < 17; ++k) eroge.GetCursor()->Update();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ErogeGlSizes, ::testing::Values(640, 1024));

}  // namespace
