// How the program's open descriptors stand to a file: which of those it was
// started with could take the writing, and whether it holds the file itself.
#pragma once

#include <sys/stat.h>

struct FileDescriptors {
    int through;    // a descriptor the program was started with, open for writing; -1 if none
    int appending;  // the same among those that append (O_APPEND, the shell's >>); -1 if none
    int held;       // the program opened the file itself (the link, the window system, an input)
    int readOnly;   // one it was started with holds the file for reading only
};

// Looks at every open descriptor of the program for the file st (by device
// and inode). Of several that could take the writing the standard output is
// preferred, then the standard error, then the lowest.
void findDescriptors(const struct stat *st, FileDescriptors *found);
