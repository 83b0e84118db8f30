// The temporary names a file is written and kept under beside its target:
// "<folder>/.<leaf>.<pid>-<n>.tmp" for a new version, "...<n>.old" for the
// old one kept aside, made exclusively, so that no other file is ever
// opened or replaced by mistake. The clean-up (stale_temporaries.h) takes
// only the first kind: an old version kept aside may be the one copy of
// the file's former content left (a writer killed before it let it go, or
// one that could not put it back). Everything is done relative to the
// folder's descriptor (formats/files/folder_locks.h).
//
// Where the folder carries no lock (lockEach set), each temporary file is
// locked itself (flock) for as long as it has its name, and the descriptor
// that holds the lock is given back.
#pragma once

#include <sys/types.h>

// At most this much of the target's leaf goes into a temporary name, so
// that the name stays within the file system's limit of 255 bytes.
enum { TEMPORARY_BASE_LIMIT = 200 };

// A new, empty temporary file of target in dir, opened for writing: its
// descriptor, or -1 with errno. *name gets its full name (malloc'd). It is
// made with the mode given, as open() makes a file: 0666 for a new file,
// which the system gives what a new file gets there (the umask, the folder's
// default ACL), or 0600 for the file that replaces another, private to the
// writer until it is given the old file's permissions (permissions.h).
int createTemporary(int dir, const char *target, mode_t mode, int lockEach, char **name);

// The regular file target kept aside under a ".old" name of its own: a
// second (hard) link, so that the target's name never stands empty, else a
// copy with what the file had (permissions.h), private until it has it.
// Returns 1, or 0 with errno. *lock gets the descriptor that holds its lock
// with lockEach, else -1.
int keepAside(int dir, const char *target, int lockEach, char **name, int *lock);

// A descriptor of the regular file `leaf` in dir that can carry its lock:
// opened to read, else to write, without following a link or blocking; one
// the writer may do neither with is opened as a path only, which carries no
// lock.
int openForLock(int dir, const char *leaf);

// Removes the file name (a full name) from its folder dir. Where that fails,
// the standard error stream says so, with the name and the cause: nothing
// is left behind in silence.
void removeTemporary(int dir, const char *name);
