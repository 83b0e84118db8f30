// 3Script files through the real reader: the shipped samples, the keyword and
// mesh rules, light sources, and malformed files.
#include <math.h>

#include "scene/view_geometry.h"
#include "tests/readers_fixture.h"

using Script = ReaderTest;

static Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static Vec3 unit(Vec3 a)
{
    double l = sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}
static Vec3 crossOf(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Where a light given in the viewer's frame lies in the scene: the look-at
// frame (s, u, f) of the view turned back, plus half the view point.
static Vec3 lightInScene(Vec3 p, Vec3 eye, Vec3 vertical)
{
    Vec3 f = unit(sub(eye, {0.5, 0.5, 0.5}));
    Vec3 s = unit(crossOf(unit(vertical), f));
    Vec3 u = unit(crossOf(f, s));
    return {s.x * p.x + u.x * p.y + f.x * p.z + 0.5 * eye.x,
            s.y * p.x + u.y * p.y + f.y * p.z + 0.5 * eye.y,
            s.z * p.x + u.z * p.y + f.z * p.z + 0.5 * eye.z};
}

static const Mesh *onlyMesh()
{
    EXPECT_EQ(countMeshes(meshList), 1);
    return meshList;
}

static Vec3 gridPoint(const Mesh *m, int r, int c)
{
    return m->vertices[m->gridIndex[r * m->cols + c]];
}

TEST_F(Script, SurfaceSampleAsMathematicaWritesIt)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(read3Script(example("surface.3s").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing to report
    EXPECT_EQ(countList(polygonList), 24 * 24 * 2);
    EXPECT_EQ(pointCount, 25 * 25);
    EXPECT_EQ(lineList, nullptr);
    expectIndicesInPool();
    EXPECT_VEC3_NEAR(polygonList->color, 1, 1, 1, 0);
    EXPECT_VEC3_NEAR(boundingBoxMin, -3.14159, -3.14159, -1, 0);
    EXPECT_VEC3_NEAR(boundingBoxMax, 3.14159, 3.14159, 1, 0);
    EXPECT_VEC3_NEAR(boxCenter, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(boxSize, 6.28318, 6.28318, 2, 1e-12);
    EXPECT_NEAR(maxExtent, 6.28318, 1e-12);
    EXPECT_VEC3_NEAR(ViewPoint, 1.3, -2.4, 2, 0);
    ASSERT_EQ(lightCount, 3);
    const Vec3 given[3] = {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int i = 0; i < 3; i++) {
        Vec3 want = lightInScene(given[i], {1.3, -2.4, 2}, {0, 0, 1});
        EXPECT_VEC3_NEAR(lightPosition[i], want.x, want.y, want.z, 1e-12);
    }
    EXPECT_VEC3_NEAR(lightColor[1], 0, 1, 0, 0);
}

TEST_F(Script, OtherSamples)
{
    ASSERT_EQ(read3Script(example("lines.3s").c_str()), 0);
    ASSERT_EQ(countList(lineList), 3);
    EXPECT_EQ(lineList->count, 5);  // the square: closed, first and last kept
    EXPECT_VEC3_NEAR(lineList->color, 0.3, 1, 0.3, 0);
    EXPECT_EQ(lineList->next->count, 9);
    EXPECT_EQ(lineList->next->next->count, 121);
    EXPECT_VEC3_NEAR(lineList->next->next->color, 1, 0.8, 0.2, 0);

    resetScene();
    ASSERT_EQ(read3Script(example("points.3s").c_str()), 0);
    EXPECT_EQ(countPoints(pointList), 200);
    expectIndicesInPool();
    for (const ScenePoint *p = pointList; p; p = p->next) {
        const Vec3 &v = PointPool[p->pointIndex];
        ASSERT_NEAR(p->color.x, (v.x + 1) / 2, 1e-5);
        ASSERT_EQ(p->size, 0.001);
    }

    resetScene();
    ASSERT_EQ(read3Script(example("lights.3s").c_str()), 0);
    EXPECT_EQ(lightCount, 4);
    EXPECT_VEC3_NEAR(lightColor[3], 1, 1, 0.6, 0);
    EXPECT_VEC3_NEAR(AmbientLight, 0.1, 0.1, 0.25, 0);
    Vec3 want = lightInScene({0, 0, 2}, {2.4, -1.3, 1.5}, {0, 0, 1});
    EXPECT_VEC3_NEAR(lightPosition[3], want.x, want.y, want.z, 1e-12);

    resetScene();
    ASSERT_EQ(read3Script(example("colormesh.3s").c_str()), 0);
    const Mesh *m = onlyMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, 16);
    EXPECT_EQ(m->cols, 20);
    EXPECT_EQ(m->flags, MESH_CELL_COLORS);
    EXPECT_EQ(m->colorRows, 15);
    EXPECT_EQ(m->colorCols, 19);
    EXPECT_VEC3_NEAR(m->color, 0.9, 0.9, 0.9, 0);
    EXPECT_VEC3_NEAR(gridPoint(m, 0, 0), -2, -2, exp(-8 / 1.5), 1e-6);
    EXPECT_VEC3_NEAR(gridPoint(m, 15, 19), 2, 2, exp(-8 / 1.5), 1e-6);
}

TEST_F(Script, KeywordRules)
{
    // Nothing to read: nothing changes.
    for (const char *text : {"", "% only a remark\nhello world\n\n"}) {
        ASSERT_EQ(read3Script(write("e.3s", text).c_str()), 0);
        EXPECT_EQ(pointCount, 0);
        EXPECT_EQ(lightCount, 0);
        EXPECT_VEC3_NEAR(ViewPoint, 1.3, -2.4, 2, 0);
    }
    // Numbers on the keyword line are not the keyword's data; a line that
    // begins with a keyword's letters is that keyword.
    ASSERT_EQ(read3Script(write("k.3s", "color 1 0 0\n0 0 1\n"
                                        "linewidth 2\n0 0 0\n1 0 0\n"
                                        "pointsize\n5 5 5\n"
                                        "surfacecolor\n0.5\n0.25 0.125\n"
                                        "polygon\n0 0 0\n1 0 0\n0 1 0\n")
                              .c_str()),
              0);
    ASSERT_EQ(countList(lineList), 1);
    EXPECT_VEC3_NEAR(lineList->color, 0, 0, 1, 0);
    EXPECT_EQ(lineList->count, 2);
    ASSERT_EQ(countPoints(pointList), 1);
    EXPECT_VEC3_NEAR(PointPool[pointList->pointIndex], 5, 5, 5, 0);
    ASSERT_EQ(countList(polygonList), 1);
    EXPECT_VEC3_NEAR(polygonList->color, 0.5, 0.25, 0.125, 0);

    resetScene();
    ASSERT_EQ(
        read3Script(
            write("c.3s", "boundingbox\n0 0 0 1 1 1\ncolormeshes 2 2\n1\n2\n3\n4\n0.5 0.5 0.5\n")
                .c_str()),
        0);
    const Mesh *m = onlyMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->colorRows, 1);
    EXPECT_VEC3_NEAR(m->colors[0], 0.5, 0.5, 0.5, 0);
}

// A keyword whose data is missing does not take the next keyword line for its
// data: the colour after it still applies.
TEST_F(Script, MissingDataDoesNotSwallowTheNextKeyword)
{
    for (const char *first : {"polygon\n", "line\n", "lightsources\n", "ambient\n"}) {
        SCOPED_TRACE(first);
        resetScene();
        std::string text = std::string(first) + "color\n0 1 0\nline\n0 0 0\n1 0 0\n";
        testing::internal::CaptureStderr();
        ASSERT_EQ(read3Script(write("d.3s", text).c_str()), 0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(countList(lineList), 1);
        EXPECT_VEC3_NEAR(lineList->color, 0, 1, 0, 0);
        EXPECT_EQ(lineList->count, 2);
        EXPECT_EQ(polygonList, nullptr);
        EXPECT_VEC3_NEAR(AmbientLight, 0, 0, 0, 0);
    }
}

TEST_F(Script, MeshGridAndDataLines)
{
    std::string text = "boundingbox\n0 0 0\n2 4 1\n"
                       "mesh 3 5\n"
                       "% a remark that does not count\n"
                       "0.7 % a remark after the height\n"
                       "\n"  // a blank line counts: height 0
                       "   % indented remark\n";
    for (int k = 2; k < 15; k++)
        text += std::to_string(k) + "\n";
    ASSERT_EQ(read3Script(write("m.3s", text).c_str()), 0);
    const Mesh *m = onlyMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, 3);
    EXPECT_EQ(m->cols, 5);
    EXPECT_EQ(m->colors, nullptr);
    EXPECT_VEC3_NEAR(gridPoint(m, 0, 0), 0, 0, 0.7, 0);
    EXPECT_VEC3_NEAR(gridPoint(m, 0, 1), 0, 1, 0, 0);
    EXPECT_VEC3_NEAR(gridPoint(m, 1, 3), 1, 3, 8, 0);
    EXPECT_VEC3_NEAR(gridPoint(m, 2, 4), 2, 4, 14, 0);
}

TEST_F(Script, LightBlocks)
{
    std::string three = "lightsources\n1 0 1\n1 0 0\n1 1 1\n0 1 0\n0 1 1\n0 0 1\n";
    std::string two = "lightsources\n1 0 0\n0.5 0.5 0.5\n0 0 1\n0.25 0.25 0.25\n";
    ASSERT_EQ(read3Script(write("l.3s", three + "viewpoint\n3 3 3\n" + two).c_str()), 0);
    EXPECT_EQ(lightCount, 2);
    EXPECT_VEC3_NEAR(lightColor[1], 0.25, 0.25, 0.25, 0);
    // The second block was turned with the view point read before it.
    Vec3 want = lightInScene({0, 0, 1}, {3, 3, 3}, {0, 0, 1});
    EXPECT_VEC3_NEAR(lightPosition[1], want.x, want.y, want.z, 1e-12);

    std::string nine = "lightsources\n";
    for (int i = 0; i < 9; i++)
        nine += std::to_string(i) + " 0 1\n0 0 " + std::to_string(i * 0.1) + "\n";
    resetScene();
    ASSERT_EQ(read3Script(write("n.3s", nine + "color\n1 0 0\nline\n0 0 0\n1 1 1\n").c_str()), 0);
    EXPECT_EQ(lightCount, 8);
    EXPECT_NEAR(lightColor[7].z, 0.7, 1e-12);
    ASSERT_EQ(countList(lineList), 1);
    EXPECT_VEC3_NEAR(lineList->color, 1, 0, 0, 0);

    // A view vertical along the viewing direction gives no frame: the
    // positions stay as read.
    lightCount = 1;
    lightPosition[0] = {1, 2, 3};
    Vec3 eye = {0.5, 0.5, 3}, up = {0, 0, 1}, centre = {0.5, 0.5, 0.5};
    lightsToObjectSpace(&eye, &up, &centre);
    EXPECT_VEC3_NEAR(lightPosition[0], 1, 2, 3, 0);
}

// A view the drawing cannot follow (the eye on the box's centre or beyond
// what floats hold, a box blown up or flattened to nothing, a light that
// saturates everything) would leave every picture blank, whatever is reset
// afterwards: such values are reported with their line and left out, and the
// ones before them stay. A box is taken whole or not at all.
TEST_F(Script, ViewValuesTheDrawingCannotFollowAreLeftOut)
{
    struct Case {
        const char *text;
        int line;  // 0: taken, nothing reported
        int lights;
    } cases[] = {
        {"viewpoint\n3 3 3\n", 0, 0},
        {"viewpoint\n0 0 0\n", 2, 0},
        {"viewpoint\n1e300 0 0\n", 2, 0},
        {"viewpoint\n\n1e160\n1e160 1e160\n", 3, 0},
        {"boundingbox\n-1 -2 -3\n1 2 3\n", 0, 0},
        {"boundingbox\n-1e308 -1e308 -1e308\n1e308 1e308 1e308\n", 2, 0},
        {"boundingbox\n0 0 0\n\n1e-30 0 0\n", 4, 0},
        {"boundingbox\n-1 -2 -3\n1 2 x\n", 3, 0},
        {"lightsources\n2 0 1\n1 0 0\n", 0, 1},
        {"lightsources\n1e39 0 1\n1 0 0\n2 0 1\n0 1 0\n", 2, 1},
        {"lightsources\n1 0\n1 0 0\n2 0 1\n0 1 0\n", 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        resetScene();
        Vec3 viewPoint = ViewPoint, lo = boundingBoxMin, hi = boundingBoxMax;
        testing::internal::CaptureStderr();
        std::string path = write("v.3s", c.text);
        ASSERT_EQ(read3Script(path.c_str()), 0);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.lights) {
            // The light left out takes no slot: the one after it is first.
            EXPECT_EQ(lightCount, c.lights);
            EXPECT_VEC3_NEAR(lightColor[0], c.line ? 0 : 1, c.line ? 1 : 0, 0, 0);
        }
        if (!c.line) {
            EXPECT_EQ(err, "");
            continue;
        }
        EXPECT_EQ(err.rfind(path + ":" + std::to_string(c.line) + ": ", 0), 0u) << err;
        EXPECT_VEC3_NEAR(ViewPoint, viewPoint.x, viewPoint.y, viewPoint.z, 0);
        EXPECT_VEC3_NEAR(boundingBoxMin, lo.x, lo.y, lo.z, 0);
        EXPECT_VEC3_NEAR(boundingBoxMax, hi.x, hi.y, hi.z, 0);
    }
}

TEST_F(Script, LongBlocksNanAndBadMeshes)
{
    std::string text = "polygon\n";
    for (int k = 0; k < 3000; k++) {
        char line[80];
        snprintf(line, sizeof line, "%.9g %.9g 0\n", cos(k * 2.0943951e-3), sin(k * 2.0943951e-3));
        text += line;
    }
    text += "line\n";
    for (int k = 0; k < 3000; k++)
        text += std::to_string(k) + " 0 0\n";
    std::string path = write("long.3s", text);
    ASSERT_EQ(read3Script(path.c_str()), 0);
    EXPECT_EQ(countList(polygonList), 2998);
    ASSERT_EQ(countList(lineList), 1);
    EXPECT_EQ(lineList->count, 3000);
    expectIndicesInPool();

    resetScene();
    path = write("bad.3s",
                 "point\nnan 0 0\n"                         // line 2: no point
                 "polygon\n0 0 0\ninf 1 0\n1 0 0\n0 1 0\n"  // line 5 skipped
                 "mesh 1 5\n1\n2\n3\n4\n5\n"                // line 8: one row: skipped
                 "mesh -2 3\n"                              // line 14
                 "mesh 100000 100000\n1\n"                  // line 15: more than the file holds
                 "mesh 3 3\n1\n2\n");                       // line 17: ends inside: dropped
    testing::internal::CaptureStderr();
    ASSERT_EQ(read3Script(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countPoints(pointList), 0);
    ASSERT_EQ(countList(polygonList), 1);  // the quadrilateral without its bad vertex
    EXPECT_EQ(meshList, nullptr);
    expectIndicesInPool();
    for (int line : {2, 5, 8, 14, 15, 17})
        EXPECT_NE(err.find(path + ":" + std::to_string(line) + ":"), std::string::npos)
            << line << "\n"
            << err;
}

// A line longer than any fixed buffer is one line: its tail never becomes a
// vertex, a height or a line of its own.
TEST_F(Script, LongLinesAreReadWhole)
{
    const std::string pad(300, ' ');
    const std::string longNumber = "0.5" + std::string(300, '0');
    std::string text = "polygon\n"
                       "0 0 0\n" +
                       longNumber +
                       " 0 0\n"  // a number longer than 255 characters
                       "0 1 0" +
                       pad +
                       "7 7 7\n"  // three numbers, then far out three more
                       "boundingbox\n0 0 0\n1 1 1\n"
                       "mesh 2 2\n"
                       "1 %" +
                       pad +
                       "remark\n"
                       "2\n3\n4\n";
    testing::internal::CaptureStderr();
    ASSERT_EQ(read3Script(write("w.3s", text).c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(pointCount, 3);
    EXPECT_VEC3_NEAR(PointPool[0], 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(PointPool[1], 0.5, 0, 0, 0);
    EXPECT_VEC3_NEAR(PointPool[2], 0, 1, 0, 0);
    ASSERT_EQ(countList(polygonList), 1);
    EXPECT_EQ(polygonList->count, 3);
    const Mesh *m = onlyMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_VEC3_NEAR(gridPoint(m, 0, 0), 0, 0, 1, 0);
    EXPECT_VEC3_NEAR(gridPoint(m, 1, 1), 1, 1, 4, 0);
}

TEST_F(Script, CommandLineLoadsGoodAndBadFiles)
{
    std::string out;
    for (const char *sample :
         {"surface.3s", "colormesh.3s", "lines.3s", "points.3s", "lights.3s"}) {
        EXPECT_EQ(runQuorvex("+qxno -qxfile " + example(sample), &out), 0) << sample << out;
        EXPECT_EQ(out.find(std::string(sample) + ":"), std::string::npos) << out;
    }
    std::string cut = readFile(example("colormesh.3s"));
    cut.resize(cut.size() / 2);
    std::string path = write("cut.3s", cut);
    // The mesh was all the file held: nothing to draw ends the filter run
    // with status 2.
    EXPECT_EQ(runQuorvex("+qxno -qxfile " + path, &out), 2);
    EXPECT_NE(out.find("mesh dropped"), std::string::npos) << out;
    EXPECT_NE(out.find(path + " holds nothing to draw"), std::string::npos) << out;

    std::string junk = "polygon\n";
    for (int i = 0; i < 20000; i++)
        junk += static_cast<char>((i * 7919 + 13) % 251 + 1);
    EXPECT_EQ(runQuorvex("+qxno -qxfile " + write("junk.3s", junk), &out), 2);
}
