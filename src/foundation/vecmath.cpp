/*
 * Vector and matrix helpers built on the platform math layer. Angles are given in half turns: each
 * is multiplied by kPi before it reaches a platform rotation, so 0.5 is a quarter turn. Most
 * helpers write their result through the out pointer and return it, so calls can be chained.
 * Vec3RelativeToDirection combines Vec3RotateByAngles with MatrixFromDirection, and
 * Vec3RandomDirection draws from g_Random.
 */
#include "foundation/vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/random.h"

using platform::kPi;

Vec3 g_AxisY(0, 1, 0);
Vec3 g_AxisNegY(0, -1, 0);
Vec3 g_AxisZ(0, 0, 1);
Vec3 g_VecZero(0, 0, 0);

// Resets the shared axis globals, which are not const and can be overwritten.
void InitAxisVectors() {
    g_AxisY = Vec3(0, 1, 0);
    g_AxisNegY = Vec3(0, -1, 0);
    g_AxisZ = Vec3(0, 0, 1);
    g_VecZero = Vec3(0, 0, 0);
}

namespace {

Matrix RotationXYZ(float ax, float ay, float az) {
    // Builds the product X · Y · Z in platform::MatrixMultiply's order.
    return platform::MatrixMultiply(
        platform::MatrixMultiply(platform::MatrixRotationX(ax * kPi), platform::MatrixRotationY(ay * kPi)),
        platform::MatrixRotationZ(az * kPi));
}

// acos of a dot product that rounding may have pushed past +-1.
float SafeAcos(float d) { return std::acos(std::clamp(d, -1.0f, 1.0f)); }

}  // namespace

Vec3* Vec3Cross(Vec3* out, const Vec3& a, const Vec3& b) {
    *out = platform::Vec3CrossOf(a, b);
    return out;
}

void Vec3AddXYZ(Vec3* v, float x, float y, float z) { *v += Vec3(x, y, z); }

float Vec3Distance(const Vec3& a, const Vec3& b) { return platform::Vec3Length(a - b); }

Vec3* Vec3SetLength(Vec3* v, float length) {
    *v = platform::Vec3Normalized(*v) * length;
    return v;
}

Vec3* Vec3Centroid(Vec3* out, const Vec3* points, int n) {
    Vec3 sum;
    // An n of 0 or less gives the zero vector.
    for (int i = 0; i < n; ++i) sum += points[i];
    *out = n > 0 ? sum / static_cast<float>(n) : Vec3();
    return out;
}

Vec3* Vec3FaceNormal(Vec3* out, const Vec3* p) {
    *out = platform::Vec3Normalized(platform::Vec3CrossOf(p[1] - p[0], p[2] - p[1]));
    return out;
}

Vec3* Vec3RandomDirection(Vec3* out, float length) {
    // Draws z, y and x in that order from g_Random, each in [-0.5, 0.5]. Reordering the draws
    // changes the values every later g_Random user gets.
    float z = static_cast<float>(g_Random.NextReal() - 0.5);
    float y = static_cast<float>(g_Random.NextReal() - 0.5);
    float x = static_cast<float>(g_Random.NextReal() - 0.5);
    *out = Vec3(x, y, z);
    return Vec3SetLength(out, length);
}

Vec3* Vec3RotateX(Vec3* v, float angle) {
    *v = platform::Vec3TransformNormal(*v, platform::MatrixRotationX(angle * kPi));
    return v;
}

Vec3* Vec3RotateY(Vec3* v, float angle) {
    *v = platform::Vec3TransformNormal(*v, platform::MatrixRotationY(angle * kPi));
    return v;
}

Vec3* Vec3RotateZ(Vec3* v, float angle) {
    *v = platform::Vec3TransformNormal(*v, platform::MatrixRotationZ(angle * kPi));
    return v;
}

Vec3* Vec3RotateByAngles(Vec3* out, const Vec3& v, float ax, float ay, float az) {
    *out = platform::Vec3TransformNormal(v, RotationXYZ(ax, ay, az));
    return out;
}

// Rotates the local vector by the angles, then carries it into the frame MatrixFromDirection
// builds for direction. A null direction keeps just the rotation.
Vec3* Vec3RelativeToDirection(Vec3* v, const Vec3* direction, float ax, float ay, float az) {
    Vec3RotateByAngles(v, *v, ax, ay, az);
    if (direction) {
        Matrix m;
        MatrixFromDirection(&m, *direction, g_VecZero);
        *v = platform::Vec3TransformNormal(*v, m);
    }
    return v;
}

Vec2* Vec2Rotate(Vec2* v, float angle) {
    *v = platform::Vec2TransformCoord(*v, platform::MatrixRotationZ(angle * kPi));
    return v;
}

float Vec2Angle(const Vec2& v) {
    float len = platform::Vec2Length(v);
    if (len == 0) return 0;
    // The result lies in [0, 2) half turns, counterclockwise from +y. (0, 1) gives 0, (-1, 0)
    // gives 0.5, (0, -1) gives 1 and (1, 0) gives 1.5; the zero vector gives 0.
    float a = SafeAcos(v.x / len) / kPi;
    if (v.y <= 0) a = 2 - a;
    a -= 0.5f;
    if (a > 2) a -= 2;
    if (a < 0) a += 2;
    return a;
}

Vec3* Vec3Reflect(Vec3* v, const Vec3& n, float k) {
    float speed = platform::Vec3Length(*v);
    Vec3 d = platform::Vec3Normalized(-*v);
    Vec3 m = platform::Vec3Normalized(n);
    float dm = platform::Vec3Dot(d, m);
    // A vector that does not move against the normal is left unchanged, and null is returned.
    if (dm <= 0) return nullptr;
    *v = platform::Vec3Normalized(m * (2 * dm) - d) * (speed * k);
    return v;
}

bool BoxContainsPoint(const Vec3& p, const Vec3& min, const Vec3& max) {
    // Bounds are inclusive on every axis.
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z && p.z <= max.z;
}

bool IsInViewCone(const Vec3& a, const Vec3& b, float limit) {
    float d = platform::Vec3Dot(platform::Vec3Normalized(a), platform::Vec3Normalized(b));
    // A dot product of 0 or less means 90 degrees or more apart, which is never inside the cone.
    if (d <= 0) return false;
    // Compares the angle in half turns against limit: 0.25 accepts up to 45 degrees.
    return SafeAcos(d) * (1.0f / kPi) <= limit;
}

Matrix* MatrixIdentity(Matrix* out) {
    *out = Matrix();
    return out;
}

Matrix* MatrixTransposeRotation(Matrix* out, const Matrix& m) {
    Matrix r;
    // Only the 3x3 rotation part is transposed. The rest stays as Matrix() gives it, so any
    // translation is dropped.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    *out = r;
    return out;
}

Matrix* MatrixFromAngles(Matrix* out, float ax, float ay, float az, float x, float y, float z) {
    *out = platform::MatrixMultiply(RotationXYZ(ax, ay, az), platform::MatrixTranslation(x, y, z));
    return out;
}

Matrix* MatrixFromDirection(Matrix* out, const Vec3& direction, const Vec3& point) {
    Vec3 f = platform::Vec3Normalized(direction);
    // Right comes from g_AxisY × forward and up from forward × right, each normalized.
    Vec3 r = platform::Vec3Normalized(platform::Vec3CrossOf(g_AxisY, f));
    Vec3 u = platform::Vec3Normalized(platform::Vec3CrossOf(f, r));
    const Vec3 rows[4] = {r, u, f, point};
    Matrix m;
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i].x;
        m.m[i][1] = rows[i].y;
        m.m[i][2] = rows[i].z;
        // Rows 0 to 2 hold right, up and forward with 0 in the last column; row 3 holds the point
        // with 1.
        m.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    *out = m;
    return out;
}

void CalcRelativeDirectionFlags(uint8_t flags[kRelFlagCount], const Vec3& facing, const Vec3& toTarget) {
    // Clears every flag first. More than one flag, or none, can be set.
    std::fill(flags, flags + kRelFlagCount, uint8_t{0});
    Vec3 f = platform::Vec3Normalized(facing);
    Vec3 r = -platform::Vec3Normalized(platform::Vec3CrossOf(f, g_AxisY));
    Vec3 u = platform::Vec3Normalized(platform::Vec3CrossOf(f, r));
    Vec3 t = platform::Vec3Normalized(toTarget);
    float d1 = platform::Vec3Dot(t, f);
    // 0.5 is cos 60 degrees, so each flag means the target lies within 60 degrees of its axis.
    // Example: a target straight ahead gives d1 = 1 and sets only kRelFront.
    if (d1 >= 0.5f) flags[kRelFront] = 1;
    if (d1 <= -0.5f) flags[kRelBehind] = 1;
    // The tighter -0.6 means kRelRightBehind is set only together with kRelBehind.
    if (d1 <= -0.6f) flags[kRelRightBehind] = 1;
    float d2 = platform::Vec3Dot(t, r);
    if (d2 >= 0.5f) flags[kRelRight] = 1;
    if (d2 <= -0.5f) flags[kRelLeft] = 1;
    float d3 = platform::Vec3Dot(t, u);
    if (d3 >= 0.5f) flags[kRelAbove] = 1;
    if (d3 <= -0.5f) flags[kRelBelow] = 1;
}

void QuadBuildVertices(void* vertices, float width, float height, float tu0, float tv0, float tu1, float tv1) {
    // Each vertex is 32 bytes: the position at offset 0 (three floats) and the texture coordinates
    // at 24. Bytes 12 to 23 are left untouched, and the buffer must hold 128 bytes.
    constexpr size_t kStride = 32, kTexOffset = 24;
    const float hw = width / 2, hh = height / 2;
    // The quad is centered on the origin, in the order top-left, top-right, bottom-left,
    // bottom-right, with tu0/tv0 at the top-left.
    const float corners[4][4] = {{-hw, hh, tu0, tv0}, {hw, hh, tu1, tv0}, {-hw, -hh, tu0, tv1}, {hw, -hh, tu1, tv1}};
    unsigned char* base = static_cast<unsigned char*>(vertices);
    for (int i = 0; i < 4; ++i) {
        const float pos[3] = {corners[i][0], corners[i][1], 0.0f};
        std::memcpy(base + i * kStride, pos, sizeof pos);
        std::memcpy(base + i * kStride + kTexOffset, &corners[i][2], 2 * sizeof(float));
    }
}
