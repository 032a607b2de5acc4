// COctTree: one node of the level model's drawing tree. The level mesh is
// split at most once: a mesh of more than 12 faces becomes a root with eight
// leaf sectors, one per octant about the origin; a smaller one stays whole in
// the root. Each sector mesh keeps the level's vertices and only the faces
// whose centroid lies in its octant; its box is the box of those faces.
//
// Octant i = 4 x [y below the centre] + 2 x [z below the centre] +
// [x at or above the centre]: 0 (-x, +y, +z), 1 (+x, +y, +z), 2 (-x, +y, -z),
// 3 (+x, +y, -z), 4 (-x, -y, +z), 5 (+x, -y, +z), 6 (-x, -y, -z), 7 (+x, -y, -z).
// A coordinate equal to the centre's counts as upper.
#pragma once
#include <cstdint>

#include "foundation/vecmath.h"
#include "world/octree_ray.h"

class CMesh;
class CLevelModel;
class CObjectLists;

class COctTree {
public:
    static constexpr int kMaxFacesWhole = 12;  // more than this splits

    // Takes ownership of `mesh`. depth >= 1 splits it into eight child
    // sectors about `centre` (children at centre +- quarter, with half the
    // quarter); depth 0 keeps it as this leaf's sector. A mesh without
    // geometry becomes an empty leaf.
    COctTree(CLevelModel* owner, int32_t depth, CMesh* mesh, const Vec3& centre, const Vec3& quarter);
    ~COctTree();
    COctTree(const COctTree&) = delete;
    COctTree& operator=(const COctTree&) = delete;

    // The eight sector meshes of `source` (new objects, bound to the
    // source's texture cache; an octant without faces gets an empty mesh).
    static void SplitModel8(CMesh* out[8], CMesh* source, const Vec3& centre, const Vec3& quarter);
    static int Octant(const Vec3& point, const Vec3& centre);
    // `quarter` with the signs of octant i.
    static Vec3 OctantOffset(int i, const Vec3& quarter);

    // Draws every leaf whose box the camera may see (main thread, with a device).
    void Draw();
    // Appends each non-empty leaf sector whose box grown by `margin` holds `point`.
    void CollectMeshesInBox(CObjectLists* lists, const Vec3& point, const Vec3& margin);

    bool IsLeaf() const;
    // True when the sector holds faces (an empty octant's sector does not).
    static bool IsSectorUsable(const CMesh* mesh);

    COctTree* m_Children[8] = {};  // owned; all null in a leaf
    int32_t m_Depth = 0;
    CMesh* m_Sector = nullptr;     // owned; null in a node that was split
    Vec3 m_Offset;                 // always zero; the node's draw translation
    CLevelModel* m_Owner = nullptr;
    // A leaf's sector faces, so the per-step segment tests of players and
    // bombs touch only the faces along each segment.
    COctTreeRayIndex m_SectorIndex;
};

// Sectors drawn and culled since the renderer last zeroed them (once per
// frame, for its status display).
extern int32_t g_DrawnSectors;
extern int32_t g_CulledSectors;
