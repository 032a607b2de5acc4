/*
 * Reads back the pixels of the window the current GLX context draws to, as opaque ARGB with each
 * channel scaled to 0..255.
 */
#include "support/window_shot.h"

#include <GL/glx.h>
#include <X11/Xutil.h>

namespace torvi_test {

namespace {
int IgnoreError(Display*, XErrorEvent*) { return 0; }
}  // namespace

bool ShootCurrentWindow(std::vector<uint32_t>& argb, int& width, int& height) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (!display || !window) return false;
    // An unmapped window is an error the default handler would end the program for.
    XSync(display, False);
    // The syncs around the grab send errors from earlier requests to the previous handler, and
    // errors from this grab arrive while they are ignored.
    auto* previous = XSetErrorHandler(IgnoreError);
    XWindowAttributes attributes;
    XImage* image = nullptr;
    // Only a viewable window is read; otherwise the result is false and the outputs are left as
    // they were.
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                          ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image) return false;
    width = attributes.width;
    height = attributes.height;
    argb.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The mask needs no shift because the masked value carries the same one: with a 5-bit
            // red mask of 0xF800, a full channel gives 0xF800*255/0xF800 = 255.
            const uint32_t r = uint32_t((p & image->red_mask) * 255 / image->red_mask);
            const uint32_t g = uint32_t((p & image->green_mask) * 255 / image->green_mask);
            const uint32_t b = uint32_t((p & image->blue_mask) * 255 / image->blue_mask);
            argb[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    XDestroyImage(image);
    return true;
}

}  // namespace torvi_test
