/*
 * Tests CTask, whose Update advances its tweens, integrates velocity and rates, derives a
 * direction from its rotation, records a point path and steps a state machine through waiting,
 * alive, fading and dead. Probe overrides virtual slots to log which ran, so tests can check that
 * base methods call through them. FakeTarget supplies a view matrix and records each world matrix
 * handed to the renderer. Drawing depends on the globals g_TaskRenderTarget and g_DropFrame, which
 * tests set and then restore. CPointPath is checked against a plain vector trimmed from the front.
 */
#include "engine/task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frameloop.h"

namespace {

// Compares component by component within a tolerance, since rotation and easing give inexact
// floats.
void ExpectVec(const Vec3& got, const Vec3& want, float eps = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Records which virtual slots ran.
class Probe : public CTask {
public:
    // Slot names in call order. Kill, Move, Update and Stop also run the base so behaviour is
    // unchanged, while Hook10 and Draw only record.
    std::vector<std::string> calls;
    void Kill() override {
        calls.push_back("Kill");
        CTask::Kill();
    }
    void Move(float dx, float dy, float dz) override {
        calls.push_back("Move");
        CTask::Move(dx, dy, dz);
    }
    void Hook10() override { calls.push_back("Hook10"); }
    void Draw() override { calls.push_back("Draw"); }
    void Update() override {
        calls.push_back("Update");
        CTask::Update();
    }
    void Stop() override {
        calls.push_back("Stop");
        CTask::Stop();
    }
};

// Stands in for the renderer's device.
class FakeTarget : public ITaskRenderTarget {
public:
    Matrix view, world;
    // Counts SetWorldTransform calls, so a test can tell that no call happened.
    int worldSets = 0;
    Matrix GetViewTransform() override { return view; }
    void SetWorldTransform(const Matrix& m) override {
        world = m;
        ++worldSets;
    }
};

// Calls only Update, never Frame, so nothing is drawn.
void Step(CTask& t, int updates) {
    for (int i = 0; i < updates; ++i) t.Update();
}

}  // namespace

TEST(Task, NewTaskAndFirstUpdate) {
    CTask t;
    EXPECT_TRUE(t.IsAlive());
    EXPECT_EQ(t.LifeTimer.total, 0);
    // Age is -1 until the first Update raises it to 0.
    EXPECT_EQ(t.Age, -1);
    EXPECT_EQ(t.Path->Limit, 4u);
    t.Update();
    EXPECT_EQ(t.Age, 0);
    // With zero rotation and no set direction, the first update gives a direction of 10000 along
    // +z.
    ExpectVec(t.Direction, Vec3(0, 0, 10000));
    EXPECT_EQ(t.Path->Size(), 1u);
    // Unlimited life: still alive much later.
    Step(t, 1000);
    EXPECT_TRUE(t.IsAlive());
}

TEST(Task, IntegratesVelocityAndRates) {
    CTask t;
    Vec3 v(1, 2, 3);
    t.SetVelocity(&v);
    t.SetVelocity(nullptr);  // ignored
    t.AngularVelocity = Vec3(0.1f, 0, 0);
    t.AuxARate = Vec3(0, 1, 0);
    t.AuxBRate = Vec3(0, 0, 2);
    Step(t, 3);
    // Three updates of velocity (1,2,3) give (3,6,9), and PrevPosition keeps the value from before
    // the last update. The rates add three times as well: 3×0.1, 3×1 and 3×2.
    ExpectVec(t.Position, Vec3(3, 6, 9));
    ExpectVec(t.PrevPosition, Vec3(2, 4, 6));
    ExpectVec(t.Rotation, Vec3(0.3f, 0, 0));
    ExpectVec(t.AuxA, Vec3(0, 3, 0));
    ExpectVec(t.AuxB, Vec3(0, 0, 6));
    // NoIntegrate freezes the position even though the velocity is still set.
    t.NoIntegrate = 1;
    t.Update();
    ExpectVec(t.Position, Vec3(3, 6, 9));
}

TEST(Task, DirectionFromRotation) {
    CTask t;
    // A y rotation of 0.5 is a quarter turn: the direction swings from +z to +x.
    t.SetRotation(Vec3(0, 0.5f, 0));
    t.Update();
    ExpectVec(t.Direction, Vec3(10000, 0, 0), 0.1f);

    CTask s;
    s.SetDirection(Vec3(1, 2, 3));
    s.Update();
    ExpectVec(s.Direction, Vec3(1, 2, 3));  // zero rotation leaves a set direction alone

    CTask f;
    // FreeDirection keeps the direction at zero whatever the rotation is.
    f.FreeDirection = 1;
    f.SetRotation(Vec3(0, 0.5f, 0));
    f.Update();
    ExpectVec(f.Direction, Vec3());

    // Derived from the rotation before this update's rotation move.
    CTask m;
    // RotateTo over one frame reaches its target in this update, but the direction still comes
    // from the old zero rotation, so it stays +z.
    m.RotateTo(Vec3(0, 0.5f, 0), 1);
    m.Update();
    ExpectVec(m.Rotation, Vec3(0, 0.5f, 0));
    ExpectVec(m.Direction, Vec3(0, 0, 10000));
}

TEST(Task, MoveToReachesTargetAndStops) {
    Probe t;
    t.SetPosition(Vec3(1, 1, 1));
    Vec3 v(5, 5, 5);
    t.SetVelocity(&v);  // ignored while the move runs
    const Vec3 goal(9, 1, -3);
    t.MoveTo(goal, 4);
    for (int i = 1; i <= 4; ++i) {
        Vec3 before = t.Position;
        t.Update();
        if (i < 4) {
            // While the move runs, Velocity reports the displacement of each frame rather than the
            // value set before.
            ExpectVec(t.Velocity, t.Position - before);
            EXPECT_TRUE(t.Tweens[CTask::kTweenPosition].Active);
        }
    }
    // The last frame lands on the goal with no float drift. The tween then clears velocity and
    // calls Stop through the virtual slot.
    EXPECT_EQ(t.Position, goal);  // exactly
    EXPECT_EQ(t.Velocity, Vec3());
    EXPECT_FALSE(t.Tweens[CTask::kTweenPosition].Active);
    EXPECT_NE(std::find(t.calls.begin(), t.calls.end(), "Stop"), t.calls.end());

    // Eased: slow at both ends.
    CTask e;
    e.MoveTo(Vec3(10, 0, 0), 10);
    e.Update();
    float first = e.Position.x;
    Step(e, 4);
    float mid = e.Position.x;
    EXPECT_LT(first, 1.0f);
    // After 5 of 10 eased frames the task is exactly halfway at 5.0, while the first frame covered
    // less than an even tenth.
    EXPECT_NEAR(mid, 5.0f, 1e-4f);

    CTask now;
    // Zero frames places the task at the goal during the call, before any Update.
    now.MoveTo(goal, 0);
    EXPECT_EQ(now.Position, goal);
}

TEST(Task, ImmediateMovesEndAtNextUpdate) {
    for (int frames : {0, -3}) {
        CTask t;
        // With 0 or negative frames these three take effect at the next Update, not during the
        // call, unlike MoveTo and DirectionTo.
        t.RotateTo(Vec3(0, 1, 0), frames);
        t.AuxATo(Vec3(2, 0, 0), frames);
        t.VelocityTo(Vec3(0, 0, 3), frames);
        EXPECT_EQ(t.Rotation, Vec3());
        t.Update();
        EXPECT_EQ(t.Rotation, Vec3(0, 1, 0)) << frames;
        EXPECT_EQ(t.AuxA, Vec3(2, 0, 0));
        EXPECT_EQ(t.Velocity, Vec3(0, 0, 3));
        for (const CTween& tw : t.Tweens) EXPECT_FALSE(tw.Active);
    }
    // A negative count never leaves a move running away.
    CTask m;
    m.MoveTo(Vec3(4, 0, 0), -2);
    m.DirectionTo(Vec3(0, 1, 0), -2);
    EXPECT_EQ(m.Position, Vec3(4, 0, 0));
    EXPECT_EQ(m.Direction, Vec3(0, 1, 0));
}

TEST(Task, SettersStopTheirMoves) {
    CTask t;
    t.MoveTo(Vec3(1, 0, 0), 5);
    t.RotateTo(Vec3(1, 0, 0), 5);
    t.AuxATo(Vec3(1, 0, 0), 5);
    t.VelocityTo(Vec3(1, 0, 0), 5);
    t.DirectionTo(Vec3(1, 0, 0), 5);
    // Each setter cancels the tween of its own quantity, so no tween is left active.
    t.SetPosition(Vec3());
    t.SetRotation(Vec3());
    t.SetAuxA(Vec3());
    Vec3 z;
    t.SetVelocity(&z);
    t.SetDirection(Vec3());
    for (const CTween& tw : t.Tweens) EXPECT_FALSE(tw.Active);
    t.Reset();
    EXPECT_EQ(t.Position, Vec3());
}

TEST(Task, LifeThenFade) {
    CTask t;
    t.FadeTimer.total = 20;
    t.ActivateFor(10);
    Step(t, 9);
    EXPECT_TRUE(t.IsAlive());
    EXPECT_EQ(t.GetFadeRatio(), 1.0f);
    t.Update();  // 10th
    EXPECT_EQ(t.State, CTask::kFading);
    // Life of 10 and fade of 20: the 10th update starts fading with 19 of 20 frames left, a ratio
    // of 0.95. Eighteen more leave 1, and the 29th update ends the task.
    EXPECT_FLOAT_EQ(t.GetFadeRatio(), 0.95f);
    Step(t, 18);
    EXPECT_EQ(t.State, CTask::kFading);
    t.Update();  // 29th
    EXPECT_TRUE(t.IsDead());

    CTask n;
    n.ActivateFor(10);
    Step(n, 9);
    EXPECT_TRUE(n.IsAlive());
    // With no fade total, the update that ends the life kills the task directly.
    n.Update();
    EXPECT_TRUE(n.IsDead());

    CTask z;
    z.FadeTimer.total = 7;
    // ActivateFor(0) enters fading during the call, with the fade timer at its full total.
    z.ActivateFor(0);  // fades at once
    EXPECT_EQ(z.State, CTask::kFading);
    EXPECT_EQ(z.FadeTimer.now, 7);
}

TEST(Task, AppearAndWait) {
    Probe dies;
    // With no life, no wait and no fade, Appear kills the task through the virtual Kill slot.
    dies.Appear(0);  // no life and no fade total
    EXPECT_TRUE(dies.IsDead());
    EXPECT_EQ(dies.calls, std::vector<std::string>{"Kill"});  // through the slot

    CTask waits;
    waits.Appear(5);
    EXPECT_TRUE(waits.IsWaiting());
    EXPECT_FLOAT_EQ(waits.GetWaitRatio(), 1.0f);
    Step(waits, 4);
    EXPECT_TRUE(waits.IsWaiting());
    // A wait of 5 after 4 updates leaves 1 of 5 frames, a ratio of 0.2. The 5th update makes the
    // task alive, with unlimited life since no total is set.
    EXPECT_FLOAT_EQ(waits.GetWaitRatio(), 0.2f);
    waits.Update();
    EXPECT_TRUE(waits.IsAlive());
    Step(waits, 100);
    EXPECT_TRUE(waits.IsAlive());

    // A wait that ends with a life total set lives that long, counted from the same update.
    CTask lives;
    lives.LifeTimer.total = 3;
    lives.Appear(2);
    Step(lives, 2);
    EXPECT_TRUE(lives.IsAlive());
    // The update that ends the 2-frame wait also counts as a life frame, so two more updates use
    // up a life of 3.
    EXPECT_EQ(lives.LifeTimer.now, 2);
    Step(lives, 2);
    EXPECT_TRUE(lives.IsDead());

    // No life but a fade total: the fade starts as the wait ends.
    CTask fades;
    fades.FadeTimer.total = 4;
    fades.Appear(1);
    fades.Update();
    EXPECT_EQ(fades.State, CTask::kFading);
    // With a fade of 4, the update that ends the wait starts the fade and counts one frame of it,
    // leaving 3.
    EXPECT_EQ(fades.FadeTimer.now, 3);

    // Deactivate waits until started.
    CTask idle;
    idle.Deactivate();
    Step(idle, 50);
    EXPECT_TRUE(idle.IsWaiting());
    idle.Activate();
    EXPECT_TRUE(idle.IsAlive());

    CTask appears;
    appears.LifeTimer.total = 6;
    // Appear(0) with a life total makes the task alive at once with its full life.
    appears.Appear(0);
    EXPECT_TRUE(appears.IsAlive());
    EXPECT_EQ(appears.LifeTimer.now, 6);

    // A negative fade count stays fading.
    CTask neg;
    // A negative fade count never reaches its end.
    neg.FadeOut(-1);
    Step(neg, 10);
    EXPECT_EQ(neg.State, CTask::kFading);
}

TEST(Task, HitTestUsesTheLargerRadius) {
    CTask a, b;
    a.Radius = 1;
    b.Radius = 3;
    b.SetPosition(Vec3(2.5f, 0, 0));
    // The test uses the larger radius, 3. A distance of 2.5 hits from either side, while 3.5
    // misses.
    EXPECT_TRUE(a.HitTest(&b));
    EXPECT_TRUE(b.HitTest(&a));
    b.SetPosition(Vec3(0, -3.5f, 0));
    EXPECT_FALSE(a.HitTest(&b));
    EXPECT_TRUE(a.SphereTest(&b, 0, -1, 0));  // offset brings it within 3
    b.SetPosition(Vec3(2.5f, 0, 0));
    b.Deactivate();
    // A task that is waiting, fading or dead never hits, and neither does a null pointer.
    EXPECT_FALSE(a.HitTest(&b));
    b.Activate();
    b.FadeOut(5);
    EXPECT_FALSE(a.HitTest(&b));
    b.Kill();
    EXPECT_FALSE(b.HitTest(&a));
    EXPECT_FALSE(a.HitTest(nullptr));
}

TEST(Task, PointPath) {
    CTask t;
    for (int i = 1; i <= 10; ++i) {
        t.SetPosition(Vec3(static_cast<float>(i), 0, 0));
        t.Update();
    }
    ASSERT_EQ(t.Path->Size(), 4u);
    // Positions 1 to 10 with a limit of 4 leave 7 to 10, oldest first. SetLimit(2) trims from the
    // front, leaving 9 and 10.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.Path->At(i).x, 7.0f + i);
    t.Path->SetLimit(2);
    ASSERT_EQ(t.Path->Size(), 2u);
    EXPECT_EQ(t.Path->At(0).x, 9.0f);

    CPointPath p;
    EXPECT_EQ(p.Limit, 0u);
    p.SetLimit(1);
    p.Push(Vec3(1, 0, 0));
    EXPECT_EQ(p.LastStep, Vec3());
    p.Push(Vec3(4, 2, 0));
    EXPECT_EQ(p.Size(), 1u);
    // With a limit of 1, the first point is dropped, yet LastStep is (4,2,0) minus (1,0,0).
    EXPECT_EQ(p.LastStep, Vec3(3, 2, 0));  // computed before trimming
}

// Whatever the limit and however often it changes while points wrap around,
// the path holds the newest points oldest first, as a plain list trimmed from
// the front would, and SetNewest moves the newest one.
TEST(Task, PointPathKeepsTheNewestPointsInOrderAcrossWrapsAndLimitChanges) {
    // Every pair of limits from 0 to 5, switched after point 6. Thirteen pushes of (i, i², 0) keep
    // the points distinct while any small limit wraps repeatedly.
    for (uint32_t first = 0; first <= 5; ++first)
        for (uint32_t second = 0; second <= 5; ++second) {
            CPointPath p;
            std::vector<Vec3> model;
            // Keeps the last n model points, which is what the path must hold.
            auto trim = [&](uint32_t n) {
                if (model.size() > n) model.erase(model.begin(), model.end() - n);
            };
            auto check = [&](int step) {
                ASSERT_EQ(p.Size(), model.size()) << first << "," << second << " step " << step;
                for (uint32_t i = 0; i < p.Size(); ++i) ASSERT_EQ(p.At(i), model[i]) << first << "," << second;
            };
            p.SetLimit(first);
            for (int i = 0; i < 13; ++i) {
                const Vec3 v(float(i), float(i * i), 0);
                p.Push(v);
                // Checked only when the model already held a point; with a limit of 0 it never
                // does.
                if (!model.empty()) {
                    EXPECT_EQ(p.LastStep, v - model.back());
                }
                model.push_back(v);
                trim(i < 7 ? first : second);
                check(i);
                if (i == 6) {
                    p.SetLimit(second);
                    trim(second);
                    check(i);
                }
                // At point 9 the newest entry is replaced in both the path and the model. This is
                // skipped when a limit of 0 leaves nothing to replace.
                if (i == 9 && !model.empty()) {
                    p.SetNewest(Vec3(-1, -1, -1));
                    model.back() = Vec3(-1, -1, -1);
                    check(i);
                }
            }
        }
}

TEST(Task, VirtualSlotsRouteThroughOverrides) {
    Probe t;
    // These base calls reach Move, Hook10 and Kill through the virtual slots. The position shows
    // that the base Move still ran.
    t.MoveVec(Vec3(1, 2, 3));
    t.Hook9();
    t.FadeOut(0);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"Move", "Hook10", "Kill"}));
    EXPECT_EQ(t.Position, Vec3(1, 2, 3));
}

TEST(Task, ProcessDrawsOnlyWithADeviceAndNoDrop) {
    FakeTarget device;
    // Saved and restored because the drop flag is a global that other code reads.
    uint8_t savedDrop = g_DropFrame;

    Probe t;
    g_TaskRenderTarget = nullptr;
    g_DropFrame = 0;
    // With no render target, Frame only updates. With one, Draw runs before Update. The drop flag
    // or Process(false) skips Draw.
    t.Frame();
    EXPECT_EQ(t.calls, std::vector<std::string>{"Update"});

    t.calls.clear();
    g_TaskRenderTarget = &device;
    t.Frame();
    EXPECT_EQ(t.calls, (std::vector<std::string>{"Draw", "Update"}));

    t.calls.clear();
    g_DropFrame = 1;
    t.Frame();
    EXPECT_EQ(t.calls, std::vector<std::string>{"Update"});

    t.calls.clear();
    g_DropFrame = 0;
    t.Process(false);
    EXPECT_EQ(t.calls, std::vector<std::string>{"Update"});

    g_DropFrame = savedDrop;
    g_TaskRenderTarget = nullptr;
}

TEST(Task, WorldTransforms) {
    FakeTarget device;
    g_TaskRenderTarget = &device;
    const Matrix view = platform::MatrixMultiply(platform::MatrixRotationY(0.7f), platform::MatrixTranslation(1, 2, 3));
    device.view = view;

    CTask t;
    t.SetPosition(Vec3(5, 6, 7));
    t.SetRotation(Vec3(0, 0.5f, 0));
    t.SetWorldTransform();  // zero direction: angles then translation
    Matrix w = device.world;
    // The quarter turn sends local +z to +x, so (0,0,1) lands at (5,6,7) plus (1,0,0).
    ExpectVec(platform::Vec3TransformCoord(Vec3(0, 0, 1), w), Vec3(6, 6, 7));

    t.SetDirection(Vec3(0, 0, -3));  // facing -z: local forward goes to -z
    t.SetWorldTransform();
    w = device.world;
    ExpectVec(platform::Vec3TransformCoord(Vec3(0, 0, 1), w), Vec3(5, 6, 6));
    ExpectVec(platform::Vec3TransformCoord(Vec3(1, 0, 0), w), Vec3(4, 6, 7));  // right is -x

    t.SetWorldTransformX(0, 0.5f, 0);  // local pre-turn, then the facing
    w = device.world;
    // A local quarter pre-turn sends +z to +x, and the -z facing then sends that to -x, giving
    // (4,6,7).
    ExpectVec(platform::Vec3TransformCoord(Vec3(0, 0, 1), w), Vec3(4, 6, 7));

    // Billboard: the view's rotation undone, so world then view leaves the quad facing the screen.
    t.Billboard = 1;
    t.SetWorldTransform();
    w = device.world;
    Matrix wv = platform::MatrixMultiply(w, view);
    // World times view cancels the view's rotation, so local +x stays +x on screen, while the
    // origin still maps to the task's position.
    ExpectVec(platform::Vec3TransformNormal(Vec3(1, 0, 0), wv), Vec3(1, 0, 0));
    ExpectVec(platform::Vec3TransformCoord(Vec3(), w), Vec3(5, 6, 7));

    t.SetBillboardTransform();  // then the task's own rotation, applied last
    w = device.world;
    ExpectVec(platform::Vec3TransformCoord(Vec3(),
                                           platform::MatrixMultiply(w, platform::MatrixRotationY(-0.5f * platform::kPi))),
              Vec3(5, 6, 7));

    g_TaskRenderTarget = nullptr;
    int sets = device.worldSets;
    t.SetWorldTransform();  // no device: nothing happens
    EXPECT_EQ(device.worldSets, sets);
}

TEST(Task, OrientationAndDirectionMatrices) {
    CTask t;
    t.SetDirection(Vec3(1, 1, 2));
    Matrix o, d;
    t.GetOrientationMatrix(&o);
    t.GetDirectionMatrix(&d);
    // The direction matrix inverts the orientation matrix, so their product is the identity, and
    // the orientation carries no translation.
    Matrix id = platform::MatrixMultiply(o, d);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    EXPECT_EQ(o.m[3][0], 0.0f);

    CTask a;
    a.SetRotation(Vec3(0, 0.25f, 0));
    a.GetOrientationMatrix(&o);
    a.GetDirectionMatrix(&d);
    // The same inversion holds for an orientation taken from rotation alone, so a point
    // round-trips unchanged.
    ExpectVec(platform::Vec3TransformCoord(platform::Vec3TransformCoord(Vec3(1, 2, 3), o), d), Vec3(1, 2, 3));
}
