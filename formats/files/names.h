// What a name leads to, taken apart from what is done with the file: the
// symbolic links at its end followed one by one (outputFileTarget, in
// formats/file_io.h), whether one of them is a descriptor's name in /proc,
// and the folder and the leaf of a followed name.
#pragma once

// Whether following path's links passes through the name of a descriptor:
// /dev/stdout, /dev/fd/N, /proc/<pid>/fd/N, /proc/thread-self/fd/N, however
// spelled, or a link to any of them. Such a name asks for the descriptor
// itself; any other name asks for the file.
int nameLeadsThroughDescriptor(const char *path);

// Whether a missing file of that name would be made in /proc: there (as
// /dev/fd/N or /proc/self/fd/N) it names a descriptor that is not open.
int inProcFileSystem(const char *name);

// The folder that holds name, as a name to open ("." for a bare name; the
// slash is kept, so "/" stays the root). Malloc'd; null when memory ran out.
char *folderOf(const char *name);

// The last part of name, after its last slash.
const char *leafOf(const char *name);
