// CMesh: a .x model loaded from a loose file or the pack archives, with its
// materials and material textures, its bounding box and debug outline, a
// system-memory copy of its geometry (CMeshGeometry) for ray tests and the
// octree split, and one normal per face.
//
// The geometry lives on the CPU and needs no device: the game server's
// collision loads and tests meshes headless. GPU buffers are made at the
// first draw on the main thread, so a mesh may be loaded on any thread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/mesh.h"
#include "platform/video/gfx.h"
#include "render/resourceref.h"

using Vec3 = platform::Vec3;

// Material textures by file title. Each texture in it holds one reference
// of the cache's own; meshes using an entry hold references of their own, so
// a cache may be released before or after the meshes that use it.
using TextureCache = std::map<std::string, platform::Texture*>;

// The system-memory copy of a mesh: vertex bytes, 16-bit indices (three per
// face), one attribute per face.
class CMeshGeometry {
public:
    std::vector<uint8_t> m_Vertices;  // m_VertexCount x m_BytesPerVertex
    std::vector<uint16_t> m_Indices;
    std::vector<uint32_t> m_Attributes;
    uint32_t m_FaceCount = 0;
    uint32_t m_VertexCount = 0;
    uint32_t m_BytesPerVertex = 0;

    void Build(const platform::Mesh& mesh);
    Vec3 GetVertexPosition(uint32_t vertex) const;
    // p0 + u (p1 - p0) + v (p2 - p0) of the face's three vertices (a ray
    // test's barycentric result); zero for a face out of range.
    Vec3 GetPointOnFace(uint32_t face, float u, float v) const;
};

// A model's materials and their textures. Read-only once made, so the
// sectors cut from a level model share their model's table instead of each
// copying every material.
class CMeshMaterials {
public:
    // Takes over one reference of each texture given.
    CMeshMaterials(std::vector<platform::Material> materials, std::vector<platform::Texture*> textures);
    ~CMeshMaterials();
    CMeshMaterials(const CMeshMaterials&) = delete;
    CMeshMaterials& operator=(const CMeshMaterials&) = delete;

    uint32_t Count() const { return uint32_t(m_Materials.size()); }

    const std::vector<platform::Material> m_Materials;
    const std::vector<platform::Texture*> m_Textures;  // one per material, may be null
};

// Reference counted like CTexture: holders keep a CResourceRef<CMesh>.
class CMesh : public CRefCounted<CMesh> {
public:
    CMesh();
    // Uses the given cache (not owned) instead of a cache of its own.
    explicit CMesh(TextureCache* sharedCache);
    ~CMesh();
    CMesh(const CMesh&) = delete;
    CMesh& operator=(const CMesh&) = delete;

    // `path` without ".x". LoadX: the loose file only; LoadXFromResource:
    // the pack archives, then the loose file under the program folder.
    bool LoadX(const std::string& path);
    bool LoadXFromResource(const std::string& path);
    bool LoadX_core(const std::string& path, int mode);
    // What LoadX_core does with the file's bytes; textures come from `folder`
    // (mode 0) or the packs' "texturem\" (mode 1). A refusal is logged in
    // one line naming `fileName`.
    bool LoadXFromMemory(const uint8_t* data, size_t size, const std::string& folder, int mode,
                         const std::string& fileName = "");

    // Attribute sort and compaction, bounds, outline, geometry copy, face normals.
    void OptimizeAndFinalize();
    // Draws every material's subset (main thread); see render/mesh.cpp.
    void Render(int blendMode, int depthMode, int cull, int fillMode, int fog, int vertexMode,
                const platform::Material* materialOverride, float alpha);
    // A box of that size centred on the origin, with no materials.
    void CreateBox(float width, float height, float depth);

    // min - margin <= point <= max + margin on each axis (margin 0 when null).
    bool ContainsPoint(const Vec3& point, const Vec3* margin) const;
    // 0: no box, or not visible; 1: the point (the camera) is inside the box;
    // 2: the box meets the view volume (a part of it may be on screen).
    int IsBoxVisible(const Vec3& point) const;
    // Shares the source's material table (the textures stay referenced
    // until the last mesh using the table lets it go).
    void CopyMaterials(const CMesh& source);
    // Gives the mesh a table of its own; takes over one reference of each
    // texture given (`textures` empty: none; else one per material).
    void SetMaterials(std::vector<platform::Material> materials, std::vector<platform::Texture*> textures = {});
    uint32_t GetMaterialCount() const { return m_MaterialTable ? m_MaterialTable->Count() : 0; }
    // Material i of the table (i below GetMaterialCount) and its texture.
    const platform::Material& GetMaterial(uint32_t i) const { return m_MaterialTable->m_Materials[i]; }
    platform::Texture* GetMaterialTexture(uint32_t i) const { return m_MaterialTable->m_Textures[i]; }
    // Widens [min, max] by this mesh's box.
    void ExtendBounds(Vec3& min, Vec3& max) const;
    void BuildFaceNormals();
    void BuildGeometry();
    void Release();
    // Releases the cache's references and empties it.
    static void ReleaseTextureCache(TextureCache& cache);

    bool HasMesh() const { return m_Mesh != nullptr; }
    platform::Mesh* GetMesh() const { return m_Mesh.get(); }
    CMeshGeometry* GetGeometry() const { return m_Geometry.get(); }
    TextureCache* GetTextureCache() const { return m_TextureCache; }

    // Fields, in the order the game's other parts know them.
    uint32_t m_SharedCache = 0;  // non-zero: m_TextureCache belongs to someone else
    std::unique_ptr<CMeshGeometry> m_Geometry;
    std::vector<Vec3*> m_FaceNormals;    // one per face (owned)
    std::vector<Vec3*> m_BoundingLines;  // the box's corners and centre (owned)
    std::vector<Vec3*> m_BoxEdgeLines;   // point pairs of the 12 box edges (owned)
    Vec3 m_Min, m_Max, m_Size, m_HalfSize;
    std::unique_ptr<platform::Mesh> m_Mesh;
    TextureCache* m_TextureCache = nullptr;
    std::shared_ptr<const CMeshMaterials> m_MaterialTable;  // null: no materials

private:
    std::unique_ptr<TextureCache> m_OwnCache;
};
