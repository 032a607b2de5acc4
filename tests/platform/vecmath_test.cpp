#include "platform/math/vecmath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

using namespace platform;

namespace {

constexpr float kEps = 1e-5f;

void ExpectVec(const Vec3& got, const Vec3& want, float eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectMatrix(const Matrix& got, const Matrix& want, float eps = kEps) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], eps) << "at " << r << "," << c;
}

Matrix Make(std::initializer_list<float> v) {
    Matrix m;
    int i = 0;
    for (float f : v) m.m[i / 4][i % 4] = f, ++i;
    return m;
}

}  // namespace

TEST(PlatformVecmath, NormalisingZeroGivesZero) {
    ExpectVec(Vec3Normalized(Vec3()), Vec3());
    ExpectVec(Vec3Normalized(Vec3(0, 3, 4)), Vec3(0, 0.6f, 0.8f));
}

TEST(PlatformVecmath, RotationsAreLeftHanded) {
    const float q = kPi / 2;
    struct Case {
        Matrix m;
        Vec3 in, out;
    } cases[] = {
        {MatrixRotationX(q), Vec3(0, 1, 0), Vec3(0, 0, 1)},   // y turns to z
        {MatrixRotationY(q), Vec3(0, 0, 1), Vec3(1, 0, 0)},   // z turns to x
        {MatrixRotationZ(q), Vec3(1, 0, 0), Vec3(0, 1, 0)},   // x turns to y
        {MatrixRotationAxis(Vec3(0, 2, 0), q), Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {MatrixRotationAxis(Vec3(1, 0, 0), q), Vec3(0, 1, 0), Vec3(0, 0, 1)},
    };
    for (const Case& c : cases) ExpectVec(Vec3TransformCoord(c.in, c.m), c.out);
}

TEST(PlatformVecmath, YawPitchRollIsRollThenPitchThenYaw) {
    float yaw = 0.3f, pitch = -0.7f, roll = 1.1f;
    Matrix want = MatrixMultiply(MatrixMultiply(MatrixRotationZ(roll), MatrixRotationX(pitch)), MatrixRotationY(yaw));
    ExpectMatrix(MatrixRotationYawPitchRoll(yaw, pitch, roll), want);
    // Known value: yaw of a quarter turn maps forward z to x.
    ExpectVec(Vec3TransformCoord(Vec3(0, 0, 1), MatrixRotationYawPitchRoll(kPi / 2, 0, 0)), Vec3(1, 0, 0));
}

TEST(PlatformVecmath, MultiplyTranslateScaleTranspose) {
    Matrix m = MatrixMultiply(MatrixScaling(2, 3, 4), MatrixTranslation(1, 2, 3));
    ExpectVec(Vec3TransformCoord(Vec3(1, 1, 1), m), Vec3(3, 5, 7));
    ExpectVec(Vec3TransformNormal(Vec3(1, 1, 1), m), Vec3(2, 3, 4));
    Vec4 h = Vec3Transform(Vec3(1, 1, 1), m);
    EXPECT_FLOAT_EQ(h.w, 1);
    Matrix t = MatrixTranspose(MatrixTranslation(5, 6, 7));
    EXPECT_FLOAT_EQ(t.m[0][3], 5);
    EXPECT_FLOAT_EQ(t.m[2][3], 7);
    Vec2 p = Vec2TransformCoord(Vec2(1, 2), MatrixTranslation(10, 20, 30));
    EXPECT_FLOAT_EQ(p.x, 11);
    EXPECT_FLOAT_EQ(p.y, 22);
}

TEST(PlatformVecmath, InverseAndSingular) {
    Matrix m = MatrixMultiply(MatrixMultiply(MatrixRotationYawPitchRoll(0.4f, 0.2f, -0.9f), MatrixScaling(2, 0.5f, 3)),
                              MatrixTranslation(4, -5, 6));
    Matrix inv;
    float det = 0;
    ASSERT_TRUE(MatrixInverse(m, inv, &det));
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    ExpectMatrix(MatrixMultiply(m, inv), Matrix(), 1e-5f);

    Matrix p = MatrixPerspectiveFovLH(kPi / 4, 4.0f / 3, 0.1f, 5000);
    ASSERT_TRUE(MatrixInverse(p, inv));
    ExpectMatrix(MatrixMultiply(p, inv), Matrix(), 1e-4f);

    Matrix sing = MatrixScaling(1, 0, 1);
    sing.m[0][1] = 7;  // not left as identity by the failure
    EXPECT_FALSE(MatrixInverse(sing, inv, &det));
    EXPECT_EQ(det, 0);
    ExpectMatrix(inv, Matrix());
}

TEST(PlatformVecmath, ProjectionMatricesHaveDirect3DValues) {
    // fov 90 degrees, aspect 2: y scale 1, x scale 0.5; depth 0..1 between the clip planes.
    Matrix p = MatrixPerspectiveFovLH(kPi / 2, 2, 1, 11);
    ExpectMatrix(p, Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}));
    EXPECT_NEAR(Vec3TransformCoord(Vec3(0, 0, 1), p).z, 0, kEps);
    EXPECT_NEAR(Vec3TransformCoord(Vec3(0, 0, 11), p).z, 1, kEps);

    ExpectMatrix(MatrixOrthoLH(4, 2, 1, 5), Make({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.25f, 1}));
    Matrix oc = MatrixOrthoOffCenterLH(0, 640, 480, 0, 0, 1);  // screen-style: y down
    ExpectVec(Vec3TransformCoord(Vec3(0, 0, 0), oc), Vec3(-1, 1, 0));
    ExpectVec(Vec3TransformCoord(Vec3(640, 480, 1), oc), Vec3(1, -1, 1));
}

TEST(PlatformVecmath, LookAtLH) {
    Matrix v = MatrixLookAtLH(Vec3(0, 0, -10), Vec3(0, 0, 0), Vec3(0, 1, 0));
    ExpectMatrix(v, MatrixTranslation(0, 0, 10));
    // Looking along +x from the origin: the world x axis becomes view depth, world -z goes right.
    Matrix w = MatrixLookAtLH(Vec3(0, 0, 0), Vec3(5, 0, 0), Vec3(0, 1, 0));
    ExpectVec(Vec3TransformCoord(Vec3(3, 0, 0), w), Vec3(0, 0, 3));
    ExpectVec(Vec3TransformCoord(Vec3(0, 0, -1), w), Vec3(1, 0, 0));
}

TEST(PlatformVecmath, ProjectAndUnprojectRoundTrip) {
    Viewport vp;  // 640 x 480, depth 0..1
    Matrix proj = MatrixPerspectiveFovLH(kPi / 4, 640.0f / 480, 0.1f, 5000);
    Matrix view = MatrixLookAtLH(Vec3(0, 0, -10), Vec3(0, 0, 0), Vec3(0, 1, 0));
    Matrix world;
    Vec3 s = Vec3Project(Vec3(0, 0, 0), vp, proj, view, world);
    EXPECT_NEAR(s.x, 320, 1e-3f);
    EXPECT_NEAR(s.y, 240, 1e-3f);
    EXPECT_GT(s.z, 0);
    EXPECT_LT(s.z, 1);
    // Up in the world is up on screen (smaller y).
    EXPECT_LT(Vec3Project(Vec3(0, 1, 0), vp, proj, view, world).y, 240);
    EXPECT_GT(Vec3Project(Vec3(1, 0, 0), vp, proj, view, world).x, 320);

    Vec3 pts[] = {Vec3(1, 2, 3), Vec3(-4, 0.5f, 20), Vec3(0, -1, -5)};
    for (const Vec3& p : pts) {
        Vec3 sp = Vec3Project(p, vp, proj, view, MatrixTranslation(1, 0, 0));
        ExpectVec(Vec3Unproject(sp, vp, proj, view, MatrixTranslation(1, 0, 0)), p, 2e-3f);
    }
    // A viewport with an offset shifts the screen point.
    Viewport off = vp;
    off.x = 100;
    off.y = 50;
    Vec3 so = Vec3Project(Vec3(0, 0, 0), off, proj, view, world);
    EXPECT_NEAR(so.x, 420, 1e-3f);
    EXPECT_NEAR(so.y, 290, 1e-3f);
}

TEST(PlatformVecmath, IntersectTriangleTwoSidedEdgesInside) {
    const Vec3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    float u = -1, v = -1, t = -1;
    // From the front and from the back.
    ASSERT_TRUE(IntersectTriangle(p0, p1, p2, Vec3(0.25f, 0.25f, -2), Vec3(0, 0, 1), &u, &v, &t));
    EXPECT_NEAR(u, 0.25f, kEps);
    EXPECT_NEAR(v, 0.25f, kEps);
    EXPECT_NEAR(t, 2, kEps);
    ASSERT_TRUE(IntersectTriangle(p0, p1, p2, Vec3(0.25f, 0.25f, 4), Vec3(0, 0, -2), &u, &v, &t));
    EXPECT_NEAR(t, 2, kEps);  // in units of the direction's length

    struct Case {
        Vec3 origin;
        bool hit;
    } cases[] = {
        {Vec3(0, 0, -1), true},        // a vertex
        {Vec3(0.5f, 0.5f, -1), true},  // the hypotenuse
        {Vec3(0.5f, 0, -1), true},     // an edge
        {Vec3(0.6f, 0.6f, -1), false},
        {Vec3(-0.01f, 0.5f, -1), false},
        {Vec3(0.25f, 0.25f, 1), false},  // triangle behind the origin
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntersectTriangle(p0, p1, p2, c.origin, Vec3(0, 0, 1), nullptr, nullptr, nullptr), c.hit)
            << c.origin.x << "," << c.origin.y << "," << c.origin.z;
    // Parallel rays and degenerate triangles never hit.
    EXPECT_FALSE(IntersectTriangle(p0, p1, p2, Vec3(0.2f, 0.2f, 0), Vec3(1, 0, 0), &u, &v, &t));
    EXPECT_FALSE(IntersectTriangle(p0, p1, p1, Vec3(0.2f, 0, -1), Vec3(0, 0, 1), &u, &v, &t));
}

// A wall of quads (two triangles each) is closed: every ray at a point of it,
// however close to the seams between its triangles or to the corners they
// share, and from whatever side, distance and angle, strikes a triangle.
TEST(PlatformVecmath, IntersectTriangleLeavesNoGapBetweenFacesSharingAnEdge) {
    // Cells 8 wide and 12 high in the plane z = 40, from x = -16 to 16, each
    // a fan of two triangles round its first corner.
    std::vector<std::array<Vec3, 3>> faces;
    for (float x0 = -16; x0 < 16; x0 += 8) {
        const Vec3 q[4] = {{x0, 0, 40}, {x0, 12, 40}, {x0 + 8, 12, 40}, {x0 + 8, 0, 40}};
        faces.push_back({q[0], q[1], q[2]});
        faces.push_back({q[0], q[2], q[3]});
    }
    std::mt19937 rng(40);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float offsets[] = {0.0f, 1e-8f, -5.2e-8f, 2.08e-7f, -1e-6f, 1e-5f, -1e-3f};
    int misses = 0;
    for (int i = 0; i < 20000; ++i) {
        // A point on a seam: a cell's side, a diagonal, or a shared corner,
        // moved off it by a hair.
        const float x0 = -8.0f + 8.0f * float(i % 3), y = 12.0f * unit(rng);
        Vec3 at;
        switch (i % 3) {
            case 0: at = Vec3(x0, y, 40); break;                           // the side x = x0
            case 1: at = Vec3(x0 - 8 + 8 * (y / 12), y, 40); break;       // the diagonal
            default: at = Vec3(x0, (i / 3) % 2 ? 0.5f : 11.5f, 40); break;  // near a corner
        }
        at.x += offsets[size_t(i) % std::size(offsets)];
        at.y += offsets[size_t(i / 7) % std::size(offsets)];
        // From either side, at any distance, at any angle.
        Vec3 dir(unit(rng) - 0.5f, unit(rng) - 0.5f, i % 2 ? 1.0f : -1.0f);
        if (i % 5 == 0) dir = Vec3(offsets[size_t(i / 5) % std::size(offsets)], 0, dir.z);
        const float distance = 0.5f + 50.0f * unit(rng);
        const Vec3 origin = at - dir * distance;
        bool hit = false;
        for (const auto& f : faces)
            hit = hit || IntersectTriangle(f[0], f[1], f[2], origin, dir, nullptr, nullptr, nullptr);
        if (!hit && ++misses <= 5)
            ADD_FAILURE() << "missed (" << at.x << ", " << at.y << ") from (" << origin.x << ", " << origin.y << ", "
                          << origin.z << ") along (" << dir.x << ", " << dir.y << ", " << dir.z << ")";
    }
    EXPECT_EQ(misses, 0);
}

// Rays at grazing angles to long thin faces, against a reference worked
// out in long double from the same float corners, origin and direction:
// whatever the face's shape and the order of its corners, every ray at more
// than a few millionths of a radian to the plane hits where the reference
// does and misses where it does.
TEST(PlatformVecmath, IntersectTriangleAgreesWithAReferenceAtGrazingAnglesOnThinFaces) {
    using LD = long double;
    struct V {
        LD x, y, z;
    };
    auto ld = [](const Vec3& a) { return V{a.x, a.y, a.z}; };
    auto sub = [](const V& a, const V& b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](const V& a, const V& b) {
        return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    struct Shape {
        float length, width;
    } shapes[] = {{40, 4}, {40, 0.4f}, {40, 0.04f}, {40, 0.004f}, {80, 0.08f}, {4, 4}};
    const double angles[] = {1e-5, 3e-5, 1e-4, 3e-4, 1e-3, 1e-2, 0.1, 1.0};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int wrong = 0, hits = 0, misses = 0, unsettled = 0;
    for (const Shape& shape : shapes)
        for (double angle : angles)
            for (int i = 0; i < 400; ++i) {
                // A strip's half (a right triangle, long and thin) in a floor,
                // or in a plane turned every way, away from the origin.
                Vec3 a(1, 0, 0), b(0, 0, 1), normal(0, 1, 0);
                if (i % 2) {
                    const Vec3 r = Vec3Normalized(Vec3(float(unit(rng) - 0.5), float(unit(rng) - 0.5),
                                                      float(unit(rng) - 0.5)));
                    normal = r;
                    a = Vec3Normalized(Vec3CrossOf(r, std::fabs(r.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0)));
                    b = Vec3CrossOf(r, a);
                }
                const Vec3 base(13.7f, 2.5f, -21.3f);
                Vec3 q[3] = {base, base + a * shape.length, base + a * shape.length + b * shape.width};
                if (i % 4 >= 2) q[2] = base + b * shape.width;  // the right angle at the first corner
                // Any corner first: the sharp one, the right angle, the other.
                const int first = (i / 4) % 3;
                const Vec3 p0 = q[first], p1 = q[(first + 1) % 3], p2 = q[(first + 2) % 3];
                // At a point in or near the face, from any side along the plane.
                const double tu = unit(rng) * 1.2 - 0.1, tv = unit(rng) * 1.2 - 0.1;
                const Vec3 at = p0 + (p1 - p0) * float(tu) + (p2 - p0) * float(tv);
                const double phi = unit(rng) * 6.283185307179586;
                const double side = i % 3 ? 1.0 : -1.0;
                Vec3 dir;
                for (int k = 0; k < 3; ++k)
                    (&dir.x)[k] = float(std::cos(angle) * (std::cos(phi) * (&a.x)[k] + std::sin(phi) * (&b.x)[k]) +
                                        side * std::sin(angle) * (&normal.x)[k]);
                const Vec3 origin = at - dir * float(1.0 + 60.0 * unit(rng));

                // The reference, from the rounded values the test is given.
                const V o = ld(origin), d = ld(dir), v0 = ld(p0), e1 = sub(ld(p1), v0), e2 = sub(ld(p2), v0);
                const V n = cross(e1, e2);
                const LD nd = dot(n, d), nn = dot(n, n);
                const LD sine = std::fabs(nd) / std::sqrt(nn * dot(d, d));
                const LD t = dot(n, sub(v0, o)) / nd;
                const V rel = sub(V{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z}, v0);
                const LD u = dot(cross(rel, e2), n) / nn, v = dot(cross(e1, rel), n) / nn;
                const LD inside = std::min({u, v, 1 - u - v});
                if (sine < 4e-6L || std::fabs(inside) < 1e-6L || t <= 0) {
                    ++unsettled;  // too close to the plane or to an edge to tell
                    continue;
                }
                const bool want = inside > 0;
                float gu = -1, gv = -1, gt = -1;
                const bool got = IntersectTriangle(p0, p1, p2, origin, dir, &gu, &gv, &gt);
                (want ? hits : misses) += 1;
                bool ok = got == want;
                if (ok && got)
                    ok = std::fabs(gt - double(t)) <= 1e-5 * double(t) && std::fabs(gu - double(u)) <= 1e-5 &&
                         std::fabs(gv - double(v)) <= 1e-5;
                if (!ok && ++wrong <= 10)
                    ADD_FAILURE() << shape.length << " x " << shape.width << " face, corner " << first << ", "
                                  << angle << " rad: " << (got ? "hit" : "missed") << " (t " << gt << ", u " << gu
                                  << ", v " << gv << "), the reference " << (want ? "hits" : "misses") << " (t "
                                  << double(t) << ", u " << double(u) << ", v " << double(v) << ")";
            }
    EXPECT_EQ(wrong, 0) << "of " << hits << " hits and " << misses << " misses";
    EXPECT_GT(hits, 5000);
    EXPECT_GT(misses, 5000);
    EXPECT_LT(unsettled, (hits + misses) / 50);
}

// Faces whose corners lie on one line, give or take their rounding, have no
// plane to hit, whatever the ray.
TEST(PlatformVecmath, IntersectTriangleMissesFacesWithoutArea) {
    const Vec3 faces[][3] = {
        {{13.7f, 2.5f, -21.3f}, {53.7f, 2.5f, -21.3f}, {33.7f, 2.500001f, -21.3f}},
        {{0, 0, 0}, {40, 0, 0}, {80, 0, 0}},
        {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}},
    };
    const Vec3 dirs[] = {{0, -1, 0}, {0, 0, 1}, {0.3f, -0.9f, 0.1f}};
    for (const auto& f : faces)
        for (const Vec3& d : dirs) {
            const Vec3 mid = (f[0] + f[1] + f[2]) * (1.0f / 3);
            EXPECT_FALSE(IntersectTriangle(f[0], f[1], f[2], mid - d * 5, d, nullptr, nullptr, nullptr))
                << f[1].x << " " << d.x << "," << d.y << "," << d.z;
        }
}

TEST(PlatformVecmath, BoundingBoxOverStridedVertices) {
    struct Vertex {
        Vec3 pos;
        float extra[5];
    } verts[3] = {{Vec3(1, -2, 3), {}}, {Vec3(-4, 5, 0), {}}, {Vec3(2, 0, -6), {}}};
    Vec3 mn, mx;
    ComputeBoundingBox(&verts[0].pos, 3, sizeof(Vertex), mn, mx);
    ExpectVec(mn, Vec3(-4, -2, -6));
    ExpectVec(mx, Vec3(2, 5, 3));
    ComputeBoundingBox(&verts[0].pos, 0, sizeof(Vertex), mn, mx);
    ExpectVec(mn, Vec3());
    ExpectVec(mx, Vec3());
}

TEST(PlatformVecmath, HermiteLerpPlane) {
    Vec3 a(1, 2, 3), b(5, 6, 7), z;
    ExpectVec(Vec3Hermite(a, z, b, z, 0), a);
    ExpectVec(Vec3Hermite(a, z, b, z, 1), b);
    ExpectVec(Vec3Hermite(a, z, b, z, 0.5f), Vec3(3, 4, 5));  // zero tangents: symmetric ease
    ExpectVec(Vec3Hermite(Vec3(), Vec3(1, 0, 0), Vec3(), z, 0.5f), Vec3(0.125f, 0, 0));
    ExpectVec(Vec3Lerp(a, b, 0.25f), Vec3(2, 3, 4));
    Plane p = PlaneFromPoints(Vec3(0, 2, 0), Vec3(1, 2, 0), Vec3(0, 2, 1));
    EXPECT_NEAR(PlaneDotCoord(p, Vec3(7, 5, -3)), -3, kEps);  // normal (1,0,0)x(0,0,1) = (0,-1,0)
}
