// Checked input files and output files written under a temporary name.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "formats/file_io.h"

static char failureCause[256];

const char *writeFailureCause() { return failureCause; }

void setWriteFailureCause(const char *cause)
{
    snprintf(failureCause, sizeof failureCause, "%s", cause ? cause : "");
}

void clearWriteFailure() { failureCause[0] = 0; }

static void setErrnoCause(int error) { setWriteFailureCause(strerror(error)); }

// A file that is not, once opened, the one its name led to a moment before.
static const char *const CHANGED_CAUSE = "the name no longer leads to the same file";

void reportWriteFailure(const char *path)
{
    if (failureCause[0])
        fprintf(stderr, "Quorvex: %s not written: %s\n", path ? path : "", failureCause);
    else
        fprintf(stderr, "Quorvex: %s not written\n", path ? path : "");
}

static char *copyText(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

// ---------------------------------------------------------------------------
// The stream's descriptor. stdio goes on writing after a failed write (each
// full buffer tries again) and forgets the cause; here the first failure is
// kept and every later write fails at once without reaching the system.

struct OutputSink {
    int fd;
    int error;  // errno of the first failure, 0 while none
};

static ssize_t sinkWrite(void *cookie, const char *data, size_t size)
{
    OutputSink *sink = static_cast<OutputSink *>(cookie);
    size_t done = 0;
    while (!sink->error && done < size) {
        ssize_t n = write(sink->fd, data + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            sink->error = n < 0 && errno ? errno : EIO;
    }
    if (sink->error) {
        errno = sink->error;
        return 0;  // a short count marks the stream's error
    }
    return static_cast<ssize_t>(size);
}

static int sinkClose(void *cookie)
{
    OutputSink *sink = static_cast<OutputSink *>(cookie);
    if (close(sink->fd) != 0 && !sink->error)
        sink->error = errno ? errno : EIO;
    sink->fd = -1;
    return sink->error ? -1 : 0;
}

// The stream over fd; null (fd closed, errno set) when there is no memory.
static FILE *openSink(OutputFile *out, int fd)
{
    OutputSink *sink = static_cast<OutputSink *>(malloc(sizeof(OutputSink)));
    cookie_io_functions_t functions = {nullptr, sinkWrite, nullptr, sinkClose};
    FILE *file = nullptr;
    if (sink) {
        sink->fd = fd;
        sink->error = 0;
        file = fopencookie(sink, "w", functions);
    }
    if (!file) {
        free(sink);
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    out->sink = sink;
    out->file = file;
    return file;
}

// ---------------------------------------------------------------------------
// Temporary names

// "<dir>/.<name>.<pid>-<n>.tmp" with at most this much of the name, so that
// the temporary name stays within the file system's limit of 255 bytes.
enum { TEMPORARY_BASE_LIMIT = 200 };

static unsigned temporarySerial;

// The next temporary name of target (the buffer holds strlen(target) + 48).
static void nextTemporaryName(char *buffer, size_t size, const char *target)
{
    const char *slash = strrchr(target, '/');
    size_t dirLength = slash ? static_cast<size_t>(slash - target + 1) : 0;
    snprintf(buffer, size, "%.*s.%.*s.%ld-%u.tmp", static_cast<int>(dirLength), target,
             static_cast<int>(TEMPORARY_BASE_LIMIT), target + dirLength,
             static_cast<long>(getpid()), temporarySerial++);
}

static int sameFile(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

// Takes the writer's lock on a temporary file it has just made under name:
// 1 when fd holds the lock and the name still leads to fd's file. A clean-up
// that saw the name before the lock was taken may have locked and removed it
// meanwhile; the name is then given up. On a file system without locks, or
// where fd cannot carry one (a file the writer may neither read nor write),
// the writer keeps its name without one. So it does for a second name of an
// existing file (shared) whose lock someone else holds: a program that has
// the old file locked, not a clean-up, as long as the name still leads there.
static int holdsName(int fd, const char *name, int shared)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && !shared)
        return 0;
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(name, &named) == 0 && sameFile(&held, &named);
}

static int linkFile(const char *name, void *existing);

// A fresh name beside target, made by make (which fails with EEXIST when the
// name is taken, and otherwise returns a descriptor of the file it made):
// created exclusively, so that no other file is ever opened or replaced by
// mistake. Returns that descriptor, holding the file's lock for as long as it
// is open (-1 with errno on failure).
static int makeTemporary(const char *target, char **name, int (*make)(const char *name, void *),
                         void *context)
{
    size_t size = strlen(target) + 48;
    char *temporary = static_cast<char *>(malloc(size));
    if (!temporary) {
        errno = ENOMEM;
        return -1;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        nextTemporaryName(temporary, size, target);
        int fd = make(temporary, context);
        if (fd >= 0 && holdsName(fd, temporary, make == linkFile)) {
            *name = temporary;
            return fd;
        }
        if (fd >= 0) {
            // Whoever holds the name removes it.
            close(fd);
            errno = EEXIST;
        }
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    free(temporary);
    errno = error;
    return -1;
}

// The mode passes through the umask as any new file's does.
static int createFile(const char *name, void *)
{
    return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// A descriptor of the regular file `name` (in dir) that can carry its lock:
// opened to read, else to write, without following a link or blocking; one
// the writer may do neither with is opened as a path only, which carries no
// lock.
static int openForLock(int dir, const char *name)
{
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = openat(dir, name, O_RDONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = openat(dir, name, O_WRONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// A second name of the file `existing`, opened (for its lock) by the new name.
static int linkFile(const char *name, void *existing)
{
    if (link(static_cast<const char *>(existing), name) != 0)
        return -1;
    int fd = openForLock(AT_FDCWD, name);
    if (fd < 0) {
        // Gone already: taken by a clean-up before it could be opened; the
        // next name is tried.
        int error = errno;
        if (error != ENOENT)
            unlink(name);
        errno = error == ENOENT ? EEXIST : error == EEXIST ? EIO : error;
    }
    return fd;
}

// A copy of the file `existing` under the new name, with its permissions:
// the old version kept aside where the file system makes no hard links. The
// copy is closed, its close checked, and opened again for its lock.
static int copyFile(const char *name, void *existing)
{
    int from = open(static_cast<const char *>(existing), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return -1;
    int to = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        int error = errno;
        close(from);
        errno = error;
        return -1;
    }
    struct stat st;
    int ok = fstat(from, &st) == 0;
    char buffer[65536];
    while (ok) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w > 0)
                done += w;
            else if (w < 0 && errno != EINTR)
                ok = 0;
        }
    }
    int error = errno;
    if (close(to) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    close(from);
    int fd = -1;
    if (ok) {
        // Opened before its mode is set: the owner can read it still.
        fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) {
            errno = EEXIST;  // taken by a clean-up meanwhile: the next name is tried
            return -1;
        }
        ok = fd >= 0 && fchmod(fd, st.st_mode & 0777) == 0;
        error = errno;
    }
    if (ok)
        return fd;
    if (fd >= 0)
        close(fd);
    unlink(name);
    // Any failure but the name's being taken ends the attempts.
    errno = error == EEXIST ? EIO : error;
    return -1;
}

// The writer's process in a name of the program's temporary naming for a
// target whose name begins with base (baseLength bytes, at most the limit);
// 0 when the name is not exactly of that form.
static long temporaryOwner(const char *name, const char *base, size_t baseLength)
{
    if (name[0] != '.' || strncmp(name + 1, base, baseLength) != 0 || name[1 + baseLength] != '.')
        return 0;
    const char *p = name + 2 + baseLength;
    // A process id as getpid gives it: no sign, no leading zero.
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if ((digits == 0 && *p == '0') || digits == 10)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (!digits || pid > INT_MAX || *p++ != '-')
        return 0;
    unsigned long long serial = 0;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if ((digits == 1 && serial == 0) || digits == 10)
            return 0;
        serial = serial * 10 + static_cast<unsigned>(*p - '0');
    }
    if (!digits || serial > UINT_MAX || strcmp(p, ".tmp") != 0)
        return 0;
    return pid;
}

// Whether the temporary file `name` in the directory dir is left by a writer
// that ended: its writer holds the file's lock for as long as the file has
// that name, so a lock that can be taken tells an ended writer from a live
// one wherever it runs (another PID namespace sharing the folder). Where the
// file system has no locks, or the file can be neither read nor written
// (no lock can be taken on it), the process id decides. The file is opened
// without following a link and without blocking, and only once known as a
// regular file. Returns the descriptor holding the lock (or, without locks,
// any descriptor of the file) when the file may go; -1 otherwise.
static int lockStaleTemporary(int dir, const char *name)
{
    struct stat seen, opened;
    if (fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
        return -1;
    int fd = openForLock(dir, name);
    if (fd < 0)
        return -1;  // not ours to tell: it stays
    if (fstat(fd, &opened) != 0 || !sameFile(&seen, &opened) ||
        (flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR))) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes the temporary files beside target that writers which no longer
// run left there: regular files of exactly the program's naming for this
// target whose lock no writer holds. A process id alive here keeps its
// files without looking further (or one that cannot be asked). Nothing
// outside the directory is touched: names are taken relative to it and
// links are not followed.
static void removeStaleTemporaries(const char *target)
{
    const char *slash = strrchr(target, '/');
    size_t dirLength = slash ? static_cast<size_t>(slash - target + 1) : 0;
    const char *base = target + dirLength;
    size_t baseLength = strlen(base);
    if (baseLength == 0)
        return;
    if (baseLength > TEMPORARY_BASE_LIMIT)
        baseLength = TEMPORARY_BASE_LIMIT;
    char *dir = dirLength ? strndup(target, dirLength) : copyText(".");
    if (!dir)
        return;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    free(dir);
    if (fd < 0)
        return;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    long self = static_cast<long>(getpid());
    while (struct dirent *e = readdir(d)) {
        long pid = temporaryOwner(e->d_name, base, baseLength);
        if (pid <= 0 || pid == self)
            continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;  // running, or not ours to ask (EPERM): it may still write
        int locked = lockStaleTemporary(dirfd(d), e->d_name);
        if (locked < 0)
            continue;
        // Removed only while the name still leads to the file locked.
        struct stat held, named;
        if (fstat(locked, &held) == 0 &&
            fstatat(dirfd(d), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(&held, &named))
            unlinkat(dirfd(d), e->d_name, 0);
        close(locked);
    }
    closedir(d);
}

// ---------------------------------------------------------------------------

// How a placed file is taken back.
enum {
    UNDO_NOTHING,  // written in place, or over what is not a regular file
    UNDO_REMOVE,   // there was no target before
    UNDO_RESTORE,  // the old target is kept as `previous`
};

static void closeLock(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Lets go of the names and the locks; a temporary file or a kept-aside old
// version has been removed or renamed before, while its lock was held.
static void releaseNames(OutputFile *out)
{
    free(out->target);
    free(out->temporary);
    free(out->previous);
    free(out->sink);
    closeLock(&out->lock);
    closeLock(&out->previousLock);
    out->target = out->temporary = out->previous = nullptr;
    out->sink = nullptr;
    out->file = nullptr;
    out->undo = UNDO_NOTHING;
}

// ---------------------------------------------------------------------------
// What a name leads to. Decided by the file's identity, not by the name's
// spelling: /dev/stdout, //dev/./stdout, /proc/thread-self/fd/1 and a link
// to any of them are one file.

// How the program's open descriptors stand to a file.
enum {
    FILE_NOT_OPEN,         // none of them is the file
    FILE_WRITTEN_THROUGH,  // one the program was started with takes the writing
    FILE_HELD,             // the program opened it itself
    FILE_READ_ONLY,        // one the program was started with, open only for reading
};

struct DescriptorMatch {
    const struct stat *file;
    int through;  // the descriptor to write through, -1 while none
    int held, readOnly;
};

// Standard output first, then standard error, then the lowest: the
// descriptors the program was started with, open for writing. Those it
// opened itself are close-on-exec (the window system's connection, the
// link, the files it reads and writes); a descriptor it was started with
// never is.
static void matchDescriptor(DescriptorMatch *match, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !sameFile(&st, match->file))
        return;
    int fdFlags = fcntl(fd, F_GETFD), statusFlags = fcntl(fd, F_GETFL);
    if (fdFlags == -1 || statusFlags == -1)
        return;
    int access = statusFlags & O_ACCMODE;
    if (fdFlags & FD_CLOEXEC) {
        match->held = 1;
        return;
    }
    if (access != O_WRONLY && access != O_RDWR) {
        match->readOnly = 1;
        return;
    }
    auto rank = [](int d) { return d == 1 ? -2 : d == 2 ? -1 : d; };
    if (match->through < 0 || rank(fd) < rank(match->through))
        match->through = fd;
}

static int descriptorOf(const struct stat *file, int *through)
{
    DescriptorMatch match = {file, -1, 0, 0};
    int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dir >= 0 ? fdopendir(dir) : nullptr;
    if (d) {
        while (struct dirent *e = readdir(d)) {
            char *end = nullptr;
            long fd = strtol(e->d_name, &end, 10);
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && !*end && fd <= INT_MAX &&
                fd != dirfd(d))
                matchDescriptor(&match, static_cast<int>(fd));
        }
        closedir(d);
    } else {
        if (dir >= 0)
            close(dir);
        // Without /proc every descriptor the limit allows is asked.
        struct rlimit limit;
        rlim_t count = 65536;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < count)
            count = limit.rlim_cur;
        for (rlim_t fd = 0; fd < count; fd++)
            matchDescriptor(&match, static_cast<int>(fd));
    }
    *through = match.through;
    return match.through >= 0 ? FILE_WRITTEN_THROUGH
           : match.held       ? FILE_HELD
           : match.readOnly   ? FILE_READ_ONLY
                              : FILE_NOT_OPEN;
}

enum { LINK_DEPTH_LIMIT = 40 };

char *outputFileTarget(const char *path)
{
    char *name = copyText(path);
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
        const char *slash = strrchr(name, '/');
        size_t dirLength = link[0] == '/' || !slash ? 0 : static_cast<size_t>(slash - name + 1);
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

// Whether a missing file of that name would be made in /proc: there (as
// /dev/fd/N or /proc/self/fd/N) it names a descriptor that is not open.
static int inProcFileSystem(const char *name)
{
    const char *slash = strrchr(name, '/');
    char *dir = slash ? strndup(name, static_cast<size_t>(slash - name + 1)) : copyText(".");
    struct statfs fs;
    int in = dir && statfs(dir, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    free(dir);
    return in;
}

// Written through the descriptor as it was opened: "-qxpov /dev/stdout >>
// scenes.pov" appends, where the file the name leads to would be replaced.
static FILE *openThroughDescriptor(OutputFile *out, int through)
{
    int fd = fcntl(through, F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || !openSink(out, fd)) {
        setErrnoCause(errno);
        return nullptr;
    }
    return out->file;
}

// A device or a pipe (the file st) is written as it is, every write still
// checked. Without O_CREAT: should it vanish meanwhile, no regular file is
// made in its place outside the temporary naming. What was opened must be
// what was looked at: not, by a name changed meanwhile, one of the
// program's own pipes.
static FILE *openInPlace(OutputFile *out, const char *path, const struct stat *st)
{
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setErrnoCause(errno);
        return nullptr;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !sameFile(&opened, st)) {
        close(fd);
        setWriteFailureCause(CHANGED_CAUSE);
        return nullptr;
    }
    if (!openSink(out, fd)) {
        setErrnoCause(errno);
        return nullptr;
    }
    return out->file;
}

FILE *openOutputFile(OutputFile *out, const char *path)
{
    out->file = nullptr;
    out->target = out->temporary = out->previous = nullptr;
    out->undo = UNDO_NOTHING;
    out->sink = nullptr;
    out->lock = out->previousLock = -1;
    if (!path || !path[0]) {
        setErrnoCause(ENOENT);
        return nullptr;
    }
    struct stat st;
    int exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) {
        setErrnoCause(errno);
        return nullptr;
    }
    if (exists) {
        int through = -1;
        int open = descriptorOf(&st, &through);
        if (open == FILE_WRITTEN_THROUGH)
            return openThroughDescriptor(out, through);
        if (S_ISDIR(st.st_mode)) {
            setErrnoCause(EISDIR);
            return nullptr;
        }
        // A device node opened anew is a connection of its own; a pipe,
        // a socket or a file is the one the program holds.
        int device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
        if (open == FILE_HELD && !device) {
            setWriteFailureCause("it is the program's own open file (the link, the window "
                                 "system's connection or a file it reads)");
            return nullptr;
        }
        if (open == FILE_READ_ONLY && !device) {
            setWriteFailureCause("the program was given it to read only");
            return nullptr;
        }
        if (S_ISSOCK(st.st_mode)) {
            setWriteFailureCause("it is a socket, which cannot be opened as a file");
            return nullptr;
        }
        if (!S_ISREG(st.st_mode))
            return openInPlace(out, path, &st);
    }
    // A symbolic link stays a link, a dangling one too: the file it names is
    // the one written.
    char *target = outputFileTarget(path);
    if (!target) {
        setErrnoCause(errno);
        return nullptr;
    }
    struct stat named;
    if (!exists && inProcFileSystem(target)) {
        setErrnoCause(EBADF);
        free(target);
        return nullptr;
    }
    if (exists && (lstat(target, &named) != 0 || !sameFile(&named, &st))) {
        setWriteFailureCause(CHANGED_CAUSE);
        free(target);
        return nullptr;
    }
    removeStaleTemporaries(target);
    int fd = makeTemporary(target, &out->temporary, createFile, nullptr);
    if (fd < 0) {
        setErrnoCause(errno);
        free(target);
        return nullptr;
    }
    out->target = target;
    // The temporary file's lock outlives its stream, until it is renamed or
    // removed.
    out->lock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (out->lock < 0) {
        setErrnoCause(errno);
        close(fd);
        unlink(out->temporary);
        releaseNames(out);
        return nullptr;
    }
    // The new version keeps the permissions of the file it replaces.
    if (exists)
        fchmod(fd, st.st_mode & 0777);
    if (!openSink(out, fd)) {
        setErrnoCause(errno);
        unlink(out->temporary);
        releaseNames(out);
        return nullptr;
    }
    return out->file;
}

int closeOutputFile(OutputFile *out)
{
    if (!out->file)
        return 0;
    int failed = fflush(out->file) != 0 || ferror(out->file);
    if (fclose(out->file) != 0)
        failed = 1;
    out->file = nullptr;
    int error = out->sink->error;
    if (failed && !error)
        error = EIO;
    free(out->sink);
    out->sink = nullptr;
    if (!error)
        return 1;
    setErrnoCause(error);
    if (out->temporary)
        unlink(out->temporary);
    releaseNames(out);
    return 0;
}

int placeOutputFile(OutputFile *out, int undoable)
{
    if (out->file)
        return 0;  // not closed
    if (!out->temporary) {
        // Written in place: there is nothing to rename, nor to take back.
        if (!undoable)
            releaseNames(out);
        return 1;
    }
    if (undoable) {
        // The old file stays reachable under a name of its own: a hard link,
        // so that its name never stands empty, else a copy. A file that can
        // be kept neither way is not replaced: the placing fails.
        struct stat st;
        int kept = 1;
        if (lstat(out->target, &st) != 0) {
            kept = errno == ENOENT;
            out->undo = UNDO_REMOVE;
        } else if (S_ISREG(st.st_mode)) {
            // Held under its lock, as a temporary file is, until settled.
            int fd = makeTemporary(out->target, &out->previous, linkFile, out->target);
            if (fd < 0)
                fd = makeTemporary(out->target, &out->previous, copyFile, out->target);
            kept = fd >= 0;
            out->previousLock = fd;
            out->undo = UNDO_RESTORE;
        }
        if (!kept) {
            setErrnoCause(errno);
            unlink(out->temporary);
            releaseNames(out);
            return 0;
        }
    }
    if (rename(out->temporary, out->target) != 0) {
        setErrnoCause(errno);
        unlink(out->temporary);
        if (out->previous)
            unlink(out->previous);
        releaseNames(out);
        return 0;
    }
    free(out->temporary);
    out->temporary = nullptr;
    // Now the target: not a temporary file any more.
    closeLock(&out->lock);
    if (!undoable)
        releaseNames(out);
    return 1;
}

void settleOutputFile(OutputFile *out)
{
    if (out->undo == UNDO_RESTORE)
        unlink(out->previous);
    releaseNames(out);
}

void undoOutputFile(OutputFile *out)
{
    if (out->undo == UNDO_RESTORE)
        rename(out->previous, out->target);
    else if (out->undo == UNDO_REMOVE)
        unlink(out->target);
    releaseNames(out);
}

int commitOutputFile(OutputFile *out)
{
    if (!out->file)
        return 0;
    return closeOutputFile(out) && placeOutputFile(out, 0);
}

void discardOutputFile(OutputFile *out, const char *cause)
{
    if (cause)
        setWriteFailureCause(cause);
    if (out->file) {
        // What is still buffered would only be written to be removed.
        if (out->sink && !out->sink->error)
            out->sink->error = ECANCELED;
        fclose(out->file);
    }
    if (out->temporary)
        unlink(out->temporary);
    else if (out->target)
        undoOutputFile(out);
    releaseNames(out);
}

int finishOutputFile(OutputFile *out, int complete)
{
    if (complete)
        return commitOutputFile(out);
    discardOutputFile(out, writeFailureCause()[0] ? nullptr : "out of memory");
    return 0;
}

const char *inputFileProblem(const char *path)
{
    if (!path || !path[0])
        return strerror(ENOENT);
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return strerror(errno);
    struct stat st;
    const char *problem = nullptr;
    if (fstat(fd, &st) != 0)
        problem = strerror(errno);
    else if (S_ISDIR(st.st_mode))
        problem = "is a directory";
    else if (!S_ISREG(st.st_mode))
        problem = "is not a regular file";
    close(fd);
    return problem;
}
