// The short effects of the transient effect list (besides smoke and thrown
// bombs): the blast quad of an impact, the slash arc of the blade, the flash
// sprite and the burst of hit sparks. Each fades out over the frames it was
// given and is deleted by the list once dead. Make them through
// CEffectSpawner (world/spawner.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/task.h"
#include "render/bitmapcontroller.h"

class CTexture;
namespace platform {
class Texture;
}

// A texture of the resource manager by name, or null (no manager, or a
// name never loaded); the device texture behind it, or null.
CTexture* FindTextureByName(const char* name);
platform::Texture* FindDeviceTexture(const char* name);

// Gives each member its frame step; a member that is dead afterwards is
// removed (the others keep their order) and deleted. For the managers that
// own their effects.
template <class T>
void StepOwnedEffects(std::vector<T*>& members) {
    for (size_t i = 0; i < members.size();) {
        T* member = members[i];
        member->Frame();
        if (member->IsDead()) {
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
            delete member;
        } else {
            ++i;
        }
    }
}

// A textured quad across a direction; its half-extent and its opacity both
// equal its size and it shrinks with its fade.
class CBlastEffect : public CTask {
public:
    CBlastEffect(const Vec3& direction, float size, float red, float green, float blue);

    void Draw() override;
    // The corners relative to the position at the current fade, in strip order.
    void GetCorners(Vec3 out[4]) const;

    float m_Size = 0;
    float m_Red = 1, m_Green = 1, m_Blue = 1;
    float m_Opacity = 0;
    Vec3 m_FullCorners[4];  // at full size, strip order
    Vec3 m_Corners[4];      // as last drawn
};

// The blade's slash: a fan of 16 triangles of radius 5 over 270 degrees,
// turned by the given angles, more opaque along the sweep.
class CPlayerEffect : public CTask {
public:
    static constexpr int kTriangles = 16;
    static constexpr float kStepAngle = 0.09375f;  // units of pi per triangle

    CPlayerEffect() = default;

    void Draw() override;
    // Rim point k (0..16) relative to the position.
    Vec3 GetRimPoint(int k) const;
    // Its alpha (0..255) at fade ratio f.
    static uint32_t RimAlpha(int k, float f);

    float m_Size = 5.0f;
    Vec3 m_Angles;  // units of pi
};

// A camera-facing flash that widens to 30 while it fades, over 24 frames.
class CFlashSprite : public CTask {
public:
    static constexpr int kFrames = 24;

    CFlashSprite();

    void Draw() override;

    float m_Size = 30.0f;
};

// 16 thin rays from the centre at random angles, fading with the effect.
class CHitSparkBurst : public CTask {
public:
    static constexpr int kRays = 16;

    CHitSparkBurst();  // draws the ray angles from g_Random

    void Draw() override;

    UnlitVertex m_Vertices[kRays * 3] = {};  // FVF 0x1C2: the centre and two tips per ray
};

// The textures of the flash sprite and of the blast quad.
extern const char* const kFlashTexture;
extern const char* const kBlastTexture;
