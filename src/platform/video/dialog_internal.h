// Shared inside the video service: how a dialog's pixels reach its window.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/video/window.h"

namespace platform {

class DialogPainter {
public:
    virtual ~DialogPainter() = default;
    // Shows the pixels (0xAARRGGBB, width x height) in the frame.
    virtual void Present(const uint32_t* pixels, int width, int height) = 0;
};

// The painter of an SDL frame; null for a null frame (nothing is drawn).
std::unique_ptr<DialogPainter> CreateSdlDialogPainter(Window* frame);

}  // namespace platform
