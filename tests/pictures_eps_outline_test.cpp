// Polygon outlines in the vector EPS: printed over the polygons they border,
// as the window shows them, while the scene's own lines keep the depth order.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "formats/formats.h"
#include "tests/pictures_support.h"
#include "viewer/pictures/pictures.h"

// The window of a fresh program.
static const int W = 400, H = 400;

class OutlineEPS : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestWindow(W, H);
        clearPictureScene();
        resetPictureView();
    }
    void TearDown() override
    {
        polygonOutlines = 0;
        wireFrame = 0;
        clearPictureScene();
    }
};

// The window's picture of the current scene, top row first, RGB; kept as a
// PNG beside the EPS files to look at.
static std::vector<unsigned char> windowPicture(const char *name)
{
    rebuildDisplay();
    renderFrameForCapture();
    EXPECT_EQ(1, writeReadBufferPNG(scratchPath(name).c_str(), 0, 0, W, H, 0, 1.0));
    std::vector<unsigned char> bottomUp(static_cast<size_t>(W) * H * 3),
        picture(static_cast<size_t>(W) * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < H; y++)
        memcpy(&picture[static_cast<size_t>(y) * W * 3],
               &bottomUp[static_cast<size_t>(H - 1 - y) * W * 3], static_cast<size_t>(W) * 3);
    return picture;
}

// The vector EPS of the current scene as Ghostscript draws it, top row first.
static std::vector<unsigned char> epsPicture(const char *name, std::string *eps = nullptr)
{
    rebuildDisplay();
    renderFrameForCapture();
    std::string path = scratchPath(name);
    writePostScript(path.c_str());
    if (eps)
        *eps = readFile(path);
    std::string report;
    DecodedPNG png = renderEPS(path, &report);
    EXPECT_TRUE(png.ok) << report;
    if (!png.ok || png.width != static_cast<unsigned>(W) ||
        png.height != static_cast<unsigned>(H) || png.channels != 3)
        return std::vector<unsigned char>(static_cast<size_t>(W) * H * 3, 0);
    return png.pixels;
}

// The outline pixels of a picture: drawn in the outline colour (white on the
// black background) where the same view without outlines shows something
// else.
static std::vector<bool> outlinePixels(const std::vector<unsigned char> &on,
                                       const std::vector<unsigned char> &off)
{
    std::vector<bool> outline(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < outline.size(); i++) {
        const unsigned char *a = &on[i * 3], *b = &off[i * 3];
        bool white = a[0] > 240 && a[1] > 240 && a[2] > 240;
        bool changed = abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) > 30;
        outline[i] = white && changed;
    }
    return outline;
}

// The share of the marked pixels of one picture that the other also marks,
// at the same place or within reach pixels of it.
static double shareFoundIn(const std::vector<bool> &marked, const std::vector<bool> &other,
                           int reach)
{
    long total = 0, found = 0;
    for (int y = 1; y < H - 1; y++)
        for (int x = 1; x < W - 1; x++) {
            if (!marked[static_cast<size_t>(y) * W + x])
                continue;
            total++;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; dy++)
                for (int dx = -reach; dx <= reach && !near; dx++)
                    near = other[static_cast<size_t>(y + dy) * W + x + dx];
            found += near;
        }
    return total ? static_cast<double>(found) / total : 0;
}

// The sample surface with outlines on, the EPS drawn by Ghostscript beside
// the window's picture: the EPS shows the window's outline whole and adds no
// outline of its own.
TEST_F(OutlineEPS, SampleOutlineMatchesTheWindow)
{
    for (int smooth = 0; smooth <= 1; smooth++) {
        SCOPED_TRACE(smooth ? "smooth shading" : "flat shading");
        clearPictureScene();
        resetPictureView();
        setReaderDefaults();
        ASSERT_EQ(0, read3Script(QX_EXAMPLES_DIR "/surface.3s"));
        smoothShading = smooth;

        polygonOutlines = 0;
        std::vector<unsigned char> windowOff = windowPicture("surface-plain-window.png");
        std::vector<unsigned char> epsOff = epsPicture("surface-plain.eps");
        polygonOutlines = 1;
        std::vector<unsigned char> windowOn = windowPicture(
            smooth ? "surface-outlined-smooth-window.png" : "surface-outlined-flat-window.png");
        std::vector<unsigned char> epsOn =
            epsPicture(smooth ? "surface-outlined-smooth.eps" : "surface-outlined-flat.eps");

        std::vector<bool> inWindow = outlinePixels(windowOn, windowOff);
        std::vector<bool> inEPS = outlinePixels(epsOn, epsOff);
        long windowCount = std::count(inWindow.begin(), inWindow.end(), true);
        ASSERT_GT(windowCount, 5000);  // the surface fills much of the window
        // Every outline pixel of the window is one in the EPS too (when the
        // polygons covered the outline, only about two fifths were). The
        // EPS strokes its lines a little wider, so its own outline pixels
        // are only asked to lie beside the window's.
        double shown = shareFoundIn(inWindow, inEPS, 0);
        double elsewhere = 1 - shareFoundIn(inEPS, inWindow, 1);
        EXPECT_GT(shown, 0.95) << windowCount << " outline pixels in the window";
        EXPECT_LT(elsewhere, 0.05) << windowCount << " outline pixels in the window";
    }
}

// ---------------------------------------------------------------------------
// Two triangles sharing an edge, folded towards the viewer like an open book
// seen from above: the shared edge lies farther away than either triangle's
// middle, so by depth alone both triangles would cover it.

struct Printed {
    enum { FILL, STROKE } kind;
    size_t at;  // offset in the body
    std::vector<std::pair<double, double>> points;
};

// The filled polygons and the stroked lines of an EPS body, in print order.
static std::vector<Printed> printedShapes(const std::string &body)
{
    std::vector<Printed> shapes;
    std::istringstream in(body);
    size_t offset = 0;
    Printed fill{Printed::FILL, 0, {}};
    std::pair<double, double> pen{0, 0};
    for (std::string line; std::getline(in, line); offset += line.size() + 1) {
        std::vector<double> v = postScriptNumbers(line);
        if (line.find("gouraudtriangle") != std::string::npos && v.size() >= 6) {
            shapes.push_back({Printed::FILL, offset, {{v[0], v[3]}, {v[1], v[4]}, {v[2], v[5]}}});
        } else if (line == "newpath") {
            fill = {Printed::FILL, offset, {}};
        } else if (line.find("moveto") != std::string::npos && v.size() == 2) {
            pen = {v[0], v[1]};
            fill.points.push_back(pen);
        } else if (line.find("lineto stroke") != std::string::npos && v.size() == 2) {
            shapes.push_back({Printed::STROKE, offset, {pen, {v[0], v[1]}}});
            fill.points.clear();
        } else if (line.find("lineto") != std::string::npos && v.size() == 2) {
            fill.points.push_back({v[0], v[1]});
        } else if (line == "closepath fill") {
            shapes.push_back(fill);
            fill.points.clear();
        }
    }
    return shapes;
}

static bool samePoint(std::pair<double, double> a, std::pair<double, double> b)
{
    return fabs(a.first - b.first) < 0.01 && fabs(a.second - b.second) < 0.01;
}

// Whether p lies on the segment from a to b.
static bool onSegment(std::pair<double, double> p, std::pair<double, double> a,
                      std::pair<double, double> b)
{
    double dx = b.first - a.first, dy = b.second - a.second;
    double length2 = dx * dx + dy * dy;
    double t = ((p.first - a.first) * dx + (p.second - a.second) * dy) / length2;
    double cross = (p.first - a.first) * dy - (p.second - a.second) * dx;
    return t > -1e-3 && t < 1 + 1e-3 && fabs(cross) / sqrt(length2) < 0.01;
}

static bool hasPoint(const std::vector<std::pair<double, double>> &points,
                     std::pair<double, double> p)
{
    for (const auto &q : points)
        if (samePoint(p, q))
            return true;
    return false;
}

TEST_F(OutlineEPS, SharedEdgeIsPrintedAfterBothTriangles)
{
    struct {
        const char *name;
        int outlines;    // the shared edge drawn as the polygons' outline
        int sceneLine;   // the shared edge drawn as a line of the scene
        bool edgeAfter;  // expected: the edge printed after both triangles
    } cases[] = {
        {"outlines", 1, 0, true},
        {"scene line, no outlines", 0, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearPictureScene();
        resetPictureView();
        ViewPoint = {0.4, -0.6, 3};
        polygonOutlines = c.outlines;
        int a = addPoint(0, -1, 0), b = addPoint(0, 1, 0), left = addPoint(-1, 0, 0.8),
            right = addPoint(1, 0, 0.8);
        int t1[3] = {a, b, left}, t2[3] = {b, a, right}, edge[2] = {a, b};
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, t1, 3, 0.2, 0.4, 1);
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, t2, 3, 1, 0.4, 0.2);
        if (c.sceneLine)
            lineList = addPrimitive(lineList, PRIM_LINE, edge, 2, 1, 1, 1);
        computeVertexNormals(polygonList);

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        std::string eps;
        std::vector<unsigned char> picture = epsPicture("book.eps", &eps);
        std::string said = testing::internal::GetCapturedStdout();
        said += testing::internal::GetCapturedStderr();
        // The outlines' marks in the feedback are the writer's own, not
        // unexpected tokens.
        EXPECT_EQ(std::string::npos, said.find("Unexpected token")) << said;

        size_t start = eps.find("rectfill\n\n"), end = eps.rfind("\nshowpage\n");
        ASSERT_NE(std::string::npos, start);
        ASSERT_NE(std::string::npos, end);
        std::vector<Printed> shapes = printedShapes(eps.substr(start + 10, end - start - 10));

        // The triangles (a polygon may come as one fill or as shaded
        // triangles of its fan) and the two ends they share.
        std::vector<std::vector<std::pair<double, double>>> triangles;
        std::vector<size_t> triangleAt;
        for (const Printed &s : shapes)
            if (s.kind == Printed::FILL && s.points.size() == 3) {
                triangles.push_back(s.points);
                triangleAt.push_back(s.at);
            }
        ASSERT_EQ(2u, triangles.size()) << eps;
        std::vector<std::pair<double, double>> shared;
        for (const auto &p : triangles[0])
            if (hasPoint(triangles[1], p))
                shared.push_back(p);
        ASSERT_EQ(2u, shared.size());

        // The strokes along the shared edge (a lit scene line changes colour
        // along the way and comes in several pieces).
        int edges = 0;
        for (const Printed &s : shapes) {
            if (s.kind != Printed::STROKE || !onSegment(s.points[0], shared[0], shared[1]) ||
                !onSegment(s.points[1], shared[0], shared[1]))
                continue;
            edges++;
            for (size_t at : triangleAt) {
                if (c.edgeAfter)
                    EXPECT_GT(s.at, at) << "the shared edge is printed before a triangle";
                else
                    EXPECT_LT(s.at, at) << "the scene line left its place in the depth order";
            }
        }
        if (c.outlines)
            EXPECT_EQ(2, edges) << eps;  // in the outline of each triangle
        else
            EXPECT_GE(edges, 1) << eps;

        if (c.edgeAfter) {
            // Ghostscript shows it: the middle of the shared edge is white.
            double mx = (shared[0].first + shared[1].first) / 2;
            double my = (shared[0].second + shared[1].second) / 2;
            const unsigned char *p =
                &picture[(static_cast<size_t>(H - 1 - static_cast<int>(my)) * W +
                          static_cast<int>(mx)) *
                         3];
            EXPECT_GT(p[0] + p[1] + p[2], 3 * 240)
                << "at " << mx << "," << my << ": " << static_cast<int>(p[0]) << " "
                << static_cast<int>(p[1]) << " " << static_cast<int>(p[2]);
        }
    }
}

// ---------------------------------------------------------------------------
// The order itself, on a feedback buffer made by hand.

static std::string printedColours(const std::string &text)
{
    std::string colours;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("setrgbcolor") != std::string::npos)
            colours += line.substr(0, 3) + " ";
    return colours;
}

// Two triangles share the edge from (10, 10) to (100, 10), which lies
// farther than either: the outline on it comes right after the nearer
// triangle, while a scene line on the same edge and an outline on no polygon
// keep their depth. Without sorting the buffer's order stands. The marks are
// never reported as unexpected tokens.
TEST(OutlineEPSBuffer, OutlinesFollowTheirPolygonsOnly)
{
    const float P = GL_POLYGON_TOKEN, L = GL_LINE_TOKEN, R = GL_LINE_RESET_TOKEN,
                M = GL_PASS_THROUGH_TOKEN;
#define V(x, y, z, c) x, y, z, c, c, c, 1
    const float buffer[] = {
        P,
        3,
        V(10, 10, 0.7f, 0.4f),
        V(100, 10, 0.7f, 0.4f),
        V(50, 80, 0.1f, 0.4f),  // 0.5
        P,
        3,
        V(100, 10, 0.7f, 0.3f),
        V(10, 10, 0.7f, 0.3f),
        V(50, 5, 0.4f, 0.3f),  // 0.6
        L,
        V(10, 10, 0.7f, 0.2f),
        V(100, 10, 0.7f, 0.2f),  // 0.7
        M,
        static_cast<float>(OUTLINES_BEGIN_MARK),
        R,
        V(100, 10, 0.7f, 0.5f),
        V(10, 10, 0.7f, 0.5f),  // on both
        L,
        V(120, 90, 0.95f, 0.1f),
        V(130, 95, 0.95f, 0.1f),  // on none
        M,
        static_cast<float>(OUTLINES_END_MARK),
    };
#undef V
    int size = static_cast<int>(sizeof buffer / sizeof buffer[0]);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int sorted = 0; sorted <= 1; sorted++) {
        char *text = nullptr;
        size_t length = 0;
        FILE *file = open_memstream(&text, &length);
        if (sorted)
            SortedPSWrite(file, size, buffer);
        else
            for (int p = 0; p < size;)
                p = epsWritePrimitive(file, p, size, buffer);
        fclose(file);
        std::string out(text, length);
        free(text);
        EXPECT_EQ(sorted ? "0.1 0.2 0.3 0.4 0.5 " : "0.4 0.3 0.2 0.5 0.1 ", printedColours(out))
            << out;
    }
    std::string said = testing::internal::GetCapturedStdout();
    said += testing::internal::GetCapturedStderr();
    EXPECT_EQ("", said);
}
