// Textures: power-of-two images in memory, PNG loading with libpng, and the
// raster helpers of the texture requests.
#include <GL/gl.h>
#include <GL/glu.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene_internal.h"

int glContextAvailable = 0;

int textureComponents(int glFormat)
{
    switch (glFormat) {
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        return 0;
    }
}

// Bytes of a width x height raster of the given components, or -1 when a
// side is not positive or the raster does not fit an int-addressed image.
static int64_t rasterBytes(int width, int height, int components)
{
    if (width <= 0 || height <= 0 || components <= 0)
        return -1;
    int64_t bytes = static_cast<int64_t>(width) * height;
    if (bytes > INT32_MAX / components)
        return -1;
    return bytes * components;
}

static int largestPowerOfTwo(int s)
{
    if (s < 1)
        return 0;
    int p = 1;
    while (p <= s / 2)
        p *= 2;
    return p;
}

static bool isPowerOfTwo(int s) { return s >= 1 && (s & (s - 1)) == 0; }

// Area-weighted shrink of one axis: out has outSize samples along the axis,
// in has inSize (inSize >= outSize); stride is the distance between
// neighbouring samples along the axis, lines the number of parallel lines,
// lineStride the distance between lines.
static void shrinkAxis(const double *in, double *out, int inSize, int outSize, size_t stride,
                       int lines, size_t lineStrideIn, size_t lineStrideOut, int components)
{
    const double step = static_cast<double>(inSize) / outSize;
    for (int line = 0; line < lines; line++) {
        const double *src = in + line * lineStrideIn;
        double *dst = out + line * lineStrideOut;
        for (int o = 0; o < outSize; o++) {
            double a = o * step, b = (o + 1) * step;
            int first = static_cast<int>(a), last = static_cast<int>(ceil(b)) - 1;
            if (last >= inSize)
                last = inSize - 1;
            for (int c = 0; c < components; c++) {
                double sum = 0;
                for (int i = first; i <= last; i++) {
                    double lo = i > a ? i : a, hi = i + 1 < b ? i + 1 : b;
                    sum += (hi - lo) * src[i * stride + c];
                }
                dst[o * stride + c] = sum / step;
            }
        }
    }
}

// The rescale without a GL context: an area-weighted box filter (the sizes
// only ever shrink to the next power of two below).
static unsigned char *boxRescale(const unsigned char *pixels, int width, int height, int components,
                                 int newWidth, int newHeight)
{
    const size_t c = static_cast<size_t>(components);
    double *source =
        static_cast<double *>(malloc(static_cast<size_t>(width) * height * c * sizeof(double)));
    double *across =
        static_cast<double *>(malloc(static_cast<size_t>(newWidth) * height * c * sizeof(double)));
    double *done = static_cast<double *>(
        malloc(static_cast<size_t>(newWidth) * newHeight * c * sizeof(double)));
    unsigned char *out =
        static_cast<unsigned char *>(malloc(static_cast<size_t>(newWidth) * newHeight * c));
    if (!source || !across || !done || !out) {
        free(source);
        free(across);
        free(done);
        free(out);
        return nullptr;
    }
    for (size_t i = 0; i < static_cast<size_t>(width) * height * c; i++)
        source[i] = pixels[i];
    shrinkAxis(source, across, width, newWidth, c, height, static_cast<size_t>(width) * c,
               static_cast<size_t>(newWidth) * c, components);
    // Columns: samples newWidth * c apart, one line per column (and component).
    for (int x = 0; x < newWidth; x++)
        shrinkAxis(across + x * c, done + x * c, height, newHeight,
                   static_cast<size_t>(newWidth) * c, 1, 0, 0, components);
    for (size_t i = 0; i < static_cast<size_t>(newWidth) * newHeight * c; i++) {
        double v = floor(done[i] + 0.5);
        out[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    free(source);
    free(across);
    free(done);
    return out;
}

// gluScaleImage reads and writes rows padded to the pixel-store alignment:
// both directions are made tight for the call and restored afterwards.
static unsigned char *glRescale(const unsigned char *pixels, int glFormat, int width, int height,
                                int newWidth, int newHeight, int components)
{
    unsigned char *out = static_cast<unsigned char *>(
        malloc(static_cast<size_t>(newWidth) * newHeight * components));
    if (!out)
        return nullptr;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    GLint failed = gluScaleImage(glFormat, width, height, GL_UNSIGNED_BYTE, pixels, newWidth,
                                 newHeight, GL_UNSIGNED_BYTE, out);
    glPopClientAttrib();
    if (failed) {
        free(out);
        return nullptr;
    }
    return out;
}

static void freeTextureRecord(Texture2D *texture)
{
    free(texture->pixels);
    free(texture->name);
    free(texture->exportName);
    free(texture);
}

Texture2D *newTexture(Texture2D *head, int glFormat, int width, int height,
                      const unsigned char *pixels, int allowRescale)
{
    Texture2D *texture = static_cast<Texture2D *>(calloc(1, sizeof(Texture2D)));
    if (!texture)
        return nullptr;
    texture->name = static_cast<char *>(calloc(256, 1));
    texture->exportName = static_cast<char *>(calloc(256, 1));
    if (!texture->name || !texture->exportName) {
        freeTextureRecord(texture);
        return nullptr;
    }
    texture->next = head;
    texture->glName = -1;
    texture->glFormat = glFormat;
    texture->id = nextTextureId++;  // a refused image uses up its id too
    snprintf(texture->name, 256, "QxTexture2D[%d]", texture->id);

    const int components = textureComponents(glFormat);
    const int64_t bytes = rasterBytes(width, height, components);
    if (bytes < 0 || !pixels) {
        freeTextureRecord(texture);
        return nullptr;
    }
    if (isPowerOfTwo(width) && isPowerOfTwo(height)) {
        texture->pixels = static_cast<unsigned char *>(malloc(static_cast<size_t>(bytes)));
        if (texture->pixels)
            memcpy(texture->pixels, pixels, static_cast<size_t>(bytes));
        texture->width = width;
        texture->height = height;
    } else if (allowRescale) {
        int newWidth = largestPowerOfTwo(width), newHeight = largestPowerOfTwo(height);
        texture->pixels =
            glContextAvailable
                ? glRescale(pixels, glFormat, width, height, newWidth, newHeight, components)
                : boxRescale(pixels, width, height, components, newWidth, newHeight);
        texture->width = newWidth;
        texture->height = newHeight;
    }
    if (!texture->pixels) {
        freeTextureRecord(texture);
        return nullptr;
    }
    return texture;
}

int countTextures(Texture2D *head)
{
    int n = 0;
    for (; head; head = head->next)
        n++;
    return n;
}

Texture2D *freeTextures(Texture2D *head)
{
    if (!head)
        return nullptr;
    // Texture objects belong to the GL context: without one there is nothing
    // to delete (and no call may be made).
    if (glContextAvailable) {
        int n = countTextures(head);
        GLuint *names = static_cast<GLuint *>(malloc(static_cast<size_t>(n) * sizeof(GLuint)));
        int found = 0;
        for (Texture2D *t = head; t; t = t->next) {
            if (t->glName <= 0 || !glIsTexture(static_cast<GLuint>(t->glName)))
                continue;
            if (names)
                names[found++] = static_cast<GLuint>(t->glName);
            else {
                GLuint name = static_cast<GLuint>(t->glName);
                glDeleteTextures(1, &name);
            }
        }
        if (names && found > 0)
            glDeleteTextures(found, names);
        free(names);
    }
    while (head) {
        Texture2D *next = head->next;
        freeTextureRecord(head);
        head = next;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// PNG files

// The most pixels a PNG texture may have (8192 by 8192, 256 MB as RGBA):
// a file's header is believed only up to this size, so a small file that
// announces a huge image is refused before anything is allocated for it.
static const uint64_t MAX_TEXTURE_PIXELS = static_cast<uint64_t>(1) << 26;

namespace {

struct PngRead {
    FILE *file;
    png_structp png;
    png_infop info;
    unsigned char *buffer;
    png_bytep *rows;
    int width;
    int height;
    int channels;
};

}  // namespace

// Why the last PNG texture was not loaded; libpng's own messages land here
// instead of on the standard error stream, where the caller's one message
// tells the file and this cause.
static char pngProblem[256];

static void recordProblem(const char *text) { snprintf(pngProblem, sizeof pngProblem, "%s", text); }

static void pngReadFailed(png_structp png, png_const_charp message)
{
    recordProblem(message);
    png_longjmp(png, 1);
}

static void pngReadWarning(png_structp, png_const_charp) {}

const char *pngTextureProblem() { return pngProblem; }

// Decodes into r->buffer, rows bottom-up. libpng's errors jump back here;
// everything to clean up lives in *r, outside this frame.
static int decodePNG(PngRead *r, double screenGamma)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_byte signature[8];
    if (fread(signature, 1, sizeof signature, r->file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        recordProblem("it is not a PNG file");
        return 0;
    }
    png_init_io(r->png, r->file);
    png_set_sig_bytes(r->png, sizeof signature);
    png_read_info(r->png, r->info);
    png_uint_32 width, height;
    int depth, colorType;
    png_get_IHDR(r->png, r->info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    if (static_cast<uint64_t>(width) * height > MAX_TEXTURE_PIXELS) {
        char text[160];
        snprintf(text, sizeof text,
                 "a texture of %lu by %lu pixels is refused: more than %llu pixels",
                 static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                 static_cast<unsigned long long>(MAX_TEXTURE_PIXELS));
        recordProblem(text);
        return 0;
    }

    png_set_strip_16(r->png);
    if (colorType == PNG_COLOR_TYPE_PALETTE || depth < 8)
        png_set_expand(r->png);
    if (png_get_valid(r->png, r->info, PNG_INFO_tRNS))
        png_set_expand(r->png);
    double fileGamma;
    if (screenGamma > 0 && isfinite(screenGamma) && png_get_gAMA(r->png, r->info, &fileGamma))
        png_set_gamma(r->png, screenGamma, fileGamma);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);

    const int channels = png_get_channels(r->png, r->info);
    const size_t rowBytes = png_get_rowbytes(r->png, r->info);
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX ||
        png_get_bit_depth(r->png, r->info) != 8 || channels < 1 || channels > 4)
        return 0;
    const int64_t bytes = rasterBytes(static_cast<int>(width), static_cast<int>(height), channels);
    if (bytes < 0 || rowBytes != static_cast<size_t>(width) * channels)
        return 0;
    r->buffer = static_cast<unsigned char *>(malloc(static_cast<size_t>(bytes)));
    r->rows = static_cast<png_bytep *>(malloc(static_cast<size_t>(height) * sizeof(png_bytep)));
    if (!r->buffer || !r->rows)
        return 0;
    for (png_uint_32 i = 0; i < height; i++)
        r->rows[i] = r->buffer + static_cast<size_t>(height - 1 - i) * rowBytes;
    png_read_image(r->png, r->rows);
    png_read_end(r->png, nullptr);
    r->width = static_cast<int>(width);
    r->height = static_cast<int>(height);
    r->channels = channels;
    return 1;
}

Texture2D *readPNGTexture(Texture2D *head, FILE *file, double screenGamma, int allowRescale)
{
    PngRead r;
    memset(&r, 0, sizeof r);
    r.file = file;
    pngProblem[0] = 0;
    Texture2D *texture = nullptr;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngReadFailed, pngReadWarning);
    if (r.png)
        r.info = png_create_info_struct(r.png);
    if (r.png && r.info && decodePNG(&r, screenGamma)) {
        static const int formats[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
        texture = newTexture(head, formats[r.channels], r.width, r.height, r.buffer, allowRescale);
        if (!texture && !allowRescale && (!isPowerOfTwo(r.width) || !isPowerOfTwo(r.height))) {
            char text[96];
            snprintf(text, sizeof text, "its sides, %d by %d pixels, are not powers of two",
                     r.width, r.height);
            recordProblem(text);
        } else if (!texture) {
            recordProblem("memory ran out");
        }
    }
    if (!texture && !pngProblem[0])
        recordProblem("its pixels could not be decoded");
    if (r.png)
        png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    free(r.buffer);
    free(r.rows);
    return texture;
}

// ---------------------------------------------------------------------------
// Raster helpers (3-byte RGB pixels, rows without gaps)

void transposeRGB(int *width, int *height, unsigned char *pixels)
{
    const int w = *width, h = *height;
    const int64_t bytes = rasterBytes(w, h, 3);
    if (bytes < 0 || !pixels)
        return;
    unsigned char *copy = static_cast<unsigned char *>(malloc(static_cast<size_t>(bytes)));
    if (!copy)
        return;  // left as it was
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            memcpy(copy + (static_cast<size_t>(c) * h + r) * 3,
                   pixels + (static_cast<size_t>(r) * w + c) * 3, 3);
    memcpy(pixels, copy, static_cast<size_t>(bytes));
    free(copy);
    *width = h;
    *height = w;
}

void flipRows(int width, int height, int components, unsigned char *pixels)
{
    const int64_t bytes = rasterBytes(width, height, components);
    if (bytes < 0 || !pixels)
        return;
    const size_t row = static_cast<size_t>(width) * components;
    for (int i = 0; i < height / 2; i++) {
        unsigned char *a = pixels + static_cast<size_t>(i) * row;
        unsigned char *b = pixels + static_cast<size_t>(height - 1 - i) * row;
        for (size_t k = 0; k < row; k++) {
            unsigned char t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
}

static bool isReference(const unsigned char *p, const unsigned char *reference)
{
    return p[0] == reference[0] && p[1] == reference[1] && p[2] == reference[2];
}

void cropUniformBorder(int width, int height, unsigned char *pixels, int *newWidth, int *newHeight,
                       unsigned char **newStart)
{
    *newWidth = 0;
    *newHeight = 0;
    *newStart = pixels;
    if (rasterBytes(width, height, 3) < 0 || !pixels)
        return;
    const unsigned char reference[3] = {pixels[0], pixels[1], pixels[2]};
    auto rowIsUniform = [&](int r) {
        for (int c = 0; c < width; c++)
            if (!isReference(pixels + (static_cast<size_t>(r) * width + c) * 3, reference))
                return false;
        return true;
    };
    int top = 0, bottom = height;  // rows [top, bottom) remain
    while (bottom > top && rowIsUniform(bottom - 1))
        bottom--;
    while (top < bottom && rowIsUniform(top))
        top++;
    if (top == bottom)
        return;  // the whole raster is the border colour: nothing remains

    auto columnIsUniform = [&](int c) {
        for (int r = top; r < bottom; r++)
            if (!isReference(pixels + (static_cast<size_t>(r) * width + c) * 3, reference))
                return false;
        return true;
    };
    int left = 0, right = width;  // columns [left, right) remain
    while (right > left && columnIsUniform(right - 1))
        right--;
    while (left < right && columnIsUniform(left))
        left++;

    // Pack the remaining block row by row at the first remaining row; every
    // row moves towards the front, so it never overwrites rows still to come.
    unsigned char *start = pixels + static_cast<size_t>(top) * width * 3;
    const size_t kept = static_cast<size_t>(right - left) * 3;
    for (int r = 0; r < bottom - top; r++)
        memmove(start + r * kept, start + (static_cast<size_t>(r) * width + left) * 3, kept);
    *newWidth = right - left;
    *newHeight = bottom - top;
    *newStart = start;
}
