// The backend-independent half of the graphics device: state storage,
// resources and their CPU data, argument checks before a backend draws.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/sys/files.h"
#include "platform/video/gfx.h"
#include "platform/video/gfx_internal.h"

namespace platform {

// Returns how many vertices `n` primitives consume, so the draw calls can check buffer bounds. For
// example, 4 triangles as a list need 12 vertices, and as a strip or fan they need 6. Zero
// primitives give 0, and every draw call treats 0 as "draw nothing".
uint32_t VertexCountFor(PrimitiveType type, uint32_t n) {
    if (n == 0) return 0;
    switch (type) {
        case PrimitiveType::PointList: return n;
        case PrimitiveType::LineList: return n * 2;
        case PrimitiveType::LineStrip: return n + 1;
        case PrimitiveType::TriangleList: return n * 3;
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::TriangleFan: return n + 2;
    }
    return 0;
}

// Lays out the vertex pieces in a fixed order: position, normal, point size, diffuse, specular,
// then texture coordinates. For example, 0x1C2 puts diffuse at 12, specular at 16 and tex0 at 20,
// for a stride of 28. For 0x144, the 16-byte XYZRHW position puts diffuse at 16 and tex0 at 20,
// also 28. A rejected code comes back without `valid` being set.
FvfLayout ParseFvf(uint32_t fvf) {
    FvfLayout l;
    uint32_t off = 0;
    // The three position bits must equal exactly XYZ or XYZRHW; any other combination is refused
    // below.
    const uint32_t pos = fvf & 0x00E;
    // Bits 8..11 give 0..15 texture coordinate sets; more than 8 is refused.
    const uint32_t texCount = (fvf & kFvfTexCountMask) >> 8;
    // Only the layouts built from these pieces are drawable.
    const uint32_t known = 0x00E | kFvfNormal | kFvfPSize | kFvfDiffuse | kFvfSpecular | kFvfTexCountMask;
    if ((fvf & ~known) != 0 || (pos != kFvfXyz && pos != kFvfXyzRhw) || texCount > 8) return l;
    l.transformed = pos == kFvfXyzRhw;
    l.position = 0;
    off = l.transformed ? 16 : 12;
    if (fvf & kFvfNormal) { l.normal = int(off); off += 12; }
    if (fvf & kFvfPSize) { l.psize = int(off); off += 4; }
    if (fvf & kFvfDiffuse) { l.diffuse = int(off); off += 4; }
    if (fvf & kFvfSpecular) { l.specular = int(off); off += 4; }
    if (texCount > 0) l.tex0 = int(off);
    // Each set counts two floats (8 bytes), but only the first set's offset is recorded.
    off += texCount * 8;
    l.stride = off;
    l.valid = true;
    return l;
}

uint32_t FvfStride(uint32_t fvf) {
    const FvfLayout l = ParseFvf(fvf);
    return l.valid ? l.stride : 0;
}

// The device's create calls use 0 here to refuse a format, so D16 and every unlisted code cannot
// become a texture.
uint32_t FormatBytesPerPixel(uint32_t format) {
    switch (format) {
        case kFmtA8R8G8B8:
        case kFmtX8R8G8B8: return 4;
        case kFmtR5G6B5:
        case kFmtA4R4G4B4: return 2;
        default: return 0;
    }
}

// The 32-bit formats are read as one host-order word, so the bytes B, G, R, A become 0xAARRGGBB.
// The 16-bit formats are assembled low byte first. An unknown format gives 0.
uint32_t TexelToArgb(const uint8_t* p, uint32_t format) {
    switch (format) {
        case kFmtA8R8G8B8: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case kFmtX8R8G8B8: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // X8R8G8B8 ignores whatever the top byte holds and reports full alpha.
            return v | 0xFF000000u;
        }
        case kFmtA4R4G4B4: {
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            const uint32_t a = (v >> 12) & 15, r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
            // Multiplying a nibble by 17 spreads 0..15 evenly over 0..255: 0xF gives 255 and 0x8
            // gives 136.
            return (a * 17) << 24 | (r * 17) << 16 | (g * 17) << 8 | (b * 17);
        }
        case kFmtR5G6B5: {
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // These widen with rounding: red 31 gives (7905 + 15) / 31 = 255, red 16 gives 132,
            // and green 63 gives 255.
            return 0xFF000000u | ((r * 255 + 15) / 31) << 16 | ((g * 255 + 31) / 63) << 8 | ((b * 255 + 15) / 31);
        }
        default: return 0;
    }
}

// ---- garbage ----

void GfxGarbage::Add(int kind, uint32_t name) {
    // The lock is needed because a resource's last Release, and so this Add, may run on any
    // thread.
    std::lock_guard<std::mutex> g(mutex);
    names.emplace_back(kind, name);
}

// The list is swapped out under the lock, so the caller deletes the names without holding it and
// later Adds start a fresh list.
std::vector<std::pair<int, uint32_t>> GfxGarbage::Take() {
    std::lock_guard<std::mutex> g(mutex);
    std::vector<std::pair<int, uint32_t>> out;
    out.swap(names);
    return out;
}

// ---- resources ----

uint32_t GfxResource::Release() {
    // fetch_sub returns the count before the decrement. Acquire-release ordering makes other
    // threads' writes visible to whichever thread deletes the object.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// GL names are only queued here, never deleted, because this can run off the main thread.
// CollectGarbage hands them to the backend later. gpuExtra is always queued as a framebuffer.
GfxResource::~GfxResource() {
    if (garbage_) {
        if (gpuName) garbage_->Add(kind_, gpuName);
        if (gpuExtra) garbage_->Add(kGpuFramebuffer, gpuExtra);
    }
}

Texture::Texture(std::shared_ptr<GfxGarbage> g, uint32_t w, uint32_t h, uint32_t format, bool renderTarget)
    : GfxResource(std::move(g), kGpuTexture), width_(w), height_(h), format_(format), renderTarget_(renderTarget) {
    // A render target gets no CPU texels. The empty vector is what makes Lock, Upload and
    // TexelArgb refuse it.
    if (!renderTarget) texels_.assign(size_t(w) * h * FormatBytesPerPixel(format), 0);
}

// The returned pointer addresses the rectangle's top-left texel inside the whole image, and the
// pitch is a full image row. For example, a 64-wide 32-bit texture locked at left 2, top 3 gives
// byte offset (3 * 64 + 2) * 4 = 776 and pitch 256. No lock state is kept, so Unlock only marks
// the data dirty.
uint8_t* Texture::Lock(const Rect* rect, uint32_t* pitch) {
    if (renderTarget_ || texels_.empty()) return nullptr;
    const uint32_t bpp = FormatBytesPerPixel(format_);
    Rect r{0, 0, int(width_), int(height_)};
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int(width_) || rect->bottom > int(height_) ||
            rect->left > rect->right || rect->top > rect->bottom)
            return nullptr;
        r = *rect;
    }
    if (pitch) *pitch = width_ * bpp;
    return texels_.data() + (size_t(r.top) * width_ + size_t(r.left)) * bpp;
}

// Setting gpuDirty makes the backend re-upload the texels the next time the texture is bound.
void Texture::Unlock() { gpuDirty = true; }

bool Texture::Upload(const void* texels, size_t bytes) {
    // Only a whole image of exactly the texture's byte size is accepted; partial copies go through
    // Lock.
    if (renderTarget_ || bytes != texels_.size() || !texels) return false;
    std::memcpy(texels_.data(), texels, bytes);
    gpuDirty = true;
    return true;
}

uint32_t Texture::TexelArgb(uint32_t x, uint32_t y) const {
    // Out-of-range coordinates and render targets read as 0.
    if (renderTarget_ || x >= width_ || y >= height_ || texels_.empty()) return 0;
    const uint32_t bpp = FormatBytesPerPixel(format_);
    return TexelToArgb(texels_.data() + (size_t(y) * width_ + x) * bpp, format_);
}

VertexBuffer::VertexBuffer(std::shared_ptr<GfxGarbage> g, uint32_t bytes, uint32_t fvf)
    : GfxResource(std::move(g), kGpuBuffer), bytes_(bytes, 0), fvf_(fvf) {}

void* VertexBuffer::Lock(uint32_t offset, uint32_t size) {
    // A size of 0 takes the rest of the buffer. An offset past the end yields size 0, which the
    // bounds check below then refuses.
    if (size == 0) size = offset <= bytes_.size() ? uint32_t(bytes_.size()) - offset : 0;
    // The sum is taken in 64 bits so a huge offset plus size cannot wrap past the check.
    if (uint64_t(offset) + size > bytes_.size() || bytes_.empty()) return nullptr;
    return bytes_.data() + offset;
}

void VertexBuffer::Unlock() { gpuDirty = true; }

IndexBuffer::IndexBuffer(std::shared_ptr<GfxGarbage> g, uint32_t count, IndexFormat format)
    : GfxResource(std::move(g), kGpuBuffer), bytes_(size_t(count) * (format == IndexFormat::U16 ? 2 : 4), 0),
      count_(count), format_(format) {}

void* IndexBuffer::Lock(uint32_t first, uint32_t count) {
    // This follows the same rules as VertexBuffer::Lock, but counted in indices; the byte offset
    // is first times the index size.
    if (count == 0) count = first <= count_ ? count_ - first : 0;
    if (uint64_t(first) + count > count_ || count_ == 0) return nullptr;
    return bytes_.data() + size_t(first) * IndexSize();
}

void IndexBuffer::Unlock() { gpuDirty = true; }

// ---- device ----

GfxDevice::GfxDevice(const PresentParams& params) : params_(params), garbage_(std::make_shared<GfxGarbage>()) {
    // Direct3D's defaults for a device with an automatic depth buffer.
    auto rs = [this](RenderState s, uint32_t v) { renderStates_[size_t(s)] = v; };
    // Float states share the uint32 array as raw bit patterns; GetRenderStateF copies them back.
    auto rsf = [this](RenderState s, float v) { std::memcpy(&renderStates_[size_t(s)], &v, 4); };
    rs(RenderState::ZEnable, 1);
    rs(RenderState::ZWriteEnable, 1);
    rs(RenderState::FillMode, kFillSolid);
    rs(RenderState::ShadeMode, kShadeGouraud);
    rs(RenderState::CullMode, kCullCCW);
    rs(RenderState::AlphaBlendEnable, 0);
    rs(RenderState::SrcBlend, kBlendOne);
    rs(RenderState::DestBlend, kBlendZero);
    rs(RenderState::AlphaTestEnable, 0);
    rs(RenderState::AlphaRef, 0);
    rs(RenderState::Lighting, 1);
    rs(RenderState::SpecularEnable, 0);
    rs(RenderState::Ambient, 0);
    rs(RenderState::FogEnable, 0);
    rs(RenderState::FogColor, 0);
    rs(RenderState::FogVertexMode, kFogNone);
    rsf(RenderState::FogStart, 0.0f);
    rsf(RenderState::FogEnd, 1.0f);
    rsf(RenderState::PointSize, 1.0f);
    rsf(RenderState::PointSizeMin, 1.0f);
    rsf(RenderState::PointScaleA, 1.0f);
    rsf(RenderState::PointScaleB, 0.0f);
    rsf(RenderState::PointScaleC, 0.0f);
    rs(RenderState::MultisampleAntialias, 1);
    // By default, stage colour is the texture modulated by the current colour (the vertex colour
    // at stage 0), and stage alpha is the texture's own alpha.
    stageStates_[size_t(TextureStageState::ColorOp)] = kTopModulate;
    stageStates_[size_t(TextureStageState::ColorArg1)] = kTaTexture;
    stageStates_[size_t(TextureStageState::ColorArg2)] = kTaCurrent;
    stageStates_[size_t(TextureStageState::AlphaOp)] = kTopSelectArg1;
    stageStates_[size_t(TextureStageState::AlphaArg1)] = kTaTexture;
    stageStates_[size_t(TextureStageState::AlphaArg2)] = kTaCurrent;
    samplerStates_[size_t(SamplerState::AddressU)] = kAddressWrap;
    samplerStates_[size_t(SamplerState::AddressV)] = kAddressWrap;
    samplerStates_[size_t(SamplerState::MagFilter)] = kFilterPoint;
    samplerStates_[size_t(SamplerState::MinFilter)] = kFilterPoint;
    samplerStates_[size_t(SamplerState::MipFilter)] = kFilterNone;
    // Only the viewport's size is taken from the params; its other fields keep their defaults.
    viewport_.width = params.width;
    viewport_.height = params.height;
}

// The device drops only its own references; resources the game still holds survive it.
GfxDevice::~GfxDevice() {
    if (texture_) texture_->Release();
    if (program_) program_->Release();
    if (stream_) stream_->Release();
    if (indices_) indices_->Release();
}

// Out-of-range states are ignored and not counted. Every accepted call counts, even when the value
// is unchanged.
void GfxDevice::SetRenderState(RenderState s, uint32_t value) {
    if (size_t(s) >= size_t(RenderState::Count)) return;
    renderStates_[size_t(s)] = value;
    ++stats_.stateSets;
}

void GfxDevice::SetRenderStateF(RenderState s, float value) {
    uint32_t v;
    std::memcpy(&v, &value, 4);
    SetRenderState(s, v);
}

// An out-of-range state reads as 0.0.
float GfxDevice::GetRenderStateF(RenderState s) const {
    float f = 0;
    if (size_t(s) < size_t(RenderState::Count)) std::memcpy(&f, &renderStates_[size_t(s)], 4);
    return f;
}

void GfxDevice::SetTextureStageState(uint32_t stage, TextureStageState s, uint32_t value) {
    if (stage != 0 || size_t(s) >= size_t(TextureStageState::Count)) return;
    stageStates_[size_t(s)] = value;
    ++stats_.stateSets;
}

uint32_t GfxDevice::GetTextureStageState(uint32_t stage, TextureStageState s) const {
    if (stage != 0 || size_t(s) >= size_t(TextureStageState::Count)) return 0;
    return stageStates_[size_t(s)];
}

void GfxDevice::SetSamplerState(uint32_t sampler, SamplerState s, uint32_t value) {
    if (sampler != 0 || size_t(s) >= size_t(SamplerState::Count)) return;
    samplerStates_[size_t(s)] = value;
    ++stats_.stateSets;
}

uint32_t GfxDevice::GetSamplerState(uint32_t sampler, SamplerState s) const {
    if (sampler != 0 || size_t(s) >= size_t(SamplerState::Count)) return 0;
    return samplerStates_[size_t(s)];
}

// The transform is stored before the backend hook runs, so the hook sees the new matrix.
void GfxDevice::SetTransform(TransformType t, const Matrix& m) {
    if (size_t(t) > 2) return;
    transforms_[size_t(t)] = m;
    OnTransformChanged(t);
}

void GfxDevice::SetViewport(const Viewport& vp) { viewport_ = vp; }

// Storing a light does not enable it; LightEnable keeps that flag separately.
bool GfxDevice::SetLight(uint32_t index, const Light& light) {
    if (index >= kMaxLights) return false;
    lights_[index] = light;
    lightSet_[index] = true;
    return true;
}

bool GfxDevice::GetLight(uint32_t index, Light& out) const {
    if (index >= kMaxLights || !lightSet_[index]) return false;
    out = lights_[index];
    return true;
}

// Disabling a light that was never set leaves it unset, so GetLight still fails for it.
bool GfxDevice::LightEnable(uint32_t index, bool on) {
    if (index >= kMaxLights) return false;
    // Enabling a light never set gives Direct3D's default white directional light.
    if (on && !lightSet_[index]) {
        Light l;
        // This combines the default Light, which is directional along +z, with white diffuse.
        l.diffuse = ColorF{1, 1, 1, 0};
        lights_[index] = l;
        lightSet_[index] = true;
    }
    lightOn_[index] = on;
    return true;
}

bool GfxDevice::IsLightEnabled(uint32_t index) const { return index < kMaxLights && lightOn_[index]; }

void GfxDevice::SetMaterial(const Material& m) { material_ = m; }

// AddRef comes before Release so that setting the object already held cannot drop its count to
// zero and delete it. Passing null just releases the old one.
template <class T>
static void Hold(T*& slot, T* value) {
    if (value) value->AddRef();
    if (slot) slot->Release();
    slot = value;
}

void GfxDevice::SetTexture(uint32_t stage, Texture* texture) {
    if (stage != 0) return;
    Hold(texture_, texture);
}

// The format is not checked here; each draw parses it and refuses an undrawable one.
void GfxDevice::SetFVF(uint32_t fvf) { fvf_ = fvf; }

void GfxDevice::SetVertexProgram(VertexProgram* program) { Hold(program_, program); }

bool GfxDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    // The subtraction form avoids overflow. With start 14, count4 2 fills c[14] and c[15], while
    // count4 3 is refused. count4 0 succeeds and copies nothing.
    if (!data || start >= kMaxConstants || count4 > kMaxConstants - start) return false;
    std::memcpy(&constants_[start * 4], data, size_t(count4) * 16);
    return true;
}

// Both sides must be 1..8192 and the format one of the four with a pixel size. The caller owns the
// one reference returned.
Texture* GfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t format) {
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || FormatBytesPerPixel(format) == 0) return nullptr;
    return new Texture(garbage_, width, height, format, false);
}

Texture* GfxDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format) {
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || FormatBytesPerPixel(format) == 0) return nullptr;
    return new Texture(garbage_, width, height, format, true);
}

VertexBuffer* GfxDevice::CreateVertexBuffer(uint32_t bytes, uint32_t fvf) {
    if (bytes == 0) return nullptr;
    return new VertexBuffer(garbage_, bytes, fvf);
}

IndexBuffer* GfxDevice::CreateIndexBuffer(uint32_t count, IndexFormat format) {
    if (count == 0) return nullptr;
    return new IndexBuffer(garbage_, count, format);
}

// Failed checks return silently, and stats count only draws handed to the backend. A stride larger
// than the layout's is allowed, for padded vertices.
void GfxDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) {
    const uint32_t n = VertexCountFor(type, primitiveCount);
    const FvfLayout l = ParseFvf(fvf_);
    if (n == 0 || !vertices || !l.valid || stride < l.stride) return;
    ++stats_.draws;
    stats_.primitives += primitiveCount;
    DrawUser(type, primitiveCount, static_cast<const uint8_t*>(vertices), n, stride, nullptr, IndexFormat::U16, 0);
}

void GfxDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertex, uint32_t vertexCount,
                                       uint32_t primitiveCount, const void* indices, IndexFormat format,
                                       const void* vertices, uint32_t stride) {
    const uint32_t n = VertexCountFor(type, primitiveCount);
    const FvfLayout l = ParseFvf(fvf_);
    if (n == 0 || !vertices || !indices || !l.valid || stride < l.stride) return;
    // Every index must name one of the vertices given.
    const uint32_t limit = minVertex + vertexCount;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t idx = format == IndexFormat::U16 ? static_cast<const uint16_t*>(indices)[i]
                                                        : static_cast<const uint32_t*>(indices)[i];
        if (idx >= limit) return;
    }
    ++stats_.draws;
    stats_.primitives += primitiveCount;
    DrawUser(type, primitiveCount, static_cast<const uint8_t*>(vertices), limit, stride, indices, format, n);
}

void GfxDevice::SetStreamSource(VertexBuffer* vb, uint32_t stride) {
    Hold(stream_, vb);
    // The stride is stored even when the buffer is null; draws refuse a null stream anyway.
    streamStride_ = stride;
}

void GfxDevice::SetIndices(IndexBuffer* ib) { Hold(indices_, ib); }

void GfxDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    const uint32_t n = VertexCountFor(type, primitiveCount);
    const FvfLayout l = ParseFvf(fvf_);
    if (n == 0 || !stream_ || !l.valid || streamStride_ < l.stride) return;
    // For example, with a 280-byte buffer and stride 28 (10 vertices), a 3-triangle list needs 9
    // vertices. Start 1 ends at 280 and passes, while start 2 would need 308 and is refused.
    if ((uint64_t(startVertex) + n) * streamStride_ > stream_->Size()) return;
    ++stats_.draws;
    stats_.primitives += primitiveCount;
    DrawBuffered(type, startVertex, primitiveCount, 0, 0, false);
}

void GfxDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t startIndex,
                                     uint32_t primitiveCount) {
    const uint32_t n = VertexCountFor(type, primitiveCount);
    const FvfLayout l = ParseFvf(fvf_);
    if (n == 0 || !stream_ || !indices_ || !l.valid || streamStride_ < l.stride) return;
    // The index range is checked in 64 bits so startIndex plus n cannot wrap.
    if (uint64_t(startIndex) + n > indices_->Count()) return;
    // Indices past the vertex buffer would read outside it: refuse the draw.
    const uint64_t vertexCount = stream_->Size() / streamStride_;
    const uint8_t* ib = indices_->Data();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t idx;
        if (indices_->Format() == IndexFormat::U16) {
            uint16_t v;
            // memcpy reads the index without needing the buffer pointer to be aligned.
            std::memcpy(&v, ib + size_t(startIndex + i) * 2, 2);
            idx = v;
        } else {
            std::memcpy(&idx, ib + size_t(startIndex + i) * 4, 4);
        }
        // baseVertex may be negative, so the sum is taken in 64 bits: index 2 with base -3 gives
        // -1 and is refused.
        const int64_t vi = int64_t(idx) + baseVertex;
        if (vi < 0 || uint64_t(vi) >= vertexCount) return;
    }
    ++stats_.draws;
    stats_.primitives += primitiveCount;
    DrawBuffered(type, 0, primitiveCount, baseVertex, startIndex, true);
}

// The backend hook runs only when some resource has released a GPU name since the last call.
void GfxDevice::CollectGarbage() {
    auto names = garbage_->Take();
    if (!names.empty()) DeleteGpuNames(names);
}

// ---- BMP ----

static void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The 16384 limit keeps the arithmetic inside 32 bits: rows of at most 49152 bytes, times 16384
// rows, is about 805 million. Rows are padded to 4 bytes, so a width of 5 uses 15 bytes padded to
// 16.
bool WriteBmpFile(const std::string& gamePath, const uint32_t* argb, uint32_t width, uint32_t height) {
    if (!argb || width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    const uint32_t rowBytes = (width * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * height;
    // The 54 bytes are the 14-byte file header followed by the 40-byte info header.
    std::vector<uint8_t> b(54 + size_t(imageBytes), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, 54 + imageBytes);
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, width);
    Put32(b, 22, height);  // positive: bottom row first
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    Put32(b, 34, imageBytes);
    // 2835 pixels per metre is about 72 dots per inch in both directions.
    Put32(b, 38, 2835);
    Put32(b, 42, 2835);
    for (uint32_t y = 0; y < height; ++y) {
        // A positive height means the file stores the bottom row first, so output row y takes
        // source row height - 1 - y.
        const uint32_t* src = argb + size_t(height - 1 - y) * width;
        uint8_t* dst = b.data() + 54 + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            // Only blue, green and red are written, in that order, and alpha is dropped.
            dst[x * 3 + 0] = uint8_t(src[x]);
            dst[x * 3 + 1] = uint8_t(src[x] >> 8);
            dst[x * 3 + 2] = uint8_t(src[x] >> 16);
        }
    }
    return WriteWholeFile(gamePath, b.data(), b.size());
}

}  // namespace platform
