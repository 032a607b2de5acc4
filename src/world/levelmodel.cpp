#include "world/levelmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/consolehooks.h"

// ---------------------------------------------------------------- lists

void CObjectLists::Clear() {
    m_Meshes.clear();
    m_SectorIndexes.clear();
    m_Vertices.clear();
    m_Normals.clear();
    m_Contacts.clear();
    m_Faces.clear();
    m_AverageNormal = Vec3();
}

// ---------------------------------------------------------------- level model

CLevelModel::CLevelModel() : m_TextureCache(new TextureCache()) { Kill(); }

CLevelModel::~CLevelModel() {
    Unload();
    CMesh::ReleaseTextureCache(*m_TextureCache);
    delete m_TextureCache;
    m_TextureCache = nullptr;
}

void CLevelModel::Unload() {
    // Meshes first: each holds its own references to the cache's textures,
    // and nothing may look a texture up in a cache that is gone.
    delete m_Root;
    m_Root = nullptr;
    delete m_CollisionCopy;
    m_CollisionCopy = nullptr;
    m_RayIndex.Clear();
    CMesh::ReleaseTextureCache(*m_TextureCache);
    delete m_TextureCache;
    m_TextureCache = new TextureCache();
}

bool CLevelModel::Load(const std::string& path) {
    Unload();
    CMesh* mesh = new CMesh(m_TextureCache);
    if (!mesh->LoadX(path)) {
        delete mesh;
        return false;
    }
    BuildOctTree(mesh);
    return true;
}

void CLevelModel::BuildOctTree(CMesh* loaded) {
    if (!loaded) return;
    if (!loaded->HasMesh()) {
        delete loaded;
        return;
    }
    // A second build replaces the first (the texture cache stays: the new
    // mesh may be using it).
    delete m_Root;
    m_Root = nullptr;
    delete m_CollisionCopy;
    m_CollisionCopy = nullptr;

    m_CollisionCopy = new CMesh();
    m_CollisionCopy->m_Mesh = loaded->GetMesh()->Clone(platform::kFvfLit);
    m_CollisionCopy->BuildGeometry();
    m_CollisionCopy->BuildFaceNormals();
    if (m_CollisionCopy->m_Mesh) {
        m_CollisionCopy->m_Mesh->ComputeNormals();
        m_RayIndex.Build(*m_CollisionCopy->m_Mesh);
    }

    // The tree is centred on the origin, not on the middle of the level.
    Vec3 mn, mx;
    ComputeMeshBoundingBox(loaded, &mn, &mx);
    Vec3 quarter = (mx - mn) * 0.25f;
    int32_t depth = loaded->GetMesh()->NumFaces() > uint32_t(COctTree::kMaxFacesWhole) ? 1 : 0;
    m_Root = new COctTree(this, depth, loaded, Vec3(), quarter);
}

void CLevelModel::CollectMeshesInBox(CObjectLists* lists, const Vec3& point, const Vec3& margin) {
    if (m_Root) m_Root->CollectMeshesInBox(lists, point, margin);
}

bool CLevelModel::RayTest(Vec3* hitPoint, Vec3* reflected, const Vec3& origin, const Vec3& direction,
                          float maxDistance) {
    if (!m_CollisionCopy) return false;
    CMeshGeometry* geometry = m_CollisionCopy->GetGeometry();
    if (!geometry) return false;
    platform::MeshHit hit;
    if (!m_RayIndex.Intersect(origin, platform::Vec3Normalized(direction), &hit)) return false;
    if (!(hit.distance <= maxDistance)) return false;
    // Only a face that exists and was struck is reflected about.
    if (hit.face >= geometry->m_FaceCount || hit.face >= m_CollisionCopy->m_FaceNormals.size()) return false;
    if (hitPoint) *hitPoint = geometry->GetPointOnFace(hit.face, hit.u, hit.v);
    if (reflected) {
        Vec3 r = direction;
        Vec3Reflect(&r, *m_CollisionCopy->m_FaceNormals[hit.face]);
        *reflected = r;
    }
    return true;
}

Vec3 CLevelModel::StopShort(const Vec3& from, const Vec3& to, float clearance) {
    const Vec3 way = to - from;
    const float length = platform::Vec3Length(way);
    if (!(length > 0.0f)) return to;
    const Vec3 along = way * (1.0f / length);
    float stop = length;
    // A face far along a glancing ray can still lie close across it: look to the end of the level.
    Vec3 hit, reflected;
    if (RayTest(&hit, &reflected, from, way, std::numeric_limits<float>::max())) {
        // The bounce differs from the way by twice its part along the
        // face's normal; a face struck from behind gives none, then the
        // cut is along the way.
        const Vec3 across = way - reflected;
        float cosine = 1.0f;
        if (platform::Vec3LengthSq(across) > 0.0f)
            cosine = std::fabs(platform::Vec3Dot(along, platform::Vec3Normalized(across)));
        const float reach = platform::Vec3Length(hit - from);
        if (cosine * (reach - length) < clearance)
            stop = cosine > 0.0f ? std::max(reach - clearance / cosine, 0.0f) : 0.0f;
    }
    // Faces beside the way (the floor under a wall the move ran into, a
    // corner, an edge passed close by) are found by short probes round the
    // end, and the end comes back along the way until they find none.
    for (int halving = 0; halving < 8 && stop > 0.0f; ++halving, stop *= 0.5f)
        if (IsClear(from + along * stop, clearance)) return from + along * stop;
    return from;
}

bool CLevelModel::IsClear(const Vec3& point, float clearance) {
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
                if ((x || y || z) && RayTest(nullptr, nullptr, point, Vec3(float(x), float(y), float(z)), clearance))
                    return false;
    return true;
}

void CLevelModel::Draw() {
    if (State != kDead && m_Root) m_Root->Draw();
}

// ---------------------------------------------------------------- segments

bool CollideSegmentsWithMesh(CObjectLists* lists, CMesh* mesh, const Vec3* points, size_t count, const Vec3& offset) {
    if (!lists || !mesh || !points || !mesh->GetMesh()) return false;
    const platform::Mesh& m = *mesh->GetMesh();
    const size_t firstOfCall = lists->m_Faces.size();
    // A sector that the point query found comes with its face index, which
    // lists the same hits as testing every face, in the same order.
    const COctTreeRayIndex* index = nullptr;
    for (size_t i = 0; i < lists->m_Meshes.size() && i < lists->m_SectorIndexes.size(); ++i)
        if (lists->m_Meshes[i] == mesh && lists->m_SectorIndexes[i] &&
            lists->m_SectorIndexes[i]->FaceCount() == m.NumFaces()) {
            index = lists->m_SectorIndexes[i];
            break;
        }
    std::vector<platform::MeshHit> hits;
    for (size_t i = 0; i + 1 < count; ++i) {
        Vec3 start = points[i] + offset;
        Vec3 segment = points[i + 1] - points[i];
        float length = platform::Vec3Length(segment);
        if (!(length > 0) || !std::isfinite(length)) continue;  // a point, or garbage: nothing to cross
        Vec3 dir = segment / length;
        if (index) index->IntersectAll(start, dir, length + 1e-5f, &hits);
        else m.Intersect(start, dir, nullptr, &hits);
        for (const platform::MeshHit& h : hits) {
            if (!(h.distance >= 0 && h.distance < length + 1e-5f)) continue;
            auto recorded = lists->m_Faces.begin() + ptrdiff_t(firstOfCall);
            if (std::find(recorded, lists->m_Faces.end(), h.face) != lists->m_Faces.end()) continue;
            const uint16_t* t = m.Indices() + size_t(h.face) * 3;
            Vec3 p[3] = {m.Position(t[0]), m.Position(t[1]), m.Position(t[2])};
            Vec3 normal;
            if (h.face < mesh->m_FaceNormals.size()) normal = *mesh->m_FaceNormals[h.face];
            else Vec3FaceNormal(&normal, p);
            Vec3 at = start + dir * h.distance;
            lists->m_Vertices.insert(lists->m_Vertices.end(), p, p + 3);
            lists->m_Normals.push_back(normal);
            lists->m_Contacts.push_back(platform::Vec3Dot(normal, start - at) < 0 ? start : at);
            lists->m_Faces.push_back(h.face);
        }
    }
    Vec3 sum;
    for (const Vec3& n : lists->m_Normals) sum += n;
    lists->m_AverageNormal = lists->m_Normals.empty() ? Vec3() : sum / float(lists->m_Normals.size());
    return lists->m_Faces.size() > firstOfCall;
}

bool CollideSegmentsWithMesh(CObjectLists* lists, CMesh* mesh, const std::vector<Vec3*>& points, const Vec3& offset) {
    std::vector<Vec3> copy;
    copy.reserve(points.size());
    for (const Vec3* p : points)
        if (p) copy.push_back(*p);
    return CollideSegmentsWithMesh(lists, mesh, copy.data(), copy.size(), offset);
}

bool CollideSegmentsWithMesh(CObjectLists* lists, CMesh* mesh, const CPointPath& path, const Vec3& offset) {
    std::vector<Vec3> copy;
    copy.reserve(path.Size());
    for (uint32_t i = 0; i < path.Size(); ++i) copy.push_back(path.At(i));
    return CollideSegmentsWithMesh(lists, mesh, copy.data(), copy.size(), offset);
}
