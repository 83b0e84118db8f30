// DXF writer: the file layout, faces per kind, outward tube faces, and the
// files opened by ezdxf (python3-ezdxf) with a clean audit.
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "tests/writers_scene.h"

using namespace wtest;

// One 3DFACE as read back: its layer (group code 8) and four corners.
struct Face {
    int layer;
    Vec3 c[4];
};

// The 3DFACE entities of a file written by the writer (one pair per line).
static std::vector<Face> facesOf(const std::string &text)
{
    // Splits the text at '\n'. A last line without a newline is dropped.
    std::vector<Face> faces;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    // Codes and values alternate line by line, so each even index holds a group code.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        if (lines[i] != "0" || lines[i + 1] != "3DFACE")
            continue;
        Face f = {};
        size_t j = i + 2;
        // Reads the face's pairs until the next code 0, which starts the next entity.
        for (; j + 1 < lines.size() && lines[j] != "0"; j += 2) {
            int code = atoi(lines[j].c_str());
            double value = atof(lines[j + 1].c_str());
            if (code == 8)
                f.layer = static_cast<int>(value);
            else if (code >= 10 && code <= 33) {
                int k = code % 10;
                double *xyz = &f.c[k].x;
                xyz[code / 10 - 1] = value;
            }
        }
        faces.push_back(f);
        // Setting i = j − 2 makes the loop's step land on the "0" line that ended this face.
        i = j - 2;
    }
    return faces;
}

class DxfWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = enterTempDir();
        ASSERT_FALSE(dir.empty());
        resetScene();
    }
    std::string write()
    {
        EXPECT_EQ(writeDXF("drawing.dxf"), 0);
        std::string text = readFile("drawing.dxf");
        EXPECT_FALSE(hasNonFinite(text));
        return text;
    }
    // Runs the checker script on drawing.dxf when ezdxf is present; otherwise it records the check
    // as not done.
    void expectClean()
    {
        if (!haveEzdxf()) {
            notChecked("ezdxf opens and audits the drawing", "python3-ezdxf");
            return;
        }
        std::string log;
        EXPECT_EQ(run(std::string("/usr/bin/python3 ") + QX_SOURCE_DIR +
                          "/tests/writers_dxf_check.py drawing.dxf",
                      &log),
                  0)
            << log;
    }
    std::string dir;
};

TEST_F(DxfWriter, EmptySceneIsTheBareDrawing)
{
    // An empty scene is exactly the header, the three layers and empty BLOCKS and ENTITIES
    // sections.
    std::string text = write();
    EXPECT_EQ(
        text,
        "999\nDXF created from Quorvex 2.2\n0\nSECTION\n2\nHEADER\n0\nENDSEC\n"
        "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n1\n0\nLAYER\n2\n2\n0\nLAYER\n2\n3\n"
        "0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nENDSEC\n0\nEOF\n");
    expectClean();
}

TEST_F(DxfWriter, FacesPerKind)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0), d = point(2, 0.3, 0),
        e = point(2, 2, 0);
    // Each case builds its primitives fresh, with tube size 0.05 and sphere size 1, then counts
    // the faces written. The expected counts give 12 faces for each tube segment of nonzero
    // length, and 6 = (3−1)(4−1) quads for the 3 × 4 mesh.
    struct Case {
        const char *name;
        void (*build)(int, int, int, int, int);
        int faces;
    } cases[] = {
        {"triangle",
         [](int a, int b, int c, int, int) {
             polygon({a, b, c});
         },
         1},
        {"two-corner polygon",
         [](int a, int b, int, int, int) {
             polygon({a, b});
         },
         0},
        {"3x4 mesh", [](int, int, int, int, int) { gridMesh(3, 4); }, 6},
        {"one-row mesh",
         [](int, int, int, int, int) {
             mesh(1, 3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
         },
         0},
        {"straight line",
         [](int a, int b, int, int, int) {
             line({a, b});
         },
         12},
        {"gentle bend",
         [](int a, int b, int, int d, int) {
             line({a, b, d});
         },
         24},
        {"sharp bend",
         [](int a, int b, int, int, int e) {
             line({a, b, e});
         },
         24},
        {"closed",
         [](int a, int b, int, int, int e) {
             line({a, b, e, a});
         },
         36},
        {"repeated points",
         [](int a, int b, int, int, int) {
             line({a, a, b, b});
         },
         12},
        {"one place",
         [](int a, int, int, int, int) {
             line({a, a});
         },
         0},
        {"point", [](int a, int, int, int, int) { scenePoint(a, 0.1); }, 162},
    };
    for (const Case &k : cases) {
        dropPrimitives();
        lineTubeSize = 0.05;
        pointSphereSize = 1;
        k.build(a, b, c, d, e);
        std::string text = write();
        EXPECT_EQ((int)facesOf(text).size(), k.faces) << k.name;
    }
}

TEST_F(DxfWriter, TrianglesRepeatTheirFirstCornerAndSettingsGateTubesAndSpheres)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c});
    line({a, b});
    scenePoint(c);
    std::string text = write();
    auto faces = facesOf(text);
    ASSERT_EQ(faces.size(), 1u);
    // A triangle is written with its fourth corner repeating the first, on layer 1.
    EXPECT_EQ(memcmp(&faces[0].c[3], &faces[0].c[0], sizeof(Vec3)), 0);
    EXPECT_EQ(faces[0].layer, 1);
    EXPECT_NE(text.find("999\nPolygons\n"), std::string::npos);
    // With the settings resetScene leaves, neither the line nor the point writes anything.
    EXPECT_EQ(text.find("Covered lines"), std::string::npos);
    EXPECT_EQ(text.find("999\nPoints"), std::string::npos);
}

// Every tube face turns counter-clockwise seen from outside the tube,
// whatever the sign of the radius.
TEST_F(DxfWriter, TubeFacesFaceOutward)
{
    // The path runs up the z axis, then bends towards +x.
    int a = point(0, 0, 0), b = point(0, 0, 1), c = point(0.2, 0, 2);
    line({a, b, c});
    for (double r : {0.1, -0.1}) {
        lineTubeSize = r;
        auto faces = facesOf(write());
        ASSERT_EQ(faces.size(), 24u);
        for (const Face &f : faces) {
            // Builds the normal n = (c1 − c0) × (c3 − c0). For a face seen counter-clockwise from
            // outside, n points away from the tube's axis.
            Vec3 e1 = {f.c[1].x - f.c[0].x, f.c[1].y - f.c[0].y, f.c[1].z - f.c[0].z};
            Vec3 e2 = {f.c[3].x - f.c[0].x, f.c[3].y - f.c[0].y, f.c[3].z - f.c[0].z};
            Vec3 n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                      e1.x * e2.y - e1.y * e2.x};
            // Outward from the z axis near the first segment; the second
            // segment's axis runs from (0,0,1) to (0.2,0,2).
            double cz = (f.c[0].z + f.c[1].z + f.c[2].z + f.c[3].z) / 4;
            // The axis's x at the face's mean height. The second segment's axis has x = 0.2·(z −
            // 1), so cz = 1.5 gives 0.1.
            double axisX = cz > 1 ? 0.2 * (cz - 1) : 0;
            double cx = (f.c[0].x + f.c[1].x + f.c[2].x + f.c[3].x) / 4 - axisX;
            double cy = (f.c[0].y + f.c[1].y + f.c[2].y + f.c[3].y) / 4;
            // Only the radial x and y parts are tested, since both axes run mostly along z.
            EXPECT_GT(n.x * cx + n.y * cy, 0) << r;
        }
    }
}

TEST_F(DxfWriter, WholeSceneOpensCleanly)
{
    if (!haveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed: the drawing cannot be opened";
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0), d = point(1, 1, 1);
    polygon({a, b, c});
    polygon({b, d, c});
    // A two-corner polygon and a mesh with a repeated corner are included; the checker must still
    // find the drawing clean.
    polygon({a, d});
    lineTubeSize = 0.05;
    line({a, b, d, a});
    pointSphereSize = 0.5;
    scenePoint(d, 0.1);
    gridMesh(3, 4);
    mesh(2, 2, {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    write();
    expectClean();
}

// An unwritable path makes writeDXF return 1.
TEST(DxfWriterFile, UnwritablePathFails) { EXPECT_EQ(writeDXF("/nonexistent-dir/x.dxf"), 1); }

// The program's own DXF reader takes the drawing back as white polygons.
TEST_F(DxfWriter, ReadBackByTheDxfReader)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c}, {1, 0, 0});
    gridMesh(3, 4);
    lineTubeSize = 0.05;
    line({a, c});
    write();
    // Clears the scene before reading, so only what is read back is counted.
    freeScene();
    ASSERT_EQ(ReadDXF("drawing.dxf"), 0);
    int polygons = 0;
    for (LinePolyList *p = polygonList; p; p = p->next) {
        polygons++;
        EXPECT_EQ(p->color.x, 1.0);
        EXPECT_EQ(p->color.y, 1.0);
        EXPECT_EQ(p->color.z, 1.0);
    }
    // 1 triangle, 6 mesh quads and 12 tube quads, quads as two triangles.
    EXPECT_EQ(polygons, 1 + 2 * (6 + 12));
    // Tubes come back as polygons, so no lines are read.
    EXPECT_EQ(lineList, nullptr);
    freeScene();
}
