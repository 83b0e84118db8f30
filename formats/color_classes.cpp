// Colour classes of the polygon list and the texture files beside exported
// scenes, shared by the POV-Ray and VRML writers.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"

int nextPovPolygonTexture = 1;
int nextPovMeshTexture = 1;
int nextVrmlPolygonTexture = 1;
int nextVrmlMeshTexture = 1;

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

// The texture files written since beginTextureExport, complete under their
// temporary names: they go in place only once the scene file that refers to
// them is complete, so that a failed export leaves an older export's scene
// file and texture files as they were.
struct PendingTexture {
    Texture2D *texture;
    OutputFile file;
};
static PendingTexture *pendingTextures;
static int pendingCount, pendingCapacity;
static int exportTracking;
static int *trackedCounters[2];
static int trackedStart[2];

void beginTextureExport(int *polygonCounter, int *meshCounter)
{
    pendingCount = 0;
    exportTracking = 1;
    trackedCounters[0] = polygonCounter;
    trackedCounters[1] = meshCounter;
    for (int i = 0; i < 2; i++)
        trackedStart[i] = trackedCounters[i] ? *trackedCounters[i] : 0;
}

// Texture files go in place in the order written; the first that fails
// stops the others. Returns how many were placed.
static int placeTextures(int *failed)
{
    *failed = 0;
    for (int i = 0; i < pendingCount; i++) {
        if (!placeOutputFile(&pendingTextures[i].file, 1)) {
            char cause[512];
            snprintf(cause, sizeof cause, "texture file %s: %s",
                     pendingTextures[i].texture->exportName, writeFailureCause());
            setWriteFailureCause(cause);
            *failed = 1;
            return i;
        }
    }
    return pendingCount;
}

int finishTextureExport(OutputFile *scene, int complete)
{
    int written = complete && closeOutputFile(scene);
    if (!complete)
        discardOutputFile(scene, writeFailureCause()[0] ? nullptr : "out of memory");
    int placed = 0, failed = 0;
    if (written) {
        placed = placeTextures(&failed);
        written = !failed && placeOutputFile(scene, 0);
    }
    if (!written) {
        // A scene file closed whole whose textures could not be placed.
        discardOutputFile(scene, nullptr);
        // Taken back newest first: a name written twice gets its first old
        // version back last.
        for (int i = placed - 1; i >= 0; i--)
            undoOutputFile(&pendingTextures[i].file);
        for (int i = placed; i < pendingCount; i++)
            discardOutputFile(&pendingTextures[i].file, nullptr);
        for (int i = 0; i < pendingCount; i++)
            pendingTextures[i].texture->exportName[0] = 0;
        for (int i = 0; i < 2; i++)
            if (trackedCounters[i])
                *trackedCounters[i] = trackedStart[i];
    } else {
        for (int i = 0; i < pendingCount; i++)
            settleOutputFile(&pendingTextures[i].file);
    }
    free(pendingTextures);
    pendingTextures = nullptr;
    pendingCount = pendingCapacity = 0;
    exportTracking = 0;
    trackedCounters[0] = trackedCounters[1] = nullptr;
    return written;
}

// Room for one more pending texture file; 0 when memory ran out.
static int roomForPending()
{
    if (pendingCount < pendingCapacity)
        return 1;
    int capacity = pendingCapacity ? 2 * pendingCapacity : 8;
    PendingTexture *grown = static_cast<PendingTexture *>(
        realloc(pendingTextures, static_cast<size_t>(capacity) * sizeof *grown));
    if (!grown)
        return 0;
    pendingTextures = grown;
    pendingCapacity = capacity;
    return 1;
}

// The file name an export gives a texture (the 256 bytes a texture keeps).
static void textureFileName(char *name, const char *prefix, int number)
{
    snprintf(name, 256, "%stex%d.png", prefix ? prefix : "", number);
}

// What a name leads to: its directory resolved, with the base name, and
// the device and inode of the file when it exists.
struct FileIdentity {
    char *place;
    int exists;
    dev_t device;
    ino_t inode;
};

static int identifyFile(FileIdentity *id, const char *spelled)
{
    // Links at the end are followed as the writer follows them: a dangling
    // link names the file that will be written.
    char *followed = outputFileTarget(spelled);
    const char *path = followed ? followed : spelled;
    struct stat st;
    id->exists = stat(path, &st) == 0;
    id->device = id->exists ? st.st_dev : 0;
    id->inode = id->exists ? st.st_ino : 0;
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    size_t dirLength = slash ? (slash == path ? 1 : static_cast<size_t>(slash - path)) : 1;
    char *dir = static_cast<char *>(malloc(dirLength + 1));
    if (!dir) {
        id->place = nullptr;
        free(followed);
        return 0;
    }
    memcpy(dir, slash ? path : ".", dirLength);
    dir[dirLength] = 0;
    // A directory that cannot be resolved is missing or closed to us: the
    // write fails there anyway, and the name stands as spelled.
    char *resolved = realpath(dir, nullptr);
    const char *where = resolved ? resolved : dir;
    size_t size = strlen(where) + strlen(base) + 2;
    id->place = static_cast<char *>(malloc(size));
    if (id->place)
        snprintf(id->place, size, "%s%s%s", where, where[strlen(where) - 1] == '/' ? "" : "/",
                 base);
    free(resolved);
    free(dir);
    free(followed);
    return id->place != nullptr;
}

static int sameFile(const FileIdentity *a, const FileIdentity *b)
{
    if (a->exists && b->exists && a->device == b->device && a->inode == b->inode)
        return 1;
    return strcmp(a->place, b->place) == 0;
}

// A texture the export names, with the prefix and counter that name its
// file when it has none yet.
struct TextureUse {
    Texture2D *texture;
    const char *prefix;
    int *counter;
};

// A texture file of the export as it will be named.
struct PlannedTexture {
    const Texture2D *texture;
    char name[256];
    int written;  // named by this export and given pixels: a file is written
    FileIdentity identity;
};

// The running numbers of the counters the export names its files by.
struct PlannedCounter {
    int *counter;
    int next;
};

static int nextNumber(PlannedCounter *counters, int *counterCount, int *counter)
{
    for (int i = 0; i < *counterCount; i++)
        if (counters[i].counter == counter)
            return counters[i].next++;
    counters[*counterCount] = {counter, *counter + 1};
    (*counterCount)++;
    return *counter;
}

// The textures named in the export as exportTextureFile names them: each
// once, by its earlier name or by its prefix and the next number. Returns
// how many, or -1 when memory ran out.
static int planTextures(PlannedTexture *planned, const TextureUse *uses, int count)
{
    PlannedCounter *counters =
        static_cast<PlannedCounter *>(malloc(static_cast<size_t>(count) * sizeof *counters));
    if (!counters)
        return -1;
    int counterCount = 0, n = 0;
    for (int i = 0; i < count; i++) {
        const Texture2D *t = uses[i].texture;
        if (!t || !t->exportName)
            continue;
        int known = 0;
        for (int k = 0; k < n && !known; k++)
            known = planned[k].texture == t;
        if (known)
            continue;
        PlannedTexture *p = &planned[n];
        p->texture = t;
        p->identity.place = nullptr;
        p->written = !t->exportName[0] && t->pixels && t->width > 0 && t->height > 0;
        if (t->exportName[0])
            snprintf(p->name, sizeof p->name, "%s", t->exportName);
        else
            textureFileName(p->name, uses[i].prefix,
                            nextNumber(counters, &counterCount, uses[i].counter));
        n++;
    }
    free(counters);
    return n;
}

static int namesDistinct(const char *scenePath, const TextureUse *uses, int count)
{
    if (count <= 0)
        return 1;
    PlannedTexture *planned =
        static_cast<PlannedTexture *>(malloc(static_cast<size_t>(count) * sizeof *planned));
    int n = planned ? planTextures(planned, uses, count) : -1;
    FileIdentity scene = {nullptr, 0, 0, 0};
    int result = n >= 0 && identifyFile(&scene, scenePath ? scenePath : "") ? 1 : -1;
    int identified = 0;
    for (; result == 1 && identified < n; identified++)
        if (!identifyFile(&planned[identified].identity, planned[identified].name))
            result = -1;
    char cause[256];
    for (int i = 0; result == 1 && i < n; i++) {
        if (sameFile(&scene, &planned[i].identity)) {
            snprintf(cause, sizeof cause, "its texture file %.200s would be the scene file",
                     planned[i].name);
            result = 0;
        }
        for (int k = i + 1; result == 1 && k < n; k++) {
            if ((planned[i].written || planned[k].written) &&
                sameFile(&planned[i].identity, &planned[k].identity)) {
                snprintf(cause, sizeof cause,
                         "its texture files %.100s and %.100s would be one file", planned[i].name,
                         planned[k].name);
                result = 0;
            }
        }
    }
    if (result == 0)
        setWriteFailureCause(cause);
    else if (result < 0)
        setWriteFailureCause("out of memory");
    for (int i = 0; i < identified; i++)
        free(planned[i].identity.place);
    free(scene.place);
    free(planned);
    return result;
}

int exportNamesDistinct(const char *scenePath, TextureNaming polygons, TextureNaming meshes,
                        int (*meshTextured)(const Mesh *mesh, int option), int option)
{
    int most = meshCount(meshList) + 1;
    TextureUse *uses = static_cast<TextureUse *>(malloc(static_cast<size_t>(most) * sizeof *uses));
    if (!uses) {
        setWriteFailureCause("out of memory");
        return -1;
    }
    int n = 0;
    if (polygonList && sceneMapping)
        uses[n++] = {sceneMapping->texture, polygons.prefix, polygons.counter};
    for (Mesh *mesh = meshList; mesh; mesh = mesh->next)
        if (meshTextured(mesh, option))
            uses[n++] = {mesh->mapping->texture, meshes.prefix, meshes.counter};
    int distinct = namesDistinct(scenePath, uses, n);
    free(uses);
    return distinct;
}

int exportTextureFile(Texture2D *texture, const char *prefix, int *counter)
{
    if (!texture || !texture->exportName || texture->exportName[0])
        return 1;
    textureFileName(texture->exportName, prefix, *counter);
    (*counter)++;
    if (!texture->pixels || texture->width <= 0 || texture->height <= 0)
        return 1;
    int written = 0;
    if (!exportTracking) {
        written = writeImagePNG(texture->exportName, texture->width, texture->height,
                                texture->glFormat, texture->pixels, 0, 1.0);
    } else if (!roomForPending()) {
        setWriteFailureCause("out of memory");
    } else {
        PendingTexture *pending = &pendingTextures[pendingCount];
        written = stageImagePNG(&pending->file, texture->exportName, texture->width,
                                texture->height, texture->glFormat, texture->pixels, 0, 1.0);
        if (written) {
            pending->texture = texture;
            pendingCount++;
        }
    }
    if (written)
        return 1;
    char cause[512];
    snprintf(cause, sizeof cause, "texture file %s: %s", texture->exportName, writeFailureCause());
    setWriteFailureCause(cause);
    // Forget the name, so that the next export writes the file again
    // under the same name instead of referring to a file that is not there.
    texture->exportName[0] = 0;
    (*counter)--;
    return 0;
}
