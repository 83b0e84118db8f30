// Checked input files and output files written under a temporary name.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

// A fresh name beside target, made by make (which fails with EEXIST when the
// name is taken): created exclusively, so that no other file is ever opened
// or replaced by mistake. Returns make's result (-1 with errno on failure).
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
        int result = make(temporary, context);
        if (result >= 0) {
            *name = temporary;
            return result;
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

static int linkFile(const char *name, void *existing)
{
    return link(static_cast<const char *>(existing), name);
}

// A copy of the file `existing` under the new name, with its permissions:
// the old version kept aside where the file system makes no hard links.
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
    int ok = fstat(from, &st) == 0 && fchmod(to, st.st_mode & 0777) == 0;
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
    if (ok)
        return 0;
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

// Removes the temporary files beside target that processes which no longer
// run left there: regular files of exactly the program's naming for this
// target, whose writer does not exist (a process that exists, or one that
// cannot be asked, keeps its files). Nothing outside the directory is
// touched: names are taken relative to it and links are not followed.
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
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            unlinkat(dirfd(d), e->d_name, 0);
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

static void releaseNames(OutputFile *out)
{
    free(out->target);
    free(out->temporary);
    free(out->previous);
    free(out->sink);
    out->target = out->temporary = out->previous = nullptr;
    out->sink = nullptr;
    out->file = nullptr;
    out->undo = UNDO_NOTHING;
}

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N name one of the program's own open files; -1 for any
// other name.
static int descriptorNamed(const char *path)
{
    if (strcmp(path, "/dev/stdout") == 0)
        return 1;
    if (strcmp(path, "/dev/stderr") == 0)
        return 2;
    const char *digits = nullptr;
    if (strncmp(path, "/dev/fd/", 8) == 0)
        digits = path + 8;
    else if (strncmp(path, "/proc/self/fd/", 14) == 0)
        digits = path + 14;
    if (!digits || !*digits)
        return -1;
    long fd = 0;
    for (const char *c = digits; *c; c++) {
        if (*c < '0' || *c > '9' || fd > INT_MAX / 10)
            return -1;
        fd = fd * 10 + (*c - '0');
    }
    return fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

FILE *openOutputFile(OutputFile *out, const char *path)
{
    out->file = nullptr;
    out->target = out->temporary = out->previous = nullptr;
    out->undo = UNDO_NOTHING;
    out->sink = nullptr;
    if (!path || !path[0]) {
        setErrnoCause(ENOENT);
        return nullptr;
    }
    struct stat st;
    int named = descriptorNamed(path);
    if (named >= 0) {
        // Written through the descriptor as it was opened: "-qxpov
        // /dev/stdout >> scenes.pov" appends, where the file the name leads
        // to would be replaced (or, deleted, named anew). A closed one is
        // not replaced by a file of that name. The program's own (the
        // window system's connection, the link) are not written into: it
        // opens them close-on-exec, and a descriptor it was started with
        // never is.
        int flags = fcntl(named, F_GETFD);
        if (flags == -1 || (flags & FD_CLOEXEC)) {
            setErrnoCause(EBADF);
            return nullptr;
        }
        int fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EISDIR;
            fd = -1;
        }
        if (fd < 0 || !openSink(out, fd)) {
            setErrnoCause(errno);
            return nullptr;
        }
        return out->file;
    }
    int exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) {
        setErrnoCause(errno);
        return nullptr;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        setErrnoCause(EISDIR);
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe: written as it is, every write still checked.
        // Without O_CREAT: should it vanish meanwhile, no regular file is
        // made in its place outside the temporary naming.
        int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 || !openSink(out, fd)) {
            setErrnoCause(errno);
            return nullptr;
        }
        return out->file;
    }
    // A symbolic link stays a link: the file it names is the one replaced.
    // A dangling link is replaced by the new file.
    char *target = nullptr;
    if (exists)
        target = realpath(path, nullptr);
    if (!target)
        target = copyText(path);
    if (!target) {
        setErrnoCause(ENOMEM);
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
            kept = makeTemporary(out->target, &out->previous, linkFile, out->target) == 0 ||
                   makeTemporary(out->target, &out->previous, copyFile, out->target) == 0;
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
