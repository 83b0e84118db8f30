// Placeholders: the start-up package file is written elsewhere; the scene's
// constructors are weak so that the real ones replace them.
#include <stdlib.h>

#include "link/link.h"
#include "scene/scene.h"

int writeStartupPackage(const char *) { return 0; }

__attribute__((weak)) int addPoint(double x, double y, double z)
{
    if (pointCount == pointCapacity) {
        int capacity = pointCapacity ? pointCapacity * 2 : POINT_POOL_START;
        Vec3 *pool = (Vec3 *)realloc(PointPool, capacity * sizeof(Vec3));
        if (!pool)
            exit(1);
        PointPool = pool;
        pointCapacity = capacity;
    }
    PointPool[pointCount] = {x, y, z};
    return pointCount++;
}

__attribute__((weak)) LinePolyList *addPrimitive(LinePolyList *head, int type, int *indices,
                                                 int n, double r, double g, double b)
{
    LinePolyList *node = (LinePolyList *)calloc(1, sizeof *node);
    if (!node)
        return head;
    node->indices = (int *)malloc(n * sizeof(int));
    for (int i = 0; i < n; i++)
        node->indices[i] = indices[i];
    node->count = n;
    node->type = (int16_t)type;
    node->color = {r, g, b};
    node->colorClass = -1;
    node->next = head;
    if (head)
        head->prev = node;
    return node;
}

__attribute__((weak)) Mesh *newMesh(Mesh *head, int, int, const Vec3 *, const Vec3 *, int, int,
                                    const Vec3 *)
{
    return head;
}

