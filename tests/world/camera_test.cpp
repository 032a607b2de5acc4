#include <gtest/gtest.h>

#include <cmath>

#include "foundation/random.h"
#include "world/camera.h"
#include "world/modelobject.h"
#include "world/taskgroup.h"

namespace {

void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(CameraTest, ResetIsAFreeCameraBehindTheOrigin) {
    CCamera camera;
    EXPECT_EQ(camera.m_Mode, CCamera::kFree);
    EXPECT_EQ(camera.Position, Vec3(0, 0, -10));
    EXPECT_EQ(camera.AuxA, Vec3(0, 1, 0));
    EXPECT_EQ(camera.m_EyeOffset, Vec3(0, 1, -2));
    EXPECT_EQ(camera.GetTarget(), nullptr);
    // First step: facing +z from the rotation, looking at the far point.
    camera.ComputeView();
    EXPECT_EQ(camera.m_EyePoint, Vec3(0, 0, -10));
    ExpectNear(camera.m_LookPoint, Vec3(0, 0, 10000));
    // The origin is straight ahead, 10 away.
    ExpectNear(platform::Vec3TransformCoord(Vec3(), camera.m_View), Vec3(0, 0, 10));
}

TEST(CameraTest, UpdateWithoutADeviceDoesNothing) {
    CCamera camera;
    Vec3 velocity(1, 0, 0);
    camera.SetVelocity(&velocity);
    camera.Update();
    EXPECT_EQ(camera.Position, Vec3(0, 0, -10));
    EXPECT_EQ(camera.Age, -1);
}

TEST(CameraTest, TopDownPutsTheEyeTwentyAboveTheTarget) {
    CCamera camera;
    CTask target;
    target.SetPosition(Vec3(5, 1, 7));
    camera.LockModel(CCamera::kTopDown, &target, 0);
    camera.ComputeView();
    EXPECT_EQ(camera.m_EyePoint, Vec3(5, 21, 7));
    EXPECT_EQ(camera.m_LookPoint, Vec3(0, -10000, 0));
    EXPECT_EQ(camera.AuxA, Vec3(0, 0, 1));
    // Straight down at the target, +z up on the screen.
    // The look point is a far point, not eye + down, so it is only nearly straight down.
    ExpectNear(platform::Vec3TransformCoord(target.Position, camera.m_View), Vec3(0, 0, 20), 0.05f);
    Vec3 ahead = platform::Vec3TransformCoord(target.Position + Vec3(0, 0, 1), camera.m_View);
    EXPECT_GT(ahead.y, 0.9f);
}

TEST(CameraTest, FollowedTargetThatDiesIsLetGo) {
    CCamera camera;
    CTask target;
    target.SetPosition(Vec3(30, 0, -10));
    camera.LockModel(CCamera::kFollow, &target, 1);
    camera.ComputeView();
    EXPECT_EQ(camera.m_Mode, CCamera::kFollow);
    ExpectNear(camera.Direction, Vec3(10000, 0, 0));

    target.SetPosition(Vec3(0, 0, 20));
    target.Kill();
    camera.ComputeView();
    EXPECT_EQ(camera.m_Mode, CCamera::kFree);
    EXPECT_EQ(camera.GetTarget(), nullptr);
    EXPECT_EQ(camera.m_Wobble, 0);
    // Facing where the target was.
    ExpectNear(camera.Direction, Vec3(0, 0, 10000));
    ExpectNear(camera.m_LookPoint, Vec3(0, 0, 10000));
}

TEST(CameraTest, WobbleStaysInItsBounds) {
    g_Random.Seed(1234);
    CCamera camera;
    camera.SetMode(CCamera::kFree, 1);
    float most = 0;
    for (int i = 0; i < 200000; ++i) {
        camera.ComputeView();
        ASSERT_LE(platform::Vec3Length(camera.m_WobbleRates), CCamera::kWobbleRate * 1.0001f);
        EXPECT_EQ(camera.m_WobbleAngles.z, 0.0f);
        most = std::max(most, std::max(std::fabs(camera.m_WobbleAngles.x), std::fabs(camera.m_WobbleAngles.y)));
        ASSERT_LT(most, 0.12f) << i;
    }
    EXPECT_GT(most, 0.05f);  // it does sway
    // The look point stays a far point near the front.
    EXPECT_NEAR(platform::Vec3Length(camera.m_LookPoint), 10000.0f, 1.0f);
}

TEST(CameraTest, FirstPersonRidesTheTarget) {
    CCamera camera;
    CTask target;
    target.SetPosition(Vec3(3, 4, 5));
    target.SetRotation(Vec3(0, 0.5f, 0));  // facing +x after its update
    camera.LockModel(CCamera::kFirstPerson, &target, 0);
    for (int i = 0; i < 3; ++i) {
        target.Update();
        target.SetPosition(target.Position + Vec3(1, 0, 0));
        camera.ComputeView();
        EXPECT_EQ(camera.Position, target.Position);
    }
    // Eye offset (0, 1, -2) in the target's frame: one up, two behind.
    ExpectNear(camera.m_EyePoint, target.Position + Vec3(-2, 1, 0));
    ExpectNear(camera.m_LookPoint, Vec3(10000, 0, 0), 1.0f);
    // The point ahead: (0, 1, 2.5) in the target's frame from the camera.
    Vec3 ahead;
    camera.GetPointAhead(&ahead);
    ExpectNear(ahead, target.Position + Vec3(2.5f, 1, 0));
}

TEST(CameraTest, FirstPersonWithAZeroFacingTargetOrNoTarget) {
    CCamera camera;
    CTask target;
    target.SetPosition(Vec3(3, 4, 5));
    target.Rotation = Vec3(0, 0.5f, 0);
    target.AuxC = Vec3(0, 0.5f, 0);
    target.Direction = Vec3();  // no facing: the camera turns by rotation + C
    camera.LockModel(CCamera::kFirstPerson, &target, 0);
    camera.ComputeView();
    EXPECT_EQ(camera.Position, target.Position);
    EXPECT_EQ(camera.Rotation, target.Rotation);
    EXPECT_EQ(camera.AuxC, target.AuxC);
    ExpectNear(camera.m_LookPoint, Vec3(0, 0, -10000), 1.0f);          // turned by pi: facing -z
    ExpectNear(camera.m_EyePoint, target.Position + Vec3(0, 1, 2));     // (0, 1, -2) turned the same
    Vec3 ahead;
    camera.GetPointAhead(&ahead);
    ExpectNear(ahead, target.Position + Vec3(0, 1, -2.5f));

    // Without a target: the eye stays where the camera is, looking along its own facing.
    CCamera alone;
    alone.SetPosition(Vec3(1, 2, 3));
    alone.Direction = Vec3(0, 0, 7);
    alone.LockModel(CCamera::kFirstPerson, nullptr, 0);
    alone.ComputeView();
    EXPECT_EQ(alone.m_EyePoint, Vec3(1, 2, 3));
    EXPECT_EQ(alone.m_LookPoint, Vec3(0, 0, 7));
    EXPECT_EQ(alone.Position, Vec3(1, 2, 3));
}

TEST(CameraTest, PointAheadOfAFreeCamera) {
    CCamera camera;
    Vec3 ahead;
    camera.GetPointAhead(&ahead);
    ExpectNear(ahead, Vec3(0, 1, -7.5f));
    camera.SetRotation(Vec3(0, 0.5f, 0));
    camera.GetPointAhead(&ahead);
    ExpectNear(ahead, Vec3(2.5f, 1, -10));
}

TEST(CameraTest, JitterWithZeroFramesMovesAtOnce) {
    g_Random.Seed(99);
    for (int i = 0; i < 20; ++i) {
        CCamera camera;
        camera.Jitter(nullptr, 0);
        Vec3 d = camera.Position - Vec3(0, 0, -10);
        EXPECT_LE(std::fabs(d.x), 10.0f);
        EXPECT_LE(std::fabs(d.y), 5.0f);
        EXPECT_LE(std::fabs(d.z), 10.0f);
        EXPECT_GT(platform::Vec3Length(d), 0.0f);
    }
    CCamera camera;
    camera.Jitter(nullptr, 10);
    EXPECT_EQ(camera.Position, Vec3(0, 0, -10));  // eases over the frames
    for (int i = 0; i < 10; ++i) camera.ComputeView();
    EXPECT_NE(camera.Position, Vec3(0, 0, -10));
}

TEST(CameraTest, ModelGroupReleasesTheCameraBeforeDeletingItsTarget) {
    CCamera camera;
    CTaskGroup group;
    CCamera* previous = g_Camera;
    g_Camera = &camera;
    group.AddModel("door", Vec3(0, 0, 40), Vec3(0, 0, 1), nullptr);
    CModelObject* door = group.FindModel("door");
    ASSERT_NE(door, nullptr);
    camera.LockModel(CCamera::kFollow, door, 1);
    camera.ComputeView();

    // The model fades away and the group deletes it in its own step, before
    // the camera sees it dead: the camera must not keep the pointer.
    door->FadeOut(1);
    group.Update();
    EXPECT_TRUE(group.m_Members.empty());
    EXPECT_EQ(camera.GetTarget(), nullptr);
    EXPECT_EQ(camera.m_Mode, CCamera::kFree);
    camera.ComputeView();  // reads nothing freed (ASan)
    ExpectNear(camera.Direction, Vec3(0, 0, 10000));

    // First person on a model that the group empties.
    group.AddModel("ride", Vec3(1, 2, 3), Vec3(0, 0, 1), nullptr);
    camera.LockModel(CCamera::kFirstPerson, group.FindModel("ride"), 0);
    group.DeleteAll();
    EXPECT_EQ(camera.GetTarget(), nullptr);
    camera.ComputeView();
    g_Camera = previous;
}

}  // namespace
