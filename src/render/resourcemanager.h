// CResourceManager: the one owner of every texture, mesh and sound fetched
// by name. Names are file titles ("texture\101" -> "101"); a level's own
// textures and meshes are searched before the global ones. A lookup of a
// name never loaded gives null and leaves a null entry behind, which a later
// load of that name fills. Besides the tables it keeps direct handles to the
// most used resources (not owning), the 40 shared quads of the billboard
// effects and the six portrait faces.
//
// Threads: the mesh tables are guarded by m_Lock (level loads run on the
// client's listen thread); textures and sounds are looked up on the main
// thread or under the frame lock.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/sys/sync.h"

class CTexture;
class CMesh;
class CSound;
class CFace;
namespace platform {
class VertexBuffer;
}

class CResourceManager {
public:
    using TextureTable = std::map<std::string, CTexture*>;
    using MeshTable = std::map<std::string, CMesh*>;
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

    // Each stores a new object under the path's file title, loaded or not.
    // Replacing an entry deletes the object it held (a reloaded level does
    // not leak its previous copy).
    void LoadGlobalTexture(const std::string& path);
    void LoadLevelTexture(const std::string& path);  // loose files only
    void LoadGlobalMesh(const std::string& path);
    void LoadLevelMesh(const std::string& path);  // loose files only
    void LoadSE(const std::string& path);
    void LoadBGM(const std::string& path);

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

    CFace* GetFace(int index) const { return index >= 0 && index < kFaceCount ? m_Faces[index] : nullptr; }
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

    // ---- direct handles (filled after each load; not owning) ----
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
    CMesh* m_MeshReflectCube = nullptr;
    CMesh* m_Mesh103 = nullptr;
    CMesh* m_Mesh104 = nullptr;
    CMesh* m_Mesh120 = nullptr;
    CMesh* m_Mesh120b = nullptr;
    CMesh* m_Mesh109 = nullptr;
    CMesh* m_Mesh111 = nullptr;
    CMesh* m_Mesh112 = nullptr;
    CMesh* m_Mesh113 = nullptr;
    CMesh* m_Mesh114 = nullptr;
    CMesh* m_Mesh115 = nullptr;
    CMesh* m_MeshDav = nullptr;
    CMesh* m_MeshDavInactive = nullptr;
    // Textures.
    CTexture* m_Tex101 = nullptr;
    CTexture* m_Tex102 = nullptr;
    CTexture* m_Tex104 = nullptr;
    CTexture* m_Tex105 = nullptr;
    CTexture* m_Tex106 = nullptr;
    CTexture* m_Tex107 = nullptr;
    CTexture* m_Tex108 = nullptr;
    CTexture* m_Tex109 = nullptr;
    CTexture* m_Tex110 = nullptr;
    CTexture* m_Tex111 = nullptr;
    CTexture* m_TexStringAscii = nullptr;
    CTexture* m_Tex113 = nullptr;
    CTexture* m_Tex114 = nullptr;
    CTexture* m_Tex115 = nullptr;
    CTexture* m_Tex126 = nullptr;
    CTexture* m_Tex127 = nullptr;
    CTexture* m_Tex128 = nullptr;
    CTexture* m_Tex129 = nullptr;
    CTexture* m_Tex130 = nullptr;
    CTexture* m_TexVideoPause = nullptr;
    CTexture* m_Tex200 = nullptr;
    CTexture* m_Tex201 = nullptr;
    CTexture* m_Tex202 = nullptr;
    CTexture* m_Tex604 = nullptr;
    CTexture* m_Tex605 = nullptr;
    CTexture* m_Tex900 = nullptr;
    CTexture* m_Tex2150 = nullptr;
    CTexture* m_TexNoise = nullptr;
    // Faces 0..5 x normal, damage, fire, blade.
    CTexture* m_FaceTextures[kFaceCount][kFaceTexturesPerFace] = {};

private:
    CTexture* FindTexture(const std::string& title);
    CMesh* FindMesh(const std::string& title);
    void StoreTexture(TextureTable& table, const std::string& title, CTexture* texture);
    void StoreMesh(MeshTable& table, const std::string& title, CMesh* mesh);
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
    CFace* m_Faces[kFaceCount] = {};
};

extern CResourceManager* g_ResourceManager;
