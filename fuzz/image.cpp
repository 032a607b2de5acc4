// Every image decoder through the content-sniffing entry, then the texture
// pipeline (colour key, power-of-two stretch, packing) on what decodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Image img;
    std::string error;
    if (!platform::DecodeImage(data, size, img, &error)) return 0;
    if (img.argb.size() != size_t(img.width) * size_t(img.height)) __builtin_trap();
    // The stretch is the costly part; keep it to modest images.
    if (size_t(img.width) * size_t(img.height) > 512 * 512) return 0;
    platform::TextureImage tex;
    platform::LoadTextureImage(data, size, size & 1 ? platform::kFmtA4R4G4B4 : platform::kFmtA8R8G8B8,
                               platform::kColorKeyMagenta, tex, &error);
    return 0;
}
