// The .x loader on arbitrary bytes (all three encodings reach it through the
// header), then the mesh built from what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/mesh.h"
#include "platform/media/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::XMeshData x;
    std::string error;
    if (!platform::LoadXMesh(data, size, x, &error)) return 0;
    auto mesh = platform::Mesh::FromX(x);
    if (!mesh) return 0;
    mesh->Optimize();
    platform::Vec3 mn, mx;
    mesh->ComputeBoundingBox(mn, mx);
    platform::MeshHit hit;
    mesh->Intersect(platform::Vec3(0, 0, -100), platform::Vec3(0, 0, 1), &hit);
    for (uint32_t a : x.attributes)
        if (a >= x.materials.size()) __builtin_trap();
    return 0;
}
