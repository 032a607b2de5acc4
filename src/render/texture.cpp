/*
 * Loads textures by name and backs the glyph canvas. Load_core drops any extension from the name
 * and tries each candidate extension. In file mode it reads loose files; in resource mode it first
 * defers to a loose file under the program folder, then asks the pack list. It hands the bytes to
 * CreateFromMemory, which decodes them through CreateTextureFromFileInMemory and records the
 * image's own size. For the canvas, Create sets up a zeroed CPU coverage buffer beside a device
 * texture, DrawText writes into that buffer through a GlyphCanvas view, and Upload copies it into
 * the locked device texture. Device textures are made on GetResourceDevice.
 */
#include "render/texture.h"

#include <algorithm>
#include <cstring>

#include "foundation/consolehooks.h"
#include "foundation/pack.h"
#include "foundation/random.h"
#include "foundation/util.h"
#include "platform/media/image.h"
#include "render/bitmapcontroller.h"
#include "render/glyphcanvas.h"

namespace {

// Set by SetResourceDevice; while it is null, GetResourceDevice falls back to the renderer's
// device.
platform::GfxDevice* g_ResourceDeviceOverride = nullptr;

void Print(const std::string& line) {
    // Without a console hook the line is dropped.
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

// The bytes of the first candidate file that exists on disk.
bool ReadFirstLooseCandidate(const std::string& name, std::unique_ptr<uint8_t[]>& bytes, size_t& size) {
    for (int i = 0; i < kTextureFileCandidates; ++i) {
        std::string file = name + GetTextureFileCandidate(i);
        if (!FileExists(file)) continue;
        // A file that exists but reads as null does not end the search: the loop moves on to the
        // next extension.
        bytes = LoadFileToMemory(file, size);
        if (bytes) return true;
    }
    return false;
}

}  // namespace

platform::GfxDevice* GetResourceDevice() {
    return g_ResourceDeviceOverride ? g_ResourceDeviceOverride : GetRendererDevice();
}

uint32_t GetTextureFormatSetting() { return g_RendererTextureFormat; }

void SetResourceDevice(platform::GfxDevice* device) { g_ResourceDeviceOverride = device; }

const char* GetTextureFileCandidate(int i) {
    static const char* const kCandidates[kTextureFileCandidates] = {".dds", ".png", ".bmp", ".tga", ".jpg"};
    // An index outside 0..4 gives null instead of reading past the table; for example, i = 5 gives
    // null.
    return i >= 0 && i < kTextureFileCandidates ? kCandidates[i] : nullptr;
}

platform::Texture* CreateTextureFromFileInMemory(const uint8_t* data, size_t size, uint32_t format, int* fileWidth,
                                                 int* fileHeight, std::string* error) {
    platform::TextureImage image;
    // On a failed decode the device is never touched; `error` is passed through to the decoder.
    if (!platform::LoadTextureImage(data, size, format, platform::kColorKeyMagenta, image, error)) return nullptr;
    platform::GfxDevice* device = GetResourceDevice();
    if (!device) {
        if (error) *error = "no graphics device";
        return nullptr;
    }
    // The device texture takes the decoded image's size, while the file's own size goes out
    // separately. Per the header, a 100 x 60 file makes a 128 x 64 texture and reports 100 x 60.
    platform::Texture* tex = device->CreateTexture(uint32_t(image.width), uint32_t(image.height), image.format);
    if (!tex) {
        if (error) *error = "the device made no texture";
        return nullptr;
    }
    // The texels are copied now because `image` is freed on return.
    tex->Upload(image.texels.data(), image.texels.size());
    if (fileWidth) *fileWidth = image.fileWidth;
    if (fileHeight) *fileHeight = image.fileHeight;
    return tex;
}

void CTexture::SetSize(int width, int height) {
    m_Width = width;
    m_Height = height;
    // The halving is done on the integers, so a width of 5 gives 2.0, not 2.5.
    m_HalfWidth = float(width / 2);
    m_HalfHeight = float(height / 2);
    // A zero side gives an inverse of 0 rather than infinity.
    m_InvWidth = width ? 1.0f / float(width) : 0.0f;
    m_InvHeight = height ? 1.0f / float(height) : 0.0f;
}

void CTexture::Release() {
    m_PixelBuffer.clear();
    // clear alone would keep the capacity; this returns the memory.
    m_PixelBuffer.shrink_to_fit();
    if (m_Texture) m_Texture->Release();
    // Nulling the pointer keeps the destructor's later Release from releasing the texture twice.
    m_Texture = nullptr;
    m_DirtyRects.clear();
    m_TextColors.clear();
    m_Inked = platform::Rect{};
    m_HasPixelBuffer = 0;
    SetSize(0, 0);
}

bool CTexture::CreateFromMemory(const uint8_t* data, size_t size, uint32_t format) {
    // Releasing first means a failed decode leaves the object empty instead of holding the
    // previous texture.
    Release();
    int w = 0, h = 0;
    std::string error;
    m_Texture = CreateTextureFromFileInMemory(data, size, format, &w, &h, &error);
    if (!m_Texture) {
        // Completes the "Loading Texture ..." line that Load_core printed.
        Print(" -> " + error);
        return false;
    }
    // The file's size is stored, not the padded size of the device texture, so layout uses the
    // picture's real extent.
    SetSize(w, h);
    return true;
}

int CTexture::LoadFromFile(const std::string& path, uint32_t format) { return Load_core(path, format, 0); }

int CTexture::LoadFromResource(const std::string& path, uint32_t format) { return Load_core(path, format, 1); }

int CTexture::Load_core(const std::string& path, uint32_t format, int mode) {
    // Any extension in the argument is dropped: the candidates decide.
    std::string name = GetFileDir(path) + GetFileStem(path);
    std::unique_ptr<uint8_t[]> fileBytes;
    size_t size = 0;
    PackBuffer packBytes;
    std::string packName;
    // Mode 0 is file mode and reads loose files only; any other value is resource mode.
    if (mode == 0) {
        Print("CTexture: Loading Texture File. (" + path + ")");
        ReadFirstLooseCandidate(name, fileBytes, size);
    } else {
        Print("CTexture: Loading Texture Resource. (" + path + ")");
        // A loose file beside the program wins over the packs. Only a file
        // that exists is loaded (and logged) in file mode, so a texture that
        // sits in a pack logs no failure for the loose probe.
        std::string loose = GetProgramDir() + name;
        for (int i = 0; i < kTextureFileCandidates; ++i)
            if (FileExists(loose + GetTextureFileCandidate(i))) return Load_core(GetProgramDir() + path, format, 0);
        // With no pack list the loop never runs, the bytes stay null, and the load fails.
        for (int i = 0; g_PackList && i < kTextureFileCandidates; ++i) {
            uint32_t packSize = 0;
            std::string candidate = name + GetTextureFileCandidate(i);
            if (g_PackList->LoadFile(&packBytes, candidate, &packSize)) {
                // Remembers which pack entry to unload afterwards; an empty packName means nothing
                // came from a pack.
                packName = candidate;
                size = packSize;
                break;
            }
        }
    }
    // Only one buffer can be filled: file mode never touches packBytes, and resource mode returns
    // before it reads a loose file.
    const uint8_t* bytes = fileBytes ? fileBytes.get() : packBytes.get();
    if (!bytes) {
        // Release keeps the documented rule that a failed load leaves the object empty.
        Release();
        Print(" -> Failure.");
        return -1;
    }
    bool ok = CreateFromMemory(bytes, size, format);
    // Both buffers can go once the decode has returned, because the texels are already on the
    // device texture.
    fileBytes.reset();
    if (!packName.empty()) {
        packBytes.reset();
        // The pack's own copy is given back only after the local buffer is reset.
        g_PackList->UnloadFile(packName);
    }
    if (!ok) {
        Print(" -> Failure.");
        return -1;
    }
    Print(" -> Success.");
    return 0;
}

// ---------------------------------------------------------------- glyph canvas

namespace {

// The view only points into this texture's members and owns nothing. It must not be kept past a
// change to m_PixelBuffer, because data() moves when the vector reallocates.
GlyphCanvas CanvasOf(CTexture& t) {
    GlyphCanvas c;
    c.pixels = t.m_PixelBuffer.empty() ? nullptr : t.m_PixelBuffer.data();
    c.width = t.m_Width;
    c.height = t.m_Height;
    c.dirty = &t.m_DirtyRects;
    c.colors = &t.m_TextColors;
    c.inked = &t.m_Inked;
    return c;
}

}  // namespace

void CTexture::Create(int width, int height) {
    Release();
    // Sides of zero or less leave the object empty after Release.
    if (width <= 0 || height <= 0) return;
    platform::GfxDevice* device = GetResourceDevice();
    // Without a device the CPU buffer is still made, and Upload then only drops the dirty
    // rectangles.
    if (device) m_Texture = device->CreateTexture(uint32_t(width), uint32_t(height), platform::kFmtA8R8G8B8);
    SetSize(width, height);
    m_HasPixelBuffer = 1;
    // One coverage value per pixel, all zero; a 256 x 64 canvas holds 16384 entries.
    m_PixelBuffer.assign(size_t(width) * size_t(height), 0);
    // The zeroed buffer is sent once so the device texture starts blank.
    Upload(kGlyphCopyAll);
}

void CTexture::Clear() {
    // Only a canvas made by Create has a buffer to clear.
    if (m_PixelBuffer.empty()) return;
    uint32_t pitch = 0;
    uint8_t* texels = m_Texture ? m_Texture->Lock(nullptr, &pitch) : nullptr;
    // Unlocking sends the whole texture to the card again: only when something changed.
    if (GlyphCanvasClear(CanvasOf(*this), texels, pitch)) m_Texture->Unlock();
}

int CTexture::DrawText(int x, int y, const char* text, int height, uint32_t color) {
    // Face 0, no width limit and no remainder.
    return DrawText_core(x, y, text, height, 0, color, 0, nullptr);
}

int CTexture::DrawTextEx(int x, int y, const char* text, int height, int face, uint32_t color) {
    return DrawText_core(x, y, text, height, face, color, 0, nullptr);
}

// The colour parameter is unnamed and never read; text colour comes from SetTextColor's areas.
int CTexture::DrawText_core(int x, int y, const char* text, int height, int face, uint32_t, int widthLimit,
                            std::string* remainder) {
    GlyphCanvas canvas = CanvasOf(*this);
    // A null text is drawn as an empty string.
    return GlyphCanvasDrawText(canvas, x, y, text ? text : "", height, face, widthLimit, remainder);
}

void CTexture::SetTextColor(const platform::Rect& area, uint32_t rgb) {
    if (m_PixelBuffer.empty()) return;
    // The area is clipped to the canvas: on a 256 x 64 canvas, {-10, 5, 300, 20} becomes {0, 5,
    // 256, 20}.
    platform::Rect r{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, m_Width),
                     std::min(area.bottom, m_Height)};
    // Areas that clip to nothing are dropped, and the top byte is masked off, so 0x80FF0000 is
    // stored as 0xFF0000.
    if (r.left < r.right && r.top < r.bottom) m_TextColors.push_back({r, rgb & 0xFFFFFFu});
}

void CTexture::Upload(int mode) {
    // With nothing to copy into, the dirty rectangles are still cleared so they do not pile up
    // across calls.
    if (!m_Texture || m_PixelBuffer.empty()) {
        m_DirtyRects.clear();
        return;
    }
    uint32_t pitch = 0;
    uint8_t* texels = m_Texture->Lock(nullptr, &pitch);
    if (!texels) {
        m_DirtyRects.clear();
        return;
    }
    GlyphCanvasUpload(CanvasOf(*this), texels, pitch, mode, g_DrawTextAAAlgorithm);
    m_Texture->Unlock();
}

// Makes a noise texture with no CPU buffer. It is A4R4G4B4, filled from g_Random straight into the
// locked texels.
void CTexture::Fill(int width, int height) {
    Release();
    if (width <= 0 || height <= 0) return;
    platform::GfxDevice* device = GetResourceDevice();
    if (!device) return;
    m_Texture = device->CreateTexture(uint32_t(width), uint32_t(height), platform::kFmtA4R4G4B4);
    if (!m_Texture) return;
    // The size is set only once a device texture exists, so a failed creation leaves size 0.
    SetSize(width, height);
    uint32_t pitch = 0;
    if (uint8_t* texels = m_Texture->Lock(nullptr, &pitch)) {
        GlyphCanvasFillNoise(texels, width, height, pitch, g_Random);
        m_Texture->Unlock();
    }
}
