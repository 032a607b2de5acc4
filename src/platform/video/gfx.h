// The graphics device: a narrow Direct3D 9-shaped interface over OpenGL
// (compatibility profile, through SDL) with a null backend for headless runs
// and tests. Conventions are Direct3D's: row-vector left-handed matrices,
// clip depth 0..1, pre-transformed vertices with pixel centres on integer
// coordinates, vertex colours as D3DCOLOR words (0xAARRGGBB, in memory the
// bytes B, G, R, A), texture rows top first so v = 0 is the top.
//
// How resources are made and used:
// - Textures: `device->CreateTexture(w, h, format)` from any thread. The
//   texture keeps its texels on the CPU in the format's own layout (21/22:
//   32-bit ARGB words; 26: 16-bit A4R4G4B4 words; 23: 16-bit R5G6B5 words),
//   rows top first. Fill it with `Lock` / `Unlock` (or `Upload`); the GL copy
//   is made or refreshed on the main thread the first time the texture is
//   bound after an Unlock. So a texture made on the client's listen thread
//   is fine: it just uploads at its first draw. `CreateRenderTarget` textures
//   live on the GPU only (captures); they cannot be locked.
// - Vertex and index buffers: `CreateVertexBuffer(bytes, fvf)`,
//   `CreateIndexBuffer(count, format)`, the same CPU-first rule (Lock, write,
//   Unlock; uploaded at first draw). Draw with `SetStreamSource`,
//   `SetIndices`, `SetFVF` and `DrawPrimitive` / `DrawIndexedPrimitive`.
// - Everything is reference counted like COM: creation returns one
//   reference, `AddRef` / `Release`. The last Release may come from any
//   thread; GL objects are then deleted on the main thread at the next frame.
// - All state setting and drawing happens on the main thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/vecmath.h"

namespace platform {

class Window;

// ---- enumerations (our own names; values are internal unless noted) ----

enum class PrimitiveType : uint32_t { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };
// Vertices a primitive count needs.
uint32_t VertexCountFor(PrimitiveType type, uint32_t primitiveCount);

enum class RenderState : uint32_t {
    ZEnable,            // bool
    ZWriteEnable,       // bool
    FillMode,           // FillMode
    ShadeMode,          // ShadeMode (flat is drawn as Gouraud)
    CullMode,           // CullMode
    AlphaBlendEnable,   // bool
    SrcBlend,           // Blend
    DestBlend,          // Blend
    AlphaTestEnable,    // bool (alpha > AlphaRef passes)
    AlphaRef,           // 0..255
    Lighting,           // bool
    SpecularEnable,     // bool (specular terms are not drawn either way)
    Ambient,            // D3DCOLOR, the global ambient (default 0)
    FogEnable,          // bool
    FogColor,           // D3DCOLOR
    FogVertexMode,      // FogMode
    FogStart,           // float (use SetRenderStateF)
    FogEnd,             // float
    PointSize,          // float
    PointSizeMin,       // float
    PointScaleA,        // float (kept only)
    PointScaleB,
    PointScaleC,
    MultisampleAntialias,  // bool (kept only)
    Count
};

enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum ShadeMode : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
// Which on-screen winding is removed: CW or CCW as seen with y down.
enum CullMode : uint32_t { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum Blend : uint32_t {
    kBlendZero = 1, kBlendOne, kBlendSrcColor, kBlendInvSrcColor, kBlendSrcAlpha, kBlendInvSrcAlpha,
    kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColor, kBlendInvDestColor
};
enum FogMode : uint32_t { kFogNone = 0, kFogLinear = 3 };

enum class TextureStageState : uint32_t { ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2, Count };
enum TextureOp : uint32_t { kTopDisable = 1, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopAdd = 7 };
enum TextureArg : uint32_t { kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2 };

enum class SamplerState : uint32_t { AddressU, AddressV, MagFilter, MinFilter, MipFilter, Count };
enum TextureAddress : uint32_t { kAddressWrap = 1, kAddressMirror = 2, kAddressClamp = 3 };
// None on mag/min samples the nearest texel, as Point does.
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };

enum class TransformType : uint32_t { World, View, Projection };

// Flexible vertex format bits (Direct3D's codes; the game stores them).
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfXyzRhw = 0x004;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfPSize = 0x020;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfSpecular = 0x080;
constexpr uint32_t kFvfTex1 = 0x100;
constexpr uint32_t kFvfTexCountMask = 0xF00;
// The layouts the game uses.
constexpr uint32_t kFvfLit = 0x112;           // xyz, normal, uv (32 bytes)
constexpr uint32_t kFvfUnlit = 0x1C2;         // xyz, diffuse, specular, uv (28)
constexpr uint32_t kFvfTransformed = 0x144;   // xyzrhw, diffuse, uv (28)
constexpr uint32_t kFvfPointSprite = 0x162;   // xyz, psize, diffuse, uv (28)
constexpr uint32_t kFvfPosNormal = 0x012;     // xyz, normal (24)
// Bytes per vertex; 0 for a format the device cannot draw.
uint32_t FvfStride(uint32_t fvf);

// Texture formats by their Direct3D codes (files and settings carry them).
constexpr uint32_t kFmtA8R8G8B8 = 21;
constexpr uint32_t kFmtX8R8G8B8 = 22;
constexpr uint32_t kFmtR5G6B5 = 23;
constexpr uint32_t kFmtA4R4G4B4 = 26;
constexpr uint32_t kFmtD16 = 80;
// 4 for 21 and 22, 2 for 23 and 26, 0 otherwise.
uint32_t FormatBytesPerPixel(uint32_t format);

enum class IndexFormat : uint32_t { U16, U32 };

constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kClearZBuffer = 2;

struct ColorF {
    float r = 0, g = 0, b = 0, a = 0;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

// A light in world space; colours in 0..1.
struct Light {
    LightType type = LightType::Directional;
    ColorF diffuse, specular, ambient;
    Vec3 position;
    Vec3 direction{0, 0, 1};  // the way the light travels
    float range = 0, falloff = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
    float theta = 0, phi = 0;
};

struct Material {
    ColorF diffuse, ambient, specular, emissive;
    float power = 0;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// ---- resources ----

class GfxGarbage;  // where released GPU names wait for the main thread

// What a GPU name is, so the backend knows how to delete it.
enum GpuKind : int { kGpuTexture = 0, kGpuBuffer = 1, kGpuFramebuffer = 2, kGpuProgram = 3 };

class GfxResource {
public:
    GfxResource(const GfxResource&) = delete;
    GfxResource& operator=(const GfxResource&) = delete;
    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object at the last reference; returns the references left.
    uint32_t Release();

    // Backend bookkeeping (GL names); game code leaves these alone.
    uint32_t gpuName = 0;
    uint32_t gpuExtra = 0;  // a render target's framebuffer
    bool gpuDirty = true;   // CPU data changed since the last upload

protected:
    GfxResource(std::shared_ptr<GfxGarbage> garbage, GpuKind kind) : kind_(kind), garbage_(std::move(garbage)) {}
    virtual ~GfxResource();

private:
    std::atomic<uint32_t> refs_{1};
    GpuKind kind_;
    std::shared_ptr<GfxGarbage> garbage_;
};

class Texture : public GfxResource {
public:
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t Format() const { return format_; }
    bool IsRenderTarget() const { return renderTarget_; }

    // Texels of `rect` (null: all), rows `*pitch` bytes apart; null for a
    // render target or a rectangle outside the texture. Unlock marks the
    // texture for upload.
    uint8_t* Lock(const Rect* rect, uint32_t* pitch);
    void Unlock();
    // Copies a whole image of texels in the texture's format (rows top first).
    bool Upload(const void* texels, size_t bytes);
    const std::vector<uint8_t>& Texels() const { return texels_; }
    // The texel at (x, y) as 0xAARRGGBB (alpha 255 for formats without it).
    uint32_t TexelArgb(uint32_t x, uint32_t y) const;

private:
    friend class GfxDevice;
    Texture(std::shared_ptr<GfxGarbage> g, uint32_t w, uint32_t h, uint32_t format, bool renderTarget);
    uint32_t width_, height_, format_;
    bool renderTarget_;
    std::vector<uint8_t> texels_;
};

class VertexBuffer : public GfxResource {
public:
    uint32_t Size() const { return uint32_t(bytes_.size()); }
    uint32_t Fvf() const { return fvf_; }
    // size 0 means to the end; null when the range does not fit.
    void* Lock(uint32_t offset, uint32_t size);
    void Unlock();
    const uint8_t* Data() const { return bytes_.data(); }

private:
    friend class GfxDevice;
    VertexBuffer(std::shared_ptr<GfxGarbage> g, uint32_t bytes, uint32_t fvf);
    std::vector<uint8_t> bytes_;
    uint32_t fvf_;
};

class IndexBuffer : public GfxResource {
public:
    uint32_t Count() const { return count_; }
    IndexFormat Format() const { return format_; }
    uint32_t IndexSize() const { return format_ == IndexFormat::U16 ? 2 : 4; }
    // In indices; count 0 means to the end; null when the range does not fit.
    void* Lock(uint32_t first, uint32_t count);
    void Unlock();
    const uint8_t* Data() const { return bytes_.data(); }

private:
    friend class GfxDevice;
    IndexBuffer(std::shared_ptr<GfxGarbage> g, uint32_t count, IndexFormat format);
    std::vector<uint8_t> bytes_;
    uint32_t count_;
    IndexFormat format_;
};

// A GLSL 1.20 vertex program (no #version line: the device adds it). The
// source has its own `main`, reads `attribute vec3 a_position;`,
// `attribute vec3 a_normal;`, `attribute vec2 a_texcoord0;` and
// `uniform vec4 c[16];` (the constant registers, declared by the source),
// and writes gl_Position in Direct3D clip space (the device converts it),
// gl_FrontColor and gl_TexCoord[0]. The fragment side is the device's own
// stage-0 texturing. Fog is off while a program is bound.
class VertexProgram : public GfxResource {
public:
    const std::string& Source() const { return source_; }

private:
    friend class GfxDevice;
    VertexProgram(std::shared_ptr<GfxGarbage> g, std::string source)
        : GfxResource(std::move(g), kGpuProgram), source_(std::move(source)) {}
    std::string source_;
};

// ---- the device ----

struct PresentParams {
    uint32_t width = 640, height = 480;
    bool windowed = true;
    uint32_t backBufferFormat = kFmtX8R8G8B8;  // 22 or 23
    // Kept for the record (full screen with interval one); presentation
    // never waits for the display: the frame loop's clock paces the game.
    bool waitForVsync = false;
};

// What the device can do, in Direct3D's terms (versions as 0xMMmm).
struct GfxCaps {
    uint32_t vertexShaderVersion = 0;
    uint32_t pixelShaderVersion = 0;
    bool pointSize = false;  // per-vertex point size
};

// The last DrawPrimitiveUP of the null device (tests read the vertices).
struct GfxLastDraw {
    PrimitiveType type = PrimitiveType::PointList;
    uint32_t primitiveCount = 0;
    uint32_t fvf = 0;
    uint32_t stride = 0;
    std::vector<uint8_t> vertices;
};

// Counters the null backend (and the GL one) keep, for tests.
struct GfxStats {
    uint64_t draws = 0;         // draw calls of any kind
    uint64_t primitives = 0;    // primitives drawn
    uint64_t clears = 0;
    uint64_t presents = 0;
    uint64_t captures = 0;      // StretchRectFromBackBuffer
    uint64_t stateSets = 0;     // render, stage and sampler state calls
    uint64_t uploads = 0;       // textures and buffers sent to the GPU
    GfxLastDraw lastDraw;       // null device only
};

class GfxDevice {
public:
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    virtual bool IsNull() const = 0;
    // Human-readable renderer name ("null", or the GL renderer string).
    virtual std::string Description() const = 0;
    virtual GfxCaps Caps() const { return GfxCaps{}; }

    // Changes the back-buffer size and screen mode. False leaves the old one.
    virtual bool Reset(const PresentParams& params) = 0;
    const PresentParams& Params() const { return params_; }
    // GL contexts are never lost; kept for the callers' recovery path.
    bool TestCooperativeLevel() const { return true; }

    // ---- frame ----
    virtual void Clear(uint32_t flags, uint32_t argb, float z) = 0;
    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    // Shows the back buffer; never waits for the display unless the params
    // ask for it. The back buffer keeps its pixels.
    virtual void Present() = 0;
    // Waits until every command given so far has been carried out (profiling).
    virtual void Finish() {}

    // ---- state (stored here; backends read it when drawing) ----
    void SetRenderState(RenderState s, uint32_t value);
    void SetRenderStateF(RenderState s, float value);
    uint32_t GetRenderState(RenderState s) const { return renderStates_[size_t(s)]; }
    float GetRenderStateF(RenderState s) const;
    void SetTextureStageState(uint32_t stage, TextureStageState s, uint32_t value);  // stage 0 only
    uint32_t GetTextureStageState(uint32_t stage, TextureStageState s) const;
    void SetSamplerState(uint32_t sampler, SamplerState s, uint32_t value);  // sampler 0 only
    uint32_t GetSamplerState(uint32_t sampler, SamplerState s) const;

    void SetTransform(TransformType t, const Matrix& m);
    const Matrix& GetTransform(TransformType t) const { return transforms_[size_t(t)]; }
    void SetViewport(const Viewport& vp);
    const Viewport& GetViewport() const { return viewport_; }

    static constexpr uint32_t kMaxLights = 8;
    bool SetLight(uint32_t index, const Light& light);
    bool GetLight(uint32_t index, Light& out) const;
    bool LightEnable(uint32_t index, bool on);
    bool IsLightEnabled(uint32_t index) const;
    void SetMaterial(const Material& m);
    const Material& GetMaterial() const { return material_; }

    // Stage 0 only; null disables the stage (the vertex colour passes).
    void SetTexture(uint32_t stage, Texture* texture);
    Texture* GetTexture(uint32_t stage) const { return stage == 0 ? texture_ : nullptr; }
    void SetFVF(uint32_t fvf);
    uint32_t GetFVF() const { return fvf_; }
    // Null returns to fixed-function processing.
    void SetVertexProgram(VertexProgram* program);
    VertexProgram* GetVertexProgram() const { return program_; }
    // Constant registers c[start .. start + count4 - 1], four floats each.
    static constexpr uint32_t kMaxConstants = 16;
    bool SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4);
    const float* GetVertexShaderConstants() const { return constants_; }

    // ---- resources ----
    Texture* CreateTexture(uint32_t width, uint32_t height, uint32_t format);
    Texture* CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format);
    VertexBuffer* CreateVertexBuffer(uint32_t bytes, uint32_t fvf);
    IndexBuffer* CreateIndexBuffer(uint32_t count, IndexFormat format);
    // Compiles at once (main thread); null with `errors` filled on failure.
    virtual VertexProgram* CreateVertexProgram(const std::string& glsl, std::string* errors) = 0;

    // ---- drawing ----
    // Vertices of the current FVF from memory, `stride` bytes apart.
    void DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride);
    void DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertex, uint32_t vertexCount, uint32_t primitiveCount,
                                const void* indices, IndexFormat format, const void* vertices, uint32_t stride);
    void SetStreamSource(VertexBuffer* vb, uint32_t stride);
    void SetIndices(IndexBuffer* ib);
    void DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    // Index i refers to vertex baseVertex + indices[startIndex + i].
    void DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t startIndex, uint32_t primitiveCount);

    // ---- back buffer ----
    // Copies the back buffer (or `srcRect` of it) into a render target,
    // scaled to `dstRect` (null: the whole target), nearest texel. Rows keep
    // their order, so v = 0 of the target is the top of the screen.
    virtual bool StretchRectFromBackBuffer(const Rect* srcRect, Texture* target, const Rect* dstRect) = 0;
    // The back buffer as 0xAARRGGBB words, top row first.
    virtual bool ReadBackBuffer(std::vector<uint32_t>& argb, uint32_t& width, uint32_t& height) = 0;
    // A render target's pixels, top row first.
    virtual bool ReadRenderTarget(Texture* target, std::vector<uint32_t>& argb) = 0;

    const GfxStats& Stats() const { return stats_; }
    void ResetStats() { stats_ = GfxStats(); }

protected:
    explicit GfxDevice(const PresentParams& params);
    // Backend hooks.
    virtual void DrawUser(PrimitiveType type, uint32_t primitiveCount, const uint8_t* vertices, uint32_t vertexCount,
                          uint32_t stride, const void* indices, IndexFormat indexFormat, uint32_t indexCount) = 0;
    virtual void DrawBuffered(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount, int32_t baseVertex,
                              uint32_t startIndex, bool indexed) = 0;
    virtual void OnTransformChanged(TransformType) {}
    VertexProgram* NewVertexProgram(const std::string& source) { return new VertexProgram(garbage_, source); }
    // Deletes GPU names released since the last call (main thread).
    void CollectGarbage();
    virtual void DeleteGpuNames(const std::vector<std::pair<int, uint32_t>>&) {}

    PresentParams params_;
    GfxStats stats_;
    std::shared_ptr<GfxGarbage> garbage_;
    uint32_t renderStates_[size_t(RenderState::Count)] = {};
    uint32_t stageStates_[size_t(TextureStageState::Count)] = {};
    uint32_t samplerStates_[size_t(SamplerState::Count)] = {};
    Matrix transforms_[3];
    Viewport viewport_;
    Light lights_[kMaxLights];
    bool lightSet_[kMaxLights] = {};
    bool lightOn_[kMaxLights] = {};
    Material material_;
    Texture* texture_ = nullptr;  // held reference
    uint32_t fvf_ = 0;
    VertexProgram* program_ = nullptr;  // held reference
    float constants_[kMaxConstants * 4] = {};
    VertexBuffer* stream_ = nullptr;  // held reference
    uint32_t streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;  // held reference
};

// The GL device on the window's context, or the null device when the window
// is a null window (headless). Null on failure, with `error` filled.
std::unique_ptr<GfxDevice> CreateGfxDevice(Window* window, const PresentParams& params, std::string* error);
// A null device on its own (tests).
std::unique_ptr<GfxDevice> CreateNullGfxDevice(const PresentParams& params);

// 24-bit bottom-up BMP of ARGB pixels given top row first. Fails if the
// file cannot be written.
bool WriteBmpFile(const std::string& gamePath, const uint32_t* argb, uint32_t width, uint32_t height);

}  // namespace platform
