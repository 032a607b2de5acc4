// The sample game folder: every name the resource manager loads at start-up
// exists and decodes, and the "init\" lists name files that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/pack.h"
#include "foundation/tokenizer.h"
#include "platform/media/image.h"
#include "platform/media/xfile.h"
#include "support/test_support.h"
#include "world/bomb.h"
#include "world/effect.h"
#include "world/landscape.h"
#include "world/sky.h"
#include "world/smoke.h"
#include "world/trace.h"

namespace {

// Root of the sample data in the source tree; game paths are resolved below it.
const std::string kData = std::string(TORVI_SOURCE_DIR) + "/data/";

// Game paths use backslashes; they are turned into forward slashes under the data root, so
// init\archives.txt becomes kData + "init/archives.txt".
std::string Native(std::string gamePath) {
    for (char& c : gamePath)
        if (c == '\\') c = '/';
    return kData + gamePath;
}

// The archive the sample "init\archives.txt" names.
CPack& Archive() {
    // Built once on the first call and kept for the rest of the run. Only the first listed archive
    // is opened, and with an empty list the pack stays unopened.
    static CPack* pack = [] {
        std::vector<std::string> lines;
        LoadTextLines(lines, Native("init\\archives.txt"));
        auto* p = new CPack;
        if (!lines.empty()) p->Open(Native(lines[0]), false);
        return p;
    }();
    return *pack;
}

// A file loose in the folder, else from the archive.
std::vector<uint8_t> ReadData(const std::string& gamePath) {
    // A loose file wins. An empty read, whether the file is missing or has zero length, falls
    // through to the archive, which is searched by the game path with its backslashes.
    std::vector<uint8_t> bytes = torvi_test::ReadBytes(Native(gamePath));
    if (!bytes.empty()) return bytes;
    CPack& pack = Archive();
    if (CPackEntry* e = pack.FindEntry(gamePath)) {
        // The buffer is sized to the entry's unpacked size and emptied again if the read fails, so
        // callers see the same empty result as for a missing file.
        bytes.resize(e->GetRecord().unpackedSize);
        if (!pack.ReadEntry(bytes.data(), e)) bytes.clear();
    }
    return bytes;
}

void DecodeTexture(const std::string& name, platform::Image& img) {
    // Names come without an extension. The asserts return from this helper only, so callers wrap
    // it in ASSERT_NO_FATAL_FAILURE to stop.
    std::vector<uint8_t> bytes = ReadData(name + ".png");
    ASSERT_FALSE(bytes.empty()) << name;
    std::string error;
    ASSERT_TRUE(platform::DecodeImage(bytes.data(), bytes.size(), img, &error)) << name << ": " << error;
}

// minSide is checked against the width only.
void ExpectTexture(const std::string& name, int minSide = 1) {
    platform::Image img;
    ASSERT_NO_FATAL_FAILURE(DecodeTexture(name, img));
    EXPECT_GE(img.width, minSide) << name;
    // Sprites are cut from the device texture, so the pictures keep power-of-two sides.
    EXPECT_EQ(platform::RoundUpToPowerOfTwo(uint32_t(img.width)), uint32_t(img.width)) << name;
    EXPECT_EQ(platform::RoundUpToPowerOfTwo(uint32_t(img.height)), uint32_t(img.height)) << name;
}

void ExpectMesh(const std::string& name) {
    std::vector<uint8_t> bytes = ReadData(name + ".x");
    ASSERT_FALSE(bytes.empty()) << name;
    platform::XMeshData mesh;
    std::string error;
    ASSERT_TRUE(platform::LoadXMesh(bytes.data(), bytes.size(), mesh, &error)) << name << ": " << error;
}

TEST(SampleData, StartupAndBuiltInTexturesDecode) {
    // Each name is checked as a game path under texture\, with .png added by DecodeTexture.
    for (const char* n : {"windowedge", "171", "number_large", "status", "nowloading", "string_ascii", "101", "102",
                          "bomb", "104", "105", "106", "107", "108", "109", "110", "111", "113", "114", "115",
                          "face_okari_normal", "face_okari_damege", "face_okari_fire", "face_okari_blade",
                          "face_ilsu_normal", "face_commander_normal", "face_operator1_normal",
                          "face_operator0_normal", "126", "127", "128", "129", "130", "video_pause", "200", "201",
                          "202", "604", "605", "900", "2150"})
        ExpectTexture(std::string("texture\\") + n);
    // Portraits show the top-left 256 x 256 of their picture.
    ExpectTexture("texture\\face_okari_normal", 256);
}

// Every letter and digit of the small font reads as itself: no two cells
// (6 x 11, where the sprite text cuts them) hold the same ink, and the
// capitals differ by more than a stray pixel ("C", "O", "D", "Q").
TEST(SampleData, SmallFontCellsAreDistinct) {
    // The sheet holds three rows of 6 x 11 cells: digits at top 0, lower case at 11 and capitals
    // at 22. It must therefore be at least 26 x 6 = 156 wide and 33 high.
    platform::Image img;
    ASSERT_NO_FATAL_FAILURE(DecodeTexture("texture\\string_ascii", img));
    ASSERT_GE(img.width, 26 * 6);
    ASSERT_GE(img.height, 33);
    struct Cell {
        char c;
        int left, top;
    };
    std::vector<Cell> cells;
    for (int i = 0; i < 26; ++i) {
        // Cell i starts at x = 6 * i, so "C" covers x 12..17 and y 22..32.
        cells.push_back({char('A' + i), 6 * i, 22});
        cells.push_back({char('a' + i), 6 * i, 11});
    }
    for (int d = 0; d < 10; ++d) cells.push_back({char('0' + d), 6 * d, 0});
    auto ink = [&](const Cell& cell) {
        std::vector<bool> on;
        // A pixel counts as ink when its alpha byte, the top of the ARGB word, is 128 or more;
        // each cell gives 66 flags in row order.
        for (int y = cell.top; y < cell.top + 11; ++y)
            for (int x = cell.left; x < cell.left + 6; ++x)
                on.push_back((img.argb[size_t(y) * size_t(img.width) + size_t(x)] >> 24) >= 128);
        return on;
    };
    auto isCapital = [](char c) { return c >= 'A' && c <= 'Z'; };
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::vector<bool> a = ink(cells[i]);
        // Each glyph needs at least three inked pixels, so a blank cell fails rather than passing
        // unnoticed.
        EXPECT_GE(std::count(a.begin(), a.end(), true), 3) << cells[i].c;
        for (size_t j = i + 1; j < cells.size(); ++j) {
            const std::vector<bool> b = ink(cells[j]);
            size_t differ = 0;
            for (size_t k = 0; k < a.size(); ++k) differ += a[k] != b[k];
            // Every pair is compared once: two capitals must differ in at least three pixels, and
            // any other pair in at least one.
            const size_t least = isCapital(cells[i].c) && isCapital(cells[j].c) ? 3 : 1;
            EXPECT_GE(differ, least) << cells[i].c << " and " << cells[j].c;
        }
    }
}

TEST(SampleData, BombSheetHoldsEveryCellInRowsOfEight) {
    platform::Image img;
    ASSERT_NO_FATAL_FAILURE(DecodeTexture("texture\\bomb", img));
    // The sheet's size comes from CBomb's constants. kCells / kCellsPerRow is integer division, so
    // the height counts full rows only.
    EXPECT_EQ(img.width, CBomb::kCellsPerRow * CBomb::kCellPixels);
    EXPECT_EQ(img.height, CBomb::kCells / CBomb::kCellsPerRow * CBomb::kCellPixels);
}

TEST(SampleData, BuiltInModelsLoad) {
    for (const char* n : {"103", "104", "120", "109", "111", "112", "113", "114", "115", "dav", "dav_inactive"})
        ExpectMesh(std::string("model\\") + n);
}

TEST(SampleData, ArchiveAndLooseFilesBothServe) {
    // Both sources of ReadData are exercised: texture\101.png lives only in the archive, and
    // texture\status.png only loose.
    ASSERT_GT(Archive().GetEntryCount(), 0u);
    EXPECT_NE(Archive().FindEntry("texture\\101.png"), nullptr);
    EXPECT_TRUE(torvi_test::ReadBytes(Native("texture\\101.png")).empty()) << "packed files are not also loose";
    EXPECT_EQ(Archive().FindEntry("texture\\status.png"), nullptr);
    EXPECT_FALSE(torvi_test::ReadBytes(Native("texture\\status.png")).empty());
}

TEST(SampleData, InitListsNameExistingFiles) {
    std::vector<std::string> lines;
    // List lines are game paths without an extension and are checked as they stand.
    LoadTextLines(lines, Native("init\\model.txt"));
    ASSERT_FALSE(lines.empty());
    bool cube = false;
    for (const std::string& l : lines) {
        ExpectMesh(l);
        cube |= l == "model\\reflect_cube";
    }
    EXPECT_TRUE(cube) << "the reflect cube comes from the model list";
    lines.clear();
    LoadTextLines(lines, Native("init\\texture.txt"));
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) ExpectTexture(l);
}

// What the effects and statics fetch by name comes in through the lists.
TEST(SampleData, InitListsNameTheEffectsResources) {
    // A path counts as listed only when a line matches it exactly, prefix included.
    auto listed = [](const char* list, const std::string& path) {
        std::vector<std::string> lines;
        LoadTextLines(lines, Native(list));
        return std::find(lines.begin(), lines.end(), path) != lines.end();
    };
    for (const std::string& name : {std::string(kSkyCloudTexture), std::string(kTerrainTexture),
                                    std::string(kSmokeTexture), std::string(kFlashTexture),
                                    std::string(kBlastTexture), std::string(kTraceTextures[0]),
                                    std::string(kTraceTextures[1])})
        EXPECT_TRUE(listed("init\\texture.txt", "texture\\" + name)) << name;
    for (const std::string& name : {std::string(kThrownBombMesh), std::string("tube")})
        EXPECT_TRUE(listed("init\\model.txt", "model\\" + name)) << name;
}

}  // namespace
