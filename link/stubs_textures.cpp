// Placeholders for the scene's texture and mapping constructors until they
// land; weak, so that the real ones replace them.
#include <GL/gl.h>
#include <GL/glu.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene.h"

// With GCC or Clang, a strong definition of the same name anywhere in the link takes the place of
// the one marked here.
#define WEAK __attribute__((weak))

// Returns the bytes per pixel for the format. A 0 for any other format makes newTexture refuse it.
WEAK int textureComponents(int glFormat)
{
    switch (glFormat) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 0;
    }
}

// Gives the largest power of two not above s. Examples: 300 and 256 both give 256, 1 gives 1, and
// anything below 1 gives 0.
static int reducedSide(int s)
{
    int p = 1;
    while (p <= s / 2)
        p *= 2;
    return s < 1 ? 0 : p;
}

// The new texture is pushed in front of head, and the result is the new head. On any failure it
// returns NULL, frees what it took and leaves head unlinked.
WEAK Texture2D *newTexture(Texture2D *head, int glFormat, int width, int height,
                           const unsigned char *pixels, int allowRescale)
{
    Texture2D *t = (Texture2D *)calloc(1, sizeof *t);
    if (!t)
        return NULL;
    t->next = head;
    t->glName = -1;
    t->glFormat = glFormat;
    t->name = (char *)calloc(256, 1);
    t->exportName = (char *)calloc(256, 1);
    // The id is taken even when construction fails further on.
    t->id = nextTextureId++;
    if (t->name)
        snprintf(t->name, 256, "QxTexture2D[%d]", t->id);
    int c = textureComponents(glFormat);
    int w = reducedSide(width), h = reducedSide(height);
    int ok = t->name && t->exportName && c > 0 && w > 0 && h > 0;
    // Without allowRescale, a side that is not a power of two is refused. With it, 300x200 becomes
    // 256x128.
    if (ok && (w != width || h != height) && !allowRescale)
        ok = 0;
    if (ok) {
        t->pixels = (unsigned char *)malloc((size_t)w * h * c);
        ok = t->pixels != NULL;
    }
    if (ok && w == width && h == height) {
        memcpy(t->pixels, pixels, (size_t)w * h * c);
    } else if (ok) {
        // Rows of width*c bytes need not be multiples of 4. This GL state is set here and is not
        // restored afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        ok = gluScaleImage(glFormat, width, height, GL_UNSIGNED_BYTE, pixels, w, h,
                           GL_UNSIGNED_BYTE, t->pixels) == 0;
    }
    if (!ok) {
        free(t->pixels);
        free(t->name);
        free(t->exportName);
        free(t);
        return NULL;
    }
    t->width = w;
    t->height = h;
    return t;
}

WEAK int countTextures(Texture2D *head)
{
    int n = 0;
    for (; head; head = head->next)
        n++;
    return n;
}

// Swaps row i with row height-1-i. The middle row of an odd height stays put. If the buffer cannot
// be allocated, the image is left unflipped and no error is given.
WEAK void flipRows(int width, int height, int components, unsigned char *pixels)
{
    size_t row = (size_t)width * components;
    unsigned char *buffer = (unsigned char *)malloc(row);
    if (!buffer)
        return;
    for (int i = 0; i < height / 2; i++) {
        unsigned char *a = pixels + i * row, *b = pixels + (height - 1 - i) * row;
        memcpy(buffer, a, row);
        memcpy(a, b, row);
        memcpy(b, buffer, row);
    }
    free(buffer);
}

static int samePixel(const unsigned char *a, const unsigned char *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Takes 3 bytes per pixel, with the top-left pixel as the border colour. It trims bottom then top
// rows, then right then left columns, and packs what remains in place. Example: a 4x4 image with a
// 2x2 centre of another colour gives 2x2 starting at byte 15.
WEAK void cropUniformBorder(int width, int height, unsigned char *pixels, int *newWidth,
                            int *newHeight, unsigned char **newStart)
{
    unsigned char ref[3] = {pixels[0], pixels[1], pixels[2]};
    int top = 0, bottom = height, left = 0, right = width;
    auto rowUniform = [&](int r) {
        for (int j = left; j < right; j++)
            if (!samePixel(pixels + ((size_t)r * width + j) * 3, ref))
                return 0;
        return 1;
    };
    auto colUniform = [&](int c) {
        for (int i = top; i < bottom; i++)
            if (!samePixel(pixels + ((size_t)i * width + c) * 3, ref))
                return 0;
        return 1;
    };
    while (bottom > top && rowUniform(bottom - 1))
        bottom--;
    while (top < bottom && rowUniform(top))
        top++;
    while (right > left && colUniform(right - 1))
        right--;
    while (left < right && colUniform(left))
        left++;
    int w = right - left, h = bottom - top;
    unsigned char *start = pixels + ((size_t)top * width + left) * 3;
    // The source and destination overlap, so memmove is used. Each row moves to a stride of w*3.
    for (int i = 0; i < h; i++)
        memmove(start + (size_t)i * w * 3, pixels + ((size_t)(top + i) * width + left) * 3,
                (size_t)w * 3);
    *newWidth = w;
    *newHeight = h;
    *newStart = start;
}

// A null pointer stays null. Otherwise the mapping gets its own heap copy, which
// freeTextureMapping frees.
static Vec3 *copyVec(const Vec3 *v)
{
    if (!v)
        return NULL;
    Vec3 *c = (Vec3 *)malloc(sizeof *c);
    if (c)
        *c = *v;
    return c;
}

WEAK TextureMapping *newTextureMapping(int type, const Vec3 *move, const Vec3 *axis,
                                       double angle, const Vec3 *scale, double scaleU,
                                       double scaleV, Texture2D *texture)
{
    if (!texture)
        return NULL;
    TextureMapping *m = (TextureMapping *)calloc(1, sizeof *m);
    if (!m)
        return NULL;
    m->type = type;
    m->move = copyVec(move);
    m->axis = copyVec(axis);
    // The angle is kept only when there is an axis.
    m->angle = axis ? angle : 0;
    m->scale = copyVec(scale);
    m->scaleU = scaleU;
    m->scaleV = scaleV;
    // The texture is shared, not copied. freeTextureMapping leaves it alone.
    m->texture = texture;
    return m;
}

WEAK void freeTextureMapping(TextureMapping *mapping)
{
    if (!mapping)
        return;
    free(mapping->move);
    free(mapping->axis);
    free(mapping->scale);
    free(mapping);
}
