// Dialog pixels into an SDL window's software surface.
#include <SDL.h>

#include <cstdio>

#include "platform/video/dialog_internal.h"
#include "platform/video/window_internal.h"

namespace platform {
namespace {

class SdlDialogPainter final : public DialogPainter {
public:
    explicit SdlDialogPainter(SDL_Window* window) : window_(window) {}

    void Present(const uint32_t* pixels, int width, int height) override {
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (!target) {
            ReportOnce();
            return;
        }
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                                 width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!source) {
            ReportOnce();
            return;
        }
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window_);
    }

private:
    void ReportOnce() {
        if (reported_) return;
        reported_ = true;
        std::fprintf(stderr, "video: console dialog cannot be drawn (%s)\n", SDL_GetError());
    }

    SDL_Window* window_;
    bool reported_ = false;
};

}  // namespace

std::unique_ptr<DialogPainter> CreateSdlDialogPainter(Window* frame) {
    SDL_Window* window = SdlHandleOf(frame);
    if (!window) return nullptr;
    // A window surface must stay a plain X11 image: the accelerated kind
    // makes a GL context of its own, which would take the game's current
    // context away on the main thread.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return std::make_unique<SdlDialogPainter>(window);
}

}  // namespace platform
