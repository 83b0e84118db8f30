// Memory pictures written as PNG files, read back with libpng and pngcheck.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include "formats/formats.h"
#include "tests/pictures_support.h"

// Tests for writeImagePNG, which writes a pixel buffer stored bottom-up to a PNG file. Each
// passing case writes to a scratch path, has pngcheckAccepts check the file, decodes it with
// readPNG and compares size, colour type, interlace, sBIT, gamma and every byte against the
// source. The source rows are compared in reverse order, so PNG row r matches stored row
// height-1-r. Each refused case must return 0, and for bad requests and bad gamma values,
// fileExists must report no file at the path afterwards.
struct FormatCase {
    int glFormat;
    int bytes;
    int colorType;
};

// Each entry pairs a GL format with its bytes per pixel, at 8 bits per channel, and the PNG colour
// type expected back; bytes is also the expected channel count and sBIT chunk length.
static const FormatCase FORMATS[] = {
    {GL_LUMINANCE, 1, PNG_COLOR_TYPE_GRAY},
    {GL_LUMINANCE_ALPHA, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
    {GL_RGB, 3, PNG_COLOR_TYPE_RGB},
    {GL_RGBA, 4, PNG_COLOR_TYPE_RGB_ALPHA},
};

// Every pixel format round-trips byte for byte, the rows flipped so the last
// stored (bottom-up) row becomes the first PNG row, with the sBIT of the format.
TEST(ImagePNG, EveryFormatRoundTripsUpright)
{
    const int width = 5, height = 3;
    for (const FormatCase &c : FORMATS) {
        SCOPED_TRACE(c.glFormat);
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * c.bytes);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<unsigned char>(i * 7 + 3);
        // The GL enum value goes into the file name, so each format writes its own file.
        std::string path = scratchPath(("format" + std::to_string(c.glFormat) + ".png").c_str());
        // The last two arguments ask for no interlacing and gamma 1.0.
        ASSERT_EQ(1, writeImagePNG(path.c_str(), width, height, c.glFormat, pixels.data(), 0, 1.0));
        std::string report;
        EXPECT_TRUE(pngcheckAccepts(path, &report)) << report;

        DecodedPNG png = readPNG(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ((unsigned)width, png.width);
        EXPECT_EQ((unsigned)height, png.height);
        EXPECT_EQ(c.colorType, png.colorType);
        EXPECT_EQ(8, png.bitDepth);
        EXPECT_EQ(PNG_INTERLACE_NONE, png.interlace);
        ASSERT_EQ(c.bytes, png.channels);
        // With height 3, PNG row 0 must equal stored row 2 and PNG row 2 stored row 0.
        for (int row = 0; row < height; row++)
            for (int b = 0; b < width * c.bytes; b++)
                ASSERT_EQ(pixels[(size_t)(height - 1 - row) * width * c.bytes + b],
                          png.pixels[(size_t)row * width * c.bytes + b])
                    << "row " << row << " byte " << b;
        ASSERT_TRUE(png.hasSBIT);
        bool colour = c.colorType & PNG_COLOR_MASK_COLOR;
        bool alpha = c.colorType & PNG_COLOR_MASK_ALPHA;
        // libpng fills only the fields the colour type stores.
        if (colour) {
            EXPECT_EQ(8, png.sbit.red);
            EXPECT_EQ(8, png.sbit.green);
            EXPECT_EQ(8, png.sbit.blue);
        } else {
            EXPECT_EQ(8, png.sbit.gray);
        }
        if (alpha) {
            EXPECT_EQ(8, png.sbit.alpha);
        }
        // The stored chunk length: one byte per channel.
        std::string raw = readFile(path);
        // The byte before a chunk type is the low byte of the chunk's big-endian four-byte length,
        // e.g. 4 for RGBA.
        size_t at = raw.find("sBIT");
        ASSERT_NE(std::string::npos, at);
        EXPECT_EQ(c.bytes, (unsigned char)raw[at - 1]);
        EXPECT_TRUE(png.hasGamma);
        // PNG stores gamma scaled by 100000, so 1.0 reads back as 100000.
        EXPECT_EQ(100000, png.gammaFixed);
    }
}

TEST(ImagePNG, LastStoredRowRedComesFirst)
{
    const int width = 4, height = 4;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 0);
    for (int col = 0; col < width; col++)
        pixels[((height - 1) * width + col) * 3] = 255;
    std::string path = scratchPath("redtop.png");
    ASSERT_EQ(1, writeImagePNG(path.c_str(), width, height, GL_RGB, pixels.data(), 0, 1.0));
    DecodedPNG png = readPNG(path);
    ASSERT_TRUE(png.ok);
    for (int col = 0; col < width; col++) {
        EXPECT_EQ(255, png.at(col, 0)[0]);
        EXPECT_EQ(0, png.at(col, 0)[1]);
        // Row 1 comes from stored row 2, which stays all zero.
        EXPECT_EQ(0, png.at(col, 1)[0]);
    }
}

TEST(ImagePNG, InterlaceAndGammaAreStored)
{
    // A width of 17 and a height of 9 are not multiples of 8, so the Adam7 passes cover partial
    // blocks.
    const int width = 17, height = 9;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>(i * 13);
    std::string path = scratchPath("adam7.png");
    ASSERT_EQ(1, writeImagePNG(path.c_str(), width, height, GL_LUMINANCE, pixels.data(), 1, 0.45));
    std::string report;
    EXPECT_TRUE(pngcheckAccepts(path, &report)) << report;
    DecodedPNG png = readPNG(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(PNG_INTERLACE_ADAM7, png.interlace);
    // Gamma 0.45 times 100000 gives 45000.
    EXPECT_EQ(45000, png.gammaFixed);
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++)
            ASSERT_EQ(pixels[(size_t)(height - 1 - row) * width + col], *png.at(col, row));
}

// Refused requests return 0 and leave no file behind.
TEST(ImagePNG, RefusesBadRequestsWithoutMakingAFile)
{
    // 64 zero bytes cover every valid-sized case here, at most 2*2*4 = 16 bytes.
    unsigned char pixels[64] = {};
    struct Case {
        const char *name;
        int width, height, format;
        const unsigned char *pixels;
    } cases[] = {
        {"unknown format", 2, 2, GL_RED, pixels},
        {"bgr format", 2, 2, GL_BGR, pixels},
        {"zero width", 0, 2, GL_RGB, pixels},
        {"zero height", 2, 0, GL_RGB, pixels},
        {"negative width", -4, 2, GL_RGB, pixels},
        {"negative height", 2, -4, GL_LUMINANCE, pixels},
        {"no pixels", 2, 2, GL_RGB, nullptr},
        // More than PNG allows in one row: libpng fails and nothing remains.
        {"width beyond PNG limit", INT_MAX, 1, GL_RGBA, pixels},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so each check also shows that no earlier case left a file.
        std::string path = scratchPath("refused.png");
        EXPECT_EQ(0, writeImagePNG(path.c_str(), c.width, c.height, c.format, c.pixels, 0, 1.0));
        EXPECT_FALSE(fileExists(path));
    }
}

// libpng refuses a gamma it cannot store; the half-made file is removed.
TEST(ImagePNG, UnstorableGammaFailsWithoutAFile)
{
    unsigned char pixels[12] = {};
    for (double gamma : {0.0, -1.0, static_cast<double> NAN, 1e12}) {
        SCOPED_TRACE(gamma);
        std::string path = scratchPath("gamma.png");
        // Whatever the refused write prints to stderr is captured and thrown away to keep the test
        // log clean.
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, writeImagePNG(path.c_str(), 2, 2, GL_RGB, pixels, 0, gamma));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(fileExists(path));
    }
}

TEST(ImagePNG, UnwritablePathFails)
{
    unsigned char pixels[12] = {};
    // The directories do not exist, so the file cannot be created; only the return value is
    // checked.
    std::string path = scratchPath("no/such/dir/x.png");
    EXPECT_EQ(0, writeImagePNG(path.c_str(), 2, 2, GL_RGB, pixels, 0, 1.0));
}
