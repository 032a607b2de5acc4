// CLevelModel: the static geometry of the current map. One .x mesh, loaded
// at each level change, drawn in up to eight octree sectors with culling,
// and queried for collision:
// - CollectMeshesInBox: the sector meshes whose box (grown by a margin)
//   holds a point, for the per-frame collision of players and thrown bombs;
// - CollideSegmentsWithMesh: the faces of one sector mesh that a chain of
//   segments crosses;
// - RayTest: the nearest face along a ray over the whole level (shots);
//   StopShort cuts a move before it (the camera's sways), IsClear tells
//   whether a point keeps a distance from every face round it.
// All of it lives on the CPU and works without a graphics device: the game
// server loads and queries its own level model headless.
//
//   CLevelModel* level = new CLevelModel();   // dead until activated
//   level->Activate();
//   level->Load(GetProgramDir() + "map\\arena\\arena");  // ".x" is added
//   Vec3 hit, bounce;
//   if (level->RayTest(&hit, &bounce, origin, direction, range)) ...
//   CObjectLists lists;
//   level->CollectMeshesInBox(&lists, position, margin);
//   for (CMesh* sector : lists.m_Meshes)
//       if (CollideSegmentsWithMesh(&lists, sector, points, offset)) ...
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "render/mesh.h"
#include "world/octree.h"
#include "world/octree_ray.h"

// The scratch record of one collision query, made empty on the stack.
class CObjectLists {
public:
    void Clear();
    // Faces the segment test recorded (each with three vertices, a normal and a contact point).
    size_t FaceCount() const { return m_Normals.size(); }

    // The point query's sector meshes, in tree order (not owned).
    std::vector<CMesh*> m_Meshes;
    // The face index of each of m_Meshes (same order), which the segment
    // test uses in place of testing every face of the sector.
    std::vector<const COctTreeRayIndex*> m_SectorIndexes;
    // The segment test, per recorded face: its three vertex positions
    // (m_Vertices[3 i .. 3 i + 2]), its unit normal, and a contact point:
    // the segment's start when that lies behind the face (so a ray from it
    // along the normal measures how deep it went), else the hit point.
    std::vector<Vec3> m_Vertices;
    std::vector<Vec3> m_Normals;
    std::vector<Vec3> m_Contacts;
    std::vector<uint32_t> m_Faces;  // face numbers within their sector mesh
    // The mean of every recorded normal (zero when none).
    Vec3 m_AverageNormal;
};

class CLevelModel : public CTask {
public:
    CLevelModel();  // empty, with an empty texture cache; dead until Activate
    ~CLevelModel() override;

    // `path` without ".x" (loose file). Unloads first; false when the file
    // cannot be loaded (the model then stays empty).
    bool Load(const std::string& path);
    // Frees the tree, the collision copy and the textures; safe when empty.
    void Unload();
    // Builds the collision copy and the tree from a freshly loaded mesh and
    // takes ownership of it (a mesh without geometry is just deleted).
    void BuildOctTree(CMesh* loaded);

    // Appends to lists->m_Meshes each non-empty sector whose box, grown on
    // each axis by `margin`, holds `point` (leaves depth first, children 0..7).
    void CollectMeshesInBox(CObjectLists* lists, const Vec3& point, const Vec3& margin);

    // The nearest face along the ray from `origin` in `direction` (any
    // non-zero length) over the whole level. A hit counts when no farther
    // than maxDistance (equal counts): then *hitPoint is the point struck
    // and *reflected is `direction` bounced off the face, length kept (left
    // as `direction` for a face struck from behind). On false both outputs
    // are left alone.
    bool RayTest(Vec3* hitPoint, Vec3* reflected, const Vec3& origin, const Vec3& direction, float maxDistance);
    // Where a straight move from `from` towards `to` ends when it must stay
    // `clearance` in front of the first face along its way (measured across
    // the face, so a glancing move stops early) and have no face within
    // `clearance` along the axes and diagonals round its end: `to` when
    // nothing is that close, `from` when no end on the way is clear.
    Vec3 StopShort(const Vec3& from, const Vec3& to, float clearance);
    // Whether no face lies within `clearance` of `point` along the axes and
    // the diagonals round it (the test StopShort's end passes).
    bool IsClear(const Vec3& point, float clearance);

    void Draw() override;

    bool HasOctTree() const { return m_Root != nullptr; }
    COctTree* GetRoot() const { return m_Root; }
    CMesh* GetCollisionCopy() const { return m_CollisionCopy; }
    TextureCache* GetTextureCache() const { return m_TextureCache; }

    COctTree* m_Root = nullptr;              // owned; null when nothing is loaded
    TextureCache* m_TextureCache = nullptr;  // owned; shared by every mesh of the level
    CMesh* m_CollisionCopy = nullptr;        // owned; the whole level for the ray test

private:
    COctTreeRayIndex m_RayIndex;  // the collision copy's faces for RayTest
};

// Tests the segments between consecutive points, each point moved by
// `offset`, against one sector mesh, and records each face they cross once
// per call: a hit counts at distances 0 <= t < L + 1e-5 along a segment of
// length L; a zero-length segment records nothing. Then sets the average
// normal. True when this call recorded a face; false without a mesh or points.
bool CollideSegmentsWithMesh(CObjectLists* lists, CMesh* mesh, const Vec3* points, size_t count, const Vec3& offset);
// The same over a list of points such as a mesh's box edge lines.
bool CollideSegmentsWithMesh(CObjectLists* lists, CMesh* mesh, const std::vector<Vec3*>& points, const Vec3& offset);
// The same over a task's recent path, oldest first.
bool CollideSegmentsWithMesh(CObjectLists* lists, CMesh* mesh, const CPointPath& path, const Vec3& offset);
