// Checked input files and output files written under a temporary name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

static void releaseNames(OutputFile *out)
{
    free(out->target);
    free(out->temporary);
    out->target = out->temporary = nullptr;
    out->file = nullptr;
}

// A fresh file beside target: "<dir>/.<name>.<pid>-<n>.tmp", created
// exclusively so that no other file is ever opened by mistake; a long name is
// shortened so that the temporary name stays within the file system's limit.
// The mode passes through the umask as any new file's does.
static int createTemporary(const char *target, char **name)
{
    const char *slash = strrchr(target, '/');
    size_t dirLength = slash ? static_cast<size_t>(slash - target + 1) : 0;
    const char *base = target + dirLength;
    size_t size = strlen(target) + 48;
    char *temporary = static_cast<char *>(malloc(size));
    if (!temporary) {
        errno = ENOMEM;
        return -1;
    }
    static unsigned serial;
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(temporary, size, "%.*s.%.200s.%ld-%u.tmp", static_cast<int>(dirLength), target,
                 base, static_cast<long>(getpid()), serial++);
        int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *name = temporary;
            return fd;
        }
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    free(temporary);
    errno = error;
    return -1;
}

FILE *openOutputFile(OutputFile *out, const char *path)
{
    out->file = nullptr;
    out->target = out->temporary = nullptr;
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
    if (exists && S_ISDIR(st.st_mode)) {
        setErrnoCause(EISDIR);
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe: written as it is, every write still checked.
        out->file = fopen(path, "w");
        if (!out->file) {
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
    int fd = createTemporary(target, &out->temporary);
    if (fd < 0) {
        setErrnoCause(errno);
        free(target);
        return nullptr;
    }
    out->target = target;
    // The new version keeps the permissions of the file it replaces.
    if (exists)
        fchmod(fd, st.st_mode & 0777);
    out->file = fdopen(fd, "w");
    if (!out->file) {
        setErrnoCause(errno);
        close(fd);
        unlink(out->temporary);
        releaseNames(out);
        return nullptr;
    }
    return out->file;
}

int commitOutputFile(OutputFile *out)
{
    if (!out->file)
        return 0;
    int error = 0;
    if (ferror(out->file)) {
        // errno of the failed write is long gone: a second try at the data
        // still buffered tells the cause; data lost before stay lost.
        clearerr(out->file);
        errno = 0;
        error = fflush(out->file) != 0 && errno ? errno : EIO;
    }
    errno = 0;
    if (fflush(out->file) != 0 && !error)
        error = errno ? errno : EIO;
    if (fclose(out->file) != 0 && !error)
        error = errno ? errno : EIO;
    out->file = nullptr;
    if (error == 0 && out->temporary && rename(out->temporary, out->target) != 0)
        error = errno;
    if (error) {
        setErrnoCause(error);
        if (out->temporary)
            unlink(out->temporary);
    }
    releaseNames(out);
    return error == 0;
}

void discardOutputFile(OutputFile *out, const char *cause)
{
    if (cause)
        setWriteFailureCause(cause);
    if (out->file)
        fclose(out->file);
    if (out->temporary)
        unlink(out->temporary);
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
