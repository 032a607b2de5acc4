/*
 * Tests CTexture loading on a null device inside a fresh program folder: which file name a request
 * resolves to, loose files against a mounted pack, the size kept against the size of the device
 * texture, the same picture decoded from several formats, the colour key, and failure. Bitmaps are
 * built in memory by SolidBmp, and the other images come from fixtures. TextureTest reads texels
 * back as ARGB through the device texture. Console lines captured by ResourceTest show which way
 * each load went.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "foundation/pack.h"
#include "foundation/packwriter.h"
#include "platform/media/image.h"
#include "platform/sys/files.h"
#include "render/texture.h"
#include "render/texture_fixture.h"
#include "support/test_support.h"

namespace {

// Reads tests/fixtures/images/<name>.
std::string FixtureBytes(const std::string& name) { return FixtureString("images/" + name); }

void Put32(std::string& s, uint32_t v) {
    // Little-endian: 0x11223344 is appended as the bytes 44 33 22 11.
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 255);
}

// A bottom-up 32-bit BI_RGB bitmap of one colour.
std::string SolidBmp(int w, int h, uint32_t argb) {
    std::string f = "BM";
    // The file size is the 54 bytes of headers (14 + 40) plus 4 bytes per pixel, so a 2 x 2 bitmap
    // gives 70. The pixels start at offset 54.
    Put32(f, uint32_t(54 + w * h * 4)); Put32(f, 0); Put32(f, 54);
    // Info header size 40, then width and a positive height (bottom-up). Planes = 1 and bit count
    // = 32 share one word: 1 in the low half, 32 in the high half.
    Put32(f, 40); Put32(f, uint32_t(w)); Put32(f, uint32_t(h)); Put32(f, 1 | 32 << 16);
    // Compression (BI_RGB), image size, both resolutions and both colour counts are all zero.
    for (int i = 0; i < 6; ++i) Put32(f, 0);
    // Each pixel is stored as bytes B, G, R, A.
    for (int i = 0; i < w * h; ++i) Put32(f, argb);
    return f;
}

class TextureTest : public ResourceTest {
protected:
    uint32_t Texel(const CTexture& t, uint32_t x, uint32_t y) const { return t.GetTexture()->TexelArgb(x, y); }
};

const uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

}  // namespace

TEST(TextureCandidates, Order) {
    const char* want[] = {".dds", ".png", ".bmp", ".tga", ".jpg"};
    // Any index outside 0..4, at either end, gives null.
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(GetTextureFileCandidate(i), want[i]);
    EXPECT_EQ(GetTextureFileCandidate(5), nullptr);
    EXPECT_EQ(GetTextureFileCandidate(-1), nullptr);
}

TEST_F(TextureTest, TheFirstCandidateWinsWhateverExtensionIsGiven) {
    dir_.Write("texture/a.bmp", SolidBmp(2, 2, kGreen));
    dir_.Write("texture/a.tga", FixtureBytes("rgb.tga"));
    CTexture t;
    // The .jpg in the request is ignored. The candidates are tried in order, and a.bmp is found
    // before a.tga.
    ASSERT_EQ(t.LoadFromFile("texture\\a.jpg", platform::kFmtA8R8G8B8), 0);
    EXPECT_EQ(Texel(t, 0, 0), kGreen);  // .bmp comes before .tga
    dir_.Write("texture/a.dds", FixtureBytes("rgb.dds"));
    CTexture d;
    ASSERT_EQ(d.LoadFromFile("texture\\a.png", platform::kFmtA8R8G8B8), 0);
    // The log line names the request, not the file that was loaded.
    EXPECT_EQ(d.GetWidth(), 5);  // "a.png" asked, "a.dds" loaded
    EXPECT_TRUE(Logged("CTexture: Loading Texture File. (texture\\a.png)"));
    EXPECT_TRUE(Logged(" -> Success."));
}

TEST_F(TextureTest, ResourceModePrefersALooseFileToThePack) {
    MountPack({{"texture\\p.png", FixtureBytes("rgb.png")}, {"texture\\q.png", FixtureBytes("rgb.png")}});
    CTexture fromPack;
    ASSERT_EQ(fromPack.LoadFromResource("texture\\p", platform::kFmtA8R8G8B8), 0);
    EXPECT_EQ(fromPack.GetWidth(), 5);
    EXPECT_EQ(Texel(fromPack, 0, 0), kRed);
    // Found in the pack: no failure line for the loose probe.
    EXPECT_FALSE(Logged(" -> Failure."));

    // q.png is also in the pack, yet the loose 4 x 4 bitmap wins.
    dir_.Write("texture/q.bmp", SolidBmp(4, 4, kBlue));
    CTexture loose;
    ASSERT_EQ(loose.LoadFromResource("texture\\q", platform::kFmtA8R8G8B8), 0);
    EXPECT_EQ(loose.GetWidth(), 4);
    EXPECT_EQ(Texel(loose, 0, 0), kBlue);

    CTexture missing;
    // A load with neither a loose file nor a pack entry returns -1.
    EXPECT_EQ(missing.LoadFromResource("texture\\nothing", platform::kFmtA8R8G8B8), -1);
    EXPECT_TRUE(Logged(" -> Failure."));
}

TEST_F(TextureTest, KeepsTheFileSizeWhileTheTextureIsRoundedUp) {
    dir_.Write("big.bmp", SolidBmp(300, 200, kGreen));
    CTexture t;
    ASSERT_EQ(t.LoadFromFile("big", platform::kFmtA8R8G8B8), 0);
    EXPECT_EQ(t.m_Width, 300);
    EXPECT_EQ(t.m_Height, 200);
    EXPECT_EQ(t.m_HalfWidth, 150.0f);
    EXPECT_EQ(t.m_HalfHeight, 100.0f);
    EXPECT_FLOAT_EQ(t.m_InvWidth, 1.0f / 300);
    EXPECT_FLOAT_EQ(t.m_InvHeight, 1.0f / 200);
    // The device texture is rounded up to powers of two: 300 becomes 512 and 200 becomes 256.
    EXPECT_EQ(t.GetTexture()->Width(), 512u);
    EXPECT_EQ(t.GetTexture()->Height(), 256u);
    // Odd sizes halve by integer division.
    dir_.Write("odd.png", FixtureBytes("rgb.png"));
    CTexture o;
    ASSERT_EQ(o.LoadFromFile("odd", platform::kFmtA8R8G8B8), 0);
    // The 5-pixel width halves to 2.
    EXPECT_EQ(o.m_HalfWidth, 2.0f);
    EXPECT_EQ(o.m_HalfHeight, 1.0f);
}

TEST_F(TextureTest, TheSameImageFromEveryFormat) {
    const char* files[] = {"rgb.png", "rgb24.bmp", "rgb.tga", "rle.tga", "rgb.dds", "pal4.bmp"};
    std::vector<uint8_t> first;
    for (const char* f : files) {
        std::string name(f);
        // The extension is taken from the last dot, so each fixture is written as fmt/img with its
        // own extension.
        std::string ext = name.substr(name.rfind('.'));
        dir_.Write("fmt/img" + ext, FixtureBytes(f));
        CTexture t;
        ASSERT_EQ(t.LoadFromFile("fmt\\img", platform::kFmtA8R8G8B8), 0) << f;
        ASSERT_EQ(t.GetWidth(), 5) << f;
        // The first decoded image is the reference; every later format must give the same texels
        // byte for byte.
        if (first.empty()) first = t.GetTexture()->Texels();
        else EXPECT_EQ(t.GetTexture()->Texels(), first) << f;
        // Removed so that an earlier candidate does not shadow the next format; for example,
        // img.png left behind would be loaded in place of img.bmp.
        platform::RemoveFile(dir_.path() + "fmt/img" + ext);
    }
}

TEST_F(TextureTest, ColourKeyAndSixteenBitFormat) {
    // 2 x 2 of magenta with one red texel: magenta becomes transparent black.
    std::string bmp = SolidBmp(2, 2, 0xFFFF00FF);
    // Offset 54 is the first stored row, which in a bottom-up file is the bottom row, so this
    // texel is (0,1). Its bytes are B=0, G=0, R=FF, A=FF.
    bmp.replace(54, 4, "\x00\x00\xFF\xFF", 4);  // bottom-left texel red
    dir_.Write("key.bmp", bmp);
    CTexture t;
    ASSERT_EQ(t.LoadFromFile("key", platform::kFmtA8R8G8B8), 0);
    // The top-left texel is magenta, so the key turns it into 0.
    EXPECT_EQ(Texel(t, 0, 0), 0u);
    EXPECT_EQ(Texel(t, 0, 1), kRed);
    CTexture s;
    ASSERT_EQ(s.LoadFromFile("key", platform::kFmtA4R4G4B4), 0);
    EXPECT_EQ(s.GetTexture()->Format(), platform::kFmtA4R4G4B4);
    EXPECT_EQ(Texel(s, 0, 1), kRed);
    // The bottom-right texel is magenta, so it is keyed and its alpha is 0 in the 16-bit format
    // too.
    EXPECT_EQ(Texel(s, 1, 1) >> 24, 0u);
}

TEST_F(TextureTest, UndecodableBytesFailCleanly) {
    // The bytes open like a PNG signature, but nothing after it decodes.
    dir_.Write("texture/junk.png", "\x89PNG but then nothing sensible");
    CTexture t;
    EXPECT_EQ(t.LoadFromFile("texture\\junk", platform::kFmtA8R8G8B8), -1);
    EXPECT_TRUE(Logged(" -> Failure."));
    EXPECT_FALSE(Logged(" -> Success."));
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetWidth(), 0);
    EXPECT_EQ(t.m_InvWidth, 0.0f);
    // Reloading into an object that held a texture empties it first.
    dir_.Write("texture/good.png", FixtureBytes("rgb.png"));
    ASSERT_EQ(t.LoadFromFile("texture\\good", platform::kFmtA8R8G8B8), 0);
    // A failed load into an object that already holds a texture leaves it empty.
    EXPECT_EQ(t.LoadFromFile("texture\\junk", platform::kFmtA8R8G8B8), -1);
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.GetHeight(), 0);
}
