// The engine's vector and matrix helpers. Angles given to these helpers are in
// units of pi (1.0 is a half turn). Outputs are written through pointers and
// returned, as with the Direct3D-style functions of platform/math/vecmath.h.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/math/vecmath.h"

using Vec2 = platform::Vec2;
using Vec3 = platform::Vec3;
using Vec4 = platform::Vec4;
using Matrix = platform::Matrix;

class CMesh;

// Constant axes. They hold their values from load time; InitAxisVectors sets them again at start-up.
extern Vec3 g_AxisY;     // (0, 1, 0): the up vector of every direction and view helper
extern Vec3 g_AxisNegY;  // (0, -1, 0)
extern Vec3 g_AxisZ;     // (0, 0, 1)
extern Vec3 g_VecZero;   // (0, 0, 0)
void InitAxisVectors();

Vec3* Vec3Cross(Vec3* out, const Vec3& a, const Vec3& b);
void Vec3AddXYZ(Vec3* v, float x, float y, float z);
float Vec3Distance(const Vec3& a, const Vec3& b);
// Normalises v and scales it to length (a zero vector stays zero).
Vec3* Vec3SetLength(Vec3* v, float length);
// The average of n points; zero when n is below 1.
Vec3* Vec3Centroid(Vec3* out, const Vec3* points, int n);
// Normalised (p[1] - p[0]) x (p[2] - p[1]) of three consecutive points.
Vec3* Vec3FaceNormal(Vec3* out, const Vec3* p);
// A direction from three draws of g_Random (z, y, x order), scaled to length.
Vec3* Vec3RandomDirection(Vec3* out, float length);
Vec3* Vec3RotateX(Vec3* v, float angle);
Vec3* Vec3RotateY(Vec3* v, float angle);
Vec3* Vec3RotateZ(Vec3* v, float angle);
// v turned about X, then Y, then Z.
Vec3* Vec3RotateByAngles(Vec3* out, const Vec3& v, float ax, float ay, float az);
// An offset given in the frame of a facing direction (or none) made a world vector.
Vec3* Vec3RelativeToDirection(Vec3* v, const Vec3* direction, float ax, float ay, float az);
Vec2* Vec2Rotate(Vec2* v, float angle);
// The direction of a 2D vector in 0 ... 2 (units of pi); (1, 0) is 1.5, (0, 1) is 0.
float Vec2Angle(const Vec2& v);
// The bounce of velocity v off a surface with normal n, keeping |v| x k;
// null (v unchanged) when v does not move into the surface.
Vec3* Vec3Reflect(Vec3* v, const Vec3& n, float k = 1.0f);

// min <= p <= max in all three components.
bool BoxContainsPoint(const Vec3& p, const Vec3& min, const Vec3& max);
// True when the angle between a and b is below 90 degrees and at most limit (units of pi).
bool IsInViewCone(const Vec3& a, const Vec3& b, float limit);

Matrix* MatrixIdentity(Matrix* out);
// The inverse of a pure rotation: the upper 3 x 3 of m transposed, no translation.
Matrix* MatrixTransposeRotation(Matrix* out, const Matrix& m);
// Rotation X, then Y, then Z, then translation (x, y, z).
Matrix* MatrixFromAngles(Matrix* out, float ax, float ay, float az, float x = 0, float y = 0, float z = 0);
// The world matrix of an object at point facing direction: rows right, up, forward, point.
Matrix* MatrixFromDirection(Matrix* out, const Vec3& direction, const Vec3& point);

// Where a target lies as seen from a facing direction: 0 behind, 1 right behind,
// 2 front, 3 left, 4 right, 5 below, 6 above (each flag 0 or 1).
enum { kRelBehind, kRelRightBehind, kRelFront, kRelLeft, kRelRight, kRelBelow, kRelAbove, kRelFlagCount };
void CalcRelativeDirectionFlags(uint8_t flags[kRelFlagCount], const Vec3& facing, const Vec3& toTarget);

// Four 32-byte vertices (position, three untouched floats, tu, tv) of a
// width x height quad centred on the origin, in strip order.
void QuadBuildVertices(void* vertices, float width, float height, float tu0, float tv0, float tu1, float tv1);

template <class T>
void DeletePtrVector(std::vector<T*>& v) {
    for (T* p : v) delete p;
    v.clear();
}

template <class T>
T* Identity(T* p) {
    return p;
}

// Defined with the renderer (render/vecmath_render.cpp).
void SetWorldIdentity();
Vec3* ProjectToScreen(Vec3* out, const Vec3& point);
bool IsPointOnScreen(const Vec3& point);
// Whether any part of the box [min, max] may lie in the view volume that
// IsPointOnScreen tests points against: false only when all eight corners
// lie beyond one of its six planes.
bool IsBoxInView(const Vec3& min, const Vec3& max);
Vec3* UnprojectFromScreen(Vec3* out, const Vec3& screenPoint);

// Defined with the mesh (render/vecmath_mesh.cpp).
// The ray is taken relative to the mesh position and, with a matrix, into the
// mesh's frame (origin as a point, direction as a direction). On a hit gives
// the distance in units of the direction's length, the world point
// origin + direction x distance, and the face index with its barycentrics.
bool RayIntersectMesh(CMesh* mesh, const Vec3& meshPosition, const Matrix* matrix, const Vec3& rayOrigin,
                      const Vec3& rayDirection, float* distance = nullptr, Vec3* hitPoint = nullptr,
                      uint32_t* faceIndex = nullptr, float* u = nullptr, float* v = nullptr);
// False (min = max = 0) when the mesh has no vertices.
bool ComputeMeshBoundingBox(CMesh* mesh, Vec3* min, Vec3* max);
// The twelve edges of the mesh's box as 24 new points (an axis under 1.0 becomes -0.5 ... 0.5).
void MeshBuildBoxEdgeLines(std::vector<Vec3*>* points, CMesh* mesh);
// The eight corners of the mesh's box and its centre as nine new points.
void MeshBuildBoundPoints(std::vector<Vec3*>* points, Vec3* min, Vec3* max, CMesh* mesh);
