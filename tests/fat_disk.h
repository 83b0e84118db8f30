// A FAT disk in a scratch folder, mounted through FUSE (fusefat) as a USB
// stick may be: it keeps no modes, owners nor ACLs, and refuses hard links
// (fchmod and fchown answer ENOSYS). Needs mkfs.fat and fusefat (packages
// dosfstools and fusefat), /dev/fuse and the right to mount.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>

// Mounts a new 16 MB FAT image as dir/fat: the mount point, or empty with
// *why saying what this machine lacks.
inline std::string mountFatDisk(const std::string &dir, std::string *why)
{
    if (system("command -v mkfs.fat >/dev/null && command -v fusefat >/dev/null") != 0) {
        *why = "mkfs.fat or fusefat is missing (packages dosfstools, fusefat)";
        return "";
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        *why = "/dev/fuse cannot be opened here";
        return "";
    }
    std::string image = dir + "/fat.img", at = dir + "/fat";
    if (mkdir(at.c_str(), 0755) != 0 ||
        system(("truncate -s 16M '" + image + "' && mkfs.fat '" + image + "' >/dev/null 2>&1")
                   .c_str()) != 0) {
        *why = "no FAT image can be made";
        return "";
    }
    struct statfs fs;
    const long FUSE_MAGIC = 0x65735546;
    if (system(("fusefat -o rw+ '" + image + "' '" + at + "' >/dev/null 2>&1").c_str()) != 0 ||
        statfs(at.c_str(), &fs) != 0 || fs.f_type != FUSE_MAGIC) {
        *why = "fusefat cannot mount the image here (mounting needs root)";
        return "";
    }
    return at;
}

// Unmounts it; its fusefat process ends with the mount.
inline void unmountFatDisk(const std::string &at)
{
    if (!at.empty())
        system(("fusermount -u '" + at + "' 2>/dev/null || umount '" + at + "'").c_str());
}
