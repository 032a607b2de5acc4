// The telop and its portrait windows in pixels on a GL window (skipped
// without a display): the left window mirrored, the right one not, an
// opening window as a thin line, and the line of text at the bottom.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frameloop.h"
#include "platform/sys/files.h"
#include "platform/video/gfx.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "ui/portrait.h"
#include "ui/telop.h"

using namespace render_test;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

class TelopDraw : public RendererFixture {
protected:
    void TearDown() override {
        delete telop_;
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        RendererFixture::TearDown();
    }
    // A 256 x 256 picture, red on its left half and blue on its right.
    CTexture* MakePicture() {
        std::vector<uint32_t> px(256 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) px[size_t(y) * 256 + size_t(x)] = x < 128 ? kRed : kBlue;
        platform::MakeDirectory(dir_.path() + "texture");
        EXPECT_TRUE(platform::WriteBmpFile("texture\\halves.bmp", px.data(), 256, 256));
        g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadGlobalTexture("texture\\halves");
        return g_ResourceManager->GetTexture("halves");
    }
    uint32_t At(const std::vector<uint32_t>& p, int x, int y) const { return p[size_t(y) * 640 + size_t(x)]; }

    CComTelop* telop_ = nullptr;
};

TEST_F(TelopDraw, WindowsLineAndMirror) {
    RENDERER_OPEN(true);
    CTexture* pic = MakePicture();
    ASSERT_NE(pic, nullptr);
    telop_ = new CComTelop();
    telop_->CreateText();
    telop_->Show("TELOP", pic, 0, 0);
    telop_->Show("TELOP", pic, 1, 0);

    // Four steps into the opening: a line 1 pixel wide, 68 high, in the
    // middle of each window.
    for (int i = 0; i < 4; ++i) telop_->Update();
    bc_->Clear();
    telop_->Frame();
    std::vector<uint32_t> p = Pixels();
    const int top = 480 - 188;
    EXPECT_NE(At(p, 8 + 63, top + 64), kBlack);
    EXPECT_EQ(At(p, 8 + 66, top + 64), kBlack);
    EXPECT_EQ(At(p, 8 + 63, top + 20), kBlack);  // above the line's 30-pixel margin
    EXPECT_NE(At(p, 504 + 63, top + 64), kBlack);

    // Fully open: the left window shows the picture mirrored.
    for (int i = 0; i < 12; ++i) telop_->Update();
    bc_->Clear();
    telop_->Frame();
    p = Pixels();
    EXPECT_EQ(At(p, 8 + 20, top + 64), kBlue);
    EXPECT_EQ(At(p, 8 + 108, top + 64), kRed);
    EXPECT_EQ(At(p, 504 + 20, top + 64), kRed);
    EXPECT_EQ(At(p, 504 + 108, top + 64), kBlue);
    EXPECT_EQ(At(p, 8 + 20, top - 4), kBlack);
    EXPECT_EQ(At(p, 300, 350), kBlack);

    // The line: some ink round the screen's centre in the bottom 32 rows, none elsewhere.
    auto inked = [&](int x0, int x1, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (At(p, x, y) != kBlack) return true;
        return false;
    };
    EXPECT_TRUE(inked(300, 340, 448, 480));
    EXPECT_FALSE(inked(150, 290, 448, 480));
    EXPECT_FALSE(inked(350, 490, 448, 480));

    // After 240 steps the line is gone while the windows are still open.
    for (int i = 0; i < 240 - 17; ++i) telop_->Update();
    ASSERT_TRUE(telop_->IsDead());
    bc_->Clear();
    telop_->Frame();
    p = Pixels();
    EXPECT_FALSE(inked(300, 340, 448, 480));
    EXPECT_EQ(At(p, 504 + 20, top + 64), kRed);
}

}  // namespace
