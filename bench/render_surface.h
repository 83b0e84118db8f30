// The benchmark surface shared by the render bench and its reference: an
// n x n plot of z = f(x, y) over [-1, 1]^2 with analytic unit normals, two
// triangles a cell, counter-clockwise seen from above.
#pragma once

#include <math.h>

static inline double surfaceHeight(double x, double y)
{
    return 0.4 * sin(4 * x) * cos(3 * y);
}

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

// The three default lights and the view of the program.
static const double BENCH_LIGHT_POSITIONS[3][3] = {
    {1.85198, -1.79677, 1.44622}, {1.73331, -1.36661, 2.34114}, {0.769322, -1.63254, 2.34114}};
static const double BENCH_LIGHT_COLOURS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
static const double BENCH_COLOUR[3] = {0.9, 0.8, 0.5};
