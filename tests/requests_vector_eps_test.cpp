// The vector EPS of a mesh that the window cuts, written by the real program
// over the link: every colour it prints is one the picture has (a number in
// 0..1, never what the memory of a vertex made by clipping happened to hold),
// and sessions that do the same write the same file.
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/requests_fixture.h"
#include "tests/scratch.h"

static std::string vectorEPSCall(const std::string &path)
{
    return "qxWritePostScript[" + mstr(path) + ", 0]";
}

// What a vector EPS prints after its background: the colour of every
// "r g b setrgbcolor" line and the three colours of every "gouraudtriangle"
// line, and how many of the vertices it places lie on the window's edge.
struct PrintedPicture {
    bool read = false;
    std::vector<std::vector<double>> colours;
    int verticesOnTheEdge = 0;
};

static bool endsWith(const std::string &line, const std::string &word)
{
    return line.size() >= word.size() &&
           line.compare(line.size() - word.size(), word.size(), word) == 0;
}

static PrintedPicture printedPicture(const std::string &eps)
{
    PrintedPicture picture;
    size_t at = eps.find("%%BoundingBox:");
    size_t start = eps.find("rectfill\n\n"), end = eps.rfind("\nshowpage\n");
    if (at == std::string::npos || start == std::string::npos || end == std::string::npos ||
        end < start)
        return picture;
    std::vector<double> box = postScriptNumbers(eps.substr(at + 14, eps.find('\n', at) - at - 14));
    if (box.size() != 4)
        return picture;
    auto onTheEdge = [&box](double x, double y) {
        return x == box[0] || x == box[0] + box[2] || y == box[1] || y == box[1] + box[3];
    };
    std::istringstream in(eps.substr(start + 10, end - start - 10));
    for (std::string line; std::getline(in, line);) {
        std::vector<double> v = postScriptNumbers(line);
        if (endsWith(line, " setrgbcolor") && v.size() == 3) {
            picture.colours.push_back(v);
        } else if (endsWith(line, " gouraudtriangle") && v.size() == 15) {
            for (int k = 0; k < 3; k++) {
                picture.colours.push_back({v[6 + 3 * k], v[7 + 3 * k], v[8 + 3 * k]});
                picture.verticesOnTheEdge += onTheEdge(v[k], v[3 + k]);
            }
        } else if ((endsWith(line, " moveto") || endsWith(line, " lineto") ||
                    endsWith(line, " lineto stroke")) &&
                   v.size() == 2) {
            picture.verticesOnTheEdge += onTheEdge(v[0], v[1]);
        }
    }
    picture.read = true;
    return picture;
}

// A value of a lit colour: in 0..1, and not so small that no lighting gives
// it (stale memory read as a float, the high half of a pointer, is a
// denormal of about 3e-41).
static bool isColourValue(double v) { return v == 0 || (v >= 1e-30 && v <= 1); }

static void expectColourValues(const PrintedPicture &picture)
{
    ASSERT_TRUE(picture.read);
    EXPECT_FALSE(picture.colours.empty());
    int bad = 0;
    for (const std::vector<double> &c : picture.colours)
        for (double v : c)
            if (!isColourValue(v) && bad++ < 5)
                ADD_FAILURE() << "colour " << c[0] << " " << c[1] << " " << c[2];
    EXPECT_EQ(bad, 0) << "values that are no colour";
}

// The sample mesh, zoomed so that the window cuts it, written by three
// sessions: the same file each time, its colours all colours.
TEST(VectorEPSOfACutMesh, IsWrittenAlikeByEverySession)
{
    ScratchDir folder;
    ASSERT_FALSE(folder.path.empty());
    std::string source = std::string(QX_EXAMPLES_DIR) + "/colormesh.3s";
    std::vector<std::string> files;
    for (int session = 0; session < 3; session++) {
        SCOPED_TRACE("session " + std::to_string(session));
        Program program;
        ASSERT_TRUE(program.start());
        ASSERT_EQ(program.call("QxLoad3Script[" + mstr(source) + "]"), mstr(source));
        EXPECT_EQ(program.call("QxZoom[0.5]"), "0.5");
        std::string path = folder / ("colormesh" + std::to_string(session) + ".eps");
        ASSERT_EQ(program.call(vectorEPSCall(path)), mstr(path));
        files.push_back(readFile(path));
        PrintedPicture picture = printedPicture(files.back());
        expectColourValues(picture);
        EXPECT_GT(picture.verticesOnTheEdge, 0) << "the window does not cut the mesh";
    }
    EXPECT_TRUE(files[0] == files[1]) << "the first two sessions differ";
    EXPECT_TRUE(files[0] == files[2]) << "the first and the third session differ";
}

// A flat grid lit by the ambient light alone has one colour everywhere, on
// the screen in every shading: so has its vector EPS, at the window's edge
// too, where clipping made the vertices.
TEST(VectorEPSOfACutMesh, AnEvenlyLitMeshHasOneColourEverywhere)
{
    ScratchDir folder;
    ASSERT_FALSE(folder.path.empty());
    const int rows = 6, cols = 6;
    const struct {
        const char *name;
        int shading;  // as the package sends it
    } table[] = {{"flat", 2}, {"smooth", 1}, {"wire frame", 3}};
    std::vector<double> first;
    for (const auto &row : table) {
        SCOPED_TRACE(row.name);
        Program program;  // each from the start view
        ASSERT_TRUE(program.start());
        // No light sources; the ambient light white.
        std::string scene = "QxPutGraphics3D[{1, {{0., 0., -1.}, {5., 5., 1.}}, {1.3, -2.4, 2.}, "
                            "{0., 0., 1.}, {}, {}, {1., 1., 1.}, {1., 1., 1.}, 0.01, 0., 30., " +
                            std::to_string(row.shading) + ", 12, 0, {" + meshPrimitive(rows, cols) +
                            "}}]";
        EXPECT_NE(program.call(scene).rfind("$Failed", 0), 0u);
        EXPECT_EQ(program.call("QxZoom[0.3]"), "0.3");
        std::string path = folder / (std::string(row.name) + ".eps");
        ASSERT_EQ(program.call(vectorEPSCall(path)), mstr(path));
        PrintedPicture picture = printedPicture(readFile(path));
        expectColourValues(picture);
        EXPECT_GT(picture.verticesOnTheEdge, 0) << "the window does not cut the mesh";
        if (first.empty() && !picture.colours.empty())
            first = picture.colours[0];
        int other = 0;
        for (const std::vector<double> &c : picture.colours)
            if (c != first && other++ < 5)
                ADD_FAILURE() << "colour " << c[0] << " " << c[1] << " " << c[2] << ", not "
                              << first[0] << " " << first[1] << " " << first[2];
        EXPECT_EQ(other, 0) << "colours other than the mesh's";
    }
    ASSERT_EQ(first.size(), 3u);
    EXPECT_GT(first[0], 0.1) << "the mesh is not lit";
}
