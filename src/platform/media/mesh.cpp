/*
 * Holds a triangle mesh as raw interleaved vertex bytes, 16-bit triangle indices and one attribute
 * per face, and turns it into GPU buffers only when drawn. Factories go through Create, which
 * checks the format and vertex limit, then fill vertices through SetVertex. Edits made through
 * SetVertex, Optimize, ComputeNormals or Changed set gpuStale_. The next UpdateGpu, reached from
 * DrawSubset or DrawRanges, then rebuilds the vertex and index buffers and the per-attribute draw
 * groups. Collision and bounds read only the CPU copies, so they work without a device.
 */
#include "platform/media/mesh.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/media/xfile.h"

namespace platform {

namespace {

// Only the four vertex layouts the header lists; Create refuses any other combination of flags.
bool SupportedFvf(uint32_t fvf) { return fvf == 0x002 || fvf == 0x012 || fvf == 0x102 || fvf == 0x112; }
// Byte offset of the normal inside a vertex: right after the 12-byte position, or 0 when the
// format has no normal.
uint32_t NormalOffset(uint32_t fvf) { return (fvf & kFvfNormal) ? 12 : 0; }
// The texture coordinate follows the normal when there is one (offset 24), otherwise the position
// (offset 12).
uint32_t TexOffset(uint32_t fvf) { return (fvf & kFvfTex1) ? ((fvf & kFvfNormal) ? 24 : 12) : 0; }

}  // namespace

// numVertices_ is kept apart from vertices_.size() because the buffer holds stride_ bytes per
// vertex and Optimize can shrink the count.
Mesh::Mesh(uint32_t faces, uint32_t vertices, uint32_t fvf)
    : fvf_(fvf), stride_(FvfStride(fvf)), numVertices_(vertices) {
    vertices_.assign(size_t(vertices) * stride_, 0);
    indices_.assign(size_t(faces) * 3, 0);
    attributes_.assign(faces, 0);
}

Mesh::~Mesh() { ReleaseGpu(); }

// The 65535 limit keeps every vertex number addressable by the 16-bit indices.
std::unique_ptr<Mesh> Mesh::Create(uint32_t faces, uint32_t vertices, uint32_t fvf) {
    if (!SupportedFvf(fvf) || vertices > 65535) return nullptr;
    return std::unique_ptr<Mesh>(new Mesh(faces, vertices, fvf));
}

// Face count comes from the attribute list, one per triangle; Create refuses files past 65535
// vertices. Each vertex is written through SetVertex, so normals or coordinates the format lacks
// are dropped.
std::unique_ptr<Mesh> Mesh::FromX(const XMeshData& x) {
    uint32_t fvf = kFvfXyz | (x.hasNormals ? kFvfNormal : 0) | (x.hasTexCoords ? kFvfTex1 : 0);
    auto m = Create(uint32_t(x.attributes.size()), uint32_t(x.positions.size()), fvf);
    if (!m) return nullptr;
    for (uint32_t i = 0; i < m->numVertices_; ++i) m->SetVertex(i, x.positions[i], x.normals[i], x.texCoords[i]);
    m->indices_ = x.indices;
    m->attributes_ = x.attributes;
    return m;
}

// Side s owns vertices 4s..4s+3 and indices 6s..6s+5; for side 1 that is vertices 4 to 7 and
// indices 6 to 11.
std::unique_ptr<Mesh> Mesh::CreateBox(float width, float height, float depth) {
    auto m = Create(12, 24, kFvfPosNormal);
    Vec3 h(width * 0.5f, height * 0.5f, depth * 0.5f);
    // Per side: the outward normal n and two axes with u x v = n, so the
    // triangles below are clockwise seen from outside.
    static const Vec3 kSides[6][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    // Multiplying each axis by the half extents turns unit directions into face centres and edge
    // vectors; for width 2 the +x side's centre is (1, 0, 0).
    auto scale = [&](const Vec3& v) { return Vec3(v.x * h.x, v.y * h.y, v.z * h.z); };
    for (uint32_t s = 0; s < 6; ++s) {
        const Vec3& n = kSides[s][0];
        Vec3 c = scale(n), u = scale(kSides[s][1]), v = scale(kSides[s][2]);
        Vec3 corners[4] = {c - u + v, c + u + v, c + u - v, c - u - v};
        for (uint32_t k = 0; k < 4; ++k) m->SetVertex(s * 4 + k, corners[k], n, Vec2());
        // Corners 0,2,1 and 0,3,2 split the quad into two triangles.
        static const uint16_t kTri[6] = {0, 2, 1, 0, 3, 2};
        for (uint32_t k = 0; k < 6; ++k) m->indices_[s * 6 + k] = uint16_t(s * 4 + kTri[k]);
    }
    return m;
}

// Reads the first 12 bytes of the vertex at vertex * stride_.
Vec3 Mesh::Position(uint32_t vertex) const {
    Vec3 p;
    std::memcpy(&p, &vertices_[size_t(vertex) * stride_], sizeof p);
    return p;
}

Vec3 Mesh::Normal(uint32_t vertex) const {
    Vec3 n;
    if (fvf_ & kFvfNormal) std::memcpy(&n, &vertices_[size_t(vertex) * stride_ + NormalOffset(fvf_)], sizeof n);
    return n;
}

Vec2 Mesh::TexCoord(uint32_t vertex) const {
    Vec2 t;
    if (fvf_ & kFvfTex1) std::memcpy(&t, &vertices_[size_t(vertex) * stride_ + TexOffset(fvf_)], sizeof t);
    return t;
}

// Fields the format lacks are ignored, and any write marks the GPU copy stale.
void Mesh::SetVertex(uint32_t vertex, const Vec3& position, const Vec3& normal, const Vec2& uv) {
    uint8_t* p = &vertices_[size_t(vertex) * stride_];
    std::memcpy(p, &position, sizeof position);
    if (fvf_ & kFvfNormal) std::memcpy(p + NormalOffset(fvf_), &normal, sizeof normal);
    if (fvf_ & kFvfTex1) std::memcpy(p + TexOffset(fvf_), &uv, sizeof uv);
    gpuStale_ = true;
}

// Goes through Position, Normal, TexCoord and SetVertex, so a converted field is copied when both
// formats have it and zero when only the target does. Null when fvf is unsupported. The copy has
// no GPU buffers yet.
std::unique_ptr<Mesh> Mesh::Clone(uint32_t fvf) const {
    auto m = Create(NumFaces(), numVertices_, fvf);
    if (!m) return nullptr;
    for (uint32_t i = 0; i < numVertices_; ++i) m->SetVertex(i, Position(i), Normal(i), TexCoord(i));
    m->indices_ = indices_;
    m->attributes_ = attributes_;
    m->attributeTable_ = attributeTable_;
    return m;
}

void Mesh::Optimize() {
    uint32_t nf = NumFaces();
    std::vector<uint32_t> order(nf);
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps faces with equal attributes in their old order; attributes [2,0,2,1] give
    // the order [1,3,0,2].
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
    std::vector<uint16_t> idx(indices_.size());
    std::vector<uint32_t> attr(nf);
    for (uint32_t f = 0; f < nf; ++f) {
        std::memcpy(&idx[size_t(f) * 3], &indices_[size_t(order[f]) * 3], 3 * sizeof(uint16_t));
        attr[f] = attributes_[order[f]];
    }

    // Compaction: used vertices keep their relative order.
    std::vector<int32_t> remap(numVertices_, -1);
    // A used vertex is first marked 0; the next loop replaces each mark with its new number, so
    // with vertex 2 unused among 0..4 remap becomes [0,1,-1,2,3].
    for (uint16_t i : idx) remap[i] = 0;
    uint32_t kept = 0;
    for (uint32_t v = 0; v < numVertices_; ++v)
        if (remap[v] == 0) remap[v] = int32_t(kept++);
    if (kept != numVertices_) {
        std::vector<uint8_t> verts(size_t(kept) * stride_);
        for (uint32_t v = 0; v < numVertices_; ++v)
            if (remap[v] >= 0)
                std::memcpy(&verts[size_t(remap[v]) * stride_], &vertices_[size_t(v) * stride_], stride_);
        vertices_ = std::move(verts);
        numVertices_ = kept;
    }
    // Indices are renumbered even when nothing was removed, since the identity remap then leaves
    // them as they were.
    for (uint16_t& i : idx) i = uint16_t(remap[i]);
    indices_ = std::move(idx);
    attributes_ = std::move(attr);

    // Faces are now grouped by attribute, so each change of attribute starts a new range.
    attributeTable_.clear();
    for (uint32_t f = 0; f < nf; ++f) {
        if (attributeTable_.empty() || attributeTable_.back().attribId != attributes_[f]) {
            AttributeRange r;
            r.attribId = attributes_[f];
            r.faceStart = f;
            attributeTable_.push_back(r);
        }
        ++attributeTable_.back().faceCount;
    }
    // vertexStart and vertexCount span the lowest to highest index the range uses; indices 3,5,4
    // give start 3, count 3.
    for (AttributeRange& r : attributeTable_) {
        uint32_t lo = UINT32_MAX, hi = 0;
        for (size_t i = size_t(r.faceStart) * 3; i < size_t(r.faceStart + r.faceCount) * 3; ++i) {
            lo = std::min<uint32_t>(lo, indices_[i]);
            hi = std::max<uint32_t>(hi, indices_[i]);
        }
        r.vertexStart = lo;
        r.vertexCount = hi - lo + 1;
    }
    gpuStale_ = true;
}

void Mesh::ComputeBoundingBox(Vec3& min, Vec3& max) const {
    platform::ComputeBoundingBox(reinterpret_cast<const Vec3*>(vertices_.data()), numVertices_, stride_, min, max);
}

// The cross product's length is twice the triangle's area, so larger faces weigh more in each
// vertex's sum.
void Mesh::ComputeNormals() {
    if (!(fvf_ & kFvfNormal)) return;
    std::vector<Vec3> sum(numVertices_);
    for (uint32_t f = 0; f < NumFaces(); ++f) {
        const uint16_t* t = &indices_[size_t(f) * 3];
        Vec3 p0 = Position(t[0]), p1 = Position(t[1]), p2 = Position(t[2]);
        Vec3 n = Vec3CrossOf(p1 - p0, p2 - p0);
        for (int k = 0; k < 3; ++k) sum[t[k]] += n;
    }
    for (uint32_t v = 0; v < numVertices_; ++v) {
        Vec3 n = Vec3Normalized(sum[v]);
        std::memcpy(&vertices_[size_t(v) * stride_ + NormalOffset(fvf_)], &n, sizeof n);
    }
    gpuStale_ = true;
}

// all is cleared even when the ray is rejected.
bool Mesh::Intersect(const Vec3& origin, const Vec3& dir, MeshHit* nearest, std::vector<MeshHit>* all) const {
    if (all) all->clear();
    if (Vec3LengthSq(dir) == 0 || !Vec3IsFinite(origin) || !Vec3IsFinite(dir)) return false;
    bool any = false;
    MeshHit best;
    for (uint32_t f = 0; f < NumFaces(); ++f) {
        const uint16_t* t = &indices_[size_t(f) * 3];
        MeshHit h;
        h.face = f;
        if (!IntersectTriangle(Position(t[0]), Position(t[1]), Position(t[2]), origin, dir, &h.u, &h.v, &h.distance))
            continue;
        if (all) all->push_back(h);
        // The comparison is strict, so on equal distances the earlier face stays.
        if (!any || h.distance < best.distance) best = h;
        any = true;
    }
    if (any && nearest) *nearest = best;
    return any;
}

// Also clears the draw groups, so DrawRange refuses to draw until UpdateGpu rebuilds them.
void Mesh::ReleaseGpu() {
    if (vb_) vb_->Release();
    if (ib_) ib_->Release();
    vb_ = nullptr;
    ib_ = nullptr;
    gpuDevice_ = nullptr;
    gpuRanges_.clear();
}

bool Mesh::UpdateGpu(GfxDevice& device) {
    // Reuses the buffers only when nothing changed and they belong to this same device; any other
    // case rebuilds both.
    if (!gpuStale_ && gpuDevice_ == &device && vb_ && ib_) return true;
    ReleaseGpu();
    if (numVertices_ == 0 || NumFaces() == 0) return false;
    vb_ = device.CreateVertexBuffer(uint32_t(vertices_.size()), fvf_);
    ib_ = device.CreateIndexBuffer(uint32_t(indices_.size()), IndexFormat::U16);
    void* vp = vb_ ? vb_->Lock(0, 0) : nullptr;
    void* ip = ib_ ? ib_->Lock(0, 0) : nullptr;
    // When either lock fails, whichever did lock is unlocked before both buffers are released.
    if (!vp || !ip) {
        if (vp) vb_->Unlock();
        if (ip) ib_->Unlock();
        ReleaseGpu();
        return false;
    }
    std::memcpy(vp, vertices_.data(), vertices_.size());
    vb_->Unlock();
    // Faces grouped by attribute (stable), so each subset is one draw
    // whether or not the mesh was optimised.
    std::vector<uint32_t> order(NumFaces());
    std::iota(order.begin(), order.end(), 0);
    // The same stable grouping as Optimize, redone here so an unoptimised mesh still draws each
    // attribute as one contiguous run.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return attributes_[a] < attributes_[b]; });
    uint16_t* out = static_cast<uint16_t*>(ip);
    for (uint32_t f = 0; f < order.size(); ++f) {
        std::memcpy(out + size_t(f) * 3, &indices_[size_t(order[f]) * 3], 3 * sizeof(uint16_t));
        uint32_t a = attributes_[order[f]];
        // gpuRanges_ fill only attribId, faceStart and faceCount; their vertex fields stay zero.
        if (gpuRanges_.empty() || gpuRanges_.back().attribId != a) {
            AttributeRange r;
            r.attribId = a;
            r.faceStart = f;
            gpuRanges_.push_back(r);
        }
        ++gpuRanges_.back().faceCount;
    }
    ib_->Unlock();
    gpuDevice_ = &device;
    gpuStale_ = false;
    return true;
}

// The static empty vector gives callers a valid reference when no buffers could be made.
const std::vector<AttributeRange>& Mesh::DrawRanges(GfxDevice& device) {
    static const std::vector<AttributeRange> kNone;
    return UpdateGpu(device) ? gpuRanges_ : kNone;
}

void Mesh::DrawRange(GfxDevice& device, const AttributeRange& range) {
    if (!vb_ || !ib_ || gpuDevice_ != &device) return;
    device.SetFVF(fvf_);
    device.SetStreamSource(vb_, stride_);
    device.SetIndices(ib_);
    // A range starts at index faceStart * 3 and draws faceCount triangles from base vertex 0.
    device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, range.faceStart * 3, range.faceCount);
}

bool Mesh::DrawSubset(GfxDevice& device, uint32_t attribId) {
    if (!UpdateGpu(device)) return false;
    // The groups are sorted by attribute: one look-up, whatever their number.
    auto it = std::lower_bound(gpuRanges_.begin(), gpuRanges_.end(), attribId,
                               [](const AttributeRange& r, uint32_t id) { return r.attribId < id; });
    // lower_bound works because gpuRanges_ are built in ascending attribute order.
    if (it == gpuRanges_.end() || it->attribId != attribId) return false;
    DrawRange(device, *it);
    return true;
}

}  // namespace platform
