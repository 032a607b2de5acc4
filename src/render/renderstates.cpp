// Render-state setters of the renderer and the INVISIBLE vertex program.
// Each setter remembers its mode and always reaches the device (no
// comparison with the remembered mode: callers rely on the full state).
#include "foundation/consolehooks.h"
#include "render/bitmapcontroller.h"

using platform::Matrix;
using platform::RenderState;

namespace {

// The INVISIBLE program: each vertex samples the screen captured behind it
// (capture target 1) at its own screen position, pushed against its world
// normal by a hundredth of the screen, so the object looks like a lens.
// c0-c3: transpose(world x view x projection); c4-c7: transpose(world);
// c8: (0.5, -0.5, 1, -0.01); c9: the part of the texture the capture fills.
const char* const kInvisibleShader = R"(
uniform vec4 c[16];
attribute vec3 a_position;
attribute vec3 a_normal;
void main() {
    vec4 v0 = vec4(a_position, 1.0);
    vec4 r0 = vec4(dot(v0, c[0]), dot(v0, c[1]), dot(v0, c[2]), dot(v0, c[3]));
    gl_Position = r0;
    gl_FrontColor = vec4(c[8].z);
    vec2 s = r0.xy / r0.w;
    s = (s * c[8].xy + c[8].x) * c[9].xy;
    vec2 r1 = vec2(dot(a_normal, c[4].xyz), dot(a_normal, c[5].xyz));
    gl_TexCoord[0] = vec4(r1 * c[8].w + s, 0.0, 1.0);
}
)";

// Lines are dropped when no console hook is installed.
void Print(const char* line) {
    if (g_ConsolePrint) g_ConsolePrint(line);
}

// A null colour gives the default ColorF, and alpha is always 0.
platform::ColorF Rgb0(const platform::Vec3* v) {
    return v ? platform::ColorF{v->x, v->y, v->z, 0.0f} : platform::ColorF{};
}

// Colours with alpha 0, falloff 1, everything else zero.
platform::Light MakeLight(platform::LightType type, const platform::Vec3* diffuse, const platform::Vec3* specular,
                          const platform::Vec3* ambient) {
    platform::Light l;
    l.type = type;
    l.diffuse = Rgb0(diffuse);
    l.specular = Rgb0(specular);
    l.ambient = Rgb0(ambient);
    l.direction = platform::Vec3();
    l.falloff = 1.0f;
    return l;
}

}  // namespace

// Prints its start message even without a device. Any earlier program is released before a new one
// is compiled, so calling this again replaces it.
bool CBitmapController::CreateInvisibleShader() {
    Print("Creating INVISIBLE Vertex Shader.");
    if (!m_Device) return false;
    if (m_InvisibleShader) {
        m_InvisibleShader->Release();
        m_InvisibleShader = nullptr;
    }
    std::string errors;
    m_InvisibleShader = m_Device->CreateVertexProgram(kInvisibleShader, &errors);
    if (!m_InvisibleShader) {
        Print(" -> Failed to Compile.");
        // The compiler's message is printed as one more console line, after the failure line.
        if (!errors.empty()) Print(errors.c_str());
        return false;
    }
    Print(" -> Success.");
    return true;
}

// Modes 0–3 choose a fixed-function vertex format, and only mode 0 turns lighting on. Without a
// device they still report success. An unknown mode changes nothing and also returns true.
bool CBitmapController::SetVertexMode(int mode) {
    platform::GfxDevice* d = m_Device.get();
    switch (mode) {
        case 0:
        case 1:
        case 2:
        case 3: {
            static const uint32_t kFvf[4] = {platform::kFvfLit, platform::kFvfUnlit, platform::kFvfTransformed,
                                             platform::kFvfPointSprite};
            if (!d) return true;
            d->SetRenderState(RenderState::Lighting, mode == 0 ? 1 : 0);
            d->SetVertexProgram(nullptr);
            d->SetFVF(kFvf[mode]);
            return true;
        }
        case 4: {
            // Mode 4 alone can fail. Without a device or compiled program it returns false and
            // leaves the previous vertex state in place.
            if (!d || !m_InvisibleShader) return false;
            m_InvisibleUsed = 1;
            // The screen is captured into target 1 only while m_InvisibleCaptured is zero. The
            // capture is then bound as the texture the program samples.
            if (!m_InvisibleCaptured) CaptureScreen(1);
            d->SetTexture(0, m_Capture[1]);
            using platform::TransformType;
            // The current world transform is read here, so mode 4 must be set after the object's
            // world matrix. A world matrix changed later is not seen by the constants.
            const Matrix& w = d->GetTransform(TransformType::World);
            const Matrix wvp = platform::MatrixMultiply(
                platform::MatrixMultiply(w, d->GetTransform(TransformType::View)),
                d->GetTransform(TransformType::Projection));
            // Transposing puts one matrix column in each constant register, matching the program's
            // dot(v0, c[i]) rows.
            const Matrix t0 = platform::MatrixTranspose(wvp);
            const Matrix t1 = platform::MatrixTranspose(w);
            d->SetVertexShaderConstantF(0, &t0.m[0][0], 4);
            d->SetVertexShaderConstantF(4, &t1.m[0][0], 4);
            // The program computes s × (0.5, -0.5) + 0.5, mapping clip space -1…1 to texture 0…1
            // with y flipped, so s = (1, 1) gives (1, 0). The -0.01 scales the normal offset, and
            // z = 1 gives a white vertex colour.
            const float c8[4] = {0.5f, -0.5f, 1.0f, -0.01f};
            const float c9[4] = {1.0f, 1.0f, 0.0f, 0.0f};
            d->SetVertexShaderConstantF(8, c8, 1);
            d->SetVertexShaderConstantF(9, c9, 1);
            d->SetRenderState(RenderState::Lighting, 0);
            d->SetVertexProgram(m_InvisibleShader);
            // The lit format carries the position and normal the program reads.
            d->SetFVF(platform::kFvfLit);
            return true;
        }
        default: return true;
    }
}

void CBitmapController::SetBlendMode(int mode) {
    // The mode is stored even without a device. An out-of-range mode only disables blending.
    m_BlendMode = mode;
    platform::GfxDevice* d = m_Device.get();
    if (!d) return;
    struct Row {
        uint32_t src, dest, alphaOp;
    };
    // The rows are: 0 alpha blend, 1 additive, 2 inverse of destination, 3 multiply with
    // destination. Row 1's alpha operation keeps only its first argument instead of modulating.
    static const Row kRows[4] = {
        {platform::kBlendSrcAlpha, platform::kBlendInvSrcAlpha, platform::kTopModulate},
        {platform::kBlendOne, platform::kBlendOne, platform::kTopSelectArg1},
        {platform::kBlendInvDestColor, platform::kBlendZero, platform::kTopModulate},
        {platform::kBlendDestColor, platform::kBlendZero, platform::kTopModulate},
    };
    if (mode < 0 || mode > 3) {
        d->SetRenderState(RenderState::AlphaBlendEnable, 0);
        return;
    }
    d->SetRenderState(RenderState::AlphaBlendEnable, 1);
    d->SetRenderState(RenderState::SrcBlend, kRows[mode].src);
    d->SetRenderState(RenderState::DestBlend, kRows[mode].dest);
    d->SetTextureStageState(0, platform::TextureStageState::AlphaOp, kRows[mode].alphaOp);
}

void CBitmapController::SetZMode(int mode) {
    m_ZMode = mode;
    platform::GfxDevice* d = m_Device.get();
    // Depth tables: 0 neither, 1 test and write, 2 test only, 3 write only. An out-of-range mode
    // is stored but leaves the device as it was.
    if (!d || mode < 0 || mode > 3) return;
    static const uint8_t kWrite[4] = {0, 1, 0, 1};
    static const uint8_t kTest[4] = {0, 1, 1, 0};
    d->SetRenderState(RenderState::ZWriteEnable, kWrite[mode]);
    d->SetRenderState(RenderState::ZEnable, kTest[mode]);
}

void CBitmapController::SetCullMode(int flag) {
    m_CullFlag = flag;
    // Only flag 1 culls, using counter-clockwise culling. Any other value turns culling off.
    if (m_Device) m_Device->SetRenderState(RenderState::CullMode, flag == 1 ? platform::kCullCCW : platform::kCullNone);
}

void CBitmapController::SetFillMode(int mode) {
    m_FillMode = mode;
    if (!m_Device) return;
    // Only 0 and 1 reach the device. Other values are stored without changing the fill.
    if (mode == 0) m_Device->SetRenderState(RenderState::FillMode, platform::kFillSolid);
    if (mode == 1) m_Device->SetRenderState(RenderState::FillMode, platform::kFillWireframe);
}

void CBitmapController::SetLighting(int on) {
    // Unlike the other setters, lighting is not remembered, and only 0 or 1 are applied.
    if (m_Device && (on == 0 || on == 1)) m_Device->SetRenderState(RenderState::Lighting, uint32_t(on));
}

void CBitmapController::SetCullFill(int blend, int z, int cull, int fill, int vertexMode, int fog) {
    SetBlendMode(blend);
    SetZMode(z);
    SetCullMode(cull);
    SetFillMode(fill);
    // The vertex mode comes after the blend, depth, cull and fill states because it also sets
    // lighting: mode 0 leaves lighting on.
    SetVertexMode(vertexMode);
    SetFog(fog);
}

void CBitmapController::SetFog(int on) {
    m_FogEnabled = on;
    platform::GfxDevice* d = m_Device.get();
    if (!d) return;
    // A start and end of both 0 mean no fog range, so fog stays off even when asked for.
    if (!on || (m_FogStart == 0.0f && m_FogEnd == 0.0f)) {
        d->SetRenderState(RenderState::FogEnable, 0);
        return;
    }
    d->SetRenderStateF(RenderState::FogStart, m_FogStart);
    d->SetRenderStateF(RenderState::FogEnd, m_FogEnd);
    d->SetRenderState(RenderState::FogVertexMode, platform::kFogLinear);
    d->SetRenderState(RenderState::FogEnable, 1);
    // Fog takes the clear colour, so distant geometry fades into the background.
    d->SetRenderState(RenderState::FogColor, m_ClearColor);
}

void CBitmapController::SetFogRange(float start, float end) {
    m_FogStart = start;
    m_FogEnd = end;
    // A 0, 0 range is stored but leaves the device's range as it was. The next SetFog(1) then
    // turns fog off.
    if (!m_Device || (start == 0.0f && end == 0.0f)) return;
    m_Device->SetRenderStateF(RenderState::FogStart, start);
    m_Device->SetRenderStateF(RenderState::FogEnd, end);
}

void CBitmapController::SetTextureFilter(int mode) {
    m_SamplerMode = mode;
    platform::GfxDevice* d = m_Device.get();
    if (!d || mode < 0 || mode > 2) return;
    // Mode 0 is unfiltered with wrap, 1 is linear with clamp, and 2 is linear with wrap. Other
    // modes are stored only.
    const uint32_t address = mode == 1 ? platform::kAddressClamp : platform::kAddressWrap;
    const uint32_t filter = mode == 0 ? platform::kFilterNone : platform::kFilterLinear;
    d->SetSamplerState(0, platform::SamplerState::AddressU, address);
    d->SetSamplerState(0, platform::SamplerState::AddressV, address);
    d->SetSamplerState(0, platform::SamplerState::MagFilter, filter);
    d->SetSamplerState(0, platform::SamplerState::MinFilter, filter);
}

void CBitmapController::SetMaterial(float a, float r, float g, float b) {
    if (!m_Device) return;
    platform::Material m;
    // One colour fills diffuse, ambient and emissive, and the other fields keep their defaults.
    m.diffuse = m.ambient = m.emissive = platform::ColorF{r, g, b, a};
    m_Device->SetMaterial(m);
}

void CBitmapController::SetPointLight(int index, const platform::Vec3* diffuse, const platform::Vec3* specular,
                                      const platform::Vec3* ambient, const platform::Vec3* position, float range) {
    if (!m_Device || index < 0) return;
    platform::Light l = MakeLight(platform::LightType::Point, diffuse, specular, ambient);
    if (position) l.position = *position;
    l.range = range;
    // Only the linear attenuation term is non-zero.
    l.attenuation0 = 0.0f;
    l.attenuation1 = 0.01f;
    l.attenuation2 = 0.0f;
    // The light is enabled only when the device accepts it.
    if (m_Device->SetLight(uint32_t(index), l)) m_Device->LightEnable(uint32_t(index), true);
}

void CBitmapController::SetDirectionalLight(int index, const platform::Vec3* diffuse, const platform::Vec3* specular,
                                            const platform::Vec3* ambient, const platform::Vec3* direction) {
    if (!m_Device || index < 0) return;
    platform::Light l = MakeLight(platform::LightType::Directional, diffuse, specular, ambient);
    if (direction) l.direction = *direction;
    if (m_Device->SetLight(uint32_t(index), l)) m_Device->LightEnable(uint32_t(index), true);
}

Matrix PerspectiveMatrix(float fieldOfView, float aspect) {
    // The field of view is in units of pi, so 0.25 gives a quarter pi. The near plane is 0.1 and
    // the far plane 5000.
    return platform::MatrixPerspectiveFovLH(fieldOfView * platform::kPi, aspect, 0.1f, 5000.0f);
}

void CBitmapController::SetProjection(float fieldOfView, float aspect) {
    if (!m_Device) return;
    m_Device->SetTransform(platform::TransformType::Projection, PerspectiveMatrix(fieldOfView, aspect));
}

void CBitmapController::SetSceneProjection(float zoom) {
    // Zoom divides the field of view, so a zoom of 2 halves the angle, and zero or negative zoom
    // counts as 1. The matrix is stored so ApplySceneProjection can restore it after SetProjection
    // replaces it.
    m_SceneProjection = PerspectiveMatrix(g_RendererFieldOfView / (zoom > 0.0f ? zoom : 1.0f), g_RendererAspect);
    ApplySceneProjection();
}

void CBitmapController::ApplySceneProjection() {
    if (m_Device) m_Device->SetTransform(platform::TransformType::Projection, m_SceneProjection);
}
