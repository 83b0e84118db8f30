// Texture requests: textures from PNG files, from the bitmaps Mathematica
// renders of a graphic and from rasters of numbers; the list of loaded
// textures; and the mapping of a texture onto the scene or one mesh.
#include <GL/gl.h>
#include <GL/glut.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "link/link_internal.h"
#include "link/requests.h"
#include "link/requests_internal.h"
#include "viewer/viewer.h"

// Each OpenGL pixel format that textures use maps to its answer symbol; any other format gives
// Null, so a description always keeps its four elements.
static const char *textureTypeSymbol(int glFormat)
{
    switch (glFormat) {
    case GL_RGB:
        return "QxRGBTexture";
    case GL_RGBA:
        return "QxRGBAlphaTexture";
    case GL_LUMINANCE:
        return "QxLuminantTexture";
    case GL_LUMINANCE_ALPHA:
        return "QxLuminantAlphaTexture";
    default:
        return "Null";
    }
}

// Unknown mapping types give Null, so the mapping answer still has its three elements.
static const char *mappingSymbol(int type)
{
    switch (type) {
    case MAP_PLANE:
        return "QxPlaneMapping";
    case MAP_CYLINDER:
        return "QxCylinderMapping";
    case MAP_SPHERE:
        return "QxSphereMapping";
    case MAP_TORUS:
        return "QxTorusMapping";
    case MAP_MESH_UV:
        return "QxMeshUVMapping";
    case MAP_MESH_VU:
        return "QxMeshVUMapping";
    default:
        return "Null";
    }
}

void putTextureDescription(MLINK link, const Texture2D *texture)
{
    MLPutFunction(link, "List", 4);
    MLPutFunction(link, "QxTexture2D", 1);
    MLPutInteger(link, texture->id);
    MLPutInteger(link, texture->width);
    MLPutInteger(link, texture->height);
    MLPutSymbol(link, textureTypeSymbol(texture->glFormat));
}

// A new texture (or none) becomes the head of the list and is described.
static void answerNewTexture(Texture2D *texture)
{
    // A result equal to the current head is taken to mean nothing new was made, so it is answered
    // $Failed like a null one.
    if (!texture || texture == textureList) {
        putFailed();
        return;
    }
    // textureList changes only here in this file; the creators are handed the old head and their
    // result becomes the new head.
    textureList = texture;
    putTextureDescription(currentLink, texture);
}

void mlLoadPNGTexture(const char *received, const char *fileName, double gamma)
{
    // Looked at first, as the command line does: opening a pipe that no one
    // writes would keep the session waiting for ever.
    const char *problem = inputFileProblem(fileName);
    Texture2D *texture = problem ? nullptr : loadPNGTexture(textureList, fileName, gamma, 1);
    // The cause printed comes from the pre-open check when that refused the file, else from the
    // PNG loader's own record.
    if (!texture)
        fprintf(stderr, "Quorvex: texture %s not loaded: %s\n", shownName(fileName),
                problem ? problem : pngTextureProblem());
    answerNewTexture(texture);
}

// ---------------------------------------------------------------------------
// Bitmap display strings

// Position just after the next line feed at or after p, or end.
static size_t nextLine(const unsigned char *bytes, size_t length, size_t p)
{
    // For "P6\n3 2\n255\n", starting at 0 this stops at the feed at index 2 and returns 3.
    while (p < length && bytes[p] != '\n')
        p++;
    return p < length ? p + 1 : length;
}

// Reads a decimal number of at most nine digits after optional blanks.
static int readCount(const unsigned char *bytes, size_t end, size_t *p, int *value)
{
    while (*p < end && (bytes[*p] == ' ' || bytes[*p] == '\t'))
        (*p)++;
    int digits = 0, v = 0;
    // Nine digits at most keep v below 10^9, so it cannot overflow an int.
    while (*p < end && bytes[*p] >= '0' && bytes[*p] <= '9' && digits < 9) {
        v = v * 10 + (bytes[*p] - '0');
        (*p)++;
        digits++;
    }
    *value = v;
    // A tenth digit makes the number invalid rather than cutting it short; "1234567890" fails.
    return digits > 0 && !(*p < end && bytes[*p] >= '0' && bytes[*p] <= '9');
}

int parseBitmapHeader(const unsigned char *bytes, size_t length, int *width, int *height,
                      const unsigned char **pixels)
{
    // For "P6\n3 2\n255\n" followed by 18 bytes, line2 is 3, line3 is 7 and data is 11; only the
    // size line is parsed, not the format or maximum line.
    size_t line2 = nextLine(bytes, length, 0);
    size_t line3 = nextLine(bytes, length, line2);
    size_t data = nextLine(bytes, length, line3);
    // Every header line must end with its line feed.
    if (line2 == length || line3 == length || data > length || bytes[data - 1] != '\n')
        return 0;
    size_t p = line2;
    int w, h;
    // Both numbers are read from the size line only (bounded by line3); anything after them on
    // that line is ignored.
    if (!readCount(bytes, line3, &p, &w) || !readCount(bytes, line3, &p, &h))
        return 0;
    // A zero or negative size is refused.
    if (w <= 0 || h <= 0)
        return 0;
    // The declared size must lie within the string.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3 >
        static_cast<uint64_t>(length - data))
        return 0;
    *width = w;
    *height = h;
    *pixels = bytes + data;
    return 1;
}

void mlGraphicsToTexture(int clip)
{
    MLINK link = currentLink;
    const char *text;
    // A string that cannot be read is answered $Failed only when the link recovers from the error;
    // otherwise nothing is put.
    if (!MLGetString(link, &text)) {
        if (MLClearError(link))
            putFailed();
        return;
    }
    size_t length = strlen(text);
    unsigned char *bytes = static_cast<unsigned char *>(malloc(length + 1));
    size_t n = 0;
    if (bytes) {
        const char *cursor = text, *end = text + length;
        long c;
        // The loop stops at the end of the string (negative c) or at the first character above
        // 255.
        while ((c = MLNextCharacter(&cursor, end)) >= 0 && c <= 255)
            bytes[n++] = static_cast<unsigned char>(c);
        // A character beyond 255 is no byte of a picture.
        if (c >= 0) {
            free(bytes);
            bytes = nullptr;
        }
    }
    kitReleaseString(link, text);

    int width, height;
    const unsigned char *start;
    Texture2D *texture = nullptr;
    // bytes is null here when allocation failed or a wide character was met, and the texture stays
    // null, so the answer is $Failed.
    if (bytes && parseBitmapHeader(bytes, n, &width, &height, &start)) {
        // The pixels lie inside bytes, which this function owns, so they are changed in place;
        // bytes is freed only after newTexture has been called with them.
        unsigned char *pixels = const_cast<unsigned char *>(start);
        // The picture is top row first; flipping puts the bottom row first, as OpenGL lays out
        // texture images.
        flipRows(width, height, 3, pixels);
        if (clip) {
            int w = width, h = height;
            unsigned char *inner = pixels;
            cropUniformBorder(width, height, pixels, &w, &h, &inner);
            width = w;
            height = h;
            pixels = inner;
        }
        // Cropping can leave no pixels, and then no texture is made.
        if (width > 0 && height > 0)
            texture = newTexture(textureList, GL_RGB, width, height, pixels, 1);
    }
    free(bytes);
    answerNewTexture(texture);
}

// ---------------------------------------------------------------------------
// Rasters

unsigned char rasterByte(double v)
{
    // For example, -0.5 gives 127.5, truncated to 127, and 2 gives 255; NaN fails the test below
    // and gives 0.
    double x = fabs(v) * 255;
    if (!(x >= 0))
        return 0;  // not a number
    if (x >= 255)
        return 255;
    return static_cast<unsigned char>(x);
}

void mlRasterToTexture(int byteCount, int width, int height, const double *data, int dataCount)
{
    // The product is formed in 64 bits so large sizes cannot wrap; with byteCount 3, width 4 and
    // height 2, dataCount must be 24.
    if ((byteCount != 1 && byteCount != 3) || width <= 0 || height <= 0 ||
        static_cast<int64_t>(byteCount) * width * height != dataCount) {
        putFailed();
        return;
    }
    unsigned char *bytes = static_cast<unsigned char *>(malloc(static_cast<size_t>(dataCount)));
    if (!bytes) {
        putFailed();
        return;
    }
    for (int i = 0; i < dataCount; i++)
        bytes[i] = rasterByte(data[i]);
    Texture2D *texture =
        newTexture(textureList, byteCount == 1 ? GL_LUMINANCE : GL_RGB, width, height, bytes, 1);
    free(bytes);
    answerNewTexture(texture);
}

void qxSendTextureInfo()
{
    MLINK link = currentLink;
    // The list head needs its length before the elements, so the textures are counted first.
    MLPutFunction(link, "List", countTextures(textureList));
    for (const Texture2D *t = textureList; t; t = t->next)
        putTextureDescription(link, t);
}

// ---------------------------------------------------------------------------
// Mappings

void mlMapTexture(int target, int textureId, int mapType, const double *move, int moveCount,
                  const double *axis, int axisCount, double angle, const double *scale,
                  int scaleCount, double scaleU, double scaleV)
{
    MLINK link = currentLink;
    // Target 0 means the whole scene and any other value a mesh id; each of the three vectors must
    // have exactly three reals.
    if (target < 0 || textureId < 0 || moveCount != 3 || axisCount != 3 || scaleCount != 3) {
        putFailed();
        return;
    }
    Mesh *mesh = nullptr;
    if (target != 0) {
        // The first mesh whose id matches is used; an unknown id is answered $Failed before
        // anything changes.
        for (mesh = meshList; mesh && mesh->id != target; mesh = mesh->next) {
        }
        if (!mesh) {
            putFailed();
            return;
        }
    }
    Texture2D *texture = textureList;
    while (texture && texture->id != textureId)
        texture = texture->next;
    if (!texture) {
        putFailed();
        return;
    }
    Vec3 moveVec = {move[0], move[1], move[2]};
    Vec3 axisVec = {axis[0], axis[1], axis[2]};
    Vec3 scaleVec = {scale[0], scale[1], scale[2]};
    TextureMapping *mapping =
        newTextureMapping(mapType, &moveVec, &axisVec, angle, &scaleVec, scaleU, scaleV, texture);
    if (!mapping) {
        putFailed();
        return;
    }
    // The new mapping frees and replaces the old one, on the mesh or on the scene's polygons, and
    // is then applied.
    if (mesh) {
        freeTextureMapping(mesh->mapping);
        mesh->mapping = mapping;
        mapMeshTextures(mesh);
    } else {
        freeTextureMapping(sceneMapping);
        sceneMapping = mapping;
        mapPolygonTextures(sceneMapping, polygonList);
    }
    // As after a load, the box ratios are reset before the display is rebuilt.
    BoxRatios = {1, 1, 1};
    rebuildDisplay();

    // The answer is List[DoubleLeftArrow[QxMesh3D[id] or QxScene3D[], QxTexture2D[id]], mapping
    // symbol, List[width, height, type]].
    MLPutFunction(link, "List", 3);
    MLPutFunction(link, "DoubleLeftArrow", 2);
    if (mesh) {
        MLPutFunction(link, "QxMesh3D", 1);
        MLPutInteger(link, mesh->id);
    } else {
        MLPutFunction(link, "QxScene3D", 0);
    }
    MLPutFunction(link, "QxTexture2D", 1);
    MLPutInteger(link, texture->id);
    MLPutSymbol(link, mappingSymbol(mapType));
    MLPutFunction(link, "List", 3);
    MLPutInteger(link, texture->width);
    MLPutInteger(link, texture->height);
    MLPutSymbol(link, textureTypeSymbol(texture->glFormat));
    MLFlush(link);
    glutPostRedisplay();
}
