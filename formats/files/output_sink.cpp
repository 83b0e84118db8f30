// A stream over a descriptor that stops at the first failed write.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/output_sink.h"

// The cookie fopencookie hands to sinkWrite and sinkClose; once error is set, no further bytes
// reach fd.
struct OutputSink {
    int fd;
    int error;  // errno of the first failure, 0 while none
};

static ssize_t sinkWrite(void *cookie, const char *data, size_t size)
{
    OutputSink *sink = static_cast<OutputSink *>(cookie);
    size_t done = 0;
    // Short writes are resumed from where they stopped and EINTR is retried; a write returning 0
    // is taken as EIO, so the loop cannot spin.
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
    // A close failure is recorded only when no write failed first, so the earliest cause is the
    // one kept.
    if (close(sink->fd) != 0 && !sink->error)
        sink->error = errno ? errno : EIO;
    sink->fd = -1;
    return sink->error ? -1 : 0;
}

FILE *openSink(OutputFile *out, int fd)
{
    OutputSink *sink = static_cast<OutputSink *>(malloc(sizeof(OutputSink)));
    // With no read, seek or close-less entries, the stream can only be written and closed.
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

int closeSink(OutputFile *out)
{
    int failed = fflush(out->file) != 0 || ferror(out->file);
    if (fclose(out->file) != 0)
        failed = 1;
    out->file = nullptr;
    int error = out->sink->error;
    free(out->sink);
    out->sink = nullptr;
    // The sink's own cause wins over the generic one: a write failing with ENOSPC makes fflush
    // fail too, yet ENOSPC is returned, not EIO.
    return error ? error : failed ? EIO : 0;
}

void cancelSink(OutputFile *out)
{
    // With error set, the flush that fclose performs sends nothing to fd, and sinkClose still
    // closes it.
    if (out->sink && !out->sink->error)
        out->sink->error = ECANCELED;
    fclose(out->file);
    out->file = nullptr;
    free(out->sink);
    out->sink = nullptr;
}
