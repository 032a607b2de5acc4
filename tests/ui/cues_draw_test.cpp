// What the screen cues draw: the screen marker's quad and flare on the null
// device, and the crosshair, hit marker and damage markers in pixels (GL,
// skipped without a display).
#include <algorithm>
#include <string>
#include <vector>

#include "engine/frameloop.h"
#include "platform/math/vecmath.h"
#include "platform/media/sprite.h"
#include "platform/sys/files.h"
#include "render/device_fixture.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "ui/crosshair.h"
#include "ui/damageindicator.h"
#include "ui/screenmarker.h"
#include "world/weapon.h"

using namespace render_test;

namespace {

class CuesDraw : public RendererFixture {
protected:
    void TearDown() override {
        delete g_ResourceManager;
        g_ResourceManager = nullptr;
        RendererFixture::TearDown();
    }
    // "texture\<name>" in white, loaded as a global texture, and its handle.
    void MakeTexture(const std::string& name, CResourceManager::TextureRef CResourceManager::*handle, int w, int h) {
        std::vector<uint32_t> px(size_t(w) * size_t(h), 0xFFFFFFFFu);
        platform::MakeDirectory(dir_.path() + "texture");
        ASSERT_TRUE(platform::WriteBmpFile("texture\\" + name + ".bmp", px.data(), w, h));
        if (!g_ResourceManager) g_ResourceManager = new CResourceManager();
        g_ResourceManager->LoadGlobalTexture("texture\\" + name);
        CTexture* t = g_ResourceManager->GetTexture(name);
        ASSERT_TRUE(t && !t->IsEmpty());
        g_ResourceManager->*handle = t;
    }
    void Look(const Vec3& eye, const Vec3& at) {
        dev_->SetTransform(platform::TransformType::View, platform::MatrixLookAtLH(eye, at, Vec3(0, 1, 0)));
    }
    uint64_t Draws() const { return dev_->Stats().draws; }
};

TEST(CuesFlare, SpritesLieOnTheLineThroughTheCentre) {
    Vec2 at[3];
    CScreenMarker::FlarePositions(at, Vec2(100, 40), 320, 240);
    EXPECT_FLOAT_EQ(at[0].x, 540);  // mirrored through the centre
    EXPECT_FLOAT_EQ(at[0].y, 440);
    EXPECT_FLOAT_EQ(at[1].x, 430);  // half way back
    EXPECT_FLOAT_EQ(at[1].y, 340);
    EXPECT_FLOAT_EQ(at[2].x, 347.5f);  // a quarter of that
    EXPECT_FLOAT_EQ(at[2].y, 265);
}

TEST_F(CuesDraw, ScreenMarkerQuadIsAdditiveAndSkippedOnDroppedFrames) {
    RENDERER_OPEN(false);
    MakeTexture("111", &CResourceManager::m_Tex111, 32, 32);
    Look(Vec3(0, 200, -400), Vec3(0, 200, 0));
    CScreenMarker marker;
    g_DropFrame = 1;
    uint64_t before = Draws();
    marker.UpdateWorldQuad();
    EXPECT_EQ(Draws(), before);
    EXPECT_EQ(marker.Position, Vec3());
    g_DropFrame = 0;
    marker.UpdateWorldQuad();
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_EQ(marker.Position, Vec3(0, 200, -200));
    EXPECT_EQ(bc_->m_BlendMode, 1);
    EXPECT_EQ(bc_->m_FogEnabled, 0);
}

TEST_F(CuesDraw, FlareOnlyWhileTheMarkerIsOnScreen) {
    RENDERER_OPEN(false);
    MakeTexture("111", &CResourceManager::m_Tex111, 32, 32);
    MakeTexture("115", &CResourceManager::m_Tex115, 32, 32);
    CScreenMarker marker;
    marker.UpdateWorldQuad();
    // A world transform left by someone else does not move the marker.
    dev_->SetTransform(platform::TransformType::World, platform::MatrixTranslation(0, 0, -10000));
    struct Row {
        const char* name;
        Vec3 eye, at;
        uint64_t sprites;
    };
    const Row rows[] = {
        {"in front", {100, 250, -400}, {100, 250, 0}, 3},
        {"behind", {0, 200, 0}, {0, 200, 100}, 0},
        {"beside", {0, 200, -400}, {1000, 200, -400}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Look(r.eye, r.at);
        const uint64_t before = Draws();
        marker.Frame();
        EXPECT_EQ(Draws() - before, r.sprites);
        EXPECT_FALSE(bc_->GetSprite()->InBatch());
    }
}

TEST_F(CuesDraw, CrosshairLinesAndHitMarkerInPixels) {
    RENDERER_OPEN(true);
    MakeTexture("110", &CResourceManager::m_Tex110, 16, 16);
    const int cx = 320, cy = 240;
    auto px = [&](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 640 + size_t(x)]; };
    const uint32_t line = 0xFF00BF00u;  // green at 0.75 over black

    CCrosshair c;
    bc_->Clear();
    c.Frame();
    std::vector<uint32_t> p = Pixels();
    // Gap 4, length 8 on each side; the centre and the gap stay black.
    for (int d = 5; d <= 11; ++d) {
        EXPECT_TRUE(Near(px(p, cx + d, cy), line)) << d << " " << Hex(px(p, cx + d, cy));
        EXPECT_TRUE(Near(px(p, cx - d, cy), line)) << d << " " << Hex(px(p, cx - d, cy));
        EXPECT_TRUE(Near(px(p, cx, cy + d), line)) << d << " " << Hex(px(p, cx, cy + d));
        EXPECT_TRUE(Near(px(p, cx, cy - d), line)) << d << " " << Hex(px(p, cx, cy - d));
    }
    for (int d = 0; d <= 3; ++d) EXPECT_EQ(px(p, cx + d, cy), 0xFF000000u) << d;
    EXPECT_EQ(px(p, cx + 14, cy), 0xFF000000u);
    EXPECT_EQ(px(p, cx - 6, cy - 6), 0xFF000000u);  // no hit marker yet

    // A wider spread moves the lines out.
    c.SetSpread(0.1f);
    c.ShowHitMarker();
    bc_->Clear();
    c.Frame();
    p = Pixels();
    EXPECT_EQ(px(p, cx + 8, cy), 0xFF000000u);
    EXPECT_TRUE(Near(px(p, cx + 30, cy), line)) << Hex(px(p, cx + 30, cy));
    // The marker's four corners, full strength, with the centre clear.
    for (int dx : {-6, 5})
        for (int dy : {-6, 5}) EXPECT_EQ(px(p, cx + dx, cy + dy), 0xFF00BF00u) << dx << "," << dy;
    EXPECT_EQ(px(p, cx, cy), 0xFF000000u);
    EXPECT_EQ(px(p, cx - 11, cy - 11), 0xFF000000u);
    EXPECT_EQ(px(p, cx + 10, cy + 10), 0xFF000000u);

    // Half way through its fade it is half as bright.
    for (int k = 0; k < 14; ++k) c.Update();
    bc_->Clear();
    c.Frame();
    p = Pixels();
    EXPECT_TRUE(Near(px(p, cx - 6, cy - 6), 0xFF005F00u)) << Hex(px(p, cx - 6, cy - 6));
}

TEST_F(CuesDraw, DamageMarkersInPixels) {
    RENDERER_OPEN(true);
    MakeTexture("105", &CResourceManager::m_Tex105, 64, 32);
    auto px = [&](const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 640 + size_t(x)]; };
    const uint32_t red = 0xFFFF0000u, black = 0xFF000000u;
    CDamageIndicator d;
    const Vec3 facing(0, 0, 1), behind(0, 0, -1), right(1, 0, 0);

    bc_->Clear();
    d.Frame();
    std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(px(p, 330, 120), black);  // nothing before a hit

    d.OnHit(&facing, &behind);
    d.OnHit(&facing, &right);
    bc_->Clear();
    d.Frame();
    p = Pixels();
    // Top: unrotated at (304, 104), 64 x 32.
    EXPECT_EQ(px(p, 330, 120), red);
    EXPECT_EQ(px(p, 300, 120), black);
    // Left: at (136, 224) turned a quarter about its centre (168, 240): 32 x 64.
    EXPECT_EQ(px(p, 168, 212), red);
    EXPECT_EQ(px(p, 168, 268), red);
    EXPECT_EQ(px(p, 145, 240), black);
    // Bottom and right stay dark.
    EXPECT_EQ(px(p, 320, 360), black);
    EXPECT_EQ(px(p, 472, 240), black);
}

// The crosshair's cell holds what it draws: the lines at every spread a
// weapon reaches, the widest within a pixel of its edges, and the hit marker.
TEST_F(CuesDraw, CrosshairAndHitMarkerStayInTheCell) {
    RENDERER_OPEN(true);
    MakeTexture("110", &CResourceManager::m_Tex110, 16, 16);
    const platform::Rect cell = CCrosshair::Cell();
    CCrosshair c;
    c.ShowHitMarker();
    for (float spread : {0.0f, CWeapon::kRecoilLimit / 2, CWeapon::kRecoilLimit}) {
        SCOPED_TRACE(spread);
        c.SetSpread(spread);
        bc_->Clear();
        c.Frame();
        const std::vector<uint32_t> p = Pixels();
        platform::Rect lit{640, 480, -1, -1};
        int inside = 0, outside = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (p[size_t(y) * 640 + size_t(x)] == 0xFF000000u) continue;
                const bool in = x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom;
                (in ? inside : outside)++;
                lit = {std::min(lit.left, x), std::min(lit.top, y), std::max(lit.right, x + 1),
                       std::max(lit.bottom, y + 1)};
            }
        EXPECT_GT(inside, 4 * 4 * 8);
        EXPECT_EQ(outside, 0);
        if (spread == CWeapon::kRecoilLimit) {
            EXPECT_LE(lit.left - cell.left, 1);
            EXPECT_LE(lit.top - cell.top, 1);
            EXPECT_LE(cell.right - lit.right, 1);
            EXPECT_LE(cell.bottom - lit.bottom, 1);
        }
    }
}

}  // namespace
