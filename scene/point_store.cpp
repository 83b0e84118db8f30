// The point store: vertex and normal pools, the point octree, the primitive
// lists and the release of the whole scene.
//
// The octree is never rebalanced, and its paths are long chains of cache
// misses for a big surface. The store keeps every answer of the octree search
// while walking it far less:
//  - A bucket hash over small cells (far larger than POINT_EPSILON) finds every
//    stored vertex near a new point. An exact duplicate of a stored vertex is
//    always the search's answer: it lies on its own search path, and nothing
//    above it there is within the tolerance, or it would not have been
//    stored. A point with no stored vertex within the tolerance in any
//    coordinate is new whatever the tree holds. Only a point near, but not
//    equal to, a stored vertex needs the search itself.
//  - New vertices therefore wait, in index order, to be put into the octree
//    until something needs the tree (the search above, the link operations,
//    reduction, completePointOctree). Putting them in then, in the same order,
//    gives exactly the tree that inserting each at once would have built.
//  - Every node knows its parent and the box of points whose path passes
//    through it, so an insertion starts at the lowest node, above the one
//    inserted last, whose box holds the point. A search may start there too
//    when the point also lies at least POINT_EPSILON from the box's walls: no
//    node above can then be within the tolerance.
// The hash reads stored coordinates, so moving vertices in place turns these
// shortcuts off (pointsWillMove) until the scene is freed. Between loads it
// is not kept (sceneLoaded): the next addPoint puts the stored vertices back
// into it, in index order, which gives the very buckets and chains it had.
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "scene/scene_internal.h"
#include "scene/scene_memory.h"

Vec3 *PointPool = nullptr;
Vec3 **NormalPool = nullptr;
int pointCount = 0;
int pointCapacity = 0;
PointOctreeNode *pointOctree = nullptr;
Vec3 boundingBoxMin = {0, 0, 0}, boundingBoxMax = {0, 0, 0};

ScenePoint *pointList = nullptr;
LinePolyList *lineList = nullptr;
LinePolyList *polygonList = nullptr;
Mesh *meshList = nullptr;
Texture2D *textureList = nullptr;
TextureMapping *sceneMapping = nullptr;
int nextMeshId = 2;
int nextTextureId = 1;
int centerTriangulation = 0;
char scriptInFile[256] = "";
char dxfInFile[256] = "";
char offInFile[256] = "";

namespace {

// Every node lives in an OctreeCell, which adds what the shortcuts need. Cells
// are carved from large blocks in insertion order, so the nodes a walk meets
// near the newest ones also lie near them in memory.
struct OctreeCell {
    PointOctreeNode node;
    Vec3 at;  // the vertex's coordinates when it was stored
    OctreeCell *parent;
    double lo[3];  // a point passes through this node when lo < c <= hi
    double hi[3];
    unsigned bounded;  // bit a: lo[a] holds, bit a + 3: hi[a] holds
    int depth;         // the root's is 0
};

struct CellBlock {
    CellBlock *next;
    int used;
    int capacity;
    OctreeCell *cells;  // right after the record
};

// A surface whose vertices all wait for their nodes has one node until
// something needs the tree: the first block is small.
const int FIRST_BLOCK_CELLS = 256;
const int BLOCK_CELLS = 49000;  // about 8 MB

}  // namespace

static int poolAllocated = 0;  // real entries behind both pools
// Vertex index -> its node; made when first asked for (a loaded surface
// whose vertices wait for their nodes does not need it), kept up to date
// from then on.
static OctreeCell **cellOfPoint = nullptr;
// Vertex index -> next vertex of its bucket; made with the buckets, for
// poolAllocated entries.
static int *bucketNext = nullptr;
static int *buckets = nullptr;  // first vertex of a bucket, -1 empty
static size_t bucketMask = 0;
static size_t bucketsUsed = 0;
static int bucketsValid = 0;  // every vertex below pointCount is in a bucket
// The buckets were let go between loads while valid: addPoint refills them
// from the stored vertices before it looks.
static int bucketsReleased = 0;
static int treeCount = 0;  // vertices below this index have their node
static OctreeCell *lastInserted = nullptr;
static CellBlock *cellBlocks = nullptr;
static int coordinatesMoved = 0;  // set by pointsWillMove

static OctreeCell *cellOf(PointOctreeNode *node) { return reinterpret_cast<OctreeCell *>(node); }

static void panicPool(const char *which)
{
    fprintf(stderr, "Panic ... failed to reallocate %s.\n", which);
    exit(1);
}

// ---------------------------------------------------------------------------
// Pools

// Large arrays grown by realloc are asked to live on huge pages where the
// system offers them on request, and are populated in one call where it does
// not: a big scene then costs a few hundred page faults, not 100000.

static void preferHugePages(void *memory, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + HUGE_PAGE - 1) &
                      ~static_cast<uintptr_t>(HUGE_PAGE - 1);
    uintptr_t end =
        (reinterpret_cast<uintptr_t>(memory) + bytes) & ~static_cast<uintptr_t>(HUGE_PAGE - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    // Whole pages inside the array only: the bytes around it belong to others.
    uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + 4095) & ~static_cast<uintptr_t>(4095);
    uintptr_t last = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~static_cast<uintptr_t>(4095);
    if (bytes >= HUGE_PAGE && last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#endif
    (void)memory;
    (void)bytes;
}

static void *growArray(void *array, size_t entrySize, int target, const char *which)
{
    void *grown = realloc(array, static_cast<size_t>(target) * entrySize);
    if (!grown)
        panicPool(which);
    preferHugePages(grown, static_cast<size_t>(target) * entrySize);
    memset(static_cast<char *>(grown) + static_cast<size_t>(poolAllocated) * entrySize, 0,
           static_cast<size_t>(target - poolAllocated) * entrySize);
    return grown;
}

// Most entries of NormalPool stay null until normals are computed, which a
// flat-shaded scene may never ask for: a fresh zeroed array whose untouched
// pages the system does not back, with only the set entries copied over,
// keeps it out of memory until then.
static Vec3 **growNormalPool(int target)
{
    Vec3 **grown = static_cast<Vec3 **>(calloc(static_cast<size_t>(target), sizeof(Vec3 *)));
    if (!grown)
        panicPool("NormalPool");
    if (NormalPool)
        for (int i = 0; i < poolAllocated; i++)
            if (NormalPool[i])
                grown[i] = NormalPool[i];
    free(NormalPool);
    return grown;
}

// The real allocation starts small and grows geometrically, as the points
// come; pointCapacity keeps its fixed steps and may run ahead of it.
static const int FIRST_POOL_ENTRIES = 256;

static void reservePools(int entries)
{
    if (entries <= poolAllocated)
        return;
    int target = poolAllocated > 0 ? poolAllocated : FIRST_POOL_ENTRIES;
    while (target < entries)
        target = target > INT32_MAX / 2 ? entries : target * 2;
    PointPool = static_cast<Vec3 *>(growArray(PointPool, sizeof(Vec3), target, "PointPool"));
    NormalPool = growNormalPool(target);
    if (cellOfPoint)
        cellOfPoint = static_cast<OctreeCell **>(
            growArray(cellOfPoint, sizeof(OctreeCell *), target, "PointPool"));
    if (bucketNext)
        bucketNext = static_cast<int *>(growArray(bucketNext, sizeof(int), target, "PointPool"));
    poolAllocated = target;
}

// ---------------------------------------------------------------------------
// Buckets of nearby vertices

// Cells of about 1.4e-6: two points within POINT_EPSILON lie in one cell or,
// near a wall, in neighbours. The odd scale and offset keep round coordinates
// (0, grid steps) away from the walls.
static const double BUCKET_SCALE = 734519.3;
static const double BUCKET_OFFSET = 0.3819;
static const double BUCKET_MARGIN = 0.01;  // of a cell; the tolerance is 0.0008 of one

static double bucketKey(double c) { return floor(c * BUCKET_SCALE + BUCKET_OFFSET) + 0.0; }

static uint64_t keyBits(double v)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

static size_t hashKey(double kx, double ky, double kz)
{
    uint64_t h = keyBits(kx) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ keyBits(ky);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) ^ keyBits(kz);
    h *= 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 32));
}

static bool vertexHasKey(int v, double kx, double ky, double kz)
{
    const Vec3 &p = PointPool[v];
    return keyBits(bucketKey(p.x)) == keyBits(kx) && keyBits(bucketKey(p.y)) == keyBits(ky) &&
           keyBits(bucketKey(p.z)) == keyBits(kz);
}

static void freeBuckets()
{
    free(buckets);
    buckets = nullptr;
    free(bucketNext);
    bucketNext = nullptr;
    bucketMask = 0;
    bucketsUsed = 0;
    bucketsReleased = 0;
}

static void dropBuckets()
{
    freeBuckets();
    bucketsValid = 0;
}

// Slot of the bucket with this key: its first vertex, or the empty slot
// where it would go.
static size_t findBucket(int *table, size_t mask, double kx, double ky, double kz)
{
    for (size_t slot = hashKey(kx, ky, kz) & mask;; slot = (slot + 1) & mask)
        if (table[slot] < 0 || vertexHasKey(table[slot], kx, ky, kz))
            return slot;
}

// homeSlot: where lookNearby just found the vertex's own bucket (or its
// empty slot), SIZE_MAX when not known; valid while the table is not regrown.
static bool placeInBucket(int v, size_t homeSlot, size_t firstSize)
{
    if (!bucketNext) {
        bucketNext = static_cast<int *>(malloc(static_cast<size_t>(poolAllocated) * sizeof(int)));
        if (!bucketNext)
            return false;
    }
    if (!buckets || (bucketsUsed + 1) * 2 > bucketMask + 1) {
        homeSlot = SIZE_MAX;
        size_t size = buckets ? (bucketMask + 1) * 2 : firstSize;
        int *table = static_cast<int *>(malloc(size * sizeof(int)));
        if (!table)
            return false;
        preferHugePages(table, size * sizeof(int));
        memset(table, 0xff, size * sizeof(int));
        // Rehash bucket by bucket: each chain moves whole.
        if (buckets)
            for (size_t i = 0; i <= bucketMask; i++) {
                int first = buckets[i];
                if (first < 0)
                    continue;
                const Vec3 &p = PointPool[first];
                table[findBucket(table, size - 1, bucketKey(p.x), bucketKey(p.y), bucketKey(p.z))] =
                    first;
            }
        free(buckets);
        buckets = table;
        bucketMask = size - 1;
    }
    const Vec3 &p = PointPool[v];
    size_t slot = homeSlot != SIZE_MAX ? homeSlot
                                       : findBucket(buckets, bucketMask, bucketKey(p.x),
                                                    bucketKey(p.y), bucketKey(p.z));
    if (buckets[slot] < 0) {
        bucketsUsed++;
        bucketNext[v] = -1;
    } else {
        bucketNext[v] = buckets[slot];
    }
    buckets[slot] = v;
    return true;
}

enum Nearby { NOTHING_NEAR, EXACT, NEAR };

// Looks for stored vertices near q: the exact one (in *found), or any within
// POINT_EPSILON in every coordinate. *homeSlot: the slot of q's own bucket.
static Nearby lookNearby(const Vec3 &q, int *found, size_t *homeSlot)
{
    const double c[3] = {q.x, q.y, q.z};
    double keys[3][3];
    int counts[3];
    for (int a = 0; a < 3; a++) {
        double scaled = c[a] * BUCKET_SCALE + BUCKET_OFFSET;
        double k = floor(scaled) + 0.0;
        double offset = scaled - k;
        counts[a] = 0;
        keys[a][counts[a]++] = k;
        if (!(offset >= BUCKET_MARGIN))
            keys[a][counts[a]++] = k - 1.0;
        if (!(offset <= 1 - BUCKET_MARGIN))
            keys[a][counts[a]++] = k + 1.0;
    }
    bool near = false;
    for (int i = 0; i < counts[0]; i++)
        for (int j = 0; j < counts[1]; j++)
            for (int l = 0; l < counts[2]; l++) {
                size_t slot = findBucket(buckets, bucketMask, keys[0][i], keys[1][j], keys[2][l]);
                if (i == 0 && j == 0 && l == 0)
                    *homeSlot = slot;
                for (int v = buckets[slot]; v >= 0; v = bucketNext[v]) {
                    const Vec3 &p = PointPool[v];
                    if (p.x == q.x && p.y == q.y && p.z == q.z) {
                        *found = v;
                        return EXACT;
                    }
                    if (fabs(p.x - q.x) < POINT_EPSILON && fabs(p.y - q.y) < POINT_EPSILON &&
                        fabs(p.z - q.z) < POINT_EPSILON)
                        near = true;
                }
            }
    return near ? NEAR : NOTHING_NEAR;
}

// ---------------------------------------------------------------------------
// Octree

static int childCode(const Vec3 &q, const Vec3 &p)
{
    return (q.x > p.x ? 1 : 0) | (q.y > p.y ? 2 : 0) | (q.z > p.z ? 4 : 0);
}

static double absoluteDistance(const Vec3 &q, const Vec3 &p)
{
    return fabs(q.x - p.x) + fabs(q.y - p.y) + fabs(q.z - p.z);
}

// The coordinates a walk compares with: the cell's copy saves a trip to the
// pool, but after a move only the pool holds what the search must use.
static const Vec3 &nodePoint(PointOctreeNode *node)
{
    return coordinatesMoved ? PointPool[node->pointIndex] : cellOf(node)->at;
}

// Every block in the order it was made: while nothing has moved, cells are
// made in vertex index order, so vertex k's cell is the k-th.
static CellBlock **blockTable = nullptr;
static int blockTableCount = 0;
static int blockTableRoom = 0;

static OctreeCell *cellOfIndex(int k)
{
    if (coordinatesMoved || k < 0 || blockTableCount == 0)
        return nullptr;
    int b = 0, at = k;
    if (k >= FIRST_BLOCK_CELLS) {
        b = 1 + (k - FIRST_BLOCK_CELLS) / BLOCK_CELLS;
        at = (k - FIRST_BLOCK_CELLS) % BLOCK_CELLS;
    }
    if (b >= blockTableCount || at >= blockTable[b]->used)
        return nullptr;
    OctreeCell *cell = &blockTable[b]->cells[at];
    return cell->node.pointIndex == k ? cell : nullptr;
}

static OctreeCell *allocateCell()
{
    if (!cellBlocks || cellBlocks->used == cellBlocks->capacity) {
        if (blockTableCount == blockTableRoom) {
            int room = blockTableRoom ? blockTableRoom * 2 : 16;
            CellBlock **grown = static_cast<CellBlock **>(
                realloc(blockTable, static_cast<size_t>(room) * sizeof(CellBlock *)));
            if (!grown) {
                fprintf(stderr, "Panic ... failed to allocate a point octree node.\n");
                exit(1);
            }
            blockTable = grown;
            blockTableRoom = room;
        }
        const int capacity = cellBlocks ? BLOCK_CELLS : FIRST_BLOCK_CELLS;
        const size_t bytes = sizeof(CellBlock) + static_cast<size_t>(capacity) * sizeof(OctreeCell);
        void *memory = cellBlocks ? allocHugeAligned(bytes) : malloc(bytes);
        CellBlock *block = static_cast<CellBlock *>(memory);
        if (!block) {
            fprintf(stderr, "Panic ... failed to allocate a point octree node.\n");
            exit(1);
        }
        block->next = cellBlocks;
        block->used = 0;
        block->capacity = capacity;
        block->cells = reinterpret_cast<OctreeCell *>(block + 1);
        cellBlocks = block;
        blockTable[blockTableCount++] = block;
    }
    OctreeCell *cell = &cellBlocks->cells[cellBlocks->used++];
    memset(cell, 0, sizeof *cell);
    return cell;
}

// The first, small block stays, empty, for the next tree: a run of many
// small scenes (a fuzzer's) then takes no memory from the system for them.
static void releaseCellBlocks()
{
    CellBlock *first = blockTableCount > 0 ? blockTable[0] : nullptr;
    while (cellBlocks) {
        CellBlock *next = cellBlocks->next;
        if (cellBlocks != first)
            free(cellBlocks);
        cellBlocks = next;
    }
    blockTableCount = 0;
    if (first) {
        first->next = nullptr;
        first->used = 0;
        cellBlocks = first;
        blockTableCount = 1;
    }
}

static OctreeCell *newCell(int index, OctreeCell *parent, int code)
{
    OctreeCell *cell = allocateCell();
    cell->node.pointIndex = index;
    cell->at = PointPool[index];
    cell->parent = parent;
    cell->depth = parent ? parent->depth + 1 : 0;
    if (parent) {
        const double pc[3] = {parent->at.x, parent->at.y, parent->at.z};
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
    if (cellOfPoint && index >= 0 && index < poolAllocated)
        cellOfPoint[index] = cell;
    return cell;
}

// True when a walk for q passes through cell; with margin, also when no node
// above it can lie within POINT_EPSILON of q (the box's walls are at least
// that far, summed the way the search sums its distances).
static bool walkMayStartAt(const OctreeCell *cell, const Vec3 &q, bool margin)
{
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
    return !margin || wall[0] + wall[1] + wall[2] >= POINT_EPSILON;
}

static bool isFinitePoint(const Vec3 &q) { return isfinite(q.x) && isfinite(q.y) && isfinite(q.z); }

// Where a walk for q may start: the root, or with the shortcuts on the lowest
// ancestor of the newest node that holds q.
static PointOctreeNode *walkStart(const Vec3 &q, bool margin)
{
    if (coordinatesMoved || !lastInserted || !isFinitePoint(q))
        return pointOctree;
    OctreeCell *start = lastInserted;
    while (start->parent && !walkMayStartAt(start, q, margin))
        start = start->parent;
    return &start->node;
}

// Puts vertex index into the tree below root (new root when null) without
// looking for duplicates; returns the root.
static PointOctreeNode *insertBelow(PointOctreeNode *root, PointOctreeNode *from, int index)
{
    if (!root) {
        OctreeCell *cell = newCell(index, nullptr, 0);
        lastInserted = cell;
        return &cell->node;
    }
    const Vec3 q = PointPool[index];
    PointOctreeNode *node = from ? from : root;
    for (;;) {
        int code = childCode(q, nodePoint(node));
        if (!node->child[code]) {
            lastInserted = newCell(index, cellOf(node), code);
            return root;
        }
        node = node->child[code];
    }
}

// Gives every waiting vertex its node, in index order. The walks of a batch
// of waiting vertices go down the tree as it stood before the batch, side by
// side so that their cache misses overlap; then each vertex in turn goes on
// from where its walk stopped, through the nodes its predecessors in the
// batch were given there. That is exactly where inserting them one by one
// would have put them.
//
// Where a walk starts matters most. Points that arrive in rows (a grid read
// from a file) make long chains, and the newest node's ancestors can be far
// from the next point's place. But the vertex a fixed number of indices back
// (the one a row before, for a grid) often lies on the new one's path, deep
// down: the differences of index between recent vertices and the nodes they
// were put under are kept, and the deepest node of those vertices, or of
// the newest, whose box holds the point starts its walk. Any node whose box
// holds the point lies on its path, so the tree is the same.
enum { STRIDES = 4 };
static int recentStrides[STRIDES];

static void noteStride(int stride)
{
    int at = 0;
    while (at < STRIDES - 1 && recentStrides[at] != stride)
        at++;
    for (; at > 0; at--)
        recentStrides[at] = recentStrides[at - 1];
    recentStrides[0] = stride;
}

// A node on the path of vertex index's walk, as deep as the candidates give;
// only vertices below first have their nodes.
static PointOctreeNode *insertionStart(int index, int first)
{
    const Vec3 &q = PointPool[index];
    if (coordinatesMoved || !lastInserted || !isFinitePoint(q))
        return walkStart(q, false);
    OctreeCell *best = walkMayStartAt(lastInserted, q, false) ? lastInserted : nullptr;
    for (int k = 0; k < STRIDES; k++) {
        const int stride = recentStrides[k];
        if (stride <= 0 || index - stride >= first)
            continue;
        OctreeCell *cell = cellOfIndex(index - stride);
        if (cell && (!best || cell->depth > best->depth) && walkMayStartAt(cell, q, false))
            best = cell;
    }
    return best ? &best->node : walkStart(q, false);
}

static void completeTree()
{
    enum { BATCH = 32 };
    if (treeCount < pointCount && !pointOctree)
        pointOctree = insertBelow(nullptr, nullptr, treeCount++);
    while (treeCount < pointCount) {
        const int first = treeCount;
        const int n = pointCount - first < BATCH ? pointCount - first : BATCH;
        PointOctreeNode *at[BATCH];
        int code[BATCH];
        bool walking[BATCH];
        for (int b = 0; b < n; b++) {
            at[b] = insertionStart(first + b, first);
            walking[b] = true;
        }
        for (int active = n; active > 0;) {
            for (int b = 0; b < n; b++) {
                if (!walking[b])
                    continue;
                code[b] = childCode(PointPool[first + b], nodePoint(at[b]));
                PointOctreeNode *next = at[b]->child[code[b]];
                if (!next) {
                    walking[b] = false;
                    active--;
                    continue;
                }
                __builtin_prefetch(next);
                __builtin_prefetch(&cellOf(next)->at);
                at[b] = next;
            }
        }
        for (int b = 0; b < n; b++) {
            const Vec3 &q = PointPool[first + b];
            PointOctreeNode *node = at[b];
            int c = code[b];
            while (node->child[c]) {
                node = node->child[c];
                c = childCode(q, nodePoint(node));
            }
            lastInserted = newCell(first + b, cellOf(node), c);
            noteStride(first + b - node->pointIndex);
        }
        treeCount = first + n;
    }
}

void completePointOctree() { completeTree(); }

// Not used by the store itself (addPoint inserts its own vertices). A node
// put in from outside may duplicate one the store made, so afterwards only
// plain walks from the root are trusted.
PointOctreeNode *insertOctreePoint(int index, PointOctreeNode *root)
{
    if (index < 0 || index >= pointCount)
        return root;
    completeTree();
    dropBuckets();
    coordinatesMoved = 1;
    return insertBelow(root, nullptr, index);
}

// The links of a reduction pass are made all at once (linkPolygonLists): one
// array holds every vertex's polygons, each vertex's slice as long as the
// polygons that name it then. A slice that has to grow moves to an array of
// its own, as the links of single link operations have; a slice is never
// freed alone, the pool goes when the links are cleared.
static LinePolyList **linkPool = nullptr;
static size_t linkPoolSize = 0;
static int *linkPoolRoom = nullptr;  // per vertex index: its slice's length
static int linkPoolVertices = 0;

static bool inLinkPool(LinePolyList *const *links)
{
    return linkPool && links >= linkPool && links < linkPool + linkPoolSize;
}

static void releaseLinks(PointOctreeNode *node)
{
    if (!inLinkPool(node->links))
        free(node->links);
    node->links = nullptr;
    node->linkCount = 0;
}

static void freeLinkPool()
{
    free(linkPool);
    linkPool = nullptr;
    linkPoolSize = 0;
    free(linkPoolRoom);
    linkPoolRoom = nullptr;
    linkPoolVertices = 0;
}

void releaseVertexLinks(PointOctreeNode *node)
{
    if (node)
        releaseLinks(node);
}

// The cells' memory goes back with their blocks when the whole tree is freed;
// a freed subtree is only cut loose (its cells stay until then).
int freeOctree(PointOctreeNode *node)
{
    if (!node)
        return 0;
    if (node == pointOctree) {
        // Every cell goes with its block: walking them in memory order
        // instead of down the tree spares a cache miss per node.
        for (CellBlock *block = cellBlocks; block; block = block->next)
            for (int k = 0; k < block->used; k++)
                releaseLinks(&block->cells[k].node);
        freeLinkPool();
        if (cellOfPoint)
            memset(cellOfPoint, 0, static_cast<size_t>(poolAllocated) * sizeof *cellOfPoint);
        lastInserted = nullptr;
        dropBuckets();
        coordinatesMoved = 1;
        treeCount = pointCount;
        releaseCellBlocks();
        return 0;
    }
    // The pending nodes are chained through their parent links, which are
    // not needed any more: no recursion and no extra memory, however deep.
    OctreeCell *pending = cellOf(node);
    pending->parent = nullptr;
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
        if (cellOfPoint && index >= 0 && index < poolAllocated && cellOfPoint[index] == cell)
            cellOfPoint[index] = nullptr;
        if (cell == lastInserted)
            lastInserted = nullptr;
        releaseLinks(&cell->node);
    }
    // Nodes are gone: the shortcuts can no longer promise the search's answer.
    dropBuckets();
    coordinatesMoved = 1;
    treeCount = pointCount;  // waiting vertices go with the tree
    return 0;
}

PointOctreeNode *octreeFirstPostOrder(PointOctreeNode *start)
{
    PointOctreeNode *node = start;
    if (!node)
        return nullptr;
    for (;;) {
        PointOctreeNode *next = nullptr;
        for (int k = 0; k < 8 && !next; k++)
            next = node->child[k];
        if (!next)
            return node;
        node = next;
    }
}

PointOctreeNode *octreeNextPostOrder(PointOctreeNode *start, PointOctreeNode *current)
{
    if (!current || current == start)
        return nullptr;
    OctreeCell *parent = cellOf(current)->parent;
    if (!parent)
        return nullptr;
    int k = 0;
    while (k < 8 && parent->node.child[k] != current)
        k++;
    for (k++; k < 8; k++)
        if (parent->node.child[k])
            return octreeFirstPostOrder(parent->node.child[k]);
    return &parent->node;
}

void clearVertexLinks(PointOctreeNode *node)
{
    completeTree();
    if (node && node == pointOctree && !coordinatesMoved && cellBlocks) {
        // The whole tree: its nodes are its cells, in memory order.
        for (int b = 0; b < blockTableCount; b++)
            for (int k = 0; k < blockTable[b]->used; k++)
                releaseLinks(&blockTable[b]->cells[k].node);
        freeLinkPool();
        return;
    }
    for (PointOctreeNode *n = octreeFirstPostOrder(node); n; n = octreeNextPostOrder(node, n))
        releaseLinks(n);
    if (node == pointOctree)
        freeLinkPool();
}

// Until something moves or cuts the tree, every cell is in it and the only
// one of its vertex, so the index can be read off the cell blocks.
static void indexCells()
{
    if (cellOfPoint || coordinatesMoved || poolAllocated == 0)
        return;
    cellOfPoint = static_cast<OctreeCell **>(
        calloc(static_cast<size_t>(poolAllocated), sizeof(OctreeCell *)));
    if (!cellOfPoint)
        return;  // walks from the root find the nodes instead
    for (CellBlock *block = cellBlocks; block; block = block->next)
        for (int k = 0; k < block->used; k++) {
            int index = block->cells[k].node.pointIndex;
            if (index >= 0 && index < poolAllocated)
                cellOfPoint[index] = &block->cells[k];
        }
}

static PointOctreeNode *findVertexNode(PointOctreeNode *root, int index)
{
    if (!root || index < 0 || index >= pointCount)
        return nullptr;
    completeTree();
    indexCells();
    if (!coordinatesMoved && root == pointOctree && cellOfPoint && index < poolAllocated &&
        cellOfPoint[index])
        return &cellOfPoint[index]->node;
    const Vec3 &q = PointPool[index];
    for (PointOctreeNode *node = root; node;) {
        if (node->pointIndex == index)
            return node;
        node = node->child[childCode(q, PointPool[node->pointIndex])];
    }
    return nullptr;
}

// The links array always has room for the next power of two of linkCount
// entries, so linking is amortised constant time.
static int linkRoom(int count)
{
    int room = 1;
    while (room < count)
        room *= 2;
    return room;
}

int linkPolygonToVertex(PointOctreeNode *root, LinePolyList *polygon, int index)
{
    PointOctreeNode *node = findVertexNode(root, index);
    if (!node)
        return -1;
    if (inLinkPool(node->links)) {
        const int room = node->pointIndex < linkPoolVertices ? linkPoolRoom[node->pointIndex] : 0;
        if (node->linkCount < room) {
            node->links[node->linkCount++] = polygon;
            return index;
        }
        // Out of the pool, into an array of the size single links keep.
        LinePolyList **links = static_cast<LinePolyList **>(
            malloc(static_cast<size_t>(linkRoom(node->linkCount + 1)) * sizeof(LinePolyList *)));
        if (!links) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        memcpy(links, node->links, static_cast<size_t>(node->linkCount) * sizeof(LinePolyList *));
        node->links = links;
        node->links[node->linkCount++] = polygon;
        return index;
    }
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
        LinePolyList **links = static_cast<LinePolyList **>(realloc(
            node->links, static_cast<size_t>(node->linkCount) * 2 * sizeof(LinePolyList *)));
        if (!links) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        node->links = links;
    }
    node->links[node->linkCount++] = polygon;
    return index;
}

int unlinkPolygonFromVertex(PointOctreeNode *root, LinePolyList *polygon, int index)
{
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
            static_cast<size_t>(node->linkCount - at - 1) * sizeof(LinePolyList *));
    node->linkCount--;
    if (node->linkCount == 0) {
        releaseLinks(node);
    } else if (node->linkCount == linkRoom(node->linkCount) && !inLinkPool(node->links)) {
        // A failed shrink keeps the larger array, which is still safe.
        LinePolyList **links = static_cast<LinePolyList **>(
            realloc(node->links, static_cast<size_t>(node->linkCount) * sizeof(LinePolyList *)));
        if (!links) {
            fprintf(stderr, "Panic can't allocate memory for polygon vertex link.");
            return -1;
        }
        node->links = links;
    }
    return index;
}

void linkPolygonLists(PointOctreeNode *root, LinePolyList *list)
{
    completeTree();
    indexCells();
    // The pool needs the vertices' own nodes, all without links.
    bool pooled = root == pointOctree && !coordinatesMoved && cellOfPoint && !linkPool;
    int *room = nullptr;
    if (pooled)
        room = static_cast<int *>(calloc(static_cast<size_t>(pointCount) + 1, sizeof(int)));
    size_t total = 0;
    if (room) {
        for (const LinePolyList *poly = list; poly; poly = poly->next)
            for (int i = 0; i < poly->count; i++) {
                int v = poly->indices[i];
                if (v >= 0 && v < pointCount && room[v] < INT32_MAX) {
                    room[v]++;
                    total++;
                }
            }
        LinePolyList **pool =
            total ? static_cast<LinePolyList **>(malloc(total * sizeof(LinePolyList *))) : nullptr;
        if (pool) {
            size_t at = 0;
            for (int v = 0; v < pointCount; v++) {
                OctreeCell *cell = v < poolAllocated ? cellOfPoint[v] : nullptr;
                if (!cell || room[v] == 0 || cell->node.links || cell->node.linkCount) {
                    at += static_cast<size_t>(room[v]);  // this slice stays unused
                    room[v] = 0;
                    continue;
                }
                cell->node.links = pool + at;
                at += static_cast<size_t>(room[v]);
            }
            linkPool = pool;
            linkPoolSize = total;
            linkPoolRoom = room;
            linkPoolVertices = pointCount;
        } else {
            free(room);
        }
    }
    for (LinePolyList *poly = list; poly; poly = poly->next)
        for (int i = 0; i < poly->count; i++)
            linkPolygonToVertex(root, poly, poly->indices[i]);
}

// ---------------------------------------------------------------------------
// addPoint

void pointsWillMove()
{
    ensureVertexNormals();
    completeTree();
    coordinatesMoved = 1;
    dropBuckets();
}

// The octree search itself, from the root or from where walkStart allows.
static int searchTree(const Vec3 &q, OctreeCell **parent, int *code)
{
    completeTree();
    *parent = nullptr;
    *code = 0;
    for (PointOctreeNode *node = walkStart(q, true); node;) {
        const Vec3 &p = nodePoint(node);
        if (absoluteDistance(q, p) < POINT_EPSILON)
            return node->pointIndex;
        *code = childCode(q, p);
        *parent = cellOf(node);
        node = node->child[*code];
    }
    return -1;
}

// Puts the stored vertices back into buckets, in index order as addPoint
// put them, after sceneLoaded let the buckets go.
static void refillBuckets()
{
    bucketsReleased = 0;
    size_t finite = 0;
    for (int v = 0; v < pointCount; v++)
        if (isFinitePoint(PointPool[v]))
            finite++;
    size_t size = 256;
    while ((finite + 1) * 2 > size)
        size *= 2;
    for (int v = 0; v < pointCount; v++)
        if (isFinitePoint(PointPool[v]) && !placeInBucket(v, SIZE_MAX, size)) {
            dropBuckets();  // the tree answers every search instead
            return;
        }
}

void sceneLoaded()
{
    vertexNormalsOwed = 1;
    const int refill = bucketsValid && !coordinatesMoved && (buckets || bucketsReleased);
    freeBuckets();
    bucketsReleased = refill;
    // The index of the nodes is made again from the cell blocks when a link
    // operation needs it (it cannot be once something has moved, and then
    // it is not read).
    free(cellOfPoint);
    cellOfPoint = nullptr;
    // The pools grew by doubling; what lies beyond pointCapacity is slack.
    // Shrinking in place keeps every index and normal where it was; a shrink
    // that fails leaves the larger array, which is as good.
    if (PointPool && NormalPool && poolAllocated > pointCapacity && pointCapacity > 0) {
        void *points = realloc(PointPool, static_cast<size_t>(pointCapacity) * sizeof(Vec3));
        void *normals = realloc(NormalPool, static_cast<size_t>(pointCapacity) * sizeof(Vec3 *));
        if (points)
            PointPool = static_cast<Vec3 *>(points);
        if (normals)
            NormalPool = static_cast<Vec3 **>(normals);
        poolAllocated = pointCapacity;
    }
    // What loading freed in the middle of the heap (the pools and tables as
    // they grew) goes back to the system.
    malloc_trim(0);
}

int addPoint(double x, double y, double z)
{
    ensureVertexNormals();
    if (bucketsReleased && bucketsValid && !coordinatesMoved)
        refillBuckets();
    if (!PointPool) {
        reservePools(FIRST_POOL_ENTRIES);
        pointCount = 0;
        pointCapacity = POINT_POOL_START;
        treeCount = 0;
        bucketsValid = 1;
    }
    const Vec3 q = {x, y, z};
    const bool shortcuts = !coordinatesMoved && bucketsValid && isFinitePoint(q);
    bool waits = false;  // new, and its node can wait
    OctreeCell *parent = nullptr;
    int code = 0;
    size_t homeSlot = SIZE_MAX;
    if (shortcuts && buckets) {
        int found;
        Nearby nearby = lookNearby(q, &found, &homeSlot);
        if (nearby == EXACT)
            return found;
        waits = nearby == NOTHING_NEAR;
    }
    if (!waits && pointOctree) {
        int found = searchTree(q, &parent, &code);
        if (found >= 0)
            return found;
    }

    if (pointCount == pointCapacity) {
        if (pointCapacity > INT32_MAX - POINT_POOL_GROWTH)
            panicPool("PointPool");
        reservePools(pointCapacity + POINT_POOL_GROWTH);
        pointCapacity += POINT_POOL_GROWTH;
    }
    // Below pointCapacity the pools grow as they fill (pools that a test
    // built itself, poolAllocated 0, are that code's).
    if (pointCount == poolAllocated && poolAllocated > 0)
        reservePools(pointCount + 1);
    int index = pointCount;
    PointPool[index] = q;
    pointCount++;
    if (!waits || !pointOctree) {
        // The search just ran (or the tree is empty): the node goes in now.
        treeCount = pointCount;
        OctreeCell *cell = newCell(index, parent, code);
        if (!parent)
            pointOctree = &cell->node;
        lastInserted = cell;
    }
    // Non-finite points never match a finite one and are always searched
    // for in the tree, so the buckets need not hold them.
    if (bucketsValid && !coordinatesMoved && isFinitePoint(q) &&
        !placeInBucket(index, homeSlot, 256))
        dropBuckets();  // an incomplete hash could miss a duplicate

    if (x < boundingBoxMin.x)
        boundingBoxMin.x = x;
    if (x > boundingBoxMax.x)
        boundingBoxMax.x = x;
    if (y < boundingBoxMin.y)
        boundingBoxMin.y = y;
    if (y > boundingBoxMax.y)
        boundingBoxMax.y = y;
    if (z < boundingBoxMin.z)
        boundingBoxMin.z = z;
    if (z > boundingBoxMax.z)
        boundingBoxMax.z = z;
    return index;
}

// ---------------------------------------------------------------------------
// Primitive lists

static void panicLinePolyList()
{
    fprintf(stderr, "Panic ... can't allocate memory for LinePolyList.");
}

// A new head node holding indices with neighbouring repeats dropped.
static LinePolyList *pushNode(LinePolyList *head, int type, const int *indices, int n, double r,
                              double g, double b)
{
    LinePolyList *node = allocLinePolyNode(n);
    if (!node) {
        panicLinePolyList();
        return head;
    }
    int *kept = node->indices;
    int count = 0;
    kept[count++] = indices[0];
    for (int k = 1; k < n; k++)
        if (indices[k] != indices[k - 1])
            kept[count++] = indices[k];
    node->type = static_cast<int16_t>(type);
    node->color = Vec3{r, g, b};
    node->colorClass = -1;
    node->count = count;
    node->next = head;
    if (head)
        head->prev = node;
    return node;
}

static LinePolyList *joinLine(LinePolyList *head, const int *indices, int n)
{
    int room = nodeIndexRoom(head);
    if (static_cast<int64_t>(head->count) + n - 1 > INT32_MAX / 2) {
        panicLinePolyList();
        return head;
    }
    int needed = head->count + n - 1;
    if (needed > room) {
        int grown = room * 2 > needed ? room * 2 : needed;
        if (!growNodeIndices(head, grown)) {
            panicLinePolyList();
            return head;
        }
    }
    memcpy(head->indices + head->count, indices + 1, static_cast<size_t>(n - 1) * sizeof(int));
    head->count = needed;
    return head;
}

LinePolyList *addPrimitive(LinePolyList *head, int type, int *indices, int n, double r, double g,
                           double b)
{
    ensureVertexNormals();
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
                sum = vadd(sum, PointPool[indices[k]]);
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

void freeScene()
{
    free(PointPool);
    PointPool = nullptr;
    if (NormalPool) {
        freeVertexNormals(NormalPool, pointCount);
        free(NormalPool);
    }
    NormalPool = nullptr;
    pointCount = 0;
    pointCapacity = 0;

    while (pointList) {
        ScenePoint *next = pointList->next;
        free(pointList);
        pointList = next;
    }

    freeOctree(pointOctree);
    pointOctree = nullptr;
    releaseCellBlocks();
    freeLinkPool();
    free(cellOfPoint);
    cellOfPoint = nullptr;
    poolAllocated = 0;
    lastInserted = nullptr;
    dropBuckets();
    treeCount = 0;
    coordinatesMoved = 0;
    vertexNormalsOwed = 0;  // they would have been freed with the pools

    freeLinePolyNodes(lineList);
    lineList = nullptr;
    freeLinePolyNodes(polygonList);
    polygonList = nullptr;

    while (meshList) {
        Mesh *next = meshList->next;
        freeMesh(meshList);
        meshList = next;
    }

    textureList = freeTextures(textureList);

    freeTextureMapping(sceneMapping);
    sceneMapping = nullptr;
    releaseUnusedSceneMemory();
}
