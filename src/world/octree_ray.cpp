/*
 * Builds a box tree over one mesh's triangles for ray queries. Build copies each face's three
 * positions with its face number, and BuildNode groups faces by centroid octant into child nodes
 * stored in runs in m_Nodes, with each leaf owning a run of m_Triangles. Intersect walks nearest
 * box first and prunes against the best hit to return the closest face, ties going to the lower
 * face number. IntersectAll gathers every triangle hit inside boxes entered within a distance,
 * sorted by face. An empty index hits nothing.
 */
#include "world/octree_ray.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::Vec3;

namespace {

// fmin and fmax return the other operand when one is NaN, so a single NaN coordinate does not
// spoil the box.
Vec3 Min3(const Vec3& a, const Vec3& b) { return Vec3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)); }
Vec3 Max3(const Vec3& a, const Vec3& b) { return Vec3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)); }

}  // namespace

void COctTreeRayIndex::Clear() {
    m_Nodes.clear();
    m_Triangles.clear();
}

void COctTreeRayIndex::Build(const platform::Mesh& mesh) {
    Clear();
    uint32_t n = mesh.NumFaces();
    // With no faces m_Nodes stays empty, which both queries treat as no hit.
    if (n == 0) return;
    std::vector<Triangle> all(n);
    const uint16_t* idx = mesh.Indices();
    for (uint32_t f = 0; f < n; ++f)
        all[f] = Triangle{mesh.Position(idx[3 * f]), mesh.Position(idx[3 * f + 1]), mesh.Position(idx[3 * f + 2]), f};
    std::vector<uint32_t> faces(n);
    for (uint32_t f = 0; f < n; ++f) faces[f] = f;
    m_Triangles.reserve(n);
    // Node 0, the root, must exist before BuildNode writes to m_Nodes[node].
    m_Nodes.emplace_back();
    BuildNode(0, faces, all, 0);
}

void COctTreeRayIndex::BuildNode(uint32_t node, std::vector<uint32_t>& faces, const std::vector<Triangle>& all,
                                 int depth) {
    // The box of the faces' own vertices, padded so rounding in the slab
    // test can never drop a face that the triangle test would hit.
    Vec3 mn = all[faces[0]].p0, mx = mn;
    // The centroid box starts inverted, so the first centroid sets both of its corners.
    Vec3 cmn(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    Vec3 cmx = -cmn;
    for (uint32_t f : faces) {
        const Triangle& t = all[f];
        mn = Min3(Min3(mn, t.p0), Min3(t.p1, t.p2));
        mx = Max3(Max3(mx, t.p0), Max3(t.p1, t.p2));
        Vec3 c = (t.p0 + t.p1 + t.p2) / 3.0f;
        cmn = Min3(cmn, c);
        cmx = Max3(cmx, c);
    }
    float scale = std::fmax(std::fmax(std::fabs(mn.x), std::fabs(mx.x)),
                            std::fmax(std::fmax(std::fabs(mn.y), std::fabs(mx.y)),
                                      std::fmax(std::fabs(mn.z), std::fabs(mx.z))));
    // Example: faces spanning x from -200 to 50 give scale 200 and a pad of 0.0001 + 0.002 =
    // 0.0021 on every side.
    float pad = 1e-4f + scale * 1e-5f;
    m_Nodes[node].min = mn - Vec3(pad, pad, pad);
    m_Nodes[node].max = mx + Vec3(pad, pad, pad);

    auto makeLeaf = [&] {
        m_Nodes[node].leaf = true;
        m_Nodes[node].first = uint32_t(m_Triangles.size());
        m_Nodes[node].count = uint32_t(faces.size());
        for (uint32_t f : faces) m_Triangles.push_back(all[f]);
    };
    // A small enough face set, or the depth limit, ends the recursion with a leaf.
    if (faces.size() <= kLeafFaces || depth >= kMaxDepth) return makeLeaf();

    // Split by centroid about the middle of the centroids' box.
    Vec3 centre = (cmn + cmx) * 0.5f;
    std::vector<uint32_t> octant[8];
    for (uint32_t f : faces) {
        const Triangle& t = all[f];
        Vec3 c = (t.p0 + t.p1 + t.p2) / 3.0f;
        // Same numbering as COctTree::Octant: y below gives 4, z below gives 2, x at or above
        // gives 1.
        int i = (c.y < centre.y ? 4 : 0) + (c.z < centre.z ? 2 : 0) + (c.x < centre.x ? 0 : 1);
        octant[i].push_back(f);
    }
    int used = 0;
    for (auto& o : octant) used += o.empty() ? 0 : 1;
    // With every centroid in one octant, a split would only pass the same set on again, so it
    // stops here.
    if (used < 2) return makeLeaf();  // every centroid in one spot

    // The children work from their octant lists, so this list is freed before the recursion
    // deepens.
    faces.clear();
    faces.shrink_to_fit();
    uint32_t first = uint32_t(m_Nodes.size());
    // A node's children take consecutive slots from first to first + used - 1, reserved before any
    // recursion, so grandchildren are appended after them; since resize can move the vector, nodes
    // are reached by index, not by reference.
    m_Nodes.resize(m_Nodes.size() + size_t(used));
    m_Nodes[node].leaf = false;
    m_Nodes[node].first = first;
    m_Nodes[node].count = uint32_t(used);
    uint32_t child = first;
    for (auto& o : octant) {
        if (o.empty()) continue;
        BuildNode(child++, o, all, depth + 1);
    }
}

bool COctTreeRayIndex::Intersect(const Vec3& origin, const Vec3& dir, platform::MeshHit* nearest) const {
    if (m_Nodes.empty() || platform::Vec3LengthSq(dir) == 0 || !platform::Vec3IsFinite(origin) ||
        !platform::Vec3IsFinite(dir))
        return false;
    const Vec3 inv = platform::RayInverse(dir);

    struct Entry {
        uint32_t node;
        float t;
    };
    // Children are pushed far to near, so the nearest is taken first; a node
    // entered beyond the best hit so far cannot hold a nearer face. Equal
    // distances are still visited for the lowest face number.
    Entry stack[kMaxDepth * 8 + 8];
    int top = 0;
    float t0;
    if (!platform::IntersectBox(m_Nodes[0].min, m_Nodes[0].max, origin, dir, inv, &t0)) return false;
    stack[top++] = {0, t0};

    bool found = false;
    platform::MeshHit best;
    while (top > 0) {
        Entry e = stack[--top];
        // A box entered beyond the best hit cannot hold a nearer face; an equal distance is still
        // searched for a lower face number.
        if (found && e.t > best.distance) continue;
        const Node& n = m_Nodes[e.node];
        if (n.leaf) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                const Triangle& t = m_Triangles[i];
                platform::MeshHit h;
                if (!platform::IntersectTriangle(t.p0, t.p1, t.p2, origin, dir, &h.u, &h.v, &h.distance)) continue;
                // A non-finite distance from the triangle test never becomes the best hit.
                if (!std::isfinite(h.distance)) continue;  // overflowing or NaN geometry hits nothing
                h.face = t.face;
                // Example: hits at 5.0 on face 9 and then 5.0 on face 3 leave face 3, so the
                // answer does not depend on visiting order.
                if (!found || h.distance < best.distance || (h.distance == best.distance && h.face < best.face)) {
                    best = h;
                    found = true;
                }
            }
            continue;
        }
        Entry kids[8];
        int k = 0;
        for (uint32_t c = n.first; c < n.first + n.count; ++c) {
            float t;
            if (platform::IntersectBox(m_Nodes[c].min, m_Nodes[c].max, origin, dir, inv, &t) && !(found && t > best.distance))
                kids[k++] = {c, t};
        }
        // Insertion sort by descending entry distance; the nearest child is pushed last and so
        // popped first.
        for (int i = 1; i < k; ++i)  // far first
            for (int j = i; j > 0 && kids[j - 1].t < kids[j].t; --j) std::swap(kids[j - 1], kids[j]);
        for (int i = 0; i < k; ++i) stack[top++] = kids[i];
    }
    if (found && nearest) *nearest = best;
    return found;
}

bool COctTreeRayIndex::IntersectAll(const Vec3& origin, const Vec3& dir, float maxDistance,
                                    std::vector<platform::MeshHit>* hits) const {
    // The output is cleared even when the ray is rejected, so callers never see stale hits.
    hits->clear();
    if (m_Nodes.empty() || platform::Vec3LengthSq(dir) == 0 || !platform::Vec3IsFinite(origin) ||
        !platform::Vec3IsFinite(dir))
        return false;
    const Vec3 inv = platform::RayInverse(dir);
    uint32_t stack[kMaxDepth * 8 + 8];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = m_Nodes[stack[--top]];
        float t;
        // The padded box holds every face in it, so a face struck within
        // the limit lies in a box entered within it.
        if (!platform::IntersectBox(n.min, n.max, origin, dir, inv, &t) || t > maxDistance) continue;
        if (n.leaf) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                const Triangle& tri = m_Triangles[i];
                platform::MeshHit h;
                if (!platform::IntersectTriangle(tri.p0, tri.p1, tri.p2, origin, dir, &h.u, &h.v, &h.distance))
                    continue;
                h.face = tri.face;
                // A triangle is tested against the whole ray, so a hit beyond maxDistance can
                // still be listed when its box was entered within the limit; the caller filters
                // distances.
                hits->push_back(h);
            }
            continue;
        }
        // There is no best hit to prune with here, so children are pushed in any order.
        for (uint32_t c = n.first; c < n.first + n.count; ++c) stack[top++] = c;
    }
    // Each face lies in exactly one leaf, so it appears at most once, and sorting by face number
    // makes the order independent of the walk.
    std::sort(hits->begin(), hits->end(),
              [](const platform::MeshHit& a, const platform::MeshHit& b) { return a.face < b.face; });
    return !hits->empty();
}
