// Which of the program's open descriptors are a given file.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "formats/files/descriptors.h"

// Standard output first, then standard error, then the lowest.
static int rank(int fd) { return fd == 1 ? -2 : fd == 2 ? -1 : fd; }

static void prefer(int *chosen, int fd)
{
    if (*chosen < 0 || rank(fd) < rank(*chosen))
        *chosen = fd;
}

// The descriptors the program opened itself are close-on-exec (the window
// system's connection, the link, the files it reads and writes); a
// descriptor it was started with never is.
static void matchDescriptor(const struct stat *file, FileDescriptors *found, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != file->st_dev || st.st_ino != file->st_ino)
        return;
    int fdFlags = fcntl(fd, F_GETFD), statusFlags = fcntl(fd, F_GETFL);
    if (fdFlags == -1 || statusFlags == -1)
        return;
    int access = statusFlags & O_ACCMODE;
    if (fdFlags & FD_CLOEXEC) {
        found->held = 1;
        return;
    }
    if (access != O_WRONLY && access != O_RDWR) {
        found->readOnly = 1;
        return;
    }
    prefer(&found->through, fd);
    if (statusFlags & O_APPEND)
        prefer(&found->appending, fd);
}

void findDescriptors(const struct stat *st, FileDescriptors *found)
{
    *found = {-1, -1, 0, 0};
    int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dir >= 0 ? fdopendir(dir) : nullptr;
    if (d) {
        while (struct dirent *e = readdir(d)) {
            char *end = nullptr;
            long fd = strtol(e->d_name, &end, 10);
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && !*end && fd <= INT_MAX &&
                fd != dirfd(d))
                matchDescriptor(st, found, static_cast<int>(fd));
        }
        closedir(d);
        return;
    }
    if (dir >= 0)
        close(dir);
    // Without /proc every descriptor the limit allows is asked.
    struct rlimit limit;
    rlim_t count = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < count)
        count = limit.rlim_cur;
    for (rlim_t fd = 0; fd < count; fd++)
        matchDescriptor(st, found, static_cast<int>(fd));
}
