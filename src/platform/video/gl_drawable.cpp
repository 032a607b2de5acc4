// The size of the window the current GL context draws to, as the display
// server has it. Kept apart from the device: the GLX header brings in Xlib's
// macros (None, Bool, Window...), which clash with our names.
#include <GL/glx.h>

#include "platform/video/gfx_internal.h"

namespace platform {

bool QueryCurrentDrawableSize(int* width, int* height) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    // No GLX context (an EGL one, say): the caller asks the window library.
    if (!display || !drawable) return false;
    unsigned int w = 0, h = 0;
    glXQueryDrawable(display, drawable, GLX_WIDTH, &w);
    glXQueryDrawable(display, drawable, GLX_HEIGHT, &h);
    if (w == 0 || h == 0) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

}  // namespace platform
