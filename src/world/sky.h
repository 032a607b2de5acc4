// The sky statics: the scrolling cloud layer (CStaticSky), the cube sky box
// of six named textures (CStaticSkyBox) and the hexagonal prism of the fixed
// textures "sky_0" to "sky_5" (CStaticHexaSkyBox). Each is a singleton task
// made hidden at start-up and shown or hidden by the level scripts:
//   g_StaticSky->m_Shown = show != 0;            // "Static.Sky.Show"
//   ShowStatic(g_StaticSkyBox, show);            // "Static.SkyBox.Show"
//   g_StaticSkyBox->Init(names);                 // "Static.SkyBox.Init"
//   ShowStatic(g_StaticHexaSkyBox, show);        // "Static.HexaSkyBox.Show"
//   ShowSkyModel(g_SkyModel, show);              // "Static.SkyModel.Show"
//   g_StaticHexaSkyBox->m_AngleOfView = angle;   // "Static.HexaSkyBox.SetAngleOfView"
// The sky boxes draw around the viewer with their own projection and put
// back the projection that was set before them (a zoomed scope stays zoomed).
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/task.h"
#include "platform/math/vecmath.h"
#include "render/texture.h"

class CModelObject;

// Process-wide sky settings.
extern int g_SkyTilesPerSide;    // 5: cloud tiles along each side
extern float g_SkyAltitude;      // 500: height of the cloud layer (and depth of its mirror)
extern float g_FogStart;         // 1000 at start; the cloud layer sets 800 with five tiles
extern float g_FogEnd;           // 4000 at start; the cloud layer sets 2400 with five tiles
extern float g_SkyAngleOfView;   // 0.5 (units of pi): the sky boxes' and the tube's field of view
extern float g_SkyAspect;        // 4 / 3
extern int g_MipFilter;          // 2 (linear): the landscape's mip filter

// The texture the cloud layer tiles.
extern const char* const kSkyCloudTexture;

// A scrolling texture offset kept to its fractional part: with wrapped
// addressing the picture is the same, and the value never grows so large
// that its small per-frame steps are lost.
inline float WrapTextureOffset(float x) { return x - std::floor(x); }

// Script show/hide of a scene static: 0 kills (hides) it, anything else
// activates it. Null does nothing.
void ShowStatic(CTask* task, int show);
// The same for the sky model, which is only shown while the sky quality
// setting is not 0 (0 leaves it hidden).
void ShowSkyModel(CModelObject* model, int show);

// The projection of a sky object for the lifetime of the object: sets the
// sky field of view, and afterwards restores whatever projection was in
// force before. Does nothing without a device.
class CSkyProjectionScope {
public:
    CSkyProjectionScope();
    ~CSkyProjectionScope();
    CSkyProjectionScope(const CSkyProjectionScope&) = delete;
    CSkyProjectionScope& operator=(const CSkyProjectionScope&) = delete;

private:
    bool m_Saved = false;
    platform::Matrix m_Previous;
};

class CStaticSky : public CTask {
public:
    static constexpr float kScrollStep = 0.0005f;
    static constexpr float kTileSize = 1600.0f;

    CStaticSky() = default;

    void Draw() override;
    // The default update, then both scroll values advance; only their
    // fractional part is kept (the texture wraps).
    void Update() override;

    // One tile's vertices (upper layer at +altitude, lower at -altitude) for
    // row i and column j, in strip order.
    struct TileVertex {
        Vec3 position;
        float u, v;
    };
    void BuildTile(int row, int column, bool upper, TileVertex out[4]) const;

    float m_ScrollU = 0;
    float m_ScrollV = 0;
    uint8_t m_Shown = 0;
};

class CStaticSkyBox : public CTask {
public:
    enum Face { kFront, kLeft, kRight, kBack, kTop, kBottom, kFaceCount };

    CStaticSkyBox();  // dead (hidden), no textures
    ~CStaticSkyBox() override = default;

    // Each face's texture by name, in the order of Face; a name the resource
    // manager does not know leaves that face empty (it is skipped).
    void Init(const std::string names[kFaceCount]);
    void Draw() override;

    // The world matrix of a face: its rotation and its translation.
    static platform::Matrix FaceMatrix(int face);

    CResourceRef<CTexture> m_Textures[kFaceCount];
};

class CStaticHexaSkyBox : public CTask {
public:
    CStaticHexaSkyBox();  // dead (hidden); builds the prism
    ~CStaticHexaSkyBox() override = default;

    void Draw() override;

    Vec3 m_Faces[6][4];
    float m_AngleOfView = 0.5f;  // stored by the script; the drawing uses g_SkyAngleOfView
};

extern CStaticSky* g_StaticSky;
extern CStaticSkyBox* g_StaticSkyBox;
extern CStaticHexaSkyBox* g_StaticHexaSkyBox;
