#include "render/resourcemanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/audio.h"
#include "audio/sound.h"
#include "app/commands.h"
#include "console/interpreter.h"
#include "foundation/consolehooks.h"
#include "foundation/util.h"
#include "platform/sys/clock.h"
#include "platform/video/gfx.h"
#include "platform/video/window.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "support/test_support.h"
#include "ui/face.h"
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

// A file of the sample data, to be copied into a test's program folder.
std::string SampleFile(const std::string& rel) {
    std::vector<uint8_t> bytes = torvi_test::ReadBytes(std::string(TORVI_SOURCE_DIR) + "/data/" + rel);
    return std::string(bytes.begin(), bytes.end());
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

// The lookups for names a peer chose find what Get finds, the level's before
// the global one and past a null entry, and a miss leaves the tables as they were.
TEST_F(ResourceManagerTest, LookUpFindsAsGetDoesAndAMissLeavesNoEntry) {
    dir_.Write("texture/a.bmp", Bmp(2, 2));
    dir_.Write("map/x/a.bmp", Bmp(4, 4));
    dir_.Write("model/m.x", CubeX());
    dir_.Write("map/x/m.x", CubeX());
    rm_->LoadGlobalTexture("texture\\a");
    rm_->LoadGlobalMesh("model\\m");
    rm_->LoadSE("se\\s");
    rm_->LoadBGM("bgm\\t");
    EXPECT_EQ(rm_->GetTexture("z"), nullptr);  // null entries in both texture tables
    EXPECT_EQ(rm_->LookUpTexture("a"), rm_->GetTexture("a"));
    EXPECT_EQ(rm_->LookUpMesh("m"), rm_->GetMesh("m"));
    rm_->LoadLevelTexture("map\\x\\a");
    rm_->LoadLevelMesh("map\\x\\m");
    EXPECT_EQ(rm_->LookUpTexture("a")->GetWidth(), 4);
    EXPECT_EQ(rm_->LookUpMesh("m"), rm_->LevelMeshes().at("m"));
    EXPECT_NE(rm_->LookUpSE("s"), nullptr);
    EXPECT_NE(rm_->LookUpBGM("t"), nullptr);
    EXPECT_EQ(rm_->LookUpTexture("z"), nullptr);

    const size_t sizes[] = {rm_->GlobalTextures().size(), rm_->LevelTextures().size(), rm_->GlobalMeshes().size(),
                            rm_->LevelMeshes().size(), rm_->SETable().size(), rm_->BGMTable().size()};
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "n" + std::to_string(i);
        EXPECT_EQ(rm_->LookUpTexture(name), nullptr);
        EXPECT_EQ(rm_->LookUpMesh(name), nullptr);
        EXPECT_EQ(rm_->LookUpSE(name), nullptr);
        EXPECT_EQ(rm_->LookUpBGM(name), nullptr);
    }
    const size_t after[] = {rm_->GlobalTextures().size(), rm_->LevelTextures().size(), rm_->GlobalMeshes().size(),
                            rm_->LevelMeshes().size(), rm_->SETable().size(), rm_->BGMTable().size()};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], sizes[i]) << i;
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

// ---- with a live sound device (the null output on its manual clock) ----

class ResourceManagerSoundTest : public ResourceManagerTest {
protected:
    void SetUp() override {
        ResourceManagerTest::SetUp();
        previousAudio_ = g_Audio;
        audio_.Initialize(platform::SoundOutputKind::NullManual);
        ASSERT_NE(audio_.GetSoundDevice()->GetDevice(), nullptr);
        g_Audio = &audio_;
        g_SoundManager = &manager_;
        g_CurrentBGM = nullptr;
        audio_.SetListener(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(0, 0, 0));
    }
    void TearDown() override {
        ResourceManagerTest::TearDown();
        g_SoundManager = nullptr;
        g_CurrentBGM = nullptr;
        g_Audio = previousAudio_;
    }
    // The two lists and the sample files they and the built-in names use.
    void WriteSoundData() {
        dir_.Write("init/bgm.txt", "bgm\\theme\r\nbgm\\battle\r\n");
        dir_.Write("init/se.txt", "se\\menu_move\r\n\r\nse\\ui\\zoom\r\n");
        for (const char* f : {"bgm/theme.ogg", "bgm/battle.ogg", "se/menu_move.ogg", "se/101.ogg", "se/554.ogg"})
            dir_.Write(f, SampleFile(f));
        dir_.Write("se/ui/zoom.ogg", SampleFile("se/zoom.ogg"));
    }
    static int32_t Volume(CSound* s) {
        int32_t v = 1;
        EXPECT_TRUE(s->GetBuffer()->GetVolume(&v)) << s->GetName();
        return v;
    }
    void Advance(uint32_t frames) { audio_.GetSoundDevice()->GetDevice()->Advance(frames, nullptr); }

    CAudio audio_;
    CAudio* previousAudio_ = nullptr;
    CSoundManager manager_;
};

TEST_F(ResourceManagerSoundTest, StartupSetIsTheFourTexturesAndTwoEffectsOfTheSampleData) {
    for (const char* f : {"texture/windowedge.png", "texture/171.png", "texture/number_large.png", "texture/status.png",
                          "texture/105.png", "se/110.ogg", "se/eyecatch.ogg", "se/101.ogg", "bgm/theme.ogg"})
        dir_.Write(f, SampleFile(f));
    dir_.Write("init/bgm.txt", "bgm\\theme\r\n");
    dir_.Write("init/texture.txt", "texture\\105\r\n");
    rm_->LoadStartupSet();

    // Those and nothing else: no list is read, no built-in name is loaded.
    std::vector<std::string> textures, effects;
    for (const auto& [name, t] : rm_->GlobalTextures()) {
        textures.push_back(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_FALSE(t->IsEmpty()) << name;
        EXPECT_GT(t->GetWidth(), 0) << name;
    }
    EXPECT_EQ(textures, (std::vector<std::string>{"171", "number_large", "status", "windowedge"}));
    for (const auto& [name, s] : rm_->SETable()) {
        effects.push_back(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_TRUE(s->IsLoaded()) << name;
        EXPECT_EQ(s->GetKind(), CSound::kStatic3D) << name;
    }
    EXPECT_EQ(effects, (std::vector<std::string>{"110", "eyecatch"}));
    EXPECT_EQ(rm_->GetSE("110")->GetName(), "se\\110");
    EXPECT_TRUE(rm_->BGMTable().empty());
    EXPECT_TRUE(rm_->GlobalMeshes().empty());
    // The lookups after each load only leave empty level entries behind.
    for (const auto& [name, t] : rm_->LevelTextures()) EXPECT_EQ(t, nullptr) << name;
    EXPECT_EQ(rm_->m_SE101, nullptr);
    EXPECT_EQ(rm_->m_Tex105, nullptr);
    EXPECT_EQ(rm_->GetQuad(0, 0), nullptr);

    // The full load later keeps them and adds the rest.
    CTexture* status = rm_->GetTexture("status");
    rm_->LoadAll();
    EXPECT_EQ(rm_->GetTexture("status"), status);
    EXPECT_TRUE(rm_->GetSE("eyecatch")->IsLoaded());
    EXPECT_TRUE(rm_->m_SE101->IsLoaded());
    EXPECT_FALSE(rm_->m_Tex105->IsEmpty());
}

TEST_F(ResourceManagerSoundTest, ListedMusicStreamsAndListedEffectsAreStatic3D) {
    WriteSoundData();
    rm_->LoadSounds();

    for (const char* name : {"theme", "battle"}) {
        SCOPED_TRACE(name);
        CSound* m = rm_->GetBGM(name);
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(m->IsLoaded());
        EXPECT_EQ(m->GetKind(), CSound::kStream);
        ASSERT_NE(m->GetStreamBuffer(), nullptr);
        EXPECT_EQ(m->GetStaticBuffer(), nullptr);
        auto b = m->GetBuffer();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, m->GetStreamBuffer()->GetBuffer());
        EXPECT_TRUE(b->GetFlags() & platform::kBufferCtrlPositionNotify);
        EXPECT_TRUE(b->GetFlags() & platform::kBufferCtrlPan);
        EXPECT_FALSE(b->GetFlags() & platform::kBufferCtrl3D);
        EXPECT_EQ(b->GetSize(), 16 * m->GetStreamBuffer()->GetSegmentSize());
        EXPECT_LT(b->GetSize(), m->GetStream()->GetLength() * b->GetFormat().blockAlign) << "a ring, not the piece";
        EXPECT_EQ(m->Play(nullptr, false, true, false), nullptr) << "music is not played as a voice";
        EXPECT_EQ(rm_->GetSE(name), nullptr);
    }
    // The list's effects, the subfolder one under its file title, and the
    // built-in ones: whole in a static buffer, with 3D control.
    EXPECT_EQ(rm_->SETable().count(""), 0u);
    for (const char* name : {"menu_move", "zoom", "101", "554"}) {
        SCOPED_TRACE(name);
        CSound* s = rm_->GetSE(name);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->IsLoaded());
        EXPECT_EQ(s->GetKind(), CSound::kStatic3D);
        ASSERT_NE(s->GetStaticBuffer(), nullptr);
        EXPECT_EQ(s->GetStreamBuffer(), nullptr);
        auto b = s->GetBuffer();
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->GetFlags() & platform::kBufferCtrl3D);
        EXPECT_FALSE(b->GetFlags() & (platform::kBufferCtrlPan | platform::kBufferCtrlPositionNotify));
        EXPECT_EQ(b->GetSize(), s->GetStream()->GetLength() * b->GetFormat().blockAlign);
        const Vec3 far(0, 0, 50);
        SoundVoicePtr v = s->Play(&far, false, false, false);
        ASSERT_NE(v, nullptr);
        EXPECT_NE(v->m_Buffer3D, nullptr);
        EXPECT_FALSE(v->m_Near);
    }
    EXPECT_EQ(rm_->GetSE("ui\\zoom"), nullptr);
    EXPECT_EQ(rm_->GetSE("zoom")->GetName(), "se\\ui\\zoom");
    EXPECT_EQ(rm_->m_SE101, rm_->GetSE("101"));
    EXPECT_EQ(rm_->m_SE554, rm_->GetSE("554"));
    // Built-in names without a file are silent objects.
    ASSERT_NE(rm_->GetSE("dryfire"), nullptr);
    EXPECT_FALSE(rm_->GetSE("dryfire")->IsLoaded());

    // The music streams: it plays past the end of its ring buffer.
    Audio_StartBGM(rm_->GetBGM("theme"));
    ASSERT_EQ(g_CurrentBGM, rm_->GetBGM("theme"));
    CStreamSoundBuffer* ring = rm_->GetBGM("theme")->GetStreamBuffer();
    const uint32_t refills = ring->GetRefillCount();
    Advance(ring->GetBufferSize() / ring->GetBuffer()->GetFormat().blockAlign + 4 * 8269);
    for (int i = 0; i < 200 && ring->GetRefillCount() == refills; ++i) platform::SleepMs(5);
    EXPECT_GT(ring->GetRefillCount(), refills);
    EXPECT_TRUE(ring->IsPlaying());
}

// The console command reaches every buffer of the one table it names, as a
// raw volume; voices played later start at it.
TEST_F(ResourceManagerSoundTest, SetVolumeCommandSetsTheTablesBuffers) {
    WriteSoundData();
    rm_->LoadSounds();
    CResourceManager* previousManager = g_ResourceManager;
    const ExecuteCommandProc previousHook = g_ExecuteCommand;
    const ConsolePrintProc previousPrint = g_ConsolePrint;
    g_ResourceManager = rm_.get();
    g_ExecuteCommand = ExecuteCommand;
    InstallCommandRows();
    static std::vector<std::string> printed;
    printed.clear();
    g_ConsolePrint = [](const char* text) { printed.push_back(text); };

    std::vector<CSound*> effects, music;
    for (const auto& [name, s] : rm_->SETable())
        if (s->IsLoaded()) effects.push_back(s);
    for (const auto& [name, s] : rm_->BGMTable()) music.push_back(s);
    ASSERT_EQ(effects.size(), 4u);
    ASSERT_EQ(music.size(), 2u);

    struct Case {
        const char* line;
        int32_t se, bgm;  // every buffer's volume afterwards
    };
    const Case cases[] = {
        {"/setvolume se -700", -700, 0},
        {"/setvolume bgm -1500", -700, -1500},
        {"/setvolume sevol -300", -300, -1500},  // the kind is a prefix
        {"/setvolume bgmusic -200", -300, -200},
        {"/setvolume music -900", -300, -200},  // neither kind
        {"/setvolume se -20000", -300, -200},   // beyond silence: refused
        {"/setvolume se 500", -300, -200},      // above full: refused
        {"/setvolume se -10000", -10000, -200},
        {"/setvolume se", 0, -200},  // no value reads as 0, full volume
        {"/setvolume bgm x", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        printed.clear();
        g_ExecuteCommand(c.line);
        EXPECT_EQ(printed, std::vector<std::string>{c.line}) << "only the echo";
        for (CSound* s : effects) EXPECT_EQ(Volume(s), c.se) << s->GetName();
        for (CSound* s : music) EXPECT_EQ(Volume(s), c.bgm) << s->GetName();
    }

    g_ExecuteCommand("/setvolume se -1200");
    SoundVoicePtr v = rm_->GetSE("menu_move")->Play(nullptr, false, true, false);
    ASSERT_NE(v, nullptr);
    int32_t voiceVolume = 1;
    ASSERT_TRUE(v->m_Buffer->GetVolume(&voiceVolume));
    EXPECT_EQ(voiceVolume, -1200);

    g_ConsolePrint = previousPrint;
    g_ExecuteCommand = previousHook;
    RemoveCommandRows();
    g_ResourceManager = previousManager;
}

// Shut-down with everything in use: music streaming from its refill thread,
// effects sounding and queued, faces showing, a sprite and a model drawing
// from the tables. The sounds go first, while everything they touch is
// there; what others still hold outlives the manager. ASan reports any use
// after free, the leak checker anything the manager failed to give back.
TEST_F(ResourceManagerSoundTest, ShutdownFreesInOrderWithEverythingInUse) {
    WriteSoundData();
    dir_.Write("init/model.txt", "model\\reflect_cube\r\n");
    dir_.Write("model/reflect_cube.x", CubeX());
    dir_.Write("texture/face_okari_normal.bmp", Bmp(4, 4));
    dir_.Write("texture/101.bmp", Bmp(2, 2));
    dir_.Write("map/x/t.bmp", Bmp(2, 2));
    dir_.Write("map/x/m.x", CubeX());
    rm_->LoadAll();
    rm_->LoadLevelTexture("map\\x\\t");
    rm_->LoadLevelMesh("map\\x\\m");
    // Held outside the manager, as a portrait face holds its picture.
    CResourceRef<CTexture> face(rm_->GetTexture("face_okari_normal"));

    Audio_StartBGM(rm_->GetBGM("battle"));
    ASSERT_EQ(g_CurrentBGM, rm_->GetBGM("battle"));
    ASSERT_NE(PlaySE(rm_->GetSE("101"), nullptr, true, true), nullptr);  // looped, the manager's
    SoundVoicePtr held = PlaySE(rm_->GetSE("menu_move"), nullptr, true, false);
    ASSERT_NE(held, nullptr);
    QueueSE(rm_->GetSE("zoom"), nullptr);
    QueueBGM(rm_->GetBGM("theme"));
    Advance(20000);  // the ring wraps: the refill thread is at work

    CResourceRef<CTexture> texture = rm_->GetTexture("101");
    CResourceRef<CTexture> level = rm_->GetTexture("t");
    CResourceRef<CMesh> mesh = rm_->GetMesh("m");
    CResourceRef<CMesh> cube = rm_->m_MeshReflectCube;
    auto sprite = std::make_unique<CSprite2D>(rm_->GetTexture("face_okari_normal"), Vec3(8, 8, 0));
    const size_t voices = manager_.GetVoiceCount();
    // Segments end just before: the refill thread decodes while the sounds go.
    Advance(3 * 8269);
    rm_.reset();

    EXPECT_EQ(g_CurrentBGM, nullptr);
    manager_.Update();
    EXPECT_EQ(manager_.GetRequestCount(), 0u);
    EXPECT_EQ(manager_.GetVoiceCount(), voices) << "requests for the deleted sounds are dropped";
    EXPECT_EQ(g_CurrentBGM, nullptr);
    Advance(20000);
    EXPECT_TRUE(held->IsPlaying()) << "a voice owns its copy of the buffer";
    StopSound(held.get());
    held.reset();
    EXPECT_EQ(texture->GetRefCount(), 1);
    EXPECT_EQ(level->GetRefCount(), 1);
    EXPECT_EQ(mesh->GetRefCount(), 1);
    EXPECT_EQ(cube->GetRefCount(), 1);
    EXPECT_EQ(texture->GetWidth(), 2);
    EXPECT_TRUE(mesh->HasMesh());
    ASSERT_NE(sprite->m_Texture, nullptr);
    EXPECT_EQ(sprite->m_Texture->GetWidth(), 4);
    sprite->Draw();

    // The window in which a refill meets a sound being deleted is short:
    // shut down a few more times with the music mid-refill.
    for (int round = 0; round < 8; ++round) {
        CResourceManager again;
        again.LoadBGM("bgm\\theme");
        Audio_StartBGM(again.GetBGM("theme"));
        Advance(3 * 8269 + round * 997);
    }
    EXPECT_EQ(g_CurrentBGM, nullptr);
}

}  // namespace
