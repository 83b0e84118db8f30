// Textures: PNG files written with libpng here and read back through
// loadPNGTexture, power-of-two rescaling with and without a GL context, and
// the raster helpers.
#include <gtest/gtest.h>

#include <GL/glut.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "scene/scene.h"
#include "tests/scratch.h"

namespace {

class Textures : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeScratchDir("qx_texture_");
        ASSERT_FALSE(dir.empty());
        // Every test starts with the GL context flag cleared, so newTexture rescales with the box
        // filter and freeTextures asks nothing of GL until a test sets the flag itself.
        glContextAvailable = 0;
    }
    void TearDown() override
    {
        // freeTextures returns what is left of the list; assigning it back keeps textureList from
        // pointing at freed records when the next test starts.
        textureList = freeTextures(textureList);
        EXPECT_TRUE(removeScratch(dir)) << dir;
    }
    std::string path(const char *name) { return dir + "/" + name; }
    std::string dir;
};

// Describes the PNG that writePng produces. data must hold exactly height rows of equal length at
// the file's bit depth, because the writer derives the row length from its size. Each optional
// field is written only when set: a non-empty palette becomes PLTE, non-empty transparentIndices a
// palette tRNS, a transparentGrey of 0 or more a grey tRNS key, and a positive gamma a gAMA chunk.
struct PngSpec {
    int width, height, colorType, depth;
    std::vector<unsigned char> data;  // rows top-down, packed as the file holds them
    std::vector<png_color> palette = {};
    std::vector<unsigned char> transparentIndices = {};
    int transparentGrey = -1;
    double gamma = 0;
    bool interlaced = false;
};

void writePng(const std::string &file, const PngSpec &spec)
{
    FILE *f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a write error by a longjmp back to this point; setjmp then returns nonzero,
    // and the assertion ends the helper.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, spec.width, spec.height, spec.depth, spec.colorType,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    if (!spec.transparentIndices.empty())
        png_set_tRNS(png, info, spec.transparentIndices.data(),
                     static_cast<int>(spec.transparentIndices.size()), nullptr);
    if (spec.transparentGrey >= 0) {
        png_color_16 grey = {};
        grey.gray = static_cast<png_uint_16>(spec.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    if (spec.gamma > 0)
        png_set_gAMA(png, info, spec.gamma);
    png_write_info(png, info);
    // Row length is total bytes over rows: two 4-bit grey pixels pack into one byte, so {0x0F,
    // 0x5A} over 2 rows gives 1 byte a row, while 16-bit RGB of width 1 gives 6.
    size_t rowBytes = spec.data.size() / spec.height;
    std::vector<png_bytep> rows;
    for (int r = 0; r < spec.height; r++)
        rows.push_back(const_cast<unsigned char *>(spec.data.data()) + r * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

// Loads with the current textureList as head. A returned texture must sit in front of the old
// head, and it then becomes textureList so that TearDown frees it. A null result leaves the list
// as it was. The defaults are a display gamma of 1.0 and no rescaling.
Texture2D *load(const std::string &file, double gamma = 1.0, int allowRescale = 0)
{
    Texture2D *t = loadPNGTexture(textureList, file.c_str(), gamma, allowRescale);
    if (t) {
        EXPECT_EQ(t->next, textureList);
        textureList = t;
    }
    return t;
}

// The decoder alone, on a file opened here: it prints nothing.
Texture2D *decode(const std::string &file)
{
    FILE *f = fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr) << file;
    // Rescaling is allowed here. The result is not linked into textureList, so the tests use
    // decode only on files that should be refused.
    Texture2D *t = f ? readPNGTexture(textureList, f, 1.0, 1) : nullptr;
    if (f)
        fclose(f);
    return t;
}

// Copies width × height pixels of 1 to 4 bytes, the size taken from glFormat: RGB 3, RGBA 4,
// luminance-alpha 2, and any other format, such as GL_LUMINANCE, 1. A 2 × 2 luminance texture
// gives 4 bytes.
std::vector<unsigned char> pixelsOf(const Texture2D *t)
{
    size_t n = static_cast<size_t>(t->width) * t->height;
    switch (t->glFormat) {
    case GL_RGB:
        n *= 3;
        break;
    case GL_RGBA:
        n *= 4;
        break;
    case GL_LUMINANCE_ALPHA:
        n *= 2;
        break;
    }
    return std::vector<unsigned char>(t->pixels, t->pixels + n);
}

TEST_F(Textures, PngFormatsAreExpandedToEightBitChannels)
{
    // Grey of depth 4, two rows of two pixels: 0x0, 0xF / 0x5, 0xA.
    PngSpec grey = {2, 2, PNG_COLOR_TYPE_GRAY, 4, {0x0F, 0x5A}};
    writePng(path("grey4.png"), grey);
    Texture2D *t = load(path("grey4.png"));
    ASSERT_NE(t, nullptr);
    // Each 4-bit sample scales by 17 to eight bits: 0x5 becomes 0x55, 0xA becomes 0xAA, and 0xF
    // becomes 0xFF.
    EXPECT_EQ(t->glFormat, GL_LUMINANCE);
    // Rows come bottom-up: the file's top row is the last one.
    EXPECT_EQ(pixelsOf(t), (std::vector<unsigned char>{0x55, 0xAA, 0x00, 0xFF}));
    // A loaded texture not yet uploaded has glName -1, an empty exportName, and a name built from
    // its id.
    EXPECT_EQ(t->glName, -1);
    EXPECT_STREQ(t->exportName, "");
    EXPECT_EQ(std::string(t->name), "QxTexture2D[" + std::to_string(t->id) + "]");

    // Each 16-bit channel comes out as eight bits matching its high byte. The top row 0x1234,
    // 0x5678, 0x9ABC gives 0x12, 0x56, 0x9A, and the bottom row 0xFFFF, 0x0001, 0x8000 gives 0xFF,
    // 0x00, 0x80, which comes first because rows are stored bottom-up.
    PngSpec deep = {1,
                    2,
                    PNG_COLOR_TYPE_RGB,
                    16,
                    {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00}};
    writePng(path("rgb16.png"), deep);
    t = load(path("rgb16.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->glFormat, GL_RGB);
    EXPECT_EQ(pixelsOf(t), (std::vector<unsigned char>{0xFF, 0x00, 0x80, 0x12, 0x56, 0x9A}));

    // Indices 1 and 0 pick palette entries {40,50,60} and {10,20,30}, which are expanded to plain
    // RGB.
    PngSpec palette = {2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {{10, 20, 30}, {40, 50, 60}}};
    writePng(path("palette.png"), palette);
    t = load(path("palette.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->glFormat, GL_RGB);
    EXPECT_EQ(pixelsOf(t), (std::vector<unsigned char>{40, 50, 60, 10, 20, 30}));

    // A tRNS chunk of one entry makes index 0 fully transparent. Index 1 lies beyond the tRNS
    // entries and stays opaque at 255, and the format becomes RGBA.
    palette.transparentIndices = {0};
    writePng(path("palette_trns.png"), palette);
    t = load(path("palette_trns.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->glFormat, GL_RGBA);
    EXPECT_EQ(pixelsOf(t), (std::vector<unsigned char>{40, 50, 60, 255, 10, 20, 30, 0}));

    // Only pixels equal to the grey key 9 get alpha 0; the rest get 255, and the result is
    // luminance-alpha.
    PngSpec keyed = {2, 1, PNG_COLOR_TYPE_GRAY, 8, {7, 9}};
    keyed.transparentGrey = 9;
    writePng(path("grey_trns.png"), keyed);
    t = load(path("grey_trns.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->glFormat, GL_LUMINANCE_ALPHA);
    EXPECT_EQ(pixelsOf(t), (std::vector<unsigned char>{7, 255, 9, 0}));

    // Every pixel of the 8 × 8 image has distinct red and green values, so a pixel put in the
    // wrong place by an Adam7 pass would show. The expected raster is the same bytes with the rows
    // reversed.
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 8 * 8; i++)
        rgba.insert(rgba.end(),
                    {static_cast<unsigned char>(i), static_cast<unsigned char>(2 * i), 3, 200});
    PngSpec interlaced = {8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba};
    interlaced.interlaced = true;
    writePng(path("adam7.png"), interlaced);
    t = load(path("adam7.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->glFormat, GL_RGBA);
    std::vector<unsigned char> flipped(rgba);
    flipRows(8, 8, 4, flipped.data());
    EXPECT_EQ(pixelsOf(t), flipped);
    // The six successful loads were each pushed onto textureList.
    EXPECT_EQ(countTextures(textureList), 6);
}

TEST_F(Textures, FileGammaIsCorrectedForTheScreen)
{
    PngSpec grey = {1, 1, PNG_COLOR_TYPE_GRAY, 8, {128}};
    grey.gamma = 1 / 2.2;
    writePng(path("gamma.png"), grey);
    // The second argument is the display gamma. With 2.2 it undoes the file's 1/2.2 encoding
    // exactly, so 128 passes through unchanged.
    Texture2D *same = load(path("gamma.png"), 2.2);
    ASSERT_NE(same, nullptr);
    EXPECT_NEAR(same->pixels[0], 128, 1);
    Texture2D *linear = load(path("gamma.png"), 1.0);
    ASSERT_NE(linear, nullptr);
    EXPECT_NEAR(linear->pixels[0], 56, 2);  // (128/255)^2.2
}

// A missing file, three cut-down copies of a good file, and a text file must all return null,
// print nothing to stderr, leave a reason in pngTextureProblem(), and leave textureList unchanged.
TEST_F(Textures, UnreadableFilesLeaveTheListAlone)
{
    PngSpec grey = {4, 4, PNG_COLOR_TYPE_GRAY, 8, std::vector<unsigned char>(16, 1)};
    writePng(path("good.png"), grey);
    Texture2D *before = textureList;
    EXPECT_EQ(loadPNGTexture(textureList, path("missing.png").c_str(), 1.0, 1), nullptr);

    // Truncated in the image data, cut in the header, and not a PNG at all.
    FILE *in = fopen(path("good.png").c_str(), "rb");
    // The 4 × 4 grey file is far smaller than 4096 bytes, so the buffer holds it whole, and resize
    // trims it to what fread returned.
    std::vector<unsigned char> bytes(4096);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), in));
    fclose(in);
    // 30 is less than the 8-byte signature plus the 25-byte IHDR chunk, so the cut falls inside
    // the header; 5 is short of even the signature.
    for (size_t keep : {bytes.size() - 20, static_cast<size_t>(30), static_cast<size_t>(5)}) {
        FILE *out = fopen(path("bad.png").c_str(), "wb");
        fwrite(bytes.data(), 1, keep, out);
        fclose(out);
        // libpng's own words are kept for the caller's message, not printed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(path("bad.png")), nullptr) << keep;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << keep;
        EXPECT_STRNE(pngTextureProblem(), "") << keep;
    }
    FILE *out = fopen(path("text.png").c_str(), "wb");
    fputs("not a picture\n", out);
    fclose(out);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(path("text.png")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A file whose first bytes are not the PNG signature gets exactly this reason.
    EXPECT_STREQ(pngTextureProblem(), "it is not a PNG file");
    EXPECT_EQ(textureList, before);
}

// Appends a PNG chunk: length, type, data and the CRC of type and data.
void appendChunk(std::vector<unsigned char> *file, const char *type, const unsigned char *data,
                 uint32_t length)
{
    // The length goes out big-endian. The CRC covers only the type and data, which begin at start,
    // after the length.
    for (int shift = 24; shift >= 0; shift -= 8)
        file->push_back(static_cast<unsigned char>(length >> shift));
    size_t start = file->size();
    file->insert(file->end(), type, type + 4);
    if (length)
        file->insert(file->end(), data, data + length);
    // This is a bitwise CRC-32 with the reflected polynomial, inverted before and after. 0u - (crc
    // & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed in
    // only on a 1 bit.
    uint32_t crc = 0xffffffffu;
    for (size_t i = start; i < file->size(); i++) {
        crc ^= (*file)[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    for (int shift = 24; shift >= 0; shift -= 8)
        file->push_back(static_cast<unsigned char>(crc >> shift));
}

// A header is believed only up to 2^26 pixels: a tiny file announcing a huge
// image, and a whole image one row over the bound, are refused with the
// reason for the caller's message; an image of exactly the bound still loads.
TEST_F(Textures, ImagesOverThePixelBoundAreRefused)
{
    {
        // 40000 by 40000 grey, 1.6 GB once decoded, in a file of 61 bytes:
        // signature, IHDR, a few bytes of image data and IEND.
        std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        // Every chunk is given a correct CRC, so only the size the header announces, not a bad
        // checksum, can be the reason for refusal.
        const unsigned char ihdr[13] = {0, 0, 0x9c, 0x40, 0, 0, 0x9c, 0x40, 8, 0, 0, 0, 0};
        const unsigned char idat[4] = {0x78, 0x9c, 0x63, 0x00};
        appendChunk(&file, "IHDR", ihdr, sizeof ihdr);
        appendChunk(&file, "IDAT", idat, sizeof idat);
        // IEND has no data: a length of 0 makes appendChunk skip the null data pointer.
        appendChunk(&file, "IEND", nullptr, 0);
        FILE *f = fopen(path("huge.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
    }
    // One bit per pixel keeps the files small and quick to write.
    PngSpec over = {8192, 8193, PNG_COLOR_TYPE_GRAY, 1, std::vector<unsigned char>(1024 * 8193)};
    writePng(path("over.png"), over);
    PngSpec bound = {8192, 8192, PNG_COLOR_TYPE_GRAY, 1, std::vector<unsigned char>(1024 * 8192)};
    // The most significant bit of a 1-bit row is its first pixel, and a 1 sample expands to 255.
    bound.data[0] = 0x80;  // the top left pixel white
    writePng(path("bound.png"), bound);

    // The id counter is read first, to show that a refused file never takes an id.
    int id = nextTextureId;
    for (const char *name : {"huge.png", "over.png"}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(path(name)), nullptr) << name;
        // Told to the caller, which names the file in its one message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string why = pngTextureProblem();
        // rfind with position 0 returns 0 only when the reason begins with the given phrase.
        EXPECT_EQ(why.rfind("a texture of ", 0), 0u) << why;
        EXPECT_NE(why.find("more than 67108864 pixels"), std::string::npos) << why;
    }
    // Nothing was loaded earlier in this test, so the list is still null.
    EXPECT_EQ(textureList, nullptr);
    EXPECT_EQ(nextTextureId, id);  // refused before a texture was begun

    Texture2D *t = load(path("bound.png"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8192);
    EXPECT_EQ(t->height, 8192);
    EXPECT_EQ(t->glFormat, GL_LUMINANCE);
    // The file's top row is the texture's last.
    EXPECT_EQ(t->pixels[(size_t)8191 * 8192], 255);
    // The file's bottom row is the texture's first, and its first pixel was left black.
    EXPECT_EQ(t->pixels[0], 0);
}

// newTexture takes the list head, a GL format, the size, the source pixels and a rescale flag.
// Power-of-two sides are kept, other sides are refused unless rescaling is allowed, and rescaling
// goes down to the next lower powers of two: 100 × 50 becomes 64 × 32.
TEST_F(Textures, SidesThatAreNotPowersOfTwo)
{
    std::vector<unsigned char> image(100 * 50 * 3);
    for (size_t i = 0; i < image.size(); i += 3) {
        image[i] = 200;
        image[i + 1] = 100;
        image[i + 2] = 7;
    }
    // With 64 × 32 as the size, only the first 64·32·3 bytes of the larger buffer are read and
    // copied, as the memcmp checks.
    Texture2D *kept = newTexture(nullptr, GL_RGB, 64, 32, image.data(), 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(0, memcmp(kept->pixels, image.data(), 64 * 32 * 3));
    int id = nextTextureId;
    EXPECT_EQ(newTexture(kept, GL_RGB, 100, 50, image.data(), 0), nullptr);
    EXPECT_EQ(nextTextureId, id + 1);  // a refused image uses up its id

    // Without a GL context the box filter shrinks it.
    Texture2D *scaled = newTexture(kept, GL_RGB, 100, 50, image.data(), 1);
    ASSERT_NE(scaled, nullptr);
    // The rescaled texture gets the id after the one the refused call used up.
    EXPECT_EQ(scaled->id, id + 1);
    EXPECT_EQ(scaled->width, 64);
    EXPECT_EQ(scaled->height, 32);
    for (int i = 0; i < 64 * 32 * 3; i += 3) {
        ASSERT_EQ(scaled->pixels[i], 200);
        ASSERT_EQ(scaled->pixels[i + 2], 7);
    }
    // A ramp 0, 30, ..., 150 in every row: each output pixel covers one and a
    // half input pixels.
    std::vector<unsigned char> ramp;
    for (int r = 0; r < 3; r++)
        for (int x = 0; x < 6; x++)
            ramp.push_back(static_cast<unsigned char>(30 * x));
    // Going from 6 to 4 across, output pixel x covers input pixels 1.5x to 1.5x + 1.5. Output 0 is
    // (0 + 30·0.5)/1.5 = 10, output 1 is (30·0.5 + 60)/1.5 = 50, output 2 is (90 + 60·0.5)/1.5 =
    // 100, and output 3 is (120·0.5 + 150)/1.5 = 140. Every row is the same, so going from 3 rows
    // to 2 changes nothing.
    Texture2D *halves = newTexture(nullptr, GL_LUMINANCE, 6, 3, ramp.data(), 1);
    ASSERT_NE(halves, nullptr);
    EXPECT_EQ(halves->width, 4);
    EXPECT_EQ(halves->height, 2);
    EXPECT_EQ(pixelsOf(halves), (std::vector<unsigned char>{10, 50, 100, 140, 10, 50, 100, 140}));
    // halves is linked in front of scaled so that TearDown's freeTextures reaches these textures.
    halves->next = scaled;
    textureList = halves;

    struct {
        int format, width, height;
    } refused[] = {{GL_RGB, 0, 4}, {GL_RGB, 4, -2}, {GL_RGB, 1 << 16, 1 << 16}, {0x1234, 4, 4}};
    for (auto &r : refused)
        EXPECT_EQ(newTexture(nullptr, r.format, r.width, r.height, image.data(), 1), nullptr);
}

// Creates one GLUT window, and with it a current GL context, once per process; the static flag
// makes later calls do nothing, so glutInit runs only once.
void openWindow()
{
    static bool open = false;
    if (open)
        return;
    int argc = 1;
    char name[] = "scene_texture_test";
    char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("textures");
    open = true;
}

TEST_F(Textures, RescaleThroughGluKeepsRowsTight)
{
    openWindow();
    glContextAvailable = 1;
    // Unusual pack and unpack alignments are set here and read back at the end: the rescale must
    // work under them and leave both as it found them.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // 3 x 5 RGB becomes 2 x 4: rows of 6 bytes, which a 4-byte alignment
    // would pad to 8 (writing past the array).
    std::vector<unsigned char> image;
    for (int i = 0; i < 15; i++)
        image.insert(image.end(), {10, 20, 30});
    // 3 × 5 goes down to 2 × 4, the next lower powers of two. The source is all one colour, so
    // every output pixel must keep it.
    Texture2D *t = newTexture(nullptr, GL_RGB, 3, 5, image.data(), 1);
    ASSERT_NE(t, nullptr);
    textureList = t;
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->height, 4);
    for (int i = 0; i < 2 * 4 * 3; i += 3)
        EXPECT_EQ((std::vector<int>{t->pixels[i], t->pixels[i + 1], t->pixels[i + 2]}),
                  (std::vector<int>{10, 20, 30}));
    GLint pack, unpack;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(pack, 8);
    EXPECT_EQ(unpack, 2);

    std::vector<unsigned char> wide(100 * 50 * 3, 90);
    // A second rescale through GL, 100 × 50 down to 64 × 32. Checking the last byte shows the
    // whole output was filled.
    Texture2D *big = newTexture(textureList, GL_RGB, 100, 50, wide.data(), 1);
    ASSERT_NE(big, nullptr);
    textureList = big;
    EXPECT_EQ(big->width, 64);
    EXPECT_EQ(big->height, 32);
    EXPECT_EQ(big->pixels[64 * 32 * 3 - 1], 90);
}

// freeTextures deletes a GL texture only when the context flag is set, and then only for records
// that were given a GL name. never keeps its glName of -1, and the last check shows that no GL
// error came of it.
TEST_F(Textures, FreeingDeletesOnlyUploadedTextures)
{
    openWindow();
    std::vector<unsigned char> image(4 * 4 * 3, 1);
    Texture2D *never = newTexture(nullptr, GL_RGB, 4, 4, image.data(), 0);
    Texture2D *uploaded = newTexture(never, GL_RGB, 4, 4, image.data(), 0);
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, image.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    uploaded->glName = static_cast<int>(name);
    ASSERT_TRUE(glIsTexture(name));

    // Without a context flag nothing is asked of GL; the records go.
    glContextAvailable = 0;
    // again holds the same GL name as uploaded but is freed with the flag cleared, so that name
    // must still be a texture afterwards.
    Texture2D *again = newTexture(nullptr, GL_RGB, 4, 4, image.data(), 0);
    again->glName = static_cast<int>(name);
    EXPECT_EQ(freeTextures(again), nullptr);
    EXPECT_TRUE(glIsTexture(name));

    // uploaded's list also holds never, so freeing it frees both records.
    glContextAvailable = 1;
    EXPECT_EQ(freeTextures(uploaded), nullptr);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Textures, RasterHelpers)
{
    // 3 rows of 2 RGB pixels.
    std::vector<unsigned char> rows = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    // flipRows(width, height, bytes per pixel, data) reverses the row order in place: rows [1,2],
    // [3,4], [5,6] become [5,6], [3,4], [1,2].
    flipRows(2, 3, 3, rows.data());
    EXPECT_EQ(rows,
              (std::vector<unsigned char>{5, 5, 5, 6, 6, 6, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
    int w = 2, h = 3;
    // Transposing swaps w and h, and each new row is an old column read top-down: column 0 (5, 3,
    // 1) becomes row 0, and column 1 (6, 4, 2) becomes row 1.
    transposeRGB(&w, &h, rows.data());
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rows,
              (std::vector<unsigned char>{5, 5, 5, 3, 3, 3, 1, 1, 1, 6, 6, 6, 4, 4, 4, 2, 2, 2}));

    // A 5 x 4 raster with a uniform ring around a 3 x 2 block.
    std::vector<unsigned char> framed(5 * 4 * 3, 9);
    // Inner pixels are marked 10·row + column, so each one shows where it came from; the ring
    // stays 9.
    for (int r = 1; r <= 2; r++)
        for (int c = 1; c <= 3; c++)
            for (int k = 0; k < 3; k++)
                framed[(r * 5 + c) * 3 + k] = static_cast<unsigned char>(10 * r + c);
    int nw, nh;
    unsigned char *start;
    cropUniformBorder(5, 4, framed.data(), &nw, &nh, &start);
    EXPECT_EQ(nw, 3);
    EXPECT_EQ(nh, 2);
    ASSERT_GE(start, framed.data());
    ASSERT_LE(start + nw * nh * 3, framed.data() + framed.size());
    std::vector<unsigned char> inner;
    // Six consecutive pixels from start give both inner rows back to back, so the crop must pack
    // the kept rows tightly within the buffer.
    for (int i = 0; i < nw * nh; i++)
        inner.push_back(start[i * 3]);
    EXPECT_EQ(inner, (std::vector<unsigned char>{11, 12, 13, 21, 22, 23}));

    // All border: nothing remains, and nothing outside is touched.
    std::vector<unsigned char> plain(3 * 2 * 3 + 6, 4);
    // The 3 × 2 RGB raster ends at byte 18. The six bytes after it are guards, and the first and
    // last of them are marked 77.
    plain[18] = plain[23] = 77;
    cropUniformBorder(3, 2, plain.data(), &nw, &nh, &start);
    EXPECT_EQ(nw, 0);
    EXPECT_EQ(nh, 0);
    EXPECT_EQ(plain[18], 77);
    // A zero width leaves nothing to crop, so the height comes back as zero.
    cropUniformBorder(0, 5, plain.data(), &nw, &nh, &start);
    EXPECT_EQ(nh, 0);
}

}  // namespace
