// Pictures of the window's colours: PNG and bitmap EPS, read back with libpng,
// pngcheck and Ghostscript.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "tests/pictures_support.h"
#include "viewer/pictures/pictures.h"

// Halves are 20 by 15 pixels, so each quadrant's edges fall on whole pixels.
static const int W = 40, H = 30;

// Four quadrants: bottom left red, bottom right green, top left blue, top
// right white; the picture must keep them where they are on screen.
static void drawQuadrants()
{
    // With lighting and depth testing off, each pixel takes exactly the glColor3f colour and no
    // quad can hide another.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, with the origin at the window's bottom left, as GL numbers rows.
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Each entry is a quadrant's lower left corner and its colour; W / 2 and H / 2 are integer
    // halves (20, 15).
    const struct {
        float x0, y0, r, g, b;
    } quads[] = {
        {0, 0, 1, 0, 0}, {W / 2, 0, 0, 1, 0}, {0, H / 2, 0, 0, 1}, {W / 2, H / 2, 1, 1, 1}};
    for (const auto &q : quads) {
        glColor3f(q.r, q.g, q.b);
        glRectf(q.x0, q.y0, q.x0 + W / 2, q.y0 + H / 2);
    }
    // glFinish completes every quad before a writer reads the pixels back; reads are taken from
    // the back buffer.
    glFinish();
    glReadBuffer(GL_BACK);
}

// A tolerance of 2 per channel allows for rounding between the float colour and the stored byte; p
// must point at three or more bytes.
static void expectColour(const unsigned char *p, int r, int g, int b, const char *where)
{
    EXPECT_NEAR(r, p[0], 2) << where;
    EXPECT_NEAR(g, p[1], 2) << where;
    EXPECT_NEAR(b, p[2], 2) << where;
}

// The PNG of the window is upright: its first row is the window's top.
static void expectUprightQuadrants(const DecodedPNG &png, int width, int height)
{
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(png.ok);
    ASSERT_EQ((unsigned)width, png.width);
    ASSERT_EQ((unsigned)height, png.height);
    ASSERT_GE(png.channels, 3);
    // Samples lie one pixel in from each corner, clear of the edges; PNG row 1 is near the
    // window's top, so blue, drawn at y from H / 2, belongs there.
    expectColour(png.at(1, 1), 0, 0, 255, "top left");
    expectColour(png.at(width - 2, 1), 255, 255, 255, "top right");
    expectColour(png.at(1, height - 2), 255, 0, 0, "bottom left");
    expectColour(png.at(width - 2, height - 2), 0, 255, 0, "bottom right");
}

class WindowPictures : public ::testing::Test {
protected:
    // Every test starts from a fresh W by H window already drawn with the quadrants.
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
    // With a last argument of 1.0 the gAMA chunk must hold 100000, libpng's fixed-point 1.0.
    EXPECT_EQ(100000, png.gammaFixed);
    expectUprightQuadrants(png, W, H);
}

TEST_F(WindowPictures, PNGOfARectangle)
{
    // The top right quarter and a strip of its neighbours.
    std::string path = scratchPath("rect.png");
    // The rectangle spans x 16 to 25 and y 12 to 19, across the centre (20, 15): each of its
    // corners lies in a different quadrant, so the same upright check holds at 10 by 8.
    ASSERT_EQ(1, writeReadBufferPNG(path.c_str(), W / 2 - 4, H / 2 - 3, 10, 8, 1, 2.2));
    DecodedPNG png = readPNG(path);
    ASSERT_TRUE(png.ok);
    // The sixth argument, 1 here and 0 elsewhere, goes with Adam7 interlacing.
    EXPECT_EQ(PNG_INTERLACE_ADAM7, png.interlace);
    expectUprightQuadrants(png, 10, 8);
}

TEST_F(WindowPictures, EPSHexLayout)
{
    // Two hex digits per RGB byte, at most 72 per line: 2 by 2 is 12 bytes, 24 digits; 10 by 10 is
    // 300 bytes, 600 digits, eight full lines and 24; 4 by 3 is 36 bytes, 72 digits.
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
        // 12 is the length of " colorimage\n", so hex starts at the first digit.
        std::string hex = text.substr(start + 12, end - start - 12);
        std::vector<size_t> lines;
        size_t from = 0;
        // Only newline-ended lines are counted, each checked to be uppercase hex alone.
        for (size_t nl; (nl = hex.find('\n', from)) != std::string::npos; from = nl + 1) {
            std::string line = hex.substr(from, nl - from);
            EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789ABCDEF")) << line;
            lines.push_back(line.size());
        }
        // The data ends with a newline: nothing stands between the last line and grestore.
        EXPECT_EQ(from, hex.size());
        EXPECT_EQ(c.lines, lines);
        // Position 0: the header is the very start of the file, bounding box included.
        EXPECT_EQ(0u, text.find("%!PS-Adobe-3.0 EPSF-3.0\n%% Creator Quorvex (using frame "
                                "buffer)\n%%BoundingBox: 0 0 " +
                                std::to_string(c.width) + " " + std::to_string(c.height) +
                                "\n%EndComments\n\ngsave\n"));
        // "grestore\nshowpage" is 17 characters, so the file ends exactly with showpage and no
        // newline after it.
        EXPECT_EQ(text.size() - 17, text.rfind("grestore\nshowpage"));
    }
}

// Ghostscript draws the bitmap EPS as the window looked, the right way up.
TEST_F(WindowPictures, EPSRendersUpright)
{
    std::string path = scratchPath("window.eps");
    // At 72 dpi with the crop to the bounding box 0 0 40 30, Ghostscript's picture has the
    // window's size.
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
    // The box is x, y, x + width, y + height: 16 12 26 20.
    EXPECT_NE(std::string::npos, readFile(path).find("%%BoundingBox: 16 12 26 20\n"));
    std::string report;
    DecodedPNG png = renderEPS(path, &report);
    ASSERT_TRUE(png.ok) << report;
    expectUprightQuadrants(png, 10, 8);
}

TEST_F(WindowPictures, BadRequestsWriteNothing)
{
    std::string path = scratchPath("nothing");
    // Zero or negative sides, each refused by all four writers.
    const int sizes[][2] = {{0, 10}, {10, 0}, {-3, 10}, {10, -3}};
    for (const auto &s : sizes) {
        EXPECT_EQ(0, writeReadBufferPNG(path.c_str(), 0, 0, s[0], s[1], 0, 1.0));
        EXPECT_EQ(0, writeReadBufferEPS(path.c_str(), 0, 0, s[0], s[1]));
        EXPECT_EQ(0, writeFrameBufferPNG(path.c_str(), 0, 0, s[0], s[1], 0, 1.0));
        writeFrameBufferEPS(path.c_str(), 0, 0, s[0], s[1]);
        EXPECT_FALSE(fileExists(path));
    }
    // A folder that does not exist makes the writers return 0.
    std::string missing = scratchPath("no/such/dir/x");
    EXPECT_EQ(0, writeReadBufferPNG(missing.c_str(), 0, 0, 4, 4, 0, 1.0));
    EXPECT_EQ(0, writeReadBufferEPS(missing.c_str(), 0, 0, 4, 4));
}

// The public writers draw the frame they read: whatever a swap left in the
// back buffer, the picture is the scene.
TEST(WindowPicturesOfTheScene, PictureIsOfAFreshFrame)
{
    // No fixture: this window shows the scene, not the quadrants.
    openTestWindow(W, H);
    clearPictureScene();
    resetPictureView();
    sceneSquare(0, {1, 1, 1});
    rebuildDisplay();
    renderFrameForCapture();
    // The rectangle comes back as RGB rows bottom row first (hence the H - 1 - y below) and is
    // released with free.
    unsigned char *expected = readColourRect(0, 0, W, H);
    ASSERT_NE(nullptr, expected);
    int surface = 0;
    // Pixels with red plus green over 30 belong to the lit square; more than a tenth of the window
    // must be square, or the comparison below would prove nothing.
    for (int i = 0; i < W * H; i++)
        surface += expected[3 * i] + expected[3 * i + 1] > 30;
    EXPECT_GT(surface, W * H / 10);

    // Magenta in both buffers, then a swap: neither holds the scene.
    glClearColor(1, 0, 1, 1);
    // Cleared, swapped, cleared again: both buffers hold magenta, so the writer must draw a new
    // frame to match.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    applyBackground(1);

    std::string png = scratchPath("scene.png"), eps = scratchPath("scene.eps");
    // The PNG must equal the rendered frame byte for byte, top row first.
    ASSERT_EQ(1, writeFrameBufferPNG(png.c_str(), 0, 0, W, H, 0, 1.0));
    DecodedPNG picture = readPNG(png);
    ASSERT_TRUE(picture.ok);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(0, memcmp(picture.at(x, y), expected + ((size_t)(H - 1 - y) * W + x) * 3, 3))
                << x << "," << y;

    // Magenta again, so the EPS writer also starts from buffers without the scene.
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
    // Later tests start from an empty scene.
    clearPictureScene();
}

// After a reshape the whole window is taken at its new size, with the pixels
// of the frame drawn at that size; a rectangle of the old size, which no
// longer lies in the window, writes nothing rather than pixels from outside
// the buffers.
TEST(WindowPicturesOfTheScene, AfterAReshapeTheWholeWindowHasTheNewSize)
{
    openTestWindow(W, H);
    // The destructor runs on every way out of the test, a failed ASSERT included: it asks for the
    // W by H size again and empties the scene.
    struct SizeBack {
        ~SizeBack()
        {
            askMainWindowSize(W, H);
            int w, h;
            mainWindowPictureSize(&w, &h);
            clearPictureScene();
        }
    } sizeBack;
    clearPictureScene();
    resetPictureView();
    sceneSquare(0, {1, 1, 1});
    rebuildDisplay();
    // 20 by 40: narrower than W, so the old 40 by 30 rectangle no longer fits in the window.
    const int w = W / 2, h = H + 10;
    askMainWindowSize(w, h);

    std::string path = scratchPath("old-size");
    const struct {
        const char *name;
        // std::function lets lambdas of different types share one array.
        std::function<int()> write;
    } oldSize[] = {
        {"PNG", [&] { return writeFrameBufferPNG(path.c_str(), 0, 0, W, H, 0, 1.0); }},
        {"EPS", [&] { return writeFrameBufferEPS(path.c_str(), 0, 0, W, H); }},
        {"depth", [&] { return writeDepthPNG(path.c_str(), 0, 0, W, H, 0, 0, 1.0, 1.0); }},
        {"stereogram",
         [&] { return writeSIRDS(path.c_str(), 0, 0, W, H, 72, 4.0, 2.5, 1.0 / 3, 1, 1.0); }},
    };
    for (const auto &c : oldSize) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, c.write());
        EXPECT_FALSE(fileExists(path));
        std::string window = std::to_string(w) + " x " + std::to_string(h) + " window";
        // The cause must name the current window, "20 x 40 window".
        EXPECT_NE(std::string::npos, std::string(writeFailureCause()).find(window))
            << writeFailureCause();
    }

    std::string png = scratchPath("new-size.png");
    // WHOLE_WINDOW for both sides means the window at its present size.
    ASSERT_EQ(1, writeFrameBufferPNG(png.c_str(), 0, 0, WHOLE_WINDOW, WHOLE_WINDOW, 0, 1.0));
    // The frame drawn after the write gives the expected pixels and the size it was drawn at,
    // which must be the new one.
    FrameSize drawn = renderFrameForCapture();
    ASSERT_EQ(w, drawn.width);
    ASSERT_EQ(h, drawn.height);
    unsigned char *expected = readColourRect(0, 0, w, h);
    ASSERT_NE(nullptr, expected);
    DecodedPNG picture = readPNG(png);
    ASSERT_TRUE(picture.ok);
    ASSERT_EQ((unsigned)w, picture.width);
    ASSERT_EQ((unsigned)h, picture.height);
    int surface = 0, differing = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Expected rows run bottom up, the PNG's top down.
            const unsigned char *want = expected + ((size_t)(h - 1 - y) * w + x) * 3;
            surface += want[0] + want[1] > 30;
            differing += memcmp(picture.at(x, y), want, 3) != 0;
        }
    EXPECT_GT(surface, w * h / 10);
    // Every pixel equal: the whole window, at its new size, is in the picture.
    EXPECT_EQ(0, differing);
    free(expected);
}
