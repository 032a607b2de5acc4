// Text that reaches the glyph canvas from outside (chat lines from the
// network, script texts): any bytes, drawn onto a small canvas that the text
// may run off, with or without a width limit, then copied by every mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/glyphcanvas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int face = data[0] & 1;
    const int height = 6 + data[1] % 40;
    const int limit = data[2] % 4 == 0 ? 0 : data[2];
    const int x = int(data[0] >> 1) - 64, y = int(data[1] >> 3) - 16;
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    text = text.c_str();  // the game's texts end at their first 0 byte

    static std::vector<uint32_t> pixels(48 * 24);
    std::vector<platform::Rect> dirty;
    GlyphCanvas canvas;
    canvas.pixels = pixels.data();
    canvas.width = 48;
    canvas.height = 24;
    canvas.dirty = &dirty;
    std::string rest;
    GlyphCanvasDrawText(canvas, x, y, text.c_str(), height, face, limit, &rest);
    if (rest.size() > text.size()) __builtin_trap();
    for (const platform::Rect& r : dirty)
        if (r.left < 0 || r.top < 0 || r.right > 48 || r.bottom > 24) __builtin_trap();
    static std::vector<uint8_t> texels(48 * 24 * 4);
    for (int mode = 0; mode <= 3; ++mode) {
        std::vector<platform::Rect> again = dirty;
        canvas.dirty = &again;
        GlyphCanvasUpload(canvas, texels.data(), 48 * 4, mode, mode & 1);
    }
    return 0;
}
