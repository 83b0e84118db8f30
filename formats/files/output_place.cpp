// Closing, placing, taking back and giving up an output file.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/failure.h"
#include "formats/files/folder_locks.h"
#include "formats/files/names.h"
#include "formats/files/output_file.h"
#include "formats/files/output_sink.h"
#include "formats/files/temporaries.h"

static void closeLock(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

void releaseOutputFile(OutputFile *out)
{
    if (out->folder >= 0)
        releaseFolder(out->folder, out->target);
    free(out->target);
    free(out->temporary);
    free(out->previous);
    free(out->sink);
    closeLock(&out->lock);
    closeLock(&out->previousLock);
    out->target = out->temporary = out->previous = nullptr;
    out->sink = nullptr;
    out->file = nullptr;
    out->folder = -1;
    out->undo = UNDO_NOTHING;
}

void removeOutputName(const OutputFile *out, const char *name)
{
    if (name && out->folder >= 0)
        removeTemporary(out->folder, name);
}

// Renames one of out's names over another, in its folder.
static int renameOutputName(const OutputFile *out, const char *from, const char *to)
{
    return renameat(out->folder, leafOf(from), out->folder, leafOf(to));
}

int closeOutputFile(OutputFile *out)
{
    if (!out->file)
        return 0;
    int error = closeSink(out);
    if (!error)
        return 1;
    setErrnoCause(error);
    removeOutputName(out, out->temporary);
    releaseOutputFile(out);
    return 0;
}

// Keeps the target aside before it is replaced, so that undoOutputFile can
// put it back: 1, or 0 with errno when it can be kept in no way.
static int keepTarget(OutputFile *out)
{
    struct stat st;
    if (fstatat(out->folder, leafOf(out->target), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out->undo = UNDO_REMOVE;
        return errno == ENOENT;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    out->undo = UNDO_RESTORE;
    // Marked as the temporary file is: by the folder's lock, or by its own
    // where the folder has none.
    return keepAside(out->folder, out->target, out->lock >= 0, &out->previous, &out->previousLock);
}

int placeOutputFile(OutputFile *out, int undoable)
{
    if (out->file)
        return 0;  // not closed
    if (!out->temporary) {
        // Written in place: there is nothing to rename, nor to take back.
        if (!undoable)
            releaseOutputFile(out);
        return 1;
    }
    if (undoable && !keepTarget(out)) {
        // A file that can be kept in no way is not replaced.
        setStepCause("its old version cannot be kept aside", errno);
        removeOutputName(out, out->temporary);
        releaseOutputFile(out);
        return 0;
    }
    if (renameOutputName(out, out->temporary, out->target) != 0) {
        setErrnoCause(errno);
        removeOutputName(out, out->temporary);
        removeOutputName(out, out->previous);
        releaseOutputFile(out);
        return 0;
    }
    free(out->temporary);
    out->temporary = nullptr;
    // Now the target: not a temporary file any more.
    closeLock(&out->lock);
    if (!undoable)
        releaseOutputFile(out);
    return 1;
}

void settleOutputFile(OutputFile *out)
{
    if (out->undo == UNDO_RESTORE)
        removeOutputName(out, out->previous);
    releaseOutputFile(out);
}

// Said at once, whatever the caller goes on to report: the caller's own
// failure is about another file. The old version stays under its ".old"
// name, which no clean-up removes.
void undoOutputFile(OutputFile *out)
{
    if (out->undo == UNDO_RESTORE && renameOutputName(out, out->previous, out->target) != 0) {
        const char *cause = strerror(errno);
        fprintf(stderr, "Quorvex: %s not put back: %s; its old version is kept as %s\n",
                shownName(out->target), cause, shownName(out->previous));
    } else if (out->undo == UNDO_REMOVE && out->folder >= 0 &&
               unlinkat(out->folder, leafOf(out->target), 0) != 0 && errno != ENOENT) {
        const char *cause = strerror(errno);
        fprintf(stderr, "Quorvex: %s could not be removed again: %s\n", shownName(out->target),
                cause);
    }
    releaseOutputFile(out);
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
    // What is still buffered would only be written to be removed.
    if (out->file)
        cancelSink(out);
    if (out->temporary)
        removeOutputName(out, out->temporary);
    else if (out->target)
        undoOutputFile(out);
    releaseOutputFile(out);
}

int finishOutputFile(OutputFile *out, int complete)
{
    if (complete)
        return commitOutputFile(out);
    discardOutputFile(out, writeFailureCause()[0] ? nullptr : "out of memory");
    return 0;
}
