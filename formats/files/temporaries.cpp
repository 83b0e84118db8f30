// Temporary names beside a target, and the files made under them.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/names.h"
#include "formats/files/permissions.h"
#include "formats/files/temporaries.h"

static unsigned temporarySerial;

// The next name of target with the given ending (the buffer holds
// strlen(target) + 48).
static void nextTemporaryName(char *buffer, size_t size, const char *target, const char *ending)
{
    const char *leaf = leafOf(target);
    snprintf(buffer, size, "%.*s.%.*s.%ld-%u%s", static_cast<int>(leaf - target), target,
             static_cast<int>(TEMPORARY_BASE_LIMIT), leaf, static_cast<long>(getpid()),
             temporarySerial++, ending);
}

static int sameFile(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

int openForLock(int dir, const char *leaf)
{
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = openat(dir, leaf, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = openat(dir, leaf, O_WRONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = openat(dir, leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// Takes the lock of a temporary file just made under leaf: 1 when fd holds
// the lock and the name still leads to fd's file. A clean-up that saw the
// name before the lock was taken may have locked and removed it meanwhile;
// the name is then given up. On a file system without locks, or where fd
// cannot carry one (a file the writer may neither read nor write), the
// writer keeps its name without one. So it does for a second name of an
// existing file (shared) whose lock someone else holds: a program that has
// the old file locked, not a clean-up, as long as the name still leads there.
static int holdsName(int dir, int fd, const char *leaf, int shared)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && !shared)
        return 0;
    struct stat held, named;
    return fstat(fd, &held) == 0 && fstatat(dir, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(&held, &named);
}

// How a temporary file is made: in the folder dir, from the file `existing`
// there, locked or not, its name ending so.
struct Making {
    int dir;
    const char *existing;
    int lockEach;
    const char *ending;
    mode_t mode;  // of a file created
};

// Each way of making a file under name (its leaf in m->dir): 0 with *fd (the
// descriptor to write, or the one that holds its lock, or -1), else -1 with
// errno, EEXIST when the next name is to be tried.
typedef int (*MakeFile)(const Making *m, const char *name, int *fd);

void removeTemporary(int dir, const char *name)
{
    if (unlinkat(dir, leafOf(name), 0) != 0 && errno != ENOENT) {
        const char *cause = strerror(errno);
        fprintf(stderr, "Quorvex: %s not removed: %s\n", shownName(name), cause);
    }
}

// Made with the mode asked for: nobody else may open it before it is given
// the permissions of the file it is to become, or later keep reading
// through a descriptor opened meanwhile.
static int createFile(const Making *m, const char *name, int *fd)
{
    const char *leaf = leafOf(name);
    *fd = openat(m->dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m->mode);
    if (*fd < 0)
        return -1;
    if (m->lockEach && !holdsName(m->dir, *fd, leaf, 0)) {
        // Whoever holds the name removes it.
        close(*fd);
        errno = EEXIST;
        return -1;
    }
    return 0;
}

// Opens the file just made under leaf for its lock; shared for a second
// name of an existing file (see holdsName).
static int lockMade(const Making *m, const char *name, int shared, int *fd)
{
    const char *leaf = leafOf(name);
    *fd = openForLock(m->dir, leaf);
    if (*fd < 0) {
        // Gone already: taken by a clean-up before it could be opened; the
        // next name is tried.
        int error = errno;
        if (error != ENOENT)
            removeTemporary(m->dir, name);
        errno = error == ENOENT ? EEXIST : error == EEXIST ? EIO : error;
        return -1;
    }
    if (!holdsName(m->dir, *fd, leaf, shared)) {
        close(*fd);
        errno = EEXIST;
        return -1;
    }
    return 0;
}

// A second name of the file `existing`.
static int linkFile(const Making *m, const char *name, int *fd)
{
    *fd = -1;
    if (linkat(m->dir, m->existing, m->dir, leafOf(name), 0) != 0)
        return -1;
    return m->lockEach ? lockMade(m, name, 1, fd) : 0;
}

// Copies every byte of from into to; 1, or 0 with errno.
static int copyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0)
            return 1;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else if (w < 0 && errno != EINTR)
                return 0;
        }
    }
}

// A copy of the file `existing`, with what it had: the old version kept
// aside where the file system makes no hard links. Made private as the
// temporary file of a replaced file is, it is given what the old file had
// once it holds its bytes; the copy counts only when that and its close
// succeeded.
static int copyFile(const Making *m, const char *name, int *fd)
{
    *fd = -1;
    int from = openat(m->dir, m->existing, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return -1;
    FileAccess access;
    if (!readFileAccess(from, &access)) {
        int error = errno;
        close(from);
        errno = error;
        return -1;
    }
    int to = openat(m->dir, leafOf(name), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int ok = to >= 0 && copyBytes(from, to) && giveFileAccess(to, &access);
    int error = errno;
    if (to >= 0 && close(to) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    close(from);
    freeFileAccess(&access);
    if (ok)
        return m->lockEach ? lockMade(m, name, 0, fd) : 0;
    if (to >= 0)
        removeTemporary(m->dir, name);
    // Any failure but the name's being taken ends the attempts.
    errno = to >= 0 && error == EEXIST ? EIO : error;
    return -1;
}

// Tries fresh names beside target until make succeeds or fails otherwise
// than on a name that is taken. Returns 1 with *name and *fd, else 0 with
// errno.
static int makeTemporary(const Making *m, const char *target, MakeFile make, char **name, int *fd)
{
    size_t size = strlen(target) + 48;
    char *temporary = static_cast<char *>(malloc(size));
    if (!temporary) {
        errno = ENOMEM;
        return 0;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        nextTemporaryName(temporary, size, target, m->ending);
        if (make(m, temporary, fd) == 0) {
            *name = temporary;
            return 1;
        }
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    free(temporary);
    errno = error;
    return 0;
}

int createTemporary(int dir, const char *target, mode_t mode, int lockEach, char **name)
{
    Making m = {dir, nullptr, lockEach, ".tmp", mode};
    int fd = -1;
    return makeTemporary(&m, target, createFile, name, &fd) ? fd : -1;
}

int keepAside(int dir, const char *target, int lockEach, char **name, int *lock)
{
    Making m = {dir, leafOf(target), lockEach, ".old", 0600};
    *lock = -1;
    return makeTemporary(&m, target, linkFile, name, lock) ||
           makeTemporary(&m, target, copyFile, name, lock);
}
