// The OpenGL backend. Everything draws into a framebuffer object (the back
// buffer) whose row 0 is the top of the screen: the Direct3D clip space is
// mapped so that GL window coordinates equal Direct3D screen coordinates.
// That keeps captures, read-backs and screenshots in Direct3D's row order,
// and Present flips once while blitting to the window.
//
// The fixed-function pipeline the game asks for (lighting, vertex fog,
// stage-0 texturing) is one GLSL source driven by uniforms, so the
// formulas are Direct3D's and not the GL driver's. Each combination of
// switches in use is compiled as its own variant with the switches as
// constants: a software rasteriser then runs only the branch a draw takes
// for every pixel. The all-uniform program stays as the fallback.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/video/gfx.h"
#include "platform/video/gfx_internal.h"
#include "platform/video/window.h"
#include "platform/video/window_internal.h"

namespace platform {
namespace {

// Attribute slots shared by every program built here: LinkProgram binds each shader attribute name
// to its slot before linking, and SetAttributes points the vertex arrays at the same numbers, so
// all programs read one vertex layout.
enum Attr : GLuint { kAttrPosition = 0, kAttrNormal = 1, kAttrColor = 2, kAttrPSize = 4, kAttrTex0 = 5 };

// Pre-transformed vertices carry screen x, y, z in 0..1 and rhw in w. For a 640-wide buffer
// u_screen.x is 2/640, so x = 0 gives 0.5 * 2/640 - 1 = -1 + 1/640, the centre of pixel column 0;
// multiplying by w = 1/rhw keeps interpolation perspective-correct while the divide restores that
// position. Other vertices go through u_clip and, when lit, sum emissive, global ambient and, per
// light, attenuated ambient plus Lambert diffuse. Type 3 uses u_lightDir with no range or
// attenuation; other types are skipped beyond u_lightAtt.w. Fog with start 10, end 50 and depth 30
// gives 20/40 = 0.5.
const char* kFixedVertexShader = R"(
attribute vec4 a_position;
attribute vec3 a_normal;
attribute vec4 a_color0;
attribute float a_psize;
attribute vec2 a_texcoord0;
uniform int u_transformed;
uniform mat4 u_world;
uniform mat4 u_worldView;
uniform mat4 u_clip;
uniform mat3 u_normalMatrix;
uniform vec2 u_screen;
uniform int u_lighting;
uniform int u_hasNormal;
uniform int u_hasDiffuse;
uniform int u_hasPSize;
uniform vec4 u_matDiffuse;
uniform vec4 u_matAmbient;
uniform vec4 u_matEmissive;
uniform vec4 u_globalAmbient;
uniform int u_lightCount;
uniform int u_lightType[8];
uniform vec4 u_lightDiffuse[8];
uniform vec4 u_lightAmbient[8];
uniform vec3 u_lightPos[8];
uniform vec3 u_lightDir[8];
uniform vec4 u_lightAtt[8];
uniform int u_fog;
uniform float u_fogStart;
uniform float u_fogEnd;
uniform float u_pointSize;
void main() {
    // D3DCOLOR bytes arrive as B, G, R, A.
    vec4 vcol = u_hasDiffuse != 0 ? a_color0.zyxw : vec4(1.0);
    gl_FogFragCoord = 1.0;
    if (u_transformed != 0) {
        float w = a_position.w > 0.0 ? 1.0 / a_position.w : 1.0;
        vec2 ndc = (a_position.xy + 0.5) * u_screen - 1.0;
        gl_Position = vec4(ndc * w, (2.0 * a_position.z - 1.0) * w, w);
        gl_FrontColor = vcol;
    } else {
        vec4 p = vec4(a_position.xyz, 1.0);
        gl_Position = u_clip * p;
        vec4 color = vcol;
        if (u_lighting != 0) {
            vec3 wp = (u_world * p).xyz;
            vec3 n = u_hasNormal != 0 ? u_normalMatrix * a_normal : vec3(0.0);
            vec4 md = u_hasDiffuse != 0 ? vcol : u_matDiffuse;
            vec3 acc = u_matEmissive.rgb + u_globalAmbient.rgb * u_matAmbient.rgb;
            for (int i = 0; i < 8; ++i) {
                if (i >= u_lightCount) break;
                vec3 L = u_lightDir[i];
                float att = 1.0;
                if (u_lightType[i] != 3) {
                    vec3 d = u_lightPos[i] - wp;
                    float dist = length(d);
                    if (dist > u_lightAtt[i].w) continue;
                    L = dist > 0.0 ? d / dist : vec3(0.0);
                    float den = u_lightAtt[i].x + u_lightAtt[i].y * dist + u_lightAtt[i].z * dist * dist;
                    att = den > 0.0 ? 1.0 / den : 1.0;
                }
                acc += att * (u_matAmbient.rgb * u_lightAmbient[i].rgb +
                              md.rgb * u_lightDiffuse[i].rgb * max(dot(n, L), 0.0));
            }
            color = vec4(acc, md.a);
        }
        gl_FrontColor = clamp(color, 0.0, 1.0);
        if (u_fog != 0) {
            float z = abs((u_worldView * p).z);
            float range = u_fogEnd - u_fogStart;
            float f = abs(range) > 1e-6 ? (u_fogEnd - z) / range : (z >= u_fogEnd ? 0.0 : 1.0);
            gl_FogFragCoord = clamp(f, 0.0, 1.0);
        }
    }
    gl_TexCoord[0] = vec4(a_texcoord0, 0.0, 1.0);
    gl_PointSize = max(u_hasPSize != 0 ? a_psize : u_pointSize, 1.0);
}
)";

// Stage-0 combiner shared by all programs, fixed-function and vertex-program alike. Arg picks the
// texel for argument value 2 and the interpolated colour for anything else. Op keeps argument 1
// for 2, argument 2 for 3, their product for 4, their sum capped at 1 for 7, and the interpolated
// colour for any other value. Colour and alpha are combined separately, then joined: op 4 on texel
// (1, 0.5, 0, 1) and colour (0.5, 0.5, 0.5, 1) gives (0.5, 0.25, 0, 1). Fog mixes toward
// u_fogColor as gl_FogFragCoord falls: 1 leaves the colour, 0 gives pure fog colour.
const char* kFragmentShader = R"(
uniform sampler2D u_tex0;
uniform int u_texEnable;
uniform int u_colorOp;
uniform int u_colorArg1;
uniform int u_colorArg2;
uniform int u_alphaOp;
uniform int u_alphaArg1;
uniform int u_alphaArg2;
uniform int u_fogOn;
uniform vec3 u_fogColor;
vec4 Arg(int a, vec4 tex, vec4 dif) { return a == 2 ? tex : dif; }
vec4 Op(int o, vec4 a1, vec4 a2, vec4 dif) {
    if (o == 2) return a1;
    if (o == 3) return a2;
    if (o == 4) return a1 * a2;
    if (o == 7) return min(a1 + a2, vec4(1.0));
    return dif;
}
void main() {
    vec4 dif = gl_Color;
    vec4 c = dif;
    if (u_texEnable != 0) {
        vec4 tex = texture2D(u_tex0, gl_TexCoord[0].xy);
        vec4 rgb = Op(u_colorOp, Arg(u_colorArg1, tex, dif), Arg(u_colorArg2, tex, dif), dif);
        vec4 al = Op(u_alphaOp, Arg(u_alphaArg1, tex, dif), Arg(u_alphaArg2, tex, dif), dif);
        c = vec4(rgb.rgb, al.a);
    }
    if (u_fogOn != 0) c.rgb = mix(u_fogColor, c.rgb, gl_FogFragCoord);
    gl_FragColor = c;
}
)";

// What a program was last given, so unchanged transforms and lights are not
// sent (and the driver not re-validated) on every draw.
struct TransformInputs {
    // The matrices as the device holds them; UploadTransforms derives the world-view, clip and
    // normal matrices from these three.
    Matrix world, view, proj;
    // Viewport size with zero replaced by 1, the divisor of the half-pixel offset in the clip
    // matrix.
    float vw = 0, vh = 0;
    // Back-buffer size, from which u_screen is computed for pre-transformed vertices.
    uint32_t width = 0, height = 0;
};
// Every value the lighting uniforms are built from. Defaults are zero and PrepareDraw fills only
// the first count slots, so slots past count stay zero and the byte comparison with the cached
// copy sees only real changes.
struct LightInputs {
    GLint lighting = 0, count = 0;
    float matDiffuse[4] = {}, matAmbient[4] = {}, matEmissive[4] = {}, ambient[4] = {};
    GLint types[8] = {};
    // Per-light arrays indexed by packed slot; att holds attenuation0, attenuation1 and
    // attenuation2, then the range in its fourth element.
    float diff[8][4] = {}, ambl[8][4] = {}, pos[8][3] = {}, dir[8][3] = {}, att[8][4] = {};
};

// Per-program record kept in locations_: uniform locations plus the last transform and light
// inputs sent to that program, since GL uniforms belong to a program and are not shared between
// programs. The has flags start false, so the first draw with a program always uploads. A name the
// program does not declare, or a switch a variant has turned into a constant, gets location -1; GL
// ignores glUniform calls at -1, so PrepareDraw can set every uniform on any program.
struct Locations {
    bool hasTransforms = false, hasLights = false;
    TransformInputs transforms;
    LightInputs lights;
    GLint transformed, world, worldView, clip, normalMatrix, screen, lighting, hasNormal, hasDiffuse, hasPSize;
    GLint matDiffuse, matAmbient, matEmissive, globalAmbient, lightCount, lightType, lightDiffuse, lightAmbient;
    GLint lightPos, lightDir, lightAtt, fog, fogStart, fogEnd, pointSize;
    GLint tex0, texEnable, colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, fogOn, fogColor;
    // Looked up as "c" and "u_clipFix". The fixed-function sources declare neither, so both are -1
    // in those programs and only programs from CreateVertexProgram use them.
    GLint constants, clipFix;
};

// The switches a variant fixes, each in a few bits of the key.
struct VariantSwitch {
    // The name exactly as declared in the sources, which VariantSource searches for.
    const char* uniform;
    // Bit position and width of the value in the key. FixedVariant packs the key with the same
    // layout, so the two must change together.
    int shift, bits;
};
// u_fog (vertex) and u_fogOn (fragment) read the same bit because PrepareDraw always sets them
// alike. Ops get 3 bits for values up to 7, args get 2 bits for 0 or 2, and the light count gets 4
// bits from bit 21, enough for counts up to 15.
constexpr VariantSwitch kVariantSwitches[] = {
    {"u_transformed", 0, 1}, {"u_lighting", 1, 1}, {"u_hasNormal", 2, 1},  {"u_hasDiffuse", 3, 1},
    {"u_hasPSize", 4, 1},    {"u_fog", 5, 1},      {"u_fogOn", 5, 1},      {"u_texEnable", 6, 1},
    {"u_colorOp", 7, 3},     {"u_colorArg1", 10, 2}, {"u_colorArg2", 12, 2}, {"u_alphaOp", 14, 3},
    {"u_alphaArg1", 17, 2},  {"u_alphaArg2", 19, 2}, {"u_lightCount", 21, 4},
};

// Stage operations as the fragment source tells them apart.
uint32_t OpValue(uint32_t op) { return op == 2 || op == 3 || op == 4 || op == 7 ? op : 1; }
// ArgValue folds every non-texture argument to 0, and OpValue folds every unrecognised op to 1;
// both mean the interpolated colour in the fragment source. Colour args 0 and 1 therefore produce
// one key and one variant instead of two identical ones.
uint32_t ArgValue(uint32_t arg) { return arg == 2 ? 2 : 0; }

// The source with each switch's uniform made a constant of the key.
std::string VariantSource(const char* source, uint32_t key) {
    // Works on a copy. Each switch's declaration is rewritten in place, and one the source lacks
    // is left alone: u_fogOn is absent from the vertex source and u_fog from the fragment source.
    std::string s(source);
    for (const VariantSwitch& v : kVariantSwitches) {
        const std::string decl = std::string("uniform int ") + v.uniform + ";";
        // Matches the whole declaration text, spacing included, so changing a declaration's text
        // in either source stops that switch from being made constant.
        const size_t at = s.find(decl);
        if (at == std::string::npos) continue;
        // Masks the field out of the key. u_colorOp with shift 7 and 3 bits reads (key >> 7) & 7,
        // so key 0x200 yields u_colorOp = 4, letting the compiler drop the branches Op does not
        // take.
        const uint32_t value = (key >> v.shift) & ((1u << v.bits) - 1);
        s.replace(at, decl.size(), std::string("const int ") + v.uniform + " = " + std::to_string(value) + ";");
    }
    return s;
}

// Looks up every uniform that either source or a vertex-program wrapper may declare. Array
// uniforms are queried by base name, giving element 0, and glUniform*v with a count then fills
// consecutive elements from there.
Locations QueryLocations(GLuint p) {
    Locations l;
    auto u = [p](const char* n) { return glGetUniformLocation(p, n); };
    l.transformed = u("u_transformed");
    l.world = u("u_world");
    l.worldView = u("u_worldView");
    l.clip = u("u_clip");
    l.normalMatrix = u("u_normalMatrix");
    l.screen = u("u_screen");
    l.lighting = u("u_lighting");
    l.hasNormal = u("u_hasNormal");
    l.hasDiffuse = u("u_hasDiffuse");
    l.hasPSize = u("u_hasPSize");
    l.matDiffuse = u("u_matDiffuse");
    l.matAmbient = u("u_matAmbient");
    l.matEmissive = u("u_matEmissive");
    l.globalAmbient = u("u_globalAmbient");
    l.lightCount = u("u_lightCount");
    l.lightType = u("u_lightType");
    l.lightDiffuse = u("u_lightDiffuse");
    l.lightAmbient = u("u_lightAmbient");
    l.lightPos = u("u_lightPos");
    l.lightDir = u("u_lightDir");
    l.lightAtt = u("u_lightAtt");
    l.fog = u("u_fog");
    l.fogStart = u("u_fogStart");
    l.fogEnd = u("u_fogEnd");
    l.pointSize = u("u_pointSize");
    l.tex0 = u("u_tex0");
    l.texEnable = u("u_texEnable");
    l.colorOp = u("u_colorOp");
    l.colorArg1 = u("u_colorArg1");
    l.colorArg2 = u("u_colorArg2");
    l.alphaOp = u("u_alphaOp");
    l.alphaArg1 = u("u_alphaArg1");
    l.alphaArg2 = u("u_alphaArg2");
    l.fogOn = u("u_fogOn");
    l.fogColor = u("u_fogColor");
    l.constants = u("c");
    l.clipFix = u("u_clipFix");
    return l;
}

// Returns a compiled shader the caller owns, or 0 with the info log in *errors when errors is
// non-null; the failed shader is deleted first.
GLuint CompileShader(GLenum type, const std::string& src, std::string* errors) {
    GLuint s = glCreateShader(type);
    const char* text = src.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        // One byte short of the buffer, so a log of 2048 characters or more still ends with the
        // zero the buffer starts with.
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        if (errors) *errors = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Returns a linked program or 0, with the first compile or link log in *errors. Shaders are
// deleted on every path; after a successful link GL keeps them until the program itself is
// deleted.
GLuint LinkProgram(const std::string& vs, const std::string& fs, std::string* errors) {
    GLuint v = CompileShader(GL_VERTEX_SHADER, vs, errors);
    if (!v) return 0;
    GLuint f = CompileShader(GL_FRAGMENT_SHADER, fs, errors);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    // Bindings take effect only at link time, so they must precede glLinkProgram; they put every
    // program's attributes in the Attr slots.
    glBindAttribLocation(p, kAttrPosition, "a_position");
    glBindAttribLocation(p, kAttrNormal, "a_normal");
    glBindAttribLocation(p, kAttrColor, "a_color0");
    glBindAttribLocation(p, kAttrPSize, "a_psize");
    glBindAttribLocation(p, kAttrTex0, "a_texcoord0");
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
        if (errors) *errors = log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Direct3D blend factor to GL; any value not listed becomes GL_ONE.
GLenum GlBlend(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcColor: return GL_SRC_COLOR;
        case kBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha: return GL_DST_ALPHA;
        case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColor: return GL_DST_COLOR;
        case kBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

// Direct3D primitive type to GL mode; a value outside the enum draws triangles.
GLenum GlPrimitive(PrimitiveType t) {
    switch (t) {
        case PrimitiveType::PointList: return GL_POINTS;
        case PrimitiveType::LineList: return GL_LINES;
        case PrimitiveType::LineStrip: return GL_LINE_STRIP;
        case PrimitiveType::TriangleList: return GL_TRIANGLES;
        case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
        case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// Unpacks 0xAARRGGBB into red, green, blue and alpha floats in 0..1; 0x80FF0000 gives (1, 0, 0,
// 128/255 ≈ 0.502).
void ColorOf(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 255) / 255.0f;
    out[1] = float((argb >> 8) & 255) / 255.0f;
    out[2] = float(argb & 255) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

Matrix Mul(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }

// Turns the state GfxDevice records into GL calls at draw time. PrepareDraw picks a program and
// sends only changed transforms and lights, draws go into fbo_, and Present blits fbo_ to the
// window. Every GL call here needs ctx_ current on the calling thread.
class GlDevice final : public GfxDevice {
public:
    // Does no GL work; Init must succeed before any other call, as CreateGlDevice arranges.
    GlDevice(Window* window, SDL_Window* sdl, const PresentParams& p) : GfxDevice(p), window_(window), sdl_(sdl) {}

    ~GlDevice() override {
        // A null ctx_ means context creation failed, so there are no GL names to free. The context
        // is made current again because the names below belong to it.
        if (!ctx_) return;
        SDL_GL_MakeCurrent(sdl_, ctx_);
        // Resources that outlive the device keep dead names; drop ours.
        if (texture_) { texture_->Release(); texture_ = nullptr; }
        if (program_) { program_->Release(); program_ = nullptr; }
        if (stream_) { stream_->Release(); stream_ = nullptr; }
        if (indices_) { indices_->Release(); indices_ = nullptr; }
        // Called while the context is current and before it is deleted.
        CollectGarbage();
        // Keys whose variant failed to build map to ffProgram_; skipping them keeps that program
        // from being deleted more than once.
        for (const auto& [key, prog] : variants_)
            if (prog && prog != ffProgram_) glDeleteProgram(prog);
        if (ffProgram_) glDeleteProgram(ffProgram_);
        DestroyBackBuffer();
        SDL_GL_DeleteContext(ctx_);
    }

    // Asks SDL for a 2.1 compatibility context, whose built-ins (gl_FrontColor, gl_FogFragCoord,
    // gl_TexCoord) the #version 120 sources use. It then requires the version the driver reports
    // to be 3 or more. On any failure it returns false with *error set, leaving the destructor to
    // free what was made.
    bool Init(std::string* error) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        ctx_ = SDL_GL_CreateContext(sdl_);
        if (!ctx_) {
            if (error) *error = std::string("GL context: ") + SDL_GetError();
            return false;
        }
        SDL_GL_MakeCurrent(sdl_, ctx_);
        int major = 0;
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        // atoi reads the leading major number, so "4.6.0 ..." gives 4; a null string leaves 0 and
        // fails the check.
        if (version) major = std::atoi(version);
        if (major < 3) {
            if (error) *error = std::string("OpenGL 3.0 or later needed, have ") + (version ? version : "none");
            return false;
        }
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        description_ = std::string(renderer ? renderer : "OpenGL") + " / " + version;
        std::string err;
        ffProgram_ = LinkProgram(std::string("#version 120\n") + kFixedVertexShader,
                                 std::string("#version 120\n") + kFragmentShader, &err);
        if (!ffProgram_) {
            if (error) *error = "fixed-function program: " + err;
            return false;
        }
        // The fallback program's locations are needed as soon as a variant fails to build.
        locations_[ffProgram_] = QueryLocations(ffProgram_);
        // On success this leaves fbo_ bound, where every draw and clear goes.
        if (!CreateBackBuffer(params_, error)) return false;
        if (window_ && !params_.windowed) window_->SetFullscreen(true);
        SDL_GL_SetSwapInterval(0);  // never paced by the display
        // Rows are tightly packed for uploads and read-backs. A 3-texel R5G6B5 row is 6 bytes,
        // which the default 4-byte alignment would read as 8.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Lets gl_PointSize from the vertex source set the point size.
        glEnable(GL_PROGRAM_POINT_SIZE);
        // LEQUAL lets a second pass at the same depth pass the test.
        glDepthFunc(GL_LEQUAL);
        // Front faces are counter-clockwise in window coordinates, which the cull switch in
        // PrepareDraw relies on.
        glFrontFace(GL_CCW);
        return true;
    }

    bool IsNull() const override { return false; }
    std::string Description() const override { return description_; }
    GfxCaps Caps() const override { return GfxCaps{0x0200, 0x0200, true}; }

    // Accepts sizes from 1 to 8192 per side, as CreateGlDevice does. The old back buffer is
    // destroyed first; if the new one fails, one is rebuilt at the old params_ and false is
    // returned. params_ changes only on success. Either way the old contents are gone, since
    // CreateBackBuffer clears to black.
    bool Reset(const PresentParams& p) override {
        if (p.width == 0 || p.height == 0 || p.width > 8192 || p.height > 8192) return false;
        // Toggles fullscreen only when the windowed flag differs from the window's current state.
        if (window_ && window_->IsFullscreen() != !p.windowed) window_->SetFullscreen(!p.windowed);
        std::string err;
        DestroyBackBuffer();
        if (!CreateBackBuffer(p, &err)) {
            std::fprintf(stderr, "video: back buffer: %s\n", err.c_str());
            CreateBackBuffer(params_, nullptr);
            return false;
        }
        params_ = p;
        return true;
    }

    // The write masks are forced on because a draw may have left them off, and glClear honours
    // them. The depth mask stays on afterwards until PrepareDraw sets it again for a draw with
    // depth enabled.
    void Clear(uint32_t flags, uint32_t argb, float z) override {
        ++stats_.clears;
        GLbitfield bits = 0;
        if (flags & kClearTarget) {
            float c[4];
            ColorOf(argb, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearZBuffer) {
            glClearDepth(z);
            glDepthMask(GL_TRUE);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (!bits) return;
        // Clearing with no rectangles clears the viewport.
        glEnable(GL_SCISSOR_TEST);
        // Viewport coordinates are used as they are because row 0 of fbo_ is the top: a viewport
        // at (100, 50) of 200 by 100 clears x 100..299 and rows 50..149 from the top.
        glScissor(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
        glClear(bits);
        glDisable(GL_SCISSOR_TEST);
    }

    void BeginScene() override { CollectGarbage(); }
    void EndScene() override {}

    void Present() override {
        ++stats_.presents;
        // The frame fills the window as it really is, whatever SDL believes.
        int w = 0, h = 0;
        if (!QueryCurrentDrawableSize(&w, &h)) SDL_GL_GetDrawableSize(sdl_, &w, &h);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        // Equal sizes copy pixel for pixel with GL_NEAREST; a window of any other size is scaled
        // with GL_LINEAR.
        const bool same = w == int(params_.width) && h == int(params_.height);
        // Row 0 of the back buffer is the top; GL windows count from the bottom.
        glBlitFramebuffer(0, 0, GLint(params_.width), GLint(params_.height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(sdl_);
        // Draws go back to fbo_, since the blit left the window's framebuffer bound for drawing.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        CollectGarbage();
    }

    void Finish() override { glFinish(); }

    // Wraps the game's GLSL: its main is renamed, and a new main calls it and then moves the
    // Direct3D clip position into this backend's GL space. y is negated so row 0 is the top, and z
    // becomes 2z - w to map Direct3D's 0..w depth onto GL's -w..w. x and y shift by u_clipFix
    // times w, which is half a pixel after the divide: 1/640 in NDC on a 640-wide viewport, whose
    // 2 NDC units span 640 pixels. Returns nullptr with the log in *errors if compiling or linking
    // fails.
    VertexProgram* CreateVertexProgram(const std::string& glsl, std::string* errors) override {
        const std::string vs = "#version 120\n#define main torvi_program_main\n" + glsl +
                               "\n#undef main\nuniform vec4 u_clipFix;\nvoid main() {\n    torvi_program_main();\n"
                               "    vec4 p = gl_Position;\n"
                               "    gl_Position = vec4(p.x + p.w * u_clipFix.x, -p.y + p.w * u_clipFix.y, "
                               "2.0 * p.z - p.w, p.w);\n}\n";
        GLuint p = LinkProgram(vs, std::string("#version 120\n") + kFragmentShader, errors);
        if (!p) return nullptr;
        locations_[p] = QueryLocations(p);
        VertexProgram* vp = NewVertexProgram(glsl);
        vp->gpuName = p;
        // The GL program is already built from glsl, so nothing is left to do at draw time.
        vp->gpuDirty = false;
        return vp;
    }

    // Copies a back-buffer rectangle into a render-target texture, scaled with GL_NEAREST when the
    // sizes differ. Null rectangles mean the whole surface; rectangles must be non-empty and
    // inside their surfaces, or false is returned. Rows are copied in order, so the target's row 0
    // is the top, as in fbo_.
    bool StretchRectFromBackBuffer(const Rect* srcRect, Texture* target, const Rect* dstRect) override {
        if (!target || !target->IsRenderTarget()) return false;
        Rect s{0, 0, int(params_.width), int(params_.height)};
        if (srcRect) s = *srcRect;
        Rect d{0, 0, int(target->Width()), int(target->Height())};
        if (dstRect) d = *dstRect;
        if (!Inside(s, params_.width, params_.height) || !Inside(d, target->Width(), target->Height())) return false;
        if (!PrepareTarget(target)) return false;
        ++stats_.captures;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->gpuExtra);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return true;
    }

    // Fills argb with the back buffer row by row from the top, as Direct3D orders it. GL_BGRA with
    // GL_UNSIGNED_INT_8_8_8_8_REV stores each pixel as one 0xAARRGGBB value regardless of byte
    // order, and the final glGetError reports this read alone.
    bool ReadBackBuffer(std::vector<uint32_t>& argb, uint32_t& width, uint32_t& height) override {
        width = params_.width;
        height = params_.height;
        argb.assign(size_t(width) * height, 0);
        ClearGlErrors();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
        for (uint32_t& p : argb) p |= 0xFF000000u;  // the back buffer has no alpha
        return glGetError() == GL_NO_ERROR;
    }

    // Same layout as ReadBackBuffer, for a render target. PrepareTarget creates the texture on
    // first use, so a target never written reads back as opaque black. The framebuffer binding
    // returns to fbo_ afterwards.
    bool ReadRenderTarget(Texture* target, std::vector<uint32_t>& argb) override {
        if (!target || !target->IsRenderTarget() || !PrepareTarget(target)) return false;
        argb.assign(size_t(target->Width()) * target->Height(), 0);
        ClearGlErrors();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->gpuExtra);
        glReadPixels(0, 0, GLsizei(target->Width()), GLsizei(target->Height()), GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return glGetError() == GL_NO_ERROR;
    }

protected:
    // Draws from client memory. Both buffer bindings are cleared so GL takes the vertex and index
    // pointers as addresses rather than offsets into a buffer. Indexed draws use indexCount;
    // others draw vertexCount vertices from vertex 0.
    void DrawUser(PrimitiveType type, uint32_t, const uint8_t* vertices, uint32_t vertexCount, uint32_t stride,
                  const void* indices, IndexFormat indexFormat, uint32_t indexCount) override {
        if (!PrepareDraw()) return;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        SetAttributes(vertices, stride);
        if (indices)
            glDrawElements(GlPrimitive(type), GLsizei(indexCount),
                           indexFormat == IndexFormat::U16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
        else
            glDrawArrays(GlPrimitive(type), 0, GLsizei(vertexCount));
    }

    // Draws from the stream_ buffer and, when indexed, indices_, uploading either only if it is
    // marked dirty. Vertex attributes are offsets into the bound buffer, so SetAttributes gets a
    // null base.
    void DrawBuffered(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount, int32_t baseVertex,
                      uint32_t startIndex, bool indexed) override {
        if (!PrepareDraw()) return;
        UploadBuffer(stream_, GL_ARRAY_BUFFER, stream_->Data(), stream_->Size());
        SetAttributes(nullptr, streamStride_);
        const GLsizei n = GLsizei(VertexCountFor(type, primitiveCount));
        if (indexed) {
            UploadBuffer(indices_, GL_ELEMENT_ARRAY_BUFFER, indices_->Data(), indices_->Count() * indices_->IndexSize());
            const bool u16 = indices_->Format() == IndexFormat::U16;
            // The index offset is in bytes: startIndex 30 with 16-bit indices starts 60 bytes in,
            // and baseVertex is added to every index fetched.
            glDrawElementsBaseVertex(GlPrimitive(type), n, u16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(uintptr_t(startIndex) * indices_->IndexSize()),
                                     baseVertex);
        } else {
            glDrawArrays(GlPrimitive(type), GLint(startVertex), n);
        }
        // Unbinds so later client-memory pointers are not read as buffer offsets.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    // Frees GL names handed over by tag. A deleted program's cached locations and inputs are
    // dropped too, because GL may give the same name to a later program, which would otherwise
    // skip its first uploads.
    void DeleteGpuNames(const std::vector<std::pair<int, uint32_t>>& names) override {
        for (const auto& [kind, name] : names) {
            GLuint n = name;
            switch (kind) {
                case kGpuTexture: glDeleteTextures(1, &n); break;
                case kGpuBuffer: glDeleteBuffers(1, &n); break;
                case kGpuFramebuffer: glDeleteFramebuffers(1, &n); break;
                case kGpuProgram:
                    glDeleteProgram(n);
                    locations_.erase(n);
                    break;
                default: break;
            }
        }
    }

private:
    // An error left by an earlier call must not fail a read-back.
    static void ClearGlErrors() {
        // Bounded at 16 calls so the loop ends even if glGetError keeps returning errors.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
    }

    // Rectangles are half-open: {0, 0, 640, 480} fits a 640 by 480 surface, right = 641 does not,
    // and left equal to right is rejected as empty.
    static bool Inside(const Rect& r, uint32_t w, uint32_t h) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int(w) &&
               r.bottom <= int(h);
    }

    // Builds fbo_ with a colour renderbuffer and a 16-bit depth renderbuffer; the colour buffer is
    // RGB565 for an R5G6B5 back buffer and RGB8 otherwise, neither with alpha. On success fbo_
    // stays bound and both buffers are cleared to opaque black and depth 1. An incomplete
    // framebuffer is torn down and false is returned.
    bool CreateBackBuffer(const PresentParams& p, std::string* error) {
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colorRb_);
        glGenRenderbuffers(1, &depthRb_);
        glBindRenderbuffer(GL_RENDERBUFFER, colorRb_);
        glRenderbufferStorage(GL_RENDERBUFFER, p.backBufferFormat == kFmtR5G6B5 ? GL_RGB565 : GL_RGB8,
                              GLsizei(p.width), GLsizei(p.height));
        glBindRenderbuffer(GL_RENDERBUFFER, depthRb_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, GLsizei(p.width), GLsizei(p.height));
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRb_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRb_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            if (error) *error = "back-buffer framebuffer incomplete";
            DestroyBackBuffer();
            return false;
        }
        // Scissor is turned off so the clear covers the whole buffer, not the last viewport.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return true;
    }

    // Binds the window's framebuffer before deleting and zeroes the names, so calling it twice, or
    // on a half-built buffer, deletes nothing twice.
    void DestroyBackBuffer() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        if (colorRb_) glDeleteRenderbuffers(1, &colorRb_);
        if (depthRb_) glDeleteRenderbuffers(1, &depthRb_);
        fbo_ = colorRb_ = depthRb_ = 0;
    }

    // Maps a Direct3D surface format to the GL internal format and the client layout of the
    // texels. With the _REV packed types each texel is read as one native integer in Direct3D's
    // bit order, so 0xAARRGGBB and 0xARGB data upload as stored. X8R8G8B8 keeps no alpha, and any
    // unlisted format is treated as 32-bit with alpha.
    static void TexFormat(uint32_t format, GLint& internal, GLenum& fmt, GLenum& type) {
        switch (format) {
            case kFmtX8R8G8B8: internal = GL_RGB8; fmt = GL_BGRA; type = GL_UNSIGNED_INT_8_8_8_8_REV; break;
            case kFmtA4R4G4B4: internal = GL_RGBA4; fmt = GL_BGRA; type = GL_UNSIGNED_SHORT_4_4_4_4_REV; break;
            case kFmtR5G6B5: internal = GL_RGB565; fmt = GL_RGB; type = GL_UNSIGNED_SHORT_5_6_5; break;
            default: internal = GL_RGBA8; fmt = GL_BGRA; type = GL_UNSIGNED_INT_8_8_8_8_REV; break;
        }
    }

    // Gives a render target its texture and framebuffer once, storing them in gpuName and
    // gpuExtra; later calls return true at once. The level count is capped at 0 so the
    // single-level texture is complete without mipmaps, and a complete target starts as opaque
    // black. fbo_ is bound again before returning.
    bool PrepareTarget(Texture* t) {
        if (t->gpuName && t->gpuExtra) return true;
        GLint internal;
        GLenum fmt, type;
        TexFormat(t->Format(), internal, fmt, type);
        GLuint tex = 0, fb = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(t->Width()), GLsizei(t->Height()), 0, fmt, type, nullptr);
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        t->gpuName = tex;
        t->gpuExtra = fb;
        t->gpuDirty = false;
        return ok;
    }

    // Binds texture t on the active unit, uploading a plain texture's texels when gpuDirty is set,
    // which it always is for a newly named texture. Wrap and filter are set on every bind because
    // GL keeps them per texture object while the game sets them per sampler, so one texture drawn
    // under two sampler states needs both. Clamp and mirror map to their GL modes and anything
    // else repeats; only linear filtering maps to GL_LINEAR.
    void BindTexture(Texture* t) {
        if (t->IsRenderTarget()) {
            PrepareTarget(t);
            glBindTexture(GL_TEXTURE_2D, t->gpuName);
        } else {
            if (!t->gpuName) {
                GLuint n = 0;
                glGenTextures(1, &n);
                t->gpuName = n;
                t->gpuDirty = true;
            }
            glBindTexture(GL_TEXTURE_2D, t->gpuName);
            if (t->gpuDirty) {
                GLint internal;
                GLenum fmt, type;
                TexFormat(t->Format(), internal, fmt, type);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
                glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(t->Width()), GLsizei(t->Height()), 0, fmt, type,
                             t->Texels().data());
                t->gpuDirty = false;
                ++stats_.uploads;
            }
        }
        auto wrap = [](uint32_t a) -> GLint {
            return a == kAddressClamp ? GL_CLAMP_TO_EDGE : a == kAddressMirror ? GL_MIRRORED_REPEAT : GL_REPEAT;
        };
        auto filter = [](uint32_t f) -> GLint { return f == kFilterLinear ? GL_LINEAR : GL_NEAREST; };
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(samplerStates_[size_t(SamplerState::AddressU)]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(samplerStates_[size_t(SamplerState::AddressV)]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(samplerStates_[size_t(SamplerState::MagFilter)]));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(samplerStates_[size_t(SamplerState::MinFilter)]));
    }

    // Names a buffer on first use and uploads all of data whenever gpuDirty is set. The buffer is
    // left bound to target, which the draw that follows reads from.
    void UploadBuffer(GfxResource* r, GLenum target, const void* data, size_t bytes) {
        if (!r->gpuName) {
            GLuint n = 0;
            glGenBuffers(1, &n);
            r->gpuName = n;
            r->gpuDirty = true;
        }
        glBindBuffer(target, r->gpuName);
        if (r->gpuDirty) {
            glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
            r->gpuDirty = false;
            ++stats_.uploads;
        }
    }

    // Vertex arrays from memory (base non-null) or the bound buffer (offsets).
    void SetAttributes(const uint8_t* base, uint32_t stride) {
        // Attribute offsets within a vertex; an offset below 0 means the format lacks that
        // element.
        const FvfLayout l = ParseFvf(fvf_);
        auto at = [base](int off) { return static_cast<const void*>(base + off); };
        glEnableVertexAttribArray(kAttrPosition);
        // Pre-transformed vertices have x, y, z and rhw, others only x, y, z; the shader's w then
        // defaults to 1.
        glVertexAttribPointer(kAttrPosition, l.transformed ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(l.position));
        // An absent element is disabled and given a constant: normal (0, 0, 0), white colour,
        // point size 1, texture coordinate (0, 0).
        auto optional = [&](GLuint attr, int off, GLint size, GLenum type, GLboolean norm, float d0, float d1, float d2,
                            float d3) {
            if (off >= 0) {
                glEnableVertexAttribArray(attr);
                glVertexAttribPointer(attr, size, type, norm, GLsizei(stride), at(off));
            } else {
                glDisableVertexAttribArray(attr);
                glVertexAttrib4f(attr, d0, d1, d2, d3);
            }
        };
        optional(kAttrNormal, l.normal, 3, GL_FLOAT, GL_FALSE, 0, 0, 0, 1);
        // Four normalised bytes, so 255 reads as 1.0.
        optional(kAttrColor, l.diffuse, 4, GL_UNSIGNED_BYTE, GL_TRUE, 1, 1, 1, 1);
        optional(kAttrPSize, l.psize, 1, GL_FLOAT, GL_FALSE, 1, 0, 0, 1);
        optional(kAttrTex0, l.tex0, 2, GL_FLOAT, GL_FALSE, 0, 0, 0, 1);
    }

    // Applies the recorded state for the coming draw and returns false, skipping the draw, when
    // the vertex format is invalid. It binds fbo_, picks a vertex program or a fixed-function
    // variant, and sets raster state and viewport. Transforms and lights are sent only when they
    // differ from what that program last got; fog and stage 0 are sent on every draw.
    bool PrepareDraw() {
        const FvfLayout l = ParseFvf(fvf_);
        if (!l.valid) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        // A vertex program serves only untransformed vertices; pre-transformed ones always take
        // the fixed-function path.
        const bool useProgram = program_ && program_->gpuName && !l.transformed;
        const uint32_t* rs = renderStates_;
        auto state = [rs](RenderState s) { return rs[size_t(s)]; };
        auto statef = [this](RenderState s) { return GetRenderStateF(s); };
        // Linear vertex fog on view depth, never on pre-transformed vertices
        // or under a vertex program.
        const bool fog = !useProgram && !l.transformed && state(RenderState::FogEnable) &&
                         state(RenderState::FogVertexMode) == kFogLinear;
        const uint32_t colorOp = stageStates_[size_t(TextureStageState::ColorOp)];
        // Stage 0 samples only when a texture is set and its colour op is not disabled.
        const bool textured = texture_ && colorOp != kTopDisable;
        int lightCount = 0;
        for (uint32_t i = 0; i < kMaxLights; ++i)
            if (lightOn_[i]) ++lightCount;
        const GLuint prog = useProgram ? program_->gpuName : FixedVariant(l, fog, textured, lightCount);
        glUseProgram(prog);
        Locations& u = locations_[prog];

        // Raster state.
        if (state(RenderState::ZEnable)) {
            // The depth write mask is changed only with depth testing on; with it off, no depth is
            // written anyway.
            glEnable(GL_DEPTH_TEST);
            glDepthMask(state(RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        if (state(RenderState::AlphaBlendEnable)) {
            glEnable(GL_BLEND);
            glBlendFunc(GlBlend(state(RenderState::SrcBlend)), GlBlend(state(RenderState::DestBlend)));
        } else {
            glDisable(GL_BLEND);
        }
        // GL window coordinates equal Direct3D's screen coordinates here, so
        // a triangle clockwise on screen has a positive GL area (GL's CCW).
        switch (state(RenderState::CullMode)) {
            // Direct3D's CCW mode culls faces that are counter-clockwise on screen, which GL calls
            // back faces here; CW culls GL's front faces.
            case kCullCCW: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
            case kCullCW: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
            default: glDisable(GL_CULL_FACE); break;
        }
        const uint32_t fill = state(RenderState::FillMode);
        glPolygonMode(GL_FRONT_AND_BACK, fill == kFillWireframe ? GL_LINE : fill == kFillPoint ? GL_POINT : GL_FILL);

        // Viewport: pre-transformed vertices address the whole back buffer.
        if (l.transformed) {
            // u_screen is derived from the back-buffer size, so the viewport must span the whole
            // buffer for the pixel mapping to hold.
            glViewport(0, 0, GLsizei(params_.width), GLsizei(params_.height));
            glDepthRange(0.0, 1.0);
        } else {
            // viewport_.y counts from the top and is used directly, since the clip matrix already
            // puts row 0 at the top.
            glViewport(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
            glDepthRange(viewport_.minZ, viewport_.maxZ);
        }
        // Zero-sized viewports count as 1 so the half-pixel terms 1/vw and 1/vh stay finite.
        const float vw = float(viewport_.width ? viewport_.width : 1), vh = float(viewport_.height ? viewport_.height : 1);

        // Transforms (raw Direct3D matrices: GLSL's M * v is then v * M).
        TransformInputs ti;
        ti.world = transforms_[size_t(TransformType::World)];
        ti.view = transforms_[size_t(TransformType::View)];
        ti.proj = transforms_[size_t(TransformType::Projection)];
        ti.vw = vw;
        ti.vh = vh;
        ti.width = params_.width;
        ti.height = params_.height;
        // Compares the raw bytes with what this program last received; only a difference re-sends
        // the matrices.
        if (!u.hasTransforms || std::memcmp(&ti, &u.transforms, sizeof ti) != 0) {
            u.transforms = ti;
            u.hasTransforms = true;
            UploadTransforms(u, ti);
        }
        // Sent on every draw. In a variant these are constants, and the calls land on location -1.
        glUniform1i(u.transformed, l.transformed ? 1 : 0);
        glUniform1i(u.hasNormal, l.normal >= 0);
        glUniform1i(u.hasDiffuse, l.diffuse >= 0);
        glUniform1i(u.hasPSize, l.psize >= 0);
        glUniform1f(u.pointSize, statef(RenderState::PointSize));

        // Lighting: the enabled lights packed to the front, in world space.
        LightInputs li;
        li.lighting = state(RenderState::Lighting) ? 1 : 0;
        // Copies 16 bytes starting at r, relying on r, g, b and a being four consecutive floats.
        std::memcpy(li.matDiffuse, &material_.diffuse.r, 16);
        std::memcpy(li.matAmbient, &material_.ambient.r, 16);
        std::memcpy(li.matEmissive, &material_.emissive.r, 16);
        ColorOf(state(RenderState::Ambient), li.ambient);
        for (uint32_t i = 0; i < kMaxLights; ++i) {
            if (!lightOn_[i]) continue;
            const Light& L = lights_[i];
            // Enabled lights fill slots in order: with lights 0 and 3 on, they become slots 0 and
            // 1 and count is 2.
            const int n = li.count++;
            li.types[n] = GLint(L.type);
            std::memcpy(li.diff[n], &L.diffuse.r, 16);
            std::memcpy(li.ambl[n], &L.ambient.r, 16);
            li.pos[n][0] = L.position.x;
            li.pos[n][1] = L.position.y;
            li.pos[n][2] = L.position.z;
            // The shader's L points from the surface toward the light, so a directional light's
            // direction is negated and normalised.
            const Vec3 toward = Vec3Normalized(-L.direction);
            li.dir[n][0] = toward.x;
            li.dir[n][1] = toward.y;
            li.dir[n][2] = toward.z;
            li.att[n][0] = L.attenuation0;
            li.att[n][1] = L.attenuation1;
            li.att[n][2] = L.attenuation2;
            li.att[n][3] = L.range;
        }
        // Lights, material and ambient go out together, only when any of them changed for this
        // program.
        if (!u.hasLights || std::memcmp(&li, &u.lights, sizeof li) != 0) {
            u.lights = li;
            u.hasLights = true;
            glUniform1i(u.lighting, li.lighting);
            glUniform4fv(u.matDiffuse, 1, li.matDiffuse);
            glUniform4fv(u.matAmbient, 1, li.matAmbient);
            glUniform4fv(u.matEmissive, 1, li.matEmissive);
            glUniform4fv(u.globalAmbient, 1, li.ambient);
            glUniform1i(u.lightCount, li.count);
            glUniform1iv(u.lightType, kMaxLights, li.types);
            glUniform4fv(u.lightDiffuse, kMaxLights, &li.diff[0][0]);
            glUniform4fv(u.lightAmbient, kMaxLights, &li.ambl[0][0]);
            glUniform3fv(u.lightPos, kMaxLights, &li.pos[0][0]);
            glUniform3fv(u.lightDir, kMaxLights, &li.dir[0][0]);
            glUniform4fv(u.lightAtt, kMaxLights, &li.att[0][0]);
        }

        // The vertex and fragment fog switches always match, which is why a variant key keeps one
        // bit for both.
        glUniform1i(u.fog, fog ? 1 : 0);
        glUniform1i(u.fogOn, fog ? 1 : 0);
        glUniform1f(u.fogStart, statef(RenderState::FogStart));
        glUniform1f(u.fogEnd, statef(RenderState::FogEnd));
        float fc[4];
        ColorOf(state(RenderState::FogColor), fc);
        glUniform3f(u.fogColor, fc[0], fc[1], fc[2]);

        // Stage 0.
        glActiveTexture(GL_TEXTURE0);
        if (textured) BindTexture(texture_);
        glUniform1i(u.tex0, 0);
        glUniform1i(u.texEnable, textured ? 1 : 0);
        // Raw stage values reach the all-uniform programs; Op and Arg read any value they do not
        // know as the interpolated colour.
        glUniform1i(u.colorOp, GLint(colorOp));
        glUniform1i(u.colorArg1, GLint(stageStates_[size_t(TextureStageState::ColorArg1)]));
        glUniform1i(u.colorArg2, GLint(stageStates_[size_t(TextureStageState::ColorArg2)]));
        glUniform1i(u.alphaOp, GLint(stageStates_[size_t(TextureStageState::AlphaOp)]));
        glUniform1i(u.alphaArg1, GLint(stageStates_[size_t(TextureStageState::AlphaArg1)]));
        glUniform1i(u.alphaArg2, GLint(stageStates_[size_t(TextureStageState::AlphaArg2)]));

        // Only vertex programs have the constants array and the half-pixel offset their wrapper
        // uses.
        if (useProgram) {
            glUniform4fv(u.constants, kMaxConstants, constants_);
            glUniform4f(u.clipFix, 1.0f / vw, 1.0f / vh, 0, 0);
        }
        return true;
    }

    // The matrices of a draw, as the fixed-function source reads them.
    static void UploadTransforms(const Locations& u, const TransformInputs& t) {
        const Matrix &world = t.world, &view = t.view, &proj = t.proj;
        const float vw = t.vw, vh = t.vh;
        const Matrix worldView = Mul(world, view);
        // With row vectors, toGl turns a Direct3D clip position (x, y, z, w) into (x + w/vw, -y +
        // w/vh, 2z - w, w), the same mapping as the vertex-program wrapper. y is flipped so row 0
        // is the top, depth 0..w is stretched to -w..w, and x and y shift by half a pixel.
        Matrix toGl;
        toGl.m[1][1] = -1;
        toGl.m[2][2] = 2;
        toGl.m[3][0] = 1.0f / vw;  // half a pixel: Direct3D samples pixel centres at integers
        toGl.m[3][1] = 1.0f / vh;
        toGl.m[3][2] = -1;
        // World, view, projection, then toGl, applied in that order to a row vector.
        const Matrix clip = Mul(Mul(worldView, proj), toGl);
        glUniformMatrix4fv(u.world, 1, GL_FALSE, &world.m[0][0]);
        glUniformMatrix4fv(u.worldView, 1, GL_FALSE, &worldView.m[0][0]);
        glUniformMatrix4fv(u.clip, 1, GL_FALSE, &clip.m[0][0]);
        Matrix inv;
        // A singular world matrix falls back to the default Matrix for normals rather than failing
        // the draw.
        if (!MatrixInverse(world, inv)) inv = Matrix();
        const Matrix it = MatrixTranspose(inv);
        // nm is the inverse transpose laid out row by row. GL reads it as columns, so the shader's
        // u_normalMatrix * n equals Direct3D's row vector n times the inverse transpose of world,
        // keeping normals perpendicular to scaled surfaces.
        const float nm[9] = {it.m[0][0], it.m[0][1], it.m[0][2], it.m[1][0], it.m[1][1],
                             it.m[1][2], it.m[2][0], it.m[2][1], it.m[2][2]};
        glUniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, nm);
        // For 640 by 480 this is (0.003125, 0.0041667), the NDC width of one pixel on each axis.
        glUniform2f(u.screen, 2.0f / float(t.width), 2.0f / float(t.height));
    }

    // The fixed-function program for this draw's switches, compiled the
    // first time they are met; the uniform-driven one if that fails.
    GLuint FixedVariant(const FvfLayout& l, bool fog, bool textured, int lightCount) {
        // Pre-transformed vertices are never lit by the shader, so lighting counts as off and such
        // draws do not split by the Lighting state.
        const bool lit = !l.transformed && renderStates_[size_t(RenderState::Lighting)] != 0;
        // Bits follow kVariantSwitches, and the normal bit is set only when lit, since only
        // lighting reads normals. An untransformed, lit draw with normals and diffuse, no point
        // size or fog, two lights and no texture gives 2 | 4 | 8 | 2 << 21 = 0x40000E.
        uint32_t key = (l.transformed ? 1u : 0u) | (lit ? 1u : 0u) << 1 | (lit && l.normal >= 0 ? 1u : 0u) << 2 |
                       (l.diffuse >= 0 ? 1u : 0u) << 3 | (l.psize >= 0 ? 1u : 0u) << 4 | (fog ? 1u : 0u) << 5;
        if (lit) key |= uint32_t(lightCount) << 21;
        // Stage fields stay 0 when untextured, so stage settings do not split untextured draws.
        if (textured) {
            auto stage = [this](TextureStageState s) { return stageStates_[size_t(s)]; };
            key |= 1u << 6 | OpValue(stage(TextureStageState::ColorOp)) << 7 |
                   ArgValue(stage(TextureStageState::ColorArg1)) << 10 |
                   ArgValue(stage(TextureStageState::ColorArg2)) << 12 |
                   OpValue(stage(TextureStageState::AlphaOp)) << 14 |
                   ArgValue(stage(TextureStageState::AlphaArg1)) << 17 |
                   ArgValue(stage(TextureStageState::AlphaArg2)) << 19;
        }
        const auto found = variants_.find(key);
        // Failed keys are stored too, mapped to ffProgram_, so a source that does not compile is
        // tried only once.
        if (found != variants_.end()) return found->second;
        std::string err;
        GLuint p = LinkProgram("#version 120\n" + VariantSource(kFixedVertexShader, key),
                               "#version 120\n" + VariantSource(kFragmentShader, key), &err);
        if (p) {
            locations_[p] = QueryLocations(p);
        } else {
            std::fprintf(stderr, "video: fixed-function variant %x: %s\n", key, err.c_str());
            p = ffProgram_;
        }
        variants_[key] = p;
        return p;
    }

    // May be null; fullscreen changes are then skipped.
    Window* window_;
    SDL_Window* sdl_;
    SDL_GLContext ctx_ = nullptr;
    std::string description_;
    // The back buffer's framebuffer, colour renderbuffer and depth renderbuffer; each is 0 when
    // none exists.
    GLuint fbo_ = 0, colorRb_ = 0, depthRb_ = 0;
    // The all-uniform program, used when a variant does not build.
    GLuint ffProgram_ = 0;
    // Keyed by GL program name; entries are added when a program is linked and removed in
    // DeleteGpuNames.
    std::unordered_map<GLuint, Locations> locations_;
    // Variant key to program; several keys may share ffProgram_.
    std::unordered_map<uint32_t, GLuint> variants_;
};

}  // namespace

// Checks the window and the back-buffer size (1 to 8192 per side, as in Reset) before creating the
// device. If Init fails, the device is destroyed here, its destructor frees whatever Init had
// made, and the reason is left in *error.
std::unique_ptr<GfxDevice> CreateGlDevice(Window* window, const PresentParams& params, std::string* error) {
    SDL_Window* sdl = SdlHandleOf(window);
    if (!sdl) {
        if (error) *error = "no window to draw on";
        return nullptr;
    }
    if (params.width == 0 || params.height == 0 || params.width > 8192 || params.height > 8192) {
        if (error) *error = "bad back-buffer size";
        return nullptr;
    }
    auto d = std::make_unique<GlDevice>(window, sdl, params);
    if (!d->Init(error)) return nullptr;
    return d;
}

}  // namespace platform
