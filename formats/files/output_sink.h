// The checked stream under every output file: stdio goes on writing after a
// failed write (each full buffer tries again) and forgets the cause; this
// stream keeps the first failure and sends nothing more to the system.
#pragma once

#include <stdio.h>

struct OutputFile;

// Opens out->file over fd, which it then owns. Returns the stream, or null
// with fd closed and errno ENOMEM.
FILE *openSink(OutputFile *out, int fd);

// Flushes and closes out->file: 0 when every write, the flush and the close
// succeeded, else the errno of the first failure.
int closeSink(OutputFile *out);

// Closes out->file without writing what is still buffered.
void cancelSink(OutputFile *out);
