// One lock per folder and name, on one descriptor per folder.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/files/folder_locks.h"
#include "formats/files/names.h"
#include "formats/files/temporaries.h"

// The folders the process holds, and the locks it holds in them.
struct HeldFolder {
    int fd;
    dev_t device;
    ino_t inode;
    int holds;
};
struct HeldLock {
    int fd;  // the folder's
    unsigned long long byte;
    int holds;
    int locked;
};
static HeldFolder *heldFolders;
static HeldLock *heldLocks;
static int folderCount, folderRoom, lockCount, lockRoom;
static pid_t holder;

// The byte a target's temporary files are locked by: a hash of the part of
// the name their own names carry, so that targets whose temporary names
// cannot be told apart share it. Below 2^62, a valid offset.
static unsigned long long lockByte(const char *target)
{
    const char *leaf = leafOf(target);
    unsigned long long h = 14695981039346656037ull;
    for (size_t i = 0; leaf[i] && i < TEMPORARY_BASE_LIMIT; i++)
        h = (h ^ static_cast<unsigned char>(leaf[i])) * 1099511628211ull;
    return h & ((1ull << 62) - 1);
}

static int byteLock(int fd, unsigned long long byte, short type, int command)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(byte);
    lock.l_len = 1;
    int result = fcntl(fd, command, &lock);
    return result != 0 ? -1 : command == F_OFD_GETLK ? lock.l_type : 0;
}

// A child made by fork shares its parent's descriptions, and with them the
// parent's locks: its own are taken on descriptors of its own. Closing the
// inherited ones lets nothing of the parent's go.
static void leaveInheritedHolds()
{
    if (holder == getpid())
        return;
    for (int i = 0; i < folderCount; i++)
        close(heldFolders[i].fd);
    folderCount = lockCount = 0;
    holder = getpid();
}

static int grow(void **array, int *room, int count, size_t size)
{
    if (count < *room)
        return 1;
    int more = *room ? 2 * *room : 8;
    void *grown = realloc(*array, static_cast<size_t>(more) * size);
    if (!grown)
        return 0;
    *array = grown;
    *room = more;
    return 1;
}

static void dropFolder(int i)
{
    if (--heldFolders[i].holds > 0)
        return;
    close(heldFolders[i].fd);
    heldFolders[i] = heldFolders[--folderCount];
}

static int folderIndex(int fd)
{
    for (int i = 0; i < folderCount; i++)
        if (heldFolders[i].fd == fd)
            return i;
    return -1;
}

// The folder's shared entry, opened by name: index, or -1 with errno.
static int openFolder(const char *target)
{
    char *name = folderOf(target);
    if (!name) {
        errno = ENOMEM;
        return -1;
    }
    // A folder that may not be read is still written in, by its path.
    int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    free(name);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        int error = errno;
        if (fd >= 0)
            close(fd);
        errno = error;
        return -1;
    }
    for (int i = 0; i < folderCount; i++) {
        if (heldFolders[i].device == st.st_dev && heldFolders[i].inode == st.st_ino) {
            close(fd);
            heldFolders[i].holds++;
            return i;
        }
    }
    if (!grow(reinterpret_cast<void **>(&heldFolders), &folderRoom, folderCount,
              sizeof *heldFolders)) {
        close(fd);
        errno = ENOMEM;
        return -1;
    }
    heldFolders[folderCount] = {fd, st.st_dev, st.st_ino, 1};
    return folderCount++;
}

int holdFolder(const char *target, FolderHold *hold)
{
    leaveInheritedHolds();
    int folder = openFolder(target);
    if (folder < 0)
        return 0;
    int fd = heldFolders[folder].fd;
    unsigned long long byte = lockByte(target);
    for (int i = 0; i < lockCount; i++) {
        if (heldLocks[i].fd == fd && heldLocks[i].byte == byte) {
            heldLocks[i].holds++;
            *hold = {fd, heldLocks[i].locked, 0};
            return 1;
        }
    }
    if (!grow(reinterpret_cast<void **>(&heldLocks), &lockRoom, lockCount, sizeof *heldLocks)) {
        dropFolder(folder);
        errno = ENOMEM;
        return 0;
    }
    // Shared: writers of the same name in several processes each hold it.
    int locked = byteLock(fd, byte, F_RDLCK, F_OFD_SETLK) == 0;
    heldLocks[lockCount++] = {fd, byte, 1, locked};
    *hold = {fd, locked, 1};
    return 1;
}

void releaseFolder(int dir, const char *target)
{
    if (holder != getpid())
        return;  // the parent's, left by leaveInheritedHolds
    unsigned long long byte = lockByte(target);
    for (int i = 0; i < lockCount; i++) {
        if (heldLocks[i].fd != dir || heldLocks[i].byte != byte)
            continue;
        if (--heldLocks[i].holds == 0) {
            if (heldLocks[i].locked)
                byteLock(dir, byte, F_UNLCK, F_OFD_SETLK);
            heldLocks[i] = heldLocks[--lockCount];
        }
        break;
    }
    int folder = folderIndex(dir);
    if (folder >= 0)
        dropFolder(folder);
}

FolderLockState folderLockState(int dir, const char *target)
{
    int type = byteLock(dir, lockByte(target), F_WRLCK, F_OFD_GETLK);
    return type < 0 ? FOLDER_LOCK_UNKNOWN : type == F_UNLCK ? FOLDER_LOCK_FREE : FOLDER_LOCK_HELD;
}
