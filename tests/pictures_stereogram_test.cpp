// Random-dot stereograms built from depth maps, without a display.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "formats/stereogram.h"

// Tests for makeSIRDS, which turns a float depth map into a one-byte-per-pixel random-dot
// stereogram and reports its width and height. Stereogram holds one result and releases its pixels
// with free, and build fills it from a map. The picture is dpi*trueWidth pixels wide, and its
// height keeps the map's aspect ratio. The tests check the repeat distance of the dots for each
// depth, grey levels from oversampling, that two runs differ, and tolerance of out-of-range map
// values. Refused parameters must return 0, set the pointer to null and set both sizes to zero.
struct Stereogram {
    int ok = 0;
    int width = 0, height = 0;
    unsigned char *pixels = nullptr;
    ~Stereogram() { free(pixels); }
    unsigned char at(int col, int row) const
    {
        // Row-major with one byte per pixel, so the row stride equals width; no bounds check.
        return pixels[static_cast<size_t>(row) * width + col];
    }
};

// The map must hold mapWidth*mapHeight values; eye and trueWidth are in inches, as dpi implies.
static void build(Stereogram *s, const std::vector<float> &map, int mapWidth, int mapHeight,
                  int dpi, double trueWidth, double eye, double mu, int oversample)
{
    s->ok = makeSIRDS(&s->pixels, &s->width, &s->height, map.data(), mapWidth, mapHeight, dpi,
                      trueWidth, eye, mu, oversample);
}

TEST(Stereogram, SizeKeepsTheWindowProportions)
{
    struct {
        int mapWidth, mapHeight, dpi;
        double trueWidth;
        int width, height;
    } cases[] = {
        {400, 300, 72, 4.0, 288, 216},
        {400, 400, 100, 3.0, 300, 300},
        {300, 400, 50, 2.5, 125, 166},  // 125 * 400 / 300 truncated
    };
    for (const auto &c : cases) {
        std::vector<float> map(static_cast<size_t>(c.mapWidth) * c.mapHeight, 0.5f);
        Stereogram s;
        build(&s, map, c.mapWidth, c.mapHeight, c.dpi, c.trueWidth, 2.5, 1.0 / 3, 1);
        ASSERT_EQ(1, s.ok);
        EXPECT_EQ(c.width, s.width);
        EXPECT_EQ(c.height, s.height);
    }
}

// Linked pixels share their dot: over a far plane the dots repeat every 90
// pixels, over a near plane every 72 (mu 1/3, eye separation 180 pixels).
TEST(Stereogram, DotsRepeatAtTheSeparationOfTheirDepth)
{
    const int mapWidth = 200, mapHeight = 40;
    std::vector<float> map(static_cast<size_t>(mapWidth) * mapHeight);
    for (int r = 0; r < mapHeight; r++)
        for (int c = 0; c < mapWidth; c++)
            map[static_cast<size_t>(r) * mapWidth + c] = c < 100 ? 0.0f : 1.0f;
    Stereogram s;
    // dpi 100, 6 inches: 600 pixels wide; eye separation 1.8 inches = 180 pixels.
    build(&s, map, mapWidth, mapHeight, 100, 6.0, 1.8, 1.0 / 3, 1);
    ASSERT_EQ(1, s.ok);
    ASSERT_EQ(600, s.width);
    // 600*40/200 = 120 rows.
    ASSERT_EQ(120, s.height);
    int farMatches = 0, nearMatches = 0, farWrong = 0, nearWrong = 0;
    for (int row = 0; row < s.height; row++) {
        // Pairs whose whole link lies over one half of the map.
        for (int k = 0; k + 90 < 290; k++) {
            unsigned char a = s.at(k, row), b = s.at(k + 90, row);
            // Without oversampling every dot is pure black or pure white.
            ASSERT_TRUE(a == 0 || a == 255);
            if (a == b)
                farMatches++;
            else
                farWrong++;
        }
        for (int k = 310; k + 72 < 600; k++)
            if (s.at(k, row) == s.at(k + 72, row))
                nearMatches++;
            else
                nearWrong++;
    }
    EXPECT_EQ(0, farWrong);
    EXPECT_EQ(0, nearWrong);
    EXPECT_GT(farMatches, 0);
    EXPECT_GT(nearMatches, 0);
    // And the pattern is not periodic at the other depth's separation.
    int other = 0, total = 0;
    for (int row = 0; row < s.height; row++)
        for (int k = 0; k + 72 < 290; k++, total++)
            other += s.at(k, row) == s.at(k + 72, row);
    // Over the far half, dots 72 apart agree only by chance, so a count near total would mean the
    // pattern also repeats at 72.
    EXPECT_LT(other, total * 3 / 4);
}

TEST(Stereogram, OversamplingAveragesBlocksIntoGreys)
{
    const int mapWidth = 64, mapHeight = 64;
    std::vector<float> map(static_cast<size_t>(mapWidth) * mapHeight);
    for (size_t i = 0; i < map.size(); i++)
        map[i] = static_cast<float>((i % mapWidth) / 63.0);
    Stereogram s;
    // 50 dpi * 4 inches = 200 pixels wide; each output pixel averages 4 dots.
    build(&s, map, mapWidth, mapHeight, 50, 4.0, 2.5, 0.3, 4);
    ASSERT_EQ(1, s.ok);
    EXPECT_EQ(200, s.width);
    bool grey = false;
    for (int i = 0; i < s.width * s.height; i++) {
        int v = s.pixels[i];
        // Sums of four dots of 0 or 255, divided by four.
        ASSERT_TRUE(v == 0 || v == 63 || v == 127 || v == 191 || v == 255) << v;
        grey = grey || (v != 0 && v != 255);
    }
    EXPECT_TRUE(grey);
}

TEST(Stereogram, TwoStereogramsOfOneRunDiffer)
{
    std::vector<float> map(50 * 50, 0.25f);
    Stereogram a, b;
    build(&a, map, 50, 50, 40, 3.0, 2.0, 0.3, 1);
    build(&b, map, 50, 50, 40, 3.0, 2.0, 0.3, 1);
    ASSERT_TRUE(a.ok && b.ok);
    ASSERT_EQ(a.width * a.height, b.width * b.height);
    // The inputs are identical, so a difference can only come from dots drawn anew on each call.
    EXPECT_NE(0, memcmp(a.pixels, b.pixels, (size_t)a.width * a.height));
}

// Values outside 0..1 (a map that was never normalised) and the last column
// of the map are sampled without leaving the map or the formula's range.
TEST(Stereogram, WildMapValuesStayInRange)
{
    std::vector<float> map(3 * 2);
    // These cover NaN, ±1e30 and values outside 0..1 in a 3x2 map.
    const float values[] = {-5.0f, 7.0f, NAN, 1e30f, 0.5f, -1e30f};
    for (size_t i = 0; i < map.size(); i++)
        map[i] = values[i];
    Stereogram s;
    build(&s, map, 3, 2, 100, 5.0, 2.0, 0.9, 3);
    ASSERT_EQ(1, s.ok);
    // 100 dpi * 5 inches = 500 wide; 500*2/3 = 333 rows.
    EXPECT_EQ(500, s.width);
    EXPECT_EQ(333, s.height);
}

// Parameters that cannot make a picture are refused: no division by zero, no
// endless link walk, no empty or enormous allocation.
TEST(Stereogram, RefusesParametersThatCannotMakeAPicture)
{
    // 100*100 values is enough for every case's mapWidth*mapHeight.
    std::vector<float> map(100 * 100, 0.5f);
    struct Case {
        const char *name;
        int mapWidth, mapHeight, dpi;
        double trueWidth, eye, mu;
        int oversample;
    } cases[] = {
        {"oversample 0", 100, 100, 72, 4, 2.5, 0.3, 0},
        {"negative oversample", 100, 100, 72, 4, 2.5, 0.3, -2},
        {"mu 1 divides by zero at the near plane", 100, 100, 72, 4, 2.5, 1.0, 1},
        {"mu 2", 100, 100, 72, 4, 2.5, 2.0, 1},
        {"negative mu", 100, 100, 72, 4, 2.5, -0.1, 1},
        {"mu not a number", 100, 100, 72, 4, 2.5, NAN, 1},
        {"negative eye separation", 100, 100, 72, 4, -2.5, 0.3, 1},
        {"eye separation beyond an int", 100, 100, 72, 5, 6e7, 0.33, 1},
        {"eye separation wider than the picture", 100, 100, 72, 4, 8.1, 0.3, 1},
        {"zero width", 100, 100, 72, 0, 2.5, 0.3, 1},
        {"width under one pixel", 100, 100, 72, 0.01, 2.5, 0.3, 1},
        {"zero resolution", 100, 100, 0, 4, 2.5, 0.3, 1},
        {"negative resolution", 100, 100, -72, 4, 2.5, 0.3, 1},
        {"huge width", 100, 100, 1000000, 1000, 2.5, 0.3, 1},
        {"width not a number", 100, 100, 72, NAN, 2.5, 0.3, 1},
        {"height rounds to zero", 100, 1, 72, 0.5, 2.5, 0.3, 1},  // also a 1-row map
        {"flat map", 100, 2, 10, 1, 2.5, 0.3, 1},                 // 10 * 2 / 100 = 0 rows
        {"map one column", 1, 100, 72, 4, 2.5, 0.3, 1},
        {"map one row", 100, 1, 72, 4, 2.5, 0.3, 1},
        {"empty map", 0, 0, 72, 4, 2.5, 0.3, 1},
        {"huge oversampling", 100, 100, 72, 4, 2.5, 0.3, 1 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer starts at the non-null value 1 and the sizes at -1, so the test can tell
        // that a refusal overwrote them with null and zero.
        unsigned char *pixels = reinterpret_cast<unsigned char *>(1);
        int width = -1, height = -1;
        EXPECT_EQ(0, makeSIRDS(&pixels, &width, &height, map.data(), c.mapWidth, c.mapHeight, c.dpi,
                               c.trueWidth, c.eye, c.mu, c.oversample));
        EXPECT_EQ(nullptr, pixels);
        EXPECT_EQ(0, width);
        EXPECT_EQ(0, height);
    }
    unsigned char *pixels = nullptr;
    int width, height;
    // A null map is refused; only the return value is checked here.
    EXPECT_EQ(0, makeSIRDS(&pixels, &width, &height, nullptr, 100, 100, 72, 4, 2.5, 0.3, 1));
}
