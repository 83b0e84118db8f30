// Why the last write failed, and the message that says so.
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/files/failure.h"

// The one cause every write shares: snprintf cuts a longer one to 255 bytes, and an empty string
// means none is recorded.
static char failureCause[256];

const char *const CHANGED_CAUSE = "the name no longer leads to the same file";
const char *const NO_TEMPORARY_CAUSE = "no temporary file can be made beside it";

const char *writeFailureCause() { return failureCause; }

void setWriteFailureCause(const char *cause)
{
    // A null cause records an empty one, the same as clearWriteFailure.
    snprintf(failureCause, sizeof failureCause, "%s", cause ? cause : "");
}

void clearWriteFailure() { failureCause[0] = 0; }

void setErrnoCause(int error) { setWriteFailureCause(strerror(error)); }

void setStepCause(const char *what, int error)
{
    snprintf(failureCause, sizeof failureCause, "%s (%s)", what, strerror(error));
}

void reportWriteFailure(const char *path)
{
    // The cause passes through shownName too, so a writer's own reason cannot break the message's
    // single line.
    if (failureCause[0])
        fprintf(stderr, "Quorvex: %s not written: %s\n", shownName(path), shownName(failureCause));
    else
        fprintf(stderr, "Quorvex: %s not written\n", shownName(path));
}
