// The screen transitions: the fade's and the noise bands' timing by their
// task timers, the roll's turn and its end, what each draws on the null
// device, and the roll and the fade in pixels (GL, skipped without a display).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "render/device_fixture.h"
#include "ui/fade.h"
#include "ui/noise.h"
#include "ui/roll.h"
#include "ui/transition.h"
#include "world/camera.h"

using namespace render_test;

namespace {

// How many frames a task spends waiting, alive and fading (as its draw sees
// it, before each frame) until it is dead, and the alpha of each frame.
struct StateRun {
    int waiting = 0, alive = 0, fading = 0;
    std::vector<float> alphas;
};
StateRun RunUntilDead(CTask& task, int limit = 10000) {
    StateRun r;
    for (int i = 0; i < limit && !task.IsDead(); ++i) {
        r.alphas.push_back(GetTimedAlpha(task));
        (task.IsWaiting() ? r.waiting : task.IsAlive() ? r.alive : r.fading) += 1;
        task.Frame();
    }
    return r;
}

bool SameMatrix(const platform::Matrix& a, const platform::Matrix& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TLVertex LastVertex(platform::GfxDevice* dev, int i) {
    TLVertex v;
    std::memcpy(&v, dev->Stats().lastDraw.vertices.data() + size_t(i) * sizeof v, sizeof v);
    return v;
}

}  // namespace

TEST(SystemFade, TimingByWaitHoldAndFade) {
    // A state entered in an update is counted in it, so the hold and the
    // fade each show one frame less than asked after a wait.
    struct Row {
        int wait, hold, fade;
        int waiting, alive, fading;
    };
    const Row rows[] = {
        {0, 0, 60, 0, 0, 60},    // black at once, clear over 60 frames
        {0, 60, 30, 0, 60, 29},
        {30, 60, 30, 30, 59, 29},
        {30, 0, 30, 30, 0, 29},
        {0, 0, 0, 0, 0, 0},      // nothing at all
    };
    for (const Row& row : rows) {
        CSystemFade fade;
        EXPECT_FALSE(fade.IsOn());
        fade.Start(row.wait, row.hold, row.fade);
        EXPECT_TRUE(fade.IsOn());
        EXPECT_EQ(fade.m_Red + fade.m_Green + fade.m_Blue, 0.0f);
        const StateRun r = RunUntilDead(fade);
        SCOPED_TRACE(std::to_string(row.wait) + "," + std::to_string(row.hold) + "," + std::to_string(row.fade));
        EXPECT_EQ(r.waiting, row.waiting);
        EXPECT_EQ(r.alive, row.alive);
        EXPECT_EQ(r.fading, row.fading);
        for (int i = 0; i < r.waiting; ++i) EXPECT_NEAR(r.alphas[size_t(i)], float(i) / float(row.wait), 1e-6);
        for (int i = r.waiting; i < r.waiting + r.alive; ++i) EXPECT_EQ(r.alphas[size_t(i)], 1.0f);
        const size_t fadeStart = size_t(r.waiting + r.alive);
        for (size_t i = fadeStart; i < r.alphas.size(); ++i) {
            EXPECT_GT(r.alphas[i], 0.0f);
            EXPECT_LE(r.alphas[i], 1.0f);
            if (i > fadeStart) {
                EXPECT_LT(r.alphas[i], r.alphas[i - 1]);
            }
        }
    }
}

TEST(NoiseEffect, BandsLiveFadeAndAreRemovedInOrder) {
    CNoiseEffect noise;
    CNoiseBand* band = noise.AddBand(0, 0, 60, 30);
    EXPECT_EQ(band->Position.y, 480.0f);
    int frames = 0;
    while (!noise.m_Bands.empty() && frames < 1000) {
        EXPECT_EQ(GetTimedAlpha(*band), frames < 60 ? 1.0f : float(89 - frames) / 30.0f) << frames;
        noise.Frame();
        ++frames;
    }
    EXPECT_EQ(frames, 89);  // 60 frames of full static, then the fade

    // Two layers: each is removed as it dies, the other keeps its place.
    CNoiseBand* a = noise.AddBand(7, 0, 10, 0);
    CNoiseBand* b = noise.AddBand(8, 5, 20, 10);
    EXPECT_EQ(a->m_Value, 7);
    for (int i = 0; i < 10; ++i) noise.Frame();
    ASSERT_EQ(noise.m_Bands.size(), 1u);
    EXPECT_EQ(noise.m_Bands[0], b);
    EXPECT_EQ(b->m_Value, 8);
    for (int i = 0; i < 100; ++i) noise.Frame();
    EXPECT_TRUE(noise.m_Bands.empty());
    noise.AddBand(0, 0, -1, 0);  // never ends: the effect's destructor frees it
}

TEST(RollTransition, TilesTurnHalfATurnThenEndPanelNeverEnds) {
    g_Random.Seed(3);
    CRollTransition roll;
    EXPECT_TRUE(roll.IsDead());
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        roll.SetMode(0);
        EXPECT_TRUE(roll.IsAlive());
        EXPECT_EQ(std::fabs(roll.m_SpinRates.x), 0.01f);
        EXPECT_EQ(roll.m_SpinRates.y, 0.0f);
        EXPECT_EQ(std::fabs(roll.m_SpinRates.z), 0.01f);
        seen.push_back(roll.m_SpinRates.x);
        seen.push_back(roll.m_SpinRates.z);
        int frames = 0;
        while (!roll.IsDead() && frames < 1000) {
            roll.Frame();
            ++frames;
        }
        EXPECT_GE(frames, 100);
        EXPECT_LE(frames, 102);
        EXPECT_NEAR(std::fabs(roll.Rotation.x), 1.0f, 0.011f);
        EXPECT_NEAR(std::fabs(roll.Rotation.z), 1.0f, 0.011f);
        EXPECT_EQ(roll.Rotation.y, 0.0f);
    }
    // Both signs come up.
    EXPECT_NE(*std::min_element(seen.begin(), seen.end()), *std::max_element(seen.begin(), seen.end()));

    roll.SetMode(1);
    EXPECT_EQ(roll.AngularVelocity, roll.m_SpinRates);
    for (int i = 0; i < 2000; ++i) roll.Frame();
    EXPECT_TRUE(roll.IsAlive());
    EXPECT_NEAR(roll.Position.x, 2000 * 5.0f, 1.0f);
    EXPECT_NEAR(roll.Position.z, 2000 * 5.01f, 1.0f);
    EXPECT_NEAR(std::fabs(roll.Rotation.x), 2000 * 0.01f, 0.01f);

    // The tiles after a panel turn by their rates alone and stay in place.
    roll.SetMode(0);
    EXPECT_EQ(roll.AngularVelocity, Vec3());
    roll.Frame();
    EXPECT_EQ(std::fabs(roll.Rotation.x), 0.01f);
    EXPECT_EQ(roll.Velocity, Vec3());

    // An unknown mode is refused.
    roll.Kill();
    roll.SetMode(2);
    EXPECT_TRUE(roll.IsDead());
}

// ---- on the null device ----

class TransitionDraw : public RendererFixture {
protected:
    void TearDown() override {
        delete g_Camera;
        g_Camera = nullptr;
        RendererFixture::TearDown();
    }
};

TEST_F(TransitionDraw, FadeNoiseAndRollDrawWhatTheyShow) {
    RENDERER_OPEN(false);
    g_Camera = new CCamera();

    CSystemFade fade;
    fade.Start(0, 0, 4);
    dev_->ResetStats();
    fade.Frame();
    ASSERT_EQ(dev_->Stats().draws, 1u);
    EXPECT_EQ(LastVertex(dev_, 3).x, 640.0f);
    EXPECT_EQ(LastVertex(dev_, 3).y, 480.0f);
    EXPECT_EQ(LastVertex(dev_, 0).diffuse, 0xFF000000u);
    fade.Frame();
    EXPECT_EQ(LastVertex(dev_, 0).diffuse >> 24, 0xBFu);  // 3/4
    fade.Reset();                                         // off: nothing more, the timers run on
    dev_->ResetStats();
    fade.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);
    EXPECT_EQ(fade.State, CTask::kFading);

    CNoiseEffect noise;
    noise.AddBand(0, 0, 5, 0);
    noise.AddBand(0, 2, 5, 0);  // waiting at alpha 0: not drawn
    dev_->ResetStats();
    noise.Frame();
    ASSERT_EQ(dev_->Stats().draws, 1u);
    const TLVertex v0 = LastVertex(dev_, 0), v3 = LastVertex(dev_, 3);
    EXPECT_EQ(v0.diffuse, 0xFF00FF00u);
    EXPECT_NEAR(v3.u - v0.u, 0.8f, 1e-5);
    EXPECT_NEAR(v3.v - v0.v, 0.6f, 1e-5);
    EXPECT_GE(v0.u, 0.0f);
    EXPECT_LE(v0.u, 1.0f);
    EXPECT_EQ(bc_->m_SamplerMode, 0);
    dev_->ResetStats();
    noise.Frame();
    EXPECT_EQ(dev_->Stats().draws, 2u);  // two layers

    CRollTransition roll;
    dev_->ResetStats();
    roll.Frame();
    EXPECT_EQ(dev_->Stats().draws, 0u);  // made hidden
    const platform::Matrix view = platform::MatrixLookAtLH(Vec3(1, 2, 3), Vec3(), Vec3(0, 1, 0));
    dev_->SetTransform(platform::TransformType::View, view);
    bc_->SetCullMode(1);
    roll.SetMode(0);
    roll.Frame();
    EXPECT_EQ(dev_->Stats().draws, 400u);
    EXPECT_TRUE(SameMatrix(dev_->GetTransform(platform::TransformType::View), view));
    EXPECT_EQ(bc_->m_CullFlag, 1);
    // The last tile shows the bottom-right cell of the screen's part of the capture.
    LitVertex last[4];
    std::memcpy(last, dev_->Stats().lastDraw.vertices.data(), sizeof last);
    const float half = 0.5f / 1024;
    EXPECT_NEAR(last[0].u, 0.625f * 19 / 20 + half, 1e-6);
    EXPECT_NEAR(last[3].u, 0.625f + half, 1e-6);
    EXPECT_NEAR(last[3].v, 0.46875f + half, 1e-6);
    EXPECT_EQ(last[3].position, Vec3(2, -1.5f, 0));  // about its own centre
    dev_->ResetStats();
    roll.SetMode(1);
    roll.Frame();
    EXPECT_EQ(dev_->Stats().draws, 1u);
}

// ---- in pixels ----

TEST_F(TransitionDraw, RollStartsFromTheCapturedScreenAndFadeDarkens) {
    RENDERER_OPEN(true);
    g_Camera = new CCamera();
    // Four coloured quarters, captured, then the screen cleared.
    const float quarters[4][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i)
        bc_->DrawPlainRect(320 * (i % 2), 240 * (i / 2), 320, 240, 1, quarters[i][0], quarters[i][1], quarters[i][2]);
    bc_->CaptureScreen(0);
    bc_->Clear();
    CRollTransition roll;
    roll.SetMode(0);
    roll.Frame();  // drawn unturned
    const uint32_t want[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu};
    const int px[4] = {100, 540, 100, 540}, py[4] = {100, 100, 380, 380};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(Pixel(px[i], py[i]), want[i], 8)) << i << " " << Hex(Pixel(px[i], py[i]));

    // Half a second of fade from black: the white screen shows through by half.
    CSystemFade fade;
    fade.Start(0, 0, 60);
    bc_->DrawPlainRect(0, 0, 640, 480, 1, 1, 1, 1);
    fade.Frame();
    EXPECT_TRUE(Near(Pixel(320, 240), 0xFF000000u)) << Hex(Pixel(320, 240));
    for (int i = 0; i < 29; ++i) fade.Update();
    bc_->DrawPlainRect(0, 0, 640, 480, 1, 1, 1, 1);
    fade.Frame();  // alpha 30/60
    EXPECT_TRUE(Near(Pixel(320, 240), 0xFF808080u, 2)) << Hex(Pixel(320, 240));
}
