/*
 * Draws the sky backdrops: a scrolling cloud layer of n by n tiles mirrored above and below the
 * viewer, a six-face cube box and a six-sided prism, plus the script helpers that show or hide
 * them. The cloud layer draws in world space with fog. Both boxes draw inside CSkyBoxScope, which
 * switches to the sky's projection and a view from the origin, then puts back the view, projection
 * and sampler when it ends. CSkyProjectionScope is the shared save-and-restore of the projection
 * matrix, and the tube uses it too.
 */
#include "world/sky.h"

#include <cmath>

#include "foundation/vecmath.h"
#include "render/bitmapcontroller.h"
#include "render/resourcemanager.h"
#include "render/texture.h"
#include "world/camera.h"
#include "world/effect.h"
#include "world/modelobject.h"

int g_SkyTilesPerSide = 5;
float g_SkyAltitude = 500.0f;
float g_FogStart = 1000.0f;
float g_FogEnd = 4000.0f;
float g_SkyAngleOfView = 0.5f;
float g_SkyAspect = 4.0f / 3.0f;
int g_MipFilter = 2;

const char* const kSkyCloudTexture = "cloud";

CStaticSky* g_StaticSky = nullptr;
CStaticSkyBox* g_StaticSkyBox = nullptr;
CStaticHexaSkyBox* g_StaticHexaSkyBox = nullptr;

void ShowStatic(CTask* task, int show) {
    if (!task) return;
    if (show == 0)
        task->Kill();
    else
        task->Activate();
}

void ShowSkyModel(CModelObject* model, int show) {
    // Only a request to show is refused at quality 0; hiding still goes through, so the model can
    // always be hidden.
    if (show != 0 && g_SkyQuality == 0) return;
    ShowStatic(model, show);
}

// ---- projection ----

CSkyProjectionScope::CSkyProjectionScope() {
    platform::GfxDevice* device = GetRendererDevice();
    // Without a device nothing is saved and m_Saved stays false, so the destructor leaves the
    // projection alone.
    if (!device) return;
    m_Previous = device->GetTransform(platform::TransformType::Projection);
    m_Saved = true;
    g_BitmapController->SetProjection(g_SkyAngleOfView, g_SkyAspect);
}

CSkyProjectionScope::~CSkyProjectionScope() {
    platform::GfxDevice* device = GetRendererDevice();
    if (m_Saved && device) device->SetTransform(platform::TransformType::Projection, m_Previous);
}

namespace {

// The states both sky boxes draw with, the sky's projection and the view
// from the origin; the destructor puts back the view, the projection and
// the sampler.
class CSkyBoxScope {
public:
    // Members are built before this body runs, so the sky projection is already set when these
    // states and the sky view are applied.
    CSkyBoxScope() {
        CBitmapController& rc = *g_BitmapController;
        rc.SetFog(0);
        rc.SetCullMode(1);
        rc.SetBlendMode(-1);
        rc.SetZMode(0);
        rc.SetTextureFilter(1);  // linear, clamped
        if (g_Camera) g_Camera->SetSkyView();
    }
    // This body runs before m_Projection is destroyed: the camera's view comes back first, then
    // the old projection.
    ~CSkyBoxScope() {
        if (g_Camera) g_Camera->ApplyTransform();
        g_BitmapController->SetTextureFilter(0);
    }
    CSkyBoxScope(const CSkyBoxScope&) = delete;
    CSkyBoxScope& operator=(const CSkyBoxScope&) = delete;

private:
    CSkyProjectionScope m_Projection;
};

}  // namespace

// ---- cloud layer ----

void CStaticSky::Update() {
    CTask::Update();
    // Example: 0.9998 + 0.0005 = 1.0003 wraps to 0.0003.
    m_ScrollU = WrapTextureOffset(m_ScrollU + kScrollStep);
    m_ScrollV = WrapTextureOffset(m_ScrollV + kScrollStep);
}

void CStaticSky::BuildTile(int row, int column, bool upper, TileVertex out[4]) const {
    // With five tiles of 1600, half is 4000 and the grid is centred on the origin: row 0 spans z
    // 4000 to 2400, column 0 spans x -2400 to -4000 and column 4 spans x 4000 to 2400.
    const float half = g_SkyTilesPerSide * kTileSize * 0.5f;
    const float z0 = half - row * kTileSize, z1 = z0 - kTileSize;
    const float x0 = (column + 1) * kTileSize - half, x1 = column * kTileSize - half;
    const float su = m_ScrollU, sv = m_ScrollV;
    if (upper) {
        const float y = g_SkyAltitude;
        out[0] = {Vec3(x0, y, z0), su, sv};
        // Each tile maps the whole texture once, shifted by the scroll, so coordinates run up to
        // just under 2 and rely on wrapped addressing.
        out[1] = {Vec3(x1, y, z0), su + 1, sv};
        out[2] = {Vec3(x0, y, z1), su, sv + 1};
        out[3] = {Vec3(x1, y, z1), su + 1, sv + 1};
    } else {
        // The mirror image below: the same picture, wound the other way so
        // it faces up.
        const float y = -g_SkyAltitude;
        out[0] = {Vec3(x1, y, z0), su + 1, sv};
        out[1] = {Vec3(x0, y, z0), su, sv};
        out[2] = {Vec3(x1, y, z1), su + 1, sv + 1};
        out[3] = {Vec3(x0, y, z1), su, sv + 1};
    }
}

void CStaticSky::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    // Hidden through the script's m_Shown flag rather than by killing the task.
    if (!m_Shown || !device) return;
    CBitmapController& rc = *g_BitmapController;
    SetWorldTransform();
    rc.SetLighting(0);
    rc.SetMaterial(1, 1, 1, 1);
    const int n = g_SkyTilesPerSide;
    const float half = n * kTileSize * 0.5f;
    rc.SetFogRange(g_FogStart, g_FogEnd);
    // The fog range follows the grid: a half width of 4000 gives a start of 800 and an end of
    // 2400, and the globals keep these values.
    g_FogStart = half * 0.2f;
    g_FogEnd = half * 0.6f;
    rc.SetFogRange(g_FogStart, g_FogEnd);
    rc.SetZMode(0);
    rc.SetBlendMode(-1);
    rc.SetCullMode(1);
    rc.SetFog(1);
    device->SetTexture(0, FindDeviceTexture(kSkyCloudTexture));
    device->SetVertexProgram(nullptr);
    device->SetSamplerState(0, platform::SamplerState::MipFilter, platform::kFilterNone);
    // Wrapped U and V make the scrolled coordinates above 1 repeat the picture.
    device->SetSamplerState(0, platform::SamplerState::AddressU, platform::kAddressWrap);
    device->SetSamplerState(0, platform::SamplerState::AddressV, platform::kAddressWrap);
    device->SetFVF(platform::kFvfUnlit);
    // Five tiles per side give 25 tiles, each drawn twice (upper and mirrored), so 50 strips.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (bool upper : {true, false}) {
                TileVertex tile[4];
                BuildTile(i, j, upper, tile);
                UnlitVertex v[4];
                // Every vertex colour is 0xFFFFFFFF: white with full alpha.
                for (int k = 0; k < 4; ++k) v[k] = {tile[k].position, 0xFFFFFFFFu, 0, tile[k].u, tile[k].v};
                // Four vertices in a strip make the tile's two triangles.
                device->DrawPrimitiveUP(platform::PrimitiveType::TriangleStrip, 2, v, sizeof(UnlitVertex));
            }
    device->SetSamplerState(0, platform::SamplerState::MipFilter, platform::kFilterNone);
    rc.SetLighting(1);
}

// ---- sky box ----

CStaticSkyBox::CStaticSkyBox() { Kill(); }

void CStaticSkyBox::Init(const std::string names[kFaceCount]) {
    for (int i = 0; i < kFaceCount; ++i)
        m_Textures[i] = g_ResourceManager ? g_ResourceManager->LookUpTexture(names[i]) : nullptr;
}

platform::Matrix CStaticSkyBox::FaceMatrix(int face) {
    struct Placement {
        float ax, ay, az;  // units of pi
        float x, y, z;
    };
    // Front has no turn and sits at z = +100; left and right are yawed by -0.5 and 0.5 pi to x =
    // -100 and +100; back is turned by pi to z = -100; top and bottom are pitched by -0.5 and 0.5
    // pi to y = +100 and -100.
    static const Placement kPlacements[kFaceCount] = {
        {0, 0, 0, 0, 0, 100},     {0, -0.5f, 0, -100, 0, 0}, {0, 0.5f, 0, 100, 0, 0},
        {0, 1, 0, 0, 0, -100},    {-0.5f, 0, 0, 0, 100, 0},  {0.5f, 0, 0, 0, -100, 0},
    };
    platform::Matrix m;
    // An out-of-range face gets the matrix as default-constructed, with no placement.
    if (face < 0 || face >= kFaceCount) return m;
    const Placement& p = kPlacements[face];
    MatrixFromAngles(&m, p.ax, p.ay, p.az, p.x, p.y, p.z);
    return m;
}

void CStaticSkyBox::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    // The scope is built only after these checks, so a hidden box changes no states.
    if (IsDead() || !device) return;
    CSkyBoxScope scope;
    for (int face = 0; face < kFaceCount; ++face) {
        // Faces whose name the resource manager did not know are skipped.
        if (!m_Textures[face]) continue;
        device->SetTransform(platform::TransformType::World, FaceMatrix(face));
        m_Textures[face]->DrawQuadAlpha(200.0f, 1.0f);
    }
}

// ---- hexagonal sky box ----

CStaticHexaSkyBox::CStaticHexaSkyBox() {
    const float kTurn = 1.0f / 3.0f;  // 60 degrees
    Vec3 top(0, 50, 50), bottom(0, -50, 50);
    m_Faces[0][0] = top;
    m_Faces[0][1] = *Vec3RotateY(&top, kTurn);
    m_Faces[0][2] = bottom;
    m_Faces[0][3] = *Vec3RotateY(&bottom, kTurn);
    // Face k is face 0 turned k times by 60 degrees about the y axis, so the six faces close the
    // full turn; each corner is copied from the previous face and turned once more.
    for (int k = 1; k < 6; ++k)
        for (int c = 0; c < 4; ++c) {
            m_Faces[k][c] = m_Faces[k - 1][c];
            Vec3RotateY(&m_Faces[k][c], kTurn);
        }
    Kill();
}

void CStaticHexaSkyBox::Draw() {
    if (IsDead() || !GetRendererDevice()) return;
    CSkyBoxScope scope;
    // The face corners are already world positions around the origin, so the world transform is
    // identity.
    SetWorldIdentity();
    for (int i = 0; i < 6; ++i) {
        const std::string name = "sky_" + std::to_string(i);
        // A side whose texture is missing is drawn plain white.
        g_BitmapController->DrawQuad3D(FindDeviceTexture(name.c_str()), m_Faces[i], 1, 1, 1, 1, 0, 0, 1, 1);
    }
}
