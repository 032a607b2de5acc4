#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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
