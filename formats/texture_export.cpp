// The texture files beside an exported scene, written together with it
// (formats/scene_writers.h): they go in place only once the scene file that
// refers to them is complete, so that a failed export leaves an older
// export's scene file and texture files as they were.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "formats/file_io.h"
#include "formats/files/protected_files.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"

struct PendingTexture {
    int index;  // in the plan
    OutputFile file;
};

// The export under way: its textures as named, and the files written so
// far under their temporary names, in the order written.
static ExportTextures plan;
static char *staged;  // per planned texture: its file is pending
static PendingTexture *pendingTextures;
static int pendingCount;
static int exportTracking;

// Lets the gate, or stops it from letting, the export write the texture
// files it writes again under their kept names.
static void allowRewrites(int allowed)
{
    for (int i = 0; i < plan.count; i++)
        if (plan.rewritten[i])
            rewriteExportedTexture(plan.records[i], allowed);
}

// Makes the records of the new texture files the export writes, before
// anything is written. 0 when memory ran out.
static int planRecords()
{
    for (int i = 0; i < plan.count; i++)
        if (exportTextureWritten(&plan, i) && !plan.rewritten[i] &&
            (plan.records[i] = planExportedTexture(plan.paths[i], plan.textures[i]->id)) < 0)
            return 0;
    return 1;
}

static void endTracking()
{
    if (plan.textures)
        allowRewrites(0);
    releaseExportTextures(&plan);
    free(staged);
    free(pendingTextures);
    staged = nullptr;
    pendingTextures = nullptr;
    pendingCount = 0;
    exportTracking = 0;
}

int beginTextureExport(const char *scenePath, TextureNaming polygons, TextureNaming meshes,
                       int (*meshTextured)(const Mesh *mesh, int option), int option)
{
    endTracking();
    if (!nameExportTextures(&plan, scenePath, polygons, meshes, meshTextured, option))
        return -1;
    allowRewrites(1);
    int distinct = exportNamesDistinct(scenePath, &plan);
    if (distinct == 1 && !planRecords()) {
        setWriteFailureCause("out of memory");
        distinct = -1;
    }
    if (distinct == 1) {
        size_t room = static_cast<size_t>(plan.count > 0 ? plan.count : 1);
        staged = static_cast<char *>(calloc(room, 1));
        pendingTextures = static_cast<PendingTexture *>(calloc(room, sizeof *pendingTextures));
        if (!staged || !pendingTextures) {
            setWriteFailureCause("out of memory");
            distinct = -1;
        }
    }
    if (distinct != 1) {
        unnameExportTextures(&plan);
        endTracking();
        return distinct;
    }
    exportTracking = 1;
    return 1;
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
                     plan.paths[pendingTextures[i].index], writeFailureCause());
            setWriteFailureCause(cause);
            *failed = 1;
            return i;
        }
    }
    return pendingCount;
}

int finishTextureExport(OutputFile *scene, int complete)
{
    int written = scene && complete && closeOutputFile(scene);
    if (scene && !complete)
        discardOutputFile(scene, writeFailureCause()[0] ? nullptr : "out of memory");
    int placed = 0, failed = 0;
    if (written) {
        placed = placeTextures(&failed);
        written = !failed && placeOutputFile(scene, 0);
    }
    if (!written) {
        // A scene file closed whole whose textures could not be placed.
        if (scene)
            discardOutputFile(scene, nullptr);
        // Taken back newest first: a name written twice gets its first old
        // version back last.
        for (int i = placed - 1; i >= 0; i--)
            undoOutputFile(&pendingTextures[i].file);
        for (int i = placed; i < pendingCount; i++)
            discardOutputFile(&pendingTextures[i].file, nullptr);
        unnameExportTextures(&plan);
    } else {
        for (int i = 0; i < pendingCount; i++) {
            keepExportedTexture(plan.records[pendingTextures[i].index], &pendingTextures[i].file);
            settleOutputFile(&pendingTextures[i].file);
        }
        // A texture the writer did not come to has no file: a later export
        // writes it.
        for (int i = 0; i < plan.count; i++)
            if (plan.fresh[i] && !staged[i])
                plan.textures[i]->exportName[0] = 0;
    }
    endTracking();
    return written;
}

static int planIndex(const Texture2D *texture)
{
    for (int i = 0; i < plan.count; i++)
        if (plan.textures[i] == texture)
            return i;
    return -1;
}

const char *exportTextureName(const Texture2D *texture)
{
    int i = exportTracking ? planIndex(texture) : -1;
    return i >= 0 ? plan.names[i] : "";
}

// Whether a symbolic link stands under path: a texture file is never
// written through one. The names were chosen without one; one planted
// since fails the export, the cause recorded.
static int linkUnder(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return 0;
    setWriteFailureCause("a symbolic link stands under its name");
    return 1;
}

int exportTextureFile(Texture2D *texture)
{
    if (!texture)
        return 1;
    int i = exportTracking ? planIndex(texture) : -1;
    if (i < 0) {
        setWriteFailureCause("a texture was met that the export had not named");
        return 0;
    }
    if (staged[i] || !exportTextureWritten(&plan, i)) {
        staged[i] = 1;
        return 1;
    }
    PendingTexture *pending = &pendingTextures[pendingCount];
    const char *path = plan.paths[i];
    if (!linkUnder(path) && stageImagePNG(&pending->file, path, texture->width, texture->height,
                                          texture->glFormat, texture->pixels, 0, 1.0)) {
        // Followed, the link planted meanwhile would have its file replaced.
        if (pending->file.target && strcmp(pending->file.target, path) != 0) {
            discardOutputFile(&pending->file, "a symbolic link stands under its name");
        } else {
            pending->index = i;
            pendingCount++;
            staged[i] = 1;
            return 1;
        }
    }
    char cause[512];
    snprintf(cause, sizeof cause, "texture file %s: %s", path, writeFailureCause());
    setWriteFailureCause(cause);
    return 0;
}
