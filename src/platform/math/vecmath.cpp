// Direct3D-convention math: left-handed, row vectors (v * M), depth 0..1.
#include "platform/math/vecmath.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

namespace platform {

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

Matrix MatrixTranslation(float x, float y, float z) {
    Matrix out;
    out.m[3][0] = x;
    out.m[3][1] = y;
    out.m[3][2] = z;
    return out;
}

Matrix MatrixScaling(float x, float y, float z) {
    Matrix out;
    out.m[0][0] = x;
    out.m[1][1] = y;
    out.m[2][2] = z;
    return out;
}

Matrix MatrixRotationX(float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    Matrix out;
    out.m[1][1] = c;
    out.m[1][2] = s;
    out.m[2][1] = -s;
    out.m[2][2] = c;
    return out;
}

Matrix MatrixRotationY(float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    Matrix out;
    out.m[0][0] = c;
    out.m[0][2] = -s;
    out.m[2][0] = s;
    out.m[2][2] = c;
    return out;
}

Matrix MatrixRotationZ(float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    Matrix out;
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

Matrix MatrixRotationAxis(const Vec3& axis, float radians) {
    Vec3 n = Vec3Normalized(axis);
    float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    Matrix out;
    out.m[0][0] = t * n.x * n.x + c;
    out.m[0][1] = t * n.x * n.y + s * n.z;
    out.m[0][2] = t * n.x * n.z - s * n.y;
    out.m[1][0] = t * n.x * n.y - s * n.z;
    out.m[1][1] = t * n.y * n.y + c;
    out.m[1][2] = t * n.y * n.z + s * n.x;
    out.m[2][0] = t * n.x * n.z + s * n.y;
    out.m[2][1] = t * n.y * n.z - s * n.x;
    out.m[2][2] = t * n.z * n.z + c;
    return out;
}

// Roll about z first, then pitch about x, then yaw about y.
Matrix MatrixRotationYawPitchRoll(float yaw, float pitch, float roll) {
    return MatrixMultiply(MatrixMultiply(MatrixRotationZ(roll), MatrixRotationX(pitch)), MatrixRotationY(yaw));
}

Matrix MatrixTranspose(const Matrix& m) {
    Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = m.m[c][r];
    return out;
}

bool MatrixInverse(const Matrix& src, Matrix& out, float* determinant) {
    // Cofactor expansion through the 2x2 sub-determinants of the top and bottom row pairs.
    const float(*m)[4] = src.m;
    float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (determinant) *determinant = det;
    if (det == 0 || !std::isfinite(det)) {
        out = Matrix();
        return false;
    }
    float inv = 1.0f / det;
    Matrix r;
    r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
    r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
    r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
    r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
    r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
    r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
    r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
    r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
    r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
    r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
    r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
    r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
    r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
    r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
    r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
    r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
    out = r;
    return true;
}

Matrix MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up) {
    Vec3 z = Vec3Normalized(at - eye);
    Vec3 x = Vec3Normalized(Vec3CrossOf(up, z));
    Vec3 y = Vec3CrossOf(z, x);
    Matrix out;
    out.m[0][0] = x.x; out.m[0][1] = y.x; out.m[0][2] = z.x;
    out.m[1][0] = x.y; out.m[1][1] = y.y; out.m[1][2] = z.y;
    out.m[2][0] = x.z; out.m[2][1] = y.z; out.m[2][2] = z.z;
    out.m[3][0] = -Vec3Dot(x, eye);
    out.m[3][1] = -Vec3Dot(y, eye);
    out.m[3][2] = -Vec3Dot(z, eye);
    return out;
}

Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf) {
    float ys = 1.0f / std::tan(fovY * 0.5f);
    float xs = ys / aspect;
    Matrix out;
    out.m[0][0] = xs;
    out.m[1][1] = ys;
    out.m[2][2] = zf / (zf - zn);
    out.m[2][3] = 1;
    out.m[3][2] = -zn * zf / (zf - zn);
    out.m[3][3] = 0;
    return out;
}

Matrix MatrixOrthoLH(float w, float h, float zn, float zf) {
    Matrix out;
    out.m[0][0] = 2 / w;
    out.m[1][1] = 2 / h;
    out.m[2][2] = 1 / (zf - zn);
    out.m[3][2] = zn / (zn - zf);
    return out;
}

Matrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
    Matrix out;
    out.m[0][0] = 2 / (r - l);
    out.m[1][1] = 2 / (t - b);
    out.m[2][2] = 1 / (zf - zn);
    out.m[3][0] = (l + r) / (l - r);
    out.m[3][1] = (t + b) / (b - t);
    out.m[3][2] = zn / (zn - zf);
    return out;
}

Vec4 Vec3Transform(const Vec3& v, const Matrix& m) {
    return Vec4(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2],
                v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3]);
}

// A point on the plane w = 0 (the camera plane of a projection) has no finite
// image; it divides to infinities as in Direct3D, which every on-screen test rejects.
Vec3 Vec3TransformCoord(const Vec3& v, const Matrix& m) {
    Vec4 h = Vec3Transform(v, m);
    return Vec3(h.x / h.w, h.y / h.w, h.z / h.w);
}

Vec3 Vec3TransformNormal(const Vec3& v, const Matrix& m) {
    return Vec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

Vec2 Vec2TransformCoord(const Vec2& v, const Matrix& m) {
    Vec3 p = Vec3TransformCoord(Vec3(v.x, v.y, 0), m);
    return Vec2(p.x, p.y);
}

Vec3 Vec3Project(const Vec3& v, const Viewport& vp, const Matrix& proj, const Matrix& view, const Matrix& world) {
    Vec3 c = Vec3TransformCoord(v, MatrixMultiply(MatrixMultiply(world, view), proj));
    return Vec3(static_cast<float>(vp.x) + (1 + c.x) * static_cast<float>(vp.width) * 0.5f,
                static_cast<float>(vp.y) + (1 - c.y) * static_cast<float>(vp.height) * 0.5f,
                vp.minZ + c.z * (vp.maxZ - vp.minZ));
}

static float SafeRatio(float num, float den) { return den != 0 ? num / den : 0.0f; }

Vec3 Vec3Unproject(const Vec3& v, const Viewport& vp, const Matrix& proj, const Matrix& view, const Matrix& world) {
    Matrix inv;
    MatrixInverse(MatrixMultiply(MatrixMultiply(world, view), proj), inv);
    Vec3 c(2 * SafeRatio(v.x - static_cast<float>(vp.x), static_cast<float>(vp.width)) - 1,
           1 - 2 * SafeRatio(v.y - static_cast<float>(vp.y), static_cast<float>(vp.height)),
           SafeRatio(v.z - vp.minZ, vp.maxZ - vp.minZ));
    return Vec3TransformCoord(c, inv);
}

bool IntersectTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& origin, const Vec3& dir, float* u,
                       float* v, float* t) {
    // NaN would pass every rejection below.
    if (!Vec3IsFinite(origin) || !Vec3IsFinite(dir)) return false;
    // In double: for a long thin face the float cross products would leave
    // little but rounding at the grazing angles a level's floor is shot at.
    const double e1[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
    const double e2[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const double l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2], l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double ld = double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z;
    const double dn = dir.x * n[0] + dir.y * n[1] + dir.z * n[2];
    // A face without area (corners on one line, give or take the rounding
    // of their coordinates) has no plane to hit; a "hit" from it lands
    // anywhere.
    constexpr double kTol = 2e-6;  // about 16 float roundings
    double scale = 0;
    for (const Vec3* p : {&p0, &p1, &p2})
        scale = std::fmax(scale, std::fmax(std::fabs(p->x), std::fmax(std::fabs(p->y), std::fabs(p->z))));
    const double area = std::fmax(kTol * std::sqrt(l1 * l2), 4 * 1.1920929e-7 * scale * (std::sqrt(l1) + std::sqrt(l2)));
    if (!(nn > area * area)) return false;
    // A ray along the face's plane hits nothing. That is the ray's angle to
    // the plane alone (the sine of it is |dir . n| / |dir| |n|), whatever the
    // face's shape: a long thin face is as solid as a square one.
    if (!(dn * dn > kTol * kTol * ld * nn)) return false;
    // Whether the ray passes inside is decided watertight: the corners are
    // taken relative to the origin and sheared so that the ray runs along
    // one axis, all in double, and each edge's side test is computed from
    // that edge's two corners alone. Two faces sharing an edge then see the
    // same number with opposite signs, so a ray through a seam (a wall of
    // many triangles crossed exactly on the line between two of them) hits
    // at least one of them instead of slipping between both.
    const double d[3] = {dir.x, dir.y, dir.z};
    int kz = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(d[k]) > std::fabs(d[kz])) kz = k;
    int kx = (kz + 1) % 3, ky = (kx + 1) % 3;
    if (d[kz] < 0) std::swap(kx, ky);  // keeps the winding, so the signs agree between faces
    const double sx = d[kx] / d[kz], sy = d[ky] / d[kz], sz = 1.0 / d[kz];
    struct Sheared {
        double x, y, z;
    };
    auto shear = [&](const Vec3& p) {
        const double q[3] = {double(p.x) - origin.x, double(p.y) - origin.y, double(p.z) - origin.z};
        return Sheared{q[kx] - sx * q[kz], q[ky] - sy * q[kz], sz * q[kz]};
    };
    const Sheared a = shear(p0), b = shear(p1), c = shear(p2);
    const double wa = c.x * b.y - c.y * b.x;  // the side of edge b-c: the weight of p0
    const double wb = a.x * c.y - a.y * c.x;  // edge c-a: p1
    const double wc = b.x * a.y - b.y * a.x;  // edge a-b: p2
    if ((wa < 0 || wb < 0 || wc < 0) && (wa > 0 || wb > 0 || wc > 0)) return false;
    const double sum = wa + wb + wc;
    if (sum == 0) return false;
    const double dist = (wa * a.z + wb * b.z + wc * c.z) / sum;
    if (!(dist >= 0 && dist <= std::numeric_limits<float>::max())) return false;  // behind the origin, or overflowed
    if (u) *u = float(wb / sum);
    if (v) *v = float(wc / sum);
    if (t) *t = float(dist);
    return true;
}

void ComputeBoundingBox(const Vec3* points, uint32_t count, uint32_t strideBytes, Vec3& min, Vec3& max) {
    min = max = Vec3();
    if (!points || count == 0) return;
    // Positions sit inside vertex records of any stride, so read them byte-wise.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(points);
    for (uint32_t i = 0; i < count; ++i, p += strideBytes) {
        Vec3 q;
        std::memcpy(&q, p, sizeof q);
        if (i == 0) {
            min = max = q;
            continue;
        }
        min = Vec3(std::fmin(min.x, q.x), std::fmin(min.y, q.y), std::fmin(min.z, q.z));
        max = Vec3(std::fmax(max.x, q.x), std::fmax(max.y, q.y), std::fmax(max.z, q.z));
    }
}

}  // namespace platform

namespace platform {

Vec3 Vec3Hermite(const Vec3& p1, const Vec3& t1, const Vec3& p2, const Vec3& t2, float s) {
    float s2 = s * s, s3 = s2 * s;
    float h1 = 2 * s3 - 3 * s2 + 1, h2 = s3 - 2 * s2 + s, h3 = -2 * s3 + 3 * s2, h4 = s3 - s2;
    return p1 * h1 + t1 * h2 + p2 * h3 + t2 * h4;
}

Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float s) { return a + (b - a) * s; }

Plane PlaneFromPoints(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 n = Vec3Normalized(Vec3CrossOf(p1 - p0, p2 - p0));
    Plane p;
    p.a = n.x;
    p.b = n.y;
    p.c = n.z;
    p.d = -Vec3Dot(n, p0);
    return p;
}

}  // namespace platform
