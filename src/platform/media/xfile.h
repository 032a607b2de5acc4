// DirectX .x mesh files: text, binary and their MSZIP-compressed forms.
// Every mesh of a file is merged into one, placed by its frame transforms;
// n-gons become triangle fans; a position used with different normals is
// split into one vertex per normal. A mesh's normals, texture coordinates
// and material list, a list's materials, a material's texture name and a
// frame's matrix may each be written in place or named ("{ name }") from an
// object elsewhere in the file. Counts and indices from the file are all
// checked; a file that is malformed or too large is refused.
//
// A load's memory is bounded by the file: the object tree, the meshes read
// and the merged output together stay within XMemoryAllowance of the plain
// (decompressed) size, so a compressed file costs what its plain text would,
// however well it compresses; its stated plain size is checked against
// kMaxXDecompressed before anything is inflated. A load's time follows the
// plain text too: every object is read once, however many objects name it
// (a mesh placed by many frames, a matrix, normals, texture coordinates, a
// material list, a material or a texture name), and what it gave is shared.
// A mesh placed by many frames, and a material named many times, enter the
// output's material table once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/vecmath.h"
#include "platform/video/gfx.h"

namespace platform {

// A material as the file gives it (ambient left 0) and its texture file name
// as written in the file, "" for none.
struct MeshMaterial {
    Material material;
    std::string textureFile;
};

struct XMeshData {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;    // one per position; zero when the file has none
    std::vector<Vec2> texCoords;  // one per position; zero when the file has none
    bool hasNormals = false;
    bool hasTexCoords = false;
    std::vector<uint16_t> indices;     // three per triangle, in file order
    std::vector<uint32_t> attributes;  // one material number per triangle
    std::vector<MeshMaterial> materials;

    size_t FaceCount() const { return attributes.size(); }
};

constexpr size_t kMaxXVertices = 65535;       // 16-bit indices
constexpr size_t kMaxXFaces = size_t(1) << 20;
// The most a compressed file may inflate to. Models within the vertex limit
// take a few MB of text (a level of 2,700 boxes, each a frame, the most the
// limit holds, about 8 MB; a million triangles written out in full about
// 50 MB), so this refuses nothing real; a hostile file that fills it costs
// what that much text may, about 3.5 s and 1.4 GB (bench_xfile_load), twice
// that at twice the cap.
constexpr size_t kMaxXDecompressed = size_t(128) << 20;
constexpr size_t kXMemoryPerByte = 32;
constexpr size_t kXMemoryBase = size_t(4) << 20;

// The most a load of a plain file of this size takes for what grows with
// the file; a file that would need more is refused with a message.
size_t XMemoryAllowance(size_t plainSize);

// What a load did, for tests and timing tools: the bytes of the plain file
// the tokenizer stepped through, a byte read twice counting twice.
struct XLoadStats {
    uint64_t bytesRead = 0;
};

// Parses a whole file. A mesh without a material list gets one default grey
// material.
bool LoadXMesh(const uint8_t* data, size_t size, XMeshData& out, std::string* error = nullptr,
               XLoadStats* stats = nullptr);

// The body of a compressed file ("tzip"/"bzip") inflated; `out` receives the
// plain file, header included, with the format rewritten to "txt "/"bin ".
// A stated size past kMaxXDecompressed, or past what deflate can expand the
// blocks to, is refused before any block is inflated; blocks that end short
// of the stated size are refused too (a cut file is no smaller model).
bool InflateXFile(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error = nullptr);

}  // namespace platform
