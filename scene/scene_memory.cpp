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

// Slabs and blocks fill one huge page each.

// A triangle's three indices sit in the same slab as its node but apart from
// it: beside the node they would be padded to the node's alignment. Slot k's
// indices are indices[3 k .. 3 k + 2]; a node finds its slab from its
// address, since slabs are aligned to their size.
const size_t SLOT_BYTES = sizeof(LinePolyList) + 3 * sizeof(int);

struct SlotSlab {
    SlotSlab *next;
    LinePolyList nodes[(HUGE_PAGE - sizeof(void *)) / SLOT_BYTES];
    int indices[3 * ((HUGE_PAGE - sizeof(void *)) / SLOT_BYTES)];
};

struct NormalBlock {
    NormalBlock *next;
    Vec3 normals[(HUGE_PAGE - sizeof(void *)) / sizeof(Vec3)];
};

}  // namespace

void *allocHugeAligned(size_t bytes, bool populate)
{
    void *memory = nullptr;
    if (posix_memalign(&memory, HUGE_PAGE, bytes) != 0)
        return nullptr;
    if (!populate)
        return memory;
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
    madvise(memory, bytes, MADV_POPULATE_WRITE);  // a kernel without it leaves faults as they were
#endif
    return memory;
}

static SlotSlab *slabs = nullptr;
static int slabUsed = 0;                   // slots handed out of the newest slab
static LinePolyList *freeSlots = nullptr;  // chained through next
static long liveSlots = 0;

static NormalBlock *normalBlocks = nullptr;
static NormalBlock **blocksByAddress = nullptr;  // every block, in address order
static int blockCount = 0;
static int blockUsed = 0;
static Vec3 *freeNormals = nullptr;  // chained through the record's first bytes
static long liveNormals = 0;

static const int SLOTS_PER_SLAB = static_cast<int>(sizeof(SlotSlab::nodes) / sizeof(LinePolyList));
static const int NORMALS_PER_BLOCK = static_cast<int>(sizeof(NormalBlock::normals) / sizeof(Vec3));

static_assert(sizeof(SlotSlab) <= HUGE_PAGE, "a slab fills one huge page");

static int *slotIndices(LinePolyList *node)
{
    SlotSlab *slab = reinterpret_cast<SlotSlab *>(reinterpret_cast<uintptr_t>(node) &
                                                  ~static_cast<uintptr_t>(HUGE_PAGE - 1));
    return slab->indices + 3 * (node - slab->nodes);
}

static LinePolyList *takeSlot()
{
    if (freeSlots) {
        LinePolyList *node = freeSlots;
        freeSlots = node->next;
        liveSlots++;
        return node;
    }
    if (!slabs || slabUsed == SLOTS_PER_SLAB) {
        // The first slab is backed page by page as it fills: a small scene
        // uses a few pages of it.
        SlotSlab *slab =
            static_cast<SlotSlab *>(allocHugeAligned(sizeof(SlotSlab), slabs != nullptr));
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
    if (!normalBlocks || blockUsed == NORMALS_PER_BLOCK) {
        NormalBlock **byAddress = static_cast<NormalBlock **>(
            realloc(blocksByAddress, static_cast<size_t>(blockCount + 1) * sizeof(NormalBlock *)));
        if (!byAddress)
            return nullptr;
        blocksByAddress = byAddress;
        NormalBlock *block = static_cast<NormalBlock *>(
            allocHugeAligned(sizeof(NormalBlock), normalBlocks != nullptr));
        if (!block)
            return nullptr;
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
    uintptr_t first = reinterpret_cast<uintptr_t>(blocksByAddress[lo - 1]->normals);
    return at >= first && at < first + sizeof(blocksByAddress[lo - 1]->normals);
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

static void releaseNormalBlocks()
{
    while (normalBlocks) {
        NormalBlock *next = normalBlocks->next;
        free(normalBlocks);
        normalBlocks = next;
    }
    free(blocksByAddress);
    blocksByAddress = nullptr;
    blockCount = 0;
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
        while (slabs) {
            SlotSlab *next = slabs->next;
            free(slabs);
            slabs = next;
        }
        slabUsed = 0;
        freeSlots = nullptr;
    }
    if (liveNormals == 0)
        releaseNormalBlocks();
    malloc_trim(0);
}
