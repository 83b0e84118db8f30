// What a file name leads to, for comparing names (formats/file_identity.h).
#include "formats/file_identity.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/descriptors.h"
#include "formats/files/names.h"

int identifyFile(FileIdentity *id, const char *path)
{
    memset(id, 0, sizeof *id);
    struct stat st;
    if (stat(path, &st) == 0) {
        id->exists = 1;
        id->regular = S_ISREG(st.st_mode);
        id->device = st.st_dev;
        id->inode = st.st_ino;
    }
    // As the writer decides: a descriptor's own name goes down that
    // descriptor, and so does a plain name of a file the shell appends to.
    id->stream = nameLeadsThroughDescriptor(path);
    if (!id->stream && id->exists) {
        FileDescriptors open;
        findDescriptors(&st, &open);
        id->stream = open.appending >= 0;
    }
    // Links at the end are followed as the writer follows them: a dangling
    // link names the file that will be written.
    char *followed = outputFileTarget(path);
    const char *target = followed ? followed : path;
    const char *base = leafOf(target);
    char *dir = folderOf(target);
    // A directory that cannot be resolved is missing or closed to us: the
    // write fails there anyway, and the name stands as spelled.
    char *resolved = dir ? realpath(dir, nullptr) : nullptr;
    const char *where = resolved ? resolved : dir;
    if (where) {
        size_t size = strlen(where) + strlen(base) + 2;
        id->place = static_cast<char *>(malloc(size));
        if (id->place)
            snprintf(id->place, size, "%s%s%s", where, where[strlen(where) - 1] == '/' ? "" : "/",
                     base);
    }
    free(resolved);
    free(dir);
    free(followed);
    return id->place != nullptr;
}

void releaseFileIdentity(FileIdentity *id)
{
    free(id->place);
    id->place = nullptr;
}

int sameFileIdentity(const FileIdentity *a, const FileIdentity *b)
{
    if (a->exists && b->exists && a->device == b->device && a->inode == b->inode)
        return 1;
    return strcmp(a->place, b->place) == 0;
}

int fileWrittenTwice(const FileIdentity *a, const FileIdentity *b)
{
    if (!sameFileIdentity(a, b))
        return 0;
    if (a->stream && b->stream)
        return 0;
    return !a->exists || a->regular;
}
