// PNG through libpng's simplified reader, JPEG through libjpeg.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "platform/media/image.h"

namespace platform {

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

// Where the chunks a PNG's bytes can hold end: at the first chunk whose
// stated length runs past the end of the data. libpng allocates an
// ancillary chunk's stated length before reading it, so 90 bytes could
// ask for 2 GB; cut there, it meets the end of the data instead, as it
// would have on reading the body.
size_t PngChunksEnd(const uint8_t* data, size_t size) {
    size_t at = 8;  // the signature
    while (at <= size && size - at >= 8) {
        const uint8_t* c = data + at;
        const uint32_t length = uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
        if (length > size - at - 8 || size - at - 8 - length < 4) return at;  // body and CRC
        at += 12 + size_t(length);
        if (std::memcmp(c + 4, "IEND", 4) == 0) break;
    }
    return size;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Image& out, std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, PngChunksEnd(data, size)))
        return Fail(error, std::string("PNG: ") + img.message);
    if (!ImageSizeAcceptable(img.width, img.height)) {
        png_image_free(&img);
        return Fail(error, "PNG: image too large");
    }
    // BGRA in memory is one little-endian 0xAARRGGBB word per pixel.
    img.format = PNG_FORMAT_BGRA;
    out.width = int(img.width);
    out.height = int(img.height);
    out.argb.assign(size_t(img.width) * img.height, 0);
    if (!png_image_finish_read(&img, nullptr, out.argb.data(), 0, nullptr)) {
        std::string msg = img.message;
        png_image_free(&img);
        out = Image();
        return Fail(error, "PNG: " + msg);
    }
    return true;
}

namespace {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

// Everything that needs cleaning after a longjmp lives outside the frame
// that calls setjmp, so no destructor is skipped.
bool RunJpeg(jpeg_decompress_struct* cinfo, JpegError* err, const uint8_t* data, size_t size, Image* out,
             std::string* message) {
    if (setjmp(err->jump)) {
        *message = err->message;
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        *message = "CMYK images are not supported";
        return false;
    }
    if (!ImageSizeAcceptable(cinfo->image_width, cinfo->image_height)) {
        *message = "image too large";
        return false;
    }
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 3) {
        *message = "unexpected component count";
        return false;
    }
    int w = int(cinfo->output_width), h = int(cinfo->output_height);
    out->width = w;
    out->height = h;
    out->argb.assign(size_t(w) * h, 0);
    // The row buffer belongs to libjpeg's pool and goes with the object.
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, JDIMENSION(w * 3), 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        int y = int(cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, row, 1);
        uint32_t* dst = &out->argb[size_t(y) * w];
        const uint8_t* s = row[0];
        for (int x = 0; x < w; ++x, s += 3) dst[x] = 0xFF000000u | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Image& out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegSilence;
    err.message[0] = 0;
    std::string message;
    out = Image();
    bool ok = size > 0 && RunJpeg(&cinfo, &err, data, size, &out, &message);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        out = Image();
        return Fail(error, "JPEG: " + (message.empty() ? std::string("empty") : message));
    }
    return true;
}

}  // namespace platform
