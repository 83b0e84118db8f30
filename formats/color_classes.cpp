// Colour classes of the polygon list, shared by the POV-Ray and VRML
// writers.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/scene_writers.h"

static const double CLASS_TOLERANCE = 1e-9;
// Colours are hashed on a grid of cells ten tolerances wide. The cell of a
// component is monotone in its value, so a class within the tolerance of a
// colour lies in the cells of (component - tolerance) .. (component +
// tolerance): one cell, or two near a border.
static const double CELL = 1e-8;
// From here on neighbouring doubles lie further apart than the tolerance, so
// only equal components match and the key is the value's bit pattern.
static const double GRID_LIMIT = 1e7;

int listLength(const LinePolyList *list)
{
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

int meshCount(const Mesh *mesh)
{
    int n = 0;
    for (; mesh; mesh = mesh->next)
        n++;
    return n;
}

static int64_t gridKey(double c) { return static_cast<int64_t>(floor(c / CELL)); }

// The keys to search for one component (1 or 2, or 3 when rounding puts
// the bounds in different cells on both sides); *exact tells the bit-pattern
// form.
static int componentKeys(double c, int64_t keys[3], int *exact)
{
    if (!(fabs(c) < GRID_LIMIT)) {
        *exact = 1;
        memcpy(&keys[0], &c, sizeof keys[0]);
        return 1;
    }
    *exact = 0;
    int64_t lo = gridKey(c - CLASS_TOLERANCE), mid = gridKey(c), hi = gridKey(c + CLASS_TOLERANCE);
    int n = 0;
    keys[n++] = mid;
    if (lo != mid)
        keys[n++] = lo;
    if (hi != mid)
        keys[n++] = hi;
    return n;
}

static uint64_t mixKey(int64_t x, int64_t y, int64_t z, int flags)
{
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= static_cast<uint64_t>(z) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(flags);
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return h;
}

// Slots hold a class (plus one: zero marks an empty slot, so fresh zeroed
// memory is an empty table) and the upper hash bits of its cell; the class
// colours sit in a dense array beside them.
struct ClassSlot {
    int clsPlus1;
    uint32_t tag;
};

struct ClassTable {
    ClassSlot *slots;
    uint64_t *hashes;  // per class: the hash of its own cell
    Vec3 *colours;     // per class: its colour
    size_t mask;
};

static int colourMatches(const Vec3 *a, const Vec3 *b)
{
    return fabs(a->x - b->x) < CLASS_TOLERANCE && fabs(a->y - b->y) < CLASS_TOLERANCE &&
           fabs(a->z - b->z) < CLASS_TOLERANCE;
}

static uint64_t ownHash(const Vec3 *c)
{
    int64_t k[3];
    int ex, ey, ez;
    componentKeys(c->x, &k[0], &ex);
    int64_t ky[3], kz[3];
    componentKeys(c->y, ky, &ey);
    componentKeys(c->z, kz, &ez);
    return mixKey(k[0], ky[0], kz[0], ex | ey << 1 | ez << 2);
}

static void slotInsert(ClassSlot *slots, size_t mask, uint64_t h, int cls)
{
    size_t i = h & mask;
    while (slots[i].clsPlus1)
        i = (i + 1) & mask;
    slots[i].clsPlus1 = cls + 1;
    slots[i].tag = static_cast<uint32_t>(h >> 32);
}

static ClassSlot *slotsAlloc(size_t size)
{
    return static_cast<ClassSlot *>(calloc(size, sizeof(ClassSlot)));
}

static int finiteColour(const Vec3 *c)
{
    return isfinite(c->x) && isfinite(c->y) && isfinite(c->z);
}

static int tableGrow(ClassTable *t, Vec3 **classes, int classCount)
{
    size_t size = (t->mask + 1) * 2;
    ClassSlot *slots = slotsAlloc(size);
    if (!slots)
        return 0;
    for (int c = 0; c < classCount; c++)
        if (finiteColour(classes[c]))
            slotInsert(slots, size - 1, t->hashes[c], c);
    free(t->slots);
    t->slots = slots;
    t->mask = size - 1;
    return 1;
}

// Lowest class within the tolerance of colour c, or -1.
static int tableFind(const ClassTable *t, const Vec3 *c)
{
    int64_t kx[3], ky[3], kz[3];
    int ex, ey, ez;
    int nx = componentKeys(c->x, kx, &ex);
    int ny = componentKeys(c->y, ky, &ey);
    int nz = componentKeys(c->z, kz, &ez);
    int flags = ex | ey << 1 | ez << 2;
    int best = -1;
    for (int a = 0; a < nx; a++)
        for (int b = 0; b < ny; b++)
            for (int d = 0; d < nz; d++) {
                uint64_t h = mixKey(kx[a], ky[b], kz[d], flags);
                uint32_t tag = static_cast<uint32_t>(h >> 32);
                for (size_t i = h & t->mask; t->slots[i].clsPlus1; i = (i + 1) & t->mask) {
                    const ClassSlot *s = &t->slots[i];
                    int cls = s->clsPlus1 - 1;
                    if (s->tag == tag && (best < 0 || cls < best) &&
                        colourMatches(&t->colours[cls], c))
                        best = cls;
                }
            }
    return best;
}

Vec3 **buildColorClasses(int *count, LinePolyList *first)
{
    *count = 0;
    int n = listLength(first);
    if (n == 0)
        return nullptr;
    Vec3 **classes = static_cast<Vec3 **>(calloc(static_cast<size_t>(n), sizeof(Vec3 *)));
    ClassTable table;
    table.mask = 1023;
    table.slots = slotsAlloc(table.mask + 1);
    table.hashes = static_cast<uint64_t *>(malloc(static_cast<size_t>(n) * sizeof(uint64_t)));
    table.colours = static_cast<Vec3 *>(malloc(static_cast<size_t>(n) * sizeof(Vec3)));
    if (!classes || !table.slots || !table.hashes || !table.colours) {
        free(classes);
        free(table.slots);
        free(table.hashes);
        free(table.colours);
        return nullptr;
    }
    int classCount = 0;
    const LinePolyList *previous = nullptr;
    for (LinePolyList *p = first; p; p = p->next) {
        const Vec3 *c = &p->color;
        int finite = finiteColour(c);
        // Neighbouring polygons mostly share their colour, and a colour
        // always finds the same lowest class.
        if (finite && previous && memcmp(&previous->color, c, sizeof(Vec3)) == 0) {
            p->colorClass = previous->colorClass;
            previous = p;
            continue;
        }
        int cls = finite ? tableFind(&table, c) : -1;
        if (cls < 0) {
            // A colour that is not a number matches nothing, itself included.
            cls = classCount++;
            classes[cls] = &p->color;
            if (finite) {
                if (static_cast<size_t>(classCount) * 2 > table.mask + 1 &&
                    !tableGrow(&table, classes, classCount - 1)) {
                    free(table.slots);
                    free(table.hashes);
                    free(table.colours);
                    free(classes);
                    return nullptr;
                }
                table.hashes[cls] = ownHash(c);
                table.colours[cls] = *c;
                slotInsert(table.slots, table.mask, table.hashes[cls], cls);
            } else {
                table.hashes[cls] = 0;
            }
        }
        p->colorClass = cls;
        previous = p;
    }
    free(table.slots);
    free(table.hashes);
    free(table.colours);
    *count = classCount;
    return classes;
}

int sortByColorClass(LinePolyList *first, int classCount, LinePolyList ***order, int **start)
{
    int n = listLength(first);
    *order = static_cast<LinePolyList **>(
        malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(LinePolyList *)));
    *start = static_cast<int *>(calloc(static_cast<size_t>(classCount) + 1, sizeof(int)));
    if (!*order || !*start) {
        free(*order);
        free(*start);
        *order = nullptr;
        *start = nullptr;
        return 0;
    }
    int *s = *start;
    for (LinePolyList *p = first; p; p = p->next)
        if (p->colorClass >= 0 && p->colorClass < classCount)
            s[p->colorClass + 1]++;
    for (int c = 0; c < classCount; c++)
        s[c + 1] += s[c];
    int *fill = static_cast<int *>(
        malloc(static_cast<size_t>(classCount > 0 ? classCount : 1) * sizeof(int)));
    if (!fill) {
        free(*order);
        free(*start);
        *order = nullptr;
        *start = nullptr;
        return 0;
    }
    memcpy(fill, s, static_cast<size_t>(classCount) * sizeof(int));
    for (LinePolyList *p = first; p; p = p->next)
        if (p->colorClass >= 0 && p->colorClass < classCount)
            (*order)[fill[p->colorClass]++] = p;
    free(fill);
    return 1;
}
