// Content sniffing, BMP, TGA and DDS decoding, and the texture image pipeline.
#include "platform/media/image.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Returns false so that a decoder can report and bail out in one statement, as in `return
// Fail(error, "...")`; a null `error` drops the message.
bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// The live pixel budget, read on every size check. It is atomic so that SetImagePixelBudget may
// change it while decoding runs on another thread.
std::atomic<int64_t> g_PixelBudget{kMaxImagePixels};

// Zero or negative sides fail as "empty image" before the limits are checked, so the caller gets
// the more specific reason.
bool CheckSize(int64_t w, int64_t h, std::string* error) {
    if (w <= 0 || h <= 0) return Fail(error, "empty image");
    if (!ImageSizeAcceptable(w, h)) return Fail(error, "image too large");
    return true;
}

// Resizes and zeroes the pixel vector, so every pixel a decoder does not write stays transparent
// black (0).
void Allocate(Image& out, int w, int h) {
    out.width = w;
    out.height = h;
    out.argb.assign(size_t(w) * size_t(h), 0);
}

// Each channel must already be in 0..255; a wider value would spill into the next channel's byte.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Widens 5- and 6-bit channels by repeating their top bits in the new low bits, so the full range
// maps onto 0..255: Expand5(31) = 248|7 = 255, Expand5(16) = 128|4 = 132, Expand6(63) = 252|3 =
// 255.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

// A channel taken out of a packed pixel by its mask and widened to 8 bits.
struct MaskChannel {
    // `shift` is the position of the mask's lowest set bit and `max` the largest value that many
    // set bits can hold. For 0x7C00, shift is 10 and max is 31; a zero mask leaves the channel
    // absent.
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit MaskChannel(uint32_t m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            uint32_t bits = uint32_t(std::popcount(m >> shift));
            max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        }
    }
    // Scales the extracted value to 0..255 with rounding. With max 31, v = 31 gives (7905 + 15) /
    // 31 = 255 and v = 16 gives 4095 / 31 = 132. An absent channel yields `absent`, so a missing
    // alpha reads as 255 and a missing colour as 0.
    uint32_t Get(uint32_t px, uint32_t absent) const {
        if (!mask) return absent;
        uint64_t v = (px & mask) >> shift;
        if (v > max) v = max;  // a mask with gaps
        return uint32_t((v * 255 + max / 2) / max);
    }
};

struct MaskFormat {
    MaskChannel r, g, b, a;
    // Alpha defaults to opaque and colours to 0 when their masks are zero.
    uint32_t Pixel(uint32_t px) const { return Argb(a.Get(px, 255), r.Get(px, 0), g.Get(px, 0), b.Get(px, 0)); }
};

// Assembles `bytes` bytes little-endian into the low end of a word: {0x12, 0x34, 0x56} gives
// 0x563412.
uint32_t ReadPixelBytes(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

// The side limits are checked first, so w * h is at most 8192 * 8192 and cannot overflow. At the
// default budget of 4096 * 4096, an 8192 x 2048 image passes but 8192 x 4096 does not.
bool ImageSizeAcceptable(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= g_PixelBudget.load();
}

// Clamped to at least 1 pixel, so a budget of 0 or below still lets a 1 x 1 image through.
void SetImagePixelBudget(int64_t pixels) { g_PixelBudget = std::clamp<int64_t>(pixels, 1, kMaxImagePixels); }

// ---------------------------------------------------------------- sniffing

namespace {

// TGA has no signature, so the header must describe a consistent image. Types 1, 2 and 3 are
// colour-mapped, true-colour and grey; adding 8 gives the run-length coded forms. Each type admits
// only the depths its decoder handles.
bool PlausibleTga(const uint8_t* d, size_t n) {
    if (n < 18) return false;
    uint8_t cmType = d[1], type = d[2], cmBits = d[7], bpp = d[16];
    uint16_t cmLen = ReadLe16(d + 5), w = ReadLe16(d + 12), h = ReadLe16(d + 14);
    if (cmType > 1 || w == 0 || h == 0) return false;
    if (d[17] & 0xC0) return false;  // interleaving, never written by anyone
    switch (type) {
    case 1: case 9:
        return cmType == 1 && cmLen > 0 && (bpp == 8 || bpp == 16) &&
               (cmBits == 15 || cmBits == 16 || cmBits == 24 || cmBits == 32);
    case 2: case 10: return bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32;
    case 3: case 11: return bpp == 8 || bpp == 16;
    default: return false;
    }
}

}  // namespace

// Types with a fixed signature are tested first; the TGA guess runs last, for bytes that match
// none of them.
ImageType SniffImageType(const uint8_t* d, size_t n) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(d, kPng, 8) == 0) return ImageType::Png;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageType::Jpeg;
    if (n >= 4 && std::memcmp(d, "DDS ", 4) == 0) return ImageType::Dds;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageType::Bmp;
    if (PlausibleTga(d, n)) return ImageType::Tga;
    return ImageType::Unknown;
}

const char* ImageTypeName(ImageType t) {
    switch (t) {
    case ImageType::Png: return "PNG";
    case ImageType::Jpeg: return "JPEG";
    case ImageType::Bmp: return "BMP";
    case ImageType::Tga: return "TGA";
    case ImageType::Dds: return "DDS";
    default: return "unknown";
    }
}

// Null data sniffs as Unknown and fails. `type` is set even when decoding fails, so a caller can
// name the file type in its error.
bool DecodeImage(const uint8_t* data, size_t size, Image& out, std::string* error, ImageType* type) {
    ImageType t = data ? SniffImageType(data, size) : ImageType::Unknown;
    if (type) *type = t;
    switch (t) {
    case ImageType::Png: return DecodePng(data, size, out, error);
    case ImageType::Jpeg: return DecodeJpeg(data, size, out, error);
    case ImageType::Bmp: return DecodeBmp(data, size, out, error);
    case ImageType::Tga: return DecodeTga(data, size, out, error);
    case ImageType::Dds: return DecodeDds(data, size, out, error);
    default: return Fail(error, "not an image of a known type");
    }
}

// ---------------------------------------------------------------- BMP

namespace {

// Run-length pixels of 8 or 4 bits, bottom row first. A pair is a run
// (count, index: 4-bit runs alternate the index's two halves) or, after a
// zero, end of row (0), end of bitmap (1), a move right and up (2, then the
// two distances) or that many indices written out, padded to an even byte
// count. Pixels the codes skip keep palette entry 0.
bool DecodeBmpRuns(const uint8_t* p, size_t n, int bpp, const std::vector<uint32_t>& palette, int w, int h,
                   Image& out, std::string* error) {
    // Even the fill colour for skipped pixels needs entry 0, so an empty palette fails at once.
    if (palette.empty()) return Fail(error, "BMP: colour index outside the palette");
    Allocate(out, w, h);
    std::fill(out.argb.begin(), out.argb.end(), palette[0]);
    // `pos` never exceeds n (see the clamp after literal runs), so `n - pos` cannot wrap.
    int64_t x = 0, y = 0;  // y counts rows from the bottom
    size_t pos = 0;
    // Rows are stored bottom first, so code row y lands in image row h - 1 - y. `put` advances x;
    // `fits` has already guaranteed the run stays inside the row.
    auto put = [&](uint32_t idx) {
        if (idx >= palette.size()) return Fail(error, "BMP: colour index outside the palette");
        out.argb[size_t(h - 1 - y) * size_t(w) + size_t(x++)] = palette[idx];
        return true;
    };
    // A run is accepted only on an existing row and only when it ends at or before the right edge:
    // with w = 10 and x = 8, a run of 3 fails.
    auto fits = [&](int64_t count) { return y < h && count <= w - x; };
    for (;;) {
        // Data ending with no end-of-bitmap code is accepted only when every row has been closed
        // and no stray odd byte remains.
        if (n - pos < 2) {
            // Every row ended: the end-of-bitmap code is all that is missing.
            if (y >= h && pos == n) return true;
            return Fail(error, "BMP: run-length data cut off");
        }
        uint32_t count = p[pos], value = p[pos + 1];
        pos += 2;
        if (count > 0) {
            if (!fits(count)) return Fail(error, "BMP: run outside the image");
            // For 4 bits per pixel, a run alternates the value's high and low halves: count 5 with
            // 0xAB writes A, B, A, B, A.
            for (uint32_t i = 0; i < count; ++i)
                if (!put(bpp == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 15))) return false;
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            ++y;
            break;
        case 1: return true;
        // After a move, y == h is allowed only at x = 0, which is the position just past the last
        // row. Any later run there fails `fits`, because y is no longer below h.
        case 2:
            if (n - pos < 2) return Fail(error, "BMP: run-length data cut off");
            x += p[pos];
            y += p[pos + 1];
            pos += 2;
            if (x > w || y > h || (y == h && x > 0)) return Fail(error, "BMP: run outside the image");
            break;
        default: {
            // A literal of `value` indices takes `value` bytes at 8 bits, or half that rounded up
            // at 4 bits. It is padded to an even length, so 5 four-bit indices use 3 bytes and
            // advance pos by 4.
            size_t bytes = bpp == 8 ? value : (value + 1) / 2;
            if (bytes > n - pos) return Fail(error, "BMP: run-length data cut off");
            if (!fits(value)) return Fail(error, "BMP: run outside the image");
            for (uint32_t i = 0; i < value; ++i) {
                uint32_t b = p[pos + (bpp == 8 ? i : i / 2)];
                if (!put(bpp == 8 ? b : (i % 2 == 0 ? b >> 4 : b & 15))) return false;
            }
            // The padding byte may be missing at the very end of the data; the clamp keeps pos at
            // n instead of past it.
            pos += bytes + (bytes & 1);
            pos = std::min(pos, n);
            break;
        }
        }
    }
}

}  // namespace

bool DecodeBmp(const uint8_t* d, size_t n, Image& out, std::string* error) {
    // 26 bytes cover the 14-byte file header plus the smallest (12-byte) info header.
    if (n < 26 || d[0] != 'B' || d[1] != 'M') return Fail(error, "BMP: truncated header");
    uint32_t offBits = ReadLe32(d + 10);
    uint32_t hsize = ReadLe32(d + 14);
    // A 12-byte header has 16-bit sizes and 3-byte palette entries. Larger headers share the
    // 40-byte layout with 32-bit signed sizes and 4-byte entries.
    if (hsize != 12 && hsize < 40) return Fail(error, "BMP: unknown header");
    if (uint64_t(14) + hsize > n) return Fail(error, "BMP: truncated header");
    const uint8_t* h = d + 14;
    int64_t w, ht;
    int bpp;
    uint32_t compression = 0, clrUsed = 0;
    uint32_t rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    size_t paletteAt, paletteEntry;
    if (hsize == 12) {
        w = ReadLe16(h + 4);
        ht = ReadLe16(h + 6);
        bpp = ReadLe16(h + 10);
        paletteAt = 14 + 12;
        paletteEntry = 3;
    } else {
        w = int32_t(ReadLe32(h + 4));
        ht = int32_t(ReadLe32(h + 8));
        bpp = ReadLe16(h + 14);
        compression = ReadLe32(h + 16);
        clrUsed = ReadLe32(h + 32);
        paletteAt = 14 + size_t(hsize);
        paletteEntry = 4;
        // With a 40-byte header, the masks follow the header and push the palette back; with
        // larger headers, they sit inside it. The alpha mask is read only for compression 6 or
        // headers of at least 56 bytes.
        if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
            size_t maskAt = 14 + 40;
            size_t masks = compression == 6 ? 4 : 3;
            if (hsize == 40) paletteAt += masks * 4;
            if (maskAt + masks * 4 > n) return Fail(error, "BMP: truncated masks");
            rMask = ReadLe32(d + maskAt);
            gMask = ReadLe32(d + maskAt + 4);
            bMask = ReadLe32(d + maskAt + 8);
            if (compression == 6 || hsize >= 56) aMask = ReadLe32(d + maskAt + 12);
        } else if (compression == 1 || compression == 2) {  // BI_RLE8, BI_RLE4
            if (bpp != (compression == 1 ? 8 : 4)) return Fail(error, "BMP: run-length coding of the wrong depth");
        } else if (compression != 0) {
            return Fail(error, "BMP: compressed bitmaps are not supported");
        }
    }
    // A negative height marks rows stored top first. The int64 holds the negated value even for
    // the most negative 32-bit height.
    bool topDown = ht < 0;
    if (topDown) ht = -ht;
    bool runLength = compression == 1 || compression == 2;
    if (topDown && runLength) return Fail(error, "BMP: run-length bitmaps are stored bottom-up");
    if (!CheckSize(w, ht, error)) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return Fail(error, "BMP: unsupported depth");

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // A clrUsed of zero means the full palette for the depth: 2 entries at 1 bit, 256 at 8
        // bits. Depths above 8 read no palette.
        uint32_t count = clrUsed ? clrUsed : (1u << bpp);
        if (count > 256) return Fail(error, "BMP: palette too large");
        if (paletteAt + uint64_t(count) * paletteEntry > n) return Fail(error, "BMP: truncated palette");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = d + paletteAt + i * paletteEntry;
            palette.push_back(Argb(255, e[2], e[1], e[0]));
        }
    }
    // Run-length data has no fixed row size; it is decoded from offBits to the end of the buffer.
    if (runLength) {
        if (offBits > n) return Fail(error, "BMP: truncated pixels");
        return DecodeBmpRuns(d + offBits, n - offBits, bpp, palette, int(w), int(ht), out, error);
    }
    // Uncompressed 16-bit pixels are 5-5-5 and 24/32-bit pixels are 8-8-8, both with no alpha
    // mask, so they load opaque. Bit-field masks apply only to 16 or 32 bits.
    MaskFormat fmt{MaskChannel(rMask), MaskChannel(gMask), MaskChannel(bMask), MaskChannel(aMask)};
    if (compression == 0) {
        if (bpp == 16) fmt = {MaskChannel(0x7C00), MaskChannel(0x03E0), MaskChannel(0x001F), MaskChannel(0)};
        if (bpp == 24 || bpp == 32) fmt = {MaskChannel(0xFF0000), MaskChannel(0xFF00), MaskChannel(0xFF), MaskChannel(0)};
    } else if (bpp != 16 && bpp != 32) {
        return Fail(error, "BMP: bit fields need 16 or 32 bits");
    }

    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 72 bits, which becomes
    // (72 + 31) / 32 = 3 words, or 12 bytes.
    uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
    if (offBits > n || stride * uint64_t(ht) > n - offBits) return Fail(error, "BMP: truncated pixels");
    Allocate(out, int(w), int(ht));
    for (int64_t y = 0; y < ht; ++y) {
        // File row y for top-down files, otherwise the mirrored row, so output row 0 is always the
        // top.
        const uint8_t* row = d + offBits + stride * uint64_t(topDown ? y : ht - 1 - y);
        uint32_t* dst = &out.argb[size_t(y) * size_t(w)];
        for (int64_t x = 0; x < w; ++x) {
            if (bpp <= 8) {
                uint32_t bit = uint32_t(x) * bpp;
                // Sub-byte indices are packed most significant bits first. At 4 bits, x = 0 takes
                // the high nibble (shift 4) and x = 1 the low nibble (shift 0).
                uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (idx >= palette.size()) return Fail(error, "BMP: colour index outside the palette");
                dst[x] = palette[idx];
            } else {
                dst[x] = fmt.Pixel(ReadPixelBytes(row + x * (bpp / 8), bpp / 8));
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------- TGA

bool DecodeTga(const uint8_t* d, size_t n, Image& out, std::string* error) {
    // PlausibleTga has already bounds-checked the 18-byte header and limited the type and depths,
    // so the fields below can be read directly.
    if (!PlausibleTga(d, n)) return Fail(error, "TGA: bad header");
    uint8_t idLen = d[0], cmType = d[1], type = d[2], cmBits = d[7], bpp = d[16], desc = d[17];
    uint16_t cmFirst = ReadLe16(d + 3), cmLen = ReadLe16(d + 5);
    int w = ReadLe16(d + 12), h = ReadLe16(d + 14);
    if (!CheckSize(w, h, error)) return false;
    // The low four descriptor bits count attribute bits. Any non-zero count makes the 16-bit top
    // bit, the 32-bit fourth byte or the second grey byte act as alpha; otherwise pixels are
    // opaque.
    bool attrAlpha = (desc & 0x0F) != 0;
    size_t pos = 18 + size_t(idLen);

    // A true-colour pixel of `bits` bits, stored little-endian.
    auto colour = [&](const uint8_t* p, int bits) -> uint32_t {
        // 16-bit alpha is all or nothing from bit 15. At 15 bits, that bit is ignored and the
        // pixel is opaque.
        if (bits == 15 || bits == 16) {
            uint32_t v = ReadLe16(p);
            uint32_t a = (bits == 16 && attrAlpha) ? ((v & 0x8000) ? 255 : 0) : 255;
            return Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
        }
        if (bits == 24) return Argb(255, p[2], p[1], p[0]);
        return Argb(attrAlpha ? p[3] : 255, p[2], p[1], p[0]);
    };

    std::vector<uint32_t> palette;
    if (cmType == 1) {
        size_t entry = (size_t(cmBits) + 7) / 8;
        // Map entries take whole bytes, so 15-bit entries occupy 2 bytes each. The map is skipped
        // even when it goes unused, because pixel data follows it.
        if (pos + size_t(cmLen) * entry > n) return Fail(error, "TGA: truncated colour map");
        // A true-colour image may carry a map it does not use; only a used
        // one has had its entry size checked.
        if (type == 1 || type == 9)
            for (uint32_t i = 0; i < cmLen; ++i) palette.push_back(colour(d + pos + i * entry, cmBits));
        pos += size_t(cmLen) * entry;
    }
    // 15-bit pixels round up to 2 bytes, the same as 16-bit ones.
    int pixelBytes = (bpp + 7) / 8;
    bool mapped = type == 1 || type == 9;
    bool grey = type == 3 || type == 11;
    std::string why;
    auto convert = [&](const uint8_t* p, uint32_t& px) -> bool {
        if (mapped) {
            uint32_t idx = pixelBytes == 1 ? p[0] : ReadLe16(p);
            // Indices count from the map's first entry: with cmFirst 16, index 16 is palette[0],
            // and any index below 16 fails.
            if (idx < cmFirst || idx - cmFirst >= palette.size()) return false;
            px = palette[idx - cmFirst];
        } else if (grey) {
            uint32_t a = (bpp == 16 && attrAlpha) ? p[1] : 255;
            px = Argb(a, p[0], p[0], p[0]);
        } else {
            px = colour(p, bpp);
        }
        return true;
    };

    // Pixels in file order, then placed by the origin bits.
    std::vector<uint32_t> seq(size_t(w) * h);
    // Types below 9 are uncompressed. `n - std::min(n, pos)` gives zero rather than wrapping when
    // the ID field or map already runs past the end.
    size_t total = seq.size(), done = 0;
    if (type < 9) {
        if (total * pixelBytes > n - std::min(n, pos)) return Fail(error, "TGA: truncated pixels");
        for (; done < total; ++done, pos += pixelBytes)
            if (!convert(d + pos, seq[done])) return Fail(error, "TGA: colour index outside the map");
    } else {
        while (done < total) {
            if (pos >= n) return Fail(error, "TGA: truncated packets");
            // The low 7 bits plus one give the packet length. Head 0x83 repeats one pixel 4 times;
            // head 0x02 is followed by 3 literal pixels.
            uint8_t head = d[pos++];
            size_t count = size_t(head & 0x7F) + 1;
            // Packets may cross row boundaries but not the end of the image; a packet that
            // overruns fails rather than being cut short.
            if (count > total - done) return Fail(error, "TGA: packet runs past the image");
            if (head & 0x80) {
                uint32_t px;
                if (pos + pixelBytes > n) return Fail(error, "TGA: truncated packets");
                if (!convert(d + pos, px)) return Fail(error, "TGA: colour index outside the map");
                pos += pixelBytes;
                std::fill_n(seq.begin() + done, count, px);
                done += count;
            } else {
                if (count * pixelBytes > n - pos) return Fail(error, "TGA: truncated packets");
                for (size_t i = 0; i < count; ++i, ++done, pos += pixelBytes)
                    if (!convert(d + pos, seq[done])) return Fail(error, "TGA: colour index outside the map");
            }
        }
    }
    // Bit 0x20 means the first stored row is the top and bit 0x10 that each row runs right to
    // left. With neither bit, rows are bottom-up and are flipped here.
    bool topFirst = (desc & 0x20) != 0;
    bool rightFirst = (desc & 0x10) != 0;
    Allocate(out, w, h);
    for (int y = 0; y < h; ++y) {
        const uint32_t* src = &seq[size_t(topFirst ? y : h - 1 - y) * w];
        uint32_t* dst = &out.argb[size_t(y) * w];
        for (int x = 0; x < w; ++x) dst[x] = src[rightFirst ? w - 1 - x : x];
    }
    return true;
}

// ---------------------------------------------------------------- DDS

namespace {

// When c0 > c1, or when transparency is not allowed, the block has four colours with two thirds
// blends: red ends of 255 and 0 give 170 and 85. Otherwise entry 2 is the midpoint and entry 3 is
// transparent black. Each pixel's 2-bit index sits at bit 2i, in rows of four.
void DecodeColourBlock(const uint8_t* b, bool allowTransparent, uint32_t out[16]) {
    uint32_t c0 = ReadLe16(b), c1 = ReadLe16(b + 2);
    uint32_t r[4], g[4], bl[4], a[4] = {255, 255, 255, 255};
    r[0] = Expand5(c0 >> 11); g[0] = Expand6((c0 >> 5) & 63); bl[0] = Expand5(c0 & 31);
    r[1] = Expand5(c1 >> 11); g[1] = Expand6((c1 >> 5) & 63); bl[1] = Expand5(c1 & 31);
    if (c0 > c1 || !allowTransparent) {
        r[2] = (2 * r[0] + r[1]) / 3; g[2] = (2 * g[0] + g[1]) / 3; bl[2] = (2 * bl[0] + bl[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3; g[3] = (g[0] + 2 * g[1]) / 3; bl[3] = (bl[0] + 2 * bl[1]) / 3;
    } else {
        r[2] = (r[0] + r[1]) / 2; g[2] = (g[0] + g[1]) / 2; bl[2] = (bl[0] + bl[1]) / 2;
        r[3] = g[3] = bl[3] = a[3] = 0;
    }
    uint32_t bits = ReadLe32(b + 4);
    for (int i = 0; i < 16; ++i) {
        uint32_t k = (bits >> (2 * i)) & 3;
        out[i] = Argb(a[k], r[k], g[k], bl[k]);
    }
}

// Each pixel has a 4-bit alpha, low nibble first. Multiplying by 17 stretches 15 to 255 and 8 to
// 136.
void DecodeExplicitAlpha(const uint8_t* b, uint32_t px[16]) {
    for (int i = 0; i < 16; ++i) {
        uint32_t a = (b[i / 2] >> (4 * (i & 1))) & 15;
        px[i] = (px[i] & 0x00FFFFFF) | (a * 17) << 24;
    }
}

// With a0 > a1, six interpolated levels are used: a0 = 255 and a1 = 0 give a[2] = 1530 / 7 = 218.
// Otherwise four levels are interpolated and codes 6 and 7 mean 0 and 255. The 48 index bits give
// 3 bits per pixel.
void DecodeInterpolatedAlpha(const uint8_t* b, uint32_t px[16]) {
    uint32_t a[8];
    a[0] = b[0];
    a[1] = b[1];
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) px[i] = (px[i] & 0x00FFFFFF) | a[(bits >> (3 * i)) & 7] << 24;
}

}  // namespace

bool DecodeDds(const uint8_t* d, size_t n, Image& out, std::string* error) {
    if (n < 128 || std::memcmp(d, "DDS ", 4) != 0) return Fail(error, "DDS: truncated header");
    // The header must state a 124-byte header and a 32-byte pixel format. Height is stored before
    // width.
    if (ReadLe32(d + 4) != 124 || ReadLe32(d + 76) != 32) return Fail(error, "DDS: bad header");
    int64_t h = ReadLe32(d + 12), w = ReadLe32(d + 16);
    uint32_t pfFlags = ReadLe32(d + 80);
    uint32_t caps2 = ReadLe32(d + 112);
    if (caps2 & (0x200 | 0x200000)) return Fail(error, "DDS: cube and volume textures are not supported");
    if (!CheckSize(w, h, error)) return false;
    const uint8_t* pix = d + 128;
    size_t avail = n - 128;
    // `out` holds a zeroed image of the declared size even when a later format or length check
    // fails.
    Allocate(out, int(w), int(h));

    if (pfFlags & 0x4) {  // four-character code
        uint32_t fourCC = ReadLe32(d + 84);
        auto code = [](const char* s) { return ReadLe32(reinterpret_cast<const uint8_t*>(s)); };
        int kind;
        if (fourCC == code("DXT1")) kind = 1;
        else if (fourCC == code("DXT2") || fourCC == code("DXT3")) kind = 3;
        else if (fourCC == code("DXT4") || fourCC == code("DXT5")) kind = 5;
        else return Fail(error, "DDS: unsupported compression");
        size_t blockBytes = kind == 1 ? 8 : 16;
        // Blocks cover 4 x 4 pixels, rounded up: a width of 5 needs 2 block columns. Pixels beyond
        // the image edge are dropped when blocks are copied out.
        size_t bw = size_t(w + 3) / 4, bh = size_t(h + 3) / 4;
        if (bw * bh * blockBytes > avail) return Fail(error, "DDS: truncated pixels");
        for (size_t by = 0; by < bh; ++by) {
            for (size_t bx = 0; bx < bw; ++bx) {
                const uint8_t* blk = pix + (by * bw + bx) * blockBytes;
                uint32_t px[16];
                // DXT3/5 blocks put 8 alpha bytes before the colour half. Only DXT1 uses the
                // transparent colour mode; the others always use four colours.
                DecodeColourBlock(blk + (kind == 1 ? 0 : 8), kind == 1, px);
                if (kind == 3) DecodeExplicitAlpha(blk, px);
                if (kind == 5) DecodeInterpolatedAlpha(blk, px);
                for (int i = 0; i < 16; ++i) {
                    size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    if (x < size_t(w) && y < size_t(h)) out.argb[y * size_t(w) + x] = px[i];
                }
            }
        }
        return true;
    }

    uint32_t bits = ReadLe32(d + 88);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return Fail(error, "DDS: unsupported depth");
    MaskFormat fmt{MaskChannel(ReadLe32(d + 92)), MaskChannel(ReadLe32(d + 96)), MaskChannel(ReadLe32(d + 100)),
                   MaskChannel((pfFlags & 0x3) ? ReadLe32(d + 104) : 0)};
    // Only pixel formats with the 0x40 flag or the luminance flag are decoded.
    bool luminance = (pfFlags & 0x20000) != 0;
    if (!(pfFlags & 0x40) && !luminance) return Fail(error, "DDS: unsupported pixel format");
    size_t bytes = bits / 8;
    // Rows are read tightly packed, with no padding; the pitch field of the header is not
    // consulted.
    size_t pitch = size_t(w) * bytes;
    if (pitch * size_t(h) > avail) return Fail(error, "DDS: truncated pixels");
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            uint32_t v = ReadPixelBytes(pix + size_t(y) * pitch + size_t(x) * bytes, int(bytes));
            uint32_t px = fmt.Pixel(v);
            if (luminance) {
                // The luminance value is decoded through the first (red) mask and then copied into
                // green and blue.
                uint32_t l = (px >> 16) & 255;
                px = (px & 0xFF000000) | l << 16 | l << 8 | l;
            }
            out.argb[size_t(y) * size_t(w) + size_t(x)] = px;
        }
    }
    return true;
}

// ---------------------------------------------------------------- textures

uint32_t RoundUpToPowerOfTwo(uint32_t v) {
    // 0 and 1 both give 1; 100 gives 128, and powers of two stay unchanged.
    if (v <= 1) return 1;
    return std::bit_ceil(v);
}

uint32_t TextureLoadFormat(uint32_t requested) {
    return requested == kFmtA4R4G4B4 ? kFmtA4R4G4B4 : kFmtA8R8G8B8;
}

// Resampling builds into a local image, so `src` and `out` may be the same object, as
// LoadTextureImage relies on. An empty source gives a zeroed image of the requested size.
void ResampleImage(const Image& src, int width, int height, Image& out) {
    Image result;
    Allocate(result, width, height);
    if (src.width <= 0 || src.height <= 0) {
        out = std::move(result);
        return;
    }
    // Source coordinate and weight for each destination column / row.
    struct Tap { int i0, i1; float f; };
    // Destination centres map back to source centres: from 3 to 4 pixels, scale is 0.75. Pixel 1
    // samples at 0.625 (between 0 and 1, f = 0.625); pixel 3 samples at 2.125, whose second tap is
    // clamped to 2, so it repeats the edge.
    auto taps = [](int srcSize, int dstSize) {
        std::vector<Tap> t(static_cast<size_t>(dstSize));
        float scale = float(srcSize) / float(dstSize);
        for (int i = 0; i < dstSize; ++i) {
            float s = (float(i) + 0.5f) * scale - 0.5f;
            if (s < 0) s = 0;
            int i0 = int(s);
            if (i0 > srcSize - 1) i0 = srcSize - 1;
            int i1 = std::min(i0 + 1, srcSize - 1);
            t[size_t(i)] = {i0, i1, s - float(i0)};
        }
        return t;
    };
    std::vector<Tap> tx = taps(src.width, width), ty = taps(src.height, height);
    // Blends all four bytes, alpha included, with rounding. A weight of 0 skips blending, so
    // unscaled axes copy pixels exactly.
    auto lerp = [](uint32_t a, uint32_t b, float f) {
        uint32_t r = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            float ca = float((a >> sh) & 255), cb = float((b >> sh) & 255);
            r |= uint32_t(ca + (cb - ca) * f + 0.5f) << sh;
        }
        return r;
    };
    for (int y = 0; y < height; ++y) {
        const Tap& t = ty[size_t(y)];
        const uint32_t* r0 = &src.argb[size_t(t.i0) * src.width];
        const uint32_t* r1 = &src.argb[size_t(t.i1) * src.width];
        for (int x = 0; x < width; ++x) {
            const Tap& s = tx[size_t(x)];
            uint32_t top = s.f > 0 ? lerp(r0[s.i0], r0[s.i1], s.f) : r0[s.i0];
            uint32_t bottom = s.f > 0 ? lerp(r1[s.i0], r1[s.i1], s.f) : r1[s.i0];
            result.argb[size_t(y) * width + x] = t.f > 0 ? lerp(top, bottom, t.f) : top;
        }
    }
    out = std::move(result);
}

void ApplyColorKey(Image& image, uint32_t key) {
    // Only an exact 32-bit match is keyed: with the magenta key, 0xFEFF00FF stays as it is.
    if (!key) return;
    for (uint32_t& px : image.argb)
        if (px == key) px = 0;
}

void PackTexels(const uint32_t* argb, size_t count, uint32_t format, uint8_t* out) {
    // The 16-bit form keeps each channel's top nibble: 0xFF8040C0 packs to 0xF84C, stored as bytes
    // 0x4C, 0xF8. `out` must hold 2 bytes per texel here and 4 otherwise.
    if (format == kFmtA4R4G4B4) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t c = argb[i];
            uint32_t v = ((c >> 28) & 15) << 12 | ((c >> 20) & 15) << 8 | ((c >> 12) & 15) << 4 | ((c >> 4) & 15);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
        return;
    }
    // 32-bit texels are stored in byte order B, G, R, A.
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = argb[i];
        out[4 * i] = uint8_t(c);
        out[4 * i + 1] = uint8_t(c >> 8);
        out[4 * i + 2] = uint8_t(c >> 16);
        out[4 * i + 3] = uint8_t(c >> 24);
    }
}

uint32_t UnpackTexel(const uint8_t* t, uint32_t format) {
    if (format == kFmtA4R4G4B4) {
        uint32_t v = ReadLe16(t);
        // Nibbles are widened by 17, so packing and unpacking turn an 8-bit 0x80 into 136.
        return ((v >> 12) & 15) * 17 << 24 | ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
    }
    return ReadLe32(t);
}

bool LoadTextureImage(const uint8_t* data, size_t size, uint32_t format, uint32_t colorKey, TextureImage& out,
                      std::string* error) {
    // `out` is reset first, so a failed load leaves an empty image.
    out = TextureImage();
    Image img;
    if (!DecodeImage(data, size, img, error)) return false;
    // Keying happens before resampling, so keyed pixels blend into their neighbours as transparent
    // black instead of magenta.
    ApplyColorKey(img, colorKey);
    out.fileWidth = img.width;
    out.fileHeight = img.height;
    int w = int(RoundUpToPowerOfTwo(uint32_t(img.width)));
    int h = int(RoundUpToPowerOfTwo(uint32_t(img.height)));
    if (w != img.width || h != img.height) ResampleImage(img, w, h, img);
    out.format = TextureLoadFormat(format);
    out.width = w;
    out.height = h;
    // After resampling, img.argb holds exactly w * h pixels, matching the texel count allocated
    // here.
    out.texels.resize(size_t(w) * h * FormatBytesPerPixel(out.format));
    PackTexels(img.argb.data(), img.argb.size(), out.format, out.texels.data());
    return true;
}

}  // namespace platform
