// A triangle mesh: CPU geometry that lives without a device (the server's
// collision uses it headless) and GPU buffers made at the first draw.
// Vertices are position [+ normal] [+ one texture coordinate] (FVF 0x002,
// 0x012, 0x102 or 0x112), indices are 16-bit, one attribute (material
// number) per face.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/math/vecmath.h"
#include "platform/video/gfx.h"

namespace platform {

struct XMeshData;

struct MeshHit {
    uint32_t face = 0;
    float u = 0, v = 0;    // the hit is p0 + u (p1 - p0) + v (p2 - p0)
    float distance = 0;    // in units of the direction's length
};

struct AttributeRange {
    uint32_t attribId = 0;
    uint32_t faceStart = 0, faceCount = 0;
    uint32_t vertexStart = 0, vertexCount = 0;
};

class Mesh {
public:
    // Null for an unsupported format or more than 65535 vertices. Vertices,
    // indices and attributes start zeroed.
    static std::unique_ptr<Mesh> Create(uint32_t faces, uint32_t vertices, uint32_t fvf);
    // The mesh of a loaded .x file, with a normal and a texture coordinate
    // only when the file has them.
    static std::unique_ptr<Mesh> FromX(const XMeshData& x);
    // A box centred on the origin: 24 vertices (four per side, with the
    // side's normal), 12 faces, FVF 0x012, attribute 0.
    static std::unique_ptr<Mesh> CreateBox(float width, float height, float depth);

    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    uint32_t Fvf() const { return fvf_; }
    uint32_t Stride() const { return stride_; }
    uint32_t NumVertices() const { return numVertices_; }
    uint32_t NumFaces() const { return uint32_t(attributes_.size()); }

    // The CPU copies. After writing through the non-const ones call Changed,
    // so the next draw refreshes the GPU buffers.
    uint8_t* Vertices() { return vertices_.data(); }
    const uint8_t* Vertices() const { return vertices_.data(); }
    uint16_t* Indices() { return indices_.data(); }
    const uint16_t* Indices() const { return indices_.data(); }
    uint32_t* Attributes() { return attributes_.data(); }
    const uint32_t* Attributes() const { return attributes_.data(); }
    void Changed() { gpuStale_ = true; }

    Vec3 Position(uint32_t vertex) const;
    Vec3 Normal(uint32_t vertex) const;  // zero without normals
    Vec2 TexCoord(uint32_t vertex) const;  // zero without texture coordinates
    void SetVertex(uint32_t vertex, const Vec3& position, const Vec3& normal, const Vec2& uv);

    // A copy in another format; fields the source lacks are zero.
    std::unique_ptr<Mesh> Clone(uint32_t fvf) const;

    // Faces stably sorted by attribute, then vertices no face uses removed
    // (the others keep their order); builds the attribute table.
    void Optimize();
    const std::vector<AttributeRange>& AttributeTable() const { return attributeTable_; }

    // Over every vertex; zero for an empty mesh.
    void ComputeBoundingBox(Vec3& min, Vec3& max) const;
    // Each vertex normal := the normalised sum of the (area-weighted) normals
    // of the faces that use it. Nothing without a normal in the format.
    void ComputeNormals();

    // Two-sided ray test over every face (IntersectTriangle); edges count as
    // inside, a zero or non-finite ray hits nothing. `nearest` gets the closest hit (the lowest face
    // on a tie), `all` every hit in face order. True when anything was hit.
    bool Intersect(const Vec3& origin, const Vec3& dir, MeshHit* nearest, std::vector<MeshHit>* all = nullptr) const;

    // Draws the faces of one attribute (main thread). The GPU buffers are
    // made, or refreshed after Changed, here. False when nothing was drawn.
    bool DrawSubset(GfxDevice& device, uint32_t attribId);
    // The groups DrawSubset draws, one per attribute that has faces, in
    // ascending attribute order (makes or refreshes the GPU buffers; empty
    // when nothing can be drawn). Drawing a whole mesh walks these once
    // instead of asking for every attribute it might have.
    const std::vector<AttributeRange>& DrawRanges(GfxDevice& device);
    // Draws one group of DrawRanges (main thread).
    void DrawRange(GfxDevice& device, const AttributeRange& range);

private:
    Mesh(uint32_t faces, uint32_t vertices, uint32_t fvf);
    bool UpdateGpu(GfxDevice& device);
    void ReleaseGpu();

    uint32_t fvf_;
    uint32_t stride_;
    uint32_t numVertices_;
    std::vector<uint8_t> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<uint32_t> attributes_;
    std::vector<AttributeRange> attributeTable_;

    // GPU side: indices grouped by attribute, and where each group starts.
    GfxDevice* gpuDevice_ = nullptr;
    VertexBuffer* vb_ = nullptr;
    IndexBuffer* ib_ = nullptr;
    std::vector<AttributeRange> gpuRanges_;
    bool gpuStale_ = true;
};

}  // namespace platform
