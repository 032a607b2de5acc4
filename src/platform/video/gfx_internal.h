// Shared between the device backends; not for game code.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/video/gfx.h"

namespace platform {

// Byte offsets of each element in one vertex of an FVF; -1 when absent.
struct FvfLayout {
    bool valid = false;
    bool transformed = false;  // x, y, z, rhw in screen pixels
    int position = -1, normal = -1, psize = -1, diffuse = -1, specular = -1, tex0 = -1;
    uint32_t stride = 0;
};
FvfLayout ParseFvf(uint32_t fvf);

// One texel of a format as 0xAARRGGBB.
uint32_t TexelToArgb(const uint8_t* texel, uint32_t format);

class GfxGarbage {
public:
    void Add(int kind, uint32_t name);
    std::vector<std::pair<int, uint32_t>> Take();

private:
    std::mutex mutex;
    std::vector<std::pair<int, uint32_t>> names;
};

class Window;
// The GL backend on an SDL window (window_sdl.cpp gives the handle).
std::unique_ptr<GfxDevice> CreateGlDevice(Window* window, const PresentParams& params, std::string* error);
// The current GL context's window size from the display server (GLX); false
// without one. Without a window manager SDL keeps the desktop's size as the
// window's after a switch to full screen, which the server never applied.
bool QueryCurrentDrawableSize(int* width, int* height);

}  // namespace platform
