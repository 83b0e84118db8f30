// Temporary names beside a target, and the files made under them.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/files/names.h"
#include "formats/files/temporaries.h"

static unsigned temporarySerial;

// The next temporary name of target (the buffer holds strlen(target) + 48).
static void nextTemporaryName(char *buffer, size_t size, const char *target)
{
    const char *leaf = leafOf(target);
    snprintf(buffer, size, "%.*s.%.*s.%ld-%u.tmp", static_cast<int>(leaf - target), target,
             static_cast<int>(TEMPORARY_BASE_LIMIT), leaf, static_cast<long>(getpid()),
             temporarySerial++);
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
// there, locked or not.
struct Making {
    int dir;
    const char *existing;
    int lockEach;
};

// Each way of making a file under leaf: 0 with *fd (the descriptor to write,
// or the one that holds its lock, or -1), else -1 with errno, EEXIST when
// the next name is to be tried.
typedef int (*MakeFile)(const Making *m, const char *leaf, int *fd);

// The mode passes through the umask as any new file's does.
static int createFile(const Making *m, const char *leaf, int *fd)
{
    *fd = openat(m->dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
static int lockMade(const Making *m, const char *leaf, int shared, int *fd)
{
    *fd = openForLock(m->dir, leaf);
    if (*fd < 0) {
        // Gone already: taken by a clean-up before it could be opened; the
        // next name is tried.
        int error = errno;
        if (error != ENOENT)
            unlinkat(m->dir, leaf, 0);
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
static int linkFile(const Making *m, const char *leaf, int *fd)
{
    *fd = -1;
    if (linkat(m->dir, m->existing, m->dir, leaf, 0) != 0)
        return -1;
    return m->lockEach ? lockMade(m, leaf, 1, fd) : 0;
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

// A copy of the file `existing`, with its permissions: the old version kept
// aside where the file system makes no hard links. The copy's close is
// checked before it counts.
static int copyFile(const Making *m, const char *leaf, int *fd)
{
    *fd = -1;
    int from = openat(m->dir, m->existing, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return -1;
    int to = openat(m->dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        int error = errno;
        close(from);
        errno = error;
        return -1;
    }
    struct stat st;
    int ok = fstat(from, &st) == 0 && copyBytes(from, to) && fchmod(to, st.st_mode & 0777) == 0;
    int error = errno;
    if (close(to) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    close(from);
    if (ok)
        return m->lockEach ? lockMade(m, leaf, 0, fd) : 0;
    unlinkat(m->dir, leaf, 0);
    // Any failure but the name's being taken ends the attempts.
    errno = error == EEXIST ? EIO : error;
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
        nextTemporaryName(temporary, size, target);
        if (make(m, leafOf(temporary), fd) == 0) {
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

int createTemporary(int dir, const char *target, int lockEach, char **name)
{
    Making m = {dir, nullptr, lockEach};
    int fd = -1;
    return makeTemporary(&m, target, createFile, name, &fd) ? fd : -1;
}

int keepAside(int dir, const char *target, int lockEach, char **name, int *lock)
{
    Making m = {dir, leafOf(target), lockEach};
    *lock = -1;
    return makeTemporary(&m, target, linkFile, name, lock) ||
           makeTemporary(&m, target, copyFile, name, lock);
}
