// What a name leads to: links followed the way the writers follow them.
#include <errno.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/names.h"

enum { LINK_DEPTH_LIMIT = 40 };

const char *leafOf(const char *name)
{
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

char *folderOf(const char *name)
{
    size_t length = static_cast<size_t>(leafOf(name) - name);
    return length ? strndup(name, length) : strdup(".");
}

int inProcFileSystem(const char *name)
{
    char *dir = folderOf(name);
    struct statfs fs;
    int in = dir && statfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    free(dir);
    return in;
}

// A descriptor's name: a symbolic link in /proc named by a number (the
// entries of /proc/<pid>/fd; /proc/self and the like are not numbers).
static int isDescriptorLink(const char *name, const struct stat *st)
{
    const char *leaf = leafOf(name);
    if (!S_ISLNK(st->st_mode) || !*leaf || strspn(leaf, "0123456789") != strlen(leaf))
        return 0;
    return inProcFileSystem(name);
}

// Follows the links at the end of path: the last name reached, malloc'd, or
// null with errno (ELOOP after too many links). *throughDescriptor, when
// given, tells whether a descriptor's name was passed on the way.
static char *followName(const char *path, int *throughDescriptor)
{
    if (throughDescriptor)
        *throughDescriptor = 0;
    char *name = strdup(path);
    if (!name) {
        errno = ENOMEM;
        return nullptr;
    }
    for (int depth = 0;; depth++) {
        struct stat st;
        if (lstat(name, &st) != 0) {
            if (errno == ENOENT)
                return name;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            return name;
        if (throughDescriptor && isDescriptorLink(name, &st))
            *throughDescriptor = 1;
        if (depth == LINK_DEPTH_LIMIT) {
            errno = ELOOP;
            break;
        }
        char link[PATH_MAX];
        ssize_t n = readlink(name, link, sizeof link);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof link)) {
            if (n >= 0)
                errno = n ? ENAMETOOLONG : ENOENT;
            break;
        }
        // A relative link is taken from the directory that holds it.
        size_t dirLength = link[0] == '/' ? 0 : static_cast<size_t>(leafOf(name) - name);
        size_t length = dirLength + static_cast<size_t>(n);
        if (length >= PATH_MAX) {
            errno = ENAMETOOLONG;
            break;
        }
        char *next = static_cast<char *>(malloc(length + 1));
        if (!next) {
            errno = ENOMEM;
            break;
        }
        memcpy(next, name, dirLength);
        memcpy(next + dirLength, link, static_cast<size_t>(n));
        next[length] = 0;
        free(name);
        name = next;
    }
    int error = errno;
    free(name);
    errno = error;
    return nullptr;
}

char *outputFileTarget(const char *path) { return followName(path, nullptr); }

int nameLeadsThroughDescriptor(const char *path)
{
    int through = 0;
    free(followName(path, &through));
    return through;
}
