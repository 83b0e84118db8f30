// A benchmark surface put into the scene store as a reader leaves it: an
// n x n plot of z = f(x, y) over [-1, 1]^2, pooled points, two triangles a
// cell (counter-clockwise seen from above), vertex normals computed by the
// store. The dialog benchmarks drag their sliders over it.
#pragma once

#include <math.h>

#include <vector>

#include "bench/render_surface.h"
#include "scene/scene.h"

static inline double surfaceHeight(double x, double y) { return 0.4 * sin(4 * x) * cos(3 * y); }

static inline void surfacePoint(int n, int i, int j, double p[3], double normal[3])
{
    double x = -1 + 2.0 * j / (n - 1), y = -1 + 2.0 * i / (n - 1);
    p[0] = x;
    p[1] = y;
    p[2] = surfaceHeight(x, y);
    double dx = 1.6 * cos(4 * x) * cos(3 * y), dy = -1.2 * sin(4 * x) * sin(3 * y);
    double len = sqrt(dx * dx + dy * dy + 1);
    normal[0] = -dx / len;
    normal[1] = -dy / len;
    normal[2] = 1 / len;
}

// The two triangles of cell (i, j) as grid point numbers i * n + j.
static inline void cellTriangles(int n, int i, int j, int t[6])
{
    int a = i * n + j, b = a + 1, c = a + n + 1, d = a + n;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = a;
    t[4] = c;
    t[5] = d;
}

static const double BENCH_COLOUR[3] = {0.9, 0.8, 0.5};

static inline void buildSurfaceScene(int n)
{
    std::vector<int> index((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double p[3], normal[3];
            surfacePoint(n, i, j, p, normal);
            index[(size_t)i * n + j] = addPoint(p[0], p[1], p[2]);
        }
    for (int i = n - 2; i >= 0; i--)
        for (int j = n - 2; j >= 0; j--) {
            int t[6];
            cellTriangles(n, i, j, t);
            for (int h = 1; h >= 0; h--) {
                int tri[3] = {index[t[3 * h]], index[t[3 * h + 1]], index[t[3 * h + 2]]};
                polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, BENCH_COLOUR[0],
                                           BENCH_COLOUR[1], BENCH_COLOUR[2]);
            }
        }
    computeVertexNormals(polygonList);
}
