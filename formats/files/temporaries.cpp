// Temporary names beside a target, and the files made under them.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "formats/files/names.h"
#include "formats/files/temporaries.h"

static unsigned temporarySerial;

// The umask the program started with. umask() is read only by setting it:
// a file another thread made between the two calls would get the mask set
// meanwhile. Here, before main, no other thread runs yet.
static mode_t startMask;
__attribute__((constructor)) static void readStartMask()
{
    startMask = umask(077);
    umask(startMask);
}

mode_t newFileMode()
{
    // The kernel shows the current umask without changing it (Linux 4.7 on);
    // without /proc the one the program started with stands: the program
    // keeps it.
    mode_t mask = startMask;
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        text[n > 0 ? n : 0] = 0;
        if (const char *at = strstr(text, "\nUmask:\t"))
            mask = static_cast<mode_t>(strtoul(at + 8, nullptr, 8)) & 0777;
    }
    return 0666 & ~mask;
}

// A folder's default ACL as the kernel keeps it: a version, then entries
// of a tag, the permissions and an id, little-endian.
enum { ACL_VERSION = 2, ACL_USER_OBJ = 0x01, ACL_GROUP_OBJ = 0x04, ACL_MASK = 0x10 };
enum { ACL_OTHER = 0x20 };

// The folder's default ACL, malloc'd with its size, or null when it has
// none or it cannot be read.
static unsigned char *defaultACL(int dir, ssize_t *size)
{
    static const char NAME[] = "system.posix_acl_default";
    // A folder opened for its path only takes no call of its own.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", dir);
    int byPath = 0;
    *size = fgetxattr(dir, NAME, nullptr, 0);
    if (*size < 0 && errno == EBADF) {
        byPath = 1;
        *size = getxattr(path, NAME, nullptr, 0);
    }
    unsigned char *acl =
        *size > 0 ? static_cast<unsigned char *>(malloc(static_cast<size_t>(*size))) : nullptr;
    if (acl)
        *size = byPath ? getxattr(path, NAME, acl, static_cast<size_t>(*size))
                       : fgetxattr(dir, NAME, acl, static_cast<size_t>(*size));
    if (acl && *size <= 0) {
        free(acl);
        acl = nullptr;
    }
    return acl;
}

static unsigned littleEndian(const unsigned char *p, int size)
{
    unsigned value = 0;
    for (int i = size - 1; i >= 0; i--)
        value = value << 8 | p[i];
    return value;
}

mode_t newFileModeIn(int dir)
{
    // Where the folder has a default ACL, a new file gets it and the umask
    // counts for nothing: 0666 within its owner's, mask's (else owning
    // group's) and others' entries.
    ssize_t size;
    unsigned char *acl = defaultACL(dir, &size);
    if (!acl)
        return newFileMode();
    int owner = -1, group = -1, mask = -1, other = -1;
    int wellFormed = size >= 4 && (size - 4) % 8 == 0 && littleEndian(acl, 4) == ACL_VERSION;
    for (ssize_t at = 4; wellFormed && at < size; at += 8) {
        int perm = static_cast<int>(littleEndian(acl + at + 2, 2) & 7);
        switch (littleEndian(acl + at, 2)) {
        case ACL_USER_OBJ:
            owner = perm;
            break;
        case ACL_GROUP_OBJ:
            group = perm;
            break;
        case ACL_MASK:
            mask = perm;
            break;
        case ACL_OTHER:
            other = perm;
            break;
        default:
            break;
        }
    }
    free(acl);
    if (!wellFormed || owner < 0 || group < 0 || other < 0)
        return newFileMode();
    return 0666 & static_cast<mode_t>(owner << 6 | (mask >= 0 ? mask : group) << 3 | other);
}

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
};

// Each way of making a file under leaf: 0 with *fd (the descriptor to write,
// or the one that holds its lock, or -1), else -1 with errno, EEXIST when
// the next name is to be tried.
typedef int (*MakeFile)(const Making *m, const char *leaf, int *fd);

// Private: nobody else may open it before it has the permissions of the
// file it is to become (given by its writer), or later keep reading through
// a descriptor opened meanwhile.
static int createFile(const Making *m, const char *leaf, int *fd)
{
    *fd = openat(m->dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
// aside where the file system makes no hard links. Made private as a
// temporary file is, it gets the old file's permissions once it holds its
// bytes; the copy counts only when that and its close succeeded.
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
        nextTemporaryName(temporary, size, target, m->ending);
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
    Making m = {dir, nullptr, lockEach, ".tmp"};
    int fd = -1;
    return makeTemporary(&m, target, createFile, name, &fd) ? fd : -1;
}

int keepAside(int dir, const char *target, int lockEach, char **name, int *lock)
{
    Making m = {dir, leafOf(target), lockEach, ".old"};
    *lock = -1;
    return makeTemporary(&m, target, linkFile, name, lock) ||
           makeTemporary(&m, target, copyFile, name, lock);
}
