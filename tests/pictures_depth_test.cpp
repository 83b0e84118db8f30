// Depth pictures and stereograms of the window: the maths without a display,
// then the real renderer's depth buffer written through libpng.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>

#include "formats/formats.h"
#include "tests/pictures_support.h"
#include "viewer/pictures/pictures.h"

TEST(DepthMaths, ColourRamp)
{
    struct {
        double v, r, g, b;
    } cases[] = {
        {0.0, 1, 0, 0},          {0.5, 0.7997, 1, 0},    {1.0, 0, 0, 1},
        {0.25, 0.99995, 0.4, 0}, {0.8, 0, 0.208, 0.888},
    };
    for (const auto &c : cases) {
        double rgb[3];
        depthRampColour(c.v, rgb);
        EXPECT_NEAR(c.r, rgb[0], 2e-3) << c.v;
        EXPECT_NEAR(c.g, rgb[1], 2e-3) << c.v;
        EXPECT_NEAR(c.b, rgb[2], 2e-3) << c.v;
    }
}

// Values outside 0..1 (or not numbers at all) never wrap around as bytes.
TEST(DepthMaths, PictureBytesClampFirst)
{
    const float map[] = {0.0f, 0.5f, 1.0f, -0.3f, 1.7f, NAN, 0.999f};
    const size_t n = sizeof map / sizeof map[0];
    unsigned char *grey = depthMapToPicture(map, n, 0);
    ASSERT_NE(nullptr, grey);
    const unsigned char expect[] = {0, 127, 255, 0, 255, 0, 254};
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(expect[i], grey[i]) << i;
    free(grey);

    unsigned char *ramp = depthMapToPicture(map, n, 1);
    unsigned char *inverse = depthMapToPicture(map, n, 2);
    unsigned char *negative = depthMapToPicture(map, n, -1);
    ASSERT_TRUE(ramp && inverse && negative);
    const int nearRed[] = {255, 0, 0}, farBlue[] = {0, 0, 255};
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(nearRed[c], ramp[0 + c], 1);
        EXPECT_NEAR(farBlue[c], ramp[6 + c], 1);
        EXPECT_NEAR(nearRed[c], ramp[9 + c], 1);   // -0.3 is the nearest
        EXPECT_NEAR(farBlue[c], ramp[12 + c], 1);  // 1.7 the farthest
    }
    for (size_t i = 0; i < 3 * n; i++) {
        EXPECT_NEAR(255 - ramp[i], inverse[i], 1) << i;
        EXPECT_EQ(inverse[i], negative[i]) << i;
    }
    free(ramp);
    free(inverse);
    free(negative);
}

TEST(DepthMaths, NormalisedFromTheNearestSurface)
{
    struct {
        std::vector<float> in;
        double scale;
        std::vector<float> out;
    } cases[] = {
        {{2, 4, 6}, 1, {0, 0.5f, 1}},
        {{2, 4, 6}, 2, {0, 1, 1}},           // a larger scale reaches 1 sooner
        {{2, 4, 6}, -1, {0, 0, 0}},          // below 0 is clamped
        {{0, 2, 4, 6}, 1, {0, 0, 0.5f, 1}},  // zero is not the smallest distance
        {{3, 3, 3}, 1, {1, 1, 1}},           // no range: raw distances, clamped
        {{0.25f, 0.25f}, 1, {0.25f, 0.25f}},
    };
    for (auto &c : cases) {
        normaliseDistances(c.in.data(), c.in.size(), c.scale);
        for (size_t i = 0; i < c.in.size(); i++)
            EXPECT_NEAR(c.out[i], c.in[i], 1e-6) << i;
    }
}

// ---------------------------------------------------------------------------
// Through the real renderer.

static const int W = 200, H = 150;

class DepthPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestWindow(W, H);
        clearPictureScene();
        resetPictureView();
        // A small square lifted towards the camera above a large floor.
        sceneSquare(0, {1, 1, 1});
        sceneSquare(0.8, {1, 0, 0}, 0.3);
        rebuildDisplay();
    }
    void TearDown() override { clearPictureScene(); }

    // Leaves the back buffer holding something else than the scene: what a
    // swap leaves behind is undefined.
    static void spoilBackBuffer()
    {
        glClearDepth(0.25);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearDepth(1);
        applyBackground(blackBackground);
        glutSwapBuffers();
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

TEST_F(DepthPictures, GreyPictureRunsFromNearestSurfaceToFarPlane)
{
    std::string path = scratchPath("depth.png");
    spoilBackBuffer();
    ASSERT_EQ(1, writeDepthPNG(path.c_str(), 0, 0, W, H, 0, 0, 1.0, 1.0));
    std::string report;
    EXPECT_TRUE(pngcheckAccepts(path, &report)) << report;
    DecodedPNG png = readPNG(path);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(PNG_COLOR_TYPE_GRAY, png.colorType);
    ASSERT_EQ((unsigned)W, png.width);
    ASSERT_EQ((unsigned)H, png.height);

    int smallest = 255, largest = 0;
    for (unsigned y = 0; y < png.height; y++)
        for (unsigned x = 0; x < png.width; x++) {
            smallest = std::min<int>(smallest, *png.at(x, y));
            largest = std::max<int>(largest, *png.at(x, y));
        }
    EXPECT_EQ(0, smallest);  // the nearest surface pixel
    EXPECT_EQ(255, largest);
    // Distances are measured from the centre of the near plane, so the far
    // plane is farthest in a corner; the background elsewhere is below 255.
    int corners[] = {*png.at(0, 0), *png.at(W - 1, 0), *png.at(0, H - 1), *png.at(W - 1, H - 1)};
    EXPECT_EQ(255, *std::max_element(corners, corners + 4));
    // The lifted square is nearer than the floor around it.
    int square = *png.at(W / 2, H / 2 - 10);
    EXPECT_LT(square, 200);
    std::vector<unsigned char> pixels(png.pixels);
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), (unsigned char)255), (long)pixels.size());
}

// The picture comes from a frame drawn for it, whatever the back buffer held.
TEST_F(DepthPictures, PictureIsOfAFreshFrame)
{
    renderFrameForCapture();
    float *map = readDistanceMap(0, 0, W, H, 1.0);
    ASSERT_NE(nullptr, map);
    unsigned char *expected = depthMapToPicture(map, static_cast<size_t>(W) * H, 1);
    free(map);
    ASSERT_NE(nullptr, expected);

    for (int mode : {1, 2, -3}) {
        SCOPED_TRACE(mode);
        spoilBackBuffer();
        std::string path = scratchPath("colour.png");
        ASSERT_EQ(1, writeDepthPNG(path.c_str(), 0, 0, W, H, mode, 1, 1.0, 1.0));
        DecodedPNG png = readPNG(path);
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(PNG_COLOR_TYPE_RGB, png.colorType);
        EXPECT_EQ(PNG_INTERLACE_ADAM7, png.interlace);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                for (int c = 0; c < 3; c++) {
                    int want = expected[(static_cast<size_t>(H - 1 - y) * W + x) * 3 + c];
                    if (mode != 1)
                        want = 255 - want;
                    ASSERT_NEAR(want, png.at(x, y)[c], 1) << x << "," << y;
                }
    }
    free(expected);
}

TEST_F(DepthPictures, Stereogram)
{
    std::string path = scratchPath("sirds.png");
    ASSERT_EQ(1, writeSIRDS(path.c_str(), 0, 0, W, H, 72, 4.0, 2.5, 1.0 / 3, 1, 1.0));
    std::string report;
    EXPECT_TRUE(pngcheckAccepts(path, &report)) << report;
    DecodedPNG png = readPNG(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(PNG_COLOR_TYPE_GRAY, png.colorType);
    EXPECT_EQ(288u, png.width);
    EXPECT_EQ(216u, png.height);  // 288 * 150 / 200
    for (unsigned char v : png.pixels)
        ASSERT_TRUE(v == 0 || v == 255);

    // Read the depth back out of the dots: the stretch of a row that repeats
    // itself best tells the separation there, 90 pixels at the far plane
    // ((1 - mu z) E / (2 - mu z) with E = 180 and z = 0) down to 72 at the
    // nearest surface.
    auto separationAt = [&](int x, int y) {
        int best = 0, bestMatches = -1;
        for (int s = 60; s <= 100; s++) {
            int matches = 0;
            for (int i = x; i < x + 24 && i + s < 288; i++)
                matches += *png.at(i, y) == *png.at(i + s, y);
            if (matches > bestMatches)
                bestMatches = matches, best = s;
        }
        return best;
    };
    auto medianSeparation = [&](int y) {
        std::vector<int> found;
        for (int x = 0; x < 190; x += 10)
            found.push_back(separationAt(x, y));
        std::sort(found.begin(), found.end());
        return found[found.size() / 2];
    };
    // The top rows show the background, the bottom rows the front of the
    // floor, nearest to the viewer.
    EXPECT_GE(medianSeparation(0), 86);
    EXPECT_LE(medianSeparation(0), 90);
    EXPECT_GE(medianSeparation(168), 72);
    EXPECT_LE(medianSeparation(168), 76);
}

TEST_F(DepthPictures, RefusedStereogramsWriteNothing)
{
    std::string path = scratchPath("refused.png");
    struct {
        const char *name;
        int width, height, dpi;
        double trueWidth, eye, mu;
        int oversample;
    } cases[] = {
        {"mu 1", W, H, 72, 4, 2.5, 1.0, 1},
        {"oversample 0", W, H, 72, 4, 2.5, 0.3, 0},
        {"empty output", W, H, 72, 0, 2.5, 0.3, 1},
        {"window one pixel wide", 1, H, 72, 4, 2.5, 0.3, 1},
        {"window one pixel high", W, 1, 72, 4, 2.5, 0.3, 1},
        {"no window", 0, 0, 72, 4, 2.5, 0.3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, writeSIRDS(path.c_str(), 0, 0, c.width, c.height, c.dpi, c.trueWidth, c.eye,
                                c.mu, c.oversample, 1.0));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fileExists(path));
    }
    EXPECT_EQ(0, writeDepthPNG(path.c_str(), 0, 0, 0, H, 0, 0, 1.0, 1.0));
    EXPECT_EQ(0, writeDepthPNG(path.c_str(), 0, 0, W, -1, 0, 0, 1.0, 1.0));
    EXPECT_FALSE(fileExists(path));
}
