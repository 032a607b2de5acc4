// Materials through the whole road of a level model: the file's material
// lists (one material named from many places, entries out of order, a mesh
// placed by several frames), the merge, the attribute sort, the split into
// sectors sharing one material table, and the draw's walk of each sector's
// face groups. Every face must come out with the file's colour and texture.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "render/device_fixture.h"
#include "render/mesh.h"
#include "support/test_support.h"
#include "world/levelmodel.h"

using namespace render_test;

namespace {

struct Look {
    float r, g, b;
    std::string texture;  // file title, "" for none
};

// Named materials, defined before and after the mesh that names them.
const std::map<std::string, Look> kNamed = {
    {"Red", {1, 0, 0, "red"}}, {"Green", {0, 1, 0, "green"}}, {"Blue", {0, 0, 1, ""}}, {"Grey", {0.5f, 0.5f, 0.5f, "red"}}};

std::string MaterialBody(const Look& l) {
    char s[160];
    std::snprintf(s, sizeof s, "%g;%g;%g;1;;1;0;0;0;;0;0;0;;", l.r, l.g, l.b);
    std::string body = s;
    if (!l.texture.empty()) body += "TextureFilename{\"" + l.texture + ".png\";}";
    return body;
}

using Key = std::tuple<int, int, int>;  // a face's centroid, rounded
Key KeyOf(const Vec3& c) { return {int(std::lround(c.x)), int(std::lround(c.y)), int(std::lround(c.z))}; }

// A small triangle round `c`.
std::string Triangle(const Vec3& c) {
    char s[200];
    std::snprintf(s, sizeof s, "%g;%g;%g;,%g;%g;%g;,%g;%g;%g;", c.x - 0.3, c.y - 0.3, c.z, c.x + 0.3, c.y - 0.3,
                  c.z, c.x, c.y + 0.6, c.z);
    return s;
}

// A mesh of one triangle per centre; list entries as given (a name for a
// reference, else an in-place material of that look); face i uses entry
// pick[i].
std::string MeshText(const std::string& name, const std::vector<Vec3>& centres, const std::vector<std::string>& entries,
                     const std::vector<uint32_t>& pick) {
    std::string x = "Mesh " + name + " {" + std::to_string(centres.size() * 3) + ";";
    for (size_t i = 0; i < centres.size(); ++i) x += Triangle(centres[i]) + (i + 1 < centres.size() ? "," : ";");
    x += std::to_string(centres.size()) + ";";
    for (size_t i = 0; i < centres.size(); ++i)
        x += "3;" + std::to_string(3 * i) + "," + std::to_string(3 * i + 1) + "," + std::to_string(3 * i + 2) + ";" +
             (i + 1 < centres.size() ? "," : ";");
    x += "MeshMaterialList{" + std::to_string(entries.size()) + ";" + std::to_string(pick.size()) + ";";
    for (size_t i = 0; i < pick.size(); ++i) x += std::to_string(pick[i]) + (i + 1 < pick.size() ? "," : ";;");
    for (const std::string& e : entries) x += kNamed.count(e) ? "{" + e + "}" : "Material{" + MaterialBody({0, 1, 1, e}) + "}";
    return x + "}}\n";
}

class LevelMaterialsTest : public RendererFixture {
protected:
    torvi_test::ScopedGameDir dir_;
    CLevelModel level_;
};

TEST_F(LevelMaterialsTest, EveryFaceOfEverySectorKeepsTheFilesMaterialAndTexture) {
    RENDERER_OPEN(false);
    const std::string png = [] {
        auto b = torvi_test::ReadBytes(torvi_test::FixturePath("images/rgb.png"));
        return std::string(b.begin(), b.end());
    }();
    for (const char* t : {"red", "green", "cyan"}) dir_.Write(std::string("lv/") + t + ".png", png);

    // The level: 48 faces in every octant, their entries out of the order
    // the materials are defined in, Red named twice in one list and again by
    // a second mesh; that mesh stands where it is written and is placed by
    // two frames besides.
    std::map<Key, Look> expected;
    const std::vector<std::string> entries = {"Blue", "Red", "cyan", "Red", "Green", "Grey"};
    std::vector<Vec3> centres;
    std::vector<uint32_t> pick;
    for (int i = 0; i < 48; ++i) {
        Vec3 c(float((i % 8 & 1) ? 3 + i : -3 - i), float(i % 8 >= 4 ? -5 - i : 5 + i), float((i % 8 & 2) ? -7 - i : 7 + i));
        uint32_t e = uint32_t((i * 7 + 3) % entries.size());
        centres.push_back(c);
        pick.push_back(e);
        const std::string& name = entries[e];
        expected[KeyOf(c)] = kNamed.count(name) ? kNamed.at(name) : Look{0, 1, 1, name};
    }
    const std::vector<Vec3> extraCentres = {{2, 2, 2}, {-2, 2, 2}, {2, -2, -2}, {-2, -2, -2}};
    const std::vector<uint32_t> extraPick = {1, 0, 0, 1};
    const std::vector<std::string> extraEntries = {"Green", "Red"};
    for (float shift : {0.0f, 100.0f, -100.0f})  // where it stands, and by the two frames
        for (size_t i = 0; i < extraCentres.size(); ++i)
            expected[KeyOf(extraCentres[i] + Vec3(shift, 0, 0))] = kNamed.at(extraEntries[extraPick[i]]);
    std::string x = "xof 0303txt 0032\nMaterial Red {" + MaterialBody(kNamed.at("Red")) + "}\nMaterial Green {" +
                    MaterialBody(kNamed.at("Green")) + "}\n" + MeshText("level", centres, entries, pick) +
                    "Material Blue {" + MaterialBody(kNamed.at("Blue")) + "}\nMaterial Grey {" +
                    MaterialBody(kNamed.at("Grey")) + "}\n" + MeshText("extra", extraCentres, extraEntries, extraPick) +
                    "Frame A {FrameTransformMatrix{1,0,0,0,0,1,0,0,0,0,1,0,100,0,0,1;;}{extra}}\n"
                    "Frame B {FrameTransformMatrix{1,0,0,0,0,1,0,0,0,0,1,0,-100,0,0,1;;}{extra}}\n";
    dir_.Write("lv/level.x", x);
    level_.Activate();
    ASSERT_TRUE(level_.Load(dir_.path() + "lv/level"));
    ASSERT_NE(level_.GetRoot(), nullptr);
    ASSERT_FALSE(level_.GetRoot()->IsLeaf());
    const TextureCache& cache = *level_.GetTextureCache();
    ASSERT_EQ(cache.size(), 3u);

    // What the draw walks: each sector's face groups, each with one material
    // of the shared table.
    std::map<Key, int> seen;
    const CMesh* first = nullptr;
    uint64_t primitives = 0;
    for (COctTree* child : level_.GetRoot()->m_Children) {
        ASSERT_NE(child, nullptr);
        CMesh* sector = child->m_Sector;
        if (!COctTree::IsSectorUsable(sector)) continue;
        if (!first) first = sector;
        EXPECT_EQ(sector->m_MaterialTable, first->m_MaterialTable) << "sectors share one table";
        platform::Mesh& m = *sector->GetMesh();
        for (const platform::AttributeRange& range : m.DrawRanges(*dev_)) {
            ASSERT_LT(range.attribId, sector->GetMaterialCount());
            const platform::Material& mat = sector->GetMaterial(range.attribId);
            platform::Texture* tex = sector->GetMaterialTexture(range.attribId);
            for (uint32_t f = range.faceStart; f < range.faceStart + range.faceCount; ++f) {
                const uint16_t* t = m.Indices() + size_t(f) * 3;
                Vec3 c = (m.Position(t[0]) + m.Position(t[1]) + m.Position(t[2])) / 3.0f;
                Key k = KeyOf(c);
                ++seen[k];
                auto it = expected.find(k);
                ASSERT_NE(it, expected.end()) << c.x << "," << c.y << "," << c.z;
                const Look& want = it->second;
                EXPECT_EQ(mat.diffuse.r, want.r) << c.x << "," << c.y << "," << c.z;
                EXPECT_EQ(mat.diffuse.g, want.g) << c.x << "," << c.y << "," << c.z;
                EXPECT_EQ(mat.diffuse.b, want.b) << c.x << "," << c.y << "," << c.z;
                if (want.texture.empty()) {
                    EXPECT_EQ(tex, nullptr) << c.x << "," << c.y << "," << c.z;
                } else {
                    ASSERT_TRUE(cache.count(want.texture)) << want.texture;
                    EXPECT_EQ(tex, cache.at(want.texture)) << c.x << "," << c.y << "," << c.z;
                }
            }
        }
        // The draw itself: every face once, in one call per group.
        const uint64_t draws = dev_->Stats().draws, before = dev_->Stats().primitives;
        sector->Render(0, 1, 1, 0, 1, 0, nullptr, 1.0f);
        primitives += dev_->Stats().primitives - before;
        EXPECT_EQ(dev_->Stats().draws - draws, m.DrawRanges(*dev_).size());
    }
    EXPECT_EQ(seen.size(), expected.size());
    for (const auto& [k, n] : seen) EXPECT_EQ(n, 1) << "a face drawn by more than one sector";
    EXPECT_EQ(primitives, expected.size());
}

}  // namespace
