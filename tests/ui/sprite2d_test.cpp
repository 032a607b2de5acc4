// 2D sprites: the blink, the wrap, lifetimes of the two ways of adding one,
// the scripts' reset hooks, what is drawn (null device) and a quad in
// pixels (GL, skipped without a display).
#include "ui/sprite2d.h"

#include <cstring>
#include <vector>

#include "level/script.h"
#include "render/device_fixture.h"
#include "render/texture.h"
#include "ui/fade.h"

using namespace render_test;

TEST(Sprite2D, BlinkRunsDownToZeroAndBackReversingAtEachEnd) {
    CSprite2D s(nullptr, Vec3(), 8, 8, true, false, 1, 1, 1, 1);
    EXPECT_EQ(s.m_AlphaRate, -0.02f);
    std::vector<float> alphas;
    for (int i = 0; i < 220; ++i) {
        s.Frame();
        alphas.push_back(s.m_Alpha);
    }
    EXPECT_NEAR(alphas[0], 0.98f, 1e-6);
    EXPECT_NEAR(alphas[1], 0.96f, 1e-6);
    int bottoms = 0, tops = 0;
    for (size_t i = 0; i < alphas.size(); ++i) {
        ASSERT_GE(alphas[i], 0.0f);
        ASSERT_LE(alphas[i], 1.0f);
        if (i > 0 && i + 1 < alphas.size()) {
            bottoms += alphas[i] == 0.0f;
            tops += alphas[i] == 1.0f;
            // Never flat except where it turns.
            if (alphas[i] != 0.0f && alphas[i] != 1.0f) {
                EXPECT_NE(alphas[i], alphas[i - 1]) << i;
            }
        }
    }
    EXPECT_EQ(bottoms, 2);  // about every 100 frames, at 50 and 150
    EXPECT_EQ(tops, 2);
    // A sprite without blink keeps its alpha.
    CSprite2D still(nullptr, Vec3(), 8, 8, false, false, 0.4f, 1, 1, 1);
    for (int i = 0; i < 10; ++i) still.Frame();
    EXPECT_EQ(still.m_Alpha, 0.4f);
}

TEST(Sprite2D, WrapComesBackAtTheBottomOfTheScreen) {
    CTexture tex;
    tex.SetSize(16, 32);
    struct Row {
        int height;  // 0: the texture's own, 32
        float y, after;
    };
    const Row rows[] = {{0, -30, -31}, {0, -31, 480}, {10, -8.5f, -9.5f}, {10, -9, 480}, {10, -400, 480}};
    for (const Row& r : rows) {
        CSprite2D s(&tex, Vec3(0, r.y, 0), 0, r.height, false, true, 1, 1, 1, 1);
        s.Velocity = Vec3(0, -1, 0);
        s.Frame();  // moves by one, then wraps once at -height or above
        EXPECT_EQ(s.Position.y, r.after) << r.height << " " << r.y;
    }
    CSprite2D plain(&tex, Vec3(0, -100, 0));
    plain.Frame();
    EXPECT_EQ(plain.Position.y, -100.0f);  // no wrap flag
}

TEST(Sprite2DGroup, SpritesByTimersAndSimpleSprites) {
    CSprite2DGroup group;
    // Fades in over its wait, shows, fades out, then the group deletes it.
    CSprite2D* s = group.AddSprite(Vec3(5, 6, 0), nullptr, 4, 10, 5);
    EXPECT_EQ(s->m_FadeByState, 1);
    std::vector<float> alphas;
    while (!group.m_Members.empty() && alphas.size() < 100) {
        alphas.push_back(s->GetDrawAlpha());
        group.Frame();
    }
    ASSERT_EQ(alphas.size(), 4u + 9u + 4u);
    EXPECT_EQ(alphas[0], 0.0f);
    EXPECT_NEAR(alphas[1], 0.25f, 1e-6);
    EXPECT_EQ(alphas[4], 1.0f);
    EXPECT_NEAR(alphas[13], 0.8f, 1e-6);

    // Simple sprites: full alpha at once; 0 removes it at the next step,
    // n fades over n frames (still drawn at full alpha), -1 stays.
    CSprite2D* gone = group.AddSimpleSprite(Vec3(), nullptr, 0);
    CSprite2D* timed = group.AddSimpleSprite(Vec3(), nullptr, 30);
    CSprite2D* kept = group.AddSimpleSprite(Vec3(16, 16, 0), nullptr, -1);
    EXPECT_EQ(gone->m_FadeByState, 0);
    EXPECT_EQ(timed->GetDrawAlpha(), 1.0f);
    group.Frame();
    ASSERT_EQ(group.m_Members.size(), 2u);
    for (int i = 0; i < 28; ++i) group.Frame();
    EXPECT_EQ(group.m_Members.size(), 2u);
    EXPECT_EQ(timed->GetDrawAlpha(), 1.0f);
    group.Frame();
    ASSERT_EQ(group.m_Members.size(), 1u);
    for (int i = 0; i < 1000; ++i) group.Frame();
    ASSERT_EQ(group.m_Members.size(), 1u);
    EXPECT_EQ(kept->GetDrawAlpha(), 1.0f);
    kept->Kill();
    group.Frame();
    EXPECT_TRUE(group.m_Members.empty());
}

TEST(Sprite2DGroup, ScriptResetsClearSpritesAndHideTheFade) {
    // As start-up fills them.
    g_ScriptScreenHooks = CScriptScreenHooks();
    g_ScriptScreenHooks.ClearSprites = ClearSprites;
    g_ScriptScreenHooks.ResetFade = ResetSystemFade;
    g_Sprite2DGroup = new CSprite2DGroup();
    g_SystemFade = new CSystemFade();
    g_Sprite2DGroup->AddSprite(Vec3(), nullptr, 0, 100, 0);
    g_Sprite2DGroup->AddSimpleSprite(Vec3(), nullptr, -1);
    g_SystemFade->Start(0, 100, 10);
    {
        CScript script;
        script.RunScriptMinus1();  // the skip script
    }
    EXPECT_TRUE(g_Sprite2DGroup->m_Members.empty());
    EXPECT_FALSE(g_SystemFade->IsOn());
    EXPECT_TRUE(g_SystemFade->IsAlive());  // only hidden
    delete g_SystemFade;
    g_SystemFade = nullptr;
    delete g_Sprite2DGroup;
    g_Sprite2DGroup = nullptr;
    g_ScriptScreenHooks.ClearSprites();  // left installed: nothing without the group
    g_ScriptScreenHooks.ResetFade();
    g_ScriptScreenHooks = CScriptScreenHooks();
}

// ---- drawn ----

class Sprite2DDraw : public RendererFixture {};

TEST_F(Sprite2DDraw, QuadsSpritesAndNothingAtAlphaZero) {
    RENDERER_OPEN(false);
    CTexture tex;
    tex.m_Texture = dev_->CreateTexture(16, 32, platform::kFmtA8R8G8B8);
    tex.SetSize(16, 32);
    // A sized quad: the size given, the sprite's colour.
    CSprite2D quad(&tex, Vec3(10.9f, 20, 0), 40, 30, false, false, 0.5f, 1, 0, 0);
    dev_->ResetStats();
    quad.Frame();
    ASSERT_EQ(dev_->Stats().draws, 1u);
    TLVertex v[4];
    std::memcpy(v, dev_->Stats().lastDraw.vertices.data(), sizeof v);
    EXPECT_EQ(v[0].x, 10.0f);
    EXPECT_EQ(v[3].x, 50.0f);
    EXPECT_EQ(v[3].y, 50.0f);
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[0].diffuse, 0x80FF0000u);
    // At alpha 0 nothing (a blinking quad vanishes, it does not flash).
    quad.m_Alpha = 0;
    dev_->ResetStats();
    quad.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
    // Hidden, or still waiting without the fade-by-state flag: nothing.
    quad.m_Alpha = 1;
    quad.m_Visible = 0;
    quad.Frame();
    quad.m_Visible = 1;
    quad.Appear(3);
    quad.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);

    // By state: the texture at its own size, the alpha of the timers.
    CSprite2DGroup group;
    group.AddSprite(Vec3(100, 50, 0), &tex, 0, 0, 4);
    dev_->ResetStats();
    group.Frame();
    ASSERT_EQ(dev_->Stats().draws, 1u);
    std::memcpy(v, dev_->Stats().lastDraw.vertices.data(), sizeof v);
    float right = v[0].x, bottom = v[0].y;
    for (const TLVertex& c : v) {
        right = std::max(right, c.x);
        bottom = std::max(bottom, c.y);
    }
    EXPECT_NEAR(right, 116.0f, 0.5f);
    EXPECT_NEAR(bottom, 82.0f, 0.5f);
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
    group.Frame();
    std::memcpy(v, dev_->Stats().lastDraw.vertices.data(), sizeof v);
    EXPECT_EQ(v[0].diffuse >> 24, 0xBFu);  // 3/4
    tex.Release();
}

TEST_F(Sprite2DDraw, BlinkingQuadInPixels) {
    RENDERER_OPEN(true);
    bc_->SetClearColor(0, 0, 0);
    bc_->Clear();
    CSprite2D quad(nullptr, Vec3(20, 30, 0), 10, 10, true, false, 1, 0, 1, 0);
    quad.Frame();  // alpha 1
    EXPECT_EQ(Pixel(25, 35), 0xFF00FF00u) << Hex(Pixel(25, 35));
    EXPECT_EQ(Pixel(31, 35), 0xFF000000u);
    bc_->Clear();
    for (int i = 0; i < 24; ++i) quad.Update();
    quad.Frame();  // alpha 0.5
    EXPECT_TRUE(Near(Pixel(25, 35), 0xFF008000u, 2)) << Hex(Pixel(25, 35));
}
