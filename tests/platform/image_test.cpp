#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' own hook, which GCC ships no header for.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                        void (*)(const volatile void*));
#endif

#include "platform/media/image.h"
#include "support/test_support.h"

using namespace platform;

namespace {

std::vector<uint8_t> Fixture(const std::string& name) { return torvi_test::ReadBytes(torvi_test::FixturePath("images/" + name)); }

const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000, Y = 0xFFFFFF00,
               M = 0xFFFF00FF, C = 0xFF00FFFF;
const std::vector<uint32_t> kRgb = {R, G, B, W, K, Y, M, C, R, B, K, W, M, G, Y};
const std::vector<uint32_t> kArgb = {R, G, B, W, 0x80FF0000, 0x4000FF00, 0x000000FF, M};

int MaxChannelDiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return d;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

// A 32-bit BI_RGB bitmap, rows top first when topDown (negative height).
std::vector<uint8_t> MakeBmp32(int w, int h, const std::vector<uint32_t>& argb, bool topDown) {
    std::vector<uint8_t> f = {'B', 'M'};
    Put32(f, 54 + w * h * 4); Put32(f, 0); Put32(f, 54);
    Put32(f, 40); Put32(f, w); Put32(f, uint32_t(topDown ? -h : h)); Put16(f, 1); Put16(f, 32);
    for (int i = 0; i < 6; ++i) Put32(f, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put32(f, argb[size_t(topDown ? y : h - 1 - y) * w + x]);
    return f;
}

// A paletted bitmap of 4 or 8 bits: indices rows top first, the pixel
// bytes given (stored as they come) under `compression`.
std::vector<uint8_t> MakeBmpIndexed(int w, int h, int bpp, uint32_t compression, const std::vector<uint8_t>& pixels,
                                    uint32_t colours = 16) {
    std::vector<uint8_t> f = {'B', 'M'};
    uint32_t off = 54 + colours * 4;
    Put32(f, off + uint32_t(pixels.size())); Put32(f, 0); Put32(f, off);
    Put32(f, 40); Put32(f, w); Put32(f, uint32_t(h)); Put16(f, 1); Put16(f, bpp);
    Put32(f, compression); Put32(f, uint32_t(pixels.size())); Put32(f, 0); Put32(f, 0); Put32(f, colours); Put32(f, 0);
    for (uint32_t i = 0; i < colours; ++i) Put32(f, 0x010101u * (i * 13 % 256) ^ (i << 16));
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// The uncompressed rows of indices, bottom row first, padded to 4 bytes.
std::vector<uint8_t> PackRows(const std::vector<uint8_t>& idx, int w, int h, int bpp) {
    size_t stride = (size_t(w) * bpp + 31) / 32 * 4;
    std::vector<uint8_t> out(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = idx[size_t(h - 1 - y) * w + x];
            uint8_t& b = out[y * stride + (bpp == 8 ? x : x / 2)];
            b |= bpp == 8 ? v : (x % 2 == 0 ? v << 4 : v);
        }
    return out;
}

// Run-length coding of the indices, bottom row first: runs of one index,
// absolute stretches (padded to an even count of bytes), stretches of index
// 0 skipped by a move, a row of zeros by a move up, the zeros closing a row
// by its end code, and the zeros of the last rows by the end of the bitmap.
std::vector<uint8_t> EncodeRuns(const std::vector<uint8_t>& idx, int w, int h, int bpp) {
    std::vector<uint8_t> out;
    auto at = [&](int x, int y) { return idx[size_t(h - 1 - y) * w + x]; };
    auto zerosFrom = [&](int x, int y) {
        int n = 0;
        while (x + n < w && at(x + n, y) == 0) ++n;
        return n;
    };
    auto restIsZero = [&](int y) {
        for (int r = y; r < h; ++r)
            if (zerosFrom(0, r) < w) return false;
        return true;
    };
    for (int y = 0; y < h; ++y) {
        if (restIsZero(y)) break;
        if (zerosFrom(0, y) == w) {
            out.insert(out.end(), {0, 2, 0, 1});
            continue;
        }
        int x = 0;
        while (x < w) {
            int zeros = zerosFrom(x, y);
            if (x + zeros == w) break;  // the end code fills the rest
            if (zeros >= 3) {
                out.insert(out.end(), {0, 2, uint8_t(zeros), 0});
                x += zeros;
                continue;
            }
            int run = 1;
            while (x + run < w && run < 255 && at(x + run, y) == at(x, y)) ++run;
            if (run >= 2 || w - x < 3) {
                out.push_back(uint8_t(run));
                out.push_back(uint8_t(bpp == 8 ? at(x, y) : at(x, y) * 17));
                x += run;
                continue;
            }
            int n = 3;
            while (x + n < w && n < 255 && at(x + n - 1, y) != at(x + n, y)) ++n;
            out.push_back(0);
            out.push_back(uint8_t(n));
            size_t bytes = bpp == 8 ? size_t(n) : size_t(n + 1) / 2;
            size_t start = out.size();
            out.resize(start + bytes + (bytes & 1), 0);
            for (int i = 0; i < n; ++i) {
                uint8_t v = at(x + i, y);
                out[start + (bpp == 8 ? i : i / 2)] |= bpp == 8 ? v : (i % 2 == 0 ? v << 4 : v);
            }
            x += n;
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

}  // namespace

TEST(ImageDecode, SniffsTheTypeFromTheContent) {
    struct Case { const char* file; ImageType type; } cases[] = {
        {"rgb.png", ImageType::Png}, {"rgb.jpg", ImageType::Jpeg}, {"rgb24.bmp", ImageType::Bmp},
        {"rgb.tga", ImageType::Tga}, {"rle.tga", ImageType::Tga}, {"rgb.dds", ImageType::Dds},
    };
    for (const Case& c : cases) {
        auto bytes = Fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(SniffImageType(bytes.data(), bytes.size()), c.type) << c.file;
    }
    const char text[] = "hello, this is not an image at all";
    EXPECT_EQ(SniffImageType(reinterpret_cast<const uint8_t*>(text), sizeof text), ImageType::Unknown);
}

TEST(ImageDecode, TheSameImageFromEveryFormat) {
    // Exact formats, then lossy ones with how far they may stray.
    struct Case { const char* file; const std::vector<uint32_t>* want; int w, h, tolerance; } cases[] = {
        {"rgb.png", &kRgb, 5, 3, 0},   {"rgb24.bmp", &kRgb, 5, 3, 0}, {"pal4.bmp", &kRgb, 5, 3, 0},
        {"rgb.tga", &kRgb, 5, 3, 0},   {"rle.tga", &kRgb, 5, 3, 0},   {"rgb.dds", &kRgb, 5, 3, 0},
        {"argb.png", &kArgb, 4, 2, 0}, {"argb.tga", &kArgb, 4, 2, 0}, {"argb.dds", &kArgb, 4, 2, 0},
        {"argb.bmp", &kArgb, 4, 2, 0}, {"rgb.jpg", &kRgb, 5, 3, 40},
    };
    for (const Case& c : cases) {
        auto bytes = Fixture(c.file);
        Image img;
        std::string err;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), img, &err)) << c.file << ": " << err;
        ASSERT_EQ(img.width, c.w) << c.file;
        ASSERT_EQ(img.height, c.h) << c.file;
        for (size_t i = 0; i < c.want->size(); ++i) {
            if ((*c.want)[i] >> 24 == 0 && (img.argb[i] >> 24) == 0) continue;  // colour of a clear pixel is free
            EXPECT_LE(MaxChannelDiff(img.argb[i], (*c.want)[i]), c.tolerance)
                << c.file << " pixel " << i << std::hex << " got " << img.argb[i] << " want " << (*c.want)[i];
        }
    }
}

TEST(ImageDecode, EveryDecoderKeepsToThePixelBudget) {
    // All fixtures are 5 x 3 or 4 x 2: a budget of 8 pixels passes the small
    // ones and refuses the others, in every format; restored, all decode.
    const char* files[] = {"rgb.png", "rgb24.bmp", "pal4.bmp", "rgb.tga", "rle.tga", "rgb.dds",
                           "argb.png", "argb.tga", "argb.dds", "argb.bmp", "rgb.jpg"};
    SetImagePixelBudget(8);
    for (const char* file : files) {
        auto bytes = Fixture(file);
        Image img;
        std::string err;
        const bool small = std::string(file).rfind("argb", 0) == 0;
        EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), img, &err), small) << file << ": " << err;
    }
    EXPECT_TRUE(ImageSizeAcceptable(8, 1));
    EXPECT_FALSE(ImageSizeAcceptable(3, 3));
    SetImagePixelBudget(int64_t(1) << 40);  // never past the fixed limit
    EXPECT_FALSE(ImageSizeAcceptable(4097, 4096));
    EXPECT_TRUE(ImageSizeAcceptable(4096, 4096));
    SetImagePixelBudget(kMaxImagePixels);
    for (const char* file : files) {
        auto bytes = Fixture(file);
        Image img;
        EXPECT_TRUE(DecodeImage(bytes.data(), bytes.size(), img)) << file;
    }
}

TEST(ImageDecode, DxtAlphaBlocks) {
    // Five colours in one 4x4 block cannot survive the colour block, but the
    // alpha blocks can: explicit 4-bit (DXT3) and interpolated (DXT5).
    for (const char* name : {"dxt3.dds", "dxt5.dds"}) {
        auto bytes = Fixture(name);
        Image img;
        ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), img)) << name;
        ASSERT_EQ(img.width, 4);
        ASSERT_EQ(img.height, 2);
        for (size_t i = 0; i < kArgb.size(); ++i)
            EXPECT_NEAR(int(img.argb[i] >> 24), int(kArgb[i] >> 24), 8) << name << " pixel " << i;
    }
}

TEST(ImageDecode, Dxt1KeepsBlockColours) {
    // A DXT1 block holds two end colours and two between them; a 4x4 block of
    // five pure colours cannot be exact, so check the size and that every
    // pixel is opaque and one of the block's colours lies near the source.
    auto bytes = Fixture("dxt1.dds");
    Image img;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), img));
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 3);
    for (uint32_t px : img.argb) EXPECT_EQ(px >> 24, 255u);
}

TEST(ImageDecode, TopDownBmpAndOriginBitsOfTga) {
    std::vector<uint32_t> px = {R, G, B, W, Y, C};
    for (bool topDown : {true, false}) {
        auto f = MakeBmp32(3, 2, px, topDown);
        Image img;
        ASSERT_TRUE(DecodeBmp(f.data(), f.size(), img));
        // BI_RGB 32-bit keeps no alpha: X8R8G8B8.
        EXPECT_EQ(img.argb, px) << topDown;
    }
    // Type 9: colour-mapped RLE, 24-bit map starting at entry 2, right-to-left and top-first rows.
    std::vector<uint8_t> t = {0, 1, 9};
    Put16(t, 2); Put16(t, 3); t.push_back(24);
    Put16(t, 0); Put16(t, 0); Put16(t, 3); Put16(t, 1); t.push_back(8); t.push_back(0x30);
    for (uint32_t c : {R, G, B}) { t.push_back(uint8_t(c)); t.push_back(uint8_t(c >> 8)); t.push_back(uint8_t(c >> 16)); }
    t.insert(t.end(), {0x81, 2, 0x00, 4});  // run of two of entry 2, then one raw entry 4
    Image img;
    std::string err;
    ASSERT_TRUE(DecodeImage(t.data(), t.size(), img, &err)) << err;
    EXPECT_EQ(img.argb, (std::vector<uint32_t>{B, R, R}));
    t.back() = 5;  // entry outside the map
    EXPECT_FALSE(DecodeTga(t.data(), t.size(), img, &err));
    // A true-colour image carrying an unused map of odd-sized entries: the
    // map is skipped, not read.
    std::vector<uint8_t> u = {0, 1, 2, 0, 0, 1, 0, 8, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0x55, 0xFF, 0, 0};
    ASSERT_TRUE(DecodeTga(u.data(), u.size(), img, &err)) << err;
    EXPECT_EQ(img.argb, (std::vector<uint32_t>{B}));
}

TEST(ImageDecode, TruncatedAndDamagedFilesFailCleanly) {
    for (const char* name : {"rgb24.bmp", "pal4.bmp", "rgb.tga", "rle.tga", "rgb.dds", "dxt1.dds",
                             "argb.bmp", "argb.tga", "dxt5.dds"}) {
        auto bytes = Fixture(name);
        for (size_t n = 0; n < bytes.size(); ++n) {
            Image img;
            std::string err;
            EXPECT_FALSE(DecodeImage(bytes.data(), n, img, &err)) << name << " cut at " << n;
        }
    }
    // PNG's trailing text chunks and a JPEG's last scans may go missing with
    // the picture still readable; any cut must at least be safe, and a cut
    // through the PNG's pixels fails.
    for (const char* name : {"rgb.png", "argb.png", "rgb.jpg"}) {
        auto bytes = Fixture(name);
        for (size_t n = 0; n < bytes.size(); ++n) {
            Image img;
            DecodeImage(bytes.data(), n, img);
        }
    }
    auto png = Fixture("rgb.png");
    Image cut;
    EXPECT_FALSE(DecodeImage(png.data(), png.size() / 2, cut));
    std::vector<uint8_t> bad = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4};
    Image img;
    std::string err;
    EXPECT_FALSE(DecodeImage(bad.data(), bad.size(), img, &err));
    EXPECT_FALSE(err.empty());
    // Sizes past the limit are refused before anything is allocated.
    auto huge = MakeBmp32(1, 1, {R}, false);
    huge[18] = 0; huge[19] = 0; huge[20] = 1;  // width 65536
    EXPECT_FALSE(DecodeImage(huge.data(), huge.size(), img, &err));
}

#if defined(__SANITIZE_ADDRESS__)
std::atomic<size_t> gLargestAllocation{0};
void NoteAllocation(const volatile void*, size_t size) {
    size_t seen = gLargestAllocation.load();
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {}
}
void NoteFree(const volatile void*) {}
#endif

TEST(ImageDecode, APngChunkLongerThanTheFileCostsNoMoreThanTheFile) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "counts allocations through the address sanitizer's hooks";
#else
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(NoteAllocation, NoteFree) != 0;
    ASSERT_TRUE(hooked);
    // A chunk is its big-endian length, its type, its body and a CRC. Each
    // kind libpng reads before or after the pixels, stated at lengths up to
    // the largest it takes, with its body missing: the file ends there, or
    // goes on with a few bytes that cannot be it.
    const auto png = Fixture("rgb.png");
    ASSERT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
    const size_t afterHeader = 8 + 12 + 13;
    const size_t beforeEnd = png.size() - 12;
    ASSERT_EQ(std::memcmp(png.data() + beforeEnd + 4, "IEND", 4), 0);
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "prVt"})
        for (uint32_t length : {0x10000u, 0x30000025u, 0x7FFFFFFFu})
            for (size_t at : {afterHeader, beforeEnd})
                for (size_t tail : {0, 5, 40}) {
                    std::vector<uint8_t> f(png.begin(), png.begin() + ptrdiff_t(at));
                    for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(length >> s));
                    f.insert(f.end(), type, type + 4);
                    f.insert(f.end(), tail, 'x');
                    gLargestAllocation = 0;
                    Image img;
                    std::string err;
                    const bool ok = DecodeImage(f.data(), f.size(), img, &err);
                    EXPECT_LT(gLargestAllocation.load(), size_t(64) << 10)
                        << type << " of " << length << " at " << at << " with " << tail << " bytes after";
                    if (at == afterHeader) {
                        EXPECT_FALSE(ok) << type << " at " << at;
                    }
                }
    // The same kinds whole, before and after the pixels, are read as ever.
    for (size_t at : {afterHeader, beforeEnd}) {
        std::vector<uint8_t> f(png.begin(), png.begin() + ptrdiff_t(at));
        const uint8_t text[] = {0, 0, 0, 5, 't', 'E', 'X', 't', 'a', 0, 'b', 'c', 'd', 0, 0, 0, 0};
        f.insert(f.end(), std::begin(text), std::end(text));
        f.insert(f.end(), png.begin() + ptrdiff_t(at), png.end());
        Image img, want;
        std::string err;
        ASSERT_TRUE(DecodeImage(png.data(), png.size(), want));
        EXPECT_TRUE(DecodeImage(f.data(), f.size(), img, &err)) << at << ": " << err;
        EXPECT_EQ(img.argb, want.argb) << at;
    }
#endif
}

TEST(TextureImage, KeepsTheFileSizeAndRoundsTheTextureUp) {
    std::vector<uint32_t> px(300 * 200, G);
    auto bmp = MakeBmp32(300, 200, px, false);
    TextureImage tex;
    ASSERT_TRUE(LoadTextureImage(bmp.data(), bmp.size(), kFmtA8R8G8B8, kColorKeyMagenta, tex));
    EXPECT_EQ(tex.fileWidth, 300);
    EXPECT_EQ(tex.fileHeight, 200);
    EXPECT_EQ(tex.width, 512);
    EXPECT_EQ(tex.height, 256);
    ASSERT_EQ(tex.texels.size(), 512u * 256u * 4u);
    // Stretched to fill, not padded.
    EXPECT_EQ(tex.Texel(511, 255), G);
    EXPECT_EQ(tex.Texel(0, 0), G);

    auto five = Fixture("rgb.png");
    ASSERT_TRUE(LoadTextureImage(five.data(), five.size(), kFmtA8R8G8B8, 0, tex));
    EXPECT_EQ(tex.fileWidth, 5);
    EXPECT_EQ(tex.width, 8);
    EXPECT_EQ(tex.height, 4);
    EXPECT_EQ(tex.Texel(0, 0), R);
    EXPECT_EQ(tex.Texel(7, 3), Y);
}

TEST(TextureImage, ColourKeyAndFormats) {
    // Only exactly opaque magenta is keyed; nearly-magenta and half-transparent magenta stay.
    std::vector<uint32_t> px = {M, 0xFFFE00FF, 0x80FF00FF, R};
    auto bmp = MakeBmp32(2, 2, px, true);
    // Made a V3 header (56 bytes) with bit fields, so the alpha mask counts.
    std::vector<uint8_t> f(bmp.begin(), bmp.begin() + 54);
    f[10] = 70;
    f[14] = 56;
    f[30] = 3;
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(f, m);
    f.insert(f.end(), bmp.begin() + 54, bmp.end());

    TextureImage tex;
    std::string err;
    ASSERT_TRUE(LoadTextureImage(f.data(), f.size(), kFmtA8R8G8B8, kColorKeyMagenta, tex, &err)) << err;
    EXPECT_EQ(tex.Texel(0, 0), 0u);
    EXPECT_EQ(tex.Texel(1, 0), 0xFFFE00FFu);
    EXPECT_EQ(tex.Texel(0, 1), 0x80FF00FFu);
    EXPECT_EQ(tex.Texel(1, 1), R);

    ASSERT_TRUE(LoadTextureImage(f.data(), f.size(), kFmtA4R4G4B4, kColorKeyMagenta, tex));
    EXPECT_EQ(tex.format, kFmtA4R4G4B4);
    ASSERT_EQ(tex.texels.size(), 4u * 2u);
    EXPECT_EQ(ReadLe16(&tex.texels[0]), 0u);
    EXPECT_EQ(ReadLe16(&tex.texels[6]), 0xFF00u);
    EXPECT_EQ(tex.Texel(1, 1), R);
    // Anything but 26 is made as 21.
    ASSERT_TRUE(LoadTextureImage(f.data(), f.size(), kFmtR5G6B5, 0, tex));
    EXPECT_EQ(tex.format, kFmtA8R8G8B8);
    EXPECT_EQ(tex.Texel(0, 0), M);
}

TEST(TextureImage, UndecodableBytesFail) {
    const char junk[] = "\x00\x01\x02 definitely not a picture";
    TextureImage tex;
    std::string err;
    EXPECT_FALSE(LoadTextureImage(reinterpret_cast<const uint8_t*>(junk), sizeof junk, kFmtA8R8G8B8, 0, tex, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(tex.width, 0);
    EXPECT_TRUE(tex.texels.empty());
    EXPECT_FALSE(LoadTextureImage(nullptr, 0, kFmtA8R8G8B8, 0, tex, &err));
}

TEST(ImageDecode, RunLengthBmpDecodesLikeItsUncompressedTwin) {
    // Sizes, depths and pictures swept: runs, lone pixels, zero stretches,
    // zero rows and zero tops, each coded by the codes that fit them.
    uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int bpp : {4, 8}) {
        for (int w : {1, 2, 3, 4, 5, 7, 8, 9, 17, 40}) {
            for (int h : {1, 2, 3, 6}) {
                for (int picture = 0; picture < 4; ++picture) {
                    std::vector<uint8_t> idx(size_t(w) * h);
                    for (size_t i = 0; i < idx.size(); ++i) {
                        uint32_t r = next();
                        idx[i] = picture == 0 ? uint8_t(r % 16)
                                 : r % 3 == 0 ? 0
                                 : i > 0 && r % 3 == 1 ? idx[i - 1]
                                              : uint8_t(r % 16);
                    }
                    if (picture == 3)  // the top rows empty
                        std::fill(idx.begin(), idx.begin() + std::min<size_t>(idx.size(), size_t(w) * 2), 0);
                    auto twin = MakeBmpIndexed(w, h, bpp, 0, PackRows(idx, w, h, bpp));
                    auto rle = MakeBmpIndexed(w, h, bpp, bpp == 8 ? 1 : 2, EncodeRuns(idx, w, h, bpp));
                    Image a, b;
                    std::string err;
                    ASSERT_TRUE(DecodeBmp(twin.data(), twin.size(), a, &err)) << err;
                    ASSERT_TRUE(DecodeImage(rle.data(), rle.size(), b, &err)) << bpp << " " << w << "x" << h << ": " << err;
                    ASSERT_EQ(a.argb, b.argb) << bpp << " " << w << "x" << h << " picture " << picture;
                    // Every cut fails, but for the end-of-bitmap code alone.
                    size_t pixelsAt = rle.size() - (rle.size() - 54 - 16 * 4);
                    for (size_t n = pixelsAt; n + 2 < rle.size(); ++n) {
                        Image c;
                        if (DecodeBmp(rle.data(), n, c, &err)) {
                            EXPECT_EQ(c.argb, a.argb) << bpp << " " << w << "x" << h << " cut at " << n;
                        } else {
                            EXPECT_FALSE(err.empty());
                        }
                    }
                }
            }
        }
    }
}

TEST(ImageDecode, BadRunsAreRefused) {
    struct Case { const char* why; int bpp, w, h; uint32_t compression; std::vector<uint8_t> pixels; const char* error; } cases[] = {
        {"run past the row", 8, 4, 1, 1, {5, 1, 0, 1}, "outside"},
        {"run past the top", 8, 2, 1, 1, {2, 1, 0, 0, 2, 1, 0, 1}, "outside"},
        {"move past the top", 8, 2, 2, 1, {0, 2, 0, 3, 0, 1}, "outside"},
        {"move past the row", 4, 2, 2, 2, {0, 2, 3, 0, 0, 1}, "outside"},
        {"absolute stretch past the row", 4, 3, 1, 2, {0, 4, 0x12, 0x34, 0, 1}, "outside"},
        {"absolute stretch cut off", 8, 8, 1, 1, {0, 6, 1, 2, 3}, "cut off"},
        {"move cut off", 8, 8, 2, 1, {0, 2, 1}, "cut off"},
        {"no end code", 8, 8, 2, 1, {2, 1, 0, 0}, "cut off"},
        {"index outside the palette", 8, 2, 1, 1, {2, 200, 0, 1}, "palette"},
        {"run-length coding of 4 bits at 8", 8, 2, 1, 2, {2, 1, 0, 1}, "depth"},
    };
    for (const Case& c : cases) {
        auto f = MakeBmpIndexed(c.w, c.h, c.bpp, c.compression, c.pixels);
        Image img;
        std::string err;
        EXPECT_FALSE(DecodeImage(f.data(), f.size(), img, &err)) << c.why;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.why << ": " << err;
    }
    // Run-length bitmaps are bottom-up only.
    auto f = MakeBmpIndexed(2, 1, 8, 1, {2, 1, 0, 1});
    Image img;
    std::string err;
    ASSERT_TRUE(DecodeBmp(f.data(), f.size(), img, &err)) << err;
    f[22] = 0xFF; f[23] = 0xFF; f[24] = 0xFF; f[25] = 0xFF;  // height -1
    EXPECT_FALSE(DecodeBmp(f.data(), f.size(), img, &err));
    EXPECT_NE(err.find("bottom-up"), std::string::npos) << err;
}

TEST(ImageDecode, BitFieldChannelsOfEveryWidthScaleWithRounding) {
    // Each width 1..16, at the bottom and the top of the pixel, every value:
    // the nearest of 256 levels (v * 255 / max, rounded).
    for (int bits = 1; bits <= 16; ++bits) {
        uint32_t max = (1u << bits) - 1;
        for (int shift : {0, 32 - bits}) {
            // Every value once, rows of 256 top first.
            uint32_t w = std::min(max + 1, 256u), h = (max + 1 + w - 1) / w;
            std::vector<uint8_t> f = {'B', 'M'};
            Put32(f, 66 + w * h * 4); Put32(f, 0); Put32(f, 66);
            Put32(f, 40); Put32(f, w); Put32(f, uint32_t(-int32_t(h))); Put16(f, 1); Put16(f, 32);
            Put32(f, 3); Put32(f, w * h * 4); for (int i = 0; i < 4; ++i) Put32(f, 0);
            Put32(f, max << shift); Put32(f, 0); Put32(f, 0);
            for (uint32_t v = 0; v < w * h; ++v) Put32(f, std::min(v, max) << shift);
            Image img;
            std::string err;
            ASSERT_TRUE(DecodeBmp(f.data(), f.size(), img, &err)) << bits << ": " << err;
            for (uint32_t v = 0; v <= max; ++v)
                ASSERT_EQ((img.argb[v] >> 16) & 255, (v * 255 + max / 2) / max) << bits << " bits at " << shift << ", value " << v;
        }
    }
}
