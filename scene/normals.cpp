// Vertex normals of the polygon list: per vertex the normalised mean of the
// unit normals of its polygon corners.
//
// A load only owes them (sceneLoaded): a flat-shaded scene never reads them,
// and on a big surface they are a record and a pointer per vertex.
// Every reader of NormalPool, and everything that changes what they are made
// of (the points, the polygon list, NormalPool itself), calls
// ensureVertexNormals first, so the run owed sees the scene as it was when
// the load ended.
#include <stdlib.h>

#include "scene/scene_internal.h"

int vertexNormalsOwed = 0;

void ensureVertexNormals()
{
    if (!vertexNormalsOwed)
        return;
    vertexNormalsOwed = 0;
    computeVertexNormals(polygonList);
}

void computeVertexNormals(LinePolyList *list)
{
    ensureVertexNormals();  // the run owed comes first, as it would have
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
            Vec3 normal = vcross(vsub(V, PointPool[p]), vsub(PointPool[w], V));
            double length = vlength(normal);
            if (length == 0)
                continue;
            normal = vscale(normal, 1.0 / length);
            if (!NormalPool[v]) {
                NormalPool[v] = allocVertexNormal();
                if (!NormalPool[v])
                    continue;
            }
            if (corners[v] == 0)
                *NormalPool[v] = normal;
            else
                *NormalPool[v] = vadd(*NormalPool[v], normal);
            corners[v]++;
        }
    }
    for (int v = 0; v < pointCount; v++) {
        if (corners[v] == 0 || !NormalPool[v])
            continue;
        Vec3 normal = vscale(*NormalPool[v], 1.0 / corners[v]);
        double length = vlength(normal);
        if (length > 0) {
            *NormalPool[v] = vscale(normal, 1.0 / length);
        } else {
            freeVertexNormal(NormalPool[v]);
            NormalPool[v] = nullptr;
        }
    }
    free(corners);
}
