// CTexture: a texture loaded by name from a loose file or the pack archives
// (the first of ".dds", ".png", ".bmp", ".tga", ".jpg" that exists), with its
// file's own size kept for layout while the device texture is rounded up to
// powers of two; textured quads in the current 3D transform and sprite draws
// in screen pixels. The same class carries the CPU coverage buffer of the
// glyph canvas (Create, DrawText..., Upload, Fill; render/glyphcanvas.cpp).
//
// Threads: a texture may be loaded on any thread (the client's listen thread
// loads levels); its texels stay on the CPU until its first draw on the main
// thread. Drawing is main-thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/vecmath.h"
#include "platform/video/gfx.h"
#include "render/glyphcanvas.h"
#include "render/resourceref.h"

// The device textures and meshes are made on: the renderer's, unless a test
// has set its own (null sets it back).
platform::GfxDevice* GetResourceDevice();
void SetResourceDevice(platform::GfxDevice* device);

// The texture format loads use: the renderer's texture-format setting
// (21 A8R8G8B8 by default, 26 A4R4G4B4).
uint32_t GetTextureFormatSetting();

// The extension tried i-th (0..4) for a texture named without one; null past 4.
const char* GetTextureFileCandidate(int i);
constexpr int kTextureFileCandidates = 5;

// Reference counted (render/resourceref.h): holders that draw a texture
// across frames keep a CResourceRef<CTexture>.
class CTexture : public CRefCounted<CTexture> {
public:
    CTexture() = default;
    ~CTexture() { Release(); }
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // Frees the pixel buffer, the device texture and the dirty rectangles;
    // the object is empty (size 0) afterwards.
    void Release();

    // 0 on success, -1 on failure (the object is then left empty).
    // File mode: loose files only. Resource mode: a loose file under the
    // program folder first, then the pack archives.
    int LoadFromFile(const std::string& path, uint32_t format);
    int LoadFromResource(const std::string& path, uint32_t format);
    int Load_core(const std::string& path, uint32_t format, int mode);
    // Makes the texture from a whole image file in memory; false (object
    // empty) when the bytes are not an image the decoders accept.
    bool CreateFromMemory(const uint8_t* data, size_t size, uint32_t format);

    // Textured quads in the current world transform, centred on the origin
    // at z = 0 (render/texture_draw.cpp). The height is width x the
    // texture's height / width (0 for a texture without size).
    void DrawQuad(float width, float a, float r, float g, float b);
    void DrawQuadAlpha(float width, float a);
    void DrawQuadUV(float width, float height, float a, float r, float g, float b, float u0, float v0, float u1,
                    float v1);
    void DrawQuad_core(const platform::Vec3 corners[4], uint32_t color, float u0, float v0, float u1, float v1);

    // Sprite draws in screen pixels; all do nothing on a dropped frame or
    // without the renderer's sprite. Colours are packed ARGB.
    void Draw(int x, int y, uint32_t color);
    void DrawRect(int x, int y, const platform::Rect& source, uint32_t color);
    void DrawRectScaled(int x, int y, const platform::Rect& source, float scale, uint32_t color);
    // The whole texture turned by `rotation` radians about its centre.
    void DrawEx(int x, int y, float rotation, uint32_t color);
    void Draw_core(int blendMode, const platform::Vec2& position, const platform::Rect* source, float scale,
                   uint32_t color);

    // The glyph canvas (render/glyphcanvas.cpp).
    void Create(int width, int height);
    void Clear();
    // Each returns the pen advance in pixels (the text's width as drawn,
    // up to and including the character that crossed the width limit).
    int DrawText(int x, int y, const char* text, int height, uint32_t color);
    int DrawTextEx(int x, int y, const char* text, int height, int face, uint32_t color);
    int DrawText_core(int x, int y, const char* text, int height, int face, uint32_t color, int widthLimit,
                      std::string* remainder);
    // Text in `area` (canvas pixels) is uploaded in rgb (0xRRGGBB) instead
    // of white by copy modes 0 and 1, until Clear; the draws' own colour
    // argument does not colour text.
    void SetTextColor(const platform::Rect& area, uint32_t rgb);
    void Upload(int mode);
    void Fill(int width, int height);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    platform::Texture* GetTexture() const { return m_Texture; }
    bool IsEmpty() const { return m_Texture == nullptr; }

    // Fields, in the order the game's other parts know them.
    std::vector<uint32_t> m_PixelBuffer;  // width x height coverage values 0..255 (glyph canvas), or empty
    float m_HalfWidth = 0, m_HalfHeight = 0;
    float m_InvWidth = 0, m_InvHeight = 0;
    int m_Width = 0, m_Height = 0;            // the file's own size (or the size asked of Create)
    platform::Texture* m_Texture = nullptr;  // owned reference; Lock it for the level-0 texels
    uint8_t m_HasPixelBuffer = 0;
    std::vector<platform::Rect> m_DirtyRects;
    std::vector<GlyphColorRect> m_TextColors;  // SetTextColor's areas since the last Clear
    platform::Rect m_Inked{};                   // where text coverage went since the last Clear

    // Sets width and height with the half sizes and inverses (0 for a zero side).
    void SetSize(int width, int height);
};

// Creates a device texture from a whole image file as the texture loader
// does: the format given (21 or 26), colour key 0xFFFF00FF, sides rounded up
// to powers of two. Null when the bytes do not decode (`error` says why);
// `fileWidth` / `fileHeight` receive the image's own size. Shared by CTexture
// and the mesh's material textures.
platform::Texture* CreateTextureFromFileInMemory(const uint8_t* data, size_t size, uint32_t format, int* fileWidth,
                                                 int* fileHeight, std::string* error);
