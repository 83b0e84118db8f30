// GL-free maths of the viewer: tidy numbers, axis ticks, the trackball and the
// eye position.
#include <gtest/gtest.h>
#include <math.h>

#include "viewer/view_math.h"

TEST(NiceNumber, TableOfCases)
{
    struct Case {
        double x;
        int nearest;
        double expected;
    } cases[] = {
        {7.3, 1, 10},  {7.3, 0, 10},  {0.034, 1, 0.05},  {2.0, 0, 2},       {2.0, 1, 2},
        {150, 0, 200}, {15.7, 0, 20}, {0.25, 1, 0.2},    {1.0, 0, 1},       {1.49, 1, 1},
        {5.0, 0, 5},   {5.01, 0, 10}, {3.5e-7, 1, 5e-7}, {4.2e12, 1, 5e12},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(niceNumber(c.x, c.nearest), c.expected, c.expected * 1e-12)
            << c.x << " nearest " << c.nearest;
}

TEST(AxisTicks, StepsFirstCountAndDecimals)
{
    AxisTicks t;
    ASSERT_TRUE(planAxisTicks(0, 1, &t));
    EXPECT_DOUBLE_EQ(t.step, 0.2);
    EXPECT_EQ(t.count, 6);  // 0.0 ... 1.0, the last one not lost to rounding
    EXPECT_EQ(t.decimals, 1);
    EXPECT_NEAR(t.first + (t.count - 1) * t.step, 1.0, 1e-12);

    ASSERT_TRUE(planAxisTicks(-3.7, 12, &t));
    EXPECT_DOUBLE_EQ(t.step, 5);
    EXPECT_DOUBLE_EQ(t.first, -5);
    EXPECT_EQ(t.count, 5);  // -5, 0, 5, 10, 15; 0, 5 and 10 lie inside
    EXPECT_EQ(t.decimals, 0);

    // Steps that are not exact in binary still give a whole number of ticks.
    ASSERT_TRUE(planAxisTicks(0, 0.3, &t));
    EXPECT_NEAR(t.step, 0.1, 1e-15);
    EXPECT_EQ(t.count, 4);
}

TEST(AxisTicks, EmptyInvertedOrInfiniteRangeHasNoTicks)
{
    AxisTicks t;
    double bad[][2] = {{1, 1},   {2, 1},   {0, INFINITY},      {-INFINITY, 0},
                       {NAN, 1}, {0, NAN}, {-1.5e308, 1.5e308}};
    for (auto &r : bad)
        EXPECT_FALSE(planAxisTicks(r[0], r[1], &t)) << r[0] << " " << r[1];
}

TEST(Trackball, QuarterWidthDragAlongTheMiddleRow)
{
    double angle;
    Vec3 axis;
    trackballRotationIn(400, 400, 0, &angle, &axis, 200, 200, 300, 200);
    EXPECT_NEAR(angle, M_PI / 2, 1e-12);
    EXPECT_NEAR(axis.x, 0, 1e-12);
    EXPECT_NEAR(axis.y, 0, 1e-12);
    EXPECT_NEAR(axis.z, -1, 1e-12);
}

TEST(Trackball, ConstrainedAxesMeasureTheTravel)
{
    double angle;
    Vec3 axis;
    trackballRotationIn(400, 300, 9, &angle, &axis, 0, 100, 400, 100);
    EXPECT_NEAR(angle, 2 * M_PI, 1e-12);
    trackballRotationIn(400, 300, 3, &angle, &axis, 50, 0, 50, 150);
    EXPECT_NEAR(angle, M_PI, 1e-12);
    trackballRotationIn(400, 300, 5, &angle, &axis, 50, 150, 50, 0);
    EXPECT_NEAR(angle, -M_PI, 1e-12);
}

TEST(Trackball, SameSpherePointGivesZAxisAndZeroAngle)
{
    double angle = 1;
    Vec3 axis;
    // Every x of the bottom row maps to the sphere's pole.
    trackballRotationIn(400, 400, 0, &angle, &axis, 10, 400, 300, 400);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis.z, 1);
}

TEST(Trackball, WindowWithoutAreaGivesNoNaN)
{
    int sizes[][2] = {{0, 0}, {0, 400}, {400, 0}, {-5, 10}};
    for (auto &s : sizes)
        for (int constraint : {0, 1, 3, 5, 9}) {
            double angle = 7;
            Vec3 axis = {NAN, NAN, NAN};
            trackballRotationIn(s[0], s[1], constraint, &angle, &axis, 10, 20, 30, 40);
            EXPECT_EQ(angle, 0);
            EXPECT_EQ(axis.x, 0);
            EXPECT_EQ(axis.y, 0);
            EXPECT_EQ(axis.z, 1);
        }
}

TEST(EyePosition, OffThePolesAndAtTheOrigin)
{
    Vec3 eye = eyeFromViewPoint({1.3, -2.4, 2.0});
    EXPECT_NEAR(eye.x, 1.3, 1e-12);
    EXPECT_NEAR(eye.y, -2.4, 1e-12);
    EXPECT_NEAR(eye.z, 2.0, 1e-12);

    // On the z axis the camera stays a hair off it.
    eye = eyeFromViewPoint({0, 0, 5});
    EXPECT_NEAR(eye.z, 5 * 0.999999999, 1e-12);
    EXPECT_GT(hypot(eye.x, eye.y), 0);

    eye = eyeFromViewPoint({0, 0, 0});
    EXPECT_EQ(eye.x, 0);
    EXPECT_EQ(eye.y, 0);
    EXPECT_EQ(eye.z, 0);
}

TEST(SphericalCoordinates, TableOfPoints)
{
    const double pi = 3.141592653589793, pole = acos(0.999999999);
    struct Case {
        Vec3 p;
        double r, theta, phi;
    } cases[] = {
        {{1.3, -2.4, 2}, 3.38378, 0.938431, -1.07437},
        {{1, 1, 1}, 1.73205, 0.955317, pi / 4},
        {{0, 0, 2}, 2, pole, 0},  // on the axis: a hair off it
        {{0, 0, -2}, 2, pi - pole, 0},
        {{0, -3, 0}, 3, pi / 2, -pi / 2},  // y alone is not on the axis
        {{1e-10, 1e-10, 4}, 4, pole, atan2(1e-10, 1e-9)},
        {{0, 0, 1e-12}, 1e-9, acos(1e-3), 0},  // r raised to 1e-9
        {{0, 0, 0}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        double r, theta, phi;
        sphericalFromCartesian(c.p, &r, &theta, &phi);
        double tolerance = 5e-6;
        EXPECT_NEAR(r, c.r, c.r * tolerance) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_NEAR(theta, c.theta, tolerance) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_NEAR(phi, c.phi, tolerance) << c.p.x << " " << c.p.y << " " << c.p.z;
        if (r > 0) {
            Vec3 back = cartesianFromSpherical(r, theta, phi);
            EXPECT_GT(hypot(back.x, back.y), 0) << "never on the z axis";
        }
    }
    EXPECT_NEAR(pole, 4.4721e-5, 1e-9);
}

// What the view can be drawn with, as the link's requests and the dialog
// judge it: the values an attacker sent that left every picture blank are
// refused, the views Mathematica sends every day (a top view with the
// default vertical among them) are taken.
TEST(ViewRules, TableOfViews)
{
    const Vec3 vp = {1.3, -2.4, 2}, up = {0, 0, 1};
    struct Case {
        const char *what;
        Vec3 viewPoint, vertical;
        bool usable;
    } cases[] = {
        {"the default view", vp, up, true},
        {"a top view (the camera is nudged off the pole)", {0, 0, 3}, up, true},
        {"a bottom view", {0, 0, -3}, up, true},
        {"far, still drawable", {0, 0, 1e17}, {0, 1, 0}, true},
        {"tiny up", vp, {0, 0, 1e-17}, true},
        {"view point at the origin", {0, 0, 0}, up, false},
        {"view point underflowing to the origin", {1e-300, 0, 0}, up, false},
        {"view point whose distance overflows", {1e160, 1e160, 1e160}, up, false},
        {"view point at 1e300", {1e300, 0, 0}, up, false},
        {"view point beyond the drawing", {2e18, 0, 0}, up, false},
        {"no up direction", vp, {0, 0, 0}, false},
        {"up along the line of sight", vp, {2.6, -4.8, 4}, false},
        {"up against the line of sight", vp, {-1.3, 2.4, -2}, false},
        {"up along a side view", {3, 0, 0}, {1, 0, 0}, false},
        {"up beyond the drawing", vp, {0, 0, 1e19}, false},
        {"up with no number", vp, {NAN, 0, 1}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(viewPointUsable(c.viewPoint) && viewVerticalUsable(c.vertical, c.viewPoint),
                  c.usable)
            << c.what;
    }

    struct Ratios {
        Vec3 ratios;
        bool usable;
    } ratios[] = {
        {{1, 1, 1}, true},   {{1, 1, 0.4}, true},   {{0, 0, 0}, false},     {{1, 1, 0}, false},
        {{1, -1, 1}, false}, {{1, 1e19, 1}, false}, {{1e-19, 1, 1}, false}, {{NAN, 1, 1}, false},
    };
    for (const Ratios &c : ratios)
        EXPECT_EQ(boxRatiosUsable(c.ratios), c.usable)
            << c.ratios.x << " " << c.ratios.y << " " << c.ratios.z;

    struct Range {
        Vec3 lo, hi;
        bool usable;
    } ranges[] = {
        {{-1, -1, -1}, {1, 1, 1}, true},
        {{2, 2, 2}, {2, 2, 2}, true},  // a single point
        {{-1e308, -1e308, -1e308}, {1e308, 1e308, 1e308}, false},
        {{0, 0, 0}, {1e-300, 1e-300, 1e-300}, false},  // scaled up beyond the drawing
        {{0, 0, 0}, {1, 1, INFINITY}, false},
    };
    for (const Range &c : ranges)
        EXPECT_EQ(plotRangeUsable(c.lo, c.hi), c.usable) << c.hi.x;

    EXPECT_TRUE(pointDrawable({1, 0, 1}));
    EXPECT_FALSE(pointDrawable({1e39, 0, 1}));
    EXPECT_FALSE(pointDrawable({0, 0, NAN}));
}

// A turn by a huge angle is reduced to the same turn within one turn; an
// angle within a turn is kept to the last bit.
TEST(ViewRules, AnglesAreReducedModuloATurn)
{
    for (double a : {1e37, -1e37, 1e300, 7.0, -7.0, 100.25}) {
        double r = angleInTurn(a);
        EXPECT_LE(fabs(r), 3.141592653589794) << a;
        EXPECT_NEAR(cos(r), cos(a), 1e-9) << a;
        EXPECT_NEAR(sin(r), sin(a), 1e-9) << a;
    }
    for (double a : {0.0, 0.5, -0.01, 3.5, -6.28})
        EXPECT_EQ(angleInTurn(a), a);
}

#include "viewer/viewer.h"

// Before any window exists (a filter run, or a handler before start-up), the
// resets and the clear change the state without touching the toolkit.
TEST(NoWindow, ResetAndClearOnlyChangeState)
{
    ASSERT_EQ(mainWindow, 0);
    zoomFactor = 3;
    tracking = 1;
    resetView();
    EXPECT_EQ(zoomFactor, 1.0);
    EXPECT_EQ(tracking, 0);
    EXPECT_EQ(applyOncePending, 1);
    lightCount = 2;
    BoxRatios = {2, 2, 2};
    addPoint(1, 2, 3);
    clearScene(0);
    EXPECT_EQ(lightCount, 0);
    EXPECT_EQ(BoxRatios.x, 1);
    EXPECT_EQ(pointCount, 0);
    EXPECT_EQ(sceneDisplayList, -1);
    EXPECT_EQ(resetPending, 1);
}
