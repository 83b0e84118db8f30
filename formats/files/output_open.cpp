// Opening an output file: through a descriptor the program was started
// with, in place (a device, a pipe), or as a temporary file that replaces
// the target.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/descriptors.h"
#include "formats/files/failure.h"
#include "formats/files/folder_locks.h"
#include "formats/files/names.h"
#include "formats/files/output_file.h"
#include "formats/files/output_sink.h"
#include "formats/files/protected_files.h"
#include "formats/files/stale_temporaries.h"
#include "formats/files/temporaries.h"

static int sameFile(const struct stat *a, const struct stat *b)
{
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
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
// made in its place outside the temporary naming; without O_TRUNC: a device
// or a pipe has nothing to cut, and a regular file swapped in meanwhile is
// refused untouched. Without waiting: a pipe that nobody reads would keep
// open() waiting for ever. What was opened must be what was looked at: not,
// by a name changed meanwhile, one of the program's own pipes.
static FILE *openInPlace(OutputFile *out, const char *path, const struct stat *st)
{
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENXIO && S_ISFIFO(st->st_mode))
            setWriteFailureCause("no program reads the pipe");
        else
            setErrnoCause(errno);
        return nullptr;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !sameFile(&opened, st)) {
        close(fd);
        setWriteFailureCause(CHANGED_CAUSE);
        return nullptr;
    }
    // Once open, a pipe that is full waits for its reader as always.
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        setErrnoCause(errno);
        close(fd);
        return nullptr;
    }
    if (!openSink(out, fd)) {
        setErrnoCause(errno);
        return nullptr;
    }
    return out->file;
}

// A temporary file beside the file path leads to (st, when it exists),
// renamed over it once complete.
static FILE *openReplacement(OutputFile *out, const char *path, int exists, const struct stat *st)
{
    // A symbolic link stays a link, a dangling one too: the file it names is
    // the one written.
    char *target = outputFileTarget(path);
    if (!target) {
        setErrnoCause(errno);
        return nullptr;
    }
    const char *leaf = leafOf(target);
    struct stat named;
    int error = !*leaf                                   ? EISDIR
                : !exists && inProcFileSystem(target)    ? EBADF
                : exists && (lstat(target, &named) != 0) ? -1
                                                         : 0;
    if (!error && exists && !sameFile(&named, st))
        error = -1;
    FolderHold hold = {-1, 0, 0};
    if (!error && !holdFolder(target, &hold))
        error = errno;
    if (error) {
        if (error < 0)
            setWriteFailureCause(CHANGED_CAUSE);
        else
            setErrnoCause(error);
        free(target);
        return nullptr;
    }
    out->target = target;
    out->folder = hold.dir;
    // The folder opened must be the one looked at: else nothing is touched.
    if (exists &&
        (fstatat(hold.dir, leaf, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(&named, st))) {
        setWriteFailureCause(CHANGED_CAUSE);
        releaseOutputFile(out);
        return nullptr;
    }
    if (hold.first)
        removeStaleTemporaries(hold.dir, target);
    int fd = createTemporary(hold.dir, target, !hold.locked, &out->temporary);
    if (fd < 0) {
        // The target may well exist (/proc/version): what failed is the
        // file beside it.
        setStepCause("no temporary file can be made beside it", errno);
        releaseOutputFile(out);
        return nullptr;
    }
    // Without the folder's lock the temporary file's own lock outlives its
    // stream, until it is renamed or removed.
    if (!hold.locked && (out->lock = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
        setErrnoCause(errno);
        close(fd);
        removeOutputName(out, out->temporary);
        releaseOutputFile(out);
        return nullptr;
    }
    // Made private; before anything is written it gets the permissions of
    // the file it replaces, or those a new file gets. Where it cannot, the
    // file is not written: it would stay private, or readable by more
    // users than the file it replaces.
    if (fchmod(fd, exists ? st->st_mode & 0777 : newFileModeIn(hold.dir)) != 0) {
        setStepCause("cannot give the new file its permissions", errno);
        close(fd);
        removeOutputName(out, out->temporary);
        releaseOutputFile(out);
        return nullptr;
    }
    if (!openSink(out, fd)) {
        setErrnoCause(errno);
        removeOutputName(out, out->temporary);
        releaseOutputFile(out);
        return nullptr;
    }
    return out->file;
}

FILE *openOutputFile(OutputFile *out, const char *path)
{
    // Whatever is recorded from before concerns another file.
    clearWriteFailure();
    out->file = nullptr;
    out->target = out->temporary = out->previous = nullptr;
    out->undo = UNDO_NOTHING;
    out->sink = nullptr;
    out->folder = out->lock = out->previousLock = -1;
    if (!path || !path[0]) {
        setErrnoCause(ENOENT);
        return nullptr;
    }
    if (outputFileAllowed(path) != 1)
        return nullptr;
    struct stat st;
    int exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) {
        setErrnoCause(errno);
        return nullptr;
    }
    if (!exists)
        return openReplacement(out, path, 0, nullptr);
    FileDescriptors open;
    findDescriptors(&st, &open);
    // A name of a descriptor asks for that descriptor; a plain name, for
    // the file, unless the shell made it to be appended to.
    int through = nameLeadsThroughDescriptor(path) ? open.through : open.appending;
    if (through >= 0)
        return openThroughDescriptor(out, through);
    if (S_ISDIR(st.st_mode)) {
        setErrnoCause(EISDIR);
        return nullptr;
    }
    // A device node opened anew is a connection of its own; a pipe, a
    // socket or a file is the one the program holds.
    int device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    if (open.held && !device) {
        setWriteFailureCause("it is the program's own open file (the link, the window "
                             "system's connection or a file it reads)");
        return nullptr;
    }
    if (open.readOnly && !device) {
        setWriteFailureCause("the program was given it to read only");
        return nullptr;
    }
    if (S_ISSOCK(st.st_mode)) {
        setWriteFailureCause("it is a socket, which cannot be opened as a file");
        return nullptr;
    }
    if (!S_ISREG(st.st_mode))
        return openInPlace(out, path, &st);
    return openReplacement(out, path, 1, &st);
}
