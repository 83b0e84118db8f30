// Slabs of triangle nodes and blocks of vertex normals, with free lists.
#include "scene/scene_memory.h"

#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

enum {
    STORAGE_MALLOC = 0,   // node and indices each from malloc
    STORAGE_SLAB = 1,     // node in a slab, indices beside it
    STORAGE_SLAB_OWN = 2  // node in a slab, indices grown into their own malloc
};

namespace {

// Slabs and blocks fill one huge page each, but for the first few of a
// scene, which are small: a small scene (a fuzzer's run, a tiny file) then
// costs a few kilobytes, not two huge pages.

// A triangle's three indices sit in the same slab as its node but apart from
// it: beside the node they would be padded to the node's alignment. Slot k's
// indices are indices[3 k .. 3 k + 2]. A node finds its slab from its
// address: a small slab by its range, the others since they are aligned to
// their size.
const size_t SLOT_BYTES = sizeof(LinePolyList) + 3 * sizeof(int);

struct SlotSlab {
    SlotSlab *next;
    int capacity;
    LinePolyList *nodes;  // capacity nodes right after the record
    int *indices;         // 3 capacity ints after them
};

struct NormalBlock {
    NormalBlock *next;
    int capacity;
    Vec3 *normals;  // capacity records right after the record
};

// The first few grow fourfold before the huge ones take over.
enum { SMALL_STORES = 3 };
const int SMALL_SLAB_SLOTS[SMALL_STORES] = {512, 2048, 8192};
const int SMALL_BLOCK_NORMALS[SMALL_STORES] = {1024, 4096, 16384};

}  // namespace

void *allocHugeAligned(size_t bytes)
{
    void *memory = nullptr;
    if (posix_memalign(&memory, HUGE_PAGE, bytes) != 0)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(memory, bytes, MADV_POPULATE_WRITE);  // a kernel without it leaves faults as they were
#endif
    return memory;
}

static SlotSlab *slabs = nullptr;
static SlotSlab *smallSlabs[SMALL_STORES];  // the first slabs, while they are in slabs
static int smallSlabCount = 0;
static int slabUsed = 0;                   // slots handed out of the newest slab
static LinePolyList *freeSlots = nullptr;  // chained through next
static long liveSlots = 0;

static NormalBlock *normalBlocks = nullptr;
static NormalBlock **blocksByAddress = nullptr;  // every block, in address order
static int blockCount = 0;
static int blockUsed = 0;
static int smallBlockCount = 0;
static Vec3 *freeNormals = nullptr;  // chained through the record's first bytes
static long liveNormals = 0;

static const int SLOTS_PER_SLAB = static_cast<int>((HUGE_PAGE - sizeof(SlotSlab)) / SLOT_BYTES);
static const int NORMALS_PER_BLOCK =
    static_cast<int>((HUGE_PAGE - sizeof(NormalBlock)) / sizeof(Vec3));

static_assert(sizeof(SlotSlab) % alignof(LinePolyList) == 0, "nodes follow the slab record");
static_assert(sizeof(LinePolyList) % alignof(int) == 0, "indices follow the nodes");
static_assert(sizeof(NormalBlock) % alignof(Vec3) == 0, "normals follow the block record");

static int *slotIndices(LinePolyList *node)
{
    for (int k = 0; k < smallSlabCount; k++) {
        SlotSlab *slab = smallSlabs[k];
        if (node >= slab->nodes && node < slab->nodes + slab->capacity)
            return slab->indices + 3 * (node - slab->nodes);
    }
    SlotSlab *slab = reinterpret_cast<SlotSlab *>(reinterpret_cast<uintptr_t>(node) &
                                                  ~static_cast<uintptr_t>(HUGE_PAGE - 1));
    return slab->indices + 3 * (node - slab->nodes);
}

static SlotSlab *newSlab()
{
    const bool small = smallSlabCount < SMALL_STORES;
    const int capacity = small ? SMALL_SLAB_SLOTS[smallSlabCount] : SLOTS_PER_SLAB;
    const size_t bytes = sizeof(SlotSlab) + static_cast<size_t>(capacity) * SLOT_BYTES;
    void *memory = small ? malloc(bytes) : allocHugeAligned(HUGE_PAGE);
    if (!memory)
        return nullptr;
    SlotSlab *slab = static_cast<SlotSlab *>(memory);
    slab->capacity = capacity;
    slab->nodes = reinterpret_cast<LinePolyList *>(slab + 1);
    slab->indices = reinterpret_cast<int *>(slab->nodes + capacity);
    if (small)
        smallSlabs[smallSlabCount++] = slab;
    return slab;
}

static LinePolyList *takeSlot()
{
    if (freeSlots) {
        LinePolyList *node = freeSlots;
        freeSlots = node->next;
        liveSlots++;
        return node;
    }
    if (!slabs || slabUsed == slabs->capacity) {
        SlotSlab *slab = newSlab();
        if (!slab)
            return nullptr;
        slab->next = slabs;
        slabs = slab;
        slabUsed = 0;
    }
    liveSlots++;
    return &slabs->nodes[slabUsed++];
}

LinePolyList *allocLinePolyNode(int indexCount)
{
    if (indexCount < 1)
        indexCount = 1;
    if (indexCount <= 3) {
        LinePolyList *node = takeSlot();
        if (!node)
            return nullptr;
        memset(node, 0, sizeof *node);
        node->storage = STORAGE_SLAB;
        node->indices = slotIndices(node);
        memset(node->indices, 0, 3 * sizeof(int));
        return node;
    }
    LinePolyList *node = static_cast<LinePolyList *>(calloc(1, sizeof(LinePolyList)));
    int *indices = static_cast<int *>(malloc(static_cast<size_t>(indexCount) * sizeof(int)));
    if (!node || !indices) {
        free(node);
        free(indices);
        return nullptr;
    }
    node->storage = STORAGE_MALLOC;
    node->indices = indices;
    return node;
}

// Frees what a node owns; true when the node is a slab slot, left for its
// caller to put back on the free list.
static bool releaseNodeParts(LinePolyList *node)
{
    free(node->texCoords);
    if (node->storage != STORAGE_SLAB)
        free(node->indices);
    if (node->storage == STORAGE_MALLOC) {
        free(node);
        return false;
    }
    return true;
}

void freeLinePolyNode(LinePolyList *node)
{
    if (!node || !releaseNodeParts(node))
        return;
    node->indices = nullptr;
    node->next = freeSlots;
    freeSlots = node;
    liveSlots--;
}

void freeLinePolyNodes(LinePolyList *list)
{
    // The list's own next links already chain its slab nodes into a free
    // list; only where a node from malloc sat between two of them does a
    // link change.
    LinePolyList *first = nullptr, *last = nullptr;
    long inSlabs = 0;
    while (list) {
        LinePolyList *node = list;
        list = node->next;
        if (!releaseNodeParts(node))
            continue;
        if (!first)
            first = node;
        else if (last->next != node)
            last->next = node;
        last = node;
        inSlabs++;
    }
    if (!last)
        return;
    last->next = freeSlots;
    freeSlots = first;
    liveSlots -= inSlabs;
}

int nodeIndexRoom(const LinePolyList *node)
{
    size_t room = 3;
    if (node->storage != STORAGE_SLAB)
        room = node->indices ? malloc_usable_size(node->indices) / sizeof(int) : 0;
    if (room > INT32_MAX)
        room = INT32_MAX;
    return static_cast<int>(room) > node->count ? static_cast<int>(room) : node->count;
}

bool growNodeIndices(LinePolyList *node, int capacity)
{
    if (capacity < 1)
        return false;
    if (node->storage == STORAGE_SLAB) {
        if (capacity <= 3)
            return true;
        int *own = static_cast<int *>(malloc(static_cast<size_t>(capacity) * sizeof(int)));
        if (!own)
            return false;
        memcpy(own, node->indices, static_cast<size_t>(node->count) * sizeof(int));
        node->indices = own;
        node->storage = STORAGE_SLAB_OWN;
        return true;
    }
    int *more =
        static_cast<int *>(realloc(node->indices, static_cast<size_t>(capacity) * sizeof(int)));
    if (!more)
        return false;
    node->indices = more;
    return true;
}

Vec3 *allocVertexNormal()
{
    if (freeNormals) {
        Vec3 *normal = freeNormals;
        memcpy(&freeNormals, normal, sizeof freeNormals);
        liveNormals++;
        return normal;
    }
    if (!normalBlocks || blockUsed == normalBlocks->capacity) {
        NormalBlock **byAddress = static_cast<NormalBlock **>(
            realloc(blocksByAddress, static_cast<size_t>(blockCount + 1) * sizeof(NormalBlock *)));
        if (!byAddress)
            return nullptr;
        blocksByAddress = byAddress;
        const bool small = smallBlockCount < SMALL_STORES;
        const int capacity = small ? SMALL_BLOCK_NORMALS[smallBlockCount] : NORMALS_PER_BLOCK;
        void *memory =
            small ? malloc(sizeof(NormalBlock) + static_cast<size_t>(capacity) * sizeof(Vec3))
                  : allocHugeAligned(HUGE_PAGE);
        if (!memory)
            return nullptr;
        NormalBlock *block = static_cast<NormalBlock *>(memory);
        block->capacity = capacity;
        block->normals = reinterpret_cast<Vec3 *>(block + 1);
        if (small)
            smallBlockCount++;
        int at = blockCount;
        while (at > 0 && blocksByAddress[at - 1] > block) {
            blocksByAddress[at] = blocksByAddress[at - 1];
            at--;
        }
        blocksByAddress[at] = block;
        blockCount++;
        block->next = normalBlocks;
        normalBlocks = block;
        blockUsed = 0;
    }
    liveNormals++;
    return &normalBlocks->normals[blockUsed++];
}

// Records put into NormalPool by plain malloc (older callers, test scenes)
// are not in any block and go back with free. A big surface has dozens of
// blocks and millions of normals: the blocks are searched by address.
static bool inNormalBlock(const Vec3 *normal)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(normal);
    int lo = 0, hi = blockCount;  // the block holding it, if any, is below hi
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (reinterpret_cast<uintptr_t>(blocksByAddress[mid]) <= at)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return false;
    const NormalBlock *block = blocksByAddress[lo - 1];
    uintptr_t first = reinterpret_cast<uintptr_t>(block->normals);
    return at >= first && at < first + static_cast<size_t>(block->capacity) * sizeof(Vec3);
}

static void putOnFreeList(Vec3 *normal)
{
    memcpy(normal, &freeNormals, sizeof freeNormals);
    freeNormals = normal;
    liveNormals--;
}

void freeVertexNormal(Vec3 *normal)
{
    if (!normal)
        return;
    if (!inNormalBlock(normal)) {
        free(normal);
        return;
    }
    putOnFreeList(normal);
}

// The first, small block stays for the next scene: a run of many small
// scenes (a fuzzer's) then takes no memory from the system for its normals.
static void releaseNormalBlocks()
{
    NormalBlock *first = nullptr;
    while (normalBlocks) {
        NormalBlock *next = normalBlocks->next;
        if (next)
            free(normalBlocks);
        else
            first = normalBlocks;  // the oldest: the first small one
        normalBlocks = next;
    }
    blockCount = 0;
    if (first && blocksByAddress) {
        first->next = nullptr;
        normalBlocks = first;
        blocksByAddress[0] = first;
        blockCount = 1;
        smallBlockCount = 1;
    } else {
        free(first);
        free(blocksByAddress);
        blocksByAddress = nullptr;
        smallBlockCount = 0;
    }
    blockUsed = 0;
    freeNormals = nullptr;
    liveNormals = 0;
}

void freeVertexNormals(Vec3 **normals, int count)
{
    long inBlocks = 0;
    for (int i = 0; i < count; i++) {
        if (!normals[i])
            continue;
        if (inNormalBlock(normals[i]))
            inBlocks++;
        else
            free(normals[i]);
    }
    // When these were the last ones, their blocks go whole; no record needs
    // touching.
    if (inBlocks == liveNormals) {
        releaseNormalBlocks();
        return;
    }
    for (int i = 0; i < count; i++)
        if (normals[i] && inNormalBlock(normals[i]))
            putOnFreeList(normals[i]);
}

void releaseUnusedSceneMemory()
{
    if (liveSlots == 0) {
        // The first, small slab stays for the next scene, as the first
        // block of normals does.
        SlotSlab *first = nullptr;
        while (slabs) {
            SlotSlab *next = slabs->next;
            if (next)
                free(slabs);
            else
                first = slabs;
            slabs = next;
        }
        smallSlabCount = 0;
        if (first) {
            first->next = nullptr;
            slabs = first;
            smallSlabs[0] = first;
            smallSlabCount = 1;
        }
        slabUsed = 0;
        freeSlots = nullptr;
    }
    if (liveNormals == 0)
        releaseNormalBlocks();
    malloc_trim(0);
}
