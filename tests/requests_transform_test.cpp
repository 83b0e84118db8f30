// Turning, moving and reducing the geometry in the real program, seen
// through what it sends back: the scene, the plot range and the picture.
#include "tests/requests_fixture.h"

static const double HALF_PI = 1.5707963267948966;

// A point, a triangle and a 2 by 2 mesh at (0..1, 0..1, 0).
static std::string scene()
{
    return show3D("{Point[{1., 0., 0.}], Polygon[{{1., 1., 5.}, {2., 1., 0.}, {1., 2., 0.}}], " +
                  meshPrimitive(2, 2) + "}");
}

TEST(TransformRequests, RotationTurnsEverythingClockwiseAboutTheAxis)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(scene());
    // Refused: nothing changes.
    std::string before = program.call("QxGetGraphics3D[]");
    expectExchanges(program,
                    {
                        {"qxRotate3D[0, {0., 0.}, 1., {0., 0., 0.}, 3]", "$Failed"},
                        {"qxRotate3D[0, {0., 0., 1.}, 1., {0., 0., 0., 0.}, 3]", "$Failed"},
                        {"qxRotate3D[0, {0., 0., 1.*^-13}, 1., {0., 0., 0.}, 3]", "$Failed"},
                    });
    EXPECT_EQ(program.call("QxGetGraphics3D[]"), before);

    std::string answer = program.call("qxRotate3D[0, {0., 0., 2.}, 1.5707963267948966, "
                                      "{1., 1., 0.}, 3]");
    expectNear(numbersIn(answer), {0, 0, 1, HALF_PI}, 1e-15, answer);
    EXPECT_EQ(answer.rfind("{{0., 0., 1.}, 1.57079632679", 0), 0u) << answer;

    // About (1, 1, 0): (1, 0, 0) goes to (0, 1, 0); (1, 1, 5) stays.
    std::vector<double> after = numbersIn(program.call("QxGetGraphics3D[]"));
    expectNear(after, {0, 1, 0,                              // the point
                       1, 1, 5, 1, 0, 0, 2, 1, 0,            // the triangle
                       0, 2, 0, 1, 2, 0, 1, 1, 0, 0, 1, 0},  // the mesh cell
               1e-12, "turned scene");
    // The box holds every turned vertex.
    expectNear(numbersIn(program.call("QxGetPlotRange[]")), {0, 0, 0, 2, 2, 5}, 1e-12,
               "plot range");
}

TEST(TransformRequests, TargetsFlagsAndBoxes)
{
    Program program;
    ASSERT_TRUE(program.start());
    resizeWindow(program, 32, 32);
    program.call(scene());
    std::string range = program.call("QxGetPlotRange[]");
    settleFrame(program);
    std::string picture = program.call("QxGetRasterImage[]");
    expectExchanges(program, {
                                 {"qxTranslate3D[0, 0., 0., 0., 3]", "$Failed"},
                                 // The point store only, no box, no redraw.
                                 {"qxTranslate3D[1, 1., 0., 0., 0]", "{1., 0., 0.}"},
                                 {"QxGetPlotRange[]", range},
                             });
    EXPECT_EQ(program.call("QxGetRasterImage[]"), picture);
    expectNear(numbersIn(program.call("QxGetGraphics3D[]")),
               {2, 0, 0, 2, 1, 5, 3, 1, 0, 2, 2, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 0,
               "points moved, mesh kept");

    // The mesh only, with its box and a redraw.
    expectExchanges(program, {
                                 {"qxTranslate3D[2, 0., 0., -1., 3]", "{0., 0., -1.}"},
                                 {"QxGetPlotRange[]", "{{0., 0., -1.}, {1., 1., -1.}}"},
                             });
    EXPECT_NE(program.call("QxGetRasterImage[]"), picture);

    // Nothing moved (no such mesh): the box stays as it was, not inverted.
    std::string now = program.call("QxGetPlotRange[]");
    expectExchanges(program,
                    {
                        {"qxTranslate3D[9, 1., 1., 1., 3]", "{1., 1., 1.}"},
                        {"qxRotate3D[9, {0., 0., 1.}, 1., {0., 0., 0.}, 3]", "{{0., 0., 1.}, 1.}"},
                        {"QxGetPlotRange[]", now},
                    });
}

// After a clear: the transforms answer and move nothing, the reduction has
// nothing to do, and the next load still finds the box the clear left.
TEST(TransformRequests, EmptyScene)
{
    Program program;
    ASSERT_TRUE(program.start());
    std::string path = std::string(QX_EXAMPLES_DIR) + "/lines.3s";
    ASSERT_EQ(program.call("QxLoad3Script[" + mstr(path) + "]"), mstr(path));
    std::string range = program.call("QxGetPlotRange[]");
    ASSERT_EQ(program.call("QxClear[]"), "True");
    expectExchanges(program,
                    {
                        {"qxTranslate3D[0, 5., 0., 0., 3]", "{5., 0., 0.}"},
                        {"qxRotate3D[0, {0., 1., 0.}, 2., {0., 0., 0.}, 3]", "{{0., 1., 0.}, 2.}"},
                        {"qxPolygonReduce[0.1, 3]", "0"},
                        {"QxGetGraphics3D[]", "Graphics3D[{}]"},
                    });
    ASSERT_EQ(program.call("QxLoad3Script[" + mstr(path) + "]"), mstr(path));
    EXPECT_EQ(program.call("QxGetPlotRange[]"), range);
}

TEST(TransformRequests, PolygonReduction)
{
    Program program;
    ASSERT_TRUE(program.start());
    std::string path = std::string(QX_EXAMPLES_DIR) + "/surface.off";
    ASSERT_EQ(program.call("QxLoadOFF[" + mstr(path) + "]"), mstr(path));
    int before = occurrences(program.call("QxGetGraphics3D[]"), "Polygon[");
    std::string answer = program.call("qxPolygonReduce[0.5, 4]");
    int removed = atoi(answer.c_str());
    EXPECT_GT(removed, 0) << answer;
    EXPECT_LT(occurrences(program.call("QxGetGraphics3D[]"), "Polygon["), before);
}

// A load leaves the vertex normals to be computed when something first reads
// them; the writers must get what computing them at the load gives, turned
// with the scene.

// Unit normal of the triangle of the first nine numbers, (p1 - p0) x (p2 - p1).
static std::vector<double> triangleNormal(const std::vector<double> &p)
{
    double e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    double e2[3] = {p[6] - p[3], p[7] - p[4], p[8] - p[5]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    double length = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {n[0] / length, n[1] / length, n[2] / length};
}

TEST(TransformRequests, NormalsOfALoadTurnWithTheScene)
{
    Program program;
    ASSERT_TRUE(program.start({"+qxs"}));
    std::string off = scratchPath("turned_triangle.off"), wrl = scratchPath("turned_triangle.wrl");
    writeTextFile(off, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_EQ(program.call("QxLoadOFF[" + mstr(off) + "]"), mstr(off));
    program.call("qxRotate3D[0, {1., 0., 0.}, 1.5707963267948966, {0., 0., 0.}, 3]");
    ASSERT_EQ(program.call("qxRawWriteVRML[" + mstr(wrl) + ", 1, 0, \"qxs\", \"qxm\"]"), mstr(wrl));
    std::vector<double> points = vrmlList(wrl, "point ["), normals = vrmlList(wrl, "vector [");
    ASSERT_EQ(points.size(), 9u);
    // Turned a quarter about x: no longer (0, 0, 1), and not turned twice.
    std::vector<double> n = triangleNormal(points);
    EXPECT_NEAR(fabs(n[1]), 1, 1e-6);
    expectNear(normals, {n[0], n[1], n[2], n[0], n[1], n[2], n[0], n[1], n[2]}, 1e-6,
               "normals of the turned triangle");
}
