// Colour classes of the polygon list and the texture files beside exported
// scenes, shared by the POV-Ray and VRML writers.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/formats.h"
#include "formats/scene_writers.h"

int nextPovPolygonTexture = 1;
int nextPovMeshTexture = 1;
int nextVrmlPolygonTexture = 1;
int nextVrmlMeshTexture = 1;

static const double CLASS_TOLERANCE = 1e-9;
// Beyond this magnitude neighbouring doubles are further apart than the
// tolerance, so only equal components match and the key is the value itself.
static const double GRID_LIMIT = 4e9;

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

// Grid cell of one colour component; `exact` tells that the key is the
// component's bit pattern (no neighbour cells to search).
static int64_t componentKey(double c, int *exact)
{
    if (fabs(c) < GRID_LIMIT) {
        *exact = 0;
        return (int64_t)floor(c / CLASS_TOLERANCE);
    }
    *exact = 1;
    int64_t bits;
    memcpy(&bits, &c, sizeof bits);
    return bits;
}

static uint64_t mixKey(int64_t a, int64_t b, int64_t c, int flags)
{
    uint64_t h = (uint64_t)a * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t)b + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= (uint64_t)c + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    h ^= (uint64_t)flags;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 29;
    return h;
}

struct ClassTable {
    int *slot;  // class index or -1
    int64_t (*key)[3];
    int *flags;
    size_t mask;
    int used;
};

static int colourMatches(const Vec3 *a, const Vec3 *b)
{
    return fabs(a->x - b->x) < CLASS_TOLERANCE && fabs(a->y - b->y) < CLASS_TOLERANCE &&
           fabs(a->z - b->z) < CLASS_TOLERANCE;
}

static void keyOf(const Vec3 *c, int64_t key[3], int *flags)
{
    int ex, ey, ez;
    key[0] = componentKey(c->x, &ex);
    key[1] = componentKey(c->y, &ey);
    key[2] = componentKey(c->z, &ez);
    *flags = ex | ey << 1 | ez << 2;
}

static void tableInsert(ClassTable *t, const int64_t key[3], int flags, int cls)
{
    size_t i = mixKey(key[0], key[1], key[2], flags) & t->mask;
    while (t->slot[i] >= 0)
        i = (i + 1) & t->mask;
    t->slot[i] = cls;
    memcpy(t->key[i], key, sizeof(int64_t) * 3);
    t->flags[i] = flags;
    t->used++;
}

static int tableAlloc(ClassTable *t, size_t size)
{
    t->slot = (int *)malloc(size * sizeof(int));
    t->key = (int64_t(*)[3])malloc(size * sizeof(int64_t[3]));
    t->flags = (int *)malloc(size * sizeof(int));
    if (!t->slot || !t->key || !t->flags) {
        free(t->slot);
        free(t->key);
        free(t->flags);
        return 0;
    }
    memset(t->slot, 0xff, size * sizeof(int));
    t->mask = size - 1;
    t->used = 0;
    return 1;
}

static void tableFree(ClassTable *t)
{
    free(t->slot);
    free(t->key);
    free(t->flags);
}

static int tableGrow(ClassTable *t)
{
    ClassTable bigger;
    if (!tableAlloc(&bigger, (t->mask + 1) * 2))
        return 0;
    for (size_t i = 0; i <= t->mask; i++)
        if (t->slot[i] >= 0)
            tableInsert(&bigger, t->key[i], t->flags[i], t->slot[i]);
    tableFree(t);
    *t = bigger;
    return 1;
}

// Lowest class within the tolerance of colour c, or -1.
static int tableFind(const ClassTable *t, Vec3 **classes, const Vec3 *c)
{
    int64_t key[3];
    int flags;
    keyOf(c, key, &flags);
    int best = -1;
    int span[3];
    for (int a = 0; a < 3; a++)
        span[a] = (flags >> a & 1) ? 0 : 1;
    for (int dx = -span[0]; dx <= span[0]; dx++)
        for (int dy = -span[1]; dy <= span[1]; dy++)
            for (int dz = -span[2]; dz <= span[2]; dz++) {
                int64_t k[3] = {key[0] + dx, key[1] + dy, key[2] + dz};
                size_t i = mixKey(k[0], k[1], k[2], flags) & t->mask;
                for (; t->slot[i] >= 0; i = (i + 1) & t->mask) {
                    int cls = t->slot[i];
                    if (t->flags[i] == flags && t->key[i][0] == k[0] && t->key[i][1] == k[1] &&
                        t->key[i][2] == k[2] && (best < 0 || cls < best) &&
                        colourMatches(classes[cls], c))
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
        return NULL;
    Vec3 **classes = (Vec3 **)calloc((size_t)n, sizeof(Vec3 *));
    ClassTable table;
    if (!classes || !tableAlloc(&table, 1024)) {
        free(classes);
        return NULL;
    }
    int classCount = 0;
    const LinePolyList *previous = NULL;
    for (LinePolyList *p = first; p; p = p->next) {
        // Neighbouring polygons mostly share their colour.
        if (previous && memcmp(&previous->color, &p->color, sizeof(Vec3)) == 0 &&
            isfinite(p->color.x) && isfinite(p->color.y) && isfinite(p->color.z)) {
            p->colorClass = previous->colorClass;
            previous = p;
            continue;
        }
        int cls = -1;
        int finite = isfinite(p->color.x) && isfinite(p->color.y) && isfinite(p->color.z);
        if (finite)
            cls = tableFind(&table, classes, &p->color);
        if (cls < 0) {
            // A colour that is not a number matches nothing, itself included.
            cls = classCount++;
            classes[cls] = &p->color;
            if (finite) {
                if ((size_t)(table.used + 1) * 2 > table.mask + 1 && !tableGrow(&table)) {
                    tableFree(&table);
                    free(classes);
                    return NULL;
                }
                int64_t key[3];
                int flags;
                keyOf(&p->color, key, &flags);
                tableInsert(&table, key, flags, cls);
            }
        }
        p->colorClass = cls;
        previous = p;
    }
    tableFree(&table);
    *count = classCount;
    return classes;
}

int sortByColorClass(LinePolyList *first, int classCount, LinePolyList ***order, int **start)
{
    int n = listLength(first);
    *order = (LinePolyList **)malloc((size_t)(n > 0 ? n : 1) * sizeof(LinePolyList *));
    *start = (int *)calloc((size_t)classCount + 1, sizeof(int));
    if (!*order || !*start) {
        free(*order);
        free(*start);
        *order = NULL;
        *start = NULL;
        return 0;
    }
    int *s = *start;
    for (LinePolyList *p = first; p; p = p->next)
        if (p->colorClass >= 0 && p->colorClass < classCount)
            s[p->colorClass + 1]++;
    for (int c = 0; c < classCount; c++)
        s[c + 1] += s[c];
    int *fill = (int *)malloc((size_t)(classCount > 0 ? classCount : 1) * sizeof(int));
    if (!fill) {
        free(*order);
        free(*start);
        *order = NULL;
        *start = NULL;
        return 0;
    }
    memcpy(fill, s, (size_t)classCount * sizeof(int));
    for (LinePolyList *p = first; p; p = p->next)
        if (p->colorClass >= 0 && p->colorClass < classCount)
            (*order)[fill[p->colorClass]++] = p;
    free(fill);
    return 1;
}

void exportTextureFile(Texture2D *texture, const char *prefix, int *counter)
{
    if (!texture || !texture->exportName || texture->exportName[0])
        return;
    snprintf(texture->exportName, 256, "%stex%d.png", prefix ? prefix : "", *counter);
    (*counter)++;
    if (texture->pixels && texture->width > 0 && texture->height > 0)
        writeImagePNG(texture->exportName, texture->width, texture->height, texture->glFormat,
                      texture->pixels, 0, 1.0);
}
