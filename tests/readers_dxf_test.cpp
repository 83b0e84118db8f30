// DXF files through the real reader: the sample, the entity rules, and
// truncated or malformed drawings.
#include <signal.h>

#include "tests/readers_fixture.h"

using Dxf = ReaderTest;

static std::string num(double v)
{
    char text[40];
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

static std::string face(std::vector<Vec3> c)
{
    std::string s = "  0\n3DFACE\n  8\nlayer\n 62\n7\n";
    for (size_t k = 0; k < c.size(); k++) {
        s += std::to_string(10 + k) + "\n" + num(c[k].x) + "\n";
        s += std::to_string(20 + k) + "\n" + num(c[k].y) + "\n";
        s += std::to_string(30 + k) + "\n" + num(c[k].z) + "\n";
    }
    return s;
}

static std::string polyline(std::vector<Vec3> v)
{
    std::string s = "  0\nPOLYLINE\n  8\nlayer\n 66\n1\n";
    for (const Vec3 &p : v)
        s += "  0\nVERTEX\n  8\nlayer\n 10\n" + num(p.x) + "\n 20\n" + num(p.y) + "\n 30\n" +
             num(p.z) + "\n";
    return s + "  0\nSEQEND\n";
}

static std::string drawing(const std::string &entities)
{
    return "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

TEST_F(Dxf, CubeSample)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadDXF(example("cube.dxf").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // nothing to report
    EXPECT_EQ(countList(polygonList), 12);
    ASSERT_EQ(countList(lineList), 1);
    EXPECT_EQ(lineList->count, 3);
    ASSERT_EQ(countPoints(pointList), 1);
    EXPECT_VEC3_NEAR(PointPool[pointList->pointIndex], 0.5, 0.5, 0.5, 0);
    EXPECT_VEC3_NEAR(pointList->color, 1, 1, 1, 0);
    EXPECT_EQ(pointList->size, 0.001);
    EXPECT_EQ(pointCount, 8 + 3 + 1);
    expectIndicesInPool();
    for (const LinePolyList *p = polygonList; p; p = p->next) {
        EXPECT_EQ(p->count, 3);
        EXPECT_VEC3_NEAR(p->color, 1, 1, 1, 0);
    }
    EXPECT_VEC3_NEAR(boundingBoxMin, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(boundingBoxMax, 1, 1, 1.2, 0);
    EXPECT_EQ(lightCount, 3);
    EXPECT_VEC3_NEAR(lightPosition[2], 0.769322, -1.63254, 2.34114, 0);
    EXPECT_VEC3_NEAR(lightColor[0], 1, 0, 0, 0);
    EXPECT_VEC3_NEAR(ViewPoint, 1.3, -2.4, 2.0, 0);
}

TEST_F(Dxf, EntityRules)
{
    struct Case {
        std::string text;
        int polygons, lines, lineLength, points;
    } cases[] = {
        {drawing(face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})), 2, 0, 0, 0},
        {drawing(face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}})), 1, 0, 0, 0},  // 4th = 3rd
        {drawing(face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}})), 1, 0, 0, 0},  // 4th = 1st
        // The second polyline starts where the first ends: one line.
        {drawing(polyline({{0, 0, 0}, {1, 0, 0}}) + polyline({{1, 0, 0}, {1, 1, 0}, {2, 2, 2}})), 0,
         1, 4, 0},
        // More vertices than the 10 corners of an entity.
        {drawing(polyline([] {
             std::vector<Vec3> v;
             for (int k = 0; k < 25; k++)
                 v.push_back({static_cast<double>(k), static_cast<double>(k % 3), 0});
             return v;
         }())),
         0, 1, 25, 0},
        // Entities outside the ENTITIES section are not read.
        {"  0\nSECTION\n  2\nBLOCKS\n" + face({{5, 5, 5}, {6, 5, 5}, {6, 6, 5}}) + "  0\nENDSEC\n" +
             drawing("  0\nPOINT\n  8\nx\n 10\n1\n 20\n2\n 30\n3\n"),
         0, 0, 0, 1},
        // An entity the reader does not draw is passed over whole: no value in
        // it ends the reading or starts an entity, whatever it holds.
        {drawing("  0\nLINE\n  8\nGEOFF\n" + face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})), 1, 0, 0, 0},
        {drawing("  0\nLINE\n  8\nPOINTS\n 10\n0\n 20\n0\n 30\n0\n 11\n1\n 21\n1\n 31\n1\n"
                 "  0\nTEXT\n  8\n0\n  1\nPOINT\n  1\n3DFACE\n  1\nEOF\n  0\nCIRCLE\n  8\nVERTEX\n"
                 " 10\n5\n 20\n5\n 30\n0\n 40\n2\n" +
                 face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})),
         1, 0, 0, 0},
        // A polyline that ends without its SEQEND keeps the entity after it.
        {drawing("  0\nPOLYLINE\n  8\nx\n 66\n1\n  0\nVERTEX\n 10\n0\n 20\n0\n 30\n0\n"
                 "  0\nVERTEX\n 10\n1\n 20\n0\n 30\n0\n" +
                 face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})),
         1, 1, 2, 0},
        // Entity names with blanks after them and carriage returns.
        {drawing("  0\r\n3DFACE \r\n  8\r\nx\r\n 10\r\n0\r\n 20\r\n0\r\n 30\r\n0\r\n 11\r\n1\r\n"
                 " 21\r\n0\r\n 31\r\n0\r\n 12\r\n1\r\n 22\r\n1\r\n 32\r\n0\r\n"),
         1, 0, 0, 0},
        // A layer named like the section in the tables does not open it.
        {"  0\nSECTION\n  2\nTABLES\n  0\nLAYER\n  2\nENTITIES_OLD\n  0\nENDSEC\n  0\nSECTION\n"
         "  2\nBLOCKS\n" +
             face({{5, 5, 5}, {6, 5, 5}, {6, 6, 5}}) + "  0\nENDSEC\n" + drawing(""),
         0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        resetScene();
        ASSERT_EQ(ReadDXF(write("e.dxf", c.text).c_str()), 0);
        EXPECT_EQ(countList(polygonList), c.polygons);
        EXPECT_EQ(countList(lineList), c.lines);
        if (c.lines) {
            EXPECT_EQ(lineList->count, c.lineLength);
        }
        EXPECT_EQ(countPoints(pointList), c.points);
        expectIndicesInPool();
    }
}

// A drawing as newer CAD programs write it: handles, owner handles and class
// markers in every entity, a light-weight polyline the reader does not draw in
// front of the faces, a polyline with an elevation point and flags, and a
// face with invisible edges. Handles that look like coordinate codes ("20",
// "1F") are values, not codes.
TEST_F(Dxf, NewerDrawingReadWhole)
{
    std::string text =
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nENTITIES\n"
        "  0\nLWPOLYLINE\n  5\n2A\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbPolyline\n"
        " 90\n        3\n 70\n     1\n 43\n0.0\n 10\n0.0\n 20\n0.0\n 10\n5.0\n 20\n0.0\n"
        " 10\n5.0\n 20\n5.0\n"
        "  0\n3DFACE\n  5\n20\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbFace\n"
        " 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n0.0\n 31\n0.0\n"
        " 12\n1.0\n 22\n1.0\n 32\n0.0\n 13\n1.0\n 23\n1.0\n 33\n0.0\n 70\n    15\n"
        "  0\nCIRCLE\n  5\n31\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbCircle\n"
        " 10\n9.0\n 20\n9.0\n 30\n9.0\n 40\n1.0\n"
        "  0\n3DFACE\n  5\n32\n330\n1F\n100\nAcDbEntity\n  8\n0\n100\nAcDbFace\n"
        " 10\n0.0\n 20\n0.0\n 30\n2.0\n 11\n1.0\n 21\n0.0\n 31\n2.0\n"
        " 12\n1.0\n 22\n1.0\n 32\n2.0\n 13\n0.0\n 23\n1.0\n 33\n2.0\n"
        "  0\nPOLYLINE\n  5\n33\n100\nAcDbEntity\n  8\n0\n100\nAcDb3dPolyline\n 66\n1\n"
        " 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n     8\n"
        "  0\nVERTEX\n  5\n34\n100\nAcDbEntity\n  8\n0\n100\nAcDbVertex\n"
        "100\nAcDb3dPolylineVertex\n"
        " 10\n3.0\n 20\n0.0\n 30\n1.0\n 70\n    32\n"
        "  0\nVERTEX\n  5\n35\n100\nAcDbEntity\n  8\n0\n100\nAcDbVertex\n"
        "100\nAcDb3dPolylineVertex\n"
        " 10\n3.0\n 20\n1.0\n 30\n1.0\n 70\n    32\n"
        "  0\nSEQEND\n  5\n36\n100\nAcDbEntity\n  8\n0\n"
        "  0\nPOINT\n  5\n37\n100\nAcDbEntity\n  8\n0\n100\nAcDbPoint\n"
        " 10\n0.5\n 20\n0.5\n 30\n1.0\n"
        "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n  0\nDICTIONARY\n  5\nC\n  0\nENDSEC\n  0\nEOF\n";
    std::string path = write("newer.dxf", text);
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadDXF(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The first face repeats its third corner (a triangle), the second has four.
    EXPECT_EQ(countList(polygonList), 1 + 2);
    ASSERT_EQ(countList(lineList), 1);
    ASSERT_EQ(lineList->count, 2);
    EXPECT_VEC3_NEAR(PointPool[lineList->indices[0]], 3, 0, 1, 0);
    EXPECT_VEC3_NEAR(PointPool[lineList->indices[1]], 3, 1, 1, 0);
    ASSERT_EQ(countPoints(pointList), 1);
    EXPECT_VEC3_NEAR(PointPool[pointList->pointIndex], 0.5, 0.5, 1, 0);
    EXPECT_EQ(pointCount, 3 + 4 + 2 + 1);
    expectIndicesInPool();
    // Nothing of the light-weight polyline or the circle.
    EXPECT_VEC3_NEAR(boundingBoxMin, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(boundingBoxMax, 3, 1, 2, 0);
}

TEST_F(Dxf, NothingUsableAndMissingFile)
{
    ASSERT_EQ(ReadDXF(write("empty.dxf", drawing("")).c_str()), 0);
    EXPECT_EQ(pointCount, 0);
    EXPECT_VEC3_NEAR(boundingBoxMin, 3.4028234663852886e38, 3.4028234663852886e38,
                     3.4028234663852886e38, 0);
    EXPECT_VEC3_NEAR(boundingBoxMax, -3.4028234663852886e38, -3.4028234663852886e38,
                     -3.4028234663852886e38, 0);
    EXPECT_EQ(lightCount, 3);

    resetScene();
    boundingBoxMax = {7, 7, 7};
    ViewPoint = {9, 9, 9};
    EXPECT_EQ(ReadDXF((dir + "/missing.dxf").c_str()), 1);
    EXPECT_VEC3_NEAR(boundingBoxMax, 7, 7, 7, 0);
    EXPECT_VEC3_NEAR(ViewPoint, 9, 9, 9, 0);
    EXPECT_EQ(lightCount, 0);
}

// Every prefix of a drawing ends the reading (no loop spins at the end of the
// file), keeps only whole entities and reports the one cut short.
TEST_F(Dxf, TruncatedDrawingsEnd)
{
    alarm(60);  // a reader that spins fails the test instead of hanging it
    std::string full = drawing(face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}) +
                               polyline({{0, 0, 2}, {1, 0, 2}, {1, 1, 2}}) +
                               "  0\nPOINT\n  8\nx\n 10\n1\n 20\n2\n 30\n3\n");
    std::vector<size_t> cuts;
    for (size_t i = 0; i < full.size(); i++)
        if (full[i] == '\n')
            cuts.push_back(i);  // cut just before a line feed: the last line has none
    int reported = 0;
    for (size_t cut : cuts) {
        resetScene();
        std::string path = write("cut.dxf", full.substr(0, cut));
        testing::internal::CaptureStderr();
        ASSERT_EQ(ReadDXF(path.c_str()), 0) << cut;
        std::string err = testing::internal::GetCapturedStderr();
        if (err.find("file ends inside") != std::string::npos)
            reported++;
        EXPECT_LE(countList(polygonList), 2);
        EXPECT_LE(countList(lineList), 1);
        if (lineList) {
            EXPECT_EQ(lineList->count, 3) << cut;
        }
        EXPECT_LE(countPoints(pointList), 1);
        expectIndicesInPool();
    }
    EXPECT_GT(reported, 20);
    alarm(0);
}

TEST_F(Dxf, CoordinateThatIsNoNumberDropsItsEntity)
{
    std::string text = drawing(
        "  0\n3DFACE\n  8\nx\n 10\nnan\n 20\n0\n 30\n0\n 11\n1\n 21\n0\n 31\n0\n"
        " 12\n1\n 22\n1\n 32\n0\n" +
        face({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}) + "  0\nPOINT\n  8\nx\n 10\ninf\n 20\n0\n 30\n0\n" +
        "  0\nPOINT\n  8\nx\n 10\n\x1b]0;x\x07\xc2\x9b\n 20\n0\n 30\n0\n");
    std::string path = write("nan.dxf", text);
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadDXF(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countList(polygonList), 1);
    EXPECT_EQ(pointList, nullptr);
    EXPECT_VEC3_NEAR(boundingBoxMax, 1, 1, 0, 0);
    EXPECT_NE(err.find(path + ":10:"), std::string::npos) << err;  // the nan line
    EXPECT_NE(err.find(path + ":6:"), std::string::npos) << err;   // its 3DFACE
    // The file's text is quoted with its control characters escaped.
    EXPECT_NE(err.find("coordinate \"\\x1b]0;x\\x07\\xc2\\x9b\" is not a number"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

// A group code too large for an int is no code: neither the end of an entity
// nor a coordinate it would wrap round to (4294967306 is 2^32 + 10).
TEST_F(Dxf, GroupCodeBeyondAnIntIsNoCode)
{
    std::string text = drawing("  0\n3DFACE\n  8\nx\n 10\n0\n 20\n0\n 30\n0\n"
                               "4294967306\n7\n4294967296\nx\n"
                               " 11\n1\n 21\n0\n 31\n0\n 12\n1\n 22\n1\n 32\n0\n");
    std::string path = write("wide.dxf", text);
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadDXF(path.c_str()), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(countList(polygonList), 1);
    EXPECT_VEC3_NEAR(boundingBoxMin, 0, 0, 0, 0);
    EXPECT_VEC3_NEAR(boundingBoxMax, 1, 1, 0, 0);
}

TEST_F(Dxf, CommandLineLoadsGoodAndBadFiles)
{
    std::string out;
    EXPECT_EQ(runQuorvex("+qxno -qxindxf " + example("cube.dxf"), &out), 0) << out;
    EXPECT_EQ(out.find("cube.dxf:"), std::string::npos) << out;  // nothing to report
    std::string cube = readFile(example("cube.dxf"));
    std::string path = write("cut.dxf", cube.substr(0, cube.size() - 40));
    EXPECT_EQ(runQuorvex("+qxno -qxindxf " + path, &out), 0);
    EXPECT_NE(out.find("file ends inside"), std::string::npos) << out;
    // A missing input is said and ends the filter run with status 2.
    EXPECT_EQ(runQuorvex("+qxno -qxindxf " + dir + "/missing.dxf", &out), 2);
    EXPECT_NE(out.find("missing.dxf: No such file or directory"), std::string::npos) << out;
}
