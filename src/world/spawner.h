// The effect spawner: every operation makes one effect, starts its fade
// over the given frames (smoke has its own timing) and appends it to the
// transient effect list (g_EffectTasks), which steps it, deletes it once
// dead and is emptied at every level load. Each returns the new effect.
// The operations need no instance; g_EffectSpawner exists for start-up's
// list of singletons.
//
// SpawnExplosion is the impact of a shot or a bomb: sound, blast and sparks
// by kind (1 a bomb; 200 a hit without blast; anything else a shot impact).
#pragma once
#include <cstdint>

#include "foundation/vecmath.h"

class CTask;
class CLevelModel;
class CExpandFadeEffect;
class CBlastEffect;
class CPlayerEffect;
class CFlashSprite;
class CHitSparkBurst;
class CFallingEffect;

// Sparks per shot impact ("/quality Recoil.SetQuality": 0, 2, 4 or 6).
extern int32_t g_ImpactSparkCount;

class CEffectSpawner {
public:
    static constexpr int kExplosionFrames = 15;

    // The frame count is not used: smoke keeps its own timing.
    static CExpandFadeEffect* SpawnSmoke(const Vec3& position, int frames = 0);
    static CBlastEffect* SpawnBlast(const Vec3& position, const Vec3& direction, float size, float red, float green,
                                    float blue, float unused, int frames);
    static CPlayerEffect* SpawnArc(const Vec3& position, const Vec3& direction, const Vec3& angles, int frames);
    static CFlashSprite* SpawnFlash(const Vec3& position);
    static CHitSparkBurst* SpawnHitSparks(const Vec3& position, int frames);
    static CFallingEffect* SpawnFalling(CLevelModel* level, float bounce, const Vec3& position, const Vec3& direction,
                                       const Vec3& velocity, int frames);
};

void SpawnExplosion(const Vec3& position, const Vec3& direction, int kind);

// The sound of the thrown bomb's explosion, and the five explosion sounds
// of impacts, by resource title.
extern const char* const kExplosionSound;
extern const char* const kImpactSounds[5];
extern const char* const kHitSound;  // kind 200, played without a position

extern CEffectSpawner* g_EffectSpawner;
