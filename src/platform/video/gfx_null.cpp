// The null device: draws nothing, counts what it is asked. Its back buffer
// is a CPU image that only Clear writes, so captures and screenshots of a
// headless run still read defined pixels. A clear of the whole buffer is only
// remembered, and the pixels are written when something reads them: a
// headless run clears every step and almost never looks.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/video/gfx.h"
#include "platform/video/gfx_internal.h"
#include "platform/video/window.h"

namespace platform {
namespace {

// Keeps the back buffer in one of two forms: while solid_ is set it is only solidColor_, and
// otherwise back_ holds width × height ARGB pixels, row by row. Render-target pixels live in
// targets_, keyed by the texture's gpuName.
class NullDevice final : public GfxDevice {
public:
    // Starts as opaque black that is only remembered, so back_ stays empty until something reads
    // or partly clears it.
    explicit NullDevice(const PresentParams& p) : GfxDevice(p) { SetSolid(0xFF000000u); }

    bool IsNull() const override { return true; }
    std::string Description() const override { return "null"; }
    GfxCaps Caps() const override { return GfxCaps{0x0200, 0x0200, true}; }

    bool Reset(const PresentParams& p) override {
        // Uses the same size limits as CreateNullGfxDevice. On a bad size it returns false and
        // keeps both params_ and the pixels.
        if (p.width == 0 || p.height == 0 || p.width > 8192 || p.height > 8192) return false;
        params_ = p;
        // Old pixels are dropped. back_ keeps its old size until the next Materialize, which sizes
        // it from the new params_.
        SetSolid(0xFF000000u);
        return true;
    }

    void Clear(uint32_t flags, uint32_t argb, float) override {
        // Every call is counted, depth-only clears included. Only kClearTarget touches pixels, and
        // alpha is always forced to opaque.
        ++stats_.clears;
        if (!(flags & kClearTarget)) return;
        // Clear honours the viewport, as Direct3D's does with no rectangles.
        const Viewport& vp = viewport_;
        // Clips the viewport to the buffer. For example, on 640 × 480 with vp.x 600 and width 100,
        // x1 becomes 640. A viewport that starts past the edge gives an empty loop.
        const uint32_t x1 = std::min(params_.width, vp.x + vp.width), y1 = std::min(params_.height, vp.y + vp.height);
        // A clear that covers everything costs nothing: it replaces the remembered colour.
        if (vp.x == 0 && vp.y == 0 && x1 == params_.width && y1 == params_.height) {
            SetSolid(argb | 0xFF000000u);
            return;
        }
        // A partial clear needs real pixels, so the earlier solid colour is written out before the
        // rectangle is overwritten.
        Materialize();
        for (uint32_t y = vp.y; y < y1; ++y)
            for (uint32_t x = vp.x; x < x1; ++x) back_[size_t(y) * params_.width + x] = argb | 0xFF000000u;
    }
    void BeginScene() override { CollectGarbage(); }
    void EndScene() override {}
    void Present() override {
        ++stats_.presents;
        CollectGarbage();
    }

    VertexProgram* CreateVertexProgram(const std::string& glsl, std::string* errors) override {
        // No compiling happens. Any text containing "main" is accepted, and the message is only
        // set when errors is non-null.
        if (glsl.find("main") == std::string::npos) {
            if (errors) *errors = "no main function";
            return nullptr;
        }
        return NewVertexProgram(glsl);
    }

    bool StretchRectFromBackBuffer(const Rect* srcRect, Texture* target, const Rect* dstRect) override {
        // The source defaults to the whole back buffer and the destination to the whole target.
        // Both must be non-empty and lie inside their images, or nothing is copied.
        if (!target || !target->IsRenderTarget()) return false;
        Rect s{0, 0, int(params_.width), int(params_.height)};
        if (srcRect) s = *srcRect;
        Rect d{0, 0, int(target->Width()), int(target->Height())};
        if (dstRect) d = *dstRect;
        if (!RectInside(s, params_.width, params_.height) || !RectInside(d, target->Width(), target->Height()))
            return false;
        ++stats_.captures;
        Materialize();
        std::vector<uint32_t>& px = Pixels(target);
        const int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
        // Whole rows at a time: a screen capture copies a million pixels.
        for (int y = 0; y < dh; ++y) {
            // Nearest-neighbour row pick: with sh 480 and dh 240, destination row 10 reads source
            // row 20. The product is taken in 64 bits so it cannot overflow int.
            const uint32_t* from = back_.data() + size_t(s.top + int(int64_t(y) * sh / dh)) * params_.width + s.left;
            uint32_t* to = px.data() + size_t(d.top + y) * target->Width() + size_t(d.left);
            if (dw == sw) {
                std::memcpy(to, from, size_t(dw) * sizeof(uint32_t));
                continue;
            }
            // Columns scale the same way: x maps to x * sw / dw.
            for (int x = 0; x < dw; ++x) to[x] = from[int64_t(x) * sw / dw];
        }
        return true;
    }

    bool ReadBackBuffer(std::vector<uint32_t>& argb, uint32_t& width, uint32_t& height) override {
        // Writes out a pending solid colour so the caller always gets width × height pixels.
        Materialize();
        argb = back_;
        width = params_.width;
        height = params_.height;
        return true;
    }

    bool ReadRenderTarget(Texture* target, std::vector<uint32_t>& argb) override {
        if (!target || !target->IsRenderTarget()) return false;
        // A target that was never drawn to reads back as zeros, because Pixels allocates it
        // zeroed.
        argb = Pixels(target);
        return true;
    }

protected:
    void DrawUser(PrimitiveType type, uint32_t primitiveCount, const uint8_t* vertices, uint32_t vertexCount,
                  uint32_t stride, const void*, IndexFormat, uint32_t) override {
        GfxLastDraw& last = stats_.lastDraw;
        last.type = type;
        last.primitiveCount = primitiveCount;
        last.fvf = fvf_;
        last.stride = stride;
        // Only the last draw is kept, with vertexCount × stride bytes copied. Indices are ignored.
        last.vertices.assign(vertices, vertices + size_t(vertexCount) * stride);
    }
    void DrawBuffered(PrimitiveType, uint32_t, uint32_t, int32_t, uint32_t, bool) override {}
    void DeleteGpuNames(const std::vector<std::pair<int, uint32_t>>& names) override {
        // Only textures own pixel storage here, so other name kinds are skipped.
        for (const auto& n : names)
            if (n.first == kGpuTexture) targets_.erase(n.second);
    }

private:
    static bool RectInside(const Rect& r, uint32_t w, uint32_t h) {
        // right and bottom are exclusive, and an empty rectangle fails.
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int(w) &&
               r.bottom <= int(h);
    }
    std::vector<uint32_t>& Pixels(Texture* t) {
        // Names come from a counter that starts at 1, because 0 means the texture has none yet.
        if (t->gpuName == 0) t->gpuName = nextName_++;
        std::vector<uint32_t>& px = targets_[t->gpuName];
        if (px.empty()) px.assign(size_t(t->Width()) * t->Height(), 0);
        return px;
    }

    // The whole buffer is one colour that is not written out yet.
    void SetSolid(uint32_t argb) {
        solid_ = true;
        solidColor_ = argb;
    }
    void Materialize() {
        if (!solid_) return;
        // Sized from the current params_, which is what makes a Reset to a new size take effect.
        back_.assign(size_t(params_.width) * params_.height, solidColor_);
        solid_ = false;
    }

    std::vector<uint32_t> back_;
    bool solid_ = true;
    uint32_t solidColor_ = 0xFF000000u;
    std::unordered_map<uint32_t, std::vector<uint32_t>> targets_;
    uint32_t nextName_ = 1;
};

}  // namespace

std::unique_ptr<GfxDevice> CreateNullGfxDevice(const PresentParams& params) {
    if (params.width == 0 || params.height == 0 || params.width > 8192 || params.height > 8192) return nullptr;
    return std::make_unique<NullDevice>(params);
}

std::unique_ptr<GfxDevice> CreateGfxDevice(Window* window, const PresentParams& params, std::string* error) {
    // With no window or a null window the device is the null one. The error text is set only on
    // that path; otherwise the GL backend reports its own.
    if (!window || window->IsNull()) {
        auto d = CreateNullGfxDevice(params);
        if (!d && error) *error = "bad back-buffer size";
        return d;
    }
    return CreateGlDevice(window, params, error);
}

}  // namespace platform
