// The names of the texture files beside an exported scene, and the check
// that an export's files are distinct (formats/scene_writers.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_identity.h"
#include "formats/file_io.h"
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
    if (!plan->textures || !plan->fresh) {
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
    plan->textures = nullptr;
    plan->fresh = nullptr;
    plan->count = 0;
}

// A texture file the check compares: the export's own (written now or
// referred to) or one an earlier export wrote that this one leaves alone.
struct CheckedFile {
    const Texture2D *texture;
    int written;  // this export writes it
    int own;      // this export refers to it
    FileIdentity identity;
};

static int writesFile(const ExportTextures *plan, int i)
{
    const Texture2D *t = plan->textures[i];
    return plan->fresh[i] && t->pixels && t->width > 0 && t->height > 0;
}

// The files to compare, the export's first; returns how many, or -1 when
// memory ran out.
static int gatherFiles(CheckedFile **files, const ExportTextures *plan)
{
    int most = plan->count;
    for (const Texture2D *t = textureList; t; t = t->next)
        most++;
    *files = static_cast<CheckedFile *>(calloc(static_cast<size_t>(most) + 1, sizeof **files));
    if (!*files)
        return -1;
    int n = 0;
    for (int i = 0; i < plan->count; i++)
        (*files)[n++] = {plan->textures[i], writesFile(plan, i), 1, {}};
    for (const Texture2D *t = textureList; t; t = t->next)
        if (t->exportName && t->exportName[0] && !planned(plan, t))
            (*files)[n++] = {t, 0, 0, {}};
    for (int i = 0; i < n; i++)
        if (!identifyFile(&(*files)[i].identity, (*files)[i].texture->exportName)) {
            for (int k = 0; k < i; k++)
                releaseFileIdentity(&(*files)[k].identity);
            free(*files);
            *files = nullptr;
            return -1;
        }
    return n;
}

// Why the files cannot all be written, into cause; 1 when they can.
static int filesDistinct(const FileIdentity *scene, const CheckedFile *files, int n, char *cause,
                         size_t size)
{
    for (int i = 0; i < n; i++) {
        const char *name = files[i].texture->exportName;
        if (sameFileIdentity(scene, &files[i].identity)) {
            if (files[i].own)
                snprintf(cause, size, "its texture file %.200s would be the scene file", name);
            else
                snprintf(cause, size,
                         "the texture file %.200s of an earlier export would be the scene file",
                         name);
            return 0;
        }
        for (int k = i + 1; k < n; k++) {
            if (!(files[i].written || files[k].written) ||
                !sameFileIdentity(&files[i].identity, &files[k].identity))
                continue;
            const char *other = files[k].texture->exportName;
            if (files[k].own)
                snprintf(cause, size, "its texture files %.100s and %.100s would be one file", name,
                         other);
            else
                snprintf(cause, size,
                         "its texture file %.100s would be the texture file %.100s of an earlier "
                         "export",
                         name, other);
            return 0;
        }
    }
    return 1;
}

int exportNamesDistinct(const char *scenePath, const ExportTextures *plan)
{
    CheckedFile *files = nullptr;
    int n = gatherFiles(&files, plan);
    FileIdentity scene;
    if (n < 0 || !identifyFile(&scene, scenePath ? scenePath : "")) {
        if (n >= 0) {
            for (int i = 0; i < n; i++)
                releaseFileIdentity(&files[i].identity);
            free(files);
        }
        setWriteFailureCause("out of memory");
        return -1;
    }
    char cause[300];
    int distinct = filesDistinct(&scene, files, n, cause, sizeof cause);
    if (!distinct)
        setWriteFailureCause(cause);
    for (int i = 0; i < n; i++)
        releaseFileIdentity(&files[i].identity);
    free(files);
    releaseFileIdentity(&scene);
    return distinct;
}
