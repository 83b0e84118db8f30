// Polygon reduction by vertex decimation: a vertex whose surrounding
// triangles are flat within a tolerance is taken out and its hole closed with
// fewer triangles.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene_internal.h"

static int countPolygons(const LinePolyList *list)
{
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

// Distance of vertex a from the line through vertices b and c, found as the parallelogram area
// |(A-B)×(C-B)| over the base |C-B|. For A (0,1,0), B at the origin and C (2,0,0), the cross
// product is (0,0,-2), so the distance is 2 / 2 = 1.
double pointLineDistance(int a, int b, int c)
{
    const Vec3 A = PointPool[a], B = PointPool[b], C = PointPool[c];
    double base = vlength(vsub(C, B));
    if (base == 0)
        return vlength(vsub(A, B));  // no line: the distance to its one point
    return vlength(vcross(vsub(A, B), vsub(C, B))) / base;
}

// Fits a plane n·X + d = 0 through the centroid of the m ring vertices. n is the normalised sum of
// the unit corner normals at ring[1] .. ring[m-1], each taken from the edges into and out of that
// corner, with the ring wrapping back to ring[0]. Degenerate corners add nothing, and an all-zero
// sum stays zero.
void averagePlane(Vec3 *normal, double *d, const int *ring, int m)
{
    Vec3 centroid = {0, 0, 0};
    for (int i = 0; i < m; i++)
        centroid = vadd(centroid, PointPool[ring[i]]);
    if (m > 0)
        centroid = vscale(centroid, 1.0 / m);
    Vec3 sum = {0, 0, 0};
    for (int i = 1; i < m; i++) {
        const Vec3 P = PointPool[ring[i - 1]], Q = PointPool[ring[i]];
        const Vec3 R = PointPool[ring[i + 1 < m ? i + 1 : 0]];
        Vec3 corner = vcross(vsub(Q, P), vsub(R, Q));
        double length = vlength(corner);
        if (length != 0)
            corner = vscale(corner, 1.0 / length);
        sum = vadd(sum, corner);
    }
    double length = vlength(sum);
    if (length != 0)
        sum = vscale(sum, 1.0 / length);
    *normal = sum;
    *d = -vdot(sum, centroid);
}

// Closes a ring of m vertices with m - 2 triangles fanned from ring[m-1], all in colour (r, g, b);
// for m = 5 they are (r4, r0, r1), (r4, r1, r2) and (r2, r3, r4). It returns null, freeing what
// was built, when addPrimitive refused any triangle or when any triangle's unit normal has a dot
// product with normal that is 0.25 or less or not a number.
LinePolyList *retriangulateRing(int *ring, int m, const Vec3 *normal, double r, double g, double b)
{
    if (!ring || m < 3)
        return nullptr;
    LinePolyList *list = nullptr;
    int made = 0;
    for (int start = 0; start + 3 <= m; start++) {
        int triangle[3];
        if (m - start > 3) {
            triangle[0] = ring[m - 1];
            triangle[1] = ring[start];
            triangle[2] = ring[start + 1];
        } else {
            triangle[0] = ring[start];
            triangle[1] = ring[start + 1];
            triangle[2] = ring[start + 2];
        }
        // A refused triangle leaves the head unchanged, which is how refusals are counted.
        LinePolyList *head = addPrimitive(list, PRIM_POLYGON, triangle, 3, r, g, b);
        if (head != list)
            made++;
        list = head;
    }
    bool acceptable = made == m - 2;
    for (LinePolyList *t = list; t && acceptable; t = t->next) {
        if (t->count != 3) {
            acceptable = false;
            break;
        }
        const Vec3 P = PointPool[t->indices[0]], Q = PointPool[t->indices[1]],
                   R = PointPool[t->indices[2]];
        Vec3 n = vcross(vsub(Q, P), vsub(R, Q));
        double length = vlength(n);
        if (length != 0)
            n = vscale(n, 1.0 / length);
        if (!(vdot(n, *normal) > 0.25))
            acceptable = false;
    }
    if (!acceptable) {
        freeLinePolyNodes(list);
        return nullptr;
    }
    return list;
}

// Moves every index and texture coordinate one place towards the front, with the first going last,
// so the cycle and with it the facing stay the same; count must be at least 1.
static void rotateLeft(LinePolyList *poly)
{
    const int n = poly->count;
    int first = poly->indices[0];
    memmove(poly->indices, poly->indices + 1, static_cast<size_t>(n - 1) * sizeof(int));
    poly->indices[n - 1] = first;
    if (poly->texCoords) {
        Vec3 firstCoord = poly->texCoords[0];
        memmove(poly->texCoords, poly->texCoords + 1, static_cast<size_t>(n - 1) * sizeof(Vec3));
        poly->texCoords[n - 1] = firstCoord;
    }
}

// Takes poly out of its doubly linked list and moves polygonList on when poly was its head; poly's
// own prev and next are left as they were.
static void unlinkFromList(LinePolyList *poly)
{
    if (poly->prev)
        poly->prev->next = poly->next;
    else if (polygonList == poly)
        polygonList = poly->next;
    if (poly->next)
        poly->next->prev = poly->prev;
}

// True when the ring closes a simple hole: no vertex twice, and not v.
static bool ringIsSimple(const int *ring, int m, int v)
{
    for (int i = 0; i < m; i++) {
        if (ring[i] == v)
            return false;
        for (int j = i + 1; j < m; j++)
            if (ring[i] == ring[j])
                return false;
    }
    return true;
}

// Tries to remove the vertex of node. Its k triangles are ordered into a chain around it, and
// their outer vertices form a ring. When that ring is simple and flat within tolerance, it is
// closed again by retriangulateRing. Any failed test returns with the mesh unchanged.
static void decimateAt(double tolerance, PointOctreeNode *root, PointOctreeNode *node)
{
    const int k = node->linkCount;
    const int v = node->pointIndex;
    if (k < 3 || !node->links)
        return;
    LinePolyList **fan = node->links;
    // Every polygon must be a triangle: the fan needs a first, second and
    // third vertex of each, and removing a longer polygon would lose area.
    for (int i = 0; i < k; i++)
        if (fan[i]->count != 3)
            return;

    bool usable = true;
    for (int i = 0; i < k; i++) {
        LinePolyList *poly = fan[i];
        // After this, each triangle reads (a, v, b), so a and b are the neighbours before and
        // after v in its own winding.
        for (int turns = 0; turns < poly->count && poly->indices[1] != v; turns++)
            rotateLeft(poly);
        if (poly->indices[1] != v)
            usable = false;
    }
    // Orders the fan so that each triangle starts where the one before it ended, beginning from
    // fan[0]; a missing link makes the vertex unusable.
    for (int i = 1; i < k && usable; i++) {
        const int wanted = fan[i - 1]->indices[2];
        if (fan[i]->indices[0] == wanted)
            continue;
        int j = i + 1;
        while (j < k && fan[j]->indices[0] != wanted)
            j++;
        if (j == k) {
            usable = false;
        } else {
            LinePolyList *t = fan[i];
            fan[i] = fan[j];
            fan[j] = t;
        }
    }
    const int first = fan[0]->indices[0], last = fan[k - 1]->indices[2];
    // Equal ends mean the triangles go all the way round v. Otherwise v lies on a border and may
    // go only if it sits within tolerance of the straight line between the two ends, so the
    // outline is kept.
    const bool open = first != last;
    if (open && !(pointLineDistance(v, first, last) < tolerance))
        return;
    if (!usable)
        return;

    // An open fan of k triangles touches k + 1 ring vertices, a closed one k.
    const int m = open ? k + 1 : k;
    int *ring = static_cast<int *>(malloc(static_cast<size_t>(m) * sizeof(int)));
    if (!ring)
        return;
    for (int i = 0; i < k; i++)
        ring[i] = fan[i]->indices[0];
    if (open)
        ring[k] = last;
    // Reversing makes the ring run the way the removed triangles wound around v, so the new
    // triangles face the same way.
    for (int i = 0, j = m - 1; i < j; i++, j--) {
        int t = ring[i];
        ring[i] = ring[j];
        ring[j] = t;
    }
    if (!ringIsSimple(ring, m, v)) {
        free(ring);
        return;
    }

    Vec3 normal;
    double d;
    averagePlane(&normal, &d, ring, m);
    double spread = 0;
    for (int i = 0; i < m; i++)
        spread += fabs(vdot(normal, PointPool[ring[i]]) + d);
    // The mean distance of the ring from its plane, plus the distance of v from that plane, must
    // together stay within tolerance.
    double flatness = fabs(vdot(normal, PointPool[v]) + d) + spread / m;
    LinePolyList *patch =
        flatness <= tolerance ? retriangulateRing(ring, m, &normal, 1, 1, 1) : nullptr;
    free(ring);
    if (!patch)
        return;

    LinePolyList *tail = patch;
    for (LinePolyList *t = patch; t; t = t->next) {
        for (int i = 0; i < t->count; i++)
            linkPolygonToVertex(root, t, t->indices[i]);
        tail = t;
    }
    // The new triangles go to the front of polygonList and into the vertex links before the old
    // ones leave.
    tail->next = polygonList;
    if (polygonList)
        polygonList->prev = tail;
    polygonList = patch;

    // The old triangles leave the link lists of their other two vertices before they are freed, so
    // no list keeps a pointer to them; the list of v is dropped whole by releaseVertexLinks.
    for (int i = 0; i < k; i++) {
        unlinkPolygonFromVertex(root, fan[i], fan[i]->indices[0]);
        unlinkPolygonFromVertex(root, fan[i], fan[i]->indices[2]);
    }
    for (int i = 0; i < k; i++) {
        unlinkFromList(fan[i]);
        freeLinePolyNode(fan[i]);
    }
    releaseVertexLinks(node);
}

void decimateVertices(double tolerance, PointOctreeNode *root, PointOctreeNode *node)
{
    // Owed normals must be computed before the mesh changes, and the octree must be complete
    // before it is walked directly.
    ensureVertexNormals();
    completePointOctree();
    // Post-order without recursion: the tree can be as deep as it has nodes.
    for (PointOctreeNode *n = octreeFirstPostOrder(node); n; n = octreeNextPostOrder(node, n))
        decimateAt(tolerance, root, n);
}

// Returns 0 without any pass when root is null or maxIterations is not positive.
int reducePolygons(int maxIterations, double tolerance, PointOctreeNode *root)
{
    ensureVertexNormals();
    completePointOctree();
    const int before = countPolygons(polygonList);
    int count = before;
    // Each pass links polygons to their vertices, decimates every vertex once in post-order and
    // then drops the links again.
    for (int pass = 0; pass < maxIterations && root; pass++) {
        linkPolygonLists(root, polygonList);
        decimateVertices(tolerance, root, root);
        clearVertexLinks(root);
        int now = countPolygons(polygonList);
        // A removal turns k triangles into k - 2 (closed fan) or k - 1 (open fan), so a pass that
        // leaves the count unchanged removed nothing, and a further pass over the same state would
        // find nothing either.
        bool changed = now != count;
        count = now;
        if (!changed)
            break;
    }
    computeVertexNormals(polygonList);
    // The number of polygons removed overall; normals are recomputed first because vertices lost
    // and gained polygons.
    return before - count;
}
