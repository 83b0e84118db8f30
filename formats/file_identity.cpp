// What a file name leads to (formats/file_identity.h).
#include "formats/file_identity.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"

enum { LINK_DEPTH_LIMIT = 40 };

// The directory part of a name ("." for a bare name, "/" for one at the root).
static char *directoryOf(const char *path)
{
    const char *slash = strrchr(path, '/');
    size_t length = slash ? (slash == path ? 1 : static_cast<size_t>(slash - path)) : 1;
    char *dir = static_cast<char *>(malloc(length + 1));
    if (!dir)
        return nullptr;
    memcpy(dir, slash ? path : ".", length);
    dir[length] = 0;
    return dir;
}

// Skips "<digits>/" at text; null when text does not start so.
static const char *skipNumber(const char *text)
{
    if (*text < '0' || *text > '9')
        return nullptr;
    while (*text >= '0' && *text <= '9')
        text++;
    return *text == '/' ? text + 1 : nullptr;
}

// A folder of a process's descriptors, however it was reached (/dev/fd,
// /proc/self/fd, /proc/thread-self/fd, ...): realpath gives it by number.
static int descriptorFolder(const char *resolved)
{
    if (strncmp(resolved, "/proc/", 6) != 0)
        return 0;
    const char *rest = skipNumber(resolved + 6);
    if (rest && strncmp(rest, "task/", 5) == 0)
        rest = skipNumber(rest + 5);
    return rest && strcmp(rest, "fd") == 0;
}

// Whether the name, or a symbolic link it leads through, is an entry of a
// descriptor folder: what is written there goes down the descriptor.
static int leadsThroughDescriptor(const char *path)
{
    char name[PATH_MAX];
    if (snprintf(name, sizeof name, "%s", path) >= static_cast<int>(sizeof name))
        return 0;
    for (int depth = 0; depth < LINK_DEPTH_LIMIT; depth++) {
        char *dir = directoryOf(name);
        char *resolved = dir ? realpath(dir, nullptr) : nullptr;
        int through = resolved && descriptorFolder(resolved);
        free(resolved);
        free(dir);
        if (through)
            return 1;
        struct stat st;
        if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        char link[PATH_MAX];
        ssize_t n = readlink(name, link, sizeof link - 1);
        if (n <= 0)
            return 0;
        link[n] = 0;
        const char *slash = strrchr(name, '/');
        size_t keep = link[0] == '/' || !slash ? 0 : static_cast<size_t>(slash - name + 1);
        if (keep + static_cast<size_t>(n) >= sizeof name)
            return 0;
        memmove(name + keep, link, static_cast<size_t>(n) + 1);
    }
    return 0;
}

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
    id->stream = leadsThroughDescriptor(path);
    // Links at the end are followed as the writer follows them: a dangling
    // link names the file that will be written.
    char *followed = outputFileTarget(path);
    const char *target = followed ? followed : path;
    const char *slash = strrchr(target, '/');
    const char *base = slash ? slash + 1 : target;
    char *dir = directoryOf(target);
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
