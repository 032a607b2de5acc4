// A level model built from an arbitrary .x file: the octree split, the ray
// index, and the ray, point and segment queries on whatever geometry the
// loader accepts (NaN, huge, tiny or degenerate vertices included).
// The ray index answers exactly what testing every face answers: a hit
// when and only when there is one, the same nearest face at the same
// distance.
#include <cstddef>
#include <cstdint>

#include "foundation/consolehooks.h"
#include "render/mesh.h"
#include "world/levelmodel.h"
#include "world/octree_ray.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_ConsolePrint = [](const char*) {};
    CMesh* mesh = new CMesh();
    if (!mesh->LoadXFromMemory(data, size, "", 0)) {
        delete mesh;
        return 0;
    }
    CLevelModel level;
    level.Activate();
    level.BuildOctTree(mesh);
    if (!level.GetCollisionCopy()) return 0;
    const platform::Mesh& copy = *level.GetCollisionCopy()->GetMesh();
    COctTreeRayIndex index;
    index.Build(copy);

    const Vec3 origins[] = {{0, 0, 0}, {0, 1, -10}, {3, -2, 5}, {1e6f, 1e6f, 1e6f}};
    const Vec3 dirs[] = {{0, 0, 1}, {0, -1, 0}, {1, 1, 1}, {-0.3f, 0.2f, 0.9f}};
    for (const Vec3& o : origins)
        for (const Vec3& d : dirs) {
            Vec3 hit, reflected;
            level.RayTest(&hit, &reflected, o, d, 1e30f);

            platform::MeshHit viaIndex, brute;
            bool indexed = index.Intersect(o, d, &viaIndex);
            bool any = copy.Intersect(o, d, &brute);
            if (indexed != any) __builtin_trap();
            if (indexed && (viaIndex.distance != brute.distance || viaIndex.face != brute.face)) __builtin_trap();

            CObjectLists lists;
            level.CollectMeshesInBox(&lists, o, Vec3(1, 1, 1));
            Vec3 path[3] = {o, o + d * 3.0f, o - d};
            CObjectLists bruteLists;  // the same sectors without their face index
            bruteLists.m_Meshes = lists.m_Meshes;
            for (CMesh* sector : lists.m_Meshes) {
                bool viaSectorIndex = CollideSegmentsWithMesh(&lists, sector, path, 3, Vec3());
                if (viaSectorIndex != CollideSegmentsWithMesh(&bruteLists, sector, path, 3, Vec3())) __builtin_trap();
            }
            if (lists.m_Vertices.size() != lists.FaceCount() * 3 || lists.m_Contacts.size() != lists.FaceCount())
                __builtin_trap();
            if (lists.m_Faces != bruteLists.m_Faces || lists.m_Vertices != bruteLists.m_Vertices ||
                lists.m_Contacts != bruteLists.m_Contacts)
                __builtin_trap();
        }
    return 0;
}
