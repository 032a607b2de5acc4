// CTask: the base of every object stepped once per frame. A task has no
// pointer to its owner; the owner calls Frame once per step and deletes the
// task (through its virtual destructor) once it is dead. Angles on a task are
// in units of pi.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/vecmath.h"

// A short path of recent positions, oldest first.
class CPointPath {
public:
    CPointPath() = default;
    CPointPath(const CPointPath&) = delete;
    CPointPath& operator=(const CPointPath&) = delete;

    // Keeps at most n points, dropping the oldest.
    void SetLimit(uint32_t n);
    // Appends p; LastStep becomes newest - second newest before the oldest are dropped.
    void Push(const Vec3& p);

    // Moves the newest point (none: nothing).
    void SetNewest(const Vec3& p) {
        if (!Ring.empty()) Ring[(Oldest + Size() - 1) % Ring.size()] = p;
    }

    uint32_t Size() const { return static_cast<uint32_t>(Ring.size()); }
    const Vec3& At(uint32_t i) const { return Ring[(Oldest + i) % Ring.size()]; }  // 0 is the oldest

    // Every task pushes every step: once full, the newest point overwrites
    // the oldest instead of the rest moving down.
    std::vector<Vec3> Ring;
    uint32_t Oldest = 0;  // Ring's index of At(0)
    uint32_t Limit = 0;
    Vec3 LastStep;
};

// One timed move: eases a vector from From to To with zero speed at both ends.
struct CTween {
    Vec3 From;
    Vec3 To;
    Vec3 TangentFrom;  // always zero
    Vec3 TangentTo;    // always zero
    float Step = 0;    // 1 / frames
    float T = 0;
    uint8_t Active = 0;

    void Start(const Vec3& from, const Vec3& to, int frames);
    // Advances one frame and writes the eased value; returns true when the move just ended.
    bool Advance(Vec3* value);
};

struct CTaskTimer {
    int32_t now = 0;
    int32_t total = 0;
};

class CTask {
public:
    enum TaskState : int32_t { kWaiting = -1, kAlive = 0, kFading = 1, kDead = 2 };
    // The timed-move records, by the vector each one writes.
    enum TweenIndex {
        kTweenPosition,
        kTweenRotation,
        kTweenAuxA2,  // stepped, never started
        kTweenAuxA,
        kTweenVelocity,
        kTweenAngularVelocity,
        kTweenAuxARate,
        kTweenAuxBRate,  // stepped, never started
        kTweenDirection,
        kTweenCount
    };
    static constexpr float kDirectionLength = 10000.0f;
    static constexpr uint32_t kDefaultPathLimit = 4;

    CTask();
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Virtual operations, in slot order.
    virtual void Hook0() {}
    virtual void Reset();
    virtual void Stop();
    virtual void Activate();
    virtual void FadeOut(int frames);
    virtual bool HitTest(CTask* other);
    virtual void Kill();
    virtual void Move(float dx, float dy, float dz);
    virtual void MoveVec(const Vec3& d);
    virtual void Hook9() { Hook10(); }
    virtual void Hook10() {}
    virtual void Frame();  // what owners call once per step
    virtual void Process(bool draw);
    virtual void Draw() {}
    virtual void Update();
    virtual ~CTask();

    void ActivateFor(int frames);
    void Deactivate();
    void Appear(int after);
    bool IsWaiting() const { return State == kWaiting; }
    bool IsAlive() const { return State == kAlive; }
    bool IsDead() const { return State == kDead; }
    float GetWaitRatio() const;
    float GetFadeRatio() const;
    // Distance from Position + offset to other's Position within the larger radius.
    bool SphereTest(CTask* other, float ox, float oy, float oz);

    void SetPosition(const Vec3& v);
    void SetRotation(const Vec3& v);
    void SetAuxA(const Vec3& v);
    void SetAuxARate(const Vec3& v);
    void SetAngularVelocity(const Vec3& v);
    void SetDirection(const Vec3& v);
    void SetVelocity(const Vec3* v);  // null does nothing
    void MoveTo(const Vec3& target, int frames);
    void DirectionTo(const Vec3& target, int frames);
    void RotateTo(const Vec3& target, int frames);
    void AuxATo(const Vec3& target, int frames);
    void VelocityTo(const Vec3& target, int frames);

    // World transforms for drawing, set on the renderer's device (nothing without one).
    void SetWorldTransform();
    void SetWorldTransformX(float ax, float ay, float az);
    void SetBillboardTransform();
    // The world matrices those transforms use, from a given view transform.
    Matrix BuildWorldMatrix(const Matrix& view) const;
    Matrix BuildWorldMatrixX(float ax, float ay, float az) const;
    Matrix BuildBillboardMatrix(const Matrix& view) const;
    Matrix* GetOrientationMatrix(Matrix* out) const;
    Matrix* GetDirectionMatrix(Matrix* out) const;

    std::unique_ptr<CPointPath> Path;
    Vec3 PrevPosition;
    Vec3 PrevVelocity;
    uint8_t FreeDirection = 0;
    uint8_t NoIntegrate = 0;
    int32_t State = kAlive;
    int32_t Age = -1;
    CTween Tweens[kTweenCount];
    Vec3 Position;
    Vec3 Rotation;
    Vec3 AuxA;
    Vec3 Velocity;
    Vec3 AngularVelocity;
    Vec3 AuxARate;
    Vec3 AuxB;
    Vec3 AuxBRate;
    Vec3 AuxC;
    Vec3 AuxD;
    Vec3 Direction;
    float Radius = 0;
    uint8_t Billboard = 0;
    CTaskTimer WaitTimer;
    CTaskTimer LifeTimer;
    CTaskTimer FadeTimer;

private:
    void CountDownTimers();
    void DeriveDirection();
    void StepTweens();
};

// What a task's draw side needs of the renderer's device. The renderer
// installs one in g_TaskRenderTarget while it has a device and clears it
// before the device goes; with none, Process only updates and the
// world-transform setters do nothing.
class ITaskRenderTarget {
public:
    virtual ~ITaskRenderTarget() = default;
    virtual Matrix GetViewTransform() = 0;
    virtual void SetWorldTransform(const Matrix& world) = 0;
};
extern ITaskRenderTarget* g_TaskRenderTarget;
