// Times the GL-free picture work on a window-sized depth map: normalising the
// distances, the colour-ramp picture and a large oversampled stereogram.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <initializer_list>

#include "formats/pictures.h"

static double seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main()
{
    const int width = 800, height = 600;
    const size_t count = (size_t)width * height;
    float *map = (float *)malloc(count * sizeof(float));
    if (!map) return 1;
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) {
            double dx = i - width / 2.0, dy = j - height / 2.0;
            map[i + (size_t)j * width] = (float)(5 + 2 * cos(sqrt(dx * dx + dy * dy) / 40));
        }

    double t0 = seconds();
    normaliseDistances(map, count, 1.0);
    double t1 = seconds();
    unsigned char *picture = depthMapToPicture(map, count, 1);
    double t2 = seconds();
    printf("normalise %dx%d: %.1f ms\n", width, height, (t1 - t0) * 1e3);
    printf("colour picture: %.1f ms\n", (t2 - t1) * 1e3);
    free(picture);

    for (int oversample : {1, 4}) {
        unsigned char *image = NULL;
        int w = 0, h = 0;
        double t3 = seconds();
        if (!makeSIRDS(&image, &w, &h, map, width, height, 300, 8.0, 2.5, 1.0 / 3, oversample))
            return 1;
        double t4 = seconds();
        printf("stereogram %dx%d, oversample %d: %.1f ms\n", w, h, oversample, (t4 - t3) * 1e3);
        free(image);
    }
    free(map);
    return 0;
}
