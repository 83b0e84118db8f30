// The names of the texture files beside an exported scene, and the check
// that an export's files are distinct (formats/scene_writers.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_identity.h"
#include "formats/file_io.h"
#include "formats/files/protected_files.h"
#include "formats/scene_writers.h"

int nextPovPolygonTexture = 1;
int nextPovMeshTexture = 1;
int nextVrmlPolygonTexture = 1;
int nextVrmlMeshTexture = 1;

// The one place a texture file is named: "<prefix>tex<N>.png", N from the
// counter, which then advances.
static void nameTexture(Texture2D *texture, TextureNaming naming)
{
    snprintf(texture->exportName, 256, "%stex%d.png", naming.prefix ? naming.prefix : "",
             *naming.counter);
    (*naming.counter)++;
}

static int planned(const ExportTextures *plan, const Texture2D *texture)
{
    for (int i = 0; i < plan->count; i++)
        if (plan->textures[i] == texture)
            return 1;
    return 0;
}

static void addTexture(ExportTextures *plan, Texture2D *texture, TextureNaming naming)
{
    if (!texture || !texture->exportName || planned(plan, texture))
        return;
    int fresh = !texture->exportName[0];
    if (fresh)
        nameTexture(texture, naming);
    plan->textures[plan->count] = texture;
    plan->fresh[plan->count] = static_cast<char>(fresh);
    // A kept name whose file is gone or is another file by now would be
    // referred to in vain: its file is written again.
    plan->rewritten[plan->count] =
        static_cast<char>(!fresh && texture->pixels && !exportedTextureIntact(texture->exportName));
    plan->count++;
}

int nameExportTextures(ExportTextures *plan, TextureNaming polygons, TextureNaming meshes,
                       int (*meshTextured)(const Mesh *mesh, int option), int option)
{
    memset(plan, 0, sizeof *plan);
    plan->counters[0] = polygons.counter;
    plan->counters[1] = meshes.counter;
    plan->start[0] = *polygons.counter;
    plan->start[1] = *meshes.counter;
    size_t most = static_cast<size_t>(meshCount(meshList)) + 1;
    plan->textures = static_cast<Texture2D **>(malloc(most * sizeof *plan->textures));
    plan->fresh = static_cast<char *>(malloc(most));
    plan->rewritten = static_cast<char *>(malloc(most));
    if (!plan->textures || !plan->fresh || !plan->rewritten) {
        releaseExportTextures(plan);
        setWriteFailureCause("out of memory");
        return 0;
    }
    if (polygonList && sceneMapping)
        addTexture(plan, sceneMapping->texture, polygons);
    for (Mesh *mesh = meshList; mesh; mesh = mesh->next)
        if (meshTextured(mesh, option))
            addTexture(plan, mesh->mapping->texture, meshes);
    return 1;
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
    free(plan->textures);
    free(plan->fresh);
    free(plan->rewritten);
    plan->textures = nullptr;
    plan->fresh = nullptr;
    plan->rewritten = nullptr;
    plan->count = 0;
}

int exportTextureWritten(const ExportTextures *plan, int i)
{
    const Texture2D *t = plan->textures[i];
    return (plan->fresh[i] || plan->rewritten[i]) && t->pixels && t->width > 0 && t->height > 0;
}

// The export's own texture files, identified; null when memory ran out.
static FileIdentity *identifyTextures(const ExportTextures *plan)
{
    FileIdentity *ids =
        static_cast<FileIdentity *>(calloc(static_cast<size_t>(plan->count) + 1, sizeof *ids));
    for (int i = 0; ids && i < plan->count; i++)
        if (!identifyFile(&ids[i], plan->textures[i]->exportName)) {
            for (int k = 0; k < i; k++)
                releaseFileIdentity(&ids[k]);
            free(ids);
            ids = nullptr;
        }
    return ids;
}

// Why the export's own files cannot all be written, into cause; 1 when
// they can.
static int ownFilesDistinct(const FileIdentity *scene, const ExportTextures *plan,
                            const FileIdentity *ids, char *cause, size_t size)
{
    for (int i = 0; i < plan->count; i++) {
        const char *name = plan->textures[i]->exportName;
        if (sameFileIdentity(scene, &ids[i])) {
            snprintf(cause, size, "its texture file %.200s would be the scene file", name);
            return 0;
        }
        for (int k = i + 1; k < plan->count; k++) {
            if (!(exportTextureWritten(plan, i) || exportTextureWritten(plan, k)) ||
                !sameFileIdentity(&ids[i], &ids[k]))
                continue;
            snprintf(cause, size, "its texture files %.100s and %.100s would be one file", name,
                     plan->textures[k]->exportName);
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
        const char *name = plan->textures[i]->exportName;
        if (!exportTextureWritten(plan, i) || (allowed = outputFileAllowed(name)) != 0)
            continue;
        char cause[512];
        snprintf(cause, sizeof cause, "texture file %.200s: %s", name, writeFailureCause());
        setWriteFailureCause(cause);
    }
    return allowed;
}

int exportNamesDistinct(const char *scenePath, const ExportTextures *plan)
{
    FileIdentity *ids = identifyTextures(plan);
    FileIdentity scene;
    if (!ids || !identifyFile(&scene, scenePath ? scenePath : "")) {
        if (ids) {
            for (int i = 0; i < plan->count; i++)
                releaseFileIdentity(&ids[i]);
            free(ids);
        }
        setWriteFailureCause("out of memory");
        return -1;
    }
    char cause[300];
    int distinct = ownFilesDistinct(&scene, plan, ids, cause, sizeof cause);
    if (!distinct)
        setWriteFailureCause(cause);
    for (int i = 0; i < plan->count; i++)
        releaseFileIdentity(&ids[i]);
    free(ids);
    releaseFileIdentity(&scene);
    return distinct ? filesAllowed(scenePath ? scenePath : "", plan) : 0;
}
