/*
 * Loads an .x model from a pack or from disk, keeps it in the kFvfLit layout and derives the data
 * read from it later. LoadX and LoadXFromResource go through LoadX_core to LoadXFromMemory, which
 * builds the material table, looking each texture up in a title-keyed cache before searching disk
 * or pack. OptimizeAndFinalize then computes the bounds, box-edge lines, a CPU copy of the
 * geometry and one normal per face. The texture cache is either owned by the mesh or shared. Each
 * cache entry and each material slot holds its own texture reference, and const material tables
 * are shared between meshes by CopyMaterials.
 */
#include "render/mesh.h"

#include <cmath>
#include <cstring>

#include "foundation/consolehooks.h"
#include "foundation/pack.h"
#include "foundation/util.h"
#include "foundation/vecmath.h"
#include "platform/media/xfile.h"
#include "platform/sys/clock.h"
#include "render/texture.h"

namespace {

void Print(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

// The file title of a texture name as a material writes it ("a\\b.png",
// "a/b.png" -> "b").
std::string TextureTitle(std::string file) {
    // Both separators become backslashes before GetFileStem, so "a/b.png" and "a\b.png" give the
    // same cache key.
    for (char& c : file)
        if (c == '/') c = '\\';
    return GetFileStem(file);
}

}  // namespace

// ---------------------------------------------------------------- geometry

void CMeshGeometry::Build(const platform::Mesh& mesh) {
    m_FaceCount = mesh.NumFaces();
    m_VertexCount = mesh.NumVertices();
    m_BytesPerVertex = mesh.Stride();
    // Raw bytes at the mesh's own stride; indices are 16-bit, three per face, with one attribute
    // per face.
    m_Vertices.assign(mesh.Vertices(), mesh.Vertices() + size_t(m_VertexCount) * m_BytesPerVertex);
    m_Indices.assign(mesh.Indices(), mesh.Indices() + size_t(m_FaceCount) * 3);
    m_Attributes.assign(mesh.Attributes(), mesh.Attributes() + m_FaceCount);
}

Vec3 CMeshGeometry::GetVertexPosition(uint32_t vertex) const {
    Vec3 p;
    // The position is the first 12 bytes of each vertex. An out-of-range index gives a
    // default-constructed Vec3.
    if (vertex < m_VertexCount) std::memcpy(&p, &m_Vertices[size_t(vertex) * m_BytesPerVertex], sizeof p);
    return p;
}

Vec3 CMeshGeometry::GetPointOnFace(uint32_t face, float u, float v) const {
    if (face >= m_FaceCount) return Vec3();
    const uint16_t* t = &m_Indices[size_t(face) * 3];
    Vec3 p0 = GetVertexPosition(t[0]), p1 = GetVertexPosition(t[1]), p2 = GetVertexPosition(t[2]);
    // u runs along p0->p1 and v along p0->p2: u 0.5, v 0 is the midpoint of the first edge, and u
    // + v <= 1 stays inside the triangle.
    return p0 + (p1 - p0) * u + (p2 - p0) * v;
}

// ---------------------------------------------------------------- materials

CMeshMaterials::CMeshMaterials(std::vector<platform::Material> materials, std::vector<platform::Texture*> textures)
    : m_Materials(std::move(materials)), m_Textures([&] {
          // One texture slot per material; references past the last are given back.
          for (size_t i = m_Materials.size(); i < textures.size(); ++i)
              if (textures[i]) textures[i]->Release();
          // The lambda reads m_Materials, so that member must already be initialised here. With 3
          // materials and 5 textures, the last two are released and three slots remain; fewer
          // textures than materials leave null slots.
          textures.resize(m_Materials.size(), nullptr);
          return std::move(textures);
      }()) {}

CMeshMaterials::~CMeshMaterials() {
    for (platform::Texture* t : m_Textures)
        if (t) t->Release();
}

// ---------------------------------------------------------------- CMesh

CMesh::CMesh() : m_OwnCache(std::make_unique<TextureCache>()) { m_TextureCache = m_OwnCache.get(); }

CMesh::CMesh(TextureCache* sharedCache) : m_SharedCache(1), m_TextureCache(sharedCache) {}

CMesh::~CMesh() { Release(); }

void CMesh::Release() {
    m_Mesh.reset();
    DeletePtrVector(m_FaceNormals);
    DeletePtrVector(m_BoundingLines);
    DeletePtrVector(m_BoxEdgeLines);
    // Each cache entry's reference is given back here. A shared cache is not emptied and stays
    // with its owner.
    if (m_OwnCache) ReleaseTextureCache(*m_OwnCache);
    m_Geometry.reset();
    m_MaterialTable.reset();
    m_Min = m_Max = m_Size = m_HalfSize = Vec3();
}

void CMesh::ReleaseTextureCache(TextureCache& cache) {
    for (auto& entry : cache)
        if (entry.second) entry.second->Release();
    cache.clear();
}

bool CMesh::LoadX(const std::string& path) { return LoadX_core(path, 0); }

bool CMesh::LoadXFromResource(const std::string& path) { return LoadX_core(path, 1); }

bool CMesh::LoadX_core(const std::string& path, int mode) {
    Print("CMesh::LoadX_core(...) {");
    std::string folder = GetFileDir(path);
    // path carries no extension; ".x" is added for both the pack and the disk.
    std::string fileName = path + ".x";
    if (mode == 1) {
        Print(" -> Loading Model Resource. (" + path + ")");
        PackBuffer bytes;
        uint32_t size = 0;
        if (!g_PackList || !g_PackList->LoadFile(&bytes, fileName, &size)) {
            // "}" closes this call's log block before the retry opens its own. The retry reads
            // from disk under the program folder.
            Print("}");
            return LoadX_core(GetProgramDir() + path, 0);
        }
        bool ok = LoadXFromMemory(bytes.get(), size, folder, 1, fileName);
        // Our buffer is released before the pack entry is unloaded.
        bytes.reset();
        g_PackList->UnloadFile(fileName);
        return ok;
    }
    Print(" -> Loading Model File. (" + path + ")");
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = FileExists(fileName) ? LoadFileToMemory(fileName, size) : nullptr;
    if (!bytes) {
        Print(" -> Failure.");
        Print("}");
        return false;
    }
    return LoadXFromMemory(bytes.get(), size, folder, 0, fileName);
}

bool CMesh::LoadXFromMemory(const uint8_t* data, size_t size, const std::string& folder, int mode,
                            const std::string& fileName) {
    // Emptied first, so a failed load leaves no old mesh, bounds or materials behind.
    Release();
    platform::XMeshData x;
    std::string error;
    std::unique_ptr<platform::Mesh> loaded;
    if (platform::LoadXMesh(data, size, x, &error)) loaded = platform::Mesh::FromX(x);
    if (!loaded) {
        Print(" -> " + (fileName.empty() ? std::string() : fileName + ": ") +
              (error.empty() ? std::string("unusable mesh") : error));
        Print(" -> Failure.");
        Print("}");
        return false;
    }
    // Cloned into the kFvfLit layout; the geometry copy and face normals later read positions from
    // this clone.
    m_Mesh = loaded->Clone(platform::kFvfLit);
    loaded.reset();

    const uint32_t materialCount = uint32_t(x.materials.size());
    std::vector<platform::Material> materials(materialCount);
    std::vector<platform::Texture*> textures(materialCount, nullptr);
    int created = 0;
    uint32_t format = GetTextureFormatSetting();
    for (uint32_t i = 0; i < materialCount; ++i) {
        materials[i] = x.materials[i].material;
        materials[i].ambient = materials[i].diffuse;
        if (x.materials[i].textureFile.empty() || !m_TextureCache) continue;
        std::string title = TextureTitle(x.materials[i].textureFile);
        auto hit = m_TextureCache->find(title);
        // A null entry counts as a miss. A hit takes one more reference for the material slot.
        if (hit != m_TextureCache->end() && hit->second) {
            Print(" -> Texture Cache Hit.");
            textures[i] = hit->second;
            textures[i]->AddRef();
            continue;
        }
        // The first candidate that exists: beside the model on disk, or in
        // the packs' texture folder for models.
        std::unique_ptr<uint8_t[]> fileBytes;
        PackBuffer packBytes;
        size_t bytesSize = 0;
        std::string found, packName;
        // Stops at the first candidate that loads: files beside the model in mode 0, or the packs'
        // "texturem\" folder in mode 1. With no pack list, mode 1 finds nothing.
        for (int c = 0; c < kTextureFileCandidates && found.empty(); ++c) {
            if (mode == 0) {
                std::string candidate = folder + title + GetTextureFileCandidate(c);
                if (FileExists(candidate) && (fileBytes = LoadFileToMemory(candidate, bytesSize))) found = candidate;
            } else if (g_PackList) {
                std::string candidate = "texturem\\" + title + GetTextureFileCandidate(c);
                uint32_t packSize = 0;
                if (g_PackList->LoadFile(&packBytes, candidate, &packSize)) {
                    found = packName = candidate;
                    bytesSize = packSize;
                }
            }
        }
        if (found.empty()) continue;
        Print(" -> Loading Texture " + found + ".");
        const uint8_t* bytes = fileBytes ? fileBytes.get() : packBytes.get();
        std::string texError;
        platform::Texture* tex = CreateTextureFromFileInMemory(bytes, bytesSize, format, nullptr, nullptr, &texError);
        if (!packName.empty()) {
            packBytes.reset();
            g_PackList->UnloadFile(packName);
        }
        // A texture that fails to load leaves the slot null and caches nothing, so the next load
        // tries the files again.
        if (!tex) {
            Print(" -> " + texError);
            continue;
        }
        if (hit != m_TextureCache->end()) hit->second = tex;  // a null entry left earlier
        else (*m_TextureCache)[title] = tex;
        // The creation reference belongs to the cache and this one to the material slot.
        // ReleaseTextureCache and ~CMeshMaterials give them back.
        tex->AddRef();
        textures[i] = tex;
        ++created;
    }
    SetMaterials(std::move(materials), std::move(textures));
    // created counts only newly loaded textures; cache hits are not included.
    Print(" -> " + std::to_string(created) + " Textures.");
    OptimizeAndFinalize();
    Print("}");
    return true;
}

void CMesh::OptimizeAndFinalize() {
    if (!m_Mesh) return;
    Print(" -> " + std::to_string(GetMaterialCount()) + " Materials / " + std::to_string(m_Mesh->NumVertices()) +
          " Vertexs / " + std::to_string(m_Mesh->NumFaces()) + " Faces.");
    Print(" -> Optimize & Finalize.");
    uint32_t start = platform::NowMs();
    // Optimize runs first, so everything derived below is taken from the optimised mesh.
    m_Mesh->Optimize();
    MeshBuildBoundPoints(&m_BoundingLines, &m_Min, &m_Max, this);
    m_Size = m_Max - m_Min;
    m_HalfSize = m_Size * 0.5f;
    MeshBuildBoxEdgeLines(&m_BoxEdgeLines, this);
    // BuildGeometry has to come before BuildFaceNormals, which reads its positions from
    // m_Geometry.
    BuildGeometry();
    BuildFaceNormals();
    uint32_t elapsed = platform::NowMs() - start;
    Print(" -> (" + std::to_string(elapsed) + "ms) " + std::to_string(GetMaterialCount()) + " Materials / " +
          std::to_string(m_Mesh->NumVertices()) + " Vertexs / " + std::to_string(m_Mesh->NumFaces()) + " Faces.");
}

void CMesh::CreateBox(float width, float height, float depth) {
    // Only the mesh is replaced: bounds, geometry, normals and materials keep their previous
    // values.
    m_Mesh = platform::Mesh::CreateBox(width, height, depth);
}

bool CMesh::ContainsPoint(const Vec3& point, const Vec3* margin) const {
    Vec3 m = margin ? *margin : Vec3();
    // The margin widens each side: min 0, max 2 and margin 1 test -1..3 on each axis. Without a
    // margin the bare box is tested.
    return BoxContainsPoint(point, m_Min - m, m_Max + m);
}

// The table is shared, not copied; its textures are released once the last mesh drops it.
void CMesh::CopyMaterials(const CMesh& source) { m_MaterialTable = source.m_MaterialTable; }

void CMesh::SetMaterials(std::vector<platform::Material> materials, std::vector<platform::Texture*> textures) {
    m_MaterialTable = std::make_shared<const CMeshMaterials>(std::move(materials), std::move(textures));
}

void CMesh::ExtendBounds(Vec3& min, Vec3& max) const {
    // fmin and fmax return the other argument when one is NaN, so NaN-seeded bounds take this
    // mesh's values.
    min = Vec3(std::fmin(min.x, m_Min.x), std::fmin(min.y, m_Min.y), std::fmin(min.z, m_Min.z));
    max = Vec3(std::fmax(max.x, m_Max.x), std::fmax(max.y, m_Max.y), std::fmax(max.z, m_Max.z));
}

void CMesh::BuildFaceNormals() {
    // One heap normal per face, in face order; the list stays empty without geometry.
    DeletePtrVector(m_FaceNormals);
    if (!m_Geometry) return;
    for (uint32_t f = 0; f < m_Geometry->m_FaceCount; ++f) {
        const uint16_t* t = &m_Geometry->m_Indices[size_t(f) * 3];
        Vec3 p[3] = {m_Geometry->GetVertexPosition(t[0]), m_Geometry->GetVertexPosition(t[1]),
                     m_Geometry->GetVertexPosition(t[2])};
        Vec3* n = new Vec3();
        Vec3FaceNormal(n, p);
        m_FaceNormals.push_back(n);
    }
}

void CMesh::BuildGeometry() {
    if (!m_Mesh) return;
    // An existing geometry object is reused, and Build overwrites all of its arrays.
    if (!m_Geometry) m_Geometry = std::make_unique<CMeshGeometry>();
    m_Geometry->Build(*m_Mesh);
}
