#include "render/resourcemanager.h"

#include <cstdio>
#include <vector>

#include "audio/sound.h"
#include "foundation/tokenizer.h"
#include "foundation/util.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "render/texture.h"

// Starts null here; the font helpers in spritefont.cpp check it before each use.
CResourceManager* g_ResourceManager = nullptr;

namespace {

// The texture format every load uses: the renderer's setting.
uint32_t TextureFormat() { return g_RendererTextureFormat; }

// Each handle type pairs a title with a pointer to member, so one loop can fill or clear every
// handle of a kind by name without naming each field.
struct SEHandle {
    const char* name;
    CSound* CResourceManager::*field;
};
struct MeshHandle {
    const char* name;
    CResourceManager::MeshRef CResourceManager::*field;
};
struct TextureHandle {
    const char* name;
    CResourceManager::TextureRef CResourceManager::*field;
};

// Only titles listed here get a sound handle; a sound loaded under any other title, such as one
// from se.txt or "complete", is reached through the SE table alone.
const SEHandle kSEHandles[] = {
    {"101", &CResourceManager::m_SE101},         {"102", &CResourceManager::m_SE102},
    {"103", &CResourceManager::m_SE103},         {"104", &CResourceManager::m_SE104},
    {"105", &CResourceManager::m_SE105},         {"106", &CResourceManager::m_SE106},
    {"107", &CResourceManager::m_SE107},         {"108", &CResourceManager::m_SE108},
    {"109", &CResourceManager::m_SE109},         {"111", &CResourceManager::m_SE111},
    {"112", &CResourceManager::m_SE112},         {"113", &CResourceManager::m_SE113},
    {"114", &CResourceManager::m_SE114},         {"116", &CResourceManager::m_SE116},
    {"117", &CResourceManager::m_SE117},         {"bladereload", &CResourceManager::m_SEBladeReload},
    {"ric_metal0", &CResourceManager::m_SERicMetal0}, {"ric_metal1", &CResourceManager::m_SERicMetal1},
    {"160", &CResourceManager::m_SE160},         {"164", &CResourceManager::m_SE164},
    {"165", &CResourceManager::m_SE165},         {"166", &CResourceManager::m_SE166},
    {"550", &CResourceManager::m_SE550},         {"551", &CResourceManager::m_SE551},
    {"552", &CResourceManager::m_SE552},         {"553", &CResourceManager::m_SE553},
    {"554", &CResourceManager::m_SE554},
};

// "120" appears twice, and FillMeshHandle does not stop at the first match, so m_Mesh120 and
// m_Mesh120b both get the same mesh.
const MeshHandle kMeshHandles[] = {
    {"reflect_cube", &CResourceManager::m_MeshReflectCube},
    {"103", &CResourceManager::m_Mesh103},
    {"104", &CResourceManager::m_Mesh104},
    {"120", &CResourceManager::m_Mesh120},
    {"120", &CResourceManager::m_Mesh120b},
    {"109", &CResourceManager::m_Mesh109},
    {"111", &CResourceManager::m_Mesh111},
    {"112", &CResourceManager::m_Mesh112},
    {"113", &CResourceManager::m_Mesh113},
    {"114", &CResourceManager::m_Mesh114},
    {"115", &CResourceManager::m_Mesh115},
    {"dav", &CResourceManager::m_MeshDav},
    {"dav_inactive", &CResourceManager::m_MeshDavInactive},
};

// The "noise" entry has no file: LoadTextures builds that texture in code and fills its handle
// afterwards.
const TextureHandle kTextureHandles[] = {
    {"101", &CResourceManager::m_Tex101},   {"102", &CResourceManager::m_Tex102},
    {"104", &CResourceManager::m_Tex104},   {"105", &CResourceManager::m_Tex105},
    {"106", &CResourceManager::m_Tex106},   {"107", &CResourceManager::m_Tex107},
    {"108", &CResourceManager::m_Tex108},   {"109", &CResourceManager::m_Tex109},
    {"110", &CResourceManager::m_Tex110},   {"111", &CResourceManager::m_Tex111},
    {"string_ascii", &CResourceManager::m_TexStringAscii},
    {"113", &CResourceManager::m_Tex113},   {"114", &CResourceManager::m_Tex114},
    {"115", &CResourceManager::m_Tex115},   {"126", &CResourceManager::m_Tex126},
    {"127", &CResourceManager::m_Tex127},   {"128", &CResourceManager::m_Tex128},
    {"129", &CResourceManager::m_Tex129},   {"130", &CResourceManager::m_Tex130},
    {"video_pause", &CResourceManager::m_TexVideoPause},
    {"200", &CResourceManager::m_Tex200},   {"201", &CResourceManager::m_Tex201},
    {"202", &CResourceManager::m_Tex202},   {"604", &CResourceManager::m_Tex604},
    {"605", &CResourceManager::m_Tex605},   {"900", &CResourceManager::m_Tex900},
    {"2150", &CResourceManager::m_Tex2150}, {"noise", &CResourceManager::m_TexNoise},
};

// Built-in sound effects, in load order ("se\" + name).
const char* const kBuiltInSE[] = {
    "101", "102", "103", "104", "105", "106", "107", "108", "109", "111", "112", "113", "114", "complete", "116", "117",
    "bladereload", "ric_metal0", "ric_metal1", "160", "164", "165", "166", "dryfire",
    "usp_fire", "usp_reload", "usp_shift", "de_fire", "de_reload", "de_shift", "m4a1_fire", "m4a1_reload",
    "m4a1_shift", "m3_fire", "m3_reload", "m3_shift", "p90_fire", "p90_reload", "p90_shift", "awp_fire",
    "awp_reload", "awp_shift", "550", "551", "552", "553", "554",
};

// Built-in models, in load order.
const char* const kBuiltInModels[] = {
    "model\\103", "model\\104", "model\\120", "model\\109", "model\\111", "model\\112",
    "model\\113", "model\\114", "model\\115", "model\\dav", "model\\dav_inactive",
};

// Built-in textures, in load order ("texture\" + name).
const char* const kBuiltInTextures[] = {
    "101", "102", "bomb", "104", "105", "106", "107", "108", "109", "110", "111", "string_ascii", "113", "114", "115",
    "face_okari_normal", "face_okari_damege", "face_okari_fire", "face_okari_blade", "face_ilsu_normal",
    "face_commander_normal", "face_operator1_normal", "face_operator0_normal",
    "126", "127", "128", "129", "130", "video_pause", "200", "201", "202", "604", "605", "900", "2150",
};

// The faces' textures: normal, damage, fire, blade ("" for none).
const char* const kFaceTextureNames[CResourceManager::kFaceCount][CResourceManager::kFaceTexturesPerFace] = {
    {"face_okari_normal", "face_okari_damege", "face_okari_fire", "face_okari_blade"},
    {"face_ilsu_normal", "face_okari_damege", "face_okari_fire", "face_okari_blade"},
    {"", "", "", ""},
    {"face_commander_normal", "", "", ""},
    {"face_operator1_normal", "", "", ""},
    {"face_operator0_normal", "", "", ""},
};

// Width and height per quad set; CreateQuads halves them to centre each quad on the origin, e.g.
// set 3 spans x -0.0875..0.0875 and y -0.175..0.175.
constexpr float kQuadSizes[CResourceManager::kQuadSets][2] = {
    {0.25f, 0.25f}, {0.4f, 0.4f}, {0.8f, 0.8f}, {0.175f, 0.35f}, {0.4f, 0.3f}};

}  // namespace

CResourceManager::CResourceManager() = default;

// Handles give back their references before the tables are emptied, but because each holds its own
// count, a texture or mesh is deleted at whichever release comes last, in any order.
CResourceManager::~CResourceManager() {
    FreeSounds();
    ReleaseHandles();
    FreeGlobalMeshes();
    FreeGlobalTextures();
    FreeLevelTextures();
    ReleaseQuads();
    FreeLevelMeshes();
}

// The handles' references, given back with the tables' so that nothing the
// manager holds outlives it.
void CResourceManager::ReleaseHandles() {
    // Sound handles only borrow the SE table's pointers, so they are just nulled; mesh and texture
    // handles give back a counted reference.
    for (const SEHandle& h : kSEHandles) this->*h.field = nullptr;
    for (const MeshHandle& h : kMeshHandles) (this->*h.field).Reset();
    for (const TextureHandle& h : kTextureHandles) (this->*h.field).Reset();
    for (auto& face : m_FaceTextures)
        for (TextureRef& t : face) t.Reset();
}

// ---- lookups ----

CTexture* CResourceManager::FindTexture(const std::string& title) {
    // operator[] leaves the null entry a miss is expected to leave.
    if (CTexture* t = m_LevelTextures[title]) return t;
    // Reached only when the level table has nothing under the title, so a level texture shadows a
    // global one of the same title; this operator[] also leaves an empty entry on a miss.
    return m_GlobalTextures[title].Get();
}

CTexture* CResourceManager::GetTexture(const std::string& name) { return FindTexture(name); }

CMesh* CResourceManager::FindMesh(const std::string& title) {
    // Held across both lookups so a concurrent StoreMesh or mesh free cannot change either table
    // mid-search.
    platform::LockGuard guard(m_Lock);
    if (CMesh* m = m_LevelMeshes[title]) return m;
    return m_GlobalMeshes[title].Get();
}

CMesh* CResourceManager::GetMesh(const std::string& name) { return FindMesh(name); }

// operator[] on a raw-pointer table inserts a null entry on a miss, which is why the volume loops
// and FreeSounds must tolerate null values.
CSound* CResourceManager::GetSE(const std::string& name) { return m_SE[name]; }

CSound* CResourceManager::GetBGM(const std::string& name) { return m_BGM[name]; }

namespace {

// A table's object under the name, or null; a miss adds nothing.
template <typename T>
T* Existing(const std::map<std::string, T*>& table, const std::string& name) {
    // find rather than operator[], so this works on a const table and never inserts.
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}
template <typename T>
T* Existing(const std::map<std::string, CResourceRef<T>>& table, const std::string& name) {
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.Get();
}

}  // namespace

CTexture* CResourceManager::LookUpTexture(const std::string& name) {
    if (CTexture* t = Existing(m_LevelTextures, name)) return t;
    return Existing(m_GlobalTextures, name);
}

CMesh* CResourceManager::LookUpMesh(const std::string& name) {
    platform::LockGuard guard(m_Lock);
    if (CMesh* m = Existing(m_LevelMeshes, name)) return m;
    return Existing(m_GlobalMeshes, name);
}

CSound* CResourceManager::LookUpSE(const std::string& name) const { return Existing(m_SE, name); }

CSound* CResourceManager::LookUpBGM(const std::string& name) const { return Existing(m_BGM, name); }

CTexture* CResourceManager::GetFaceTexture(int face, int which) const {
    // Face 2 has no names in kFaceTextureNames, so every which gives null for it; face 3 gives a
    // texture only for which 0.
    if (face < 0 || face >= kFaceCount || which < 0 || which >= kFaceTexturesPerFace) return nullptr;
    return m_FaceTextures[face][which];
}

platform::VertexBuffer* CResourceManager::GetQuad(int set, int cell) const {
    // m_Quads is zero-initialised, so any in-range cell is null until CreateQuads fills it.
    if (set < 0 || set >= kQuadSets || cell < 0 || cell >= kQuadCells) return nullptr;
    return m_Quads[set][cell];
}

// ---- storing ----

void CResourceManager::StoreTexture(TextureTable& table, const std::string& title, CTexture* texture) {
    // Adopt takes the new object's own initial reference instead of adding one. Move-assigning
    // into the entry gives back the old entry's reference, deleting the old object only if no
    // handle or drawer still holds it.
    table[title] = TextureRef::Adopt(texture);
}

void CResourceManager::StoreMesh(MeshTable& table, const std::string& title, CMesh* mesh) {
    // Same lock as the mesh lookups, so a reader never sees a half-replaced entry.
    platform::LockGuard guard(m_Lock);
    table[title] = MeshRef::Adopt(mesh);
}

void CResourceManager::StoreSound(SoundTable& table, const std::string& title, CSound* sound) {
    // operator[] makes a null slot for a new title, leaving nothing to delete below.
    CSound*& slot = table[title];
    // Storing the pointer already held skips the delete, which would otherwise free the object
    // being stored.
    if (slot && slot != sound) delete slot;
    slot = sound;
}

void CResourceManager::FillTextureHandle(const std::string& title) {
    // Assigning a CTexture* adds a reference, so the handle keeps its object alive even after the
    // table entry is replaced. A title with no match changes nothing.
    for (const TextureHandle& h : kTextureHandles)
        if (title == h.name) this->*h.field = GetTexture(title);
}

void CResourceManager::FillMeshHandle(const std::string& title) {
    // GetMesh searches the level meshes first, so a level mesh with a handle's title would be the
    // one picked.
    for (const MeshHandle& h : kMeshHandles)
        if (title == h.name) this->*h.field = GetMesh(title);
}

void CResourceManager::FillSEHandle(const std::string& title) {
    // A plain pointer copy: the handle owns nothing and is not counted.
    for (const SEHandle& h : kSEHandles)
        if (title == h.name) this->*h.field = GetSE(title);
}

// ---- loads ----

void CResourceManager::LoadGlobalTexture(const std::string& path) {
    CTexture* t = new CTexture;
    t->LoadFromResource(path, TextureFormat());
    // The entry is made whatever LoadFromResource did, so a title that failed to load still maps
    // to a non-null texture.
    StoreTexture(m_GlobalTextures, GetFileStem(path), t);
}

void CResourceManager::LoadLevelTexture(const std::string& path) {
    CTexture* t = new CTexture;
    t->LoadFromFile(path, TextureFormat());
    // Stored in the level table, so under a shared title this texture wins over the global one
    // until FreeLevelTextures.
    StoreTexture(m_LevelTextures, GetFileStem(path), t);
}

void CResourceManager::LoadGlobalMesh(const std::string& path) {
    CMesh* m = new CMesh;
    m->LoadXFromResource(path);
    StoreMesh(m_GlobalMeshes, GetFileStem(path), m);
}

void CResourceManager::LoadLevelMesh(const std::string& path) {
    CMesh* m = new CMesh;
    m->LoadX(path);
    StoreMesh(m_LevelMeshes, GetFileStem(path), m);
}

void CResourceManager::LoadSE(const std::string& path) {
    // Any different sound already under this stem is deleted by StoreSound before the new one
    // takes the slot.
    StoreSound(m_SE, GetFileStem(path), new CSound(path.c_str()));
}

void CResourceManager::LoadBGM(const std::string& path) {
    // kStream is the only difference from LoadSE besides the table it lands in.
    StoreSound(m_BGM, GetFileStem(path), new CSound(CSound::kStream, path.c_str()));
}

void CResourceManager::LoadStartupSet() {
    for (const char* path : {"texture\\windowedge", "texture\\171", "texture\\number_large", "texture\\status"}) {
        LoadGlobalTexture(path);
        GetTexture(GetFileStem(path));
    }
    for (const char* path : {"se\\110", "se\\eyecatch"}) {
        LoadSE(path);
        GetSE(GetFileStem(path));
    }
}

void CResourceManager::LoadAll() {
    // Sounds, models and textures load in that order; the quads come last and are skipped entirely
    // without a bitmap controller.
    LoadSounds();
    LoadModels();
    LoadTextures();
    CreateQuads();
}

void CResourceManager::LoadSounds() {
    std::vector<std::string> lines;
    LoadTextLines(lines, GetProgramDir() + "init\\bgm.txt");
    for (const std::string& line : lines) LoadBGM(line);
    // Cleared so the loop below sees only se.txt's lines.
    lines.clear();
    LoadTextLines(lines, GetProgramDir() + "init\\se.txt");
    for (const std::string& line : lines) LoadSE(line);
    // Built-ins load after the list, so a list entry with the same stem is replaced (and deleted)
    // here, and the handle is filled from the newer sound.
    for (const char* name : kBuiltInSE) {
        LoadSE(std::string("se\\") + name);
        FillSEHandle(name);
    }
}

void CResourceManager::LoadModels() {
    std::vector<std::string> lines;
    LoadTextLines(lines, GetProgramDir() + "init\\model.txt");
    for (const std::string& line : lines) LoadGlobalMesh(line);
    // reflect_cube has no built-in path: its handle gets whatever model.txt stored under that
    // title, or null plus a null table entry.
    FillMeshHandle("reflect_cube");
    for (const char* path : kBuiltInModels) {
        LoadGlobalMesh(path);
        // The stem of "model\\120" fills both m_Mesh120 and m_Mesh120b.
        FillMeshHandle(GetFileStem(path));
    }
}

void CResourceManager::LoadTextures() {
    std::vector<std::string> lines;
    LoadTextLines(lines, GetProgramDir() + "init\\texture.txt");
    for (const std::string& line : lines) LoadGlobalTexture(line);
    for (const char* name : kBuiltInTextures) {
        LoadGlobalTexture(std::string("texture\\") + name);
        FillTextureHandle(name);
    }
    CTexture* noise = new CTexture;
    // Stored first, so the table owns the texture's initial reference before Fill runs.
    StoreTexture(m_GlobalTextures, "noise", noise);
    noise->Fill(1024, 512);
    FillTextureHandle("noise");
    // A name whose first byte is zero yields a null cell without any lookup; every other cell
    // takes one more reference to the global texture loaded above under that title.
    for (int f = 0; f < kFaceCount; ++f)
        for (int k = 0; k < kFaceTexturesPerFace; ++k)
            m_FaceTextures[f][k] = kFaceTextureNames[f][k][0] ? GetTexture(kFaceTextureNames[f][k]) : nullptr;
}

// ---- freeing ----

void CResourceManager::FreeLevelTextures() { m_LevelTextures.clear(); }

// Destroying each entry gives back its reference; handles and drawers keep their objects alive.
void CResourceManager::FreeGlobalTextures() { m_GlobalTextures.clear(); }

void CResourceManager::FreeGlobalMeshes() {
    platform::LockGuard guard(m_Lock);
    // Taken so no FindMesh runs against a table being destroyed.
    m_GlobalMeshes.clear();
}

void CResourceManager::FreeLevelMeshes() {
    platform::LockGuard guard(m_Lock);
    m_LevelMeshes.clear();
}

void CResourceManager::FreeSounds() {
    // Null entries left by GetSE misses are harmless here, since deleting a null pointer does
    // nothing.
    for (auto& e : m_SE) delete e.second;
    m_SE.clear();
    for (auto& e : m_BGM) delete e.second;
    m_BGM.clear();
}

void CResourceManager::SetBGMVolume(int volume) {
    // Entries may be null from GetBGM misses, and a sound may have no buffer, so both are checked.
    for (auto& e : m_BGM)
        if (e.second)
            if (auto b = e.second->GetBuffer()) b->SetVolume(volume);
}

void CResourceManager::SetSEVolume(int volume) {
    for (auto& e : m_SE)
        if (e.second)
            if (auto b = e.second->GetBuffer()) b->SetVolume(volume);
}

// ---- quads ----

void CResourceManager::CreateQuads() {
    // Without a controller the slots stay null, and a later call can still fill them.
    if (!g_BitmapController) return;
    for (int k = 0; k < kQuadSets; ++k) {
        const float hw = kQuadSizes[k][0] / 2, hh = kQuadSizes[k][1] / 2;
        for (int i = 0; i < kQuadCells; ++i) {
            // Each cell maps one eighth of the texture's width, e.g. cell 3 spans u 0.375..0.5; v
            // runs 0 at the top edge to 1 at the bottom.
            const float u0 = float(i) / kQuadCells, u1 = float(i + 1) / kQuadCells;
            // Strip order: top-left, top-right, bottom-left, bottom-right.
            const LitVertex quad[4] = {{{-hw, hh, 0}, {0, 0, -1}, u0, 0},
                                       {{hw, hh, 0}, {0, 0, -1}, u1, 0},
                                       {{-hw, -hh, 0}, {0, 0, -1}, u0, 1},
                                       {{hw, -hh, 0}, {0, 0, -1}, u1, 1}};
            // Only empty slots are filled, so a second call neither replaces nor leaks existing
            // buffers.
            if (!m_Quads[k][i]) m_Quads[k][i] = g_BitmapController->CreateVertexBuffer(quad, sizeof quad);
        }
    }
}

void CResourceManager::ReleaseQuads() {
    for (auto& set : m_Quads)
        for (auto& q : set) {
            // Nulled so the destructor's pass after an earlier call, or a later CreateQuads, sees
            // empty slots.
            if (q) q->Release();
            q = nullptr;
        }
}
