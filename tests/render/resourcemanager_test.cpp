#include "render/resourcemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/sound.h"
#include "foundation/util.h"
#include "platform/video/gfx.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "support/test_support.h"
#include "ui/sprite2d.h"
#include "world/modelobject.h"

namespace {

// A 24-bit bottom-up BMP of one grey value.
std::string Bmp(int w, int h) {
    const int row = (w * 3 + 3) & ~3;
    const int size = 54 + row * h;
    std::string b(size_t(size), '\0');
    auto le32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[size_t(at + i)] = char((v >> (8 * i)) & 255);
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, uint32_t(size));
    le32(10, 54);
    le32(14, 40);
    le32(18, uint32_t(w));
    le32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (int i = 54; i < size; ++i) b[size_t(i)] = char(0x80);
    return b;
}

std::string CubeX() {
    std::vector<uint8_t> bytes = torvi_test::ReadBytes(std::string(TORVI_SOURCE_DIR) + "/data/model/reflect_cube.x");
    return std::string(bytes.begin(), bytes.end());
}

class ResourceManagerTest : public ::testing::Test {
protected:
    // A headless renderer: the null window gives the null device.
    void SetUp() override {
        window_ = platform::CreateNullWindow(640, 480, 0, 0);
        g_BitmapController = new CBitmapController;
        ASSERT_TRUE(g_BitmapController->Initialize(window_.get()));
    }
    void TearDown() override {
        rm_.reset();
        g_BitmapController->Release();
        delete g_BitmapController;
        g_BitmapController = nullptr;
    }
    torvi_test::ScopedGameDir dir_;
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<CResourceManager> rm_ = std::make_unique<CResourceManager>();
};

TEST_F(ResourceManagerTest, LevelTableBeforeGlobalUntilTheLevelIsFreed) {
    dir_.Write("texture/a.bmp", Bmp(2, 2));
    dir_.Write("map/x/a.bmp", Bmp(4, 4));
    rm_->LoadGlobalTexture("texture\\a");
    ASSERT_NE(rm_->GetTexture("a"), nullptr);
    EXPECT_EQ(rm_->GetTexture("a")->GetWidth(), 2);
    rm_->LoadLevelTexture("map\\x\\a");
    EXPECT_EQ(rm_->GetTexture("a")->GetWidth(), 4) << "the level's texture hides the global one";
    rm_->FreeLevelTextures();
    EXPECT_TRUE(rm_->LevelTextures().empty());
    EXPECT_EQ(rm_->GetTexture("a")->GetWidth(), 2);

    // Meshes too, under the lock.
    dir_.Write("model/m.x", CubeX());
    dir_.Write("map/x/m.x", CubeX());
    rm_->LoadGlobalMesh("model\\m");
    CMesh* global = rm_->GetMesh("m");
    ASSERT_NE(global, nullptr);
    rm_->LoadLevelMesh("map\\x\\m");
    CMesh* level = rm_->GetMesh("m");
    EXPECT_NE(level, global);
    EXPECT_EQ(rm_->LevelMeshes().at("m"), level);
}

TEST_F(ResourceManagerTest, MissLeavesANullEntryThatALaterLoadFills) {
    EXPECT_EQ(rm_->GetTexture("b"), nullptr);
    ASSERT_EQ(rm_->LevelTextures().count("b"), 1u);
    ASSERT_EQ(rm_->GlobalTextures().count("b"), 1u);
    EXPECT_EQ(rm_->LevelTextures().at("b"), nullptr);
    EXPECT_EQ(rm_->GlobalTextures().at("b"), nullptr);
    EXPECT_EQ(rm_->GetMesh("b"), nullptr);
    EXPECT_EQ(rm_->GlobalMeshes().count("b"), 1u);
    EXPECT_EQ(rm_->GetSE("b"), nullptr);
    EXPECT_EQ(rm_->GetBGM("b"), nullptr);
    EXPECT_EQ(rm_->SETable().count("b"), 1u);
    EXPECT_EQ(rm_->BGMTable().count("b"), 1u);

    dir_.Write("texture/b.bmp", Bmp(8, 2));
    rm_->LoadGlobalTexture("texture\\b");
    ASSERT_NE(rm_->GetTexture("b"), nullptr);
    EXPECT_EQ(rm_->GetTexture("b")->GetHeight(), 2);

    // A file that does not exist is stored all the same, as an empty object.
    rm_->LoadGlobalTexture("texture\\missing");
    ASSERT_NE(rm_->GetTexture("missing"), nullptr);
    EXPECT_TRUE(rm_->GetTexture("missing")->IsEmpty());
    rm_->LoadSE("se\\none");
    ASSERT_NE(rm_->GetSE("none"), nullptr);
    EXPECT_FALSE(rm_->GetSE("none")->IsLoaded());
}

TEST_F(ResourceManagerTest, ReplacingAnEntryFreesTheOldObject) {
    // Reloading a map's resources replaces entries; the previous objects
    // are deleted (the leak checker sees any that are not).
    dir_.Write("map/x/t.bmp", Bmp(2, 2));
    dir_.Write("map/x/m.x", CubeX());
    for (int i = 0; i < 3; ++i) {
        rm_->LoadLevelTexture("map\\x\\t");
        rm_->LoadLevelMesh("map\\x\\m");
        rm_->LoadSE("se\\x");
    }
    EXPECT_EQ(rm_->LevelTextures().size(), 1u);
    EXPECT_EQ(rm_->LevelMeshes().size(), 1u);
    EXPECT_EQ(rm_->SETable().size(), 1u);
}

// A sprite on a level texture that a level load frees, a model on a level
// mesh that the next level reloads under its name: both still draw what
// they were given, and each object goes with its last holder (the leak
// checker sees one that does not).
TEST_F(ResourceManagerTest, HoldersKeepWhatTheTablesLetGo) {
    dir_.Write("map/x/t.bmp", Bmp(4, 2));
    dir_.Write("map/x/m.x", CubeX());
    rm_->LoadLevelTexture("map\\x\\t");
    rm_->LoadLevelMesh("map\\x\\m");
    CMesh* first = rm_->GetMesh("m");
    auto sprite = std::make_unique<CSprite2D>(rm_->GetTexture("t"), Vec3(8, 8, 0));
    auto model = std::make_unique<CModelObject>(first, Vec3());

    rm_->FreeLevelTextures();
    rm_->LoadLevelMesh("map\\x\\m");
    EXPECT_EQ(rm_->GetTexture("t"), nullptr);
    EXPECT_NE(rm_->GetMesh("m"), first);
    ASSERT_NE(sprite->m_Texture, nullptr);
    EXPECT_EQ(sprite->m_Texture->GetWidth(), 4);
    ASSERT_EQ(model->GetMesh(), first);
    EXPECT_TRUE(model->GetMesh()->HasMesh());
    sprite->Draw();
    model->Draw();

    // The table's reference goes too: the new mesh lives on in its holder only.
    CResourceRef<CMesh> second = rm_->GetMesh("m");
    rm_->FreeLevelMeshes();
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_TRUE(second->HasMesh());
}

// The counting rules: a new object carries its creator's reference, each
// holder adds one, the last one given back deletes; an object its owner
// made and keeps (a member, a stack object) is never deleted by holders.
TEST(ResourceRef, HoldersCountAndTheLastDeletes) {
    CTexture* made = new CTexture;
    EXPECT_EQ(made->GetRefCount(), 1);
    CResourceRef<CTexture> table = CResourceRef<CTexture>::Adopt(made);
    CResourceRef<CTexture> holder = table;
    CResourceRef<CTexture> other;
    other = holder.Get();
    EXPECT_EQ(made->GetRefCount(), 3);
    other = other.Get();  // the same object again keeps its count
    holder = std::move(holder);
    EXPECT_EQ(made->GetRefCount(), 3);
    table.Reset();
    other = nullptr;
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(holder, made);
    EXPECT_EQ(made->GetRefCount(), 1);
    holder.Reset();  // deleted here: the leak checker and ASan watch it

    CTexture owned;
    {
        CResourceRef<CTexture> a(&owned), b(a);
        EXPECT_EQ(owned.GetRefCount(), 3);
    }
    EXPECT_EQ(owned.GetRefCount(), 1);
}

TEST_F(ResourceManagerTest, FreeingSkipsNullEntries) {
    for (const char* n : {"p", "q", "r"}) {
        rm_->GetTexture(n);
        rm_->GetMesh(n);
        rm_->GetSE(n);
        rm_->GetBGM(n);
    }
    dir_.Write("texture/s.bmp", Bmp(2, 2));
    rm_->LoadGlobalTexture("texture\\s");
    rm_->FreeLevelTextures();
    rm_->FreeGlobalTextures();
    rm_->FreeGlobalMeshes();
    rm_->FreeLevelMeshes();
    rm_->FreeSounds();
    EXPECT_TRUE(rm_->GlobalTextures().empty());
    EXPECT_TRUE(rm_->GlobalMeshes().empty());
    EXPECT_TRUE(rm_->SETable().empty());
    EXPECT_TRUE(rm_->BGMTable().empty());
    rm_->SetSEVolume(-100);  // nothing left to touch
}

TEST_F(ResourceManagerTest, ListsAndBuiltInNamesFillTheHandles) {
    dir_.Write("init/texture.txt", "texture\\sub\\c\r\n\r\n  texture\\d  \r\n");
    dir_.Write("texture/sub/c.bmp", Bmp(2, 2));
    dir_.Write("texture/101.bmp", Bmp(2, 2));
    dir_.Write("texture/string_ascii.bmp", Bmp(4, 4));
    dir_.Write("texture/face_okari_damege.bmp", Bmp(2, 2));
    dir_.Write("init/model.txt", "model\\reflect_cube\r\n");
    dir_.Write("model/reflect_cube.x", CubeX());
    dir_.Write("model/120.x", CubeX());
    rm_->LoadAll();

    // A list line in a subfolder is stored under its file title; empty lines are skipped.
    ASSERT_NE(rm_->GetTexture("c"), nullptr);
    EXPECT_EQ(rm_->GetTexture("c")->GetWidth(), 2);
    EXPECT_EQ(rm_->GlobalTextures().count(""), 0u);
    EXPECT_NE(rm_->GetTexture("d"), nullptr);

    EXPECT_EQ(rm_->m_Tex101, rm_->GetTexture("101"));
    EXPECT_FALSE(rm_->m_Tex101->IsEmpty());
    EXPECT_EQ(rm_->m_TexStringAscii->GetWidth(), 4);
    EXPECT_TRUE(rm_->m_Tex102->IsEmpty()) << "missing files still give an object";

    // The noise texture.
    CTexture* noise = rm_->GetTexture("noise");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(rm_->m_TexNoise, noise);
    EXPECT_EQ(noise->GetWidth(), 1024);
    EXPECT_EQ(noise->GetHeight(), 512);
    ASSERT_NE(noise->GetTexture(), nullptr);
    EXPECT_EQ(noise->GetTexture()->Format(), platform::kFmtA4R4G4B4);
    EXPECT_EQ(noise->GetTexture()->TexelArgb(5, 7) & 0x00FFFFFFu, 0x00FFFFFFu);

    // Meshes: the reflect cube from the list, "120" behind two handles.
    EXPECT_NE(rm_->m_MeshReflectCube, nullptr);
    EXPECT_EQ(rm_->m_MeshReflectCube, rm_->GetMesh("reflect_cube"));
    EXPECT_NE(rm_->m_Mesh120, nullptr);
    EXPECT_EQ(rm_->m_Mesh120, rm_->m_Mesh120b);
    EXPECT_NE(rm_->m_MeshDav, nullptr) << "stored even without its file";

    // Sound effects exist as silent objects without a sound device.
    ASSERT_NE(rm_->m_SE101, nullptr);
    EXPECT_EQ(rm_->m_SE101, rm_->GetSE("101"));
    EXPECT_NE(rm_->GetSE("m4a1_reload"), nullptr);
    EXPECT_NE(rm_->GetSE("complete"), nullptr);

    // Face textures: face 1 borrows face 0's damage picture; face 2 has none.
    EXPECT_EQ(rm_->GetFaceTexture(1, 1), rm_->GetTexture("face_okari_damege"));
    EXPECT_EQ(rm_->GetFaceTexture(0, 1), rm_->GetFaceTexture(1, 1));
    EXPECT_EQ(rm_->GetFaceTexture(2, 0), nullptr);
    EXPECT_EQ(rm_->GetFaceTexture(3, 1), nullptr);
    EXPECT_EQ(rm_->GetFaceTexture(6, 0), nullptr);
}

TEST_F(ResourceManagerTest, SharedQuadsCoverEightCellsOfEachSize) {
    rm_->CreateQuads();
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    };
    for (int k = 0; k < CResourceManager::kQuadSets; ++k)
        for (int i = 0; i < CResourceManager::kQuadCells; ++i) {
            platform::VertexBuffer* vb = rm_->GetQuad(k, i);
            ASSERT_NE(vb, nullptr);
            EXPECT_EQ(vb->Size(), 128u);
            EXPECT_EQ(vb->Fvf(), platform::kFvfLit);
        }
    const V* q = reinterpret_cast<const V*>(rm_->GetQuad(3, 2)->Data());
    EXPECT_FLOAT_EQ(q[0].x, -0.0875f);
    EXPECT_FLOAT_EQ(q[0].y, 0.175f);
    EXPECT_FLOAT_EQ(q[3].x, 0.0875f);
    EXPECT_FLOAT_EQ(q[3].y, -0.175f);
    EXPECT_FLOAT_EQ(q[0].u, 0.25f);
    EXPECT_FLOAT_EQ(q[3].u, 0.375f);
    EXPECT_FLOAT_EQ(q[0].v, 0.0f);
    EXPECT_FLOAT_EQ(q[3].v, 1.0f);
    EXPECT_EQ(rm_->GetQuad(5, 0), nullptr);
    rm_->ReleaseQuads();
    EXPECT_EQ(rm_->GetQuad(0, 0), nullptr);
}

}  // namespace
