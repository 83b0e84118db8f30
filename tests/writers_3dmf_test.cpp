// QuickDraw 3D metafile writer: layout, objects per primitive, tube grids.
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "tests/writers_scene.h"

using namespace wtest;

// Each test runs in a fresh temporary folder with the scene globals reset.
class MetafileWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = enterTempDir();
        ASSERT_FALSE(dir.empty());
        resetScene();
    }
    // Expects write3DMF to return 0 for the given lights and view flags. It returns the file's
    // text after checking that no non-finite number was written.
    std::string write(int lights = 1, int view = 1)
    {
        EXPECT_EQ(write3DMF("scene.3dmf", lights, view), 0);
        std::string text = readFile("scene.3dmf");
        EXPECT_FALSE(hasNonFinite(text));
        return text;
    }
    std::string dir;
};

TEST_F(MetafileWriter, LayoutWithAndWithoutLightsAndCamera)
{
    // With both flags off, an empty scene is exactly the header plus one display group holding
    // only the four section comments.
    std::string text = write(0, 0);
    EXPECT_EQ(text, "3DMetafile ( 1 5 Stream Label0>)\nCString ( \"Created by Quorvex\" )\n"
                    "BeginGroup( DisplayGroup() )\n# Points in scene\n# Polygons in scene\n"
                    "# Lines in scene\n# Meshes in scene\nEndGroup()\n");
    // With lights on but no scene lights, only the ambient light and the clear colour are written.
    lightCount = 0;
    text = write(1, 0);
    EXPECT_EQ(countOf(text, "DirectionalLight"), 0);
    EXPECT_NE(
        text.find(
            "Container (\n  AmbientLight()\n  Light(\n    True\n    1.0\n    0 0 0\n   )\n )\n"
            "ImageClearColor ( 1\n  0.8 0.8 0.8\n )\n)\n"),
        std::string::npos)
        << text;
    // The camera looks at boxCenter with +z as its up vector.
    boxCenter = {1, 2, 3};
    maxExtent = 2;
    lightCount = 1;
    lightPosition[0] = {0, 0, 0};  // a light at the centre has no direction
    text = write(1, 1);
    EXPECT_NE(text.find("  CameraPlacement (\n    3.6 -2.8 7\n    1 2 3\n    0 0 1)\n"),
              std::string::npos);
    // A light without direction is written as the zero vector, followed by False.
    EXPECT_NE(text.find("DirectionalLight (\n    0 0 0\n    False\n"), std::string::npos);
}

TEST_F(MetafileWriter, PrimitivesAndTubes)
{
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(1, 1, 0), d = point(0, 1, 0),
        e = point(0, 2, 1);
    scenePoint(a);
    polygon({a, b, c}, {1, 0, 0});
    line({a, b});
    line({a, b, c, d, e});
    std::string text = write(0, 0);
    // A two-point line is written as a Line. The five-point one becomes a PolyLine that leads with
    // its point count.
    EXPECT_NE(text.find("Point (0 0 0)\n"), std::string::npos);
    EXPECT_NE(text.find("Line (\n\t 0 0 0\n\t 1 0 0\n)\n"), std::string::npos);
    EXPECT_NE(text.find("PolyLine(\n  5\n"), std::string::npos);
    // The polygon's colour is written as a diffuse colour in its attribute set, closing the
    // polygon group just before the lines.
    EXPECT_NE(text.find("Container (\n\tAttributeSet()\n\tDiffuseColor( 1 0 0)\n)\n)# Lines"),
              std::string::npos);
    // A negative sphere size still gives an ellipsoid.
    pointSphereSize = -1;
    text = write(0, 0);
    EXPECT_NE(text.find("Ellipsoid (\n-0.001  0   0\n"), std::string::npos) << text;

    // Clears the lines so that only a single two-point segment is left.
    freeLinePolyNodes(lineList);
    lineList = nullptr;
    line({a, b});
    lineTubeSize = 0.1;
    text = write(0, 0);
    // A tube of radius 0.1 becomes one TriGrid with 13 points around and 2 along. That makes 26
    // vertices, each with its own normal. The expected 0.05 and 0.0866025 are 0.1·sin 30° and
    // 0.1·cos 30°.
    EXPECT_EQ(countOf(text, "TriGrid (\n    13  2\n"), 1);
    EXPECT_EQ(countOf(text, "VertexAttributeSetList ( 26 Exclude 0)"), 1);
    EXPECT_EQ(countOf(text, "\t AttributeSet()\n\t Normal"), 26);
    // Ring point 1 lies towards -z for this frame; flipping faces mirrors it.
    EXPECT_NE(text.find("TriGrid (\n    13  2\n  0 0 0.1  1 0 0.1\n  0 0.05 0.0866025"),
              std::string::npos)
        << text;
    facesFlipped = 1;
    text = write(0, 0);
    // With faces flipped, the expected ring offsets have their y and z swapped.
    EXPECT_NE(text.find("TriGrid (\n    13  2\n  0 0.1 0  1 0.1 0\n  0 0.0866025 0.05"),
              std::string::npos)
        << text;
    tubeSegments = -5;  // no ring of fewer than three sides
    text = write(0, 0);
    // The segment count is raised to three sides, giving 4 points around a ring.
    EXPECT_EQ(countOf(text, "TriGrid (\n    4  2\n"), 1);
}

TEST_F(MetafileWriter, MeshWithCellColours)
{
    // Builds a 3 × 4 grid of points at (column, row, 0).
    std::vector<Vec3> pts;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            pts.push_back({static_cast<double>(j), static_cast<double>(i), 0});
    // Supplies one colour for each of the (3−1)·(4−1) = 6 cells.
    std::vector<Vec3> colours(6, Vec3{0.25, 0.5, 1});
    mesh(3, 4, pts, colours.data(), 2, 3, MESH_CELL_COLORS);
    smoothShading = 1;
    std::string text = write(0, 0);
    EXPECT_NE(text.find("TriGrid (\n 3\n 4\n"), std::string::npos);
    EXPECT_NE(text.find("VertexAttributeSetList ( 12 Exclude 0)"), std::string::npos);
    EXPECT_NE(text.find("Normal ( -0 -0 -1 )"), std::string::npos);
    EXPECT_NE(text.find("FaceAttributeSetList ( 12 Exclude 0)"), std::string::npos);
    // Each of the 6 cells yields two faces, so 12 face colours are written.
    EXPECT_EQ(countOf(text, "DiffuseColor( 0.25 0.5 1 )"), 12);
    // An unwritable path makes write3DMF return 1.
    EXPECT_EQ(write3DMF("/nonexistent-dir/x.3dmf", 1, 1), 1);
}
