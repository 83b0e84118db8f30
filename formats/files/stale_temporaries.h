// The clean-up of temporary files that writers which no longer run left
// beside a target (killed, or the machine went down).
#pragma once

// Removes from the folder dir the temporary files of target (regular files
// of exactly the ".tmp" naming of formats/files/temporaries.h; never an old
// version kept aside) that no live writer holds. Where a lock can be asked,
// the lock alone decides: the folder's lock of that name
// (formats/files/folder_locks.h), asked once the files are seen and again
// just before each is removed, and the file's own lock that a writer on a
// folder without locks holds. A file neither lock can tell of goes only
// when no process of the id in its name runs here. Only the file seen goes
// (by its device and inode), never another made meanwhile under its name.
// Nothing outside the folder is touched: names are taken relative to it and
// links are not followed. A folder that cannot be read is not cleaned up.
// The process's own pending files of that name must be none
// (FolderHold.first).
void removeStaleTemporaries(int dir, const char *target);
