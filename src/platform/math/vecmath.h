// Vector and matrix types and the Direct3D-style math the game is written
// against: left-handed axes (x right, y up, z forward), row vectors (a point
// is transformed as v * M, translation in the fourth row), angles in radians
// at this level, depth 0..1 projections. Normalising a zero vector gives zero.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace platform {

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    friend Vec3 operator+(Vec3 a, const Vec3& b) { return a += b; }
    friend Vec3 operator-(Vec3 a, const Vec3& b) { return a -= b; }
    friend Vec3 operator*(Vec3 a, float s) { return a *= s; }
    friend Vec3 operator*(float s, Vec3 a) { return a *= s; }
    friend Vec3 operator/(Vec3 a, float s) { return a /= s; }
    friend Vec3 operator-(const Vec3& a) { return Vec3(-a.x, -a.y, -a.z); }
    friend bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    friend bool operator!=(const Vec3& a, const Vec3& b) { return !(a == b); }
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// m[row][col]; the layout of D3DXMATRIX (_11 = m[0][0], _41.._43 translation).
struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float* operator[](int r) { return m[r]; }
    const float* operator[](int r) const { return m[r]; }
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 640, height = 480;
    float minZ = 0, maxZ = 1;
};

struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
};

constexpr float kPi = 3.1415927f;

inline float Vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Vec3CrossOf(const Vec3& a, const Vec3& b) {
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Vec3Length(const Vec3& v) { return std::sqrt(Vec3Dot(v, v)); }
inline float Vec3LengthSq(const Vec3& v) { return Vec3Dot(v, v); }
inline Vec3 Vec3Normalized(const Vec3& v) {
    float l = Vec3Length(v);
    return l > 0 ? v / l : Vec3();
}
inline float Vec2Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

Matrix MatrixMultiply(const Matrix& a, const Matrix& b);  // a then b (row vectors)
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
Matrix MatrixRotationX(float radians);
Matrix MatrixRotationY(float radians);
Matrix MatrixRotationZ(float radians);
Matrix MatrixRotationAxis(const Vec3& axis, float radians);
Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);
Matrix MatrixTranspose(const Matrix& m);
// False (and identity) when the matrix is singular.
bool MatrixInverse(const Matrix& m, Matrix& out, float* determinant = nullptr);
Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf);
Matrix MatrixOrthoLH(float w, float h, float zn, float zf);
Matrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);

Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m);   // w-divided
Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m);  // no translation
Vec4 Vec3Transform(const Vec3& v, const Matrix& m);
Vec2 Vec2TransformCoord(const Vec2& v, const Matrix& m);
// World point -> screen x, y and depth z over the viewport.
Vec3 Vec3Project(const Vec3& v, const Viewport& vp, const Matrix& proj, const Matrix& view, const Matrix& world);
Vec3 Vec3Unproject(const Vec3& v, const Viewport& vp, const Matrix& proj, const Matrix& view, const Matrix& world);

inline bool Vec3IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Two-sided ray/triangle test (edges count as inside). On a hit gives the
// distance t in units of the direction's length and barycentrics u, v
// (the hit is p0 + u (p1 - p0) + v (p2 - p0)). A ray with a non-finite
// origin or direction, a face without area and a ray along the face's
// plane (within 2e-6 radians of it, whatever the face's shape) hit nothing;
// so does a hit whose distance overflows.
bool IntersectTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& origin, const Vec3& dir, float* u,
                       float* v, float* t);

void ComputeBoundingBox(const Vec3* points, uint32_t count, uint32_t strideBytes, Vec3& min, Vec3& max);

// A ray direction's components inverted, 0 for a component that is 0: what
// IntersectBox takes, worked out once for a ray tested against many boxes.
inline Vec3 RayInverse(const Vec3& dir) {
    return Vec3(dir.x != 0 ? 1.0f / dir.x : 0, dir.y != 0 ? 1.0f / dir.y : 0, dir.z != 0 ? 1.0f / dir.z : 0);
}
// Entry distance of the ray into the box mn..mx, in units of the
// direction's length (0 from inside it); false when it misses. An axis the
// ray does not move along only checks the origin. `inv` is RayInverse(dir).
inline bool IntersectBox(const Vec3& mn, const Vec3& mx, const Vec3& origin, const Vec3& dir, const Vec3& inv,
                         float* entry) {
    float tmin = 0, tmax = std::numeric_limits<float>::infinity();
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float iv[3] = {inv.x, inv.y, inv.z};
    const float lo[3] = {mn.x, mn.y, mn.z};
    const float hi[3] = {mx.x, mx.y, mx.z};
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        float t0 = (lo[a] - o[a]) * iv[a], t1 = (hi[a] - o[a]) * iv[a];
        if (t0 > t1) std::swap(t0, t1);
        tmin = std::fmax(tmin, t0);
        tmax = std::fmin(tmax, t1);
        if (tmin > tmax) return false;
    }
    *entry = tmin;
    return true;
}

// Hermite spline between p1 (tangent t1) and p2 (tangent t2) at s in 0..1.
Vec3 Vec3Hermite(const Vec3& p1, const Vec3& t1, const Vec3& p2, const Vec3& t2, float s);
Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float s);
// Plane through three points (normal (p1 - p0) x (p2 - p0), normalised) and the signed distance of a point.
Plane PlaneFromPoints(const Vec3& p0, const Vec3& p1, const Vec3& p2);
inline float PlaneDotCoord(const Plane& p, const Vec3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

}  // namespace platform
