// The large plot surface of the reader and first-frame benchmarks, written as
// files: an n x n grid of z = sin(x) cos(y) over [-pi, pi]^2. The OFF file
// shares its vertices (n^2 vertices, (n - 1)^2 quadrilaterals); the 3Script
// file gives every quadrilateral its own four corners, as Mathematica writes
// a surface.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static inline double benchSurfaceZ(double x, double y) { return sin(x) * cos(y); }

static inline double benchGridX(int i, int n) { return -M_PI + 2 * M_PI * i / (n - 1); }

// Both writers end the program when the file cannot be written whole.
static inline void closeBenchFile(FILE *f, const char *path)
{
    if (ferror(f) | (fclose(f) != 0)) {
        fprintf(stderr, "%s: write failed\n", path);
        exit(1);
    }
}

static inline FILE *openBenchFile(const char *path)
{
    FILE *f = fopen(path, "w");
    if (!f) {
        perror(path);
        exit(1);
    }
    setvbuf(f, nullptr, _IOFBF, 1 << 20);
    return f;
}

static inline void writeSurfaceOFF(const char *path, int n)
{
    FILE *f = openBenchFile(path);
    fprintf(f, "OFF\n%d %d 0\n", n * n, (n - 1) * (n - 1));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double x = benchGridX(i, n), y = benchGridX(j, n);
            fprintf(f, "%g %g %g\n", x, y, benchSurfaceZ(x, y));
        }
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++) {
            int a = i * n + j;
            fprintf(f, "4 %d %d %d %d\n", a, a + n, a + n + 1, a + 1);
        }
    closeBenchFile(f, path);
}

static inline void writeSurface3Script(const char *path, int n)
{
    FILE *f = openBenchFile(path);
    fprintf(f, "%% Graphics3D objects\nboundingbox\n%g %g -1.\n%g %g 1.\n", -M_PI, -M_PI, M_PI,
            M_PI);
    fprintf(f, "viewpoint\n1.3 -2.4 2.\nlightsources\n1. 0. 1.\n1 0 0\n1. 1. 1.\n0 1 0\n"
               "0. 1. 1.\n0 0 1\nsurfacecolor\n1. 1. 1.\n");
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++) {
            fputs("polygon\n", f);
            const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto &c : corner) {
                double x = benchGridX(c[0], n), y = benchGridX(c[1], n);
                fprintf(f, "%g %g %g\n", x, y, benchSurfaceZ(x, y));
            }
        }
    closeBenchFile(f, path);
}
