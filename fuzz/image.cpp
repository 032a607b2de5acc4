// Every image decoder through the content-sniffing entry, then the texture
// pipeline (colour key, power-of-two stretch, packing) on what decodes.
// A few header bytes may declare millions of pixels that a decoder then
// fills; the pixel budget is lowered so that every input stays cheap, while
// every path of the decoders (the refusal of a large image included) stays
// in reach.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetImagePixelBudget(256 * 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Image img;
    std::string error;
    if (!platform::DecodeImage(data, size, img, &error)) return 0;
    if (img.argb.size() != size_t(img.width) * size_t(img.height)) __builtin_trap();
    platform::TextureImage tex;
    platform::LoadTextureImage(data, size, size & 1 ? platform::kFmtA4R4G4B4 : platform::kFmtA8R8G8B8,
                               platform::kColorKeyMagenta, tex, &error);
    return 0;
}
