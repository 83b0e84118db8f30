// POV-Ray writer: text layout, colour classes, degenerate geometry, and real
// POV-Ray parsing and rendering of the files.
#include <gtest/gtest.h>

#include <random>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "tests/writers_scene.h"

using namespace wtest;

class PovWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = enterTempDir();
        ASSERT_FALSE(dir.empty());
        resetScene();
        // The texture file numbers run on for the program's life; each test
        // writes into a folder of its own and counts from 1.
        nextPovPolygonTexture = nextPovMeshTexture = 1;
    }
    std::string write(int smooth = 0)
    {
        EXPECT_EQ(writePOVray("scene.pov", smooth, "qxs", "qxm"), 0);
        std::string text = readFile("scene.pov");
        EXPECT_FALSE(hasNonFinite(text));
        return text;
    }
    void expectRenders()
    {
        if (!haveProgram("povray")) {
            notChecked("POV-Ray renders the scene", "povray");
            return;
        }
        std::string log;
        EXPECT_TRUE(povrayRenders("scene.pov", &log)) << log;
    }
    std::string dir;
};

TEST_F(PovWriter, EmptySceneHasHeaderCameraAndLightsOnly)
{
    std::string text = write();
    EXPECT_NE(text.find("// Unique Points: 0\n// Line         : 0\n// Polygons     : 0\n"),
              std::string::npos);
    EXPECT_NE(
        text.find(
            "\tlocation  <1.3, -2.4, 2>\n\tdirection <0, 3.38378, 0>\n\tup        <0, 0, "
            "1.165>\n\tright     <1.165, 0, 0>\n\tsky       <0, 0, 1>\n\tlook_at   <0, 0, 0>\n }\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("light_source {\n\t<1, 0, 1>\n\tcolor rgb <1, 1, 1>\n\tshadowless\n}\n"),
              std::string::npos);
    EXPECT_EQ(text.find("global_settings"), std::string::npos);
    size_t end = text.find("/* Graphics data begin */\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end + strlen("/* Graphics data begin */\n"), text.size());

    boxCenter = {10, 0, 0};
    AmbientLight = {0, 0, 0.2};
    text = write();
    EXPECT_NE(text.find("\tlocation  <11.3, -2.4, 2>\n\tdirection <0, 11.7239, 0>\n"),
              std::string::npos);
    EXPECT_NE(text.find("global_settings { ambient_light color rgb <0, 0, 0.2>}\n\n"),
              std::string::npos);
    expectRenders();
}

TEST_F(PovWriter, ColourClassesFollowListOrderWithinTolerance)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    // List order is newest first: red, near-red, green.
    polygon({a, b, c}, {0, 1, 0});
    polygon({a, b, c}, {1, 0, 0.0000000005});
    polygon({a, b, c}, {1, 0, 0});
    std::string text = write();
    EXPECT_NE(
        text.find(
            "#declare  QxColor0 = rgb <1, 0, 0>;\n#declare  QxColor1 = rgb <0, 1, 0>;\n/* End "
            "color table */"),
        std::string::npos)
        << text;
    EXPECT_EQ(polygonList->colorClass, 0);
    EXPECT_EQ(polygonList->next->colorClass, 0);
    EXPECT_EQ(polygonList->next->next->colorClass, 1);
    EXPECT_EQ(countOf(text, "object {\nmesh {\n"), 2);
    EXPECT_NE(text.find("pigment { QxColor1 }"), std::string::npos);
    expectRenders();
}

// The hashed classes give exactly what the comparison with every earlier
// class gives, including colours near each other across grid cells.
TEST(ColorClasses, MatchTheQuadraticDefinition)
{
    resetScene();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 40);
    std::uniform_real_distribution<double> jitter(-1.5e-9, 1.5e-9);
    std::vector<Vec3> base;
    for (int i = 0; i < 41; i++)
        base.push_back({pick(rng) / 40.0, (i % 7) / 7.0, (i % 3) / 3.0});
    // Magnitudes where the grid is coarse against the doubles, and beyond it.
    base.push_back({123456.789, 0.5, 0.5});
    base.push_back({9.99e6, 1, 1});
    base.push_back({5e9, 1, 1});
    base.push_back({-7e12, 0, 2});
    for (int i = 0; i < 4000; i++) {
        Vec3 c = base[i % 3 == 2 ? 41 + i % 4 : pick(rng)];
        if (i % 5)
            c = {c.x + jitter(rng), c.y + jitter(rng), c.z + jitter(rng)};
        polygon({0, 0, 0}, c);
    }
    polygon({0, 0, 0}, {NAN, 0, 0});
    polygon({0, 0, 0}, {NAN, 0, 0});
    int count = 0;
    Vec3 **classes = buildColorClasses(&count, polygonList);
    ASSERT_NE(classes, nullptr);
    std::vector<const Vec3 *> expect;
    for (LinePolyList *p = polygonList; p; p = p->next) {
        int found = -1;
        for (size_t k = 0; k < expect.size() && found < 0; k++)
            if (fabs(expect[k]->x - p->color.x) < 1e-9 && fabs(expect[k]->y - p->color.y) < 1e-9 &&
                fabs(expect[k]->z - p->color.z) < 1e-9)
                found = static_cast<int>(k);
        if (found < 0) {
            found = static_cast<int>(expect.size());
            expect.push_back(&p->color);
        }
        ASSERT_EQ(p->colorClass, found);
    }
    ASSERT_EQ(count, (int)expect.size());
    for (int k = 0; k < count; k++)
        EXPECT_EQ(classes[k], expect[k]);
    free(classes);
}

TEST_F(PovWriter, DegenerateTrianglesAndEmptyObjectsAreLeftOut)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(2, 0, 0), d = point(0, 1, 0);
    // Corners that differ only beyond the printed digits collapse in the file.
    int e = point(1000, 0, 0), g = point(1000.0000001, 0, 0), h = point(1000, 0.0000001, 0);
    polygon({a, b, c}, {0, 0, 1});  // collinear: the blue class has no triangle
    polygon({e, g, h}, {0, 0, 1});
    polygon({a, a, d}, {1, 0, 0});
    polygon({a, b, d}, {1, 0, 0});  // the one triangle of the red class
    // A mesh whose cells all collapse onto a line.
    mesh(2, 2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    // A line whose points all coincide, and one that goes on.
    lineTubeSize = 0.05;
    line({a, a, a});
    line({a, b, b, d});
    std::string text = write();
    EXPECT_EQ(countOf(text, "triangle {"), 1 + 12 * 2 * 2) << text;
    EXPECT_EQ(countOf(text, "object {\nmesh {\n"), 1);
    EXPECT_EQ(text.find("GeneralMesh"), std::string::npos);
    EXPECT_EQ(text.find("/* Line 2 */"), std::string::npos);
    EXPECT_NE(text.find("/* Line 1 */"), std::string::npos);
    expectRenders();
}

TEST_F(PovWriter, TubesFollowBendsAndSkipSharpCorners)
{
    lineTubeSize = 0.1;
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(2, 0.2, 0), d = point(2, 1.2, 0);
    line({a, b});
    std::string text = write();
    EXPECT_EQ(countOf(text, "smooth_triangle"), 24);
    EXPECT_NE(text.find("/* Line 1 */\nmesh {\n"), std::string::npos);
    EXPECT_NE(text.find("}\n/* End of Line 1*/\n/* End lines */"), std::string::npos);

    resetScene();
    lineTubeSize = 0.1;
    a = point(0, 0, 0), b = point(1, 0, 0), c = point(2, 0.2, 0), d = point(2, 1.2, 0);
    line({a, b, c, d});  // a gentle bend then a sharp one: one piece each
    line({a, b, d, a});  // closed
    spinAngle = 0.5;
    text = write();
    EXPECT_EQ(countOf(text, "smooth_triangle"), 24 * 3 + 24 * 3);
    EXPECT_EQ(countOf(text, "\trotate 28.6479*<0, 0, 1>\n"), 2);
    EXPECT_NE(
        text.find("\ttranslate <-0, -0, -0>\n\trotate 28.6479*<0, 0, 1>\n\ttranslate <0, 0, 0>\n"),
        std::string::npos);
    expectRenders();

    lineTubeSize = 1e-16;
    text = write();
    EXPECT_NE(
        text.find(
            "/* Begin lines */\n// Line output skiped due to zero LineTubeSize\n/* End lines */"),
        std::string::npos);
}

TEST_F(PovWriter, TexturedPolygonsAndMeshesRender)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0), d = point(1, 1, 0.5);
    polygon({a, b, c}, {1, 0, 0});
    polygon({b, d, c}, {0, 1, 0});
    for (int i : {a, b, c, d})
        setNormal(i, {0, 0, 1});
    Texture2D *tex = texture();
    // A zero scale factor has no inverse: written as 1 both ways, never inf.
    sceneMapping = mapping(MAP_PLANE, tex);
    sceneMapping->scale = vec(2, 0, 1);
    sceneMapping->move = vec(0.5, 0, 0);
    sceneMapping->axis = vec(0, 0, 1);
    sceneMapping->angle = 0.5;
    sceneMapping->scaleU = 2;
    sceneMapping->scaleV = 0;
    Mesh *plain = gridMesh(4, 5);
    std::vector<Vec3> cellColours;
    for (int i = 0; i < 12; i++)
        cellColours.push_back({i / 12.0, 0.5, 1 - i / 12.0});
    Mesh *cells = gridMesh(4, 5);
    cells->colors = static_cast<Vec3 *>(malloc(sizeof(Vec3) * 12));
    memcpy(cells->colors, cellColours.data(), sizeof(Vec3) * 12);
    cells->colorRows = 3;
    cells->colorCols = 4;
    cells->flags = MESH_CELL_COLORS;
    Mesh *mapped = gridMesh(3, 3);
    mapped->mapping = mapping(MAP_CYLINDER, texture(8));
    mapped->mapping->scaleU = 2;
    Mesh *gridMapped = gridMesh(3, 3);
    gridMapped->mapping = mapping(MAP_MESH_UV, tex);
    (void)plain;
    std::string text = write(1);
    EXPECT_NE(text.find("\t scale <2,1,1>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t scale <0.5,1,1>\n"), std::string::npos);
    EXPECT_NE(text.find("\t     scale <0.5, 1, 1>\n"), std::string::npos);
    EXPECT_NE(text.find("png \"qxstex1.png\""), std::string::npos);
    EXPECT_NE(text.find("png \"qxmtex1.png\""), std::string::npos);
    EXPECT_EQ(countOf(text, "#declare Mesh3Color"), 12);
    EXPECT_NE(text.find("\ttexture { Mesh3Color11}\n"), std::string::npos);
    EXPECT_EQ(countOf(text, "#warning \"Quorvex::Mesh texture map not supported.\\n\"\n"), 1);
    EXPECT_EQ(countOf(text, "scaling for spherical, cylindrical and torus"), 1);
    EXPECT_EQ(countOf(text, "#declare  GeneralMesh"), 4);
    EXPECT_EQ(countOf(text, "\nobject {\n\tGeneralMesh"), 4);
    struct stat st;
    EXPECT_EQ(stat("qxstex1.png", &st), 0);
    EXPECT_EQ(stat("qxmtex1.png", &st), 0);
    expectRenders();

    // A texture keeps the name of its first export.
    ASSERT_EQ(writePOVray("again.pov", 0, "other", "more"), 0);
    text = readFile("again.pov");
    EXPECT_NE(text.find("png \"qxstex1.png\""), std::string::npos);
    EXPECT_EQ(text.find("othertex"), std::string::npos);
}

// The texture prefix is the user's: a quote in it is escaped so that POV-Ray
// reads the file and finds the texture by its name; a backslash is its own.
TEST_F(PovWriter, TextureNamesWithQuotesAndBackslashes)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c}, {1, 0, 0});
    sceneMapping = mapping(MAP_PLANE, texture());
    gridMesh(3, 3)->mapping = mapping(MAP_CYLINDER, texture());
    ASSERT_EQ(writePOVray("scene.pov", 0, "q\"b\\s", "m\""), 0);
    std::string text = readFile("scene.pov");
    EXPECT_NE(text.find("png \"q\\\"b\\stex1.png\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("png \"m\\\"tex1.png\"\n"), std::string::npos) << text;
    struct stat st;
    EXPECT_EQ(stat("q\"b\\stex1.png", &st), 0);
    EXPECT_EQ(stat("m\"tex1.png", &st), 0);
    expectRenders();

    // A backslash before a quote cannot be named there: the export fails,
    // writing neither the scene nor a texture, and names nothing.
    resetScene();
    polygon({point(0, 0, 0), point(1, 0, 0), point(0, 1, 0)}, {1, 0, 0});
    sceneMapping = mapping(MAP_PLANE, texture());
    EXPECT_EQ(writePOVray("bad.pov", 0, "a\\\"b", "m"), 1);
    EXPECT_NE(std::string(writeFailureCause()).find("cannot be written in a POV-Ray file"),
              std::string::npos);
    EXPECT_NE(stat("bad.pov", &st), 0);
    EXPECT_NE(stat("a\\\"btex1.png", &st), 0);
    EXPECT_STREQ(sceneMapping->texture->exportName, "");
}

TEST_F(PovWriter, PointsAreSpheresOnlyWithASphereSize)
{
    scenePoint(point(0, 0, 0));
    scenePoint(point(1, 1, 1), 0.5);
    std::string text = write();
    EXPECT_EQ(text.find("sphere"), std::string::npos);
    pointSphereSize = 0.2;
    text = write();
    EXPECT_NE(text.find("/* Begin Points */\n\n union {\n\tsphere {\n\t<1, 1, 1> 0.1 \n\t}\n"),
              std::string::npos)
        << text;
    expectRenders();
    scenePoint(point(2, 0, 0), -0.5);  // a negative size: the radius's magnitude
    text = write();
    EXPECT_NE(text.find("\t<2, 0, 0> 0.1 \n"), std::string::npos) << text;
    expectRenders();
}

// A scene of one point has no extent: the camera still stands off it.
TEST_F(PovWriter, SinglePointSceneRenders)
{
    scenePoint(point(2, 3, 4), 1);
    pointSphereSize = 0.5;
    boxCenter = {2, 3, 4};
    maxExtent = 0;
    std::string text = write();
    EXPECT_NE(text.find("\tlocation  <3.3, 0.6, 6>\n"), std::string::npos) << text;
    expectRenders();
}

TEST(PovWriterFile, UnwritablePathFails)
{
    EXPECT_EQ(writePOVray("/nonexistent-dir/x.pov", 0, "qxs", "qxm"), 1);
}
