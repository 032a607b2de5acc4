/*
 * Draws the last captured screen as a 3D transition. SetMode resets the rotation, picks random
 * spin signs and activates the task. In mode 0, Update turns the tiles until both angles leave
 * (-1, 1), then kills the task; in mode 1, it drifts the panel along z. Draw sets a fixed camera
 * view and binds capture texture 0. It then draws either kTiles x kTiles quads, each rotated about
 * its own centre, or one quad at Position. Finally it restores the camera transform and the cull
 * mode.
 */
#include "ui/roll.h"

#include <string>

#include "engine/frameloop.h"
#include "foundation/random.h"
#include "render/bitmapcontroller.h"
#include "ui/transition.h"
#include "world/camera.h"

CRollTransition* g_RollTransition = nullptr;

namespace {
// Positive when NextInt(2) returns 1, negative otherwise, so the x and z spins choose their
// directions independently.
float RandomSpin() { return g_Random.NextInt(2) == 1 ? CRollTransition::kSpinRate : -CRollTransition::kSpinRate; }

// One quad of half size (hw, hh) centred on the origin of the world transform.
void DrawCaptureQuad(CBitmapController* rc, platform::Texture* capture, float hw, float hh, float u0, float v0,
                     float u1, float v1) {
    // The corners run top-left, top-right, bottom-left, bottom-right, with y growing upwards.
    const Vec3 corners[4] = {{-hw, hh, 0}, {hw, hh, 0}, {-hw, -hh, 0}, {hw, -hh, 0}};
    rc->DrawQuad3D(capture, corners, 1, 1, 1, 1, u0, v0, u1, v1);
}
}  // namespace

CRollTransition::CRollTransition() { Kill(); }

void CRollTransition::SetMode(int mode) {
    // A refused mode changes no state and does not activate the task.
    if (mode != 0 && mode != 1) {
        PrintScreenError(("CRollTransition::SetMode: unknown mode " + std::to_string(mode)).c_str());
        return;
    }
    m_Mode = mode;
    SetRotation(Vec3());
    m_SpinRates = Vec3(RandomSpin(), 0, RandomSpin());
    if (mode == 0) {
        // A panel run before leaves its motion behind; the tiles turn by the rates alone.
        SetAngularVelocity(Vec3());
        Velocity = Vec3();
    } else {
        SetPosition(Vec3());
        SetAngularVelocity(m_SpinRates);
        Velocity = Vec3(5, 0, 5);
    }
    Activate();
}

void CRollTransition::Update() {
    CTask::Update();
    if (IsDead()) return;
    if (m_Mode == 1) {
        // Mode 1 skips the angle limits and the kill, so the panel lives until its owner ends it.
        Position.z += 0.01f;
        return;
    }
    bool moved = false;
    // Starting from 0 at a rate of plus or minus 0.01, each angle leaves (-1, 1) after about 100
    // steps. Because both rates have the same size, both stop together and the task then kills
    // itself.
    if (Rotation.x > -1.0f && Rotation.x < 1.0f) {
        Rotation.x += m_SpinRates.x;
        moved = true;
    }
    if (Rotation.z > -1.0f && Rotation.z < 1.0f) {
        Rotation.z += m_SpinRates.z;
        moved = true;
    }
    if (!moved) Kill();
}

void CRollTransition::Draw() {
    CBitmapController* rc = g_BitmapController;
    platform::GfxDevice* device = rc ? rc->GetDevice() : nullptr;
    if (IsDead() || !device) return;
    using platform::TransformType;
    device->SetTransform(TransformType::World, Matrix());
    rc->SetZMode(0);
    if (g_Camera) g_Camera->SetFixedView();
    rc->SetMaterial(1, 1, 1, 1);
    platform::Texture* capture = rc->GetCaptureTexture(0);
    device->SetTexture(0, capture);
    // Kept so the caller's cull mode comes back after drawing both faces of the turning tiles.
    const int32_t cull = rc->m_CullFlag;
    rc->SetCullMode(0);

    // The screen fills the top-left of the capture; sample texel centres.
    const float half = 0.5f / kCaptureSize;
    // On a 640 x 480 screen, us = 0.625 and vs = 0.46875 of the capture.
    const float us = float(g_ScreenWidth) / kCaptureSize, vs = float(g_ScreenHeight) / kCaptureSize;
    Matrix world;
    if (m_Mode == 0) {
        // With the constants, each tile is 4 x 3 units.
        const float tw = kPanelWidth / kTiles, th = kPanelHeight / kTiles;
        for (int row = 0; row < kTiles; ++row) {
            for (int col = 0; col < kTiles; ++col) {
                // Row 0 is the top of the screen: v grows downwards, y upwards.
                const float cx = -kPanelWidth / 2 + tw * (float(col) + 0.5f);
                const float cy = kPanelHeight / 2 - th * (float(row) + 0.5f);
                MatrixFromAngles(&world, Rotation.x, Rotation.y, Rotation.z, cx, cy, 0);
                device->SetTransform(TransformType::World, world);
                // Column 0 spans u from half to 0.625 / 20 + half, which is 0.03125 + half on a
                // 640-wide screen.
                const float u0 = us * float(col) / kTiles + half, u1 = us * float(col + 1) / kTiles + half;
                const float v0 = vs * float(row) / kTiles + half, v1 = vs * float(row + 1) / kTiles + half;
                DrawCaptureQuad(rc, capture, tw / 2, th / 2, u0, v0, u1, v1);
            }
        }
    } else {
        MatrixFromAngles(&world, Rotation.x, Rotation.y, Rotation.z, Position.x, Position.y, Position.z);
        device->SetTransform(TransformType::World, world);
        DrawCaptureQuad(rc, capture, kPanelWidth / 2, kPanelHeight / 2, half, half, us + half, vs + half);
    }

    // Undoes SetFixedView, so the world draws that follow use the camera's own transform again.
    if (g_Camera) g_Camera->ApplyTransform();
    rc->SetCullMode(cull);
}
