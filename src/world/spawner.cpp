/*
 * Creates transient effects and impact explosions. Each spawn builds its effect, places it and
 * appends it to g_EffectTasks. Launch also starts the fade, but smoke only gets a position,
 * because it times its own appear and fade. SpawnExplosion picks the sound, the blast and the
 * spark count from its kind and hands the sparks to the spark list.
 */
#include "world/spawner.h"

#include <algorithm>

#include "audio/sound.h"
#include "engine/tasklist.h"
#include "foundation/random.h"
#include "render/resourcemanager.h"
#include "world/bomb.h"
#include "world/effect.h"
#include "world/smoke.h"
#include "world/spark.h"

int32_t g_ImpactSparkCount = 6;
CEffectSpawner* g_EffectSpawner = nullptr;

const char* const kExplosionSound = "550";
const char* const kImpactSounds[5] = {"550", "551", "552", "553", "554"};
const char* const kHitSound = "ric_metal0";

namespace {

template <class T>
T* Launch(T* effect, const Vec3& position, int frames) {
    // The position and fade are set before the effect joins the list.
    effect->SetPosition(position);
    effect->FadeOut(frames);
    TaskListAdd(g_EffectTasks, effect);
    return effect;
}

CSound* FindSE(const char* name) { return g_ResourceManager ? g_ResourceManager->GetSE(name) : nullptr; }

// One of the five impact sounds; the draw is kept inside the table.
CSound* RandomImpactSound() {
    constexpr int kCount = static_cast<int>(std::size(kImpactSounds));
    // The clamp keeps the index within 0..4 whatever NextInt returns.
    const int i = std::clamp(g_Random.NextInt(kCount), 0, kCount - 1);
    return FindSE(kImpactSounds[i]);
}

void SpawnSparkRound(const Vec3& position, const Vec3& direction, int count, float spread) {
    // Without the spark list no sparks are made, and a count of 0 or less makes none.
    if (!g_EffectList) return;
    for (int i = 0; i < count; ++i) g_EffectList->SpawnSparks(position, direction, spread, spread, 1, 1, 1, 0);
}

}  // namespace

CExpandFadeEffect* CEffectSpawner::SpawnSmoke(const Vec3& position, int /*frames*/) {
    auto* smoke = new CExpandFadeEffect();
    smoke->SetPosition(position);
    // There is no FadeOut here: the puff's constructor starts its appear wait, and its Activate
    // starts the fade.
    TaskListAdd(g_EffectTasks, smoke);
    return smoke;
}

CBlastEffect* CEffectSpawner::SpawnBlast(const Vec3& position, const Vec3& direction, float size, float red,
                                         float green, float blue, float /*unused*/, int frames) {
    return Launch(new CBlastEffect(direction, size, red, green, blue), position, frames);
}

CPlayerEffect* CEffectSpawner::SpawnArc(const Vec3& position, const Vec3& direction, const Vec3& angles, int frames) {
    auto* arc = new CPlayerEffect();
    arc->SetDirection(direction);
    arc->m_Angles = angles;
    return Launch(arc, position, frames);
}

CFlashSprite* CEffectSpawner::SpawnFlash(const Vec3& position) {
    return Launch(new CFlashSprite(), position, CFlashSprite::kFrames);
}

CHitSparkBurst* CEffectSpawner::SpawnHitSparks(const Vec3& position, int frames) {
    return Launch(new CHitSparkBurst(), position, frames);
}

CFallingEffect* CEffectSpawner::SpawnFalling(CLevelModel* level, float bounce, const Vec3& position,
                                             const Vec3& direction, const Vec3& velocity, int frames) {
    auto* bomb = new CFallingEffect(level, bounce);
    bomb->SetDirection(direction);
    bomb->SetVelocity(&velocity);
    return Launch(bomb, position, frames);
}

void SpawnExplosion(const Vec3& position, const Vec3& direction, int kind) {
    // Kind 200 is a metal hit: a sound without a position and sparks only, with no blast.
    if (kind == 200) {
        PlaySE(FindSE(kHitSound), nullptr, false, true);
        // With the default count of 6 and a spread of 0.5, each spark is turned by up to a quarter
        // pi each way on both axes.
        SpawnSparkRound(position, direction, g_ImpactSparkCount, 0.5f);
        return;
    }
    PlaySE(RandomImpactSound(), &position, false, true);
    // Every other kind gets a white blast of size 0.2 over 15 frames.
    CEffectSpawner::SpawnBlast(position, direction, 0.2f, 1, 1, 1, 0, CEffectSpawner::kExplosionFrames);
    // Kind 1 makes only two sparks at a spread of 0.5; other kinds make the quality-set count at
    // the wider 0.75.
    if (kind == 1)
        SpawnSparkRound(position, direction, 2, 0.5f);
    else
        SpawnSparkRound(position, direction, g_ImpactSparkCount, 0.75f);
}
