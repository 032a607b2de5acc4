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
// (decompressed) size. A compressed file may inflate to kMaxXInflation times
// its size on disk (kXInflationFloor at least), so it too costs in
// proportion to its size on disk; one that claims more is refused before
// anything is inflated. A
// mesh placed by many frames, and a material named many times, enter the
// output's material table once and are shared.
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
constexpr size_t kMaxXDecompressed = size_t(32) << 20;
// Real models compress 2 to 15 times (a regular grid about 8, the generated
// characters 14); deflate can reach 1032. Tiny files may inflate to the floor.
constexpr size_t kMaxXInflation = 32;
constexpr size_t kXInflationFloor = size_t(256) << 10;
constexpr size_t kXMemoryPerByte = 32;
constexpr size_t kXMemoryBase = size_t(4) << 20;

// The most a load of a plain file of this size takes for what grows with
// the file; a file that would need more is refused with a message.
size_t XMemoryAllowance(size_t plainSize);

// Parses a whole file. A mesh without a material list gets one default grey
// material.
bool LoadXMesh(const uint8_t* data, size_t size, XMeshData& out, std::string* error = nullptr);

// The body of a compressed file ("tzip"/"bzip") inflated; `out` receives the
// plain file, header included, with the format rewritten to "txt "/"bin ".
// A stated size past kMaxXInflation times `size` (and past the floor) is
// refused before any block is inflated.
bool InflateXFile(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error = nullptr);

}  // namespace platform
