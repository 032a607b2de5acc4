// The renderer's device and frame: settings, creation with its log lines,
// targets, reset, presentation, captures and the screenshot.
#include "render/bitmapcontroller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/consolehooks.h"
#include "engine/frameloop.h"
#include "engine/task.h"
#include "foundation/keyvalue.h"
#include "foundation/log.h"
#include "foundation/util.h"
#include "platform/media/sprite.h"
#include "platform/sys/files.h"
#include "platform/video/window.h"

// Nonzero makes SetPresentParameters ask for full screen; zero keeps the window and the desktop's
// format.
uint8_t g_RendererFullScreen = 0;
// CreateDevice tests only the kVertexProcessingSoftware bit here, and only to choose the ST/L or
// HT/L log line.
uint32_t g_RendererBehaviorFlags = kVertexProcessingHardware;
// CreateDevice accepts only kFmtX8R8G8B8 or kFmtR5G6B5; any other value makes it return false.
uint32_t g_RendererFrameBufferFormat = platform::kFmtR5G6B5;
uint32_t g_RendererTextureFormat = platform::kFmtA8R8G8B8;
// 1 waits for vsync, and only in full screen; any other value, or a window, presents without
// waiting.
uint8_t g_RendererIntervalMethod = 1;
uint8_t g_RendererFrameRateLimit = 1;
int32_t g_RendererFrameDropMethod = 1;
// Passed by Initialize to CreateDevice as the aspect of the projection, whose field of view is
// pi/4.
float g_RendererAspect = 4.0f / 3.0f;
float g_RendererFieldOfView = 0.5f;
// Truncated to whole pixels for the size of capture target 0, so 1024.0 gives a 1024x1024 target.
float g_RenderTargetWidth = 1024.0f;
float g_RenderTargetHeight = 1024.0f;
uint8_t g_ShowBoundingEdges = 0;

CBitmapController* g_BitmapController = nullptr;

namespace {

const char* const kEngineLog = "log\\torvi.txt";

// Each call becomes one line of the engine log, the newline added here.
void Log(const char* line) {
    std::string text(line);
    text += "\n";
    WriteLogLine(kEngineLog, text);
}

// Dropped when no console hook is installed.
void Print(const char* line) {
    if (g_ConsolePrint) g_ConsolePrint(line);
}

// Tasks reach the device's view and world transforms through this.
class RendererTaskTarget final : public ITaskRenderTarget {
public:
    // Does not own the device; ReleaseDevice uninstalls the target before the device goes, so the
    // pointer never outlives it.
    explicit RendererTaskTarget(platform::GfxDevice* d) : device_(d) {}
    platform::GfxDevice* Device() const { return device_; }
    Matrix GetViewTransform() override { return device_->GetTransform(platform::TransformType::View); }
    void SetWorldTransform(const Matrix& world) override {
        device_->SetTransform(platform::TransformType::World, world);
    }

private:
    platform::GfxDevice* device_;
};

// Owns the one installed target; g_TaskRenderTarget points into it while it is installed.
std::unique_ptr<RendererTaskTarget> g_TaskTarget;

void InstallTaskTarget(platform::GfxDevice* device) {
    // The global is cleared while it still points at the old target, before the reset below frees
    // that target.
    if (g_TaskRenderTarget == g_TaskTarget.get()) g_TaskRenderTarget = nullptr;
    g_TaskTarget = std::make_unique<RendererTaskTarget>(device);
    g_TaskRenderTarget = g_TaskTarget.get();
}

// Only the device that installed the target takes it away.
void UninstallTaskTarget(platform::GfxDevice* device) {
    // A release of some other device leaves the current target in place.
    if (!g_TaskTarget || g_TaskTarget->Device() != device) return;
    // A global pointing at something other than this target is left alone.
    if (g_TaskRenderTarget == g_TaskTarget.get()) g_TaskRenderTarget = nullptr;
    g_TaskTarget.reset();
}

bool g_DialogMode = false;

}  // namespace

// Null when no controller exists, as well as when it has no device.
platform::GfxDevice* GetRendererDevice() { return g_BitmapController ? g_BitmapController->GetDevice() : nullptr; }

CBitmapController::CBitmapController() = default;

CBitmapController::~CBitmapController() { ReleaseDevice(); }

// Targets go first, since ReleaseTargets uses the device to unbind a capture; the task target is
// removed before the device is freed; m_Ready is cleared last.
void CBitmapController::ReleaseDevice() {
    ReleaseTargets();
    if (m_InvisibleShader) {
        m_InvisibleShader->Release();
        m_InvisibleShader = nullptr;
    }
    if (m_Device) UninstallTaskTarget(m_Device.get());
    m_Device.reset();
    m_Ready = 0;
}

bool CBitmapController::Initialize(platform::Window* window) {
    {
        // The inner scope closes the settings file before the device is made; ModelQuality is 0
        // when absent.
        CKeyValueFile ini("torvi.ini");
        m_ModelQuality = ini.GetInt("ModelQuality", 0);
    }
    return CreateDevice(window, g_ScreenWidth, g_ScreenHeight, g_RendererAspect, g_RendererFrameBufferFormat,
                        g_RendererIntervalMethod, g_RendererFrameRateLimit, g_RendererBehaviorFlags);
}

bool CBitmapController::CreateDevice(platform::Window* window, int width, int height, float aspect,
                                     uint32_t frameBufferFormat, uint8_t intervalMethod, uint8_t frameRateLimit,
                                     uint32_t behaviorFlags) {
    // Every failure after this point logs "Failed", frees whatever was made and forgets the
    // window.
    auto fail = [this]() {
        Log(" -> Failed.");
        ReleaseDevice();
        m_Window = nullptr;
        return false;
    };
    Log("Create Direct3D9 Object.");
    if (!window) return fail();
    m_Window = window;
    Log(" -> Finished.");

    Log("Enumerate Display Modes.");
    // Only two formats are accepted; any other returns false without a "Failed" line.
    if (frameBufferFormat == platform::kFmtX8R8G8B8) {
        Log(" -> Using 32bpp.");
    } else if (frameBufferFormat == platform::kFmtR5G6B5) {
        Log(" -> Using 16bpp.");
    } else {
        ReleaseDevice();
        m_Window = nullptr;
        return false;
    }
    const std::vector<platform::DisplayMode> modes = platform::ListDisplayModes();
    if (modes.empty()) return fail();
    // The search keeps the lowest refresh rate that is 0 or at least 60 for the configured size; a
    // mode that lowers it logs "Selected", so modes listed at 75 then 60 log it twice, while 60
    // then 75 log it once.
    int best = 0xFFFF;
    for (const platform::DisplayMode& m : modes) {
        char line[96];
        std::snprintf(line, sizeof line, " %dx%d %dhz %u", m.width, m.height, m.refreshRate, frameBufferFormat);
        Log(line);
        // Only logged: the device takes the configured size whatever the display offers.
        if (m.width == width && m.height == height && (m.refreshRate == 0 || m.refreshRate >= 60) &&
            m.refreshRate < best) {
            best = m.refreshRate;
            Log(" -> Selected.");
        }
    }
    Log(" -> Finished.");

    Log("Initialize Direct3D9 Device (Primary).");
    // The present parameters are stored in m_PresentParams, which Reset and Present reuse later.
    SetPresentParameters(&m_PresentParams, width, height, frameBufferFormat, intervalMethod);
    Log((behaviorFlags & kVertexProcessingSoftware) ? " -> Using ST/L." : " -> Using HT/L.");
    std::string error;
    ReleaseDevice();  // a second creation lets go of the first device first
    m_Device = platform::CreateGfxDevice(window, m_PresentParams, &error);
    if (!m_Device) {
        if (!error.empty()) std::fprintf(stderr, "renderer: %s\n", error.c_str());
        return fail();
    }
    // Installed only after creation succeeds, so a failed creation leaves no target pointing at a
    // freed device.
    InstallTaskTarget(m_Device.get());

    CreateInvisibleShader();
    const platform::GfxCaps caps = m_Device->Caps();
    Log(" -> Finished.");

    Log("List Caps.");
    char line[64];
    // The version packs the major number in the high byte and the minor in the low one: 0x0300 is
    // logged as 3.0.
    std::snprintf(line, sizeof line, " %u.%u - Vertex Shader Version", (caps.vertexShaderVersion >> 8) & 255,
                  caps.vertexShaderVersion & 255);
    Log(line);
    std::snprintf(line, sizeof line, " %u.%u - Pixel Shader Version", (caps.pixelShaderVersion >> 8) & 255,
                  caps.pixelShaderVersion & 255);
    Log(line);
    std::snprintf(line, sizeof line, " %s - PSIZE Function", caps.pointSize ? "OK" : "NG");
    Log(line);

    Log("Initialize Render States.");
    // Without both capture targets the whole creation fails and the device is released.
    if (!CreateTargets()) return fail();
    m_Device->SetRenderState(platform::RenderState::SpecularEnable, 0);
    SetFog(0);
    // A left-handed perspective with a near plane at 0.1 and a far plane at 5000.
    m_Device->SetTransform(platform::TransformType::Projection,
                           platform::MatrixPerspectiveFovLH(platform::kPi / 4, aspect, 0.1f, 5000.0f));
    SetTextureFilter(0);
    Log(" -> Finished.");
    // Set only once every step has succeeded.
    m_Ready = 1;
    (void)frameRateLimit;  // the frame loop reads it from the setting
    return true;
}

void CBitmapController::SetPresentParameters(platform::PresentParams* out, int width, int height, uint32_t format,
                                             uint8_t intervalMethod) {
    *out = platform::PresentParams();
    // A zero or negative size becomes 1, so the device never gets an empty back buffer.
    out->width = uint32_t(width > 0 ? width : 1);
    out->height = uint32_t(height > 0 ? height : 1);
    if (g_RendererFullScreen) {
        out->windowed = false;
        out->backBufferFormat = format;
        out->waitForVsync = intervalMethod == 1;
    } else {
        // Windowed: the desktop's format.
        out->windowed = true;
        // The format argument is used only in full screen; a window always gets kFmtX8R8G8B8.
        out->backBufferFormat = platform::kFmtX8R8G8B8;
        out->waitForVsync = false;
    }
}

bool CBitmapController::CreateTargets() {
    if (!m_Device) return false;
    // Requires a device; a second call replaces the sprite batch and captures rather than keeping
    // the old ones.
    ReleaseTargets();  // a second call replaces the targets instead of leaking them
    platform::GfxDevice* d = m_Device.get();
    m_Sprite = std::make_unique<platform::SpriteBatch>(d);

    const platform::Vec3 diffuse(0.75f, 0.75f, 0.75f), specular(1, 1, 1), ambient(0.5f, 0.5f, 0.5f),
        direction(0.25f, 0, 0.75f);
    // Light 0 is the one directional light set up here.
    SetDirectionalLight(0, &diffuse, &specular, &ambient, &direction);

    const uint32_t tw = uint32_t(g_RenderTargetWidth), th = uint32_t(g_RenderTargetHeight);
    m_Capture[0] = d->CreateRenderTarget(tw, th, platform::kFmtR5G6B5);
    // A fixed 256x256 target, filled by CaptureScreen(1) for the invisible effect.
    m_Capture[1] = d->CreateRenderTarget(256, 256, platform::kFmtR5G6B5);
    // Both captures exist or neither: one failing releases the other.
    if (!m_Capture[0] || !m_Capture[1]) {
        ReleaseTargets();
        return false;
    }
    // The first clear is skipped on a frame being dropped, as every draw call here is.
    if (!g_DropFrame) d->Clear(platform::kClearTarget | platform::kClearZBuffer, m_ClearColor, 1.0f);

    using platform::RenderState;
    d->SetRenderStateF(RenderState::PointSizeMin, 0.0f);
    d->SetRenderStateF(RenderState::PointScaleA, 0.0f);
    d->SetRenderStateF(RenderState::PointScaleB, 0.0f);
    d->SetRenderStateF(RenderState::PointScaleC, 1.0f);
    d->SetTextureStageState(0, platform::TextureStageState::AlphaArg1, platform::kTaTexture);
    d->SetTextureStageState(0, platform::TextureStageState::AlphaArg2, platform::kTaDiffuse);
    d->SetRenderState(RenderState::Lighting, 1);
    d->SetRenderState(RenderState::MultisampleAntialias, 0);
    d->SetRenderState(RenderState::CullMode, platform::kCullCCW);
    // The members set next to the device states record what was set, to be kept in step whenever
    // those states are changed.
    m_CullFlag = 1;
    d->SetRenderState(RenderState::FillMode, platform::kFillSolid);
    m_FillMode = 0;
    d->SetRenderState(RenderState::ShadeMode, platform::kShadeGouraud);
    // Depth testing and depth writes both start off.
    d->SetRenderState(RenderState::ZWriteEnable, 0);
    d->SetRenderState(RenderState::ZEnable, 0);
    m_ZMode = 0;
    return true;
}

void CBitmapController::ReleaseTargets() {
    // Release is called only on targets that exist, and each slot is nulled so a second call does
    // nothing.
    for (platform::Texture*& t : m_Capture) {
        if (t) t->Release();
        t = nullptr;
    }
    if (m_Device) {
        // The device must not keep a released capture bound.
        if (m_Device->GetTexture(0) && m_Device->GetTexture(0)->IsRenderTarget()) m_Device->SetTexture(0, nullptr);
    }
    m_Sprite.reset();
}

platform::Texture* CBitmapController::GetCaptureTexture(int index) const {
    // Any index but 0 or 1 gives null.
    return index == 0 || index == 1 ? m_Capture[index] : nullptr;
}

void CBitmapController::Reset() {
    Print("CBitmapController::Reset()");
    if (!m_Device) return;
    const uint32_t format = m_PresentParams.backBufferFormat;
    // The parameters are rebuilt from the current screen size even while suspended, keeping the
    // existing back buffer format, so EndUpdate resets to the latest size.
    SetPresentParameters(&m_PresentParams, g_ScreenWidth, g_ScreenHeight, format, g_RendererIntervalMethod);
    if (m_Suspended) return;
    ReleaseTargets();
    // On failure the targets stay released and m_Lost makes Present try the reset again.
    if (!m_Device->Reset(m_PresentParams)) {
        Print(" -> Failure.");
        m_Lost = 1;
        return;
    }
    Print(" -> Success.");
    m_Lost = 0;
    // A successful reset needs the targets, projection and viewport made again.
    CreateTargets();
    ApplySceneProjection();
    m_Device->SetViewport(g_Viewport);
}

void CBitmapController::EndUpdate() {
    // Ends the suspension and applies the stored parameters through Reset.
    m_Suspended = 0;
    Reset();
}

void CBitmapController::Clear() {
    if (!m_Device || g_DropFrame) return;
    m_Device->Clear(platform::kClearTarget | platform::kClearZBuffer, m_ClearColor, 1.0f);
}

void CBitmapController::ClearZ() {
    if (!m_Device || g_DropFrame) return;
    m_Device->Clear(platform::kClearZBuffer, 0, 1.0f);
}

void CBitmapController::BeginScene() {
    if (!m_Device || g_DropFrame) return;
    // Cleared every scene, so the invisible capture is taken at most once per frame before it is
    // used.
    m_InvisibleCaptured = 0;
    m_Device->BeginScene();
}

void CBitmapController::EndScene() {
    if (m_Device && !g_DropFrame) m_Device->EndScene();
}

void CBitmapController::Present() {
    if (!m_Device || g_DropFrame) return;
    m_Device->Present();
    // A reset that failed leaves the device without its targets: try again.
    if (m_Lost || !m_Device->TestCooperativeLevel()) {
        ReleaseTargets();
        if (!m_Device->Reset(m_PresentParams)) return;
        m_Lost = 0;
        CreateTargets();
        ApplySceneProjection();
        m_Device->SetViewport(g_Viewport);
    }
}

void CBitmapController::SetClearColor(int r, int g, int b) {
    // Packs an opaque ARGB colour, each part masked to its low 8 bits: 255, 128, 0 gives
    // 0xFFFF8000, and 256 becomes 0.
    m_ClearColor = 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

void CBitmapController::UpdateScreenEffects() {
    // Each step counts down and flips the phase, so a counter of 3 flips it three times and then
    // stops.
    if (m_FlashCounter > 0) {
        --m_FlashCounter;
        m_FlashPhase = !m_FlashPhase;
    }
}

void CBitmapController::CaptureScreen(int target) {
    if (!m_Device || g_DropFrame) return;
    if (target == 1) {
        // The whole back buffer is stretched into the 256x256 target; the flag is set only when
        // the copy succeeds.
        if (m_Capture[1] && m_Device->StretchRectFromBackBuffer(nullptr, m_Capture[1], nullptr))
            m_InvisibleCaptured = 1;
        return;
    }
    if (!m_Capture[0]) return;
    // With a 1280x960 screen and a 1024x1024 target, source and destination both become 1024x960,
    // so the copy is not scaled.
    platform::Rect dst{0, 0, g_ScreenWidth, g_ScreenHeight};
    // A screen larger than the target keeps what fits.
    dst.right = std::min(dst.right, int(m_Capture[0]->Width()));
    dst.bottom = std::min(dst.bottom, int(m_Capture[0]->Height()));
    const platform::Rect src{0, 0, dst.right, dst.bottom};
    m_Device->StretchRectFromBackBuffer(&src, m_Capture[0], &dst);
}

void CBitmapController::CaptureForInvisible() {
    // Only captures when the invisible effect was used since the last capture, and clears that
    // request.
    if (!m_InvisibleUsed) return;
    m_InvisibleUsed = 0;
    CaptureScreen(1);
}

std::string CBitmapController::SaveSnapshot() {
    // An empty string means no file was written.
    if (!m_Device) return "";
    platform::MakeDirectory("snapshot");
    std::string stamp;
    GetTimeStamp(stamp);
    // Two shots in one second get their own names.
    std::string name = "snapshot\\" + stamp + ".bmp";
    // Names go from stamp_2 to stamp_999; past that no snapshot is taken.
    for (int i = 2; platform::PathExists(name); ++i) {
        if (i > 999) return "";
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%d", i);
        name = "snapshot\\" + stamp + suffix + ".bmp";
    }
    // The back buffer keeps the last drawn frame whole between steps; the
    // frame lock keeps a level load on another thread out while reading.
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    bool ok;
    // Reads under the frame lock when one exists, otherwise without it.
    if (g_FrameLock) {
        platform::LockGuard guard(*g_FrameLock);
        ok = m_Device->ReadBackBuffer(pixels, w, h);
    } else {
        ok = m_Device->ReadBackBuffer(pixels, w, h);
    }
    if (!ok || !platform::WriteBmpFile(name, pixels.data(), w, h)) return "";
    return name;
}

// Any value other than 0 or 1 leaves the mode unchanged.
void CBitmapController::SetDialogMode(int on) {
    // GL windows can always show other windows over them; only remembered.
    if (on == 1) g_DialogMode = true;
    if (on == 0) g_DialogMode = false;
}

platform::VertexBuffer* CBitmapController::CreateVertexBuffer(const void* data, uint32_t bytes) {
    // Null for no device, no data or zero bytes.
    if (!m_Device || !data || bytes == 0) return nullptr;
    platform::VertexBuffer* vb = m_Device->CreateVertexBuffer(bytes, platform::kFvfLit);
    if (!vb) return nullptr;
    void* p = vb->Lock(0, bytes);
    // A buffer that cannot be locked is released here, so the caller never gets one without its
    // data.
    if (!p) {
        vb->Release();
        return nullptr;
    }
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
}

// Frees the targets and shader but keeps the device, unlike ReleaseDevice.
void CBitmapController::Release() {
    Log("Release Direct3D9 Device.");
    ReleaseTargets();
    if (m_InvisibleShader) {
        m_InvisibleShader->Release();
        m_InvisibleShader = nullptr;
    }
    Log(" -> Finished.");
}
