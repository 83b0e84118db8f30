// Single-image random-dot stereograms from a depth map, after Thimbleby,
// Inglis and Witten (1994): every pixel is linked to the pixel one stereo
// separation to its right, the separation shrinking as the surface comes
// nearer, and linked pixels share one random dot. No hidden-surface test.
// Pure arithmetic: no GL, so it runs without a display.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "formats/file_io.h"
#include "formats/stereogram.h"

// The map being sampled while makeSIRDS runs; cleared when it ends.
static const float *sampledMap = nullptr;
static int sampledMapWidth = 0, sampledMapHeight = 0;
static int sampledRowWidth = 0;  // oversampled row width W'
static int sampledOutHeight = 0;

// The map value under pixel (column, row) of the oversampled stereogram,
// interpolated bilinearly between the four map values around it.
static double sampleDepth(int column, int row)
{
    double fx = (static_cast<double>(column) / sampledRowWidth) * sampledMapWidth;
    double fy = (static_cast<double>(row) / sampledOutHeight) * sampledMapHeight;
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    if (ix > sampledMapWidth - 2)
        ix = sampledMapWidth - 2;
    if (iy > sampledMapHeight - 2)
        iy = sampledMapHeight - 2;
    // The last cell stops at the map's edge rather than extrapolating past it.
    double ax = fx - ix, ay = fy - iy;
    if (ax > 1)
        ax = 1;
    if (ay > 1)
        ay = 1;
    const float *m = sampledMap;
    int w = sampledMapWidth;
    return (1 - ay) * ((1 - ax) * m[ix + iy * w] + ax * m[ix + 1 + iy * w]) +
           ay * ((1 - ax) * m[ix + (iy + 1) * w] + ax * m[ix + 1 + (iy + 1) * w]);
}

// The reason becomes the recorded cause, for the caller's one message.
static int refuse(const char *why)
{
    setWriteFailureCause(why);
    return 0;
}

int makeSIRDS(unsigned char **image, int *outWidth, int *outHeight, const float *map, int mapWidth,
              int mapHeight, int dpiOut, double trueWidth, double eyeSeparation, double mu,
              int oversample)
{
    *image = nullptr;
    *outWidth = 0;
    *outHeight = 0;
    // Each refusal below stands for a way the construction breaks: a map too
    // small to interpolate, no or an absurdly large picture, a separation
    // formula that divides by zero or turns negative (links pointing left,
    // which the link walk may follow for ever).
    if (!map || mapWidth < 2 || mapHeight < 2)
        return refuse("the window must be at least 2 by 2 pixels");
    if (oversample < 1)
        return refuse("the oversampling must be at least 1");
    if (!(mu >= 0 && mu < 1))
        return refuse("mu must lie in [0, 1)");
    if (dpiOut < 1)
        return refuse("the output resolution must be positive");
    double E = eyeSeparation * dpiOut;
    if (!(E >= 0) || !isfinite(E))
        return refuse("the eye separation must not be negative");
    double width = static_cast<double>(dpiOut) * trueWidth;
    if (!(width >= 1))
        return refuse("the picture would be empty");
    if (width > SIRDS_MAX_SIDE)
        return refuse("the picture would be too wide");
    int w = static_cast<int>(width);
    int64_t h = static_cast<int64_t>(w) * mapHeight / mapWidth;
    if (h < 1)
        return refuse("the picture would be empty");
    if (h > SIRDS_MAX_SIDE)
        return refuse("the picture would be too high");
    if (static_cast<int64_t>(oversample) * w > SIRDS_MAX_ROW)
        return refuse("the oversampling is too large");
    int rowWidth = oversample * w;
    // Separations reach E / 2; one wider than the row links nothing and would
    // not fit the integer the link walk needs.
    if (E > 2.0 * rowWidth)
        return refuse("the eye separation is wider than the picture");

    unsigned char *picture =
        static_cast<unsigned char *>(calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 1));
    int *link = static_cast<int *>(malloc(static_cast<size_t>(rowWidth) * sizeof(int)));
    int *pixel = static_cast<int *>(malloc(static_cast<size_t>(rowWidth) * sizeof(int)));
    if (!picture || !link || !pixel) {
        free(picture);
        free(link);
        free(pixel);
        return refuse("out of memory");
    }
    sampledMap = map;
    sampledMapWidth = mapWidth;
    sampledMapHeight = mapHeight;
    sampledRowWidth = rowWidth;
    sampledOutHeight = static_cast<int>(h);

    for (int y = 0; y < static_cast<int>(h); y++) {
        for (int k = 0; k < rowWidth; k++)
            link[k] = k;
        for (int k = 0; k < rowWidth; k++) {
            double z = sampleDepth(k, y);
            // The separation formula wants 0 (far) to 1 (near).
            if (!(z >= 0))
                z = 0;
            if (z > 1)
                z = 1;
            double separation = (1 - mu * z) * E / (2 - mu * z) + 0.5;
            if (!(separation < rowWidth))
                continue;  // both eyes cannot fall inside the row
            int s = static_cast<int>(separation);
            int left = k - s / 2;
            int right = left + s;
            if (left < 0 || right >= rowWidth)
                continue;
            // Links point rightwards; each step moves left rightwards, so the
            // walk ends.
            while (link[left] != left && link[left] != right) {
                if (link[left] < right) {
                    left = link[left];
                } else {
                    int next = link[left];
                    left = right;
                    right = next;
                }
            }
            link[left] = right;
        }
        for (int k = rowWidth - 1; k >= 0; k--)
            pixel[k] = link[k] == k ? ((rand() & 1) ? 255 : 0) : pixel[link[k]];
        unsigned char *out = picture + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int c = 0; c < w; c++) {
            int sum = 0;
            for (int i = 0; i < oversample; i++)
                sum += pixel[c * oversample + i];
            out[c] = static_cast<unsigned char>(sum / oversample);
        }
    }
    free(link);
    free(pixel);
    sampledMap = nullptr;
    *image = picture;
    *outWidth = w;
    *outHeight = static_cast<int>(h);
    return 1;
}
