// CResourceManager: the one owner of every texture, mesh and sound fetched
// by name. Names are file titles ("texture\101" -> "101"); a level's own
// textures and meshes are searched before the global ones. A lookup of a
// name never loaded gives null and leaves a null entry behind, which a later
// load of that name fills. Besides the tables it keeps direct handles to the
// most used resources, the 40 shared quads of the billboard effects and the
// textures of the six portrait faces.
//
// Textures and meshes are shared, not owned outright: each table entry and
// each handle holds one reference (render/resourceref.h), and so does every
// sprite, model or static that draws one. Freeing or replacing an entry
// gives the table's reference back; the object goes with its last holder, so
// a level load never leaves anything drawing a deleted texture or mesh.
//
// Threads: the mesh tables are guarded by m_Lock; textures and sounds are
// looked up on the main thread, where levels load and the last reference to
// a GL object is given back.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/sys/sync.h"
#include "render/mesh.h"
#include "render/resourceref.h"
#include "render/texture.h"

class CSound;
namespace platform {
class VertexBuffer;
}

class CResourceManager {
public:
    using TextureRef = CResourceRef<CTexture>;
    using MeshRef = CResourceRef<CMesh>;
    using TextureTable = std::map<std::string, TextureRef>;
    using MeshTable = std::map<std::string, MeshRef>;
    using SoundTable = std::map<std::string, CSound*>;

    static constexpr int kQuadSets = 5;
    static constexpr int kQuadCells = 8;
    static constexpr int kFaceCount = 6;
    static constexpr int kFaceTexturesPerFace = 4;  // normal, damage, fire, blade

    CResourceManager();
    ~CResourceManager();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    // Before the first picture: the corner, digit, large-font and status
    // textures and two sounds.
    void LoadStartupSet();
    // After the main window: sounds, models, textures, then the quads.
    void LoadAll();
    void LoadSounds();
    void LoadModels();
    void LoadTextures();

    CTexture* GetTexture(const std::string& name);
    CMesh* GetMesh(const std::string& name);
    CSound* GetSE(const std::string& name);
    CSound* GetBGM(const std::string& name);
    // The same lookups leaving no entry behind, for names a peer chose (a
    // server's cue, a name spliced into a script): a stream of new names
    // must not grow the tables.
    CTexture* LookUpTexture(const std::string& name);
    CMesh* LookUpMesh(const std::string& name);
    CSound* LookUpSE(const std::string& name) const;
    CSound* LookUpBGM(const std::string& name) const;

    // Each stores a new object under the path's file title, loaded or not.
    // Replacing an entry gives back the table's reference to the object it
    // held: deleted unless something still draws it.
    void LoadGlobalTexture(const std::string& path);
    void LoadLevelTexture(const std::string& path);  // loose files only
    void LoadGlobalMesh(const std::string& path);
    void LoadLevelMesh(const std::string& path);  // loose files only
    void LoadSE(const std::string& path);
    void LoadBGM(const std::string& path);

    // Each empties a table, giving back its references.
    void FreeLevelTextures();
    void FreeGlobalTextures();
    void FreeGlobalMeshes();
    void FreeLevelMeshes();
    void FreeSounds();

    // Raw volume in hundredths of a decibel on every sound of the table.
    void SetBGMVolume(int volume);
    void SetSEVolume(int volume);

    void CreateQuads();
    void ReleaseQuads();
    // Set k (0..4), cell i (0..7): a 4-vertex lit quad; null before CreateQuads.
    platform::VertexBuffer* GetQuad(int set, int cell) const;

    // The four textures each face gets (null where none is defined).
    CTexture* GetFaceTexture(int face, int which) const;

    const TextureTable& GlobalTextures() const { return m_GlobalTextures; }
    const TextureTable& LevelTextures() const { return m_LevelTextures; }
    const MeshTable& GlobalMeshes() const { return m_GlobalMeshes; }
    const MeshTable& LevelMeshes() const { return m_LevelMeshes; }
    const SoundTable& SETable() const { return m_SE; }
    const SoundTable& BGMTable() const { return m_BGM; }

    // The mesh-table lock; a leaf, taken by GetMesh and the mesh loads.
    platform::RecursiveLock m_Lock;

    // ---- direct handles (filled after each load; textures and meshes hold a
    // reference, sounds are the SE table's) ----
    // Sound effects.
    CSound* m_SE101 = nullptr;
    CSound* m_SE102 = nullptr;
    CSound* m_SE103 = nullptr;
    CSound* m_SE104 = nullptr;
    CSound* m_SE105 = nullptr;
    CSound* m_SE106 = nullptr;
    CSound* m_SE107 = nullptr;
    CSound* m_SE108 = nullptr;
    CSound* m_SE109 = nullptr;
    CSound* m_SE111 = nullptr;
    CSound* m_SE112 = nullptr;
    CSound* m_SE113 = nullptr;
    CSound* m_SE114 = nullptr;
    CSound* m_SE116 = nullptr;
    CSound* m_SE117 = nullptr;
    CSound* m_SEBladeReload = nullptr;
    CSound* m_SERicMetal0 = nullptr;
    CSound* m_SERicMetal1 = nullptr;
    CSound* m_SE160 = nullptr;
    CSound* m_SE164 = nullptr;
    CSound* m_SE165 = nullptr;
    CSound* m_SE166 = nullptr;
    CSound* m_SE550 = nullptr;
    CSound* m_SE551 = nullptr;
    CSound* m_SE552 = nullptr;
    CSound* m_SE553 = nullptr;
    CSound* m_SE554 = nullptr;
    // Meshes ("120" has two handles).
    MeshRef m_MeshReflectCube;
    MeshRef m_Mesh103;
    MeshRef m_Mesh104;
    MeshRef m_Mesh120;
    MeshRef m_Mesh120b;
    MeshRef m_Mesh109;
    MeshRef m_Mesh111;
    MeshRef m_Mesh112;
    MeshRef m_Mesh113;
    MeshRef m_Mesh114;
    MeshRef m_Mesh115;
    MeshRef m_MeshDav;
    MeshRef m_MeshDavInactive;
    // Textures.
    TextureRef m_Tex101;
    TextureRef m_Tex102;
    TextureRef m_Tex104;
    TextureRef m_Tex105;
    TextureRef m_Tex106;
    TextureRef m_Tex107;
    TextureRef m_Tex108;
    TextureRef m_Tex109;
    TextureRef m_Tex110;
    TextureRef m_Tex111;
    TextureRef m_TexStringAscii;
    TextureRef m_Tex113;
    TextureRef m_Tex114;
    TextureRef m_Tex115;
    TextureRef m_Tex126;
    TextureRef m_Tex127;
    TextureRef m_Tex128;
    TextureRef m_Tex129;
    TextureRef m_Tex130;
    TextureRef m_TexVideoPause;
    TextureRef m_Tex200;
    TextureRef m_Tex201;
    TextureRef m_Tex202;
    TextureRef m_Tex604;
    TextureRef m_Tex605;
    TextureRef m_Tex900;
    TextureRef m_Tex2150;
    TextureRef m_TexNoise;
    // Faces 0..5 x normal, damage, fire, blade.
    TextureRef m_FaceTextures[kFaceCount][kFaceTexturesPerFace];

private:
    CTexture* FindTexture(const std::string& title);
    CMesh* FindMesh(const std::string& title);
    // The table adopts the new object's own reference.
    void StoreTexture(TextureTable& table, const std::string& title, CTexture* texture);
    void StoreMesh(MeshTable& table, const std::string& title, CMesh* mesh);
    void ReleaseHandles();
    void StoreSound(SoundTable& table, const std::string& title, CSound* sound);
    void FillTextureHandle(const std::string& title);
    void FillMeshHandle(const std::string& title);
    void FillSEHandle(const std::string& title);

    platform::VertexBuffer* m_Quads[kQuadSets][kQuadCells] = {};
    uint32_t m_Reserved = 0;
    TextureTable m_GlobalTextures;
    TextureTable m_LevelTextures;
    MeshTable m_LevelMeshes;
    MeshTable m_GlobalMeshes;
    SoundTable m_BGM;
    SoundTable m_SE;
};

extern CResourceManager* g_ResourceManager;
