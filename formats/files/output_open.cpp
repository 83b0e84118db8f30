// Opening an output file: through a descriptor the program was started
// with, in place (a device, a pipe), or as a temporary file that replaces
// the target.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/descriptors.h"
#include "formats/files/failure.h"
#include "formats/files/folder_locks.h"
#include "formats/files/names.h"
#include "formats/files/output_file.h"
#include "formats/files/output_sink.h"
#include "formats/files/permissions.h"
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

// What the regular file leaf in dir (the file st) has, to be given to the
// file that replaces it. It is opened for writing, as writing it in place
// would open it: a file the user may not write is not replaced, with the
// system's cause. Returns 1, else 0 with the cause recorded.
static int readReplacedAccess(int dir, const char *leaf, const struct stat *st, FileAccess *access)
{
    int fd = openat(dir, leaf, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A link put in its place meanwhile fails with ELOOP.
        if (errno == ELOOP)
            setWriteFailureCause(CHANGED_CAUSE);
        else
            setErrnoCause(errno);
        return 0;
    }
    int kept = readFileAccess(fd, access);
    int error = errno;
    close(fd);
    if (kept && sameFile(&access->st, st))
        return 1;
    if (kept) {
        freeFileAccess(access);
        setWriteFailureCause(CHANGED_CAUSE);
    } else {
        setStepCause("cannot give the new file its permissions", error);
    }
    return 0;
}

// A temporary file beside the file path leads to (st, when it exists), or
// with replaceLink beside path itself, renamed over it once complete.
static FILE *openReplacement(OutputFile *out, const char *path, int exists, const struct stat *st,
                             int replaceLink)
{
    // A symbolic link stays a link, a dangling one too: the file it names is
    // the one written.
    char *target = replaceLink ? strdup(path) : outputFileTarget(path);
    if (!target) {
        setErrnoCause(replaceLink ? ENOMEM : errno);
        return nullptr;
    }
    const char *leaf = leafOf(target);
    struct stat named;
    int error = !*leaf                                                ? EISDIR
                : !exists && !replaceLink && inProcFileSystem(target) ? EBADF
                : exists && (lstat(target, &named) != 0)              ? -1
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
    FileAccess access = {};
    if (exists && !readReplacedAccess(hold.dir, leaf, st, &access)) {
        releaseOutputFile(out);
        return nullptr;
    }
    if (hold.first)
        removeStaleTemporaries(hold.dir, target);
    // A new file is made as the system makes one there; the file that
    // replaces another is private until it has what the old one had.
    int fd = createTemporary(hold.dir, target, exists ? 0600 : 0666, !hold.locked, &out->temporary);
    if (fd < 0) {
        // The target may well exist (/proc/version): what failed is the
        // file beside it.
        setStepCause(NO_TEMPORARY_CAUSE, errno);
        freeFileAccess(&access);
        releaseOutputFile(out);
        return nullptr;
    }
    // Without the folder's lock the temporary file's own lock outlives its
    // stream, until it is renamed or removed.
    if (!hold.locked && (out->lock = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
        setErrnoCause(errno);
        close(fd);
        freeFileAccess(&access);
        removeOutputName(out, out->temporary);
        releaseOutputFile(out);
        return nullptr;
    }
    // Before anything is written. Where it cannot be given, the file is not
    // written: it would be readable by more users than the file it replaces.
    int given = !exists || giveFileAccess(fd, &access);
    freeFileAccess(&access);
    if (!given) {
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

static FILE *openOutput(OutputFile *out, const char *path, int replaceLink)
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
    if (replaceLink && (lstat(path, &st) == 0 ? S_ISLNK(st.st_mode) : errno == ENOENT))
        return openReplacement(out, path, 0, nullptr, 1);
    int exists = stat(path, &st) == 0;
    if (!exists && errno != ENOENT) {
        setErrnoCause(errno);
        return nullptr;
    }
    if (!exists)
        return openReplacement(out, path, 0, nullptr, 0);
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
    return openReplacement(out, path, 1, &st, 0);
}

FILE *openOutputFile(OutputFile *out, const char *path) { return openOutput(out, path, 0); }

FILE *openOutputFileReplacingLink(OutputFile *out, const char *path)
{
    return openOutput(out, path, 1);
}
