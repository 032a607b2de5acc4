#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/heap_peak.h"
#include "platform/media/xfile.h"
#include "platform/xfile_encode.h"
#include "support/test_support.h"

using namespace platform;
using xfile_test::CompressX;
using xfile_test::TextXToBinary;

namespace {

std::string FixtureText(const std::string& name) {
    auto b = torvi_test::ReadBytes(torvi_test::FixturePath("x/" + name));
    return std::string(b.begin(), b.end());
}

bool Load(const std::string& bytes, XMeshData& out, std::string* err = nullptr) {
    return LoadXMesh(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, err);
}

// The same geometry, and each face drawn with the same material; with
// `sameTables` also the same material table and attribute numbers.
void ExpectSame(const XMeshData& a, const XMeshData& b, const std::string& what, bool sameTables = true) {
    ASSERT_EQ(a.positions.size(), b.positions.size()) << what;
    for (size_t i = 0; i < a.positions.size(); ++i) {
        EXPECT_EQ(a.positions[i], b.positions[i]) << what << " vertex " << i;
        EXPECT_EQ(a.normals[i], b.normals[i]) << what << " vertex " << i;
        EXPECT_EQ(a.texCoords[i].x, b.texCoords[i].x) << what;
        EXPECT_EQ(a.texCoords[i].y, b.texCoords[i].y) << what;
    }
    EXPECT_EQ(a.indices, b.indices) << what;
    EXPECT_EQ(a.hasNormals, b.hasNormals) << what;
    EXPECT_EQ(a.hasTexCoords, b.hasTexCoords) << what;
    auto same = [&](const MeshMaterial& x, const MeshMaterial& y) {
        EXPECT_EQ(x.textureFile, y.textureFile) << what;
        EXPECT_EQ(x.material.diffuse.r, y.material.diffuse.r) << what;
        EXPECT_EQ(x.material.diffuse.a, y.material.diffuse.a) << what;
        EXPECT_EQ(x.material.power, y.material.power) << what;
    };
    ASSERT_EQ(a.attributes.size(), b.attributes.size()) << what;
    for (size_t f = 0; f < a.attributes.size(); ++f) {
        ASSERT_LT(a.attributes[f], a.materials.size()) << what;
        ASSERT_LT(b.attributes[f], b.materials.size()) << what;
        same(a.materials[a.attributes[f]], b.materials[b.attributes[f]]);
    }
    if (!sameTables) return;
    EXPECT_EQ(a.attributes, b.attributes) << what;
    ASSERT_EQ(a.materials.size(), b.materials.size()) << what;
    for (size_t i = 0; i < a.materials.size(); ++i) same(a.materials[i], b.materials[i]);
}

// A mesh of n vertices along x with the given faces and children.
std::string ManyVertices(size_t n, const std::string& faces = "1;3;0,1,2;;", const std::string& children = "") {
    std::string s = "xof 0302txt 0032\nMesh {\n" + std::to_string(n) + ";\n";
    for (size_t i = 0; i < n; ++i) s += std::to_string(i) + ";0;0;" + (i + 1 < n ? "," : ";") + "\n";
    return s + faces + "\n" + children + "}\n";
}

}  // namespace

TEST(XFile, TextBinaryAndCompressedLoadTheSame) {
    for (const char* name : {"box.x", "frames.x"}) {
        std::string text = FixtureText(name);
        ASSERT_FALSE(text.empty()) << name;
        XMeshData fromText;
        std::string err;
        ASSERT_TRUE(Load(text, fromText, &err)) << name << ": " << err;
        struct Form { std::string label, bytes; } forms[] = {
            {"binary", TextXToBinary(text)},
            {"binary with doubles", TextXToBinary(text, true)},
            {"compressed text", CompressX(text)},
            {"compressed binary", CompressX(TextXToBinary(text))},
            // Small blocks make every block after the first depend on its dictionary.
            {"compressed text in 64-byte blocks", CompressX(text, 64)},
        };
        for (const Form& f : forms) {
            XMeshData other;
            ASSERT_TRUE(Load(f.bytes, other, &err)) << name << " " << f.label << ": " << err;
            ExpectSame(fromText, other, std::string(name) + " " + f.label);
        }
    }
}

TEST(XFile, NormalSplitsNgonsAndMaterials) {
    XMeshData m;
    std::string err;
    ASSERT_TRUE(Load(FixtureText("box.x"), m, &err)) << err;
    // Six quads as twelve triangles; each corner carries three normals.
    EXPECT_EQ(m.FaceCount(), 12u);
    EXPECT_EQ(m.positions.size(), 24u);
    EXPECT_TRUE(m.hasNormals);
    EXPECT_TRUE(m.hasTexCoords);
    // Every triangle's corners carry its side's normal, and the fan keeps the
    // quad's first corner: quad 0,3,2,1 gives 0,3,2 and 0,2,1.
    for (size_t f = 0; f < 12; ++f) {
        Vec3 n = m.normals[m.indices[f * 3]];
        EXPECT_EQ(m.normals[m.indices[f * 3 + 1]], n);
        EXPECT_EQ(m.normals[m.indices[f * 3 + 2]], n);
        EXPECT_FLOAT_EQ(Vec3Length(n), 1.0f);
    }
    EXPECT_EQ(m.positions[m.indices[0]], Vec3(-1, -1, -1));
    EXPECT_EQ(m.positions[m.indices[1]], Vec3(-1, 1, -1));
    EXPECT_EQ(m.positions[m.indices[5]], Vec3(1, -1, -1));
    EXPECT_EQ(m.normals[m.indices[0]], Vec3(0, 0, -1));
    // A split copy keeps its position's texture coordinate.
    for (size_t i = 8; i < 24; ++i) {
        bool matched = false;
        for (size_t j = 0; j < 8; ++j)
            if (m.positions[i] == m.positions[j])
                matched = m.texCoords[i].x == m.texCoords[j].x && m.texCoords[i].y == m.texCoords[j].y;
        EXPECT_TRUE(matched) << i;
    }
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}));
    ASSERT_EQ(m.materials.size(), 2u);
    const Material& red = m.materials[0].material;
    EXPECT_EQ(red.diffuse.r, 1.0f);
    EXPECT_EQ(red.diffuse.g, 0.0f);
    EXPECT_EQ(red.power, 8.0f);
    EXPECT_EQ(red.specular.r, 0.5f);
    EXPECT_EQ(red.ambient.r, 0.0f);
    EXPECT_EQ(m.materials[0].textureFile, "");
    EXPECT_EQ(m.materials[1].material.diffuse.a, 0.5f);
    EXPECT_EQ(m.materials[1].material.emissive.g, 0.2f);
    EXPECT_EQ(m.materials[1].textureFile, "texture\\\\wall.png");
}

TEST(XFile, FramesMergeMeshesWithTheirTransforms) {
    XMeshData m;
    std::string err;
    ASSERT_TRUE(Load(FixtureText("frames.x"), m, &err)) << err;
    // Pentagon: three fan triangles, moved by the root; triangle: scaled by
    // the child, lifted by its translation, then moved by the root.
    ASSERT_EQ(m.positions.size(), 8u);
    ASSERT_EQ(m.FaceCount(), 4u);
    EXPECT_EQ(m.positions[0], Vec3(10, 1, 0));
    EXPECT_EQ(m.positions[3], Vec3(9, -1, 0));
    EXPECT_EQ(m.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m.positions[5], Vec3(10, 0, 1));
    EXPECT_EQ(m.positions[6], Vec3(10, 2, 1));
    EXPECT_EQ(m.positions[7], Vec3(12, 0, 1));
    // The scale does not lengthen the normal; the pentagon has none.
    EXPECT_EQ(m.normals[5], Vec3(0, 0, -1));
    EXPECT_EQ(m.normals[0], Vec3(0, 0, 0));
    EXPECT_TRUE(m.hasNormals);
    EXPECT_FALSE(m.hasTexCoords);
    // A mesh without a material list brings one grey default; the second
    // mesh's materials follow it.
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].material.diffuse.r, 0.5f);
    EXPECT_EQ(m.materials[1].material.diffuse.b, 1.0f);
    EXPECT_EQ(m.materials[1].textureFile, "blue.bmp");
    EXPECT_EQ(m.attributes, (std::vector<uint32_t>{0, 0, 0, 1}));
}

TEST(XFile, AMeshNamedByManyFramesIsReadOnce) {
    // Placed by reference or written out in place: the same merged mesh.
    const std::string head = "xof 0303txt 0032\n";
    const std::string mesh =
        "{\n3;0;0;0;,1;0;0;,0;1;0;;\n1;3;0,1,2;;\nMeshNormals{1;0;0;-1;;1;3;0,0,0;;}\n"
        "MeshMaterialList{1;1;0;;Material{0;1;0;1;;5;0;0;0;;0;0;0;;}}\n}\n";
    const std::string moveA = "FrameTransformMatrix{1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1;;}\n";
    const std::string moveB = "FrameTransformMatrix{0,1,0,0,-1,0,0,0,0,0,1,0,0,7,0,1;;}\n";
    const std::string byName =
        head + "Mesh M " + mesh + "Frame A{" + moveA + "{M}}\nFrame B{" + moveB + "{ M }}\nFrame C{{M}}\n";
    const std::string inPlace = head + "Mesh " + mesh + "Frame A{" + moveA + "Mesh " + mesh + "}\nFrame B{" +
                                moveB + "Mesh " + mesh + "}\nFrame C{Mesh " + mesh + "}\n";
    XMeshData a, b;
    std::string err;
    ASSERT_TRUE(Load(byName, a, &err)) << err;
    ASSERT_TRUE(Load(inPlace, b, &err)) << err;
    EXPECT_EQ(a.FaceCount(), 4u);
    EXPECT_EQ(a.positions[3], Vec3(5, 0, 0));
    EXPECT_EQ(a.positions[8], Vec3(-1, 7, 0));  // turned by B
    // Every placement of one mesh shares its materials; four meshes written
    // out have four of their own.
    EXPECT_EQ(a.attributes, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(a.materials.size(), 1u);
    EXPECT_EQ(b.attributes, (std::vector<uint32_t>{0, 1, 2, 3}));
    ExpectSame(a, b, "by name vs in place", false);

    // About 1 MB naming a mesh with 100000 normals 20000 times (and placing
    // it once where it stands): read once, this loads at once (a reader that
    // read the mesh again at each name would parse two billion normals).
    std::string hostile = xfile_test::ReferencedMeshX(100000, 20000);
    ASSERT_TRUE(Load(hostile, a, &err)) << err;
    EXPECT_EQ(a.positions.size(), 60003u);
    EXPECT_EQ(a.FaceCount(), 20001u);
    EXPECT_EQ(a.normals[60002], Vec3(0, 0, 1));
    // Named more often than the vertex limit allows: refused as quickly.
    EXPECT_FALSE(Load(xfile_test::ReferencedMeshX(100000, 50000), a, &err));
    EXPECT_NE(err.find("too many vertices"), std::string::npos) << err;
}

// Normals, texture coordinates, material lists, materials, texture names
// and frame matrices named from elsewhere ("{ name }") read as if written in
// place; a name of nothing, or of the wrong kind of object, is passed over.
TEST(XFile, ChildrenGivenByReferenceAreRead) {
    const std::string head = "xof 0303txt 0032\n";
    const std::string positions = "4;0;0;0;,1;0;0;,0;1;0;,1;1;0;;2;3;0,1,2;,3;1,3,2;;\n";
    const std::string normals = "{2;0;0;1;,0;0;-1;;2;3;0,0,0;,3;1,1,1;;}\n";
    const std::string uv = "{4;0;0;,1;0;,0;1;,1;0.5;;}\n";
    const std::string red = "{1;0;0;1;;5;0;0;0;;0;0;0;;", green = "{0;1;0;1;;5;0;0;0;;0;0;0;;}\n";
    const std::string texture = "{\"a.png\";}\n";
    const std::string move = "{1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1;;}\n";
    const std::string inPlace = head + "Frame{FrameTransformMatrix" + move + "Mesh{" + positions + "MeshNormals" +
                                normals + "MeshTextureCoords" + uv + "MeshMaterialList{2;2;1,0;;Material" + red +
                                "TextureFilename" + texture + "}Material" + green + "}}}\n";
    // Defined after use, and the list names its materials by reference too.
    const std::string byName = head + "Frame{{Move}Mesh{" + positions + "{ N }{T}{List}}}\n" +
                               "FrameTransformMatrix Move" + move + "MeshNormals N" + normals +
                               "MeshTextureCoords T" + uv + "MeshMaterialList List{2;2;1,0;;{Red}{Green}}\n" +
                               "Material Red" + red + "{Tex}}\nMaterial Green" + green + "TextureFilename Tex" + texture;
    XMeshData a, b;
    std::string err;
    ASSERT_TRUE(Load(inPlace, a, &err)) << err;
    ASSERT_TRUE(Load(byName, b, &err)) << err;
    ASSERT_TRUE(b.hasNormals);
    ASSERT_TRUE(b.hasTexCoords);
    ASSERT_EQ(b.materials.size(), 2u);
    EXPECT_EQ(b.materials[b.attributes[0]].material.diffuse.g, 1.0f);
    EXPECT_EQ(b.materials[b.attributes[1]].textureFile, "a.png");
    EXPECT_EQ(b.positions[1], Vec3(6, 6, 7));
    ExpectSame(a, b, "by name vs in place");
    ASSERT_TRUE(Load(TextXToBinary(byName), b, &err)) << err;
    ExpectSame(a, b, "binary by name vs in place");

    // Names of nothing, and of objects of another kind, are no children.
    const std::string stray = head + "Material Red" + red + "{Nothing}}\nMesh Other{" + positions + "}\nMesh{" +
                              positions + "{Red}{Other}{Nowhere}}\n";
    ASSERT_TRUE(Load(stray, b, &err)) << err;
    EXPECT_FALSE(b.hasNormals);
    EXPECT_FALSE(b.hasTexCoords);
    ASSERT_EQ(b.materials.size(), 2u);  // each mesh's default grey
    EXPECT_EQ(b.materials[0].material.diffuse.r, 0.5f);
}

TEST(XFile, MalformedFilesAreRefused) {
    const std::string head = "xof 0302txt 0032\n";
    const std::string tri = "Mesh {\n3;0;0;0;,1;0;0;,0;1;0;;\n";
    struct Case { const char* why; std::string file; } cases[] = {
        {"no header", "Mesh { }"},
        {"unknown format", "xof 0302zip 0032\n"},
        {"no mesh", head},
        {"index past the vertices", head + tri + "1;3;0,1,3;;\n}"},
        {"face of two corners", head + tri + "1;2;0,1;;\n}"},
        {"more faces than given", head + tri + "2;3;0,1,2;;\n}"},
        {"negative count", head + "Mesh {\n-3;0;0;0;,1;0;0;,0;1;0;;\n1;3;0,1,2;;\n}"},
        {"fractional index", head + tri + "1;3;0,1.5,2;;\n}"},
        {"unterminated", head + tri + "1;3;0,1,2;;\n"},
        {"unterminated string", head + tri + "1;3;0,1,2;;\nMeshMaterialList{1;1;0;;Material{1;1;1;1;;0;0;0;0;;0;0;0;;TextureFilename{\"a.png;}}}}"},
        {"normal faces do not match", head + tri + "1;3;0,1,2;;\nMeshNormals{1;0;0;1;;1;4;0,0,0,0;;}\n}"},
        {"normal index out of range", head + tri + "1;3;0,1,2;;\nMeshNormals{1;0;0;1;;1;3;0,0,1;;}\n}"},
        {"texture coordinates short", head + tri + "1;3;0,1,2;;\nMeshTextureCoords{2;0;0;,1;1;;}\n}"},
        {"material index out of range", head + tri + "1;3;0,1,2;;\nMeshMaterialList{1;1;1;;Material{1;1;1;1;;0;0;0;0;;0;0;0;;}}\n}"},
        {"fewer materials than listed", head + tri + "1;3;0,1,2;;\nMeshMaterialList{2;1;0;;Material{1;1;1;1;;0;0;0;0;;0;0;0;;}}\n}"},
        {"unknown material reference", head + tri + "1;3;0,1,2;;\nMeshMaterialList{1;1;0;;{Nowhere}}\n}"},
        {"short material", head + tri + "1;3;0,1,2;;\nMeshMaterialList{1;1;0;;Material{1;1;1;}}\n}"},
        {"not a number", head + tri + "1;3;0,1,2;;\nMeshNormals{1;0;0;1.#IND;;1;3;0,0,0;;}\n}"},
        {"bad frame matrix", head + "Frame { FrameTransformMatrix { 1,0,0; } }"},
    };
    for (const Case& c : cases) {
        XMeshData m;
        std::string err;
        EXPECT_FALSE(Load(c.file, m, &err)) << c.why;
        EXPECT_FALSE(err.empty()) << c.why;
        EXPECT_TRUE(m.positions.empty() && m.attributes.empty()) << c.why;
    }
    // Nesting past the limit is refused rather than recursed into.
    std::string deep = head;
    for (int i = 0; i < 200; ++i) deep += "Frame {";
    XMeshData m;
    EXPECT_FALSE(Load(deep, m));
}

TEST(XFile, EveryCutOfEveryFormIsSafe) {
    std::string text = FixtureText("box.x");
    for (const std::string& bytes : {text, TextXToBinary(text), CompressX(TextXToBinary(text), 128)}) {
        for (size_t n = 0; n + 1 < bytes.size(); ++n) {
            XMeshData m;
            // A cut may still leave a whole mesh behind (trailing material
            // text), so only safety is asserted, and that a cut body fails.
            bool ok = Load(bytes.substr(0, n), m);
            if (n < bytes.size() / 2) {
                EXPECT_FALSE(ok) << n;
            }
        }
    }
}

TEST(XFile, VertexLimit) {
    XMeshData m;
    std::string err;
    EXPECT_TRUE(Load(ManyVertices(65535), m, &err)) << err;
    EXPECT_EQ(m.positions.size(), 65535u);
    EXPECT_FALSE(Load(ManyVertices(65536), m, &err));
    EXPECT_NE(err.find("too many vertices"), std::string::npos) << err;
    // Splits that push the count over the limit are refused too: the second
    // face gives three corners a second normal.
    const std::string faces = "2;3;0,1,2;,3;0,1,2;;";
    const std::string normals = "MeshNormals{2;0;0;1;,0;1;0;;2;3;0,0,0;,3;1,1,1;;}\n";
    EXPECT_TRUE(Load(ManyVertices(65532, faces, normals), m, &err)) << err;
    EXPECT_EQ(m.positions.size(), 65535u);
    EXPECT_FALSE(Load(ManyVertices(65533, faces, normals), m, &err));
    // Two meshes of 40000 each are too many together.
    std::string two = ManyVertices(40000);
    two += two.substr(17);
    EXPECT_FALSE(Load(two, m, &err));
}

TEST(XFile, CompressedSizesAreChecked) {
    std::string text = FixtureText("frames.x");
    std::string z = CompressX(text);
    XMeshData m;
    std::string bad = z;
    bad[16] = char(0xFF); bad[17] = char(0xFF); bad[18] = char(0xFF); bad[19] = char(0x7F);  // 2 GB stated
    EXPECT_FALSE(Load(bad, m));
    bad = z;
    bad[16] = 20; bad[17] = 0; bad[18] = 0; bad[19] = 0;  // smaller than the blocks
    EXPECT_FALSE(Load(bad, m));
    bad = z;
    bad[24] = 'X';  // block signature
    EXPECT_FALSE(Load(bad, m));
    bad = z;
    bad[20] = char(uint8_t(bad[20]) + 1);  // block's plain size off by one
    EXPECT_FALSE(Load(bad, m));
}

namespace {

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

const char kTriangle[] = "Mesh T {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}\n";
const char kGrey[] = "Material M {0.5;0.5;0.5;1;;1;0;0;0;;0;0;0;;}\n";

// An empty mesh whose list names material M `names` times, placed by
// `placements` frames, beside one triangle.
std::string EmptyMeshPlaced(size_t names, size_t placements) {
    return std::string("xof 0303txt 0032\n") + kGrey + kTriangle + "Mesh E {0;;0;;MeshMaterialList{" +
           std::to_string(names) + ";0;;" + Repeat("{M}", names) + "}}\n" + Repeat("Frame{{E}}", placements);
}

// `meshes` empty meshes, each listing all 52 one-letter materials.
std::string EveryMeshListsEveryMaterial(size_t meshes) {
    std::string s = "xof 0303txt 0032\n";
    std::string refs;
    for (char c : std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        s += std::string("Material ") + c + " {1;1;1;1;;1;0;0;0;;0;0;0;;}\n";
        refs += std::string("{") + c + "}";
    }
    return s + kTriangle + Repeat("Mesh{0;;0;;MeshMaterialList{52;0;;" + refs + "}}\n", meshes);
}

std::string NestedFrames(size_t depth) {
    return std::string("xof 0303txt 0032\n") + kTriangle + Repeat("Frame{{T}", depth) + std::string(depth, '}');
}

}  // namespace

// Files made to cost far more than their size: each loads within memory
// proportional to its plain size, or is refused with a message.
TEST(XFile, HostileFilesCostWhatTheirSizeAllows) {
    struct Case {
        const char* why;
        std::string file;
        const char* refusal;  // null: it loads
        size_t materials;     // when it loads
    } cases[] = {
        {"one material named 20000 times", EmptyMeshPlaced(20000, 1), nullptr, 2},
        {"an empty mesh naming 2000 placed 2000 times", EmptyMeshPlaced(2000, 2000), nullptr, 2},
        {"the same in binary", TextXToBinary(EmptyMeshPlaced(2000, 2000)), nullptr, 2},
        {"the same compressed", CompressX(EmptyMeshPlaced(20000, 200000)), nullptr, 2},
        {"400 meshes listing 52 materials", EveryMeshListsEveryMaterial(400), nullptr, 1 + 52 * 400},
        {"6000 meshes listing 52 materials", EveryMeshListsEveryMaterial(6000), "more memory than its size allows", 0},
        {"100000 empty objects and references",
         std::string("xof 0303txt 0032\n") + kTriangle + Repeat("a{}", 100000) + "Frame{" + Repeat("{a}", 100000) + "}",
         nullptr, 1},
        {"frames nested as deep as allowed", NestedFrames(63), nullptr, 1},
        {"frames nested deeper", NestedFrames(65), "too deep", 0},
        {"a triangle placed past the vertex limit", std::string("xof 0303txt 0032\n") + kTriangle +
                                                        "Frame{" + Repeat("{T}", 30000) + "}",
         "too many vertices", 0},
        {"16 MB of blanks compressed", CompressX(std::string("xof 0303txt 0032\n") + kTriangle + std::string(16 << 20, ' ')),
         nullptr, 1},
    };
    for (const Case& c : cases) {
        size_t plain = c.file.size();
        if (c.file.compare(8, 3, "tzi") == 0 || c.file.compare(8, 3, "bzi") == 0)
            plain = xfile_test::ReadLe32(c.file, 16);
        XMeshData m;
        std::string err;
        heap_peak::Reset();
        bool ok = Load(c.file, m, &err);
        size_t peak = heap_peak::Peak();
        // The allowance, what vectors' doubling may add to it, the plain
        // file itself.
        EXPECT_LE(peak, 2 * XMemoryAllowance(plain) + plain) << c.why;
        if (c.refusal) {
            EXPECT_FALSE(ok) << c.why;
            EXPECT_NE(err.find(c.refusal), std::string::npos) << c.why << ": " << err;
        } else {
            ASSERT_TRUE(ok) << c.why << ": " << err;
            EXPECT_EQ(m.materials.size(), c.materials) << c.why;
            for (uint32_t a : m.attributes) ASSERT_LT(a, m.materials.size()) << c.why;
        }
    }
    // A stated size beyond what deflate can expand the blocks to.
    std::string z = CompressX(EmptyMeshPlaced(1, 1));
    z[16] = 0; z[17] = 0; z[18] = 0; z[19] = 1;  // 16 MB
    XMeshData m;
    std::string err;
    EXPECT_FALSE(Load(z, m, &err));
    EXPECT_NE(err.find("decompressed size"), std::string::npos) << err;
}

// A compressed file costs what its plain text would, however well it
// compresses: it loads as that text does, within the allowance of that
// text's size.
TEST(XFile, CompressedFilesCostWhatTheirPlainTextAllows) {
    const std::string head = "xof 0303txt 0032\n";
    // Object names that deflate poorly.
    std::mt19937 rng(5);
    auto name = [&] {
        std::string n = "o";
        for (int i = 0; i < 7; ++i) n += char('a' + rng() % 26);
        return n;
    };
    std::string objects = head + kTriangle, refs = "Frame{";
    for (int i = 0; i < 40000; ++i) {
        std::string n = name();
        objects += n + "{}";
        refs += "{" + n + "}";
    }
    struct Case {
        const char* why;
        std::string plain;
    } cases[] = {
        {"32 MB of empty objects (56 KB on disk)", head + kTriangle + Repeat("a{}", (size_t(32) << 20) / 3 - 100)},
        {"16 MB of blanks", head + kTriangle + std::string(16 << 20, ' ')},
        {"a mesh placed 200000 times", EmptyMeshPlaced(20000, 200000)},
        {"80000 objects and references of random names", objects + refs + "}"},
        {"a tiny file of blanks", head + kTriangle + std::string(200000, ' ')},
        {"an honest model of many blocks", FixtureText("frames.x") + Repeat(kGrey, 3000) + kTriangle},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.plain.size(), 32768u) << c.why << ": more than one block";
        const std::string disk = CompressX(c.plain);
        XMeshData m;
        std::string err;
        heap_peak::Reset();
        bool ok = Load(disk, m, &err);
        size_t peak = heap_peak::Peak();
        EXPECT_TRUE(ok) << c.why << ": " << err;
        // The allowance of its plain text, and that text.
        EXPECT_LE(peak, XMemoryAllowance(c.plain.size()) + c.plain.size()) << c.why;
        XMeshData plain;
        ASSERT_TRUE(Load(c.plain, plain, &err)) << c.why << ": " << err;
        ExpectSame(m, plain, c.why);
    }
}

// Past the most a model may inflate to, a compressed file is refused by its
// stated size, in one line, before anything is inflated; it cannot state
// less than its blocks hold.
TEST(XFile, ACompressedFilePastTheCapIsRefusedBeforeInflating) {
    const std::string disk = CompressX(xfile_test::ExporterBoxesX(40, 1));
    for (size_t stated : {kMaxXDecompressed + 1, size_t(UINT32_MAX)}) {
        std::string bad = disk;
        for (int i = 0; i < 4; ++i) bad[16 + i] = char(stated >> (8 * i));
        XMeshData m;
        std::string err;
        heap_peak::Reset();
        EXPECT_FALSE(Load(bad, m, &err));
        EXPECT_LT(heap_peak::Peak(), 4 * disk.size() + 4096) << stated;
        EXPECT_NE(err.find("would inflate to " + std::to_string(stated) + " bytes, more than the 128 MB a model may be: refused"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}

// Levels as exporters write them (a frame with an identity matrix around
// each box, normals, texture coordinates, a material) compress 30 to 100
// times and load as their plain text does, with every box where it was put.
TEST(XFile, ExporterStyleCompressedLevelsLoad) {
    struct Case {
        size_t boxes, every;
        double leastRatio, mostRatio;
    } cases[] = {
        {300, 1, 32.5, 36},
        {300, 4, 55, 70},
        {300, 1000, 90, 120},
    };
    for (const Case& c : cases) {
        std::vector<xfile_test::XBox> boxes;
        const std::string plainText = xfile_test::ExporterBoxesX(c.boxes, c.every, &boxes);
        const std::string disk = CompressX(plainText);
        const double ratio = double(plainText.size()) / double(disk.size());
        const std::string why = std::to_string(c.boxes) + " boxes at " + std::to_string(ratio) + "x";
        EXPECT_GE(ratio, c.leastRatio) << why;
        EXPECT_LE(ratio, c.mostRatio) << why;
        XMeshData m, plain;
        std::string err;
        heap_peak::Reset();
        ASSERT_TRUE(Load(disk, m, &err)) << why << ": " << err;
        EXPECT_LE(heap_peak::Peak(), XMemoryAllowance(plainText.size()) + plainText.size()) << why;
        ASSERT_TRUE(Load(plainText, plain, &err)) << why << ": " << err;
        ExpectSame(m, plain, why);
        ASSERT_EQ(m.positions.size(), 24 * c.boxes) << why;
        ASSERT_EQ(m.FaceCount(), 12 * c.boxes) << why;
        ASSERT_EQ(m.materials.size(), c.boxes) << why;
        EXPECT_TRUE(m.hasNormals && m.hasTexCoords) << why;
        for (size_t k = 0; k < c.boxes; ++k) {
            EXPECT_EQ(m.materials[k].textureFile, "wall.png") << why;
            Vec3 lo = m.positions[24 * k], hi = lo;
            for (size_t v = 24 * k; v < 24 * (k + 1); ++v) {
                const Vec3& p = m.positions[v];
                lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
                EXPECT_FLOAT_EQ(Vec3Length(m.normals[v]), 1.0f) << why;
            }
            for (size_t f = 12 * k; f < 12 * (k + 1); ++f) {
                EXPECT_EQ(m.attributes[f], k) << why;
                for (int i = 0; i < 3; ++i) EXPECT_EQ(m.indices[3 * f + i] / 24, k) << why << " face " << f;
            }
            const xfile_test::XBox& b = boxes[k];
            EXPECT_EQ(lo, Vec3(b.min[0], b.min[1], b.min[2])) << why << " box " << k;
            EXPECT_EQ(hi, Vec3(b.max[0], b.max[1], b.max[2])) << why << " box " << k;
        }
    }
}

// Every object a file names from elsewhere ("{ name }") is read once, however
// many objects name it and however much padding stands before its numbers:
// the bytes the reader steps through stay within twice the plain file (once
// to find the objects, once to read each), where reading it again at every
// name would cost its padding times the names.
TEST(XFile, AnObjectNamedManyTimesIsReadOnce) {
    struct Size {
        size_t padding, references;
        char pad;
    } sizes[] = {{1 << 10, 20000, ' '}, {32 << 10, 5000, ';'}, {1 << 20, 1000, ','}};
    for (const std::string& kind : xfile_test::ReferencedKinds())
        for (const Size& z : sizes) {
            const std::string text = xfile_test::ReferenceFloodX(kind, z.padding, z.references, z.pad);
            const std::string binary = xfile_test::ReferenceFloodBinaryX(kind, z.padding, z.references);
            struct Form {
                const char* label;
                std::string bytes;
                size_t plain;
            } forms[] = {
                {"text", text, text.size()},
                {"binary", binary, binary.size()},
                {"compressed", CompressX(text), text.size()},
            };
            for (const Form& f : forms) {
                const std::string why = kind + " behind " + std::to_string(z.padding) + " bytes of '" + z.pad +
                                        "' named " + std::to_string(z.references) + " times, " + f.label;
                XMeshData m;
                std::string err;
                XLoadStats stats;
                ASSERT_TRUE(LoadXMesh(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size(), m, &err,
                                      &stats))
                    << why << ": " << err;
                EXPECT_LE(stats.bytesRead, 2 * f.plain) << why << ": read " << stats.bytesRead << " bytes of "
                                                        << f.plain;
                // Each name took what the object gives.
                const bool placesOneMore = kind == "FrameTransformMatrix" || kind == "Mesh";
                ASSERT_EQ(m.FaceCount(), z.references + placesOneMore) << why;
                if (kind == "FrameTransformMatrix") {
                    EXPECT_EQ(m.positions.back(), Vec3(2, 4, 4)) << why;
                }
                if (kind == "MeshNormals") {
                    EXPECT_EQ(m.normals.back(), Vec3(0, 0, 1)) << why;
                }
                if (kind == "MeshTextureCoords") {
                    EXPECT_EQ(m.texCoords.back().y, 1.0f) << why;
                }
                if (kind == "MeshMaterialList" || kind == "Material" || kind == "TextureFilename") {
                    ASSERT_EQ(m.materials.size(), z.references) << why;
                    EXPECT_EQ(m.materials.back().material.diffuse.r, 1.0f) << why;
                    EXPECT_EQ(m.materials.back().material.diffuse.g, 0.0f) << why;
                    EXPECT_EQ(m.materials.back().textureFile, kind == "TextureFilename" ? "a.png" : "") << why;
                }
            }
        }
}

// A compressed file whose blocks hold less than the size it states is cut
// short, however cleanly: refused in one line naming both sizes, never
// loaded as the part that is there. Cut after a whole object (on a line
// break in text), inside a line or token, or after a whole block.
TEST(XFile, BlocksEndingShortOfTheStatedSizeAreRefused) {
    const std::string text = xfile_test::ExporterBoxesX(250, 1);
    const std::string binary = TextXToBinary(text);
    // Binary "Frame Box131": two name tokens.
    std::string box131;
    xfile_test::Put16(box131, 1);
    xfile_test::Put32(box131, 5);
    box131 += "Frame";
    xfile_test::Put16(box131, 1);
    xfile_test::Put32(box131, 6);
    box131 += "Box131";
    struct Case {
        std::string why, plain;
        size_t cut;  // bytes of `plain` the blocks hold
    } cases[] = {
        {"text cut after a whole frame, on a line break", text, text.find("Frame Box131 ")},
        {"text cut inside a line", text, text.find("Frame Box131 ") - 20},
        {"text cut after a whole block", text, 3 * 32768},
        {"binary cut after a whole frame", binary, binary.find(box131)},
        {"binary cut inside a token", binary, binary.find(box131) + 3},
        {"binary cut after a whole block", binary, 32768},
    };
    for (const Case& c : cases) {
        ASSERT_LT(c.cut, c.plain.size()) << c.why;
        ASSERT_GT(c.cut, 16u) << c.why;
        // The blocks of the part, stating the whole.
        std::string disk = CompressX(c.plain.substr(0, c.cut));
        const uint32_t stated = uint32_t(c.plain.size());
        for (int i = 0; i < 4; ++i) disk[16 + i] = char(stated >> (8 * i));
        XMeshData m;
        std::string err;
        EXPECT_FALSE(Load(disk, m, &err)) << c.why << ": loaded " << m.FaceCount() << " triangles";
        EXPECT_NE(err.find("compressed model's blocks hold " + std::to_string(c.cut) + " of the " +
                           std::to_string(stated) + " bytes it states: refused"),
                  std::string::npos)
            << c.why << ": " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << c.why;
        EXPECT_TRUE(m.positions.empty() && m.attributes.empty()) << c.why;
        // Stating what the blocks hold, the part is a file of its own.
        if (c.why.find("whole frame") != std::string::npos) {
            EXPECT_TRUE(Load(CompressX(c.plain.substr(0, c.cut)), m, &err)) << c.why << ": " << err;
            EXPECT_EQ(m.FaceCount(), 131u * 12) << c.why;
        }
    }
}
