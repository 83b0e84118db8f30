// What a replaced file had, given to the file that replaces it.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "formats/files/permissions.h"

static const char ACCESS_ACL[] = "system.posix_acl_access";

// The tag of the owning group's entry in an ACL as the system keeps it: a
// version, then entries of a tag, the permissions and an id, little-endian.
enum { ACL_GROUP_OBJ = 0x04 };

// The file has no ACL, or its file system keeps none (EOPNOTSUPP is ENOTSUP).
static int noACL(int error) { return error == ENODATA || error == EOPNOTSUPP || error == ENOSYS; }

// The access ACL of fd, malloc'd, or null for none. Returns 1, or 0 with
// errno.
static int readACL(int fd, char **acl, size_t *size)
{
    *acl = nullptr;
    *size = 0;
    // It may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 3; attempt++) {
        ssize_t n = fgetxattr(fd, ACCESS_ACL, nullptr, 0);
        if (n <= 0)
            return n == 0 || noACL(errno);
        char *bytes = static_cast<char *>(malloc(static_cast<size_t>(n)));
        if (!bytes) {
            errno = ENOMEM;
            return 0;
        }
        n = fgetxattr(fd, ACCESS_ACL, bytes, static_cast<size_t>(n));
        if (n > 0) {
            *acl = bytes;
            *size = static_cast<size_t>(n);
            return 1;
        }
        int error = errno;
        free(bytes);
        if (n == 0 || error != ERANGE) {
            errno = error;
            return n == 0 || noACL(error);
        }
    }
    return 0;
}

int readFileAccess(int fd, FileAccess *access)
{
    access->acl = nullptr;
    access->aclSize = 0;
    return fstat(fd, &access->st) == 0 && readACL(fd, &access->acl, &access->aclSize);
}

void freeFileAccess(FileAccess *access)
{
    free(access->acl);
    access->acl = nullptr;
    access->aclSize = 0;
}

static int sameACL(int fd, const FileAccess *access)
{
    char *acl;
    size_t size;
    if (!readACL(fd, &acl, &size))
        return 0;
    int same = size == access->aclSize && (size == 0 || memcmp(acl, access->acl, size) == 0);
    free(acl);
    return same;
}

// After a refused step: whether the file as it stands gives no one access
// that `access` does not give.
static int noWiderThan(int fd, const FileAccess *access)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return 0;
    mode_t mode = now.st_mode & 0777, old = access->st.st_mode & 0777;
    mode_t owner = mode >> 6, group = (mode >> 3) & 7, other = mode & 7;
    if (now.st_uid == access->st.st_uid && (owner & ~(old >> 6)))
        return 0;
    if (!sameACL(fd, access)) {
        // Whom the entries name is not known: the group class (the named
        // entries' mask) gets nothing, nor do others where the old ACL may
        // have kept someone from what others get.
        return group == 0 && (access->acl ? other == 0 : (other & ~old) == 0);
    }
    if (other & ~old)
        return 0;
    if (now.st_gid != access->st.st_gid)
        return group == 0;
    return (group & ~(old >> 3) & 7) == 0;
}

// The access ACL given with the owning group's entry emptied, for a file
// whose group is not the one the ACL was made for. Returns 0 or an errno.
static int setACL(int fd, const FileAccess *access, int groupKept)
{
    char *acl = static_cast<char *>(malloc(access->aclSize));
    if (!acl)
        return ENOMEM;
    memcpy(acl, access->acl, access->aclSize);
    for (size_t at = 4; !groupKept && at + 8 <= access->aclSize; at += 8)
        if ((static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8) ==
            ACL_GROUP_OBJ)
            acl[at + 2] = acl[at + 3] = 0;
    int error = fsetxattr(fd, ACCESS_ACL, acl, access->aclSize, 0) == 0 ? 0 : errno;
    free(acl);
    return error;
}

int giveFileAccess(int fd, const FileAccess *access)
{
    struct stat now;
    if (fstat(fd, &now) != 0)
        return 0;
    // The owner only as the superuser; a group any of its members may give.
    int groupKept = now.st_gid == access->st.st_gid;
    if (now.st_uid != access->st.st_uid && fchown(fd, access->st.st_uid, access->st.st_gid) == 0)
        groupKept = 1;
    else if (!groupKept && fchown(fd, static_cast<uid_t>(-1), access->st.st_gid) == 0)
        groupKept = 1;
    int refused = 0;
    if (access->acl) {
        // The ACL sets the mode with it.
        refused = setACL(fd, access, groupKept);
    } else if (fremovexattr(fd, ACCESS_ACL) != 0 && !noACL(errno)) {
        // What the folder's default ACL gave it stays masked out: the mode
        // would open it.
        refused = errno;
    } else if (fchmod(fd, access->st.st_mode & (groupKept ? 0777 : 0707)) != 0) {
        refused = errno;
    }
    if (refused && !noWiderThan(fd, access)) {
        errno = refused;
        return 0;
    }
    return 1;
}
