/*
 * Each step turns the mode and the target into an eye point, a look point and an up vector, and
 * sets them as the device's view transform. ComputeView does the work: it picks a front point by
 * mode, places the eye, and adds the sway from StepWobble. In first person it calls PlaceEye,
 * which keeps the eye short of the shown level and clear of a player body. PlaceEye falls back on
 * the candidates from EyePlacesRound, which are cached. ComputeView also stores m_FrontPoint,
 * m_LookPoint, m_EyePoint and m_HideTarget, which HidesTarget, SetSkyView and the landscape's
 * culling read. SetFixedView and SetSkyView each save the device view, which ApplyTransform then
 * restores.
 */
#include "world/camera.h"

#include <algorithm>
#include <cmath>

#include "foundation/random.h"
#include "render/bitmapcontroller.h"
#include "world/levelmodel.h"
#include "world/player.h"

using platform::Matrix;
using platform::TransformType;

// Null until assigned elsewhere; readers such as the landscape's Render check it before use.
CCamera* g_Camera = nullptr;

// Delegates to Reset, so a new camera and a reset one start in the same state.
CCamera::CCamera() { Reset(); }

void CCamera::Reset() {
    // The base state is cleared first, and the camera's own fields are then set over it.
    CTask::Reset();
    m_Target = nullptr;
    SetPosition(Vec3(0, 0, -10));
    Vec3 zero;
    SetVelocity(&zero);
    SetAngularVelocity(zero);
    SetAuxARate(zero);
    SetRotation(zero);
    // AuxA is the up vector that MatrixLookAtLH is given, so even a camera that has never been
    // stepped has a usable up.
    SetAuxA(Vec3(0, 1, 0));
    AuxC = Vec3();
    m_FrontPoint = Vec3();
    m_LookPoint = Vec3();
    m_WobbleAngles = Vec3();
    m_WobbleRates = Vec3();
    // This is in the target's frame, where +z is forward: one unit up and two behind.
    m_EyeOffset = Vec3(0, 1, -2);
    m_Mode = kFree;
    m_Wobble = 0;
    m_HideTarget = false;
}

void CCamera::SetMode(int32_t mode, int32_t wobble) {
    m_Mode = mode;
    // Any nonzero wobble turns the sway on, stored as 1.
    m_Wobble = wobble ? 1 : 0;
}

void CCamera::LockModel(int32_t mode, CTask* target, int32_t wobble) {
    m_Mode = mode;
    // The wobble angles and rates are kept, so a sway already under way carries on with the new
    // target.
    m_Target = target;
    m_Wobble = wobble ? 1 : 0;
}

void CCamera::ReleaseTarget(CTask* task) {
    // A null task or any task other than the target is ignored, so this can be called for every
    // task that is deleted.
    if (!task || task != m_Target) return;
    // Aiming Direction at where the target stood, at kFarDistance, lets free mode keep the same
    // view once the target is gone.
    Direction = m_Target->Position - Position;
    Vec3SetLength(&Direction, kFarDistance);
    m_Mode = kFree;
    m_Wobble = 0;
    m_Target = nullptr;
}

namespace {

// The level the view stays inside: the one the client shows.
CLevelModel* ShownLevel() {
    // GetClientLevel is tested before it is called. With no client level the result is null, and
    // callers then skip collision.
    CPlayerLevel* level = g_PlayerWorld.GetClientLevel ? g_PlayerWorld.GetClientLevel() : nullptr;
    return level ? level->GetCollisionModel() : nullptr;
}

// Whether the ray from `from` along `dir` meets the box.
bool RayMeetsBox(const Vec3& from, const Vec3& dir, const Vec3& lo, const Vec3& hi) {
    float entry = 0.0f;
    // RayInverse gives the reciprocal direction that the box test takes. The entry distance is
    // thrown away; only hit or miss counts.
    return platform::IntersectBox(lo, hi, from, dir, platform::RayInverse(dir), &entry);
}

// Whether an eye at `eye`, in a body's frame and looking along its +z as
// the first-person view does, sees past the body (its box `lo`..`hi`): not
// within kBodyClearance of it, the aim (the view's centre) clear of it, and
// the body on at most kMostBodyShare of the view.
bool SeesPastBody(const Vec3& eye, const Vec3& lo, const Vec3& hi) {
    // Clamping each axis to the box gives the box point nearest the eye. An eye inside the box
    // gets distance 0, so it always fails the clearance test.
    const Vec3 nearest(std::clamp(eye.x, lo.x, hi.x), std::clamp(eye.y, lo.y, hi.y), std::clamp(eye.z, lo.z, hi.z));
    if (platform::Vec3Length(eye - nearest) < CCamera::kBodyClearance) return false;
    // This is the centre ray of the first-person view, along the body frame's +z.
    if (RayMeetsBox(eye, Vec3(0, 0, 1), lo, hi)) return false;
    constexpr int kColumns = 16, kRows = 12;
    // The field of view is in units of pi, so up is the tangent of the half angle. For example, a
    // field of view of 0.5 (90 degrees) gives up = 1 and across = the aspect.
    const float up = std::tan(g_RendererFieldOfView * platform::kPi * 0.5f), across = up * g_RendererAspect;
    int covered = 0;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            // Each ray passes through the centre of one grid cell. Column 0 gives -15/16 of across
            // and column 15 gives +15/16.
            const Vec3 dir(across * ((2.0f * float(i) + 1.0f) / kColumns - 1.0f),
                           up * ((2.0f * float(j) + 1.0f) / kRows - 1.0f), 1.0f);
            if (RayMeetsBox(eye, dir, lo, hi)) ++covered;
        }
    // There are 192 rays; with kMostBodyShare 0.25, at most 48 may hit the body.
    return float(covered) <= CCamera::kMostBodyShare * float(kColumns * kRows);
}

}  // namespace

void CCamera::Jitter(CTask*, int frames) {
    // The draw order is fixed (z, then y, then x), so the same random sequence always gives the
    // same offset.
    float rz = float(g_Random.NextReal());
    float ry = float(g_Random.NextReal());
    float rx = float(g_Random.NextReal());
    // For draws from 0 to 1, these formulas span -10..10, -5..5 and -10..10.
    Vec3 to = Position + Vec3(rx * 20 - 10, ry * 10 - 5, rz * 20 - 10);
    // The sway must not carry the view through a wall or the floor.
    if (CLevelModel* model = ShownLevel()) to = model->StopShort(Position, to, kLevelClearance);
    // MoveTo eases the camera to the stopped-short point over `frames` frames.
    MoveTo(to, frames);
}

void CCamera::Update() {
    platform::GfxDevice* device = GetRendererDevice();
    // Without a device, ComputeView is not run at all, so the camera neither moves nor updates its
    // stored points.
    if (!device) return;
    device->SetTransform(TransformType::View, ComputeView());
}

void CCamera::StepWobble() {
    // The rates change only on steps where NextInt(6) returns 0. The angles still advance every
    // step.
    if (g_Random.NextInt(6) == 0) {
        float* angle[2] = {&m_WobbleAngles.x, &m_WobbleAngles.y};
        float* rate[2] = {&m_WobbleRates.x, &m_WobbleRates.y};
        for (int i = 0; i < 2; ++i) {
            float r = float(g_Random.NextReal());
            // Past the limit only a push back towards zero is added. Inside it, r * 2 * rate -
            // rate spans -kWobbleRate..kWobbleRate.
            if (*angle[i] < -kWobbleLimit) *rate[i] += r * kWobbleRate;
            else if (*angle[i] > kWobbleLimit) *rate[i] -= r * kWobbleRate;
            else *rate[i] += r * kWobbleRate * 2 - kWobbleRate;
        }
        // This caps the length of the whole rate vector, not each axis.
        if (platform::Vec3Length(m_WobbleRates) >= kWobbleRate) Vec3SetLength(&m_WobbleRates, kWobbleRate);
    }
    // Only x and y are stepped here; z keeps whatever value it holds.
    m_WobbleAngles.x += m_WobbleRates.x;
    m_WobbleAngles.y += m_WobbleRates.y;
}

Matrix CCamera::ComputeView() {
    // The task update moves Position before the view is built from it.
    CTask::Update();

    // A followed target that died is let go; its owner deletes it soon.
    if (m_Mode == kFollow && m_Target && m_Target->IsDead()) ReleaseTarget(m_Target);

    // Front point and up vector.
    Vec3 front, up(0, 1, 0);
    // A dead followed target has already been released above, so this switch takes the kFree case,
    // using the Direction that ReleaseTarget set.
    switch (m_Mode) {
        case kFirstPerson:
            // With no target, first person looks along Direction as it stands, without rescaling
            // it.
            if (!m_Target) {
                front = Direction;
                break;
            }
            // The camera rides the target: its position and its AuxC turn are copied every step.
            Position = m_Target->Position;
            AuxC = m_Target->AuxC;
            front = Vec3(0, 0, kFarDistance);
            // A target with no Direction is turned by its rotation plus AuxC. Otherwise AuxC turns
            // the front relative to the target's Direction.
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
            // Looking straight down, a +y up would be parallel to the view, so +z is used as up.
            front = Vec3(0, -kFarDistance, 0);
            up = Vec3(0, 0, 1);
            break;
        case kFollow:
            if (m_Target) {
                // Follow mode re-aims Direction at the target every step, at kFarDistance.
                Direction = m_Target->Position - Position;
                Vec3SetLength(&Direction, kFarDistance);
            }
            front = Direction;
            break;
        default:
            front = Direction;
            break;
    }
    // Stored for the landscape's view-cone culling. SetAuxA overwrites any up vector that was set
    // elsewhere.
    m_FrontPoint = front;
    SetAuxA(up);

    // Eye point.
    Vec3 eye = Position;
    // Cleared every step; only PlaceEye sets it again.
    m_HideTarget = false;
    if (m_Mode == kFirstPerson && m_Target) {
        Matrix frame;
        // The frame is built the same way as the front above, from angles or from the target's
        // Direction. A zero translation leaves only rotation for Vec3TransformNormal.
        if (m_Target->Direction == Vec3())
            MatrixFromAngles(&frame, AuxC.x + Rotation.x, AuxC.y + Rotation.y, AuxC.z + Rotation.z);
        else
            MatrixFromDirection(&frame, m_Target->Direction, g_VecZero);
        eye = PlaceEye(frame);
    } else if (m_Mode == kTopDown && m_Target) {
        // Position itself is unchanged; only the eye is lifted kTopDownHeight above the target.
        eye = m_Target->Position + Vec3(0, kTopDownHeight, 0);
    }
    m_EyePoint = eye;

    // Look point: the front point, swaying slowly when wobble is on.
    m_LookPoint = m_FrontPoint;
    // The sway turns a copy (m_LookPoint), so m_FrontPoint stays free of wobble for its readers.
    if (m_Wobble) {
        StepWobble();
        TurnDirection(&m_LookPoint, m_WobbleAngles.x, m_WobbleAngles.y, m_WobbleAngles.z);
    }

    // The matrix is kept in m_View as well as returned.
    m_View = platform::MatrixLookAtLH(m_EyePoint, m_LookPoint, AuxA);
    return m_View;
}

Vec3 CCamera::PlaceEye(const Matrix& frame) {
    CLevelModel* model = ShownLevel();
    // The offset is turned into world space by the frame. With an identity frame and offset (0, 1,
    // -2), the wanted eye is Position + (0, 1, -2).
    const Vec3 wanted = Position + platform::Vec3TransformNormal(m_EyeOffset, frame);
    // Short of the faces behind the body: the view comes in along its way.
    const Vec3 straight = model ? model->StopShort(Position, wanted, kLevelClearance) : wanted;
    // Only a CPlayer target with a mesh gets the body checks; any other target keeps the
    // stopped-short eye.
    const CPlayer* player = dynamic_cast<const CPlayer*>(m_Target);
    const CMesh* body = player ? player->GetMesh() : nullptr;
    if (!body) return straight;
    // Nothing of the level between the body and the eye.
    auto inSight = [&](const Vec3& eye) {
        const Vec3 way = eye - Position;
        Vec3 hit, bounce;
        // A candidate is in sight with no model, or at zero distance, or when no level face lies
        // on the segment from Position to the eye.
        return !model || way == Vec3() || !model->RayTest(&hit, &bounce, Position, way, platform::Vec3Length(way));
    };
    // The frame is a pure rotation, so its transpose takes the world offset back into the body's
    // frame, where SeesPastBody works.
    const Vec3 straightInBody = platform::Vec3TransformNormal(straight - Position, platform::MatrixTranspose(frame));
    if (SeesPastBody(straightInBody, body->m_Min, body->m_Max) && inSight(straight)) return straight;
    // Too near the body there: the nearest place round it with room.
    for (const Vec3& place : EyePlacesRound(*body)) {
        const Vec3 eye = Position + platform::Vec3TransformNormal(place, frame);
        if (inSight(eye) && (!model || model->IsClear(eye, kLevelClearance))) return eye;
    }
    // No room anywhere round it: the body's own view, from its head.
    m_HideTarget = true;
    // The head point is half the box's top above Position. For example, m_Max.y 1.8 puts the eye
    // 0.9 up.
    const Vec3 head = Position + platform::Vec3TransformNormal(Vec3(0, body->m_Max.y * 0.5f, 0), frame);
    return model ? model->StopShort(Position, head, kLevelClearance) : head;
}

const std::vector<Vec3>& CCamera::EyePlacesRound(const CMesh& body) {
    EyePlaces& known = m_EyePlaces;
    // The cache key is the offset, the box and the view's angle, all compared exactly; any change
    // rebuilds the list.
    if (known.offset == m_EyeOffset && known.lo == body.m_Min && known.hi == body.m_Max &&
        known.fieldOfView == g_RendererFieldOfView && known.aspect == g_RendererAspect)
        return known.places;
    known = {m_EyeOffset, body.m_Min, body.m_Max, g_RendererFieldOfView, g_RendererAspect, {}};
    // Behind it at the offset's height or lower, nearer, above it, ahead of
    // it; straight behind or over either shoulder.
    const Vec3 o = m_EyeOffset;
    // Shoulder places sit one box width plus 0.3 to each side. For example, a width of 0.6 gives x
    // = o.x ± 0.9.
    const float side = body.m_Max.x - body.m_Min.x + 0.3f;
    // The loops try 3 x 5 x 6 = 90 places, keeping those that see past the body. A back factor of
    // -0.25 puts the eye ahead of the body when o.z is negative.
    for (const float x : {o.x, o.x + side, o.x - side})
        for (const float up : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f})
            for (const float back : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f, -0.25f}) {
                // For example, offset (0, 1, -2) with up 0.5 and back 0.25 gives (x, 0.5, -0.5).
                const Vec3 place(x, o.y * up, o.z * back);
                if (SeesPastBody(place, body.m_Min, body.m_Max)) known.places.push_back(place);
            }
    // The stable sort keeps equally near places in the order they were generated: straight behind
    // before the shoulders, higher before lower.
    std::stable_sort(known.places.begin(), known.places.end(), [&](const Vec3& a, const Vec3& b) {
        return platform::Vec3LengthSq(a - o) < platform::Vec3LengthSq(b - o);
    });
    return known.places;
}

void CCamera::SetFixedView() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    // Each call overwrites the saved view, so each SetFixedView or SetSkyView should be paired
    // with an ApplyTransform before the next one.
    m_SavedView = device->GetTransform(TransformType::View);
    device->SetTransform(TransformType::View, platform::MatrixLookAtLH(Vec3(0, 0, -30), Vec3(), Vec3(0, 1, 0)));
}

void CCamera::SetSkyView() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    m_SavedView = device->GetTransform(TransformType::View);
    // The eye is at the origin, aimed at the last step's look point, so the sky turns with the
    // view but does not shift with it.
    device->SetTransform(TransformType::View, platform::MatrixLookAtLH(Vec3(), m_LookPoint, AuxA));
}

void CCamera::ApplyTransform() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    // Restores the most recent saved view. Before any save, this is the default-constructed
    // matrix.
    device->SetTransform(TransformType::View, m_SavedView);
}

Vec3* CCamera::GetPointAhead(Vec3* out) const {
    Vec3 v = m_EyeOffset;
    // The eye offset with z replaced. For example, (0, 1, -2) becomes (0, 1, 2.5).
    v.z = kPointAheadZ;
    if (m_Mode == kFirstPerson && m_Target && m_Target->Direction != Vec3()) {
        Matrix m;
        // Unlike in ComputeView, this frame carries Position, so Vec3TransformCoord gives a world
        // point directly.
        MatrixFromDirection(&m, m_Target->Direction, Position);
        *out = platform::Vec3TransformCoord(v, m);
    } else {
        // In the other cases the camera's own rotation plus AuxC turns the point, and Position is
        // added afterwards.
        Vec3RotateByAngles(out, v, Rotation.x + AuxC.x, Rotation.y + AuxC.y, Rotation.z + AuxC.z);
        *out += Position;
    }
    return out;
}
