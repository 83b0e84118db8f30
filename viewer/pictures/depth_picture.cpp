// Depth pictures: the distance of every pixel's surface point as a grey level
// or a false colour, and the distance map that the stereograms are built from.
#include <GL/gl.h>
#include <GL/glu.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/stereogram.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"

void normaliseDistances(float *map, size_t count, double scale)
{
    double largest = 0;
    for (size_t i = 0; i < count; i++)
        if (map[i] > largest)
            largest = map[i];
    double smallest = largest;
    for (size_t i = 0; i < count; i++)
        if (map[i] > 0 && map[i] < smallest)
            smallest = map[i];
    if (largest != smallest) {
        double factor = 1 / (largest - smallest);
        for (size_t i = 0; i < count; i++) {
            // Clamped before it becomes a float again: a large scale would
            // give values beyond the float's range.
            double v = ((map[i] - smallest) * scale) * factor;
            map[i] = !(v >= 0) ? 0.0f : v > 1 ? 1.0f : static_cast<float>(v);
        }
    }
    // Whatever the range and the scale, the pictures want 0..1 (a map without
    // range would otherwise keep raw distances).
    for (size_t i = 0; i < count; i++) {
        if (!(map[i] >= 0))
            map[i] = 0;
        if (map[i] > 1)
            map[i] = 1;
    }
}

void depthRampColour(double v, double rgb[3])
{
    // Single-precision coefficients, as the ramp was tuned with them.
    double r, g, b;
    if (v > 0.75 || v < 0)
        r = 0;
    else
        r = 1 + v * (0.0667f + v * (0.133f + v * (-1.07f - 2.13f * v)));
    if (v <= 0.5)
        g = v * (1.2f + 1.6f * v);
    else
        g = 3.6f + v * (3.2f * v - 6.8f);
    if (v <= 0.5)
        b = 0;
    else
        b = v * (9.2f - 4.8f * v) - 3.4f;
    double c[3] = {r, g, b};
    for (int i = 0; i < 3; i++)
        rgb[i] = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
}

unsigned char *depthMapToPicture(const float *map, size_t count, int colourMode)
{
    size_t bytes = colourMode ? 3 : 1;
    if (count > SIZE_MAX / bytes)
        return nullptr;
    unsigned char *picture = static_cast<unsigned char *>(malloc(count * bytes));
    if (!picture)
        return nullptr;
    for (size_t i = 0; i < count; i++) {
        double v = map[i];
        if (!(v >= 0))
            v = 0;
        if (v > 1)
            v = 1;
        if (colourMode == 0) {
            picture[i] = static_cast<unsigned char>(255 * v);
            continue;
        }
        double rgb[3];
        depthRampColour(v, rgb);
        for (int c = 0; c < 3; c++) {
            double level = colourMode == 1 ? rgb[c] : 1 - rgb[c];
            picture[3 * i + c] = static_cast<unsigned char>(255 * level);
        }
    }
    return picture;
}

float *readDistanceMap(int x, int y, int width, int height, double scale)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if (static_cast<size_t>(width) > SIZE_MAX / sizeof(float) / static_cast<size_t>(height))
        return nullptr;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    float *map = static_cast<float *>(malloc(count * sizeof(float)));
    if (!map)
        return nullptr;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, map);

    GLint viewport[4];
    GLdouble modelview[16], projection[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // Distances are measured from the centre of the near plane (of the
    // rectangle read, which is the window for every caller); pixels are
    // unprojected where they lie in the window.
    GLdouble rx = 0, ry = 0, rz = 0;
    gluUnProject(x + 0.5 * width, y + 0.5 * height, 0.0, modelview, projection, viewport, &rx, &ry,
                 &rz);
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            float *value = &map[i + static_cast<size_t>(j) * width];
            GLdouble px = 0, py = 0, pz = 0;
            gluUnProject(static_cast<double>(x) + i, static_cast<double>(y) + j, *value, modelview,
                         projection, viewport, &px, &py, &pz);
            *value = static_cast<float>(
                sqrt((px - rx) * (px - rx) + (py - ry) * (py - ry) + (pz - rz) * (pz - rz)));
        }
    }
    normaliseDistances(map, count, scale);
    return map;
}

// The depth buffer of a frame drawn for the picture (after a swap the back
// buffer's content is undefined), over the rectangle as drawPictureFrame fits
// it; null with the cause recorded.
static float *captureDistanceMap(int x, int y, int *width, int *height, double scale)
{
    if (!drawPictureFrame(x, y, width, height))
        return nullptr;
    float *map = readDistanceMap(x, y, *width, *height, scale);
    if (!map)
        setWriteFailureCause("out of memory");
    return map;
}

int writeDepthPNG(const char *path, int x, int y, int width, int height, int colourMode,
                  int interlace, double gamma, double scale)
{
    float *map = captureDistanceMap(x, y, &width, &height, scale);
    if (!map)
        return 0;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    unsigned char *picture = depthMapToPicture(map, count, colourMode);
    if (!picture)
        setWriteFailureCause("out of memory");
    int written = 0;
    if (picture)
        written = writeImagePNG(path, width, height, colourMode ? GL_RGB : GL_LUMINANCE, picture,
                                interlace, gamma);
    free(picture);
    free(map);
    return written;
}

int writeSIRDS(const char *path, int x, int y, int width, int height, int dpiOut, double trueWidth,
               double eyeSeparation, double mu, int oversample, double scale)
{
    float *map = captureDistanceMap(x, y, &width, &height, scale);
    if (!map)
        return 0;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; i++)
        map[i] = 1 - map[i];  // near 1, far 0
    unsigned char *picture = nullptr;
    int outWidth = 0, outHeight = 0;
    int written = 0;
    if (makeSIRDS(&picture, &outWidth, &outHeight, map, width, height, dpiOut, trueWidth,
                  eyeSeparation, mu, oversample))
        written = writeImagePNG(path, outWidth, outHeight, GL_LUMINANCE, picture, 0, 1.0);
    else if (!writeFailureCause()[0])
        setWriteFailureCause("the stereogram cannot be made with these settings");
    free(picture);
    free(map);
    return written;
}
