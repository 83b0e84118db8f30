// What a replaced file had, given to the file made to replace it and to the
// copy of it kept aside: its group (its owner too where the writer may give
// it), its access ACL, or none where it had none, and its mode. A new file
// needs none of this: it is made with 0666 and the system gives it what a
// new file gets in its folder (the umask, a default ACL, a setgid folder's
// group).
#pragma once

#include <stddef.h>
#include <sys/stat.h>

struct FileAccess {
    struct stat st;  // its owner, group and mode
    char *acl;       // its access ACL as the system keeps it (malloc'd); null for none
    size_t aclSize;
};

// What the file open as fd has. Returns 1, or 0 with errno.
int readFileAccess(int fd, FileAccess *access);
void freeFileAccess(FileAccess *access);

// Gives fd, a file just made private to its writer, what access holds.
// Where the group cannot be given, the file's own group gets nothing: the
// access is never handed to another group. Where the file system refuses a
// step (a FAT disk refuses modes), the file is taken as it stands when it
// gives no one access that access does not give. Returns 1, else 0 with
// errno the refused step's.
int giveFileAccess(int fd, const FileAccess *access);
