// Scratch files of the tests, of the programs they start and of the
// benchmarks: made under TMPDIR when it is set, else /tmp, and removed by
// whoever made them. In a test program every test runs with a scratch
// folder of its own, removed when the test ends, passed or failed, with
// TMPDIR pointing into it meanwhile (tests/scratch.cpp): what a test or a
// program it starts makes under TMPDIR goes with the test. QX_KEEP_SCRATCH
// set keeps them, to look at the files.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

// Where scratch files are made: TMPDIR, else /tmp.
inline std::string scratchRoot()
{
    const char *dir = getenv("TMPDIR");
    return dir && dir[0] ? dir : "/tmp";
}

inline bool keepScratch() { return getenv("QX_KEEP_SCRATCH") != nullptr; }

// A new folder, named prefix and six random characters, under
// scratchRoot(); empty when none could be made.
inline std::string makeScratchDir(const char *prefix)
{
    std::string pattern = scratchRoot() + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// A new empty file likewise, open for reading and writing: its descriptor,
// or -1; *path is its name.
inline int makeScratchFile(const char *prefix, std::string *path)
{
    std::string pattern = scratchRoot() + "/" + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    *path = fd >= 0 ? name.data() : "";
    return fd;
}

// Removes path and everything below it, whatever a test left there:
// folders it closed (opened again first), a file system it mounted and did
// not unmount, having failed on the way (detached). Symbolic links are
// removed, never followed. Whether path is gone.
inline bool removeScratch(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0 || errno == ENOENT;
    size_t slash = path.find_last_of('/');
    struct stat parent;
    if (slash != std::string::npos &&
        stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &parent) == 0 &&
        parent.st_dev != st.st_dev && umount2(path.c_str(), MNT_DETACH) == 0)
        return removeScratch(path);
    chmod(path.c_str(), 0700);
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (dirent *e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(dir);
    }
    for (const std::string &name : names)
        removeScratch(path + "/" + name);
    return rmdir(path.c_str()) == 0 || errno == ENOENT;
}

// A scratch folder for a part of a test, removed when it goes out of
// scope; the path is empty when none could be made.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const char *prefix = "qx_scratch_") : path(makeScratchDir(prefix)) {}
    ~ScratchDir()
    {
        if (!path.empty() && !keepScratch() && !removeScratch(path))
            fprintf(stderr, "could not remove %s\n", path.c_str());
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// The running test's own scratch folder (tests/scratch.cpp, linked into
// every test program). Asked for outside a test, it ends the program.
std::string testScratchDir();
