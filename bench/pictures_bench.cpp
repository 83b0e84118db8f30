// Times the GL-free picture work on a window-sized depth map: normalising the
// distances, the colour-ramp picture and a large oversampled stereogram; and
// the depth-sorted printing of a vector EPS of a fine surface, with and
// without its polygon outlines.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <GL/gl.h>

#include <initializer_list>
#include <vector>

#include "bench/bench_common.h"
#include "formats/stereogram.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"

// Seven floats a vertex, as a GL_3D_COLOR feedback vertex has them: x, y, z and an opaque mid-grey
// RGBA colour.
static void pushVertex(std::vector<float> *buffer, float x, float y, float z)
{
    for (float v : {x, y, z, 0.5f, 0.5f, 0.5f, 1.0f})
        buffer->push_back(v);
}

// A feedback buffer as the renderer gives it for a rows x rows grid of
// triangle pairs on a wavy surface, then, when outlined, every triangle's
// three edges as lines between the outline marks.
static std::vector<float> surfaceFeedback(int rows, int outlined)
{
    std::vector<float> buffer;
    // Maps grid index 0..rows onto 10..790 pixels. For example, with rows 300, i = 150 gives 10 +
    // 390 = 400. The y coordinate uses the same map times 0.75, giving 7.5..592.5 on the 600-high
    // window.
    auto x = [rows](int i) { return 10 + 780.0f * i / rows; };
    // The depth stays between 0.3 and 0.7, so the triangles overlap in depth and the sort has real
    // work.
    auto z = [](int i, int j) {
        return 0.5f + 0.2f * static_cast<float>(sin(i * 0.05)) * static_cast<float>(cos(j * 0.07));
    };
    // Pass 0 writes the filled triangles. Pass 1 runs only when outlined is 1 and appends every
    // triangle's edges between the two pass-through marks.
    for (int pass = 0; pass <= outlined; pass++) {
        if (pass) {
            buffer.push_back(GL_PASS_THROUGH_TOKEN);
            buffer.push_back(OUTLINES_BEGIN_MARK);
        }
        for (int i = 0; i < rows; i++)
            for (int j = 0; j < rows; j++) {
                // Each grid cell is split along its diagonal from (i, j) to (i+1, j+1) into two
                // triangles, so a rows x rows grid gives 2 * rows * rows triangles.
                int corners[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}},
                                        {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
                for (auto &t : corners) {
                    if (!pass) {
                        buffer.push_back(GL_POLYGON_TOKEN);
                        buffer.push_back(3);
                        for (auto &c : t)
                            pushVertex(&buffer, x(c[0]), x(c[1]) * 0.75f, z(c[0], c[1]));
                        continue;
                    }
                    for (int k = 0; k < 3; k++) {
                        const int *a = t[k], *b = t[(k + 1) % 3];
                        // A triangle's first edge carries the reset token and its other two the
                        // plain line token, as feedback gives a new closed line loop.
                        buffer.push_back(k ? GL_LINE_TOKEN : GL_LINE_RESET_TOKEN);
                        pushVertex(&buffer, x(a[0]), x(a[1]) * 0.75f, z(a[0], a[1]));
                        pushVertex(&buffer, x(b[0]), x(b[1]) * 0.75f, z(b[0], b[1]));
                    }
                }
            }
        if (pass) {
            buffer.push_back(GL_PASS_THROUGH_TOKEN);
            buffer.push_back(OUTLINES_END_MARK);
        }
    }
    return buffer;
}

int main()
{
    const int width = 800, height = 600;
    // Counted in size_t: 800 x 600 = 480,000 cells, also used as the pixel index type below.
    const size_t count = static_cast<size_t>(width) * height;
    float *map = static_cast<float *>(malloc(count * sizeof(float)));
    if (!map)
        return 1;
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) {
            // The map forms rings about the centre. 5 + 2 cos(r / 40) spans 3 to 7, so normalising
            // has a spread to work on.
            double dx = i - width / 2.0, dy = j - height / 2.0;
            map[i + static_cast<size_t>(j) * width] =
                static_cast<float>(5 + 2 * cos(sqrt(dx * dx + dy * dy) / 40));
        }

    double t0 = now();
    normaliseDistances(map, count, 1.0);
    double t1 = now();
    unsigned char *picture = depthMapToPicture(map, count, 1);
    double t2 = now();
    printf("normalise %dx%d: %.1f ms\n", width, height, (t1 - t0) * 1e3);
    printf("colour picture: %.1f ms\n", (t2 - t1) * 1e3);
    free(picture);

    for (int oversample : {1, 4}) {
        unsigned char *image = nullptr;
        int w = 0, h = 0;
        double t3 = now();
        // Timed once plain and once with oversample 4. The picture size comes back in w and h and
        // is printed as given.
        if (!makeSIRDS(&image, &w, &h, map, width, height, 300, 8.0, 2.5, 1.0 / 3, oversample))
            return 1;
        double t4 = now();
        printf("stereogram %dx%d, oversample %d: %.1f ms\n", w, h, oversample, (t4 - t3) * 1e3);
        free(image);
    }
    free(map);

    // Written to /dev/null, so the time is the depth sort and the text formatting rather than the
    // disk.
    FILE *sink = fopen("/dev/null", "w");
    if (!sink)
        return 1;
    for (int outlined = 0; outlined <= 1; outlined++) {
        const int rows = 300;
        std::vector<float> buffer = surfaceFeedback(rows, outlined);
        double t5 = now();
        SortedPSWrite(sink, static_cast<int>(buffer.size()), buffer.data());
        double t6 = now();
        // With rows 300 that is 180,000 triangles; the outlined run adds 540,000 edge segments to
        // sort.
        printf("sorted EPS of %d triangles%s: %.1f ms\n", 2 * rows * rows,
               outlined ? " with outlines" : "", (t6 - t5) * 1e3);
    }
    fclose(sink);
    return 0;
}
