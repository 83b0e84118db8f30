// Removing what killed writers left beside a target.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/files/folder_locks.h"
#include "formats/files/names.h"
#include "formats/files/stale_temporaries.h"
#include "formats/files/temporaries.h"

// The writer's process in a name of the program's temporary naming for a
// target whose name begins with base (baseLength bytes, at most the limit);
// 0 when the name is not exactly of that form.
static long temporaryOwner(const char *name, const char *base, size_t baseLength)
{
    if (name[0] != '.' || strncmp(name + 1, base, baseLength) != 0 || name[1 + baseLength] != '.')
        return 0;
    const char *p = name + 2 + baseLength;
    // A process id as getpid gives it: no sign, no leading zero.
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if ((digits == 0 && *p == '0') || digits == 10)
            return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (!digits || pid > INT_MAX || *p++ != '-')
        return 0;
    unsigned long long serial = 0;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if ((digits == 1 && serial == 0) || digits == 10)
            return 0;
        serial = serial * 10 + static_cast<unsigned>(*p - '0');
    }
    if (!digits || serial > UINT_MAX || strcmp(p, ".tmp") != 0)
        return 0;
    return pid;
}

// A temporary file seen in the folder: its name and the file it led to.
struct SeenTemporary {
    char *name;
    long pid;
    dev_t device;
    ino_t inode;
};

static int sameFile(const struct stat *st, const SeenTemporary *t)
{
    return st->st_dev == t->device && st->st_ino == t->inode;
}

// The regular files of target's temporary naming in dir, as they are now;
// the number of them, or -1 when the folder cannot be read (nor listed: a
// folder the program may write in but not read keeps what is left there).
static int listTemporaries(int dir, const char *target, SeenTemporary **seen)
{
    *seen = nullptr;
    const char *base = leafOf(target);
    size_t baseLength = strlen(base);
    if (baseLength > TEMPORARY_BASE_LIMIT)
        baseLength = TEMPORARY_BASE_LIMIT;
    // A description of its own: reading moves its position.
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int count = 0, room = 0;
    while (struct dirent *e = readdir(d)) {
        long pid = temporaryOwner(e->d_name, base, baseLength);
        if (pid <= 0)
            continue;
        if (count == room) {
            room = room ? 2 * room : 8;
            void *grown = realloc(*seen, static_cast<size_t>(room) * sizeof **seen);
            if (!grown)
                break;
            *seen = static_cast<SeenTemporary *>(grown);
        }
        struct stat st;
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        SeenTemporary *t = &(*seen)[count];
        t->name = strdup(e->d_name);
        t->pid = pid;
        t->device = st.st_dev;
        t->inode = st.st_ino;
        if (t->name)
            count++;
    }
    closedir(d);
    return count;
}

static int processGone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Removes the temporary file t in dir unless a live writer may hold it.
// Only the very file listed goes: it is opened without following a link
// and without blocking, and must be the one seen. Its own lock is taken,
// which keeps any other clean-up from it; then the folder's lock is asked
// again, since a writer that took it after the first asking may have made
// a file of this name once the one listed was gone (its inode number used
// again). It is removed only while the name still leads to the file
// locked. Where the file can carry no lock, the process id decides.
static void removeUnlessLocked(int dir, const char *target, const SeenTemporary *t)
{
    int fd = openForLock(dir, t->name);
    if (fd < 0)
        return;  // gone, or not ours to tell: it stays
    struct stat opened, named;
    int gone = 0;
    if (fstat(fd, &opened) == 0 && sameFile(&opened, t)) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            gone = 1;
        else
            gone = errno != EWOULDBLOCK && errno != EINTR && processGone(t->pid);
    }
    if (gone && folderLockState(dir, target) != FOLDER_LOCK_HELD &&
        fstatat(dir, t->name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(&named, t))
        unlinkat(dir, t->name, 0);
    close(fd);
}

void removeStaleTemporaries(int dir, const char *target)
{
    if (!*leafOf(target))
        return;
    SeenTemporary *seen = nullptr;
    int count = listTemporaries(dir, target, &seen);
    // Asked after the files were seen: a writer takes the lock before it
    // makes its first file, so one that made a file seen here either holds
    // the lock now or has finished with that file.
    if (count > 0 && folderLockState(dir, target) != FOLDER_LOCK_HELD)
        for (int i = 0; i < count; i++)
            removeUnlessLocked(dir, target, &seen[i]);
    for (int i = 0; i < count; i++)
        free(seen[i].name);
    free(seen);
}
