/*
 * Implements the per-frame task, its fixed-size ring of recent positions and its eased moves.
 * Frame calls Process, which draws only when the step isn't dropped and a render target is
 * installed, then always runs Update. Update adds the rates, counts down the wait, life and fade
 * timers, derives the direction, advances the active moves and pushes the position onto the path.
 * Those timers move a task from waiting to alive to fading to dead. The matrix builders turn
 * position and rotation or direction into world transforms for the render target.
 */
#include "engine/task.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/frameloop.h"

ITaskRenderTarget* g_TaskRenderTarget = nullptr;

// ---- CPointPath ----

void CPointPath::SetLimit(uint32_t n) {
    // Rotating first puts the oldest point at index 0, so erasing from the front keeps the newest
    // n: e.g. Ring {d,a,b,c} with Oldest 1 becomes {a,b,c,d}, and n = 2 leaves {c,d}.
    std::rotate(Ring.begin(), Ring.begin() + Oldest, Ring.end());
    Oldest = 0;
    Limit = n;
    if (Ring.size() > Limit) Ring.erase(Ring.begin(), Ring.end() - Limit);
}

void CPointPath::Push(const Vec3& p) {
    // Measured before p is stored, so with a limit of 1, where the newest point is the slot about
    // to be overwritten, the step is still p minus the previous point.
    if (!Ring.empty()) LastStep = p - At(Size() - 1);
    if (Ring.size() < Limit) {
        Ring.push_back(p);  // not yet full: the oldest is still at 0
    } else if (Limit > 0) {
        Ring[Oldest] = p;
        // Advancing Oldest past the slot just written makes that slot the newest: e.g. Limit 4 and
        // Oldest 3 write slot 3 and wrap Oldest to 0.
        Oldest = (Oldest + 1) % Limit;
    }
}

// ---- CTween ----

void CTween::Start(const Vec3& from, const Vec3& to, int frames) {
    From = from;
    To = to;
    TangentFrom = TangentTo = Vec3();
    T = 0;
    // No frames (or a negative count) ends the move at the next update instead of never.
    Step = frames > 0 ? 1.0f / static_cast<float>(frames) : std::numeric_limits<float>::infinity();
    Active = 1;
}

bool CTween::Advance(Vec3* value) {
    bool ended = false;
    T += Step;
    // T is clamped to exactly 1, so the last eased value is To; an infinite Step gets there on the
    // first call.
    if (T >= 1.0f) {
        T = 1.0f;
        Active = 0;
        ended = true;
    }
    *value = platform::Vec3Hermite(From, TangentFrom, To, TangentTo, T);
    return ended;
}

// ---- CTask ----

CTask::CTask() : Path(std::make_unique<CPointPath>()) {
    // Activate is qualified, so the base version runs and the life timer starts cleared.
    Path->SetLimit(kDefaultPathLimit);
    CTask::Activate();
}

CTask::~CTask() = default;

void CTask::Reset() {
    SetPosition(Vec3());
    SetRotation(Vec3());
}

void CTask::Stop() {
    Velocity = Vec3();
    // Only the velocity move is cancelled; a running position move keeps moving the task.
    Tweens[kTweenVelocity].Active = 0;
}

void CTask::Activate() {
    State = kAlive;
    // A fresh timer leaves no life count, and an alive task with none never starts fading on its
    // own.
    LifeTimer = CTaskTimer();
}

void CTask::FadeOut(int frames) {
    // Zero frames kills the task at once; CountDownTimers only counts positive values down, so a
    // negative count never ends the fade.
    if (frames == 0) {
        Kill();
        return;
    }
    FadeTimer.now = FadeTimer.total = frames;
    State = kFading;
}

bool CTask::HitTest(CTask* other) {
    // Both tasks must be alive; a waiting, fading or dead task never hits.
    return other && State == kAlive && other->State == kAlive && SphereTest(other, 0, 0, 0);
}

void CTask::Kill() { State = kDead; }

void CTask::Move(float dx, float dy, float dz) { Position += Vec3(dx, dy, dz); }

void CTask::MoveVec(const Vec3& d) { Move(d.x, d.y, d.z); }

void CTask::Frame() { Process(true); }

void CTask::Process(bool draw) {
    // Draw is skipped on dropped steps and without a render target, but Update always runs.
    if (draw && !g_DropFrame && g_TaskRenderTarget) Draw();
    Update();
}

// A nonzero count sets the life timer; zero starts the fade at once with the stored fade length,
// which kills the task outright when that length is 0.
void CTask::ActivateFor(int frames) {
    Activate();
    if (frames != 0) {
        LifeTimer.now = LifeTimer.total = frames;
        State = kAlive;
    } else {
        FadeOut(FadeTimer.total);
    }
}

void CTask::Deactivate() {
    State = kWaiting;
    WaitTimer = CTaskTimer();
}

// A nonzero delay puts the task in the waiting state, and CountDownTimers activates it when the
// delay runs out.
void CTask::Appear(int after) {
    if (after != 0) {
        WaitTimer.now = WaitTimer.total = after;
        State = kWaiting;
        return;
    }
    // Saved because Activate clears LifeTimer.
    int32_t life = LifeTimer.total;
    Activate();
    if (life != 0) {
        LifeTimer.now = LifeTimer.total = life;
        State = kAlive;
    } else {
        FadeOut(FadeTimer.total);
    }
}

float CTask::GetWaitRatio() const {
    // With no wait set the ratio is 1; otherwise it is now/total, falling from 1 toward 0, e.g. 15
    // frames left of 60 gives 0.25.
    if (WaitTimer.total == 0) return 1.0f;
    return static_cast<float>(WaitTimer.now) / static_cast<float>(WaitTimer.total);
}

float CTask::GetFadeRatio() const {
    // Any state but fading reads 1; during a fade it falls from 1 toward 0 with the frames that
    // remain.
    if (State != kFading || FadeTimer.total == 0) return 1.0f;
    return static_cast<float>(FadeTimer.now) / static_cast<float>(FadeTimer.total);
}

bool CTask::SphereTest(CTask* other, float ox, float oy, float oz) {
    if (!other) return false;
    Vec3 d = Position + Vec3(ox, oy, oz) - other->Position;
    // The plain Euclidean distance, e.g. an offset of (3,4,0) gives 5.
    float dist = std::sqrt(std::pow(std::fabs(d.x), 2.0f) + std::pow(std::fabs(d.y), 2.0f) +
                           std::pow(std::fabs(d.z), 2.0f));
    // The larger radius, not the sum, sets the reach: two tasks of radius 2 touch only within 2
    // units of each other.
    return dist <= std::max(Radius, other->Radius);
}

// Each setter cancels the move that drives its vector, so the next Update does not overwrite the
// value just set.
void CTask::SetPosition(const Vec3& v) {
    Position = v;
    Tweens[kTweenPosition].Active = 0;
}

void CTask::SetRotation(const Vec3& v) {
    Rotation = v;
    Tweens[kTweenRotation].Active = 0;
}

void CTask::SetAuxA(const Vec3& v) {
    AuxA = v;
    Tweens[kTweenAuxA].Active = 0;
}

void CTask::SetAuxARate(const Vec3& v) {
    AuxARate = v;
    Tweens[kTweenAuxARate].Active = 0;
}

void CTask::SetAngularVelocity(const Vec3& v) {
    AngularVelocity = v;
    Tweens[kTweenAngularVelocity].Active = 0;
}

void CTask::SetDirection(const Vec3& v) {
    Direction = v;
    Tweens[kTweenDirection].Active = 0;
}

void CTask::SetVelocity(const Vec3* v) {
    if (!v) return;
    Velocity = *v;
    Tweens[kTweenVelocity].Active = 0;
}

// A count of 0 or less jumps straight to the target; RotateTo, AuxATo and VelocityTo instead start
// a move that ends on the next update.
void CTask::MoveTo(const Vec3& target, int frames) {
    if (frames > 0)
        Tweens[kTweenPosition].Start(Position, target, frames);
    else
        SetPosition(target);
}

void CTask::DirectionTo(const Vec3& target, int frames) {
    if (frames > 0)
        Tweens[kTweenDirection].Start(Direction, target, frames);
    else
        SetDirection(target);
}

void CTask::RotateTo(const Vec3& target, int frames) { Tweens[kTweenRotation].Start(Rotation, target, frames); }

void CTask::AuxATo(const Vec3& target, int frames) { Tweens[kTweenAuxA].Start(AuxA, target, frames); }

void CTask::VelocityTo(const Vec3& target, int frames) { Tweens[kTweenVelocity].Start(Velocity, target, frames); }

void CTask::CountDownTimers() {
    // Each check sees the state the one before left, so a state entered here is counted in this update.
    if (State == kWaiting && WaitTimer.now > 0 && --WaitTimer.now == 0) {
        // With no life length stored, the task becomes alive with no life count and starts fading
        // only if a fade length is set; unlike Appear, a zero fade length leaves it alive.
        if (LifeTimer.total == 0) {
            Activate();
            if (FadeTimer.total != 0) FadeOut(FadeTimer.total);
        } else {
            int32_t life = LifeTimer.total;
            Activate();
            LifeTimer.now = LifeTimer.total = life;
            State = kAlive;
        }
    }
    // E.g. wait 1, life 1 and fade 1 take a task from waiting through alive and fading to dead in
    // this single update.
    if (State == kAlive && LifeTimer.now > 0 && --LifeTimer.now == 0) FadeOut(FadeTimer.total);
    if (State == kFading && FadeTimer.now > 0 && --FadeTimer.now == 0) Kill();
}

void CTask::DeriveDirection() {
    if (FreeDirection) return;
    // A nonzero rotation sets Direction every update by turning a +z vector of length
    // kDirectionLength; with no rotation, a zero Direction gets that +z vector and any other
    // Direction is kept.
    if (Rotation != Vec3())
        Vec3RotateByAngles(&Direction, Vec3(0, 0, kDirectionLength), Rotation.x, Rotation.y, Rotation.z);
    else if (Direction == Vec3())
        Direction = Vec3(0, 0, kDirectionLength);
}

void CTask::StepTweens() {
    if (Tweens[kTweenAngularVelocity].Active) Tweens[kTweenAngularVelocity].Advance(&AngularVelocity);
    if (Tweens[kTweenVelocity].Active) Tweens[kTweenVelocity].Advance(&Velocity);
    if (Tweens[kTweenAuxARate].Active) Tweens[kTweenAuxARate].Advance(&AuxARate);
    if (Tweens[kTweenAuxBRate].Active) Tweens[kTweenAuxBRate].Advance(&AuxBRate);
    if (Tweens[kTweenDirection].Active) Tweens[kTweenDirection].Advance(&Direction);
    if (Tweens[kTweenPosition].Active) {
        bool ended = Tweens[kTweenPosition].Advance(&Position);
        // While the position move runs, Velocity becomes this frame's displacement, and its end
        // calls Stop, which zeroes Velocity so the task does not keep drifting past the target.
        Velocity = Position - PrevPosition;
        if (ended) Stop();
    }
    if (Tweens[kTweenRotation].Active) Tweens[kTweenRotation].Advance(&Rotation);
    // AuxA2 runs before AuxA, so when both are active AuxA's move sets the final value.
    if (Tweens[kTweenAuxA2].Active) Tweens[kTweenAuxA2].Advance(&AuxA);
    if (Tweens[kTweenAuxA].Active) Tweens[kTweenAuxA].Advance(&AuxA);
}

void CTask::Update() {
    // Taken before anything changes, so the position move's velocity above measures one full step.
    PrevPosition = Position;
    PrevVelocity = Velocity;
    Age += 1;
    Rotation += AngularVelocity;
    AuxA += AuxARate;
    AuxB += AuxBRate;
    // A running position move owns Position, so Velocity is not added on top; NoIntegrate turns
    // this integration off altogether.
    if (!NoIntegrate && !Tweens[kTweenPosition].Active) Position += Velocity;
    // Timers run before the moves and the path push, so a task killed here still finishes this
    // update's movement and records its position.
    CountDownTimers();
    DeriveDirection();
    StepTweens();
    Path->Push(Position);
}

// ---- world transforms ----

Matrix CTask::BuildWorldMatrix(const Matrix& view) const {
    Matrix m;
    // The transposed view rotation turns the model to face the camera before the translation
    // places it; Rotation and Direction are not used.
    if (Billboard) {
        MatrixTransposeRotation(&m, view);
        return platform::MatrixMultiply(m, platform::MatrixTranslation(Position.x, Position.y, Position.z));
    }
    if (Direction == Vec3())
        return *MatrixFromAngles(&m, Rotation.x, Rotation.y, Rotation.z, Position.x, Position.y, Position.z);
    return *MatrixFromDirection(&m, Direction, Position);
}

// Billboard is not consulted here; the extra angles form the left operand of the product, and the
// task's own placement the right one.
Matrix CTask::BuildWorldMatrixX(float ax, float ay, float az) const {
    Matrix pre, placed;
    MatrixFromAngles(&pre, ax, ay, az);
    if (Direction == Vec3())
        MatrixFromAngles(&placed, Rotation.x, Rotation.y, Rotation.z, Position.x, Position.y, Position.z);
    else
        MatrixFromDirection(&placed, Direction, Position);
    return platform::MatrixMultiply(pre, placed);
}

Matrix CTask::BuildBillboardMatrix(const Matrix& view) const {
    Matrix face, turn;
    MatrixTransposeRotation(&face, view);
    MatrixFromAngles(&turn, Rotation.x, Rotation.y, Rotation.z);
    // Unlike the billboard case of BuildWorldMatrix, Rotation is kept here, as the right operand
    // after facing and translation.
    return platform::MatrixMultiply(
        platform::MatrixMultiply(face, platform::MatrixTranslation(Position.x, Position.y, Position.z)), turn);
}

void CTask::SetWorldTransform() {
    if (!g_TaskRenderTarget) return;
    g_TaskRenderTarget->SetWorldTransform(BuildWorldMatrix(g_TaskRenderTarget->GetViewTransform()));
}

void CTask::SetWorldTransformX(float ax, float ay, float az) {
    if (!g_TaskRenderTarget) return;
    g_TaskRenderTarget->SetWorldTransform(BuildWorldMatrixX(ax, ay, az));
}

void CTask::SetBillboardTransform() {
    if (!g_TaskRenderTarget) return;
    g_TaskRenderTarget->SetWorldTransform(BuildBillboardMatrix(g_TaskRenderTarget->GetViewTransform()));
}

Matrix* CTask::GetOrientationMatrix(Matrix* out) const {
    if (Direction == Vec3()) return MatrixFromAngles(out, Rotation.x, Rotation.y, Rotation.z);
    return MatrixFromDirection(out, Direction, g_VecZero);
}

Matrix* CTask::GetDirectionMatrix(Matrix* out) const {
    // The same two cases as GetOrientationMatrix, with the angles negated or the direction basis
    // transposed.
    if (Direction == Vec3()) return MatrixFromAngles(out, -Rotation.x, -Rotation.y, -Rotation.z);
    Matrix basis;
    MatrixFromDirection(&basis, Direction, g_VecZero);
    return MatrixTransposeRotation(out, basis);
}
