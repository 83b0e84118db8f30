// The point store: vertex and normal pools, the point octree, the primitive
// lists and the release of the whole scene.
//
// The octree is never rebalanced, so a sorted input makes it very deep. Two
// private aids keep addPoint fast without changing any result:
//  - an exact-coordinate hash in front of the octree search. An exact duplicate
//    of a stored vertex always lies on its own search path, and the vertex it
//    duplicates was stored only because nothing above it on that path matched,
//    so the search would return exactly the hashed index;
//  - every node knows its parent and the box of points whose search passes
//    through it. A search may start at the lowest node whose box holds the
//    point (found by climbing from the node inserted last), provided the point
//    is at least POINT_EPSILON away from that box's walls: then no node above
//    can be within the tolerance, and the result equals a search from the root.
// Both aids read the stored coordinates, so moving vertices in place turns
// them off (pointsMovedInPlace) until the scene is freed.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene_internal.h"

Vec3 *PointPool = NULL;
Vec3 **NormalPool = NULL;
int pointCount = 0;
int pointCapacity = 0;
PointOctreeNode *pointOctree = NULL;
Vec3 boundingBoxMin = {0, 0, 0}, boundingBoxMax = {0, 0, 0};

ScenePoint *pointList = NULL;
LinePolyList *lineList = NULL;
LinePolyList *polygonList = NULL;
Mesh *meshList = NULL;
Texture2D *textureList = NULL;
TextureMapping *sceneMapping = NULL;
int nextMeshId = 2;
int nextTextureId = 1;
int centerTriangulation = 0;

namespace {

// Every node is allocated as an OctreeCell; the public node comes first, so
// freeing the node pointer releases the whole cell.
struct OctreeCell {
    PointOctreeNode node;
    OctreeCell *parent;
    double lo[3];  // a point passes through this node when lo < c <= hi
    double hi[3];
    unsigned bounded;  // bit a: lo[a] holds, bit a + 3: hi[a] holds
};

}  // namespace

static int poolAllocated = 0;              // real entries behind both pools
static OctreeCell **cellOfPoint = NULL;    // vertex index -> its node
static int *exactHash = NULL;              // vertex indices, -1 empty
static size_t exactHashMask = 0;
static size_t exactHashUsed = 0;
static OctreeCell *lastInserted = NULL;
static int coordinatesMoved = 0;           // set by pointsMovedInPlace

static OctreeCell *cellOf(PointOctreeNode *node) { return reinterpret_cast<OctreeCell *>(node); }

static void panicPool(const char *which) {
    fprintf(stderr, "Panic ... failed to reallocate %s.\n", which);
    exit(1);
}

// ---------------------------------------------------------------------------
// Pools

static void reservePools(int entries) {
    if (entries <= poolAllocated)
        return;
    int target = poolAllocated > 0 ? poolAllocated : POINT_POOL_START;
    while (target < entries)
        target = target > INT32_MAX / 2 ? entries : target * 2;

    Vec3 *points = static_cast<Vec3 *>(realloc(PointPool, (size_t)target * sizeof(Vec3)));
    if (!points)
        panicPool("PointPool");
    PointPool = points;
    memset(PointPool + poolAllocated, 0, (size_t)(target - poolAllocated) * sizeof(Vec3));

    Vec3 **normals = static_cast<Vec3 **>(realloc(NormalPool, (size_t)target * sizeof(Vec3 *)));
    if (!normals)
        panicPool("NormalPool");
    NormalPool = normals;
    memset(NormalPool + poolAllocated, 0, (size_t)(target - poolAllocated) * sizeof(Vec3 *));

    OctreeCell **cells =
        static_cast<OctreeCell **>(realloc(cellOfPoint, (size_t)target * sizeof(OctreeCell *)));
    if (!cells)
        panicPool("PointPool");
    cellOfPoint = cells;
    memset(cellOfPoint + poolAllocated, 0,
           (size_t)(target - poolAllocated) * sizeof(OctreeCell *));
    poolAllocated = target;
}

// ---------------------------------------------------------------------------
// Exact-coordinate hash

static uint64_t coordinateBits(double v) {
    v += 0.0;  // -0.0 and 0.0 compare equal: give them one key
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

static size_t hashCoordinates(double x, double y, double z) {
    uint64_t h = coordinateBits(x) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ coordinateBits(y);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) ^ coordinateBits(z);
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    return (size_t)h;
}

static void dropExactHash() {
    free(exactHash);
    exactHash = NULL;
    exactHashMask = 0;
    exactHashUsed = 0;
}

static int lookupExact(double x, double y, double z) {
    if (!exactHash)
        return -1;
    for (size_t slot = hashCoordinates(x, y, z) & exactHashMask;; slot = (slot + 1) & exactHashMask) {
        int index = exactHash[slot];
        if (index < 0)
            return -1;
        const Vec3 &p = PointPool[index];
        if (p.x == x && p.y == y && p.z == z)
            return index;
    }
}

static void placeExact(int *table, size_t mask, int index) {
    const Vec3 &p = PointPool[index];
    size_t slot = hashCoordinates(p.x, p.y, p.z) & mask;
    while (table[slot] >= 0)
        slot = (slot + 1) & mask;
    table[slot] = index;
}

// A vertex left out of the hash (no memory to grow it) is still found by the
// octree search; only the shortcut is lost.
static void rememberExact(int index) {
    if (!exactHash || (exactHashUsed + 1) * 2 > exactHashMask + 1) {
        size_t size = exactHash ? (exactHashMask + 1) * 2 : 16384;
        int *table = static_cast<int *>(malloc(size * sizeof(int)));
        if (!table)
            return;
        memset(table, 0xff, size * sizeof(int));
        if (exactHash)
            for (size_t i = 0; i <= exactHashMask; i++)
                if (exactHash[i] >= 0)
                    placeExact(table, size - 1, exactHash[i]);
        free(exactHash);
        exactHash = table;
        exactHashMask = size - 1;
    }
    placeExact(exactHash, exactHashMask, index);
    exactHashUsed++;
}

// ---------------------------------------------------------------------------
// Octree

static int childCode(const Vec3 &q, const Vec3 &p) {
    return (q.x > p.x ? 1 : 0) | (q.y > p.y ? 2 : 0) | (q.z > p.z ? 4 : 0);
}

static double absoluteDistance(const Vec3 &q, const Vec3 &p) {
    return fabs(q.x - p.x) + fabs(q.y - p.y) + fabs(q.z - p.z);
}

static OctreeCell *newCell(int index, OctreeCell *parent, int code) {
    OctreeCell *cell = static_cast<OctreeCell *>(calloc(1, sizeof(OctreeCell)));
    if (!cell) {
        fprintf(stderr, "Panic ... failed to allocate a point octree node.\n");
        exit(1);
    }
    cell->node.pointIndex = index;
    cell->parent = parent;
    if (parent) {
        const Vec3 &p = PointPool[parent->node.pointIndex];
        const double pc[3] = {p.x, p.y, p.z};
        cell->bounded = parent->bounded;
        for (int a = 0; a < 3; a++) {
            cell->lo[a] = parent->lo[a];
            cell->hi[a] = parent->hi[a];
            if (code & (1 << a)) {
                cell->lo[a] = pc[a];
                cell->bounded |= 1u << a;
            } else {
                cell->hi[a] = pc[a];
                cell->bounded |= 8u << a;
            }
        }
        parent->node.child[code] = &cell->node;
    }
    if (index >= 0 && index < poolAllocated)
        cellOfPoint[index] = cell;
    return cell;
}

// True when a search for q passes through cell and no node above it can lie
// within POINT_EPSILON of q (the walls of the box are at least that far, summed
// the way the search sums its distances).
static bool searchMayStartAt(const OctreeCell *cell, const Vec3 &q) {
    const double qc[3] = {q.x, q.y, q.z};
    double wall[3];
    for (int a = 0; a < 3; a++) {
        double d = HUGE_VAL;
        if (cell->bounded & (1u << a)) {
            if (!(qc[a] > cell->lo[a]))
                return false;
            d = qc[a] - cell->lo[a];
        }
        if (cell->bounded & (8u << a)) {
            if (qc[a] > cell->hi[a])
                return false;
            double e = cell->hi[a] - qc[a];
            if (e < d)
                d = e;
        }
        wall[a] = d;
    }
    return wall[0] + wall[1] + wall[2] >= POINT_EPSILON;
}

static bool isFinitePoint(double x, double y, double z) {
    return isfinite(x) && isfinite(y) && isfinite(z);
}

PointOctreeNode *insertOctreePoint(int index, PointOctreeNode *root) {
    if (index < 0 || index >= pointCount)
        return root;
    const Vec3 &q = PointPool[index];
    if (!root)
        return &newCell(index, NULL, 0)->node;
    PointOctreeNode *node = root;
    for (;;) {
        int code = childCode(q, PointPool[node->pointIndex]);
        if (!node->child[code]) {
            newCell(index, cellOf(node), code);
            return root;
        }
        node = node->child[code];
    }
}

int freeOctree(PointOctreeNode *node) {
    if (!node)
        return 0;
    // The pending nodes are chained through their parent links, which are
    // not needed any more: no recursion and no extra memory, however deep.
    OctreeCell *pending = cellOf(node);
    pending->parent = NULL;
    while (pending) {
        OctreeCell *cell = pending;
        pending = cell->parent;
        for (int k = 0; k < 8; k++) {
            if (cell->node.child[k]) {
                OctreeCell *child = cellOf(cell->node.child[k]);
                child->parent = pending;
                pending = child;
            }
        }
        int index = cell->node.pointIndex;
        if (index >= 0 && index < poolAllocated && cellOfPoint[index] == cell)
            cellOfPoint[index] = NULL;
        if (cell == lastInserted)
            lastInserted = NULL;
        free(cell->node.links);
        free(cell);
    }
    // Nodes are gone: the shortcuts can no longer promise the search's answer.
    dropExactHash();
    if (node != pointOctree)
        coordinatesMoved = 1;
    return 0;
}

PointOctreeNode *octreeFirstPostOrder(PointOctreeNode *start) {
    PointOctreeNode *node = start;
    if (!node)
        return NULL;
    for (;;) {
        PointOctreeNode *next = NULL;
        for (int k = 0; k < 8 && !next; k++)
            next = node->child[k];
        if (!next)
            return node;
        node = next;
    }
}

PointOctreeNode *octreeNextPostOrder(PointOctreeNode *start, PointOctreeNode *current) {
    if (!current || current == start)
        return NULL;
    OctreeCell *parent = cellOf(current)->parent;
    if (!parent)
        return NULL;
    int k = 0;
    while (k < 8 && parent->node.child[k] != current)
        k++;
    for (k++; k < 8; k++)
        if (parent->node.child[k])
            return octreeFirstPostOrder(parent->node.child[k]);
    return &parent->node;
}

void clearVertexLinks(PointOctreeNode *node) {
    for (PointOctreeNode *n = octreeFirstPostOrder(node); n; n = octreeNextPostOrder(node, n)) {
        free(n->links);
        n->links = NULL;
        n->linkCount = 0;
    }
}

static PointOctreeNode *findVertexNode(PointOctreeNode *root, int index) {
    if (!root || index < 0 || index >= pointCount)
        return NULL;
    if (!coordinatesMoved && root == pointOctree && index < poolAllocated && cellOfPoint[index])
        return &cellOfPoint[index]->node;
    const Vec3 &q = PointPool[index];
    for (PointOctreeNode *node = root; node;) {
        if (node->pointIndex == index)
            return node;
        node = node->child[childCode(q, PointPool[node->pointIndex])];
    }
    return NULL;
}

// The links array always has room for the next power of two of linkCount
// entries, so linking is amortised constant time.
static int linkRoom(int count) {
    int room = 1;
    while (room < count)
        room *= 2;
    return room;
}

int linkPolygonToVertex(PointOctreeNode *root, LinePolyList *polygon, int index) {
    PointOctreeNode *node = findVertexNode(root, index);
    if (!node)
        return -1;
    if (!node->links || node->linkCount <= 0) {
        LinePolyList **links = static_cast<LinePolyList **>(malloc(sizeof(LinePolyList *)));
        if (!links) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        free(node->links);
        node->links = links;
        node->linkCount = 0;
    } else if (node->linkCount == linkRoom(node->linkCount)) {
        if (node->linkCount > INT32_MAX / 2) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        LinePolyList **links = static_cast<LinePolyList **>(
            realloc(node->links, (size_t)node->linkCount * 2 * sizeof(LinePolyList *)));
        if (!links) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        node->links = links;
    }
    node->links[node->linkCount++] = polygon;
    return index;
}

int unlinkPolygonFromVertex(PointOctreeNode *root, LinePolyList *polygon, int index) {
    PointOctreeNode *node = findVertexNode(root, index);
    if (!node)
        return -1;
    if (!node->links)
        return index;
    int at = 0;
    while (at < node->linkCount && node->links[at] != polygon)
        at++;
    if (at == node->linkCount) {
        fprintf(stderr, "Can't find the polygon in tree.\n");
        return index;
    }
    memmove(node->links + at, node->links + at + 1,
            (size_t)(node->linkCount - at - 1) * sizeof(LinePolyList *));
    node->linkCount--;
    if (node->linkCount == 0) {
        free(node->links);
        node->links = NULL;
    } else if (node->linkCount == linkRoom(node->linkCount)) {
        // A failed shrink keeps the larger array, which is still safe.
        LinePolyList **links = static_cast<LinePolyList **>(
            realloc(node->links, (size_t)node->linkCount * sizeof(LinePolyList *)));
        if (!links) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        node->links = links;
    }
    return index;
}

// ---------------------------------------------------------------------------
// addPoint

void pointsMovedInPlace() {
    coordinatesMoved = 1;
    dropExactHash();
}

int addPoint(double x, double y, double z) {
    if (!PointPool) {
        reservePools(POINT_POOL_START);
        pointCount = 0;
        pointCapacity = POINT_POOL_START;
    }
    const Vec3 q = {x, y, z};
    const bool shortcuts = !coordinatesMoved && isFinitePoint(x, y, z);
    if (shortcuts) {
        int known = lookupExact(x, y, z);
        if (known >= 0)
            return known;
    }

    PointOctreeNode *node = pointOctree;
    if (shortcuts && lastInserted) {
        OctreeCell *start = lastInserted;
        while (start->parent && !searchMayStartAt(start, q))
            start = start->parent;
        node = &start->node;
    }
    OctreeCell *parent = NULL;
    int code = 0;
    while (node) {
        const Vec3 &p = PointPool[node->pointIndex];
        if (absoluteDistance(q, p) < POINT_EPSILON)
            return node->pointIndex;
        code = childCode(q, p);
        parent = cellOf(node);
        node = node->child[code];
    }

    if (pointCount == pointCapacity) {
        if (pointCapacity > INT32_MAX - POINT_POOL_GROWTH)
            panicPool("PointPool");
        reservePools(pointCapacity + POINT_POOL_GROWTH);
        pointCapacity += POINT_POOL_GROWTH;
    }
    int index = pointCount;
    PointPool[index] = q;
    pointCount++;
    OctreeCell *cell = newCell(index, parent, code);
    if (!parent)
        pointOctree = &cell->node;
    lastInserted = cell;
    if (shortcuts)
        rememberExact(index);

    if (x < boundingBoxMin.x) boundingBoxMin.x = x;
    if (x > boundingBoxMax.x) boundingBoxMax.x = x;
    if (y < boundingBoxMin.y) boundingBoxMin.y = y;
    if (y > boundingBoxMax.y) boundingBoxMax.y = y;
    if (z < boundingBoxMin.z) boundingBoxMin.z = z;
    if (z > boundingBoxMax.z) boundingBoxMax.z = z;
    return index;
}

// ---------------------------------------------------------------------------
// Primitive lists

static void panicLinePolyList() {
    fprintf(stderr, "Panic ... can't allocate memory for LinePolyList.");
}

void freeLinePolyNode(LinePolyList *node) {
    if (!node)
        return;
    free(node->indices);
    free(node->texCoords);
    free(node);
}

// A new head node holding indices with neighbouring repeats dropped.
static LinePolyList *pushNode(LinePolyList *head, int type, const int *indices, int n, double r,
                              double g, double b) {
    LinePolyList *node = static_cast<LinePolyList *>(calloc(1, sizeof(LinePolyList)));
    int *kept = static_cast<int *>(malloc((size_t)n * sizeof(int)));
    if (!node || !kept) {
        free(node);
        free(kept);
        panicLinePolyList();
        return head;
    }
    int count = 0;
    kept[count++] = indices[0];
    for (int k = 1; k < n; k++)
        if (indices[k] != indices[k - 1])
            kept[count++] = indices[k];
    node->type = (int16_t)type;
    node->color = Vec3{r, g, b};
    node->colorClass = -1;
    node->indices = kept;
    node->indexCapacity = n;
    node->count = count;
    node->next = head;
    if (head)
        head->prev = node;
    return node;
}

static LinePolyList *joinLine(LinePolyList *head, const int *indices, int n) {
    int room = head->indexCapacity > head->count ? head->indexCapacity : head->count;
    if ((int64_t)head->count + n - 1 > INT32_MAX / 2) {
        panicLinePolyList();
        return head;
    }
    int needed = head->count + n - 1;
    if (needed > room) {
        int grown = room * 2 > needed ? room * 2 : needed;
        int *more = static_cast<int *>(realloc(head->indices, (size_t)grown * sizeof(int)));
        if (!more) {
            panicLinePolyList();
            return head;
        }
        head->indices = more;
        head->indexCapacity = grown;
    }
    memcpy(head->indices + head->count, indices + 1, (size_t)(n - 1) * sizeof(int));
    head->count = needed;
    return head;
}

LinePolyList *addPrimitive(LinePolyList *head, int type, int *indices, int n, double r, double g,
                           double b) {
    if (!indices || n < 1 || (type != PRIM_LINE && type != PRIM_POLYGON))
        return head;
    for (int k = 0; k < n; k++)
        if (indices[k] < 0 || indices[k] >= pointCount)
            return head;  // the scene never holds an index to no vertex

    if (head && type == PRIM_LINE && head->type == PRIM_LINE && head->count > 0 &&
        head->indices[head->count - 1] == indices[0])
        return joinLine(head, indices, n);

    if (type == PRIM_POLYGON && n > 3) {
        if (centerTriangulation) {
            Vec3 sum = {0, 0, 0};
            for (int k = 0; k < n; k++)
                sum = vecAdd(sum, PointPool[indices[k]]);
            int m = addPoint(sum.x / n, sum.y / n, sum.z / n);
            for (int k = 1; k <= n; k++) {
                int triangle[3] = {m, indices[k - 1], indices[k % n]};
                head = pushNode(head, PRIM_POLYGON, triangle, 3, r, g, b);
            }
            return head;
        }
        // A fan from the first vertex; the caller's array is left as it was.
        for (int i = 1; i + 1 < n; i++) {
            int triangle[3] = {indices[0], indices[i], indices[i + 1]};
            head = pushNode(head, PRIM_POLYGON, triangle, 3, r, g, b);
        }
        return head;
    }
    return pushNode(head, type, indices, n, r, g, b);
}

// ---------------------------------------------------------------------------
// freeScene

static void freeMappingRecord(TextureMapping *mapping) {
    if (!mapping)
        return;
    free(mapping->move);
    free(mapping->axis);
    free(mapping->scale);
    free(mapping);
}

static void freeList(LinePolyList *list) {
    while (list) {
        LinePolyList *next = list->next;
        freeLinePolyNode(list);
        list = next;
    }
}

void freeScene() {
    free(PointPool);
    PointPool = NULL;
    if (NormalPool) {
        for (int i = 0; i < pointCount; i++)
            free(NormalPool[i]);
        free(NormalPool);
    }
    NormalPool = NULL;
    pointCount = 0;
    pointCapacity = 0;

    while (pointList) {
        ScenePoint *next = pointList->next;
        free(pointList);
        pointList = next;
    }

    freeOctree(pointOctree);
    pointOctree = NULL;
    free(cellOfPoint);
    cellOfPoint = NULL;
    poolAllocated = 0;
    lastInserted = NULL;
    dropExactHash();
    coordinatesMoved = 0;

    freeList(lineList);
    lineList = NULL;
    freeList(polygonList);
    polygonList = NULL;

    while (meshList) {
        Mesh *next = meshList->next;
        free(meshList->colors);
        freeMappingRecord(meshList->mapping);
        free(meshList->vertices);
        free(meshList->normals);
        free(meshList->texCoords);
        free(meshList->gridIndex);
        free(meshList);
        meshList = next;
    }

    textureList = freeTextures(textureList);

    freeMappingRecord(sceneMapping);
    sceneMapping = NULL;
}
