// Vector EPS from OpenGL feedback: the printed primitives, their order, the
// growing feedback buffer, and Ghostscript's rendering against the screen.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "tests/pictures_support.h"
#include "viewer/pictures/pictures.h"

static const int W = 160, H = 120;

// Window coordinates equal object coordinates; no lighting, no depth test.
static void flatWindowSpace()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, 0, -1);  // z 0 near, 1 far in window depth
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glLineWidth(1);
    glPointSize(1);
}

static std::function<void()> currentDrawing;
static void drawCurrent() { currentDrawing(); }

// Writes the EPS of one drawing; returns the file's text.
static std::string epsOf(const char *name, std::function<void()> draw, int *result = nullptr)
{
    currentDrawing = draw;
    std::string path = scratchPath(name);
    int written = writeFeedbackEPS(path.c_str(), drawCurrent);
    if (result)
        *result = written;
    return readFile(path);
}

// The primitives' part: after the background rectangle, before showpage.
static std::string bodyOf(const std::string &eps)
{
    size_t start = eps.find("rectfill\n\n");
    size_t end = eps.rfind("\nshowpage\n");
    if (start == std::string::npos || end == std::string::npos || end < start + 10)
        return "?";
    return eps.substr(start + 10, end - start - 10);
}

static std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

static size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

static void triangle(float x0, float y0, float x1, float y1, float x2, float y2, const float *c0,
                     const float *c1, const float *c2, float z = 0.5f)
{
    glBegin(GL_TRIANGLES);
    glColor3fv(c0);
    glVertex3f(x0, y0, z);
    glColor3fv(c1);
    glVertex3f(x1, y1, z);
    glColor3fv(c2);
    glVertex3f(x2, y2, z);
    glEnd();
}

static const float RED[3] = {1, 0, 0}, GREEN[3] = {0, 1, 0}, BLUE[3] = {0, 0, 1},
                   WHITE[3] = {1, 1, 1}, BLACK[3] = {0, 0, 0};

class VectorEPS : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestWindow(W, H);
        clearPictureScene();
        resetPictureView();
        flatWindowSpace();
    }
    void TearDown() override
    {
        wireFrame = 0;
        clearPictureScene();
    }
};

TEST_F(VectorEPS, EmptyFrameHasHeaderPrologueAndBackgroundOnly)
{
    int written = 0;
    std::string eps = epsOf(
        "empty.eps", [] {}, &written);
    ASSERT_EQ(1, written);
    EXPECT_EQ(0u, eps.find("%!PS-Adobe-2.0 EPSF-2.0\n"
                           "%%Creator: Quorvex 2.2 Linux (using OpenGL feedback)\n"
                           "%%BoundingBox: 0 0 160 120\n%%EndComments\n\ngsave\n\n"
                           "% the gouraudtriangle PostScript fragement below is free\n% "));
    EXPECT_NE(std::string::npos, eps.find("\n/threshold 0.1 def\n/bd{bind def}bind def "));
    EXPECT_NE(std::string::npos, eps.find("triangle } ifelse } bd\n/gouraudflat { "));
    EXPECT_NE(std::string::npos, eps.find("1 sub def } ifelse } bd\n\n1 setlinewidth\n"
                                          "0.25 0.5 0.75 setrgbcolor\n"
                                          "0 0 160 120 rectfill\n\n\nshowpage\n"));
    EXPECT_EQ("", bodyOf(eps));
    std::string report;
    DecodedPNG png = renderEPS(scratchPath("empty.eps"), &report);
    ASSERT_TRUE(png.ok) << report;
    EXPECT_NEAR(64, png.at(80, 60)[0], 2);
    EXPECT_NEAR(128, png.at(80, 60)[1], 2);
    EXPECT_NEAR(191, png.at(80, 60)[2], 2);
}

TEST_F(VectorEPS, FlatAndGouraudPolygons)
{
    std::string flat =
        bodyOf(epsOf("flat.eps", [] { triangle(10, 10, 100, 10, 10, 100, GREEN, GREEN, GREEN); }));
    EXPECT_EQ("newpath\n0 1 0 setrgbcolor\n10 10 moveto\n100 10 lineto\n10 100 lineto\n"
              "closepath fill\n\n",
              flat);

    std::string one =
        bodyOf(epsOf("gouraud.eps", [] { triangle(10, 10, 100, 10, 10, 100, RED, RED, BLUE); }));
    EXPECT_EQ("[10 100 10 10 10 100] [1 0 0] [1 0 0] [0 0 1] gouraudtriangle\n", one);

    std::string quad = bodyOf(epsOf("quad.eps", [] {
        glBegin(GL_POLYGON);
        glColor3fv(RED);
        glVertex3f(10, 10, 0.5f);
        glColor3fv(GREEN);
        glVertex3f(100, 10, 0.5f);
        glColor3fv(BLUE);
        glVertex3f(100, 100, 0.5f);
        glColor3fv(WHITE);
        glVertex3f(10, 100, 0.5f);
        glEnd();
    }));
    // A fan of two triangles (OpenGL may start the polygon at another corner).
    EXPECT_EQ(2u, countOf(quad, "gouraudtriangle\n"));
    EXPECT_EQ(2u, linesOf(quad).size());
    for (const char *colour : {"[1 0 0]", "[0 1 0]", "[0 0 1]", "[1 1 1]"})
        EXPECT_NE(std::string::npos, quad.find(colour)) << colour;

    // Ghostscript draws them: the flat green everywhere inside, the Gouraud
    // quadrilateral red near its first corner and blue near its third.
    std::string report;
    DecodedPNG png = renderEPS(scratchPath("flat.eps"), &report);
    ASSERT_TRUE(png.ok) << report;
    const unsigned char *inside = png.at(30, H - 30);
    EXPECT_EQ(0, inside[0]);
    EXPECT_EQ(255, inside[1]);
    EXPECT_EQ(0, inside[2]);
    png = renderEPS(scratchPath("quad.eps"), &report);
    ASSERT_TRUE(png.ok) << report;
    EXPECT_GT(png.at(12, H - 12)[0], 150);
    EXPECT_LT(png.at(12, H - 12)[2], 60);
    EXPECT_GT(png.at(98, H - 98)[2], 150);
    EXPECT_LT(png.at(98, H - 98)[0], 60);
}

TEST_F(VectorEPS, LinesStrokeInColourSteps)
{
    std::string same = bodyOf(epsOf("sameline.eps", [] {
        glBegin(GL_LINES);
        glColor3fv(RED);
        glVertex3f(0, 0, 0.5f);
        glVertex3f(120, 0, 0.5f);
        glEnd();
    }));
    EXPECT_EQ("1 0 0 setrgbcolor\n0 0 moveto\n120 0 lineto stroke\n", same);

    std::string ramp = bodyOf(epsOf("rampline.eps", [] {
        glBegin(GL_LINES);
        glColor3fv(BLACK);
        glVertex3f(0, 0, 0.5f);
        glColor3fv(WHITE);
        glVertex3f(120, 0, 0.5f);
        glEnd();
    }));
    std::vector<std::string> lines = linesOf(ramp);
    // colour, moveto, seven steps of three lines, the final stroke
    ASSERT_EQ(2u + 7 * 3 + 1, lines.size()) << ramp;
    EXPECT_EQ("0 0 0 setrgbcolor", lines[0]);
    EXPECT_EQ("0 0 moveto", lines[1]);
    for (int i = 0; i < 7; i++) {
        double x = 60.0 / 7 + i * 120.0 / 7;
        double grey = (2 * i + 1) / 14.0;
        std::vector<double> to = postScriptNumbers(lines[2 + 3 * i]);
        std::vector<double> colour = postScriptNumbers(lines[3 + 3 * i]);
        std::vector<double> move = postScriptNumbers(lines[4 + 3 * i]);
        ASSERT_EQ(2u, to.size());
        ASSERT_EQ(3u, colour.size());
        EXPECT_NEAR(x, to[0], 1e-3);
        EXPECT_NEAR(0, to[1], 1e-6);
        for (double c : colour)
            EXPECT_NEAR(grey, c, 1e-4);
        EXPECT_EQ(to, move);
        EXPECT_NE(std::string::npos, lines[2 + 3 * i].find("lineto stroke"));
    }
    EXPECT_EQ("120 0 lineto stroke", lines.back());
}

TEST_F(VectorEPS, PointsAreDiscsOfThePointSize)
{
    std::string body = bodyOf(epsOf("point.eps", [] {
        glPointSize(6);
        glBegin(GL_POINTS);
        glColor3fv(BLUE);
        glVertex3f(40, 50, 0.5f);
        glEnd();
    }));
    // The point size is read when the header is written, after the frame.
    EXPECT_EQ("0 0 1 setrgbcolor\n40 50 3 0 360 arc fill\n\n", body);
}

// Farther primitives come first, so nearer ones cover them; in wire-frame
// mode the primitives keep the order OpenGL returned them in.
TEST_F(VectorEPS, DepthOrderAndWireFrameOrder)
{
    auto draw = [] {
        triangle(10, 10, 100, 10, 10, 100, RED, RED, RED, 0.05f);    // near
        triangle(20, 20, 110, 20, 20, 110, BLUE, BLUE, BLUE, 0.9f);  // far
        triangle(30, 30, 120, 30, 30, 115, GREEN, GREEN, GREEN, 0.1f);
    };
    std::string sorted = bodyOf(epsOf("sorted.eps", draw));
    size_t blue = sorted.find("0 0 1 setrgbcolor"), green = sorted.find("0 1 0 setrgbcolor"),
           red = sorted.find("1 0 0 setrgbcolor");
    ASSERT_NE(std::string::npos, blue);
    ASSERT_NE(std::string::npos, green);
    ASSERT_NE(std::string::npos, red);
    EXPECT_LT(blue, green);
    EXPECT_LT(green, red);

    std::string report;
    DecodedPNG png = renderEPS(scratchPath("sorted.eps"), &report);
    ASSERT_TRUE(png.ok) << report;
    const unsigned char *overlap = png.at(40, H - 40);  // inside all three
    EXPECT_EQ(255, overlap[0]);
    EXPECT_EQ(0, overlap[1]);
    EXPECT_EQ(0, overlap[2]);

    wireFrame = 1;
    std::string unsorted = bodyOf(epsOf("wire.eps", draw));
    red = unsorted.find("1 0 0 setrgbcolor");
    blue = unsorted.find("0 0 1 setrgbcolor");
    green = unsorted.find("0 1 0 setrgbcolor");
    EXPECT_LT(red, blue);
    EXPECT_LT(blue, green);
}

// A frame needing more than 64 x 4096 feedback values succeeds after the
// buffer has doubled; every primitive reaches the file.
TEST_F(VectorEPS, BufferGrowsUntilTheFrameFits)
{
    const int count = 30000;  // 23 floats each: 690000 > 262144
    int written = 0;
    std::string eps = epsOf(
        "many.eps",
        [] {
            glBegin(GL_TRIANGLES);
            for (int i = 0; i < count; i++) {
                float x = static_cast<float>(i % 150), y = static_cast<float>((i / 150) % 110);
                glColor3f((i % 7) / 7.0f, 0.5f, 0.5f);
                glVertex3f(x, y, 0.5f);
                glVertex3f(x + 5, y, 0.5f);
                glVertex3f(x, y + 5, 0.5f);
            }
            glEnd();
        },
        &written);
    ASSERT_EQ(1, written);
    EXPECT_EQ((size_t)count, countOf(eps, "closepath fill\n\n"));
    std::string report;
    EXPECT_TRUE(renderEPS(scratchPath("many.eps"), &report).ok) << report;
}

// The buffer size is computed without wrapping; a size beyond the cap stops
// the writer with a message and no file.
TEST_F(VectorEPS, OversizedBufferIsRefused)
{
    EXPECT_EQ((size_t)64 * 4096, feedbackBufferFloats(0, 64));
    EXPECT_EQ((size_t)128 * 5000, feedbackBufferFloats(5000, 128));
    EXPECT_EQ(0u, feedbackBufferFloats(INT_MAX, 64));
    EXPECT_EQ(0u, feedbackBufferFloats(1 << 22, (size_t)1 << 40));
    EXPECT_EQ(0u, feedbackBufferFloats(4096, SIZE_MAX / 2));

    int saved = pointCount;
    pointCount = INT_MAX;
    testing::internal::CaptureStderr();
    int written = 1;
    std::string eps = epsOf(
        "huge.eps", [] {}, &written);
    std::string message = testing::internal::GetCapturedStderr();
    pointCount = saved;
    EXPECT_EQ(0, written);
    EXPECT_EQ("", eps);
    EXPECT_FALSE(fileExists(scratchPath("huge.eps")));
    // The cause is the caller's to tell, in its one line that names the
    // file (escaped): the writer prints nothing of its own.
    EXPECT_EQ("", message);
    EXPECT_STREQ("the picture needs more than 268435456 feedback values", writeFailureCause());
}

// Bitmaps (the axes' labels) come back as tokens with a vertex; they are
// stepped over whole, so the primitives after them are read correctly.
TEST_F(VectorEPS, BitmapTokensAreSteppedOver)
{
    testing::internal::CaptureStdout();
    std::string body = bodyOf(epsOf("labels.eps", [] {
        glColor3fv(WHITE);
        glRasterPos3f(50, 50, 0.5f);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, 'x');
        glPassThrough(1793);  // would read as a point token if misaligned
        triangle(10, 10, 100, 10, 10, 100, GREEN, GREEN, GREEN);
    }));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("newpath\n0 1 0 setrgbcolor\n10 10 moveto\n100 10 lineto\n10 100 lineto\n"
              "closepath fill\n\n",
              body);
}

// A buffer cut short or holding a vertex count that runs past its end is not
// read beyond its size.
TEST(VectorEPSBuffer, TruncatedPrimitivesAreNotRead)
{
    const float polygonTooLong[] = {GL_POLYGON_TOKEN, 1e9f, 1, 2, 0, 1, 1, 1, 1};
    const float negativeCount[] = {GL_POLYGON_TOKEN, -3, 1, 2, 0, 1, 1, 1, 1};
    const float lineCut[] = {GL_LINE_TOKEN, 1, 2, 0, 1, 1, 1, 1, 5};
    const float pointCut[] = {GL_POINT_TOKEN, 1, 2};
    const float zeroPolygon[] = {GL_POLYGON_TOKEN, 0, GL_POINT_TOKEN, 3, 4, 0, 0, 0, 0, 1};
    const float wildTokens[] = {1e30f, NAN, -1e30f, 12345, GL_POINT_TOKEN, 3, 4, 0, 0, 0, 0, 1};
    struct {
        const float *buffer;
        int size;
        const char *expect;
    } cases[] = {
        {polygonTooLong, 9, ""},
        {negativeCount, 9, ""},
        {lineCut, 9, ""},
        {pointCut, 3, ""},
        {zeroPolygon, 10, "0 0 0 setrgbcolor\n3 4 0.5 0 360 arc fill\n\n"},
        {wildTokens, 12, "0 0 0 setrgbcolor\n3 4 0.5 0 360 arc fill\n\n"},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        char *text = nullptr;
        size_t length = 0;
        FILE *file = open_memstream(&text, &length);
        epsPointSize = 1;
        SortedPSWrite(file, c.size, c.buffer);
        for (int p = 0; p < c.size;)
            p = epsWritePrimitive(file, p, c.size, c.buffer);
        fclose(file);
        std::string out(text, length);
        free(text);
        EXPECT_EQ(std::string(c.expect) + c.expect, out);
    }
    testing::internal::GetCapturedStdout();
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, messages.find("Unexpected token (12345)"));
}

// ---------------------------------------------------------------------------
// Through the real renderer: the picture in the EPS is the picture on screen.

static const unsigned char *screenPixelOf(std::vector<unsigned char> &screen, int x, int y)
{
    return &screen[(static_cast<size_t>(y) * W + x) * 3];
}

// Lit polygons come out lit, in the colours the screen shows them in.
TEST_F(VectorEPS, LitSceneMatchesTheScreen)
{
    for (int smooth = 0; smooth <= 1; smooth++) {
        SCOPED_TRACE(smooth ? "smooth shading" : "flat shading");
        clearPictureScene();
        resetPictureView();
        smoothShading = smooth;
        sceneSquare(0, {1, 1, 1});
        sceneSquare(0.6, {1, 0.8, 0.2}, 0.4);
        computeVertexNormals(polygonList);
        rebuildDisplay();
        renderFrameForCapture();
        std::vector<unsigned char> screen(static_cast<size_t>(W) * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, screen.data());

        std::string path = scratchPath("lit.eps");
        remove(path.c_str());
        writePostScript(path.c_str());
        std::string eps = readFile(path);
        ASSERT_FALSE(eps.empty());
        std::string report;
        DecodedPNG png = renderEPS(path, &report);
        ASSERT_TRUE(png.ok) << report;
        ASSERT_EQ((unsigned)W, png.width);
        ASSERT_EQ((unsigned)H, png.height);

        // Compare where both show a surface, away from edges (anti-aliasing
        // and the Gouraud subdivision threshold of 0.1 allow some slack).
        int compared = 0, lit = 0;
        for (int y = 4; y < H - 4; y += 3) {
            for (int x = 4; x < W - 4; x += 3) {
                const unsigned char *s = screenPixelOf(screen, x, y);
                bool surface = s[0] + s[1] + s[2] > 30;
                bool edge = false;
                for (int dy = -3; dy <= 3 && !edge; dy++)
                    for (int dx = -3; dx <= 3 && !edge; dx++) {
                        const unsigned char *n = screenPixelOf(screen, x + dx, y + dy);
                        edge = abs(n[0] - s[0]) + abs(n[1] - s[1]) + abs(n[2] - s[2]) > 40;
                    }
                if (!surface || edge)
                    continue;
                const unsigned char *e = png.at(x, H - 1 - y);
                for (int c = 0; c < 3; c++)
                    ASSERT_NEAR(s[c], e[c], 40) << "pixel " << x << "," << y << " channel " << c;
                compared++;
                if (s[0] != s[1] || s[1] != s[2])
                    lit++;
            }
        }
        EXPECT_GT(compared, 100);
        EXPECT_GT(lit, 100);  // coloured by the red, green and blue lights
        std::string saved = scratchPath(smooth ? "lit-smooth.eps" : "lit-flat.eps");
        rename(path.c_str(), saved.c_str());
        rename((path + ".png").c_str(), (saved + ".png").c_str());
    }
}

// Polygons of fewer than three vertices (a repeated vertex stored once) and a
// line of one vertex draw nothing, but in a display list they once made the
// feedback pass read past the list's vertices and crash. The file is written,
// Ghostscript draws it, and the scene keeps its primitives.
TEST_F(VectorEPS, PrimitivesTooShortToDrawAreSafe)
{
    for (int outlines = 0; outlines <= 1; outlines++) {
        SCOPED_TRACE(outlines ? "with polygon outlines" : "without outlines");
        clearPictureScene();
        resetPictureView();
        polygonOutlines = outlines;
        int a = addPoint(-1, -1, 0), b = addPoint(1, -1, 0), c = addPoint(1, 1, 0),
            d = addPoint(-1, 1, 0);
        // (The store consumes each index array.)
        int pair1[2] = {a, c}, pair2[2] = {b, d}, one[1] = {d}, tri[3] = {a, b, d},
            quad[4] = {a, b, c, d}, point[1] = {a}, line[2] = {b, c};
        // In list order: two short polygons, then triangles (the
        // pattern that crashed), a single vertex, and a quadrilateral.
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, quad, 4, 1, 1, 1);
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, one, 1, 1, 0, 0);
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, 1, 1, 1);
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, pair2, 2, 1, 1, 1);
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, pair1, 2, 1, 1, 1);
        lineList = addPrimitive(lineList, PRIM_LINE, point, 1, 1, 1, 0);
        lineList = addPrimitive(lineList, PRIM_LINE, line, 2, 1, 1, 0);
        std::vector<int> before;
        for (const LinePolyList *node = polygonList; node; node = node->next)
            before.push_back(node->count);
        ASSERT_EQ(2, before[0]);
        ASSERT_EQ(2, before[1]);
        ASSERT_EQ(3, before[2]);
        rebuildDisplay();
        renderFrameForCapture();
        std::string path = scratchPath(outlines ? "short-outlined.eps" : "short.eps");
        writePostScript(path.c_str());
        std::string body = bodyOf(readFile(path));
        EXPECT_GE(countOf(body, "closepath fill\n") + countOf(body, "gouraudtriangle\n"), 3u);
        EXPECT_GE(countOf(body, "lineto stroke\n"), 1u);
        std::string report;
        EXPECT_TRUE(renderEPS(path, &report).ok) << report;

        // The scene holds the same primitives as before the write.
        std::vector<int> after;
        for (const LinePolyList *node = polygonList; node; node = node->next)
            after.push_back(node->count);
        EXPECT_EQ(before, after);
        // The window shows the scene's own list again.
        int lines = 0;
        for (const LinePolyList *node = lineList; node; node = node->next)
            lines++;
        EXPECT_EQ(2, lines);
        EXPECT_GT(sceneDisplayList, 0);
        polygonOutlines = 0;
    }

    // The sample with such polygons (its poles), as the reader stores it.
    for (int smooth = 0; smooth <= 1; smooth++) {
        SCOPED_TRACE(smooth ? "lights.3s smooth" : "lights.3s flat");
        clearPictureScene();
        resetPictureView();
        setReaderDefaults();
        ASSERT_EQ(0, read3Script(QX_EXAMPLES_DIR "/lights.3s"));
        smoothShading = smooth;
        int shortOnes = 0;
        for (const LinePolyList *node = polygonList; node; node = node->next)
            shortOnes += node->count < 3;
        ASSERT_GT(shortOnes, 0);
        rebuildDisplay();
        renderFrameForCapture();
        std::string path = scratchPath(smooth ? "lights-smooth.eps" : "lights-flat.eps");
        writePostScript(path.c_str());
        EXPECT_GT(countOf(readFile(path), "gouraudtriangle\n") + countOf(readFile(path), "fill\n"),
                  100u);
        std::string report;
        EXPECT_TRUE(renderEPS(path, &report).ok) << report;
    }
}

// Values no vertex should hold (Mesa leaves the colours of vertices made by
// clipping undefined under flat shading) never reach the file as "nan" or
// "inf", colours stay within 0..1, triangles without area are left out, and
// the shaded-triangle procedure stops splitting even on colours far outside
// 0..1. Ghostscript draws every such file.
TEST(VectorEPSBuffer, WildValuesStillMakeAPicture)
{
    const float P = GL_POLYGON_TOKEN;
    const float buffer[] = {
        // a shaded triangle, one colour not a number, one far too large
        P,
        3,
        10,
        10,
        0.5f,
        NAN,
        0,
        1e30f,
        1,
        100,
        10,
        0.5f,
        0,
        1,
        0,
        1,
        10,
        100,
        0.5f,
        0.25f,
        -5,
        1,
        1,
        // a triangle with a coordinate that is not finite: nothing to place
        P,
        3,
        10,
        10,
        0.5f,
        1,
        0,
        0,
        1,
        INFINITY,
        10,
        0.5f,
        0,
        1,
        0,
        1,
        10,
        100,
        NAN,
        0,
        0,
        1,
        1,
        // a shaded triangle without area: three points on a line
        P,
        3,
        10,
        10,
        0.4f,
        1,
        0,
        0,
        1,
        50,
        50,
        0.4f,
        0,
        1,
        0,
        1,
        90,
        90,
        0.4f,
        0,
        0,
        1,
        1,
        // a line and a point with wild colours
        GL_LINE_TOKEN,
        0,
        0,
        0.2f,
        NAN,
        0,
        0,
        1,
        120,
        0,
        0.2f,
        2,
        2,
        2,
        1,
        GL_POINT_TOKEN,
        40,
        50,
        0.1f,
        -INFINITY,
        NAN,
        7,
        1,
    };
    int size = static_cast<int>(sizeof buffer / sizeof buffer[0]);
    for (int sorted = 0; sorted <= 1; sorted++) {
        std::string path = scratchPath(sorted ? "wild-sorted.eps" : "wild.eps");
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_TRUE(file);
        openTestWindow(W, H);
        glClearColor(0, 0, 0, 1);
        glPointSize(4);
        epsWriteHeader(file);
        if (sorted)
            SortedPSWrite(file, size, buffer);
        else
            for (int p = 0; p < size;)
                p = epsWritePrimitive(file, p, size, buffer);
        fputs("\nshowpage\n", file);
        fclose(file);
        std::string body = bodyOf(readFile(path));
        for (const char *bad : {"nan", "inf", "e+", "e-", "-"})
            EXPECT_EQ(std::string::npos, body.find(bad)) << bad << "\n" << body;
        EXPECT_EQ(1u, countOf(body, "gouraudtriangle\n")) << body;
        EXPECT_NE(std::string::npos, body.find("[10 100 10 10 10 100] [0 0 1] [0 1 0] [0.25 0 1]"))
            << body;
        EXPECT_NE(std::string::npos, body.find("0 0 1 setrgbcolor\n40 50 2 0 360 arc fill"))
            << body;
        std::string report;
        EXPECT_TRUE(renderEPS(path, &report).ok) << report;
    }

    // The procedure itself, given colours no writer of ours prints.
    std::string path = scratchPath("deep.eps");
    FILE *file = fopen(path.c_str(), "w");
    ASSERT_TRUE(file);
    epsWriteHeader(file);
    fputs("[10 100 10 10 10 100] [0 0 0] [1e30 0 0] [0 -1e30 5] gouraudtriangle\n"
          "\nshowpage\n",
          file);
    fclose(file);
    std::string report;
    EXPECT_TRUE(renderEPS(path, &report).ok) << report;
}

// The shipped samples, in flat and smooth shading, through the real renderer
// and writer: Ghostscript draws each file. colormesh.3s once gave it shaded
// triangles it split without end.
TEST_F(VectorEPS, SamplesRenderInGhostscript)
{
    const char *samples[] = {"colormesh.3s", "lights.3s", "surface.3s", "lines.3s",
                             "points.3s",    "cube.dxf",  "surface.off"};
    for (const char *name : samples) {
        for (int smooth = 0; smooth <= 1; smooth++) {
            SCOPED_TRACE(std::string(name) + (smooth ? " smooth" : " flat"));
            clearPictureScene();
            resetPictureView();
            setReaderDefaults();
            std::string source = std::string(QX_EXAMPLES_DIR) + "/" + name;
            std::string ext = source.substr(source.rfind('.') + 1);
            int failed = ext == "dxf"   ? ReadDXF(source.c_str())
                         : ext == "off" ? readOFF(source.c_str())
                                        : read3Script(source.c_str());
            ASSERT_EQ(0, failed);
            smoothShading = smooth;
            rebuildDisplay();
            renderFrameForCapture();
            std::string path =
                scratchPath((std::string(name) + (smooth ? "-smooth.eps" : "-flat.eps")).c_str());
            writePostScript(path.c_str());
            std::string body = bodyOf(readFile(path));
            EXPECT_GT(body.size(), 100u);
            EXPECT_EQ(std::string::npos, body.find("nan"));
            EXPECT_EQ(std::string::npos, body.find("inf"));
            std::string report;
            EXPECT_TRUE(renderEPS(path, &report).ok) << report;
        }
    }
}
