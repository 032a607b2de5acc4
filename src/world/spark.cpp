/*
 * Implements sparks. Each spark records its position before it moves, so its trail of three past
 * positions supplies the streak's tail. It is drawn as a billboard from that tail to its current
 * position, narrowing as its fade ratio drops. CEffectList creates sparks with a random turn
 * around a direction, holds them, sets their shared states each update and steps them.
 */
#include "world/spark.h"

#include "engine/frameloop.h"
#include "foundation/random.h"
#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "world/effect.h"
#include "world/modelobject.h"

CEffectList* g_EffectList = nullptr;
const char* const kSparkTexture = "spark";

CSpark::CSpark() { m_Trail.SetLimit(kTrailSteps); }

void CSpark::Update() {
    // Pushed before the move, so the trail holds positions from earlier updates, never the current
    // one.
    m_Trail.Push(Position);
    CTask::Update();
    Velocity += g_DriftVector;
}

Vec3 CSpark::GetTailPoint() const { return m_Trail.Size() ? m_Trail.At(0) : Position; }

void CSpark::Draw() {
    if (!g_BitmapController) return;
    g_BitmapController->SetLighting(0);
    // The width is the fade ratio x 0.05, so the streak thins as the ratio drops.
    g_BitmapController->DrawBillboard(GetTailPoint(), Position, GetFadeRatio() * kWidth, FindDeviceTexture(kSparkTexture),
                                      1, 1.0f, 1.0f, 1.0f, 0.75f);
}

CEffectList::~CEffectList() { DeletePtrVector(m_Sparks); }

CSpark* CEffectList::SpawnSparks(const Vec3& position, const Vec3& direction, float spreadA, float spreadB,
                                 float red, float green, float blue, float /*unused*/) {
    auto* spark = new CSpark();
    spark->SetPosition(position);
    const float a = static_cast<float>(g_Random.NextReal() - 0.5) * spreadA;
    const float b = static_cast<float>(g_Random.NextReal() - 0.5) * spreadB;
    // Turned in the frame that faces along the direction: a about its side
    // axis, b about its up axis.
    Matrix facing;
    BuildFacingMatrixEx(&facing, direction, Vec3(), a, b, 0);
    // After the random turns, the facing frame's +z axis is the flight direction; it is then
    // scaled to speed 0.5.
    Vec3 velocity = platform::Vec3TransformNormal(Vec3(0, 0, 1), facing);
    Vec3SetLength(&velocity, CSpark::kSpeed);
    spark->SetVelocity(&velocity);
    spark->m_Red = red;
    spark->m_Green = green;
    spark->m_Blue = blue;
    spark->FadeOut(CSpark::kFadeFrames);
    m_Sparks.push_back(spark);
    return spark;
}

void CEffectList::Update() {
    CTask::Update();
    // The shared states are skipped on a dropped frame or without a device, but the sparks are
    // still stepped.
    if (GetRendererDevice() && !g_DropFrame) {
        g_BitmapController->SetCullFill(0, 1, 0, 0, 1, 0);
        SetWorldIdentity();
    }
    StepOwnedEffects(m_Sparks);
}
