// The lock that keeps a live writer's temporary files from the clean-up.
//
// A writer marks its temporary files of a target with one lock on their
// folder, taken before the first of them is made and kept until the last
// has been renamed or removed: a read lock (open file description lock,
// F_OFD_SETLK) on the one byte of the folder that the target's name picks.
// The clean-up of another writer asks for that byte (F_OFD_GETLK): while
// anyone holds it, the temporary files of that name are left alone. The
// lock is the kernel's, so it holds across PID namespaces that share the
// folder; it goes when its holder ends, however it ends.
//
// One descriptor of each folder serves all of the process's locks there, so
// that an export holds a few descriptors however many files it writes. The
// folder is opened once, and the temporary files are made, placed and
// removed relative to that descriptor: a folder link re-pointed meanwhile
// changes nothing of an export under way.
#pragma once

struct FolderHold {
    int dir;     // the folder's descriptor, shared by the process's holds there
    int locked;  // the lock is held; 0 where the folder carries none (see below)
    int first;   // this hold took the lock: none of the process's own files of
                 // that name are pending, so a clean-up may look at them
};

// Opens the folder of target (a name whose links are followed) and takes
// the lock for target's temporary files there, or shares the one the
// process holds already. A folder that cannot carry the lock (opened for
// its path only, or a file system without such locks) is held unlocked;
// the writer then locks each of its temporary files instead. Returns 1, or
// 0 with errno when the folder cannot be opened.
int holdFolder(const char *target, FolderHold *hold);

// Lets go of a hold taken for target: the last one on that name lets the
// lock go, the last one on the folder closes its descriptor.
void releaseFolder(int dir, const char *target);

enum FolderLockState {
    FOLDER_LOCK_FREE,     // no other holder: no live writer's temporary file of that name
    FOLDER_LOCK_HELD,     // another writer holds it
    FOLDER_LOCK_UNKNOWN,  // the folder cannot tell
};

// How the lock of target's temporary files in the folder dir stands, this
// process's own holds left out.
FolderLockState folderLockState(int dir, const char *target);
