// CCamera: the single view of the world. Each step it works out an eye
// point, a look point and an up vector from its mode and its target, and
// sets the device's view transform. Its position, up vector (AuxA) and
// facing direction also place the 3D sound listener.
//
// Modes: 0 first person (rides the target: eye at the target's eye offset,
// looking along the target's facing turned by AuxC), 1 free (at Position,
// looking along Direction), 2 top-down (20 above the target, looking
// straight down, +z up on screen), 3 follow (at Position, turning towards
// the target; a target that dies is let go and the camera goes free).
//
// The first-person eye stays kLevelClearance short of the shown level's
// faces and keeps a player target's own body out of the near view: where
// the level leaves no room behind the body, it takes the place round the
// body nearest the offset that has room and sees past the body (lower or
// nearer behind it, above or ahead of it, over a shoulder); with no room
// anywhere round the body it looks from the body's head and the body is not
// drawn (HidesTarget).
//
// The target is not owned. Whoever deletes a task the camera may hold calls
// g_Camera->ReleaseTarget(task) first (the task groups do this for their
// members); LockModel another target or SetTarget(nullptr) works as well.
//
//   g_Camera->LockModel(CCamera::kFollow, model, 1);   // "Camera.LockModel"
//   g_Camera->SetMode(CCamera::kFree, 0);              // "Camera.UnlockModel"
//   g_Camera->LockModel(CCamera::kFirstPerson, g_LocalPlayer, 0);
//   Vec3 aim; g_Camera->GetPointAhead(&aim);          // the local player's shots
#pragma once
#include <cstdint>
#include <vector>

#include "engine/task.h"

class CMesh;

class CCamera : public CTask {
public:
    enum Mode : int32_t { kFirstPerson = 0, kFree = 1, kTopDown = 2, kFollow = 3 };
    static constexpr float kFarDistance = 10000.0f;   // length of the front point
    static constexpr float kTopDownHeight = 20.0f;
    static constexpr float kWobbleLimit = 0.1f;       // sway angles turn back beyond this
    static constexpr float kWobbleRate = 0.0002f;     // most sway per frame
    static constexpr float kPointAheadZ = 2.5f;
    // Well beyond the near plane (0.1), so no corner of it reaches a face.
    static constexpr float kLevelClearance = 0.5f;
    // The most of the view a player target's body may take in first person,
    // and how near the eye may come to it (the near plane's corners reach 0.19).
    static constexpr float kMostBodyShare = 0.25f;
    static constexpr float kBodyClearance = 0.25f;

    CCamera();  // reset: free, at (0, 0, -10)
    ~CCamera() override = default;

    // Slot 1: free camera at (0, 0, -10), no target, nothing moving, up (0, 1, 0).
    void Reset() override;
    // Slot 14: while the renderer has a device, steps the camera and sets
    // the view transform (ComputeView). Nothing without a device.
    void Update() override;
    // The step without the device: the task update, letting go of a dead
    // followed target, front, eye, look point and up vector by mode, and the
    // view matrix built from them (also kept in m_View).
    platform::Matrix ComputeView();

    CTask* GetTarget() const { return m_Target; }
    void SetTarget(CTask* target) { m_Target = target; }
    void SetMode(int32_t mode, int32_t wobble);
    void LockModel(int32_t mode, CTask* target, int32_t wobble);
    // When `task` is the target: lets it go as when a followed target dies
    // (faces where it was, free mode, no sway). Call before deleting a task
    // the camera may hold.
    void ReleaseTarget(CTask* task);

    // Eases the camera to a random point within (+-10, +-5, +-10) of where it
    // is over `frames` frames (0: at once), stopping kLevelClearance short
    // of the client level's geometry on the way. The first argument is not used.
    void Jitter(CTask* unused, int frames);

    // Save the device's view and set a fixed view (eye (0, 0, -30) on the
    // origin) or the sky view (the current viewing direction from the
    // origin); ApplyTransform puts the saved view back. Nothing without a device.
    void SetFixedView();
    void SetSkyView();
    void ApplyTransform();

    // A point just ahead of the eye: the local player's aim point.
    Vec3* GetPointAhead(Vec3* out) const;
    // Whether `task` is the first-person target whose body the last step's
    // eye is inside: it is then not drawn.
    bool HidesTarget(const CTask* task) const {
        return m_HideTarget && task && task == m_Target && m_Mode == kFirstPerson;
    }

    CTask* m_Target = nullptr;  // not owned
    uint8_t m_Wobble = 0;
    int32_t m_Mode = kFree;
    Vec3 m_FrontPoint;
    Vec3 m_LookPoint;
    platform::Matrix m_SavedView;
    Vec3 m_EyeOffset;
    Vec3 m_WobbleAngles;
    Vec3 m_WobbleRates;
    // What the last step computed.
    Vec3 m_EyePoint;
    platform::Matrix m_View;
    bool m_HideTarget = false;

private:
    void StepWobble();
    // The first-person eye round the target (camera at its position) in
    // the target's frame `frame`; sets m_HideTarget.
    Vec3 PlaceEye(const platform::Matrix& frame);
    // The places round a body, in its frame, from which the eye sees past
    // it, nearest the eye offset first (kept while the offset, the body's
    // box and the view's angle stay the same).
    const std::vector<Vec3>& EyePlacesRound(const CMesh& body);
    struct EyePlaces {
        Vec3 offset, lo, hi;
        float fieldOfView = 0.0f, aspect = 0.0f;
        std::vector<Vec3> places;
    };
    EyePlaces m_EyePlaces;
};

extern CCamera* g_Camera;
