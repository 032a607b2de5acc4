// CBitmapController: the one renderer. Engine start-up creates it
// (g_BitmapController); Initialize opens the device on the main window. It
// owns the device, the sprite batch, the two screen-capture targets and the
// INVISIBLE vertex program, and every drawable sets its device state through
// its setters (render states: render/renderstates.cpp; primitives:
// render/primitives.cpp).
//
// Everything here runs on the main thread inside the frame lock. Textures
// and buffers may be created elsewhere (see platform/video/gfx.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/math/vecmath.h"
#include "platform/video/gfx.h"

namespace platform {
class SpriteBatch;
class Window;
}  // namespace platform

class CTexture;

// ---- renderer settings: process globals read at device creation / reset ----
// (The screen size is the frame loop's g_ScreenWidth / g_ScreenHeight.)
constexpr uint32_t kVertexProcessingSoftware = 0x20;
constexpr uint32_t kVertexProcessingHardware = 0x40;
constexpr uint32_t kVertexProcessingMixed = 0x80;
extern uint8_t g_RendererFullScreen;          // 0 windowed (default), 1 full screen
extern uint32_t g_RendererBehaviorFlags;      // vertex processing, default 0x40 (hardware)
extern uint32_t g_RendererFrameBufferFormat;  // 22 X8R8G8B8 or 23 R5G6B5 (default)
extern uint32_t g_RendererTextureFormat;      // 21 A8R8G8B8 (default) or 26 A4R4G4B4
extern uint8_t g_RendererIntervalMethod;      // 1 (default): full screen waits for the display
extern uint8_t g_RendererFrameRateLimit;      // 1 (default); read by the frame loop
extern int32_t g_RendererFrameDropMethod;     // 1 (default); read by the frame loop
extern float g_RendererAspect;                // 4/3
extern float g_RendererFieldOfView;           // 0.5 (units of pi)
extern float g_RenderTargetWidth;             // 1024
extern float g_RenderTargetHeight;            // 1024
extern uint8_t g_ShowBoundingEdges;           // meshes also draw their box edges; 0

// Colours: four floats alpha, red, green, blue in 0..1, packed at draw time
// to 0xAARRGGBB, each channel trunc(x * 255) clamped to 0..255.
uint32_t ColorFromFloats(float a, float r, float g, float b);
// out = red, green, blue, alpha, each byte / 255.
void ColorToFloats(float out[4], uint32_t argb);

// The pre-transformed vertex (FVF 0x144, 28 bytes).
struct TLVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(TLVertex) == 28);
// The unlit vertex (FVF 0x1C2, 28 bytes).
struct UnlitVertex {
    platform::Vec3 position;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(UnlitVertex) == 28);
// The lit vertex (FVF 0x112, 32 bytes).
struct LitVertex {
    platform::Vec3 position;
    platform::Vec3 normal;
    float u, v;
};
static_assert(sizeof(LitVertex) == 32);

// Fills a pre-transformed vertex; a channel is 255 at or above 1, 0 at or
// below 0, else trunc(c x 255 + 0.5).
void SetTLVertex(TLVertex* v, float x, float y, float z, float rhw, float r, float g, float b, float a, float u,
                 float v_);
// The facing basis of a direction: side = normalize(-(d x Y)), up = normalize(side x d).
void BuildFacingMatrix(platform::Vec3* side, platform::Vec3* up, const platform::Vec3& direction);
// World matrix with the normalised direction as its forward axis, a
// horizontal side axis, then turned by ax, ay, az (units of pi) about its
// own X, Y and Z, placed at `position`.
platform::Matrix* BuildFacingMatrixEx(platform::Matrix* out, const platform::Vec3& direction,
                                      const platform::Vec3& position, float ax, float ay, float az);
// Turns the direction v in place by a, b, c (units of pi) about its side,
// its up and its own axis.
void TurnDirection(platform::Vec3* v, float a, float b, float c);

// The perspective of a field of view in units of pi, near 0.1, far 5000.
platform::Matrix PerspectiveMatrix(float fieldOfView, float aspect);

class CBitmapController {
public:
    CBitmapController();
    ~CBitmapController();
    CBitmapController(const CBitmapController&) = delete;
    CBitmapController& operator=(const CBitmapController&) = delete;

    // ---- device and frame ----
    bool Initialize(platform::Window* window);
    bool CreateDevice(platform::Window* window, int width, int height, float aspect, uint32_t frameBufferFormat,
                      uint8_t intervalMethod, uint8_t frameRateLimit, uint32_t behaviorFlags);
    void SetPresentParameters(platform::PresentParams* out, int width, int height, uint32_t format,
                              uint8_t intervalMethod);
    bool CreateTargets();
    void ReleaseTargets();
    void Reset();
    void BeginUpdate() { m_Suspended = 1; }
    void EndUpdate();
    void Clear();
    void ClearZ();
    void BeginScene();
    void EndScene();
    void Present();
    void SetClearColor(int r, int g, int b);
    void SetFlash(int frames) { m_FlashCounter = frames; }
    bool IsFlashing() const { return m_FlashCounter > 0; }
    void UpdateScreenEffects();
    // 1: the whole screen into the 256 x 256 target; anything else: the
    // screen unscaled into the top-left of the 1024 x 1024 target.
    void CaptureScreen(int target);
    // The draw step's capture for the INVISIBLE mode, skipped while nothing
    // draws in that mode: it is taken once the mode was used since the last
    // one, and an INVISIBLE draw that finds no capture in its frame takes it
    // on the spot.
    void CaptureForInvisible();
    // Writes "snapshot\%Y%m%d%H%M%S.bmp" (a suffix "_2", "_3"... when that
    // name exists) from the back buffer as drawn, before presentation.
    // Returns the game path written, "" on failure.
    std::string SaveSnapshot();
    static void SetDialogMode(int on);
    // A vertex buffer of FVF 0x112 holding the bytes; null on failure.
    platform::VertexBuffer* CreateVertexBuffer(const void* data, uint32_t bytes);
    void Release();

    platform::GfxDevice* GetDevice() const { return m_Device.get(); }
    platform::SpriteBatch* GetSprite() const { return m_Sprite.get(); }
    bool IsReady() const { return m_Ready != 0; }
    // Capture target 0 (1024 x 1024) and 1 (256 x 256); null without a device.
    platform::Texture* GetCaptureTexture(int index) const;

    // ---- render states (renderstates.cpp) ----
    bool SetVertexMode(int mode);
    void SetBlendMode(int mode);
    void SetZMode(int mode);
    void SetCullMode(int flag);
    void SetFillMode(int mode);
    void SetLighting(int on);
    void SetCullFill(int blend, int z, int cull, int fill, int vertexMode, int fog);
    void SetFog(int on);
    void SetFogRange(float start, float end);
    void SetTextureFilter(int mode);
    void SetMaterial(float a, float r, float g, float b);
    void SetPointLight(int index, const platform::Vec3* diffuse, const platform::Vec3* specular,
                       const platform::Vec3* ambient, const platform::Vec3* position, float range);
    void SetDirectionalLight(int index, const platform::Vec3* diffuse, const platform::Vec3* specular,
                             const platform::Vec3* ambient, const platform::Vec3* direction);
    void SetProjection(float fieldOfView, float aspect);
    // The world's projection: the scene angle of view (g_RendererFieldOfView)
    // narrowed by a zoom factor. Drawing and culling both read this one
    // matrix; a draw with a projection of its own puts it back with
    // ApplySceneProjection.
    void SetSceneProjection(float zoom = 1.0f);
    void ApplySceneProjection();
    const platform::Matrix& GetSceneProjection() const { return m_SceneProjection; }
    // Creates the INVISIBLE program (device creation does this).
    bool CreateInvisibleShader();

    // ---- primitives (primitives.cpp) ----
    // Screen pixels. Alpha 0 draws additively, alpha -1 multiplies, else alpha blending.
    void DrawBitmap_core(platform::Texture* texture, int x, int y, int w, int h, float a, float r, float g, float b,
                         float u0, float v0, float u1, float v1);
    void DrawPlainRect(int x, int y, int w, int h, float a, float r, float g, float b);
    void DrawBitmapUV(platform::Texture* texture, int x, int y, int w, int h, float a, float r, float g, float b,
                      float u0, float v0, float u1, float v1);
    void DrawBitmapRect(platform::Texture* texture, int x, int y, const platform::Rect* source, float a, float r,
                        float g, float b, int textureWidth, int textureHeight);
    void DrawRoundedBox(int x, int y, int w, int h, float a, float r, float g, float b);
    void DrawShadeBox(int x, int y, int w, int h);
    void DrawLine2D(int x1, int y1, int x2, int y2, float a, float r, float g, float b);
    void DrawPoint2D(int x, int y, float a, float r, float g, float b);
    // World coordinates under the current transforms.
    void DrawQuad3D(platform::Texture* texture, const platform::Vec3 corners[4], float a, float r, float g, float b,
                    float u0, float v0, float u1, float v1);
    void DrawQuad3DCorners(platform::Texture* texture, const platform::Vec3& c0, const platform::Vec3& c1,
                           const platform::Vec3& c2, const platform::Vec3& c3, float a, float r, float g, float b,
                           float u0, float v0, float u1, float v1);
    void DrawLine3D(const platform::Vec3& from, const platform::Vec3& to, float a, float r, float g, float b);
    void DrawBillboard(const platform::Vec3& from, const platform::Vec3& to, float halfWidth,
                       platform::Texture* texture, int vertexMode, float a, float r, float g, float b);
    void DrawBillboardPair(const platform::Vec3& from, const platform::Vec3& to, float halfWidth,
                           platform::Texture* texture, int vertexMode, float a, float r, float g, float b);
    void DrawBillboardRotated(const platform::Vec3& from, const platform::Vec3& to, float halfSize,
                              platform::Texture* texture, int blend, int fill, int vertexMode, int fog, float a,
                              float r, float g, float b);

    // ---- remembered modes (public: the draw step and tests read them) ----
    int32_t m_FillMode = 0;
    uint8_t m_Suspended = 0;
    uint8_t m_Ready = 0;
    uint8_t m_Lost = 0;  // a reset failed; Present retries it
    platform::PresentParams m_PresentParams;
    uint32_t m_ClearColor = 0xFF000000u;  // also the fog colour
    float m_FogStart = 0, m_FogEnd = 0;
    int32_t m_FogEnabled = 0;
    int32_t m_BlendMode = 0;
    int32_t m_CullFlag = 0;
    int32_t m_ZMode = 0;
    int32_t m_SamplerMode = 0;
    int32_t m_FlashCounter = 0;
    uint8_t m_FlashPhase = 0;
    uint8_t m_InvisibleUsed = 0;      // the INVISIBLE mode was set since the draw step's capture
    uint8_t m_InvisibleCaptured = 0;  // target 1 holds this frame's capture
    int32_t m_ModelQuality = 0;

private:
    // Targets, the INVISIBLE program and the device, as at destruction.
    void ReleaseDevice();
    void DrawBillboardStrip(const platform::Vec3& from, const platform::Vec3& to, const platform::Vec3& offset,
                            platform::Texture* texture, int vertexMode, uint32_t color);
    void Prepare2D(int blend, platform::Texture* texture);

    platform::Window* m_Window = nullptr;
    std::unique_ptr<platform::GfxDevice> m_Device;
    std::unique_ptr<platform::SpriteBatch> m_Sprite;
    platform::VertexProgram* m_InvisibleShader = nullptr;  // owned reference
    platform::Texture* m_Capture[2] = {nullptr, nullptr};  // owned references
    platform::Matrix m_SceneProjection = PerspectiveMatrix(0.5f, 4.0f / 3.0f);
};

extern CBitmapController* g_BitmapController;

// The renderer's device, or null (no renderer or no device yet).
platform::GfxDevice* GetRendererDevice();
