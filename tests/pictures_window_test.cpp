// Pictures of the window's colours: PNG and bitmap EPS, read back with libpng,
// pngcheck and Ghostscript.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "tests/pictures_support.h"
#include "viewer/pictures/pictures.h"

static const int W = 40, H = 30;

// Four quadrants: bottom left red, bottom right green, top left blue, top
// right white; the picture must keep them where they are on screen.
static void drawQuadrants()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const struct {
        float x0, y0, r, g, b;
    } quads[] = {
        {0, 0, 1, 0, 0}, {W / 2, 0, 0, 1, 0}, {0, H / 2, 0, 0, 1}, {W / 2, H / 2, 1, 1, 1}};
    for (const auto &q : quads) {
        glColor3f(q.r, q.g, q.b);
        glRectf(q.x0, q.y0, q.x0 + W / 2, q.y0 + H / 2);
    }
    glFinish();
    glReadBuffer(GL_BACK);
}

static void expectColour(const unsigned char *p, int r, int g, int b, const char *where)
{
    EXPECT_NEAR(r, p[0], 2) << where;
    EXPECT_NEAR(g, p[1], 2) << where;
    EXPECT_NEAR(b, p[2], 2) << where;
}

// The PNG of the window is upright: its first row is the window's top.
static void expectUprightQuadrants(const DecodedPNG &png, int width, int height)
{
    ASSERT_TRUE(png.ok);
    ASSERT_EQ((unsigned)width, png.width);
    ASSERT_EQ((unsigned)height, png.height);
    ASSERT_GE(png.channels, 3);
    expectColour(png.at(1, 1), 0, 0, 255, "top left");
    expectColour(png.at(width - 2, 1), 255, 255, 255, "top right");
    expectColour(png.at(1, height - 2), 255, 0, 0, "bottom left");
    expectColour(png.at(width - 2, height - 2), 0, 255, 0, "bottom right");
}

class WindowPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestWindow(W, H);
        drawQuadrants();
    }
};

TEST_F(WindowPictures, PNGIsUprightRGB)
{
    std::string path = scratchPath("window.png");
    ASSERT_EQ(1, writeReadBufferPNG(path.c_str(), 0, 0, W, H, 0, 1.0));
    std::string report;
    EXPECT_TRUE(pngcheckAccepts(path, &report)) << report;
    DecodedPNG png = readPNG(path);
    EXPECT_EQ(PNG_COLOR_TYPE_RGB, png.colorType);
    EXPECT_EQ(100000, png.gammaFixed);
    expectUprightQuadrants(png, W, H);
}

TEST_F(WindowPictures, PNGOfARectangle)
{
    // The top right quarter and a strip of its neighbours.
    std::string path = scratchPath("rect.png");
    ASSERT_EQ(1, writeReadBufferPNG(path.c_str(), W / 2 - 4, H / 2 - 3, 10, 8, 1, 2.2));
    DecodedPNG png = readPNG(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(PNG_INTERLACE_ADAM7, png.interlace);
    expectUprightQuadrants(png, 10, 8);
}

TEST_F(WindowPictures, EPSHexLayout)
{
    struct {
        int width, height;
        std::vector<size_t> lines;  // hex digits per line
    } cases[] = {
        {2, 2, {24}},
        {10, 10, {72, 72, 72, 72, 72, 72, 72, 72, 24}},
        {4, 3, {72}},  // exactly one full line
    };
    for (const auto &c : cases) {
        std::string path = scratchPath("layout.eps");
        ASSERT_EQ(1, writeReadBufferEPS(path.c_str(), 0, 0, c.width, c.height));
        std::string text = readFile(path);
        size_t start = text.find(" colorimage\n");
        size_t end = text.find("grestore\n");
        ASSERT_NE(std::string::npos, start);
        ASSERT_NE(std::string::npos, end);
        std::string hex = text.substr(start + 12, end - start - 12);
        std::vector<size_t> lines;
        size_t from = 0;
        for (size_t nl; (nl = hex.find('\n', from)) != std::string::npos; from = nl + 1) {
            std::string line = hex.substr(from, nl - from);
            EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789ABCDEF")) << line;
            lines.push_back(line.size());
        }
        EXPECT_EQ(from, hex.size());
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(0u, text.find("%!PS-Adobe-3.0 EPSF-3.0\n%% Creator Quorvex (using frame "
                                "buffer)\n%%BoundingBox: 0 0 " +
                                std::to_string(c.width) + " " + std::to_string(c.height) +
                                "\n%EndComments\n\ngsave\n"));
        EXPECT_EQ(text.size() - 17, text.rfind("grestore\nshowpage"));
    }
}

// Ghostscript draws the bitmap EPS as the window looked, the right way up.
TEST_F(WindowPictures, EPSRendersUpright)
{
    std::string path = scratchPath("window.eps");
    ASSERT_EQ(1, writeReadBufferEPS(path.c_str(), 0, 0, W, H));
    std::string report;
    DecodedPNG png = renderEPS(path, &report);
    ASSERT_TRUE(png.ok) << report;
    expectUprightQuadrants(png, W, H);
}

// A rectangle away from the origin is drawn inside its own bounding box.
TEST_F(WindowPictures, EPSOfARectangleFillsItsBoundingBox)
{
    std::string path = scratchPath("rect.eps");
    ASSERT_EQ(1, writeReadBufferEPS(path.c_str(), W / 2 - 4, H / 2 - 3, 10, 8));
    EXPECT_NE(std::string::npos, readFile(path).find("%%BoundingBox: 16 12 26 20\n"));
    std::string report;
    DecodedPNG png = renderEPS(path, &report);
    ASSERT_TRUE(png.ok) << report;
    expectUprightQuadrants(png, 10, 8);
}

TEST_F(WindowPictures, BadRequestsWriteNothing)
{
    std::string path = scratchPath("nothing");
    const int sizes[][2] = {{0, 10}, {10, 0}, {-3, 10}, {10, -3}};
    for (const auto &s : sizes) {
        EXPECT_EQ(0, writeReadBufferPNG(path.c_str(), 0, 0, s[0], s[1], 0, 1.0));
        EXPECT_EQ(0, writeReadBufferEPS(path.c_str(), 0, 0, s[0], s[1]));
        EXPECT_EQ(0, writeFrameBufferPNG(path.c_str(), 0, 0, s[0], s[1], 0, 1.0));
        writeFrameBufferEPS(path.c_str(), 0, 0, s[0], s[1]);
        EXPECT_FALSE(fileExists(path));
    }
    std::string missing = scratchPath("no/such/dir/x");
    EXPECT_EQ(0, writeReadBufferPNG(missing.c_str(), 0, 0, 4, 4, 0, 1.0));
    EXPECT_EQ(0, writeReadBufferEPS(missing.c_str(), 0, 0, 4, 4));
}

// The public writers draw the frame they read: whatever a swap left in the
// back buffer, the picture is the scene.
TEST(WindowPicturesOfTheScene, PictureIsOfAFreshFrame)
{
    openTestWindow(W, H);
    clearPictureScene();
    resetPictureView();
    sceneSquare(0, {1, 1, 1});
    rebuildDisplay();
    renderFrameForCapture();
    unsigned char *expected = readColourRect(0, 0, W, H);
    ASSERT_NE(nullptr, expected);
    int surface = 0;
    for (int i = 0; i < W * H; i++)
        surface += expected[3 * i] + expected[3 * i + 1] > 30;
    EXPECT_GT(surface, W * H / 10);

    // Magenta in both buffers, then a swap: neither holds the scene.
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyBackground(1);

    std::string png = scratchPath("scene.png"), eps = scratchPath("scene.eps");
    ASSERT_EQ(1, writeFrameBufferPNG(png.c_str(), 0, 0, W, H, 0, 1.0));
    DecodedPNG picture = readPNG(png);
    ASSERT_TRUE(picture.ok);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(0, memcmp(picture.at(x, y), expected + ((size_t)(H - 1 - y) * W + x) * 3, 3))
                << x << "," << y;

    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    applyBackground(1);
    writeFrameBufferEPS(eps.c_str(), 0, 0, W, H);
    std::string report;
    DecodedPNG rendered = renderEPS(eps, &report);
    ASSERT_TRUE(rendered.ok) << report;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_NEAR(expected[((size_t)(H - 1 - y) * W + x) * 3 + c], rendered.at(x, y)[c],
                            1)
                    << x << "," << y;
    free(expected);
    clearPictureScene();
}
