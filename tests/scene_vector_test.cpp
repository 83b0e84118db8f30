// Vector helpers, quaternion turns and the number scanners.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "scene/scene.h"

namespace {

// Compares each component within the tolerance, 1e-12 unless one is given.
void expectVec(const Vec3 &v, double x, double y, double z, double tolerance = 1e-12)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec3 &a) { return std::sqrt(dot(a, a)); }

// Each case gives a direction d and the frame expected from perpendicularFrame. For d = (1,1,0), u
// is (-1,1,0), so u keeps d's length √2 while v is a unit vector.
TEST(VectorMath, PerpendicularFrames)
{
    struct {
        Vec3 d, u, v;
    } cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}},
    };
    for (auto &c : cases) {
        Vec3 u, v;
        perpendicularFrame(&c.d, &u, &v);
        expectVec(u, c.u.x, c.u.y, c.u.z);
        expectVec(v, c.v.x, c.v.y, c.v.z);
    }
    // For a general d, the frame is mutually perpendicular, v is of unit length, and u has the
    // length of d.
    Vec3 d = {0.3, -0.5, 0.8}, u, v;
    perpendicularFrame(&d, &u, &v);
    EXPECT_NEAR(dot(u, d), 0, 1e-12);
    EXPECT_NEAR(dot(v, d), 0, 1e-12);
    EXPECT_NEAR(dot(u, v), 0, 1e-12);
    EXPECT_NEAR(length(v), 1, 1e-12);
    EXPECT_NEAR(length(u), length(d), 1e-12);

    Vec3 zero = {0, 0, 0};
    // The outputs are filled with NaN first, to show that a zero d still writes both: u zero, v
    // along z.
    u = v = Vec3{NAN, NAN, NAN};
    perpendicularFrame(&zero, &u, &v);
    expectVec(u, 0, 0, 0);
    expectVec(v, 0, 0, 1);
}

TEST(VectorMath, Orthonormalize)
{
    // By Gram–Schmidt, u = (2,0,5) loses its part along a = z and becomes (2,0,0), then (1,0,0); v
    // = (1,3,-2) loses its parts along a and u, leaving (0,3,0), then (0,1,0).
    Vec3 a = {0, 0, 1}, u = {2, 0, 5}, v = {1, 3, -2};
    orthonormalize(&a, &u, &v);
    expectVec(u, 1, 0, 0);
    expectVec(v, 0, 1, 0);

    // Degenerate inputs still give a unit frame perpendicular to a.
    struct {
        Vec3 a, u, v;
    } cases[] = {{{0, 0, 1}, {0, 0, 3}, {1, 1, 0}},
                 {{0, 0, 1}, {1, 0, 0}, {2, 0, 0}},
                 {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                 {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    // The cases are u parallel to a, v parallel to u, u and v both zero, and every vector zero;
    // each must still yield a unit pair perpendicular to a and to each other.
    for (auto &c : cases) {
        orthonormalize(&c.a, &c.u, &c.v);
        EXPECT_NEAR(length(c.u), 1, 1e-12);
        EXPECT_NEAR(length(c.v), 1, 1e-12);
        EXPECT_NEAR(dot(c.u, c.v), 0, 1e-12);
        EXPECT_NEAR(dot(c.u, c.a), 0, 1e-12);
        EXPECT_NEAR(dot(c.v, c.a), 0, 1e-12);
    }
}

TEST(VectorMath, BoxDistancesAndQuaternions)
{
    Vec3 eye = {0, 0, 0}, lo = {-1, -1, -1}, hi = {1, 1, 1};
    double nearDist, farDist;
    // From the centre of the cube, every corner is √3 away. The near value is the nearest corner's
    // distance and the far value is the farthest corner's distance times √3: here √3·√3 = 3; from
    // (3,0,0), √6 and √18·√3.
    boxDistanceRange(&nearDist, &farDist, &eye, &lo, &hi);
    EXPECT_NEAR(nearDist, std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(farDist, 3, 1e-12);
    eye = Vec3{3, 0, 0};
    boxDistanceRange(&nearDist, &farDist, &eye, &lo, &hi);
    EXPECT_NEAR(nearDist, std::sqrt(6.0), 1e-12);
    EXPECT_NEAR(farDist, std::sqrt(18.0) * std::sqrt(3.0), 1e-12);

    // A quarter turn about z takes x to y.
    const double q[4] = {std::cos(M_PI / 4), 0, 0, std::sin(M_PI / 4)};
    // The quaternion is ordered w, x, y, z: cos and sin of half of the π/2 turn, about the z axis.
    Vec3 x = {1, 0, 0}, out;
    rotateByQuaternion(&out, q, &x);
    expectVec(out, 0, 1, 0);
}

TEST(Scanners, DelimitersAndTokens)
{
    // Spaces, commas and colons between numbers are passed over. At "x" the scan fails, returns
    // the fallback -7, sets error to 1, and fails again on the next call.
    const char *text = "  1.5, 2e3:x";
    int error = -1;
    EXPECT_EQ(scanDouble(&text, -7, &error), 1.5);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(scanDouble(&text, -7, &error), 2000);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(scanDouble(&text, -7, &error), -7);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(scanDouble(&text, -7, &error), -7);
    EXPECT_EQ(error, 1);

    const char *tabbed = "1.5\t2.5";
    EXPECT_EQ(scanDouble(&tabbed, 0, &error), 1.5);
    EXPECT_EQ(*tabbed, '\0');

    // 12.7 gives 12, with its fraction passed over, as are "=" and the newline; -4 and +9 keep
    // their signs.
    const char *ints = "12.7=-4\n+9";
    EXPECT_EQ(scanInt(&ints, 0, &error), 12);
    EXPECT_EQ(scanInt(&ints, 0, &error), -4);
    EXPECT_EQ(scanInt(&ints, 0, &error), 9);
    EXPECT_EQ(error, 0);
}

TEST(Scanners, LongTokensAndRanges)
{
    struct {
        std::string text;
        double value;
        int error;
    } doubles[] = {
        {"0.0000000000000000000000000000000000001234", 1.234e-37, 0},  // read whole
        {"1234567890123456789012345678901234567890", 1.2345678901234568e39, 0},
        {std::string(300, '9'), 1e300, 0},
        {"1e999", -1, 1},
        {"-1e999", -1, 1},
        {std::string(40, 'x'), -1, 1},
    };
    // Tokens of any length are read whole, so the cursor ends at the string's end even when an
    // out-of-range value or a non-number returns the fallback with error 1.
    for (auto &c : doubles) {
        const char *cursor = c.text.c_str();
        int error = -1;
        double value = scanDouble(&cursor, -1, &error);
        EXPECT_EQ(error, c.error) << c.text;
        // The tolerance is relative, 1e-14 of the expected value.
        EXPECT_NEAR(value, c.value, std::fabs(c.value) * 1e-14) << c.text;
        EXPECT_EQ(*cursor, '\0');
    }
    struct {
        const char *text;
        int value, error;
    } ints[] = {
        {"2147483647", INT_MAX, 0},
        {"-2147483648", INT_MIN, 0},
        {"2147483648", 5, 1},
        {"-2147483649", 5, 1},
        {"99999999999999999999999999999999999", 5, 1},
        {"00000000000000000000000000000000042", 42, 0},
    };
    // Exactly INT_MAX and INT_MIN are accepted, one past either gives the fallback 5 with error 1,
    // and leading zeros do not count towards overflow.
    for (auto &c : ints) {
        const char *cursor = c.text;
        int error = -1;
        EXPECT_EQ(scanInt(&cursor, 5, &error), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
