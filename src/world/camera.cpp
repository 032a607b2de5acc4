#include "world/camera.h"

#include "foundation/random.h"
#include "render/bitmapcontroller.h"
#include "world/levelmodel.h"
#include "world/player.h"

using platform::Matrix;
using platform::TransformType;

CCamera* g_Camera = nullptr;

CCamera::CCamera() { Reset(); }

void CCamera::Reset() {
    CTask::Reset();
    m_Target = nullptr;
    SetPosition(Vec3(0, 0, -10));
    Vec3 zero;
    SetVelocity(&zero);
    SetAngularVelocity(zero);
    SetAuxARate(zero);
    SetRotation(zero);
    SetAuxA(Vec3(0, 1, 0));
    AuxC = Vec3();
    m_FrontPoint = Vec3();
    m_LookPoint = Vec3();
    m_WobbleAngles = Vec3();
    m_WobbleRates = Vec3();
    m_EyeOffset = Vec3(0, 1, -2);
    m_Mode = kFree;
    m_Wobble = 0;
}

void CCamera::SetMode(int32_t mode, int32_t wobble) {
    m_Mode = mode;
    m_Wobble = wobble ? 1 : 0;
}

void CCamera::LockModel(int32_t mode, CTask* target, int32_t wobble) {
    m_Mode = mode;
    m_Target = target;
    m_Wobble = wobble ? 1 : 0;
}

void CCamera::ReleaseTarget(CTask* task) {
    if (!task || task != m_Target) return;
    Direction = m_Target->Position - Position;
    Vec3SetLength(&Direction, kFarDistance);
    m_Mode = kFree;
    m_Wobble = 0;
    m_Target = nullptr;
}

namespace {

// The level the view stays inside: the one the client shows.
CLevelModel* ShownLevel() {
    CPlayerLevel* level = g_PlayerWorld.GetClientLevel ? g_PlayerWorld.GetClientLevel() : nullptr;
    return level ? level->GetCollisionModel() : nullptr;
}

}  // namespace

void CCamera::Jitter(CTask*, int frames) {
    float rz = float(g_Random.NextReal());
    float ry = float(g_Random.NextReal());
    float rx = float(g_Random.NextReal());
    Vec3 to = Position + Vec3(rx * 20 - 10, ry * 10 - 5, rz * 20 - 10);
    // The sway must not carry the view through a wall or the floor.
    if (CLevelModel* model = ShownLevel()) to = model->StopShort(Position, to, kLevelClearance);
    MoveTo(to, frames);
}

void CCamera::Update() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    device->SetTransform(TransformType::View, ComputeView());
}

void CCamera::StepWobble() {
    if (g_Random.NextInt(6) == 0) {
        float* angle[2] = {&m_WobbleAngles.x, &m_WobbleAngles.y};
        float* rate[2] = {&m_WobbleRates.x, &m_WobbleRates.y};
        for (int i = 0; i < 2; ++i) {
            float r = float(g_Random.NextReal());
            if (*angle[i] < -kWobbleLimit) *rate[i] += r * kWobbleRate;
            else if (*angle[i] > kWobbleLimit) *rate[i] -= r * kWobbleRate;
            else *rate[i] += r * kWobbleRate * 2 - kWobbleRate;
        }
        if (platform::Vec3Length(m_WobbleRates) >= kWobbleRate) Vec3SetLength(&m_WobbleRates, kWobbleRate);
    }
    m_WobbleAngles.x += m_WobbleRates.x;
    m_WobbleAngles.y += m_WobbleRates.y;
}

Matrix CCamera::ComputeView() {
    CTask::Update();

    // A followed target that died is let go; its owner deletes it soon.
    if (m_Mode == kFollow && m_Target && m_Target->IsDead()) ReleaseTarget(m_Target);

    // Front point and up vector.
    Vec3 front, up(0, 1, 0);
    switch (m_Mode) {
        case kFirstPerson:
            if (!m_Target) {
                front = Direction;
                break;
            }
            Position = m_Target->Position;
            AuxC = m_Target->AuxC;
            front = Vec3(0, 0, kFarDistance);
            if (m_Target->Direction == Vec3()) {
                Rotation = m_Target->Rotation;
                Vec3RotateByAngles(&front, front, Rotation.x + AuxC.x, Rotation.y + AuxC.y, Rotation.z + AuxC.z);
            } else {
                Vec3RelativeToDirection(&front, &m_Target->Direction, AuxC.x, AuxC.y, AuxC.z);
            }
            break;
        case kFree:
            front = Direction;
            Vec3SetLength(&front, kFarDistance);
            break;
        case kTopDown:
            front = Vec3(0, -kFarDistance, 0);
            up = Vec3(0, 0, 1);
            break;
        case kFollow:
            if (m_Target) {
                Direction = m_Target->Position - Position;
                Vec3SetLength(&Direction, kFarDistance);
            }
            front = Direction;
            break;
        default:
            front = Direction;
            break;
    }
    m_FrontPoint = front;
    SetAuxA(up);

    // Eye point.
    Vec3 eye = Position;
    if (m_Mode == kFirstPerson && m_Target) {
        if (m_Target->Direction == Vec3()) {
            Vec3RotateByAngles(&eye, m_EyeOffset, AuxC.x + Rotation.x, AuxC.y + Rotation.y, AuxC.z + Rotation.z);
        } else {
            Matrix m;
            MatrixFromDirection(&m, m_Target->Direction, g_VecZero);
            eye = platform::Vec3TransformNormal(m_EyeOffset, m);
        }
        eye += Position;
        // The eye sits behind the body: one backed against a wall would
        // see the level from outside, so the eye comes forward off the wall.
        if (CLevelModel* model = ShownLevel()) eye = model->StopShort(Position, eye, kLevelClearance);
    } else if (m_Mode == kTopDown && m_Target) {
        eye = m_Target->Position + Vec3(0, kTopDownHeight, 0);
    }
    m_EyePoint = eye;

    // Look point: the front point, swaying slowly when wobble is on.
    m_LookPoint = m_FrontPoint;
    if (m_Wobble) {
        StepWobble();
        TurnDirection(&m_LookPoint, m_WobbleAngles.x, m_WobbleAngles.y, m_WobbleAngles.z);
    }

    m_View = platform::MatrixLookAtLH(m_EyePoint, m_LookPoint, AuxA);
    return m_View;
}

void CCamera::SetFixedView() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    m_SavedView = device->GetTransform(TransformType::View);
    device->SetTransform(TransformType::View, platform::MatrixLookAtLH(Vec3(0, 0, -30), Vec3(), Vec3(0, 1, 0)));
}

void CCamera::SetSkyView() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    m_SavedView = device->GetTransform(TransformType::View);
    device->SetTransform(TransformType::View, platform::MatrixLookAtLH(Vec3(), m_LookPoint, AuxA));
}

void CCamera::ApplyTransform() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    device->SetTransform(TransformType::View, m_SavedView);
}

Vec3* CCamera::GetPointAhead(Vec3* out) const {
    Vec3 v = m_EyeOffset;
    v.z = kPointAheadZ;
    if (m_Mode == kFirstPerson && m_Target && m_Target->Direction != Vec3()) {
        Matrix m;
        MatrixFromDirection(&m, m_Target->Direction, Position);
        *out = platform::Vec3TransformCoord(v, m);
    } else {
        Vec3RotateByAngles(out, v, Rotation.x + AuxC.x, Rotation.y + AuxC.y, Rotation.z + AuxC.z);
        *out += Position;
    }
    return out;
}
