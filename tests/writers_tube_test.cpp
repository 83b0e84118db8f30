// Tube rings, frames and the bend rule shared by the screen and the writers.
#include <gtest/gtest.h>
#include <math.h>

#include <string.h>

#include <array>
#include <vector>

#include "scene/tube_geometry.h"

static double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Compares to 1e-12, so it suits only frames that come out exact, such as axis-aligned ones.
static void expectVec(const Vec3 &got, double x, double y, double z)
{
    EXPECT_NEAR(got.x, x, 1e-12);
    EXPECT_NEAR(got.y, y, 1e-12);
    EXPECT_NEAR(got.z, z, 1e-12);
}
// Checks that u and v are unit length, perpendicular to each other and perpendicular to d. The
// tolerance on the last two checks assumes d is unit length too, so callers pass unit(d).
static void expectOrthonormal(const Vec3 &d, const Vec3 &u, const Vec3 &v)
{
    EXPECT_NEAR(dot(u, u), 1.0, 1e-9);
    EXPECT_NEAR(dot(v, v), 1.0, 1e-9);
    EXPECT_NEAR(dot(u, v), 0.0, 1e-9);
    EXPECT_NEAR(dot(u, d), 0.0, 1e-9);
    EXPECT_NEAR(dot(v, d), 0.0, 1e-9);
}
// A zero vector would divide by zero; every caller here passes a non-zero direction.
static Vec3 unit(Vec3 a)
{
    double l = sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Along +z with flipped 0, u = (0,1,0) and v = (1,0,0), so u x v = (0,0,-1), which points against
// the piece. Flipping swaps u and v, which turns the cross product to +z.
TEST(TubeFrame, StraightScreenFrameRunsClockwiseFromFarEnd)
{
    Vec3 a = {0, 0, 0}, b = {0, 0, 1}, u, v;
    ASSERT_EQ(orientedTubeFrame(&a, &b, 0.1, 12, 0, &u, &v), TUBE_STRAIGHT);
    expectVec(u, 0, 1, 0);
    expectVec(v, 1, 0, 0);
    ASSERT_EQ(orientedTubeFrame(&a, &b, 0.1, 12, 1, &u, &v), TUBE_STRAIGHT);
    expectVec(u, 1, 0, 0);
    expectVec(v, 0, 1, 0);

    // Whatever the direction (the frame's handedness depends on its largest
    // component), u x v ends up against the direction, and with flipped faces
    // along it.
    const Vec3 dirs[] = {{1, 0, 0}, {-1, 0, 0},   {0, 1, 0},    {0, -1, 0}, {0, 0, -1},
                         {1, 1, 1}, {-3, 2, 0.5}, {0.2, -5, 1}, {1, 1, 0},  {0.1, 0.2, -7}};
    // The directions are not normalised, so the frame must not depend on their length; each one is
    // tried with both values of flipped.
    for (const Vec3 &d : dirs) {
        for (int flipped = 0; flipped < 2; flipped++) {
            ASSERT_EQ(orientedTubeFrame(&a, &d, 0.25, 12, flipped, &u, &v), TUBE_STRAIGHT);
            expectOrthonormal(unit(d), u, v);
            // Only the sign of side is checked. Its magnitude is the length of d, since u x v is a
            // unit vector.
            double side = dot(cross(u, v), d);
            if (flipped)
                EXPECT_GT(side, 0) << d.x << " " << d.y << " " << d.z;
            else
                EXPECT_LT(side, 0) << d.x << " " << d.y << " " << d.z;
        }
    }
}

// The plain frame takes no flipped argument. The cases show that it ignores the sign along the
// axis ((0,0,2) and (0,0,-1) give the same frame). For (1,1,0), u is the horizontal perpendicular
// (-1/√2, 1/√2, 0) and v is the z axis.
TEST(TubeFrame, PlainFrameIsThePerpendicularFrame)
{
    struct Case {
        Vec3 b, u, v;
    } cases[] = {
        {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {{3, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{1, 1, 0}, {-1 / sqrt(2.0), 1 / sqrt(2.0), 0}, {0, 0, 1}},
    };
    Vec3 a = {0, 0, 0};
    for (const Case &c : cases) {
        Vec3 u, v;
        ASSERT_EQ(plainTubeFrame(&a, &c.b, &u, &v), TUBE_STRAIGHT);
        expectVec(u, c.u.x, c.u.y, c.u.z);
        expectVec(v, c.v.x, c.v.y, c.v.z);
    }
}

TEST(TubeFrame, ZeroLengthPiecesAreSkipped)
{
    // The frames are preset to 9s so that the final isfinite check sees values written by the
    // straight calls rather than leftovers.
    Vec3 a = {1, 2, 3}, c = {4, 5, 6}, u = {9, 9, 9}, v = u, ue = u, ve = u;
    // Each zero-length piece from a to a is reported as TUBE_SKIP, whether for a single piece or
    // for a joint.
    EXPECT_EQ(orientedTubeFrame(&a, &a, 0.1, 12, 0, &u, &v), TUBE_SKIP);
    EXPECT_EQ(plainTubeFrame(&a, &a, &u, &v), TUBE_SKIP);
    EXPECT_EQ(orientedJointFrames(&a, &a, &c, 0.1, 12, 0.5, 0, &u, &v, &ue, &ve), TUBE_SKIP);
    EXPECT_EQ(plainJointFrames(&a, &a, &c, 0.5, &u, &v, &ue, &ve), TUBE_SKIP);
    // A joint whose next point coincides with its end is a straight piece.
    EXPECT_EQ(orientedJointFrames(&c, &a, &a, 0.1, 12, 0.5, 0, &u, &v, &ue, &ve), TUBE_STRAIGHT);
    EXPECT_EQ(plainJointFrames(&c, &a, &a, 0.5, &u, &v, &ue, &ve), TUBE_STRAIGHT);
    // The last two calls had a zero-length following piece, so their frames must still be free of
    // NaN from normalising a zero vector.
    EXPECT_TRUE(isfinite(u.x) && isfinite(v.y) && isfinite(ue.z) && isfinite(ve.x));
}

// c is placed at unit distance from b, turned in the xy plane by the bend angle away from d1 =
// (1,0,0). With the limit cos 30° ≈ 0.866, a 29° bend (cos ≈ 0.875) stays bent and a 31° bend (cos
// ≈ 0.857) becomes straight. A 0° bend, straight on, also counts as bent.
TEST(TubeJoint, BendRuleFollowsGentleBendsOnly)
{
    const double cos30 = 0.8660254082502548;
    const double deg = 3.141592653589793 / 180;
    Vec3 a = {0, 0, 0}, b = {1, 0, 0}, u, v, ue, ve;
    struct Case {
        double bendDegrees;
        int kind;
    } cases[] = {{0, TUBE_BENT},
                 {29, TUBE_BENT},
                 {31, TUBE_STRAIGHT},
                 {90, TUBE_STRAIGHT},
                 {180, TUBE_STRAIGHT}};
    for (const Case &k : cases) {
        Vec3 c = {1 + cos(k.bendDegrees * deg), sin(k.bendDegrees * deg), 0};
        Vec3 d2 = unit({c.x - 1, c.y, c.z});
        for (int flipped = 0; flipped < 2; flipped++) {
            // The kind must not depend on flipped, and the plain and oriented rules must agree on
            // it.
            int kind = orientedJointFrames(&a, &b, &c, 0.1, 12, cos30, flipped, &u, &v, &ue, &ve);
            EXPECT_EQ(kind, k.kind) << k.bendDegrees;
            EXPECT_EQ(plainJointFrames(&a, &b, &c, cos30, &u, &v, &ue, &ve), k.kind);
        }
        // Oriented: start ring perpendicular to d1, end ring to d2 (or d1
        // when straight), both running the same way.
        int kind = orientedJointFrames(&a, &b, &c, 0.1, 12, cos30, 0, &u, &v, &ue, &ve);
        Vec3 d1 = {1, 0, 0};
        expectOrthonormal(d1, u, v);
        expectOrthonormal(kind == TUBE_BENT ? d2 : d1, ue, ve);
        // Both rings keep the handedness of the unflipped straight frame, so the end ring turns
        // with its own direction.
        EXPECT_LT(dot(cross(u, v), d1), 0);
        EXPECT_LT(dot(cross(ue, ve), kind == TUBE_BENT ? d2 : d1), 0);
        // Plain: the start frame is the perpendicular frame of d1.
        kind = plainJointFrames(&a, &b, &c, cos30, &u, &v, &ue, &ve);
        expectVec(u, 0, 1, 0);
        expectVec(v, 0, 0, 1);
        expectOrthonormal(kind == TUBE_BENT ? d2 : d1, ue, ve);
    }
}

TEST(TubeJoint, StraightContinuationAlongTheDiagonalKeepsAFrame)
{
    // (1, 1, 1) lies in the plane of d1 and any bend normal here: v must
    // still get a direction.
    Vec3 a = {0, 0, 0}, b = {1, 1, 1}, c = {2, 2, 2}, u, v, ue, ve;
    // A continuation with no bend counts as TUBE_BENT, and both rings must then be perpendicular
    // to the shared diagonal.
    ASSERT_EQ(orientedJointFrames(&a, &b, &c, 0.1, 12, 0.8660254082502548, 0, &u, &v, &ue, &ve),
              TUBE_BENT);
    Vec3 d = unit(b);
    expectOrthonormal(d, u, v);
    expectOrthonormal(d, ue, ve);
    EXPECT_LT(dot(cross(u, v), d), 0);
}

TEST(TubeRing, RingClosesAndNormalsHaveTheRadius)
{
    Vec3 u = {1, 0, 0}, v = {0, 1, 0}, w0, w, wn;
    int n = tubeSides(12);
    double t = tubeAngleStep(n);
    // With u = x, v = y and radius 0.5, step 0 lands on 0.5u. Step n comes back to it, which
    // closes the ring, and step 3 lands on 0.5v, a quarter turn.
    tubeRingOffset(&w0, &u, &v, 0.5, t, 0);
    tubeRingOffset(&wn, &u, &v, 0.5, t, n);
    expectVec(w0, 0.5, 0, 0);
    EXPECT_NEAR(wn.x, w0.x, 1e-12);
    EXPECT_NEAR(wn.y, w0.y, 1e-12);
    tubeRingOffset(&w, &u, &v, 0.5, t, 3);
    expectVec(w, 0, 0.5, 0);
    // Fewer than three sides are raised to three. The angle step for zero sides is 0, not a
    // division by zero.
    EXPECT_EQ(tubeSides(0), 3);
    EXPECT_EQ(tubeSides(-5), 3);
    EXPECT_EQ(tubeSides(2), 3);
    EXPECT_EQ(tubeAngleStep(0), 0.0);
}

// One piece as reported by walkTubePath. hasNext records whether the next pointer was null, and
// next stays zero when it was.
struct Piece {
    Vec3 a, b;
    int hasNext;
    Vec3 next;
};
// The context is the vector<Piece> passed to walkTubePath.
static void collect(void *context, const Vec3 *a, const Vec3 *b, const Vec3 *next)
{
    Piece p = {*a, *b, next != nullptr, next ? *next : Vec3{0, 0, 0}};
    static_cast<std::vector<Piece> *>(context)->push_back(p);
}

TEST(TubePath, PiecesFollowTheLine)
{
    // Points 3 and 4 are distinct indices at the same position, which lets the cases test skipping
    // by position as well as by index.
    const Vec3 pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    struct Case {
        std::vector<int> indices;
        // expected pieces as (a, b, next or -1) point indices
        std::vector<std::array<int, 3>> pieces;
    } cases[] = {
        {{0}, {}},
        {{0, 0}, {}},
        {{0, 1}, {{0, 1, -1}}},
        {{0, 1, 2}, {{0, 1, 2}, {1, 2, -1}}},
        {{0, 1, 2, 3}, {{0, 1, 2}, {1, 2, 3}, {2, 3, -1}}},
        // closed: the last piece turns towards the second point
        {{0, 1, 2, 3, 0}, {{0, 1, 2}, {1, 2, 3}, {2, 3, 0}, {3, 0, 1}}},
        // repeated points (by index or by position) are passed over
        {{0, 1, 1, 2}, {{0, 1, 2}, {1, 2, -1}}},
        {{0, 1, 2, 3, 4}, {{0, 1, 2}, {1, 2, 3}, {2, 3, -1}}},
        {{0, 0, 1, 1}, {{0, 1, -1}}},
        // there and back again
        {{0, 1, 0}, {{0, 1, 0}, {1, 0, 1}}},
    };
    for (const Case &c : cases) {
        std::vector<Piece> got;
        walkTubePath(c.indices.data(), static_cast<int>(c.indices.size()), pts, collect, &got);
        ASSERT_EQ(got.size(), c.pieces.size()) << c.indices.size();
        for (size_t i = 0; i < got.size(); i++) {
            const auto &e = c.pieces[i];
            // memcmp checks that the callback receives exact copies of the pool points.
            EXPECT_EQ(memcmp(&got[i].a, &pts[e[0]], sizeof(Vec3)), 0);
            EXPECT_EQ(memcmp(&got[i].b, &pts[e[1]], sizeof(Vec3)), 0);
            EXPECT_EQ(got[i].hasNext, e[2] >= 0);
            if (e[2] >= 0) {
                EXPECT_EQ(memcmp(&got[i].next, &pts[e[2]], sizeof(Vec3)), 0);
            }
        }
    }
    // With null indices and a null context, collect would dereference null if it were called at
    // all, so the walk must emit no pieces.
    walkTubePath(nullptr, 3, pts, collect, nullptr);
}

TEST(Sphere, DirectionFromThePole)
{
    // At a first angle of 0 the direction is the pole (0,0,1), whatever the second angle is.
    Vec3 d = sphereDirection(0, 1.0);
    expectVec(d, 0, 0, 1);
    d = sphereDirection(3.141592653589793 / 2, 3.141592653589793 / 2);
    expectVec(d, 0, 1, 0);
}
