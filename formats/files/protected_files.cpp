// The files no export may write (formats/files/protected_files.h).
#include "formats/files/protected_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "formats/file_identity.h"
#include "formats/file_io.h"
#include "formats/files/names.h"

static ProtectedFile *files;
static int fileCount;
static int fileRoom;

// The record of an exported texture file.
static ProtectedFile *recordOf(const char *name)
{
    for (int i = 0; i < fileCount; i++)
        if (files[i].kind == PROTECTED_EXPORTED && strcmp(files[i].name, name) == 0)
            return &files[i];
    return nullptr;
}

// A new record of name, where its name leads now; null when memory ran out.
static ProtectedFile *addRecord(const char *name, int kind)
{
    if (fileCount == fileRoom) {
        int room = fileRoom ? 2 * fileRoom : 8;
        void *grown = realloc(files, static_cast<size_t>(room) * sizeof *files);
        if (!grown)
            return nullptr;
        files = static_cast<ProtectedFile *>(grown);
        fileRoom = room;
    }
    FileIdentity id;
    char *copy = strdup(name);
    if (!copy || !identifyFile(&id, name)) {
        free(copy);
        return nullptr;
    }
    ProtectedFile *file = &files[fileCount++];
    memset(file, 0, sizeof *file);
    file->name = copy;
    file->place = id.place;  // taken over
    file->kind = kind;
    return file;
}

int protectRunFile(const char *path, int kind)
{
    if (!path || !path[0])
        return 1;
    ProtectedFile *file = addRecord(path, kind);
    if (file)
        file->active = 1;
    return file != nullptr;
}

// What the protected file's name leads to now; its place is where it led
// when registered (the program never changes its directory, so a relative
// name keeps its meaning).
static FileIdentity currentIdentity(const ProtectedFile *file)
{
    FileIdentity id;
    memset(&id, 0, sizeof id);
    struct stat st;
    if (stat(file->name, &st) == 0) {
        id.exists = 1;
        id.regular = S_ISREG(st.st_mode);
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    id.place = file->place;
    return id;
}

const ProtectedFile *protectedFileAt(const char *path, int *noMemory)
{
    if (noMemory)
        *noMemory = 0;
    int any = 0;
    for (int i = 0; i < fileCount && !any; i++)
        any = files[i].active && !files[i].rewriting;
    if (!any)
        return nullptr;
    FileIdentity target;
    if (!identifyFile(&target, path)) {
        if (noMemory)
            *noMemory = 1;
        return nullptr;
    }
    const ProtectedFile *found = nullptr;
    // A texture is lost only where its file is replaced or appended to, not
    // by a device or a pipe written in place.
    int inPlace = target.exists && !target.regular && !target.stream;
    for (int i = 0; i < fileCount && !found; i++) {
        const ProtectedFile *file = &files[i];
        if (!file->active || file->rewriting || (file->kind == PROTECTED_EXPORTED && inPlace))
            continue;
        FileIdentity now = currentIdentity(file);
        if (sameFileIdentity(&target, &now))
            found = file;
    }
    releaseFileIdentity(&target);
    return found;
}

int outputFileAllowed(const char *path)
{
    int noMemory = 0;
    const ProtectedFile *file = protectedFileAt(path, &noMemory);
    if (noMemory) {
        setWriteFailureCause("out of memory");
        return -1;
    }
    if (!file)
        return 1;
    char cause[512];
    const char *name = shownName(file->name);
    if (file->kind == PROTECTED_EXPORTED)
        snprintf(cause, sizeof cause, "it is the texture file %s an earlier export wrote", name);
    else
        snprintf(cause, sizeof cause, "it is the %s %s the run reads",
                 file->kind == PROTECTED_TEXTURE ? "texture" : "input file", name);
    setWriteFailureCause(cause);
    return 0;
}

int planExportedTexture(const char *name)
{
    ProtectedFile *file = recordOf(name);
    if (!file)
        return addRecord(name, PROTECTED_EXPORTED) != nullptr;
    // Where the name leads now: a folder that was missing when an export
    // failed there may be made since.
    FileIdentity id;
    if (!identifyFile(&id, name))
        return 0;
    free(file->place);
    file->place = id.place;  // taken over
    return 1;
}

void keepExportedTexture(const char *name, const OutputFile *placed)
{
    ProtectedFile *file = recordOf(name);
    if (!file)
        return;
    // The placed file itself, in the folder it was placed in; one written
    // in place has no folder of its own.
    file->known = placed->folder >= 0 && placed->target
                      ? fstatat(placed->folder, leafOf(placed->target), &file->written,
                                AT_SYMLINK_NOFOLLOW) == 0
                      : stat(name, &file->written) == 0;
    file->active = 1;
}

int exportedTextureIntact(const char *name)
{
    const ProtectedFile *file = recordOf(name);
    if (!file || !file->active || !file->known)
        return 0;
    struct stat now;
    if (stat(name, &now) != 0)
        return 0;
    const struct stat *was = &file->written;
    // An inode number is given again as soon as it is free: a folder made
    // where the file was removed may have it.
    if (now.st_dev != was->st_dev || now.st_ino != was->st_ino ||
        (now.st_mode & S_IFMT) != (was->st_mode & S_IFMT))
        return 0;
    // Size and time tell a file rewritten in place; a device or a pipe has
    // neither to compare.
    return !S_ISREG(now.st_mode) ||
           (now.st_size == was->st_size && now.st_mtim.tv_sec == was->st_mtim.tv_sec &&
            now.st_mtim.tv_nsec == was->st_mtim.tv_nsec);
}

void rewriteExportedTexture(const char *name, int rewriting)
{
    ProtectedFile *file = recordOf(name);
    if (file)
        file->rewriting = rewriting;
}

void forgetProtectedFiles()
{
    for (int i = 0; i < fileCount; i++) {
        free(files[i].name);
        free(files[i].place);
    }
    free(files);
    files = nullptr;
    fileCount = fileRoom = 0;
}
