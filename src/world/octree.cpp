/*
 * Builds and walks the level model's drawing tree. The constructor takes a mesh and, with depth
 * left, splits it through SplitModel8 into eight octant sector meshes, deletes the source and
 * recurses; at depth 0 the node keeps the mesh as its sector and builds a face index of it.
 * CollectMeshesInBox and Draw both descend to the leaves: the first hands out usable sectors with
 * their index, and the second culls each sector's box against the camera and adds to the two
 * sector counters. Children and sectors are owned and freed by the destructor.
 */
#include "world/octree.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "render/bitmapcontroller.h"
#include "render/mesh.h"
#include "world/camera.h"
#include "world/levelmodel.h"

int32_t g_DrawnSectors = 0;
int32_t g_CulledSectors = 0;

namespace {

void Print(const std::string& line) {
    if (g_ConsolePrint) g_ConsolePrint(line.c_str());
}

}  // namespace

// Example: the point (1, -2, 3) about the origin gives 4 (y below) + 0 (z not below) + 1 (x at or
// above) = octant 5.
int COctTree::Octant(const Vec3& point, const Vec3& centre) {
    return (point.y < centre.y ? 4 : 0) + (point.z < centre.z ? 2 : 0) + (point.x < centre.x ? 0 : 1);
}

// Mirrors Octant's bits: bit 0 gives +x, bit 1 gives -z, and 4 and up give -y; for example i = 6
// with quarter (2, 2, 2) gives (-2, -2, -2).
Vec3 COctTree::OctantOffset(int i, const Vec3& quarter) {
    return Vec3((i & 1) ? quarter.x : -quarter.x, i >= 4 ? -quarter.y : quarter.y, (i & 2) ? -quarter.z : quarter.z);
}

bool COctTree::IsSectorUsable(const CMesh* mesh) {
    return mesh && mesh->GetMesh() && mesh->GetMesh()->NumFaces() > 0;
}

COctTree::COctTree(CLevelModel* owner, int32_t depth, CMesh* mesh, const Vec3& centre, const Vec3& quarter)
    : m_Sector(mesh), m_Owner(owner) {
    // The mesh still becomes m_Sector (possibly null) at depth 0, so the destructor frees it and
    // IsSectorUsable keeps it out of queries.
    if (!mesh || !mesh->HasMesh()) return;  // an empty sector leaf
    m_Offset = Vec3();
    m_Depth = depth;
    if (depth <= 0) {
        // Only a leaf gets an index; CollectMeshesInBox hands out its address next to the sector.
        m_SectorIndex.Build(*mesh->GetMesh());
        return;
    }

    CMesh* sectors[8];
    SplitModel8(sectors, mesh, centre, quarter);
    // The sectors are new meshes, so the source goes now, and m_Sector is cleared so the
    // destructor does not free it again.
    delete mesh;
    m_Sector = nullptr;
    for (int i = 0; i < 8; ++i) {
        m_Children[i] =
            new (std::nothrow) COctTree(owner, depth - 1, sectors[i], centre + OctantOffset(i, quarter), quarter * 0.5f);
        // A child that cannot be allocated leaves its slot null and its sector freed; IsLeaf and
        // both walks skip null slots.
        if (!m_Children[i]) delete sectors[i];
    }
}

COctTree::~COctTree() {
    for (COctTree*& child : m_Children) {
        delete child;
        child = nullptr;
    }
    delete m_Sector;
    m_Sector = nullptr;
}

bool COctTree::IsLeaf() const {
    for (const COctTree* child : m_Children)
        if (child) return false;
    return true;
}

void COctTree::SplitModel8(CMesh* out[8], CMesh* source, const Vec3& centre, const Vec3& quarter) {
    Print("COctTree::SplitModel8(...)");
    // Sectors share the level's texture cache; a source that owns its cache
    // takes it along when it is deleted, so then each sector keeps its own.
    TextureCache* cache = source && source->m_SharedCache ? source->GetTextureCache() : nullptr;
    auto newSector = [cache] { return cache ? new CMesh(cache) : new CMesh(); };
    if (!source || !source->GetMesh()) {
        for (int i = 0; i < 8; ++i) out[i] = newSector();
        return;
    }
    // Sectors are always position + normal + texture coordinates.
    std::unique_ptr<platform::Mesh> litCopy;
    const platform::Mesh* src = source->GetMesh();
    // Cloning to the lit format gives SplitModel8 the same vertex layout for every sector,
    // whatever the source's format.
    if (src->Fvf() != platform::kFvfLit) {
        litCopy = src->Clone(platform::kFvfLit);
        src = litCopy.get();
    }
    CMeshGeometry geometry;
    geometry.Build(*src);
    Print(" -> Split.");

    std::vector<uint16_t> indices[8];
    std::vector<uint32_t> attributes[8];
    // Each face goes to exactly one octant, chosen by its centroid, so the sectors' face counts
    // add up to the source's.
    for (uint32_t f = 0; f < geometry.m_FaceCount; ++f) {
        const uint16_t* t = &geometry.m_Indices[size_t(f) * 3];
        Vec3 p[3] = {geometry.GetVertexPosition(t[0]), geometry.GetVertexPosition(t[1]),
                     geometry.GetVertexPosition(t[2])};
        Vec3 c;
        Vec3Centroid(&c, p, 3);
        int i = Octant(c, centre);
        indices[i].insert(indices[i].end(), t, t + 3);
        attributes[i].push_back(geometry.m_Attributes[f]);
    }

    for (int i = 0; i < 8; ++i) {
        Print(" -> Finalize Sector " + std::to_string(i) + ".");
        out[i] = newSector();
        // An empty octant keeps an empty CMesh, which IsSectorUsable rejects.
        if (indices[i].empty()) {
            Print(" -> Sector " + std::to_string(i) + " is Empty.");
            continue;
        }
        // Every sector carries the whole vertex array, so no face is re-indexed.
        std::unique_ptr<platform::Mesh> mesh =
            platform::Mesh::Create(uint32_t(attributes[i].size()), geometry.m_VertexCount, platform::kFvfLit);
        if (!mesh) {
            Print(" -> Sector " + std::to_string(i) + " could not be created.");
            continue;
        }
        // The vertex array is copied byte for byte from the geometry, so the original indices
        // still point at the same vertices.
        std::memcpy(mesh->Vertices(), geometry.m_Vertices.data(), geometry.m_Vertices.size());
        std::memcpy(mesh->Indices(), indices[i].data(), indices[i].size() * sizeof(uint16_t));
        std::memcpy(mesh->Attributes(), attributes[i].data(), attributes[i].size() * sizeof(uint32_t));
        mesh->Changed();
        out[i]->m_Mesh = std::move(mesh);
        out[i]->CopyMaterials(*source);
        // Compaction drops the vertices no face of the sector uses, so the
        // sector's box is the box of its own faces: the point query then
        // finds only the sectors near the point.
        out[i]->OptimizeAndFinalize();
    }
}

void COctTree::CollectMeshesInBox(CObjectLists* lists, const Vec3& point, const Vec3& margin) {
    if (!lists) return;
    if (!IsLeaf()) {
        for (COctTree* child : m_Children)
            if (child) child->CollectMeshesInBox(lists, point, margin);
        return;
    }
    // Both lists grow together, which keeps m_Meshes and m_SectorIndexes the same length and
    // order.
    if (IsSectorUsable(m_Sector) && m_Sector->ContainsPoint(point, &margin)) {
        lists->m_Meshes.push_back(m_Sector);
        lists->m_SectorIndexes.push_back(&m_SectorIndex);
    }
}

void COctTree::Draw() {
    platform::GfxDevice* device = GetRendererDevice();
    if (!device) return;
    // The world translation is set before the children are visited; m_Offset is zero in every node
    // this file builds.
    device->SetTransform(platform::TransformType::World, platform::MatrixTranslation(m_Offset.x, m_Offset.y, m_Offset.z));
    if (!IsLeaf()) {
        for (COctTree* child : m_Children)
            if (child) child->Draw();
        return;
    }
    Vec3 camera = g_Camera ? g_Camera->Position : Vec3();
    // A null sector, or a box the camera check returns 0 for, counts as culled.
    if (!m_Sector || m_Sector->IsBoxVisible(camera) == 0) {
        ++g_CulledSectors;
        return;
    }
    // A sector counts as drawn even when it has no mesh to render.
    if (m_Sector->HasMesh()) m_Sector->Render(0, 1, 1, 0, 1, 0, nullptr, 1.0f);
    ++g_DrawnSectors;
}
