// The scene and the window's picture sent back to Mathematica by the real
// program.
#include "tests/requests_fixture.h"

TEST(GraphicsOut, SceneAsGraphics3D)
{
    Program program;
    ASSERT_TRUE(program.start());
    // Colours: element i * colorCols + j of a 3 by 4 array for cell (i, j);
    // cell (1, 2) takes element 6.
    std::string colours;
    for (int k = 0; k < 12; k++)
        colours += (k ? ", " : "") + std::to_string(k / 10.0) + ", 0., 1.";
    std::string coloured = meshPrimitive(3, 4, 3, 4, "{" + colours + "}");
    // Each scene sent, and what comes back.
    struct {
        std::string primitives, answer;
    } table[] = {
        {"{}", "Graphics3D[{}]"},
        {"{Point[{1., 2., 3.}], Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}]}",
         "Graphics3D[{{Point[{1., 2., 3.}]}, "
         "{Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}]}}]"},
        // Newest first in each group.
        {"{Line[{{0., 0., 0.}, {0., 0., 1.}}], Line[{{1., 1., 1.}, {2., 2., 2.}}]}",
         "Graphics3D[{{Line[{{1., 1., 1.}, {2., 2., 2.}}], Line[{{0., 0., 0.}, {0., 0., 1.}}]}}]"},
        {"{" + meshPrimitive(2, 2) + "}",
         "Graphics3D[{{{Polygon[{{0., 0., 0.}, {0., 1., 0.}, {1., 1., 0.}, {1., 0., 0.}}]}}}]"},
        {"{" + meshPrimitive(3, 1) + ", Point[{0., 0., 0.}]}",
         "Graphics3D[{{Point[{0., 0., 0.}]}, {{}}}]"},
    };
    for (auto &row : table) {
        EXPECT_EQ(program.call(show3D(row.primitives)).compare(0, 2, "{Q"), 0);
        EXPECT_EQ(program.call("QxGetGraphics3D[]"), row.answer) << row.primitives;
    }

    program.call(show3D("{" + coloured + "}"));
    std::string answer = program.call("QxGetGraphics3D[]");
    EXPECT_EQ(occurrences(answer, "SurfaceColor[RGBColor["), 6);
    // Cells in rows, columns within; cell 5 is (1, 2).
    size_t at = 0;
    for (int cell = 0; cell < 6; cell++)
        at = answer.find("SurfaceColor", at + 1);
    std::string cell = "SurfaceColor[RGBColor[0.6, 0., 1.]], Polygon[{{2., 1., 0.";
    EXPECT_EQ(answer.compare(at, cell.size(), cell), 0) << answer.substr(at, 60);
}

// A colour array smaller than the grid colours what it reaches; the other
// cells are sent in the mesh's colour (white), never from beyond the array.
TEST(GraphicsOut, SmallColourArraysStayWithinBounds)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D("{" + meshPrimitive(3, 4, 1, 1, "{0.5, 0.25, 0.}") + "}"));
    std::string answer = program.call("QxGetGraphics3D[]");
    EXPECT_EQ(occurrences(answer, "SurfaceColor[RGBColor[0.5, 0.25, 0.]]"), 1) << answer;
    EXPECT_EQ(occurrences(answer, "SurfaceColor[RGBColor[1., 1., 1.]]"), 5) << answer;
}

// The raster answer of a 2 by 1 window: one row of two pixels from six reals,
// drawn for the request (grey background after a transfer that asks for it).
TEST(GraphicsOut, RasterOfATinyWindow)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D("{}", 1));
    resizeWindow(program, 2, 1);
    std::string answer = program.call("QxGetRasterImage[]");
    std::vector<double> v = numbersIn(answer);
    ASSERT_EQ(v.size(), 1 + 6 + 3u) << answer;
    EXPECT_EQ(answer.rfind("RasterArray[Map[Function[Apply[RGBColor, Slot[1]]], "
                           "Partition[Partition[{",
                           0),
              0u);
    std::string tail = "}, 3], 2], {2}]]";
    EXPECT_EQ(answer.substr(answer.size() - tail.size()), tail);
    for (int i = 1; i <= 6; i++) {
        EXPECT_GT(v[i], 0.1);  // grey, not the black of an undrawn buffer
        EXPECT_NEAR(v[i], v[1], 1e-9);
    }
}
