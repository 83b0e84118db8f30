// VRML 2.0 writer: viewpoints, points, lines, polygons and meshes, and every
// kind of world read back by Coin's VRML97 reader.
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "tests/writers_scene.h"

using namespace wtest;

// Each test gets its own temporary directory and a freshly reset scene, so the writer's globals
// carry nothing from earlier tests.
class VrmlWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = enterTempDir();
        ASSERT_FALSE(dir.empty());
        resetScene();
        // The texture file numbers run on for the program's life; each test
        // writes into a folder of its own and counts from 1.
        nextVrmlPolygonTexture = nextVrmlMeshTexture = 1;
    }
    // Writes world.wrl with the given headlight and extrusion settings and the texture prefixes
    // "qxs" for polygons and "qxm" for meshes, then returns the file's text. It also checks that
    // the write returned 0 and that the text has no nan or inf.
    std::string write(int headlight = 0, int extrusion = 1)
    {
        EXPECT_EQ(writeVRML("world.wrl", headlight, extrusion, "qxs", "qxm"), 0);
        std::string text = readFile("world.wrl");
        EXPECT_FALSE(hasNonFinite(text));
        return text;
    }
    // This passes only when the Coin checker exits 0. If the checker is not built in, the test
    // just reports what it could not check.
    void expectReadable()
    {
#ifdef QX_VRML_CHECK
        std::string log;
        EXPECT_EQ(run(std::string(QX_VRML_CHECK) + " world.wrl", &log), 0) << log;
#else
        notChecked("Coin's VRML reader reads the world", "Coin (libcoin-dev)");
#endif
    }
    std::string dir;
};

// Rotates v by the axis-angle orientation (Rodrigues).
static Vec3 rotate(const double o[4], Vec3 v)
{
    // The axis is normalised, so o may hold any non-zero axis; o[3] is the angle in radians.
    double l = sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    Vec3 k = {o[0] / l, o[1] / l, o[2] / l};
    double c = cos(o[3]), s = sin(o[3]);
    Vec3 kxv = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    double kv = k.x * v.x + k.y * v.y + k.z * v.z;
    return {v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
            v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}

// Parses the first Viewpoint that has a fieldOfView. The blanks in the sscanf format match any run
// of whitespace. It returns true only when all eight numbers are read; the field of view itself is
// discarded.
static bool readOrientation(const std::string &text, double o[4], Vec3 *position)
{
    size_t at = text.find(" Viewpoint {\n      fieldOfView ");
    if (at == std::string::npos)
        return false;
    double fov;
    return sscanf(text.c_str() + at,
                  " Viewpoint {\n      fieldOfView %lf\n      position %lf %lf %lf\n      "
                  "orientation %lf %lf %lf %lf",
                  &fov, &position->x, &position->y, &position->z, &o[0], &o[1], &o[2], &o[3]) == 8;
}

TEST_F(VrmlWriter, DefaultViewpointLooksAtTheCentreWithTheViewVerticalUp)
{
    // With no primitives, the world ends in an empty Group.
    std::string text = write();
    EXPECT_NE(
        text.find(" Viewpoint {\n      fieldOfView 0.785398\n      position 1.3 -2.4 2\n      "
                  "orientation 0.872331 0.221081 0.436076 1.05293\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.substr(0, 16), "#VRML V2.0 utf8\n");
    EXPECT_EQ(text.substr(text.size() - 26), "Group {\n  children [\n  ]\n}");

    // Any view, including straight down or up the z axis (no first turn to
    // take from the cross product) and views whose roll goes the other way.
    const Vec3 views[] = {{-1.3, -2.4, 2},
                          {-2, 1, 1},
                          {0, 0, 2},
                          {0, 0, -2},
                          {1e-12, 0, 3},
                          {0, 3, 0},
                          {0, -3, 0},
                          {1, 0, 0},
                          {1e-9, 1e-9, 5},
                          {-1, -1, -1},
                          // rounding puts the roll cosine just above 1 here
                          {0, -2.8828721858410971, 0.040128967254183578}};
    // For each view, the orientation must turn VRML's default look direction -z onto -view
    // normalised, that is, towards the origin.
    for (const Vec3 &view : views) {
        ViewPoint = view;
        text = write();
        double o[4];
        Vec3 eye;
        ASSERT_TRUE(readOrientation(text, o, &eye)) << text;
        Vec3 f = {-view.x, -view.y, -view.z};
        double lf = sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
        f = {f.x / lf, f.y / lf, f.z / lf};
        Vec3 look = rotate(o, {0, 0, -1});
        EXPECT_NEAR(look.x, f.x, 1e-4) << view.x << " " << view.y << " " << view.z;
        EXPECT_NEAR(look.y, f.y, 1e-4);
        EXPECT_NEAR(look.z, f.z, 1e-4);
        // Views within about 8° of the z axis (|f.z| ≥ 0.99) are not checked for up, because there
        // the vertical barely has a part perpendicular to the view.
        if (fabs(f.z) < 0.99) {
            // The up direction: ViewVertical made perpendicular to the view.
            Vec3 p = {-f.z * f.x, -f.z * f.y, 1 - f.z * f.z};
            // p is the z axis with its part along f removed. For example, f = (0,-1,0) gives p =
            // (0,0,1).
            double lp = sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            Vec3 up = rotate(o, {0, 1, 0});
            EXPECT_NEAR(up.x, p.x / lp, 1e-4) << view.x << " " << view.y << " " << view.z;
            EXPECT_NEAR(up.y, p.y / lp, 1e-4);
            EXPECT_NEAR(up.z, p.z / lp, 1e-4);
        }
        expectReadable();
    }
}

TEST_F(VrmlWriter, FixedViewpointsAndLights)
{
    // These two points make the bounding box from (0,0,0) to (2,4,1), which avatarSize 2 4 1
    // reflects.
    point(0, 0, 0);
    point(2, 4, 1);
    boxCenter = {1, 2, 0.5};
    // With headlight 1 the header says headlight TRUE. In the expected positions the top and
    // bottom views sit 5 above and below boxCenter in z, and the front and back views sit 20
    // before and behind it in y.
    std::string text = write(1);
    EXPECT_NE(text.find("position 1 2 5.5\n  description \"Top View\""), std::string::npos) << text;
    EXPECT_NE(
        text.find("position 1 2 -4.5\n  orientation 1 0 0 3.14159\n  description \"Bottom View\""),
        std::string::npos);
    EXPECT_NE(
        text.find("position 1 -18 0.5\n  orientation 1 0 0 1.5708\n  description \"Front View\""),
        std::string::npos);
    EXPECT_NE(
        text.find(
            "position 1 22 0.5\n  orientation 1 0 0 -1.5708\n  description \"Backface View\""),
        std::string::npos);
    EXPECT_NE(text.find("  headlight TRUE\n"), std::string::npos);
    EXPECT_NE(text.find("  avatarSize [ 2 4 1 ]\n"), std::string::npos);
    EXPECT_NE(
        text.find("PointLight {\n  on TRUE\n  intensity 1\n  ambientIntensity 0\n  color 1 1 1\n  "
                  "location 2 2 1.5\n"),
        std::string::npos);
    expectReadable();
}

TEST_F(VrmlWriter, PointsAsPointSetOrPositiveSpheres)
{
    // scenePoint prepends to pointList, so both the PointSet and its colours list the second point
    // first.
    scenePoint(point(0, 0, 0), 0.001, {1, 0, 0});
    scenePoint(point(1, 2, 3), 0.5, {0, 1, 0});
    std::string text = write();
    EXPECT_NE(text.find("     point [\n     1 2 3,\n     0 0 0\n     ]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("     color [\n     0 1 0\n     1 0 0\n      ]"), std::string::npos);
    expectReadable();
    // With the negative sphere size, each point becomes a Sphere whose radius is half its own
    // size: 0.5 gives 0.25 and 0.001 gives 0.0005. No radius is ever negative.
    pointSphereSize = -0.5;
    text = write();
    EXPECT_EQ(countOf(text, "geometry Sphere"), 2);
    EXPECT_NE(text.find("radius 0.25\n"), std::string::npos);
    EXPECT_NE(text.find("radius 0.0005\n"), std::string::npos);
    EXPECT_EQ(text.find("radius -"), std::string::npos);
    expectReadable();
}

TEST_F(VrmlWriter, LinesInAllThreeForms)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(2, 0.3, 0), d = point(2, 1.3, 0);
    line({a, b, c, d});
    line({a, b});
    line({a, a, b, b, c});  // repeated points
    line({a, b, d, a});     // closed
    std::string text = write();
    // Without a tube size, every line is an IndexedLineSet. The DEF names number the lines from 0,
    // so the fourth line is ZRB_LINE3.
    EXPECT_EQ(countOf(text, "IndexedLineSet"), 4);
    EXPECT_NE(text.find("DEF ZRB_LINE3 Shape {\n"), std::string::npos);
    expectReadable();

    // A tube size with extrusion 1 writes each line as one Extrusion, whose spine holds only
    // distinct consecutive points.
    lineTubeSize = 0.05;
    text = write(0, 1);
    EXPECT_EQ(countOf(text, "geometry Extrusion"), 4);
    EXPECT_NE(text.find("    creaseAngle 1.0472\n"), std::string::npos);
    // The repeated points leave the spine.
    EXPECT_NE(text.find("    spine [\n      0 0 0,\n      1 0 0,\n      2 0.3 0\n     ]"),
              std::string::npos)
        << text;
    expectReadable();

    // Extrusion 0 writes each line as a Group of faced pieces.
    text = write(0, 0);
    EXPECT_EQ(countOf(text, "Group {\n  children [\n"), 5);  // four lines and the world
    EXPECT_NE(text.find("DEF ZRB_NOEEXTLN3 Group {\n"), std::string::npos);
    // pieces: bent + straight (sharp) + straight; one; bent + straight; closed (sharp corners) 3
    EXPECT_EQ(countOf(text, "Shape {\n"), 3 + 1 + 2 + 3);
    // Every piece carries twelve faces, each ending in " -1,".
    EXPECT_EQ(countOf(text, " -1,\n"), 12 * (3 + 1 + 2 + 3));
    expectReadable();
    // Flipped faces are only checked for readability.
    facesFlipped = 1;
    write(0, 0);
    expectReadable();
}

TEST_F(VrmlWriter, PolygonsByColourClassAndTextured)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0), d = point(1, 1, 0.5);
    // The coordinate list holds the whole pool, unused points included, and each point appears
    // once even when polygons share it.
    point(5, 5, 5);  // in the pool, used by no polygon
    polygon({a, b, c}, {1, 0, 0});
    polygon({b, d, c}, {0, 1, 0});
    polygon({a, b}, {0, 0, 1});  // no face: left out of every list
    smoothShading = 1;
    setNormal(a, {0, 0, 1});
    std::string text = write();
    EXPECT_EQ(countOf(text, "\t0 0 0,\n"), 1);
    EXPECT_NE(text.find("\t5 5 5,\n"), std::string::npos);
    // polygon prepends, so (b, d, c) is written before (a, b, c). The two-point polygon has no
    // face and appears in neither coordIndex nor colorIndex.
    EXPECT_NE(text.find(" coordIndex [\n\t1 3 2 -1,\n\t0 1 2 -1,\n  ]\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("colorIndex [\n 1,\n 2,\n ]\n"), std::string::npos);
    expectReadable();

    // The head of the list is the two-point polygon, so its next is (b, d, c).
    LinePolyList *seam = polygonList->next;  // (b, d, c)
    seam->texCoords = static_cast<Vec3 *>(calloc(3, sizeof(Vec3)));
    seam->texCoords[0] = {0.9, 0.2, 0};
    seam->texCoords[1] = {0.1, 0.3, 0};
    seam->texCoords[2] = {0.95, 0.4, 0};
    seam->seamFlags = 1 | 8;
    sceneMapping = mapping(MAP_CYLINDER, texture());
    sceneMapping->scaleU = 2;
    text = write();
    // With these seam flags, the vertex at u 0.1 is written at 1.1, one full turn on, beside its
    // neighbours at 0.9 and 0.95.
    EXPECT_NE(text.find(" 0.9 0.2 ,\n 1.1 0.3 ,\n 0.95 0.4 ,\n"), std::string::npos) << text;
    // The texture file name is the polygon prefix, "tex" and the counter that SetUp reset to 1.
    // Its scaleU of 2 appears as scale 2 1.
    EXPECT_NE(text.find("  url \"qxstex1.png\"\n"), std::string::npos);
    EXPECT_NE(text.find("  scale 2 1\n"), std::string::npos);
    expectReadable();
}

TEST_F(VrmlWriter, MeshesWithColoursAndTextures)
{
    std::vector<Vec3> grid = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0.5}, {2, 1, 0}};
    std::vector<Vec3> colours(6, Vec3{0.2, 0.4, 0.6});
    // Vertex colours, one per grid point (2 x 3), give colorPerVertex TRUE. Cell colours, one per
    // cell of the 2 x 3 grid (1 x 2), give FALSE.
    mesh(2, 3, grid, colours.data(), 2, 3, MESH_VERTEX_COLORS);
    mesh(2, 3, grid, colours.data(), 1, 2, MESH_CELL_COLORS);
    Mesh *textured = gridMesh(3, 4);
    textured->mapping = mapping(MAP_MESH_UV, texture());
    // The first two grid points coincide, so mesh() gives them one shared vertex and the mesh has
    // only three vertices.
    mesh(2, 2, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});  // a collapsed corner
    smoothShading = 1;
    std::string text = write();
    // The four meshes are named ZRB_MESH0 to ZRB_MESH3.
    EXPECT_NE(text.find("DEF ZRB_MESH0 Shape"), std::string::npos);
    EXPECT_NE(text.find("DEF ZRB_MESH3 Shape"), std::string::npos);
    EXPECT_EQ(countOf(text, "colorPerVertex TRUE\n"), 1);
    EXPECT_EQ(countOf(text, "colorPerVertex FALSE\n"), 1);
    EXPECT_NE(text.find("  url \"qxmtex1.png\"\n"), std::string::npos);
    expectReadable();
}

// A quote or backslash of the user's texture prefix is escaped in the URL
// string.
TEST_F(VrmlWriter, TextureNamesWithQuotesAndBackslashes)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c}, {1, 0, 0});
    sceneMapping = mapping(MAP_PLANE, texture());
    // Only the URL string is escaped. The file on disk keeps the raw prefix, as the stat below
    // requires.
    ASSERT_EQ(writeVRML("world.wrl", 0, 1, "q\"b\\s", "m"), 0);
    std::string text = readFile("world.wrl");
    EXPECT_NE(text.find("  url \"q\\\"b\\\\stex1.png\"\n"), std::string::npos) << text;
    struct stat st;
    EXPECT_EQ(stat("q\"b\\stex1.png", &st), 0);
    expectReadable();
}

TEST(VrmlWriterFile, UnwritablePathFails)
{
    // Needs no fixture: when the file cannot be opened, writeVRML returns 1.
    EXPECT_EQ(writeVRML("/nonexistent-dir/x.wrl", 0, 1, "qxs", "qxm"), 1);
}
