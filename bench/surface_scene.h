// The benchmark surface of render_surface.h put into the scene store as a
// reader leaves it: pooled points, one triangle per polygon node, vertex
// normals computed by the store.
#pragma once

#include <vector>

#include "bench/render_surface.h"
#include "scene/scene.h"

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
