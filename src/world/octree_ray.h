// COctTreeRayIndex: the faces of the level's collision copy sorted into an
// octree of tight boxes, so a shot tests only the faces along its ray. It
// answers exactly what testing every face would (platform::Mesh::Intersect):
// the nearest hit, the lowest face number among equally near ones, with the
// same distance and barycentrics, because each face is tested with the same
// triangle routine on the same vertices. (A hit at a distance that is not a
// finite number, from NaN or overflowing vertices, counts as no hit.)
#pragma once
#include <cstdint>
#include <vector>

#include "platform/media/mesh.h"

class COctTreeRayIndex {
public:
    static constexpr uint32_t kLeafFaces = 12;  // a node with more faces splits
    static constexpr int kMaxDepth = 16;

    // Indexes every face of the mesh (a copy of their vertices is kept).
    void Build(const platform::Mesh& mesh);
    void Clear();
    bool IsEmpty() const { return m_Nodes.empty(); }
    uint32_t FaceCount() const { return uint32_t(m_Triangles.size()); }
    uint32_t NodeCount() const { return uint32_t(m_Nodes.size()); }

    // The nearest face along the ray; false for a zero direction or no hit.
    bool Intersect(const platform::Vec3& origin, const platform::Vec3& dir, platform::MeshHit* nearest) const;
    // Every face the ray crosses no farther than `maxDistance`, in face
    // order, as testing every face would list them (farther hits may be
    // listed too; callers apply their own limit). True when any is listed.
    bool IntersectAll(const platform::Vec3& origin, const platform::Vec3& dir, float maxDistance,
                      std::vector<platform::MeshHit>* hits) const;

private:
    struct Triangle {
        platform::Vec3 p0, p1, p2;
        uint32_t face;
    };
    struct Node {
        platform::Vec3 min, max;
        uint32_t first = 0;  // leaf: first triangle; inner: first child node
        uint32_t count = 0;  // leaf: triangles; inner: children (contiguous)
        bool leaf = true;
    };

    void BuildNode(uint32_t node, std::vector<uint32_t>& faces, const std::vector<Triangle>& all, int depth);

    std::vector<Node> m_Nodes;           // 0 is the root
    std::vector<Triangle> m_Triangles;   // in leaf order
};
