// The vector helpers that read a mesh.
#include "foundation/vecmath.h"
#include "render/mesh.h"

bool RayIntersectMesh(CMesh* mesh, const Vec3& meshPosition, const Matrix* matrix, const Vec3& rayOrigin,
                      const Vec3& rayDirection, float* distance, Vec3* hitPoint, uint32_t* faceIndex, float* u,
                      float* v) {
    // A missing wrapper or a missing inner mesh reports no hit, and no output is written.
    if (!mesh || !mesh->GetMesh()) return false;
    // Into the mesh's frame: the origin as a point, the direction as a direction.
    Vec3 origin = rayOrigin - meshPosition;
    Vec3 dir = rayDirection;
    if (matrix) {
        // The point is moved by the mesh position before the matrix applies, so the matrix maps
        // the offset into the mesh's frame.
        origin = platform::Vec3TransformCoord(origin, *matrix);
        dir = platform::Vec3TransformNormal(dir, *matrix);
    }
    platform::MeshHit hit;
    if (!mesh->GetMesh()->Intersect(origin, dir, &hit)) return false;
    // An affine change of frame keeps the ray's parameter, so the distance
    // places the hit on the ray as given.
    if (distance) *distance = hit.distance;
    // The hit point is rebuilt on the caller's ray, so it is in the caller's frame and not the
    // mesh's.
    if (hitPoint) *hitPoint = rayOrigin + rayDirection * hit.distance;
    if (faceIndex) *faceIndex = hit.face;
    if (u) *u = hit.u;
    if (v) *v = hit.v;
    return true;
}

bool ComputeMeshBoundingBox(CMesh* mesh, Vec3* min, Vec3* max) {
    Vec3 lo, hi;
    // With no mesh or no vertices, min and max still receive default-constructed vectors, and the
    // call returns false.
    bool any = mesh && mesh->GetMesh() && mesh->GetMesh()->NumVertices() > 0;
    if (any) mesh->GetMesh()->ComputeBoundingBox(lo, hi);
    if (min) *min = lo;
    if (max) *max = hi;
    return any;
}

void MeshBuildBoxEdgeLines(std::vector<Vec3*>* points, CMesh* mesh) {
    if (!points) return;
    // The previous points are passed to DeletePtrVector before new ones are added.
    DeletePtrVector(*points);
    Vec3 mn, mx;
    ComputeMeshBoundingBox(mesh, &mn, &mx);
    // A flat axis still shows as a unit-wide box.
    float* lo[3] = {&mn.x, &mn.y, &mn.z};
    float* hi[3] = {&mx.x, &mx.y, &mx.z};
    for (int a = 0; a < 3; ++a) {
        // A padded axis is recentred on 0: a mesh flat at z = 3 gets a box from z = -0.5 to 0.5.
        if (*hi[a] - *lo[a] < 1.0f) {
            *lo[a] = -0.5f;
            *hi[a] = 0.5f;
        }
    }
    // Twelve edges as start/end pairs: four along x, four along z, four along y; 24 points in all.
    const Vec3 edges[12][2] = {
        {{mn.x, mx.y, mx.z}, {mx.x, mx.y, mx.z}}, {{mn.x, mx.y, mn.z}, {mx.x, mx.y, mn.z}},
        {{mn.x, mn.y, mx.z}, {mx.x, mn.y, mx.z}}, {{mn.x, mn.y, mn.z}, {mx.x, mn.y, mn.z}},
        {{mn.x, mx.y, mn.z}, {mn.x, mx.y, mx.z}}, {{mx.x, mx.y, mn.z}, {mx.x, mx.y, mx.z}},
        {{mn.x, mn.y, mn.z}, {mn.x, mn.y, mx.z}}, {{mx.x, mn.y, mn.z}, {mx.x, mn.y, mx.z}},
        {{mn.x, mn.y, mx.z}, {mn.x, mx.y, mx.z}}, {{mx.x, mn.y, mx.z}, {mx.x, mx.y, mx.z}},
        {{mn.x, mn.y, mn.z}, {mn.x, mx.y, mn.z}}, {{mx.x, mn.y, mn.z}, {mx.x, mx.y, mn.z}},
    };
    for (const auto& e : edges) {
        // Every point is a new allocation that the vector's holder must free.
        points->push_back(new Vec3(e[0]));
        points->push_back(new Vec3(e[1]));
    }
}

void MeshBuildBoundPoints(std::vector<Vec3*>* points, Vec3* min, Vec3* max, CMesh* mesh) {
    if (!points) return;
    DeletePtrVector(*points);
    Vec3 mn, mx;
    ComputeMeshBoundingBox(mesh, &mn, &mx);
    // These bounds are the raw box, without the unit padding the edge lines apply.
    if (min) *min = mn;
    if (max) *max = mx;
    // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z from the maximum. For example, i = 5
    // gives (mx.x, mn.y, mx.z).
    for (int i = 0; i < 8; ++i)
        points->push_back(new Vec3((i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z));
    // The ninth point is the box's centre.
    points->push_back(new Vec3((mn + mx) * 0.5f));
}
