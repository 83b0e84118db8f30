// What a file name leads to, for telling whether two names are one file
// however they are spelled: the same resolver the writers use
// (outputFileTarget) for a file still to be made, the device and inode of
// one that exists.
#pragma once

#include <sys/types.h>

struct FileIdentity {
    char *place;  // the directory resolved, with the base name, of the file written
    int exists;   // the name leads to a file: device and inode are set
    int regular;  // ... and that file is a regular file
    int stream;   // written down a descriptor: /dev/stdout, or a file the shell appends to
    dev_t device;
    ino_t inode;
};

// Fills id for the name. Returns 0 when memory ran out (id then holds
// nothing to free); a name that cannot be resolved stands as spelled.
int identifyFile(FileIdentity *id, const char *path);
void releaseFileIdentity(FileIdentity *id);

// 1 when the two names lead to one file.
int sameFileIdentity(const FileIdentity *a, const FileIdentity *b);

// 1 when writing to both names would write one file twice: they lead to
// one file that is replaced as a whole. Names that both lead through a
// descriptor share its stream (each export appends in turn), and a device
// or pipe is written in place, so neither counts.
int fileWrittenTwice(const FileIdentity *a, const FileIdentity *b);
