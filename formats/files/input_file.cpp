// Opening a file the program is to read.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/files/protected_files.h"

// Why the file behind fd cannot be read as an input, or null. The file
// read is noted: no texture file name the program picks lands on it.
static const char *descriptorProblem(int fd, const char *path)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (!noteReadFile(path, &st))
        return "out of memory";
    // Only the open had to be kept from waiting (a pipe with no writer);
    // the reads of a regular file wait as they always do.
    int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return strerror(errno);
    return nullptr;
}

FILE *openInputFile(const char *path, const char **problem)
{
    *problem = nullptr;
    if (!path || !path[0]) {
        *problem = strerror(ENOENT);
        return nullptr;
    }
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *problem = strerror(errno);
        return nullptr;
    }
    *problem = descriptorProblem(fd, path);
    FILE *file = *problem ? nullptr : fdopen(fd, "rb");
    if (!file) {
        if (!*problem)
            *problem = strerror(errno);
        close(fd);
    }
    return file;
}
