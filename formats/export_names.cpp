// The names of the texture files beside an exported scene, and the check
// that an export's files are distinct (formats/scene_writers.h).
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_identity.h"
#include "formats/file_io.h"
#include "formats/files/names.h"
#include "formats/files/protected_files.h"
#include "formats/scene_writers.h"

int nextPovPolygonTexture = 1;
int nextPovMeshTexture = 1;
int nextVrmlPolygonTexture = 1;
int nextVrmlMeshTexture = 1;

// The folder the scene's texture files go into, as the start of their
// names: "" for the current folder. Malloc'd; null when memory ran out.
static char *textureFolder(const char *scenePath)
{
    struct stat st;
    // A scene written down a descriptor, or in place into a device or a
    // pipe, lies in no folder of its own: its textures go into the current
    // folder.
    if (nameLeadsThroughDescriptor(scenePath) ||
        (stat(scenePath, &st) == 0 && !S_ISREG(st.st_mode)))
        return strdup("");
    return strndup(scenePath, static_cast<size_t>(leafOf(scenePath) - scenePath));
}

// What a name the scene refers to leads to from the scene's folder: an
// absolute name is taken as it is. Malloc'd; null when memory ran out.
static char *pathFrom(const char *folder, const char *name)
{
    size_t size = strlen(folder) + strlen(name) + 1;
    char *path = static_cast<char *>(malloc(size));
    if (path)
        snprintf(path, size, "%s%s", name[0] == '/' ? "" : folder, name);
    return path;
}

// The folders of name, then leaf. Malloc'd; null when memory ran out.
static char *withLeaf(const char *name, const char *leaf)
{
    int folder = static_cast<int>(leafOf(name) - name);
    size_t size = static_cast<size_t>(folder) + strlen(leaf) + 1;
    char *joined = static_cast<char *>(malloc(size));
    if (joined)
        snprintf(joined, size, "%.*s%s", folder, name, leaf);
    return joined;
}

static int planned(const ExportTextures *plan, const Texture2D *texture)
{
    for (int i = 0; i < plan->count; i++)
        if (plan->textures[i] == texture)
            return 1;
    return 0;
}

// Whether the texture of the plan's entry i may have a new file at path: 1
// (what path leads to then in plan->ids[i]), 0 when the name is not free,
// -1 when memory ran out. Only a regular file of the user's that the user
// may write is replaced: a link under the name or another user's file is
// someone else's (no texture file is written through it, nor in its place),
// and a folder, a pipe or a write-protected file would fail the export for
// a name the program picked.
static int nameFree(ExportTextures *plan, int i, const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
                                  faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0))
        return 0;
    FileIdentity *id = &plan->ids[i];
    if (!identifyFile(id, path))
        return -1;
    int free = !fileHeld(id);
    for (int k = 0; k < i && free; k++)
        free = !sameFileIdentity(id, &plan->ids[k]);
    if (!free)
        releaseFileIdentity(id);
    return free;
}

// The texture's own file in the folder that base leads into from the
// scene's folder: its record, -1 for none, -2 when memory ran out.
static int ownFileIn(const char *sceneFolder, const char *base, int owner)
{
    char *path = pathFrom(sceneFolder, base);
    char *folder = path ? recordFolder(path) : nullptr;
    int record = folder ? keptTextureIn(folder, owner) : -2;
    free(folder);
    free(path);
    return record;
}

// The plan's entry i takes the texture's kept file of the record, named
// with base's folders: only referred to while it is the file written, and
// written again under its name once gone. 1 when taken, 0 when the file
// was changed since (it is left as it is), -1 when memory ran out.
static int takeKeptFile(ExportTextures *plan, int i, const char *base, int record)
{
    int state = keptTextureState(record);
    if (state == KEPT_CHANGED)
        return 0;
    const char *path = protectedRecord(record)->name;
    plan->names[i] = withLeaf(base, leafOf(path));
    plan->paths[i] = strdup(path);
    if (!plan->names[i] || !plan->paths[i] || !identifyFile(&plan->ids[i], path))
        return -1;
    plan->records[i] = record;
    plan->written[i] = plan->rewritten[i] =
        static_cast<char>(state == KEPT_GONE && plan->textures[i]->pixels);
    return 1;
}

// A new file for the plan's entry i under its texture's export name, when
// that is free in the scene's folder. 1 when taken, 0 when not free, -1
// when memory ran out.
static int takeExportName(ExportTextures *plan, int i, const char *sceneFolder)
{
    const char *name = plan->textures[i]->exportName;
    char *path = pathFrom(sceneFolder, name);
    int taken = path ? nameFree(plan, i, path) : -1;
    if (taken == 1 && !(plan->names[i] = strdup(name)))
        taken = -1;
    if (taken == 1) {
        plan->paths[i] = path;
        plan->written[i] = 1;
    } else {
        free(path);
    }
    return taken;
}

// The one place a texture file's name is made: "<prefix>tex<N>.png", N
// from the counter, which advances past every name that is not free in the
// scene's folder. 1 when the plan's entry i has its new file, else 0 with
// the cause recorded.
static int takeNewName(ExportTextures *plan, int i, const char *sceneFolder, TextureNaming naming)
{
    char name[256];
    for (;;) {
        int number = *naming.counter;
        int length =
            snprintf(name, sizeof name, "%stex%d.png", naming.prefix ? naming.prefix : "", number);
        if (number == INT_MAX || length < 0 || length >= static_cast<int>(sizeof name)) {
            setWriteFailureCause("no texture file name is left");
            return 0;
        }
        (*naming.counter)++;
        char *path = pathFrom(sceneFolder, name);
        int taken = path ? nameFree(plan, i, path) : -1;
        if (taken == 1 && (plan->names[i] = strdup(name))) {
            plan->paths[i] = path;
            plan->written[i] = 1;
            return 1;
        }
        free(path);
        if (taken != 0) {
            setWriteFailureCause("out of memory");
            return 0;
        }
    }
}

// Names the texture's file in the plan. 0 when memory ran out or no name
// is left (the cause recorded).
static int addTexture(ExportTextures *plan, const char *sceneFolder, Texture2D *texture,
                      TextureNaming naming)
{
    if (!texture || !texture->exportName || planned(plan, texture))
        return 1;
    int i = plan->count++;
    plan->textures[i] = texture;
    int taken = 0;
    if (texture->exportName[0]) {
        // Its own file where its name leads, or where the prefix leads (a
        // name it was given there when its name was not free).
        const char *bases[2] = {texture->exportName, naming.prefix ? naming.prefix : ""};
        int tried = -1;
        for (int b = 0; b < 2 && !taken; b++) {
            int record = ownFileIn(sceneFolder, bases[b], texture->id);
            if (record == -2)
                taken = -1;
            else if (record >= 0 && record != tried)
                taken = takeKeptFile(plan, i, bases[b], tried = record);
        }
        if (!taken)
            taken = takeExportName(plan, i, sceneFolder);
        if (taken < 0) {
            setWriteFailureCause("out of memory");
            return 0;
        }
        if (taken)
            return 1;
    }
    if (!takeNewName(plan, i, sceneFolder, naming))
        return 0;
    if (!texture->exportName[0]) {
        snprintf(texture->exportName, 256, "%s", plan->names[i]);
        plan->fresh[i] = 1;
    }
    return 1;
}

int nameExportTextures(ExportTextures *plan, const char *scenePath, TextureNaming polygons,
                       TextureNaming meshes, int (*meshTextured)(const Mesh *mesh, int option),
                       int option)
{
    memset(plan, 0, sizeof *plan);
    plan->counters[0] = polygons.counter;
    plan->counters[1] = meshes.counter;
    plan->start[0] = *polygons.counter;
    plan->start[1] = *meshes.counter;
    size_t most = static_cast<size_t>(meshCount(meshList)) + 1;
    plan->textures = static_cast<Texture2D **>(calloc(most, sizeof *plan->textures));
    plan->names = static_cast<char **>(calloc(most, sizeof *plan->names));
    plan->paths = static_cast<char **>(calloc(most, sizeof *plan->paths));
    plan->ids = static_cast<FileIdentity *>(calloc(most, sizeof *plan->ids));
    plan->records = static_cast<int *>(malloc(most * sizeof *plan->records));
    plan->fresh = static_cast<char *>(calloc(most, 1));
    plan->written = static_cast<char *>(calloc(most, 1));
    plan->rewritten = static_cast<char *>(calloc(most, 1));
    char *folder = textureFolder(scenePath ? scenePath : "");
    int named = folder && plan->textures && plan->names && plan->paths && plan->ids &&
                plan->records && plan->fresh && plan->written && plan->rewritten;
    if (!named)
        setWriteFailureCause("out of memory");
    for (size_t i = 0; named && i < most; i++)
        plan->records[i] = -1;
    if (named && polygonList && sceneMapping)
        named = addTexture(plan, folder, sceneMapping->texture, polygons);
    for (Mesh *mesh = meshList; named && mesh; mesh = mesh->next)
        if (meshTextured(mesh, option))
            named = addTexture(plan, folder, mesh->mapping->texture, meshes);
    free(folder);
    if (!named) {
        unnameExportTextures(plan);
        releaseExportTextures(plan);
    }
    return named;
}

void unnameExportTextures(ExportTextures *plan)
{
    for (int i = 0; i < plan->count; i++)
        if (plan->fresh[i])
            plan->textures[i]->exportName[0] = 0;
    for (int i = 0; i < 2; i++)
        if (plan->counters[i])
            *plan->counters[i] = plan->start[i];
}

void releaseExportTextures(ExportTextures *plan)
{
    for (int i = 0; i < plan->count; i++) {
        free(plan->names[i]);
        free(plan->paths[i]);
        releaseFileIdentity(&plan->ids[i]);
    }
    free(plan->textures);
    free(plan->names);
    free(plan->paths);
    free(plan->ids);
    free(plan->records);
    free(plan->fresh);
    free(plan->written);
    free(plan->rewritten);
    memset(plan, 0, sizeof *plan);
}

int exportTextureWritten(const ExportTextures *plan, int i)
{
    const Texture2D *t = plan->textures[i];
    return plan->written[i] && t->pixels && t->width > 0 && t->height > 0;
}

// Why the export's own files cannot all be written, into cause; 1 when
// they can.
static int ownFilesDistinct(const FileIdentity *scene, const ExportTextures *plan, char *cause,
                            size_t size)
{
    const FileIdentity *ids = plan->ids;
    for (int i = 0; i < plan->count; i++) {
        const char *path = plan->paths[i];
        if (sameFileIdentity(scene, &ids[i])) {
            snprintf(cause, size, "its texture file %.200s would be the scene file", path);
            return 0;
        }
        for (int k = i + 1; k < plan->count; k++) {
            if (!(exportTextureWritten(plan, i) || exportTextureWritten(plan, k)) ||
                !sameFileIdentity(&ids[i], &ids[k]))
                continue;
            snprintf(cause, size, "its texture files %.100s and %.100s would be one file", path,
                     plan->paths[k]);
            return 0;
        }
    }
    return 1;
}

// Whether the gate lets the export write its files: the scene file and
// each texture file it writes, asked before anything is written. 1, else 0
// (or -1 when memory ran out) with the cause recorded.
static int filesAllowed(const char *scenePath, const ExportTextures *plan)
{
    int allowed = outputFileAllowed(scenePath);
    for (int i = 0; i < plan->count && allowed == 1; i++) {
        const char *path = plan->paths[i];
        if (!exportTextureWritten(plan, i) || (allowed = outputFileAllowed(path)) != 0)
            continue;
        char cause[512];
        snprintf(cause, sizeof cause, "texture file %.200s: %s", path, writeFailureCause());
        setWriteFailureCause(cause);
    }
    return allowed;
}

int exportNamesDistinct(const char *scenePath, const ExportTextures *plan)
{
    FileIdentity scene;
    if (!identifyFile(&scene, scenePath ? scenePath : "")) {
        setWriteFailureCause("out of memory");
        return -1;
    }
    char cause[300];
    int distinct = ownFilesDistinct(&scene, plan, cause, sizeof cause);
    if (!distinct)
        setWriteFailureCause(cause);
    releaseFileIdentity(&scene);
    return distinct ? filesAllowed(scenePath ? scenePath : "", plan) : 0;
}
