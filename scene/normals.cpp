// Vertex normals of the polygon list: per vertex the normalised mean of the
// unit normals of its polygon corners.
#include <stdlib.h>

#include "scene/scene_internal.h"

void computeVertexNormals(LinePolyList *list)
{
    if (pointCount == 0 || !NormalPool)
        return;
    int *corners = static_cast<int *>(calloc(static_cast<size_t>(pointCount), sizeof(int)));
    if (!corners)
        return;  // the previous normals stay
    for (LinePolyList *poly = list; poly; poly = poly->next) {
        const int n = poly->count;
        for (int i = 0; i < n; i++) {
            int v = poly->indices[i];
            int p = poly->indices[i == 0 ? n - 1 : i - 1];
            int w = poly->indices[i == n - 1 ? 0 : i + 1];
            if (v < 0 || v >= pointCount || p < 0 || p >= pointCount || w < 0 || w >= pointCount)
                continue;
            const Vec3 &V = PointPool[v];
            Vec3 normal = vecCross(vecSub(V, PointPool[p]), vecSub(PointPool[w], V));
            double length = vecLength(normal);
            if (length == 0)
                continue;
            normal = vecScale(normal, 1.0 / length);
            if (!NormalPool[v]) {
                NormalPool[v] = allocVertexNormal();
                if (!NormalPool[v])
                    continue;
            }
            if (corners[v] == 0)
                *NormalPool[v] = normal;
            else
                *NormalPool[v] = vecAdd(*NormalPool[v], normal);
            corners[v]++;
        }
    }
    for (int v = 0; v < pointCount; v++) {
        if (corners[v] == 0 || !NormalPool[v])
            continue;
        Vec3 normal = vecScale(*NormalPool[v], 1.0 / corners[v]);
        double length = vecLength(normal);
        if (length > 0) {
            *NormalPool[v] = vecScale(normal, 1.0 / length);
        } else {
            freeVertexNormal(NormalPool[v]);
            NormalPool[v] = nullptr;
        }
    }
    free(corners);
}
