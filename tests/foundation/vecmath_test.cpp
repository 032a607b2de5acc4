/*
 * Checks the vector and matrix helpers: axis constants, in-place arithmetic that returns its
 * output pointer, and the draw order of the random direction against g_Random. It also covers
 * rotations whose angles are multiples of pi, direction-relative transforms and flags, reflection,
 * box and view-cone tests, matrix builders, quad vertex layout and the pointer helpers. Vectors
 * are compared per component within a tolerance through ExpectVec. Where the platform:: vector and
 * matrix functions give an independent answer, results are cross-checked against them.
 */
#include "foundation/vecmath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "foundation/random.h"

namespace {

// This is an absolute tolerance per component, suited to the unit-sized values used here. Checks
// with large coordinates pass a looser eps of their own.
constexpr float kEps = 1e-5f;

void ExpectVec(const Vec3& got, const Vec3& want, float eps = kEps) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

}  // namespace

// The axis globals already hold their values before InitAxisVectors runs, and calling it leaves
// them the same.
TEST(Vecmath, AxisConstantsHoldBeforeAndAfterInit) {
    ExpectVec(g_AxisY, Vec3(0, 1, 0));
    InitAxisVectors();
    ExpectVec(g_AxisY, Vec3(0, 1, 0));
    ExpectVec(g_AxisNegY, Vec3(0, -1, 0));
    ExpectVec(g_AxisZ, Vec3(0, 0, 1));
    ExpectVec(g_VecZero, Vec3());
}

TEST(Vecmath, BasicArithmetic) {
    Vec3 c;
    // The helpers write through the first argument and return that same pointer, so the calls
    // below can be nested inside ExpectVec.
    EXPECT_EQ(Vec3Cross(&c, Vec3(1, 0, 0), Vec3(0, 1, 0)), &c);
    ExpectVec(c, Vec3(0, 0, 1));
    Vec3 v(1, 2, 3);
    Vec3AddXYZ(&v, 1, -2, 0.5f);
    ExpectVec(v, Vec3(2, 0, 3.5f));
    EXPECT_FLOAT_EQ(Vec3Distance(Vec3(1, 1, 1), Vec3(4, 5, 1)), 5);

    Vec3 s(0, 3, 4);
    // The vector (0,3,4) has length 5, so setting its length to 10 doubles it to (0,6,8). A zero
    // vector has no direction and stays zero.
    ExpectVec(*Vec3SetLength(&s, 10), Vec3(0, 6, 8));
    Vec3 zero;
    ExpectVec(*Vec3SetLength(&zero, 10), Vec3());  // a zero vector stays zero

    const Vec3 pts[3] = {Vec3(0, 0, 0), Vec3(3, 0, 0), Vec3(0, 6, 3)};
    // The three points sum to (3,6,3), which divided by 3 gives (1,2,1). A count of 0 gives the
    // zero vector.
    ExpectVec(*Vec3Centroid(&c, pts, 3), Vec3(1, 2, 1));
    ExpectVec(*Vec3Centroid(&c, pts, 0), Vec3());
    const Vec3 tri[3] = {Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0)};
    // The edges from the first vertex are (0,1,0) and (1,1,0), and the normal comes out as -z,
    // which fixes the winding the function expects.
    ExpectVec(*Vec3FaceNormal(&c, tri), Vec3(0, 0, -1));
}

TEST(Vecmath, RandomDirectionDrawsZYX) {
    // Vec3RandomDirection draws from g_Random, so seeding the global fixes the result. The
    // reference repeats the draws in z, y, x order, each real shifted into -0.5..0.5, then
    // normalises and scales by the requested length 2.
    g_Random.Seed(1234);
    Vec3 d;
    Vec3RandomDirection(&d, 2);
    EXPECT_NEAR(platform::Vec3Length(d), 2, 1e-5f);
    CRandom ref;
    ref.Seed(1234);
    float z = static_cast<float>(ref.NextReal() - 0.5), y = static_cast<float>(ref.NextReal() - 0.5),
          x = static_cast<float>(ref.NextReal() - 0.5);
    ExpectVec(d, platform::Vec3Normalized(Vec3(x, y, z)) * 2);
}

TEST(Vecmath, RotationsUseUnitsOfPi) {
    Vec3 v(0, 0, 1);
    // An angle of 0.5 is half of pi, a quarter turn: +z about Y gives +x, and +y about X gives +z.
    // An angle of 1.0 about Z turns +x into -x.
    ExpectVec(*Vec3RotateY(&v, 0.5f), Vec3(1, 0, 0));
    v = Vec3(0, 1, 0);
    ExpectVec(*Vec3RotateX(&v, 0.5f), Vec3(0, 0, 1));
    v = Vec3(1, 0, 0);
    ExpectVec(*Vec3RotateZ(&v, 1.0f), Vec3(-1, 0, 0));

    // X first, then Y: (0, 1, 0) -> X quarter -> (0, 0, 1) -> Y quarter -> (1, 0, 0).
    Vec3 out;
    ExpectVec(*Vec3RotateByAngles(&out, Vec3(0, 1, 0), 0.5f, 0.5f, 0), Vec3(1, 0, 0));
    // A vector 10000 long needs the looser 1e-2 tolerance, because float rounding error grows with
    // magnitude.
    ExpectVec(*Vec3RotateByAngles(&out, Vec3(0, 0, 10000), 0, 0.5f, 0), Vec3(10000, 0, 0), 1e-2f);

    Vec2 p(1, 0);
    // A quarter turn in 2D takes +x to +y.
    Vec2Rotate(&p, 0.5f);
    EXPECT_NEAR(p.x, 0, kEps);
    EXPECT_NEAR(p.y, 1, kEps);
}

TEST(Vecmath, RelativeToDirection) {
    // Forward in the frame of a facing along +x is +x; right is -z.
    Vec3 dir(5, 0, 0);
    Vec3 v(0, 0, 1);
    // Only the direction of dir matters, not its length. With a null direction, the angle
    // arguments alone set the rotation, here a quarter turn about Y.
    ExpectVec(*Vec3RelativeToDirection(&v, &dir, 0, 0, 0), Vec3(1, 0, 0));
    v = Vec3(1, 0, 0);
    ExpectVec(*Vec3RelativeToDirection(&v, &dir, 0, 0, 0), Vec3(0, 0, -1));
    v = Vec3(0, 0, 1);
    ExpectVec(*Vec3RelativeToDirection(&v, nullptr, 0, 0.5f, 0), Vec3(1, 0, 0));
}

TEST(Vecmath, Vec2AngleTable) {
    struct Case {
        Vec2 v;
        float want;
    } cases[] = {
        {Vec2(1, 0), 1.5f}, {Vec2(0, 1), 0.0f},  {Vec2(-1, 0), 0.5f}, {Vec2(0, -1), 1.0f},
        {Vec2(0, 0), 0.0f}, {Vec2(1, 1), 1.75f}, {Vec2(3, 0), 1.5f}, {Vec2(1e-30f, 0), 0.0f},  // length underflows
    };
    for (const Case& c : cases) {
        // Angles are in units of pi, measured from +y: +y is 0, -x is 0.5, -y is 1.0, +x is 1.5
        // and (1,1) is 1.75. Length does not matter, and a zero or underflowing vector gives 0
        // rather than NaN.
        float a = Vec2Angle(c.v);
        EXPECT_FALSE(std::isnan(a));
        EXPECT_NEAR(a, c.want, 1e-5f) << c.v.x << "," << c.v.y;
    }
}

TEST(Vecmath, Reflect) {
    Vec3 v(1, -1, 0);
    // The normal need not be unit length. The component moving into the surface is flipped, and
    // the call returns the vector it changed.
    ASSERT_EQ(Vec3Reflect(&v, Vec3(0, 2, 0)), &v);
    ExpectVec(v, Vec3(1, 1, 0));
    v = Vec3(0, -4, 0);
    // The optional factor scales the bounce, so (0,-4,0) with 0.5 comes back as (0,2,0).
    ASSERT_NE(Vec3Reflect(&v, Vec3(0, 1, 0), 0.5f), nullptr);
    ExpectVec(v, Vec3(0, 2, 0));
    // Moving away from the surface, along it, or not at all: unchanged and null.
    for (Vec3 w : {Vec3(1, 1, 0), Vec3(1, 0, 0), Vec3()}) {
        Vec3 before = w;
        // When the vector is not moving into the surface, it is left as it is and null is returned
        // so the caller can tell.
        EXPECT_EQ(Vec3Reflect(&w, Vec3(0, 1, 0)), nullptr);
        ExpectVec(w, before);
    }
}

TEST(Vecmath, BoxAndViewCone) {
    // Bounds are inclusive: a point on a face is inside, while one just past a face is outside.
    EXPECT_TRUE(BoxContainsPoint(Vec3(1, 0, 0), Vec3(-1, -1, -1), Vec3(1, 1, 1)));  // on a face
    EXPECT_TRUE(BoxContainsPoint(Vec3(0, 0, 0), Vec3(-1, -1, -1), Vec3(1, 1, 1)));
    EXPECT_FALSE(BoxContainsPoint(Vec3(0, 1.01f, 0), Vec3(-1, -1, -1), Vec3(1, 1, 1)));

    // The limit is in units of pi against the angle between the normalised directions. The
    // directions (0,0,1) and (1,0,1) are 0.25 apart, so a limit just above 0.25 passes and 0.2
    // fails. Perpendicular and opposite directions fail whatever the limit.
    EXPECT_FALSE(IsInViewCone(Vec3(1, 0, 0), Vec3(0, 1, 0), 10));  // perpendicular, whatever the limit
    EXPECT_FALSE(IsInViewCone(Vec3(1, 0, 0), Vec3(-1, 0, 0), 10));
    EXPECT_TRUE(IsInViewCone(Vec3(0, 0, 3), Vec3(0, 0, 7), 0));  // identical directions: acos of ~1
    EXPECT_TRUE(IsInViewCone(Vec3(0, 0, 1), Vec3(1, 0, 1), 0.25f + 1e-4f));
    EXPECT_FALSE(IsInViewCone(Vec3(0, 0, 1), Vec3(1, 0, 1), 0.2f));
    // Rounding can put the dot product of equal directions just above 1.
    Vec3 a(0.168499976f, 0.7f, 0.1f);  // normalised dot product with 3a is 1.00000012
    // Rounding above 1 here must not turn acos into NaN, so equal directions still pass with a
    // tiny limit.
    EXPECT_TRUE(IsInViewCone(a, a * 3.0f, 0.001f));
}

TEST(Vecmath, Matrices) {
    Matrix m;
    m.m[0][1] = 5;
    // MatrixIdentity overwrites every element, including the stray 5 set just before.
    MatrixIdentity(&m);
    EXPECT_EQ(m.m[0][1], 0);
    EXPECT_EQ(m.m[3][3], 1);

    Matrix rot = platform::MatrixMultiply(platform::MatrixRotationYawPitchRoll(0.3f, 0.5f, 0.7f),
                                          platform::MatrixTranslation(4, 5, 6));
    Matrix inv;
    // Transposing the rotation part and zeroing the translation row gives the inverse rotation. So
    // a vector rotated by rot and then transformed by inv returns to (1,2,3).
    MatrixTransposeRotation(&inv, rot);
    EXPECT_EQ(inv.m[3][0], 0);
    ExpectVec(platform::Vec3TransformCoord(platform::Vec3TransformNormal(Vec3(1, 2, 3), rot), inv), Vec3(1, 2, 3));

    // With angles (0, 0.5, 0), the Y quarter turn maps +z to +x, and the position (1,2,3) is then
    // added, giving (2,2,3).
    MatrixFromAngles(&m, 0, 0.5f, 0, 1, 2, 3);
    ExpectVec(platform::Vec3TransformCoord(Vec3(0, 0, 1), m), Vec3(2, 2, 3));

    // The rows hold the right, up and forward basis vectors and then the position, and the last
    // column is 0,0,0,1. Looking along +x, right is -z and up is +y.
    MatrixFromDirection(&m, Vec3(10, 0, 0), Vec3(1, 2, 3));
    ExpectVec(Vec3(m.m[0][0], m.m[0][1], m.m[0][2]), Vec3(0, 0, -1));  // right
    ExpectVec(Vec3(m.m[1][0], m.m[1][1], m.m[1][2]), Vec3(0, 1, 0));   // up
    ExpectVec(Vec3(m.m[2][0], m.m[2][1], m.m[2][2]), Vec3(1, 0, 0));   // forward
    ExpectVec(Vec3(m.m[3][0], m.m[3][1], m.m[3][2]), Vec3(1, 2, 3));
    EXPECT_EQ(m.m[0][3], 0);
    EXPECT_EQ(m.m[3][3], 1);
}

TEST(Vecmath, RelativeDirectionFlags) {
    using Flags = std::array<uint8_t, kRelFlagCount>;
    struct Case {
        Vec3 facing, target;
        Flags want;
    } cases[] = {
        {Vec3(0, 0, 1), Vec3(0, 0, 5), {0, 0, 1, 0, 0, 0, 0}},    // ahead
        {Vec3(0, 0, 1), Vec3(0, 0, -5), {1, 1, 0, 0, 0, 0, 0}},   // behind
        {Vec3(0, 0, 1), Vec3(1, 0, 1), {0, 0, 1, 0, 1, 0, 0}},    // 45 degrees right
        {Vec3(0, 0, 1), Vec3(-1, 0, 0), {0, 0, 0, 1, 0, 0, 0}},   // left
        {Vec3(0, 0, 1), Vec3(0, 3, 0), {0, 0, 0, 0, 0, 0, 1}},    // above
        {Vec3(0, 0, 1), Vec3(0, -3, 0), {0, 0, 0, 0, 0, 1, 0}},   // below
        {Vec3(1, 0, 0), Vec3(0, 0, -2), {0, 0, 0, 0, 1, 0, 0}},   // facing +x, -z is right
    };
    for (const Case& c : cases) {
        Flags got;
        // The array is prefilled with 9, so any flag the function leaves unwritten shows up as a
        // mismatch.
        got.fill(9);
        CalcRelativeDirectionFlags(got.data(), c.facing, c.target);
        EXPECT_EQ(got, c.want) << c.target.x << "," << c.target.y << "," << c.target.z;
    }
}

TEST(Vecmath, QuadVerticesInStripOrder) {
    struct V {
        float x, y, z, extra[3], tu, tv;
    };
    // The 32-byte vertex has position, three extra floats and texture coordinates.
    // QuadBuildVertices must write only the position and UV fields at those offsets.
    static_assert(sizeof(V) == 32);
    V q[4];
    for (V& v : q) std::fill(v.extra, v.extra + 3, 7.0f);
    // Width 4 and height 2 give a quad centred on the origin, spanning -2..2 and -1..1. Vertices
    // come in strip order: top-left, top-right, bottom-left, bottom-right. U runs from 0.1 to 0.9
    // and V from 0.2 to 0.8.
    QuadBuildVertices(q, 4, 2, 0.1f, 0.2f, 0.9f, 0.8f);
    const float want[4][4] = {{-2, 1, 0.1f, 0.2f}, {2, 1, 0.9f, 0.2f}, {-2, -1, 0.1f, 0.8f}, {2, -1, 0.9f, 0.8f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].x, want[i][0]);
        EXPECT_EQ(q[i].y, want[i][1]);
        EXPECT_EQ(q[i].z, 0);
        EXPECT_EQ(q[i].tu, want[i][2]);
        EXPECT_EQ(q[i].tv, want[i][3]);
        EXPECT_EQ(q[i].extra[1], 7.0f);  // untouched
    }
}

TEST(Vecmath, PointerHelpers) {
    std::vector<Vec3*> pts = {new Vec3(1, 2, 3), new Vec3()};
    // DeletePtrVector deletes each pointed-to object and leaves the vector empty.
    DeletePtrVector(pts);
    EXPECT_TRUE(pts.empty());
    int x = 0;
    EXPECT_EQ(Identity(&x), &x);
}
