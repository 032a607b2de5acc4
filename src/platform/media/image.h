// Image files for textures: PNG, JPEG, BMP, TGA and DDS, told apart by their
// content. Everything here is CPU work; no device is needed. Decoded pixels
// are 32-bit ARGB words (0xAARRGGBB), top row first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/gfx.h"

namespace platform {

// Little-endian fields of file headers; the caller has checked the bounds.
inline uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum class ImageType { Unknown, Png, Jpeg, Bmp, Tga, Dds };

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // width * height
};

// Largest side and largest pixel count a decoder accepts.
constexpr int kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = int64_t(4096) * 4096;
// Whether a decoder accepts an image of this size: both sides positive and
// within the limits above and the process's pixel budget.
bool ImageSizeAcceptable(int64_t width, int64_t height);
// Lowers (or restores) the pixel budget, kMaxImagePixels at most: a decoder
// fills every pixel a header declares, so a fuzzer keeps inputs cheap by it.
void SetImagePixelBudget(int64_t pixels);

// The file type from the first bytes (TGA, which has no signature, from a
// plausible header).
ImageType SniffImageType(const uint8_t* data, size_t size);
const char* ImageTypeName(ImageType type);

// Each decoder checks every size and offset against the bytes it was given;
// on failure it returns false and, when `error` is given, says why.
bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeJpeg(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeBmp(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeTga(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
bool DecodeDds(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);
// Sniffs the type and runs its decoder.
bool DecodeImage(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr,
                 ImageType* type = nullptr);

// Opaque magenta: pixels of exactly this value load as transparent black.
constexpr uint32_t kColorKeyMagenta = 0xFFFF00FF;

uint32_t RoundUpToPowerOfTwo(uint32_t v);  // 0 -> 1

// Bilinear resampling to another size, texel centres on texel centres,
// edges clamped.
void ResampleImage(const Image& src, int width, int height, Image& out);

// Replaces every pixel equal to `key` with 0 (transparent black); a key of 0
// disables it.
void ApplyColorKey(Image& image, uint32_t key);

// The texture loader makes A8R8G8B8 (21) and A4R4G4B4 (26) textures; any
// other format asked for is made as 21.
uint32_t TextureLoadFormat(uint32_t requested);
// Packs ARGB words into texels of a load format (21 as little-endian 32-bit
// words, 26 as little-endian 16-bit words).
void PackTexels(const uint32_t* argb, size_t count, uint32_t format, uint8_t* out);
uint32_t UnpackTexel(const uint8_t* texel, uint32_t format);

// A texture image as the texture loader makes it: the file decoded, colour
// keyed, stretched to power-of-two sides and packed into the texel format.
struct TextureImage {
    int fileWidth = 0;   // the file's own size, what callers lay out with
    int fileHeight = 0;
    int width = 0;       // the texture's size (powers of two)
    int height = 0;
    uint32_t format = kFmtA8R8G8B8;
    std::vector<uint8_t> texels;  // width * height texels of the format, rows top first

    uint32_t Texel(int x, int y) const { return UnpackTexel(&texels[(size_t(y) * width + x) * FormatBytesPerPixel(format)], format); }
};

bool LoadTextureImage(const uint8_t* data, size_t size, uint32_t format, uint32_t colorKey, TextureImage& out,
                      std::string* error = nullptr);

}  // namespace platform
