// Writers that cannot finish: a full device, a full disk, a texture file that
// cannot be written. Each writer reports failure with its cause and leaves
// the file it was to replace as it was, with no temporary file beside it;
// a writer that succeeds replaces the file whole and keeps its permissions.
// A failed export leaves an older export (scene file and texture files)
// whole, and nothing is written after the first failed write. Temporary
// files of writers that were killed are removed by the next write to the
// same target, and those a live writer holds locked never are; an export
// of many textures holds a few descriptors. Also what the OFF writer and
// the POV-Ray header leave out of a file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>

#include "formats/file_io.h"
#include "formats/files/protected_files.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "tests/fat_disk.h"
#include "tests/writers_scene.h"

using namespace wtest;

// Hard links refused, as a file system without them (vfat) refuses them:
// set by a test; the writers' link() and linkat() calls reach these.
static int refuseHardLinks = 0;
extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    if (refuseHardLinks) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}
extern "C" int link(const char *from, const char *to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// Permissions refused, as a file system that keeps none of its own (a FUSE
// or network file system mapping every file to one owner) refuses them, and
// the permissions each file had when it was given its own: both set by a
// test. The writers' fchmod() calls reach this, as their links the above.
static int refuseFchmod = 0;
static std::vector<mode_t> *modesBeforeFchmod = nullptr;
extern "C" int fchmod(int fd, mode_t mode)
{
    struct stat st;
    if (modesBeforeFchmod && fstat(fd, &st) == 0)
        modesBeforeFchmod->push_back(st.st_mode & 07777);
    if (refuseFchmod) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

// Names that cannot be removed, as a folder the writer may no longer change
// refuses them: the errno set by a test. The writers' unlinkat() calls
// reach this.
static int refuseRemoval = 0;
extern "C" int unlinkat(int dir, const char *name, int flags)
{
    if (refuseRemoval) {
        errno = refuseRemoval;
        return -1;
    }
    return static_cast<int>(syscall(SYS_unlinkat, dir, name, flags));
}

// What happens, once, right after the next asking of a folder's lock
// (F_OFD_GETLK): set by a test, to act between the clean-up's steps. The
// writers' fcntl() calls reach this; every call goes to the kernel as made.
static std::function<void()> afterLockAsked;
extern "C" int fcntl(int fd, int command, ...)
{
    va_list args;
    va_start(args, command);
    void *argument = va_arg(args, void *);
    va_end(args);
    int result = static_cast<int>(syscall(SYS_fcntl, fd, command, argument));
    if (command == F_OFD_GETLK && afterLockAsked) {
        int error = errno;
        std::function<void()> act;
        act.swap(afterLockAsked);
        act();
        errno = error;
    }
    return result;
}

// Every writer the program has that needs no window, each as a function of
// the target that says whether it succeeded.
struct Writer {
    const char *name;
    std::function<bool(const char *)> write;
};

static std::vector<Writer> allWriters()
{
    return {
        {"POV-Ray", [](const char *p) { return writePOVray(p, 1, "qxs", "qxm") == 0; }},
        {"VRML", [](const char *p) { return writeVRML(p, 1, 1, "qxs", "qxm") == 0; }},
        {"DXF", [](const char *p) { return writeDXF(p) == 0; }},
        {"3DMF", [](const char *p) { return write3DMF(p, 1, 1) == 0; }},
        {"OFF", [](const char *p) { return writeOFF(p) == 0; }},
        {"PNG",
         [](const char *p) {
             // Incompressible bytes: the file is about as large as the picture.
             static std::vector<unsigned char> pixels;
             pixels.resize(256 * 256 * 3);
             unsigned x = 12345;
             for (auto &b : pixels)
                 b = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16);
             return writeImagePNG(p, 256, 256, 0x1907 /* GL_RGB */, pixels.data(), 0, 1.0) == 1;
         }},
    };
}

// A scene that gives every format far more than 64 KiB: a 60 x 60 mesh
// and as many polygons.
static void buildLargeScene()
{
    resetScene();
    gridMesh(60, 60);
    int first = pointCount;
    for (int i = 0; i < 60; i++)
        for (int j = 0; j < 60; j++)
            point(j / 59.0, i / 59.0, 0.1 * sin(j * 0.3) * cos(i * 0.2));
    for (int i = 0; i + 1 < 60; i++)
        for (int j = 0; j + 1 < 60; j++) {
            int a = first + i * 60 + j;
            polygon({a, a + 1, a + 61});
            polygon({a, a + 61, a + 60});
        }
    boxCenter = {0.5, 0.5, 0};
}

static std::vector<std::string> dirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

static void writeText(const std::string &path, const char *text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fputs(text, f);
    fclose(f);
}

class WriterFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = enterTempDir();
        ASSERT_FALSE(dir.empty());
        buildLargeScene();
    }
    void TearDown() override
    {
        if (!mounted.empty())
            umount2(mounted.c_str(), MNT_DETACH);
        if (chdir("/") == 0)
            system(("rm -rf '" + dir + "'").c_str());
    }
    // A small file system (64 KiB unless said) in a subdirectory; empty
    // when mounting is not allowed here.
    std::string smallDisk(const char *size = "64k")
    {
        std::string at = dir + "/small";
        mkdir(at.c_str(), 0755);
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) != 0)
            return "";
        mounted = at;
        return at;
    }
    std::string dir, mounted;
};

// /dev/full takes the file and fails every write: each writer says so, and
// the device is still the device (a writer must not replace what it cannot
// rename over).
TEST_F(WriterFailure, FullDeviceIsReportedAndLeftInPlace)
{
    for (const Writer &w : allWriters()) {
        SCOPED_TRACE(w.name);
        clearWriteFailure();
        EXPECT_FALSE(w.write("/dev/full"));
        EXPECT_STREQ(writeFailureCause(), strerror(ENOSPC));
        struct stat st;
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// On a full disk the old file stays whole and nothing else is left behind.
TEST_F(WriterFailure, FullDiskKeepsTheOldFile)
{
    std::string small = smallDisk();
    if (small.empty())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): full disk not tried";
    for (const Writer &w : allWriters()) {
        SCOPED_TRACE(w.name);
        std::string target = small + "/target";
        writeText(target, "old content\n");
        clearWriteFailure();
        EXPECT_FALSE(w.write(target.c_str()));
        EXPECT_STREQ(writeFailureCause(), strerror(ENOSPC));
        EXPECT_EQ(readFile(target), "old content\n");
        EXPECT_EQ(dirEntries(small), std::vector<std::string>{"target"});
        // A new file that does not fit is not created at all.
        std::string fresh = small + "/fresh";
        EXPECT_FALSE(w.write(fresh.c_str()));
        EXPECT_EQ(access(fresh.c_str(), F_OK), -1);
        unlink(target.c_str());
    }
}

// A complete write replaces the old file whole, keeps its permissions, and
// writes through a symbolic link to the file it names.
TEST_F(WriterFailure, CompleteWriteReplacesTheFileAndKeepsItsMode)
{
    for (const Writer &w : allWriters()) {
        SCOPED_TRACE(w.name);
        std::string sub = dir + "/" + w.name;
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        std::string target = sub + "/target", link = sub + "/link";
        writeText(target, "old content\n");
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        ASSERT_EQ(symlink("target", link.c_str()), 0);
        ASSERT_TRUE(w.write(link.c_str()));
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_GT(st.st_size, 1000);
        EXPECT_EQ(dirEntries(sub).size(), 2u);
        // Not a directory, nor a file in a missing one.
        clearWriteFailure();
        EXPECT_FALSE(w.write(sub.c_str()));
        EXPECT_STREQ(writeFailureCause(), strerror(EISDIR));
        EXPECT_FALSE(w.write((sub + "/none/file").c_str()));
        EXPECT_STREQ(writeFailureCause(), strerror(ENOENT));
    }
}

// A name as long as the file system allows still gets its temporary name.
TEST_F(WriterFailure, LongestNameIsWritten)
{
    std::string name = dir + "/" + std::string(255, 'n');
    EXPECT_EQ(writeDXF(name.c_str()), 0) << writeFailureCause();
    EXPECT_GT(readFile(name).size(), 1000u);
    EXPECT_EQ(dirEntries(dir).size(), 1u);
}

// A texture file that cannot be written fails the scene file that refers to
// it; the texture keeps no name, so the next export writes it after all.
TEST_F(WriterFailure, TextureFileFailureFailsTheSceneFile)
{
    std::string small = smallDisk();
    if (small.empty())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): full disk not tried";
    resetScene();
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c});
    // Larger than the small disk even as PNG: incompressible bytes.
    Texture2D *tex = texture(256);
    unsigned x = 99;
    for (int i = 0; i < 256 * 256 * 3; i++)
        tex->pixels[i] = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16);
    sceneMapping = mapping(MAP_PLANE, tex);
    struct Case {
        const char *name;
        int (*write)(const char *path, const char *prefix);
        int *counter;
    } cases[] = {
        {"POV-Ray", [](const char *p, const char *t) { return writePOVray(p, 0, t, "qxm"); },
         &nextPovPolygonTexture},
        {"VRML", [](const char *p, const char *t) { return writeVRML(p, 0, 1, t, "qxm"); },
         &nextVrmlPolygonTexture},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string scene = dir + "/scene." + k.name;
        writeText(scene, "old content\n");
        int number = *k.counter;
        std::string prefix = small + "/t";
        EXPECT_EQ(k.write(scene.c_str(), prefix.c_str()), 1);
        EXPECT_EQ(readFile(scene), "old content\n");
        EXPECT_STREQ(tex->exportName, "");
        EXPECT_EQ(*k.counter, number);
        std::string expected = "texture file " + prefix + "tex" + std::to_string(number) + ".png";
        EXPECT_EQ(std::string(writeFailureCause()).rfind(expected, 0), 0u) << writeFailureCause();
        EXPECT_TRUE(dirEntries(small).empty());

        prefix = dir + "/t";
        EXPECT_EQ(k.write(scene.c_str(), prefix.c_str()), 0);
        std::string name = prefix + "tex" + std::to_string(number) + ".png";
        EXPECT_EQ(tex->exportName, name);
        EXPECT_NE(readFile(scene).find(name), std::string::npos);
        EXPECT_GT(readFile(name).size(), 1000u);
        // The next writer names its own file, as in a run of its own.
        tex->exportName[0] = 0;
        forgetProtectedFiles();
    }
}

// A scene file that fails after its texture files were written takes them
// back: nothing new is left, the textures have no export name and the
// counters are as they were, so the next export writes them again.
TEST_F(WriterFailure, FailedSceneFileLeavesNoTextureFile)
{
    resetScene();
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
    polygon({a, b, c});
    Texture2D *tex = texture(8);
    sceneMapping = mapping(MAP_PLANE, tex);
    gridMesh(3, 3);
    Texture2D *meshTex = texture(4);
    meshList->mapping = mapping(MAP_PLANE, meshTex);
    struct Case {
        const char *name;
        int (*write)(const char *path);
        int *polygonCounter, *meshCounter;
    } cases[] = {
        {"POV-Ray", [](const char *p) { return writePOVray(p, 0, "tp", "tm"); },
         &nextPovPolygonTexture, &nextPovMeshTexture},
        {"VRML", [](const char *p) { return writeVRML(p, 0, 1, "tp", "tm"); },
         &nextVrmlPolygonTexture, &nextVrmlMeshTexture},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int polygonNumber = *k.polygonCounter, meshNumber = *k.meshCounter;
        EXPECT_EQ(k.write("/dev/full"), 1);
        EXPECT_EQ(dirEntries(dir), std::vector<std::string>{});
        EXPECT_STREQ(tex->exportName, "");
        EXPECT_STREQ(meshTex->exportName, "");
        EXPECT_EQ(*k.polygonCounter, polygonNumber);
        EXPECT_EQ(*k.meshCounter, meshNumber);

        std::string scene = dir + "/scene";
        EXPECT_EQ(k.write(scene.c_str()), 0);
        EXPECT_EQ(readFile("tptex" + std::to_string(polygonNumber) + ".png").substr(1, 3), "PNG");
        EXPECT_EQ(readFile("tmtex" + std::to_string(meshNumber) + ".png").substr(1, 3), "PNG");
        tex->exportName[0] = meshTex->exportName[0] = 0;
        forgetProtectedFiles();
        system(("rm -f '" + dir + "'/*").c_str());
    }
}

static std::vector<std::string> sortedEntries(const std::string &dir)
{
    std::vector<std::string> names = dirEntries(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Fills the file system of dir with one file until about `room` bytes are
// left.
static void fillDisk(const std::string &dir, long long room)
{
    struct statvfs v;
    ASSERT_EQ(statvfs(dir.c_str(), &v), 0);
    long long free = static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
    ASSERT_GE(free, room);
    writeText(dir + "/filler", std::string(static_cast<size_t>(free - room), 'f').c_str());
}

// An older export, a textured triangle and a textured mesh, written whole;
// then a later run (its counters start where the older one's did, so its
// texture files get the same names) exports a scene whose textures fit on
// the disk and whose body does not. The later export fails with the disk's
// cause and the older scene file and both of its texture files are as they
// were, byte for byte, with nothing beside them. With room again the later
// export replaces the whole set.
TEST_F(WriterFailure, FailedExportLeavesTheOlderSceneAndItsTexturesWhole)
{
    std::string small = smallDisk("8m");
    if (small.empty())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): full disk not tried";
    struct Case {
        const char *name, *scene;
        int (*write)(const char *path, const char *polygonPrefix, const char *meshPrefix);
        int *polygonCounter, *meshCounter;
    } cases[] = {
        {"POV-Ray", "scene.pov",
         [](const char *p, const char *s, const char *m) { return writePOVray(p, 0, s, m); },
         &nextPovPolygonTexture, &nextPovMeshTexture},
        {"VRML", "scene.wrl",
         [](const char *p, const char *s, const char *m) { return writeVRML(p, 0, 1, s, m); },
         &nextVrmlPolygonTexture, &nextVrmlMeshTexture},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string scene = small + "/" + k.scene, polygonPrefix = small + "/ts",
                    meshPrefix = small + "/tm";
        int polygonStart = *k.polygonCounter, meshStart = *k.meshCounter;
        forgetProtectedFiles();  // each case a run of its own
        std::string polygonTexture = polygonPrefix + "tex" + std::to_string(polygonStart) + ".png",
                    meshTexture = meshPrefix + "tex" + std::to_string(meshStart) + ".png";

        resetScene();
        int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0);
        polygon({a, b, c});
        sceneMapping = mapping(MAP_PLANE, texture(8));
        gridMesh(3, 3);
        meshList->mapping = mapping(MAP_PLANE, texture(4));
        ASSERT_EQ(k.write(scene.c_str(), polygonPrefix.c_str(), meshPrefix.c_str()), 0)
            << writeFailureCause();
        std::string oldScene = readFile(scene), oldPolygonTexture = readFile(polygonTexture),
                    oldMeshTexture = readFile(meshTexture);
        ASSERT_NE(oldScene.find(polygonTexture), std::string::npos);
        ASSERT_NE(oldScene.find(meshTexture), std::string::npos);
        ASSERT_EQ(oldPolygonTexture.substr(1, 3), "PNG");
        std::vector<std::string> oldSet = sortedEntries(small);

        // The later run: a large scene with textures of other pixels.
        forgetProtectedFiles();
        *k.polygonCounter = polygonStart;
        *k.meshCounter = meshStart;
        buildLargeScene();
        Texture2D *polygonTex = texture(8), *meshTex = texture(4);
        polygonTex->pixels[0] ^= 0xff;
        meshTex->pixels[0] ^= 0xff;
        sceneMapping = mapping(MAP_PLANE, polygonTex);
        meshList->mapping = mapping(MAP_PLANE, meshTex);
        // Room for the texture files and a few pages of the scene file.
        fillDisk(small, 16 * 1024);
        clearWriteFailure();
        EXPECT_EQ(k.write(scene.c_str(), polygonPrefix.c_str(), meshPrefix.c_str()), 1);
        EXPECT_STREQ(writeFailureCause(), strerror(ENOSPC));
        EXPECT_TRUE(readFile(scene) == oldScene);
        EXPECT_TRUE(readFile(polygonTexture) == oldPolygonTexture);
        EXPECT_TRUE(readFile(meshTexture) == oldMeshTexture);
        std::vector<std::string> withFiller = oldSet;
        withFiller.push_back("filler");
        std::sort(withFiller.begin(), withFiller.end());
        EXPECT_EQ(sortedEntries(small), withFiller);
        EXPECT_STREQ(polygonTex->exportName, "");
        EXPECT_STREQ(meshTex->exportName, "");
        EXPECT_EQ(*k.polygonCounter, polygonStart);
        EXPECT_EQ(*k.meshCounter, meshStart);

        unlink((small + "/filler").c_str());
        ASSERT_EQ(k.write(scene.c_str(), polygonPrefix.c_str(), meshPrefix.c_str()), 0)
            << writeFailureCause();
        EXPECT_GT(readFile(scene).size(), oldScene.size());
        EXPECT_EQ(polygonTex->exportName, polygonTexture);
        EXPECT_EQ(meshTex->exportName, meshTexture);
        EXPECT_EQ(readFile(polygonTexture).substr(1, 3), "PNG");
        EXPECT_FALSE(readFile(polygonTexture) == oldPolygonTexture);
        EXPECT_FALSE(readFile(meshTexture) == oldMeshTexture);
        // No copy of the replaced files is left.
        EXPECT_EQ(sortedEntries(small), oldSet);

        // A texture that cannot be put in place (its name is a mount point,
        // which no rename replaces) fails the export too, and leaves no
        // temporary file of the scene's nor of the other texture's.
        std::string newScene = readFile(scene), newMeshTexture = readFile(meshTexture),
                    newPolygonTexture = readFile(polygonTexture);
        ASSERT_EQ(mount(polygonTexture.c_str(), polygonTexture.c_str(), nullptr, MS_BIND, nullptr),
                  0)
            << strerror(errno);
        *k.polygonCounter = polygonStart;
        *k.meshCounter = meshStart;
        // As in a later run, no texture has an export name yet: one still
        // named so would be a file the export must not write over.
        for (Texture2D *t = textureList; t; t = t->next)
            t->exportName[0] = 0;
        forgetProtectedFiles();
        sceneMapping->texture = texture(8);
        meshList->mapping->texture = texture(4);
        meshList->mapping->texture->pixels[0] ^= 0x0f;
        clearWriteFailure();
        EXPECT_EQ(k.write(scene.c_str(), polygonPrefix.c_str(), meshPrefix.c_str()), 1);
        EXPECT_STRNE(writeFailureCause(), "");
        EXPECT_TRUE(readFile(scene) == newScene);
        EXPECT_TRUE(readFile(meshTexture) == newMeshTexture);
        EXPECT_TRUE(readFile(polygonTexture) == newPolygonTexture);
        EXPECT_EQ(sortedEntries(small), oldSet);
        umount2(polygonTexture.c_str(), MNT_DETACH);
        system(("rm -f '" + small + "'/*").c_str());
    }
}

// A file placed so that it can be taken back: taken back, the target is
// what it was (the old bytes with their permissions, or no file at all);
// settled, the new file stays and no copy of the old one is left; likewise
// where no hard link can be made. Two versions placed over the same name one
// after the other and taken back newest first give the oldest back.
TEST_F(WriterFailure, PlacedFilesAreTakenBackOrSettled)
{
    auto stage = [](OutputFile *out, const std::string &path, const char *text) {
        ASSERT_TRUE(openOutputFile(out, path.c_str()));
        fputs(text, out->file);
        ASSERT_EQ(closeOutputFile(out), 1);
        ASSERT_EQ(placeOutputFile(out, 1), 1);
    };
    struct Case {
        const char *name;
        bool existed;
        bool settle;
        bool noHardLinks;
    } cases[] = {
        {"old file taken back", true, false, false},
        {"new file taken back", false, false, false},
        {"old file replaced", true, true, false},
        {"new file kept", false, true, false},
        {"old file taken back without hard links", true, false, true},
        {"old file replaced without hard links", true, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string target = dir + "/target.png";
        if (k.existed) {
            writeText(target, "old\n");
            chmod(target.c_str(), 0640);
        }
        refuseHardLinks = k.noHardLinks;
        OutputFile out;
        stage(&out, target, "new\n");
        refuseHardLinks = 0;
        EXPECT_EQ(readFile(target), "new\n");
        if (k.settle)
            settleOutputFile(&out);
        else
            undoOutputFile(&out);
        if (k.settle || k.existed) {
            EXPECT_EQ(readFile(target), k.settle ? "new\n" : "old\n");
            struct stat st;
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            if (k.existed) {
                EXPECT_EQ(st.st_mode & 0777, 0640u);
            }
            EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"target.png"});
        } else {
            EXPECT_TRUE(dirEntries(dir).empty());
        }
        unlink(target.c_str());
    }

    std::string target = dir + "/twice.png";
    writeText(target, "oldest\n");
    OutputFile first, second;
    stage(&first, target, "first\n");
    stage(&second, target, "second\n");
    undoOutputFile(&second);
    undoOutputFile(&first);
    EXPECT_EQ(readFile(target), "oldest\n");
    EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"twice.png"});
}

// The clean-up that a write to target does, run by another process: a
// writer that opens target and gives it up.
static void cleanUpElsewhere(const std::string &target)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile out;
        if (openOutputFile(&out, target.c_str()))
            discardOutputFile(&out, nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
}

// A writer's temporary file is its own for as long as it has that name,
// after its stream is closed too, and so is the old version it keeps aside
// (a hard link or a copy) until it is settled: the clean-up of another
// process's write to the same target leaves them alone. The lock decides,
// not the process id in the name: a temporary file named by an id that runs
// nowhere here (a writer of another PID namespace) stays while a writer of
// that target holds the lock, and goes once none does.
TEST_F(WriterFailure, TemporaryFilesAreKeptWhileTheyHaveTheirNames)
{
    std::string target = dir + "/target";
    std::string foreign = dir + "/.target." + std::to_string(INT_MAX - 1) + "-0.tmp";
    for (int refused : {0, 1}) {
        SCOPED_TRACE(refused ? "copied" : "linked");
        refuseHardLinks = refused;
        writeText(target, "old\n");
        OutputFile out;
        ASSERT_TRUE(openOutputFile(&out, target.c_str()));
        writeText(foreign, "another's\n");
        std::string temporary = out.temporary;
        fputs("new\n", out.file);
        fflush(out.file);
        cleanUpElsewhere(target);
        EXPECT_EQ(readFile(temporary), "new\n");
        EXPECT_EQ(readFile(foreign), "another's\n");
        ASSERT_EQ(closeOutputFile(&out), 1);
        cleanUpElsewhere(target);
        EXPECT_EQ(readFile(temporary), "new\n");
        ASSERT_EQ(placeOutputFile(&out, 1), 1);
        std::string previous = out.previous;
        cleanUpElsewhere(target);
        EXPECT_EQ(readFile(previous), "old\n");
        EXPECT_EQ(readFile(target), "new\n");
        EXPECT_EQ(readFile(foreign), "another's\n");
        settleOutputFile(&out);
        EXPECT_EQ(readFile(target), "new\n");
        cleanUpElsewhere(target);
        EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"target"});
    }
    refuseHardLinks = 0;
}

// A file is made, placed and removed in the folder its name led to when it
// was opened: a folder link re-pointed meanwhile leaves nothing behind, and
// the other folder untouched.
TEST_F(WriterFailure, FilesStayInTheFolderOpenedFirst)
{
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "placed" : "given up");
        std::string first = dir + "/first", second = dir + "/second", via = dir + "/via";
        ASSERT_EQ(mkdir(first.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
        ASSERT_EQ(symlink("first", via.c_str()), 0);
        OutputFile out;
        ASSERT_TRUE(openOutputFile(&out, (via + "/scene.pov").c_str()));
        fputs("scene\n", out.file);
        ASSERT_EQ(unlink(via.c_str()), 0);
        ASSERT_EQ(symlink("second", via.c_str()), 0);
        if (complete) {
            EXPECT_EQ(commitOutputFile(&out), 1) << writeFailureCause();
            EXPECT_EQ(dirEntries(first), std::vector<std::string>{"scene.pov"});
            EXPECT_EQ(readFile(first + "/scene.pov"), "scene\n");
        } else {
            discardOutputFile(&out, "given up");
            EXPECT_EQ(dirEntries(first), std::vector<std::string>{});
        }
        EXPECT_EQ(dirEntries(second), std::vector<std::string>{});
        system(("rm -rf '" + first + "' '" + second + "' '" + via + "'").c_str());
    }
}

// An export holds a few descriptors however many texture files it writes:
// 200 of them, all pending until the scene file is complete, under a hard
// limit of 64 open files (set in a child, which cannot raise it again).
TEST_F(WriterFailure, ManyTexturesNeedFewDescriptors)
{
    struct Case {
        const char *name;
        int (*write)(const char *path);
        const char *prefix;
        int *counter;
    } cases[] = {
        {"POV-Ray", [](const char *p) { return writePOVray(p, 0, "qxs", "qxm"); }, "qxm",
         &nextPovMeshTexture},
        {"VRML", [](const char *p) { return writeVRML(p, 0, 1, "qxs", "vrm"); }, "vrm",
         &nextVrmlMeshTexture},
    };
    const int count = 200;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        resetScene();
        for (int i = 0; i < count; i++) {
            Mesh *m = gridMesh(3, 3);
            Texture2D *t = texture(4);
            t->pixels[0] = static_cast<unsigned char>(i);
            m->mapping = mapping(MAP_PLANE, t);
        }
        int first = *k.counter;
        std::string scene = dir + "/scene." + k.name;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct rlimit files = {64, 64};
            if (setrlimit(RLIMIT_NOFILE, &files) != 0)
                _exit(2);
            int failed = k.write(scene.c_str());
            if (failed)
                fprintf(stderr, "%s\n", writeFailureCause());
            _exit(failed ? 1 : 0);
        }
        int status = -1;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string text = readFile(scene);
        std::vector<std::string> want = {"scene." + std::string(k.name)};
        for (int i = first; i < first + count; i++) {
            std::string name = k.prefix + std::string("tex") + std::to_string(i) + ".png";
            EXPECT_NE(text.find(name), std::string::npos) << name;
            EXPECT_EQ(readFile(dir + "/" + name).substr(1, 3), "PNG") << name;
            want.push_back(name);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sortedEntries(dir), want);
        system(("rm -f '" + dir + "'/*").c_str());
    }
}

// Write calls this thread has made so far, as the kernel counts them
// (failed ones included).
static long long writeCalls()
{
    std::string io = readFile("/proc/thread-self/io");
    size_t at = io.find("syscw: ");
    return at == std::string::npos ? -1 : atoll(io.c_str() + at + 7);
}

// After the first write that fails nothing more is written: on /dev/full
// every writer makes exactly one write call. A scene file whose texture
// file fails on a full disk writes nothing of its own after that one call.
TEST_F(WriterFailure, WritingStopsAtTheFirstFailedWrite)
{
    if (writeCalls() < 0)
        GTEST_SKIP() << "the kernel does not count write calls here";
    for (const Writer &w : allWriters()) {
        SCOPED_TRACE(w.name);
        long long before = writeCalls();
        bool written = w.write("/dev/full");
        long long calls = writeCalls() - before;
        EXPECT_FALSE(written);
        EXPECT_EQ(calls, 1);
    }

    std::string small = smallDisk();
    if (small.empty())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): full disk not tried";
    fillDisk(small, 0);
    buildLargeScene();
    sceneMapping = mapping(MAP_PLANE, texture(8));
    meshList->mapping = mapping(MAP_PLANE, texture(4));
    struct Case {
        const char *name;
        int (*write)(const char *path, const char *polygons, const char *meshes);
    } cases[] = {
        {"POV-Ray",
         [](const char *p, const char *s, const char *m) { return writePOVray(p, 0, s, m); }},
        {"VRML",
         [](const char *p, const char *s, const char *m) { return writeVRML(p, 0, 1, s, m); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string scene = dir + "/scene", polygons = small + "/s", meshes = small + "/m";
        long long before = writeCalls();
        int failed = k.write(scene.c_str(), polygons.c_str(), meshes.c_str());
        long long calls = writeCalls() - before;
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(calls, 1);
        EXPECT_NE(std::string(writeFailureCause()).find(strerror(ENOSPC)), std::string::npos)
            << writeFailureCause();
        EXPECT_EQ(sortedEntries(dir), std::vector<std::string>{"small"});
        EXPECT_EQ(sortedEntries(small), std::vector<std::string>{"filler"});
    }
}

// A writer killed in the middle of its file leaves its temporary file; the
// next write to the same target removes it, and with it the temporaries of
// that target that no writer holds: the lock decides, not the process id in
// the name (ids are reused, and a writer of another PID namespace has an id
// that means nothing here), so one whose id runs goes too. Nothing else goes:
// not the temporary of a writer that holds the file's lock, whatever its id
// says, not another target's, not a name that only resembles the naming, not
// a link (nor what it points to) nor a directory.
TEST_F(WriterFailure, TemporariesOfKilledWritersAreRemovedByTheNextWrite)
{
    // A process that has ended, and one that runs until the test ends it.
    pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        pause();
        _exit(0);
    }
    std::string outside = dir + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    writeText(outside + "/kept", "outside\n");

    for (std::string name : {std::string("out.pov"), std::string(255, 'n')}) {
        SCOPED_TRACE(name.size());
        std::string sub = dir + "/beside";
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        std::string target = sub + "/" + name;
        // The temporary names of this target: at most 200 bytes of the name.
        std::string base = "." + name.substr(0, 200) + ".";
        auto temporary = [&](pid_t pid, const std::string &serial) {
            return base + std::to_string(pid) + "-" + serial + ".tmp";
        };

        // A writer killed before it finished.
        pid_t killed = fork();
        ASSERT_GE(killed, 0);
        if (killed == 0) {
            OutputFile out;
            if (openOutputFile(&out, target.c_str())) {
                fputs(std::string(100000, 'k').c_str(), out.file);
                fflush(out.file);
            }
            raise(SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(killed, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::vector<std::string> left = dirEntries(sub);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind(base + std::to_string(killed) + "-", 0), 0u) << left[0];

        std::vector<std::string> removed = {temporary(ended, "0"), temporary(ended, "4294967295"),
                                            temporary(running, "0"), temporary(getpid(), "7")};
        std::vector<std::string> kept = {
            "." + std::string("other") + "." + std::to_string(ended) + "-0.tmp",
            base + std::to_string(ended) + ".tmp",
            base + "0" + std::to_string(ended) + "-0.tmp",
            temporary(ended, "00"),
            temporary(ended, "4294967296"),
            temporary(ended, "1") + "x",
            temporary(ended, "1").substr(1),
            base + "-" + std::to_string(ended) + "-0.tmp",
            base + "99999999999-0.tmp",
            base + "0-0.tmp",
            "notes.txt",
        };
        for (const std::string &n : removed)
            writeText(sub + "/" + n, "stale\n");
        // Of an ended process by its id, but locked: its writer runs where
        // that id means another process (another PID namespace).
        kept.push_back(temporary(ended, "5"));
        for (const std::string &n : kept)
            writeText(sub + "/" + n, "keep\n");
        int lock = open((sub + "/" + temporary(ended, "5")).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        // A link and a directory of the naming, of the ended process.
        std::string link = temporary(ended, "2"), directory = temporary(ended, "3");
        ASSERT_EQ(symlink((outside + "/kept").c_str(), (sub + "/" + link).c_str()), 0);
        ASSERT_EQ(mkdir((sub + "/" + directory).c_str(), 0755), 0);
        kept.push_back(link);
        kept.push_back(directory);

        ASSERT_EQ(writeOFF(target.c_str()), 0) << writeFailureCause();
        close(lock);
        kept.push_back(name);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(sortedEntries(sub), kept);
        EXPECT_EQ(readFile(outside + "/kept"), "outside\n");
        system(("rm -rf '" + sub + "'").c_str());
    }
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// No temporary file is ever open to anyone its file will not be open to. The
// temporary file of a replaced file is born private (0600, whatever the
// umask) and given the old file's permissions before anything is written to
// it; that of a new file is made as the system makes a file there (0666 less
// the umask) and needs no change. The file placed has them. An old version
// kept aside as a copy is born private and given the old file's permissions.
TEST_F(WriterFailure, TemporaryFilesAreNoMoreOpenThanTheirFiles)
{
    struct Case {
        const char *name;
        mode_t mask;
        int existing;  // the mode of the file replaced; -1: a new file
        mode_t want;
    } cases[] = {
        {"replacing 0600", 0, 0600, 0600},      {"replacing 0640", 0, 0640, 0640},
        {"replacing 0755", 022, 0755, 0755},    {"new under umask 022", 022, -1, 0644},
        {"new under umask 077", 077, -1, 0600}, {"new under umask 002", 002, -1, 0664},
    };
    const mode_t saved = umask(022);
    std::string target = dir + "/target";
    std::vector<mode_t> born;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.existing >= 0) {
            writeText(target, "old\n");
            ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(k.existing)), 0);
        }
        umask(k.mask);
        born.clear();
        modesBeforeFchmod = &born;
        OutputFile out;
        FILE *file = openOutputFile(&out, target.c_str());
        modesBeforeFchmod = nullptr;
        ASSERT_TRUE(file) << writeFailureCause();
        EXPECT_EQ(born, k.existing >= 0 ? std::vector<mode_t>{0600} : std::vector<mode_t>{});
        struct stat st;
        ASSERT_EQ(stat(out.temporary, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.want) << "while written";
        fputs("new\n", file);
        ASSERT_EQ(commitOutputFile(&out), 1) << writeFailureCause();
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, k.want);
        EXPECT_EQ(readFile(target), "new\n");
        EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"target"});
        unlink(target.c_str());
    }

    // Where no hard link can be made the old version is kept as a copy.
    umask(0);
    writeText(target, "old\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    OutputFile out;
    ASSERT_TRUE(openOutputFile(&out, target.c_str()));
    fputs("new\n", out.file);
    ASSERT_EQ(closeOutputFile(&out), 1);
    refuseHardLinks = 1;
    born.clear();
    modesBeforeFchmod = &born;
    int placed = placeOutputFile(&out, 1);
    modesBeforeFchmod = nullptr;
    refuseHardLinks = 0;
    umask(saved);
    ASSERT_EQ(placed, 1) << writeFailureCause();
    EXPECT_EQ(born, std::vector<mode_t>{0600});
    struct stat st;
    ASSERT_EQ(stat(out.previous, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    undoOutputFile(&out);
    EXPECT_EQ(readFile(target), "old\n");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"target"});
}

// In a folder with a default ACL a new file gets that ACL and not the
// umask: a file written there has the mode and ACL a file the kernel makes
// there (open with 0666) has, though it was born private. So neither do
// others become readers the folder's ACL keeps out, nor do its named users
// lose the writing it gives them.
TEST_F(WriterFailure, NewFilesGetWhatTheFoldersDefaultACLGives)
{
    // The ACL's form on disk: a version, then (tag, permissions, id) each.
    enum { USER_OBJ = 1, USER = 2, GROUP_OBJ = 4, MASK = 0x10, OTHER = 0x20 };
    const unsigned ANY = 0xffffffffu;
    auto acl = [](std::vector<std::array<unsigned, 3>> entries) {
        std::string bytes;
        auto put = [&](unsigned value, int size) {
            for (int i = 0; i < size; i++)
                bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        };
        put(2, 4);
        for (const std::array<unsigned, 3> &e : entries) {
            put(e[0], 2);
            put(e[1], 2);
            put(e[2], 4);
        }
        return bytes;
    };
    auto accessACL = [](const std::string &path) {
        char bytes[4096];
        ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
        return n < 0 ? std::string() : std::string(bytes, static_cast<size_t>(n));
    };
    struct Case {
        const char *name;
        std::string acl;
    } cases[] = {
        {"a named user, a mask, nobody else", acl({{USER_OBJ, 6, ANY},
                                                   {USER, 6, 1234},
                                                   {GROUP_OBJ, 4, ANY},
                                                   {MASK, 6, ANY},
                                                   {OTHER, 0, ANY}})},
        {"the owner's entries only",
         acl({{USER_OBJ, 7, ANY}, {GROUP_OBJ, 2, ANY}, {OTHER, 4, ANY}})},
    };
    const mode_t saved = umask(022);
    int round = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::string folder = dir + "/acl" + std::to_string(round++);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (setxattr(folder.c_str(), "system.posix_acl_default", k.acl.data(), k.acl.size(), 0) !=
            0) {
            umask(saved);
            GTEST_SKIP() << "no default ACLs here: " << strerror(errno);
        }
        std::string made = folder + "/made", written = folder + "/written";
        int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
        OutputFile out;
        ASSERT_TRUE(openOutputFile(&out, written.c_str())) << writeFailureCause();
        fputs("new\n", out.file);
        ASSERT_EQ(commitOutputFile(&out), 1) << writeFailureCause();
        struct stat want, got;
        ASSERT_EQ(stat(made.c_str(), &want), 0);
        ASSERT_EQ(stat(written.c_str(), &got), 0);
        EXPECT_EQ(got.st_mode & 07777, want.st_mode & 07777);
        EXPECT_TRUE(accessACL(written) == accessACL(made));
    }
    umask(saved);
}

// A disk that refuses a mode (a FAT disk through FUSE answers ENOSYS; here
// EPERM) still takes the file: a file whose mode cannot be given goes on as
// it stands when that gives no one access the file it replaces does not
// give, and fails with the cause otherwise, the old file as it was and
// nothing beside it. A new file needs no mode given. An old version kept
// aside as a copy likewise.
TEST_F(WriterFailure, RefusedPermissionsFailOnlyAFileMoreOpenThanTheOld)
{
    const std::string cause =
        "cannot give the new file its permissions (" + std::string(strerror(EPERM)) + ")";
    struct Case {
        const char *name;
        int existing;  // the mode of the file replaced; -1: a new file
        bool written;
        mode_t want;
    } cases[] = {
        {"replacing 0640: left private", 0640, true, 0600},
        {"a new file: as made", -1, true, 0644},
        // Its owner may now write it (only the superuser replaces such a file).
        {"replacing 0440: not written", 0440, false, 0440},
    };
    const mode_t saved = umask(022);
    std::string target = dir + "/target";
    for (const Writer &w : allWriters()) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + k.name);
            if (k.existing >= 0) {
                writeText(target, "old content\n");
                ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(k.existing)), 0);
            }
            if (!k.written && geteuid() != 0)
                continue;
            refuseFchmod = 1;
            bool written = w.write(target.c_str());
            std::string why = writeFailureCause();
            refuseFchmod = 0;
            EXPECT_EQ(written, k.written);
            EXPECT_EQ(why, k.written ? "" : cause);
            struct stat st;
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, k.want);
            if (!k.written) {
                EXPECT_EQ(readFile(target), "old content\n");
            }
            EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"target"});
            unlink(target.c_str());
        }
    }
    umask(saved);

    target = dir + "/target.png";
    for (mode_t mode : {0644, 0444}) {
        SCOPED_TRACE(mode);
        bool kept = mode == 0644;
        if (!kept && geteuid() != 0)
            continue;
        writeText(target, "old\n");
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        OutputFile out;
        ASSERT_TRUE(openOutputFile(&out, target.c_str()));
        fputs("new\n", out.file);
        ASSERT_EQ(closeOutputFile(&out), 1);
        refuseHardLinks = refuseFchmod = 1;
        int placed = placeOutputFile(&out, 1);
        refuseHardLinks = refuseFchmod = 0;
        EXPECT_EQ(placed, kept);
        if (kept) {
            struct stat st;
            ASSERT_EQ(stat(out.previous, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            undoOutputFile(&out);
        } else {
            EXPECT_EQ(std::string(writeFailureCause()), "its old version cannot be kept aside (" +
                                                            std::string(strerror(EPERM)) + ")");
        }
        EXPECT_EQ(readFile(target), "old\n");
        EXPECT_EQ(dirEntries(dir), std::vector<std::string>{"target.png"});
        unlink(target.c_str());
    }
}

// On a FAT disk through FUSE, which makes no hard links and refuses every
// mode, the old version of a file placed is kept aside as a copy all the
// same: taken back, the old file is there again; let go, nothing is left.
TEST_F(WriterFailure, OldVersionsAreKeptAsideOnADiskThatRefusesModes)
{
    std::string why, fat = mountFatDisk(dir, &why);
    if (fat.empty())
        GTEST_SKIP() << why;
    mounted = fat;
    std::string target = fat + "/target.png";
    for (bool settle : {false, true}) {
        SCOPED_TRACE(settle ? "let go" : "taken back");
        writeText(target, "old\n");
        OutputFile out;
        ASSERT_TRUE(openOutputFile(&out, target.c_str())) << writeFailureCause();
        fputs("new\n", out.file);
        ASSERT_EQ(closeOutputFile(&out), 1) << writeFailureCause();
        ASSERT_EQ(placeOutputFile(&out, 1), 1) << writeFailureCause();
        EXPECT_EQ(readFile(target), "new\n");
        EXPECT_EQ(readFile(out.previous), "old\n");
        if (settle)
            settleOutputFile(&out);
        else
            undoOutputFile(&out);
        EXPECT_EQ(readFile(target), settle ? "new\n" : "old\n");
        EXPECT_EQ(dirEntries(fat), std::vector<std::string>{"target.png"});
        unlink(target.c_str());
    }
    unmountFatDisk(fat);
    mounted.clear();
}

// The clean-up removes only the very file it listed. Here, once it has
// asked the folder's lock, another clean-up removes the stale file it saw,
// and a writer (of another PID namespace, with the id the stale file's name
// carries) takes the lock and makes its live temporary file under that very
// name: the live file stays. Once that writer has ended, it goes.
TEST_F(WriterFailure, CleanUpRemovesOnlyTheFileItListed)
{
    pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    std::string target = dir + "/target";
    std::string name = ".target." + std::to_string(ended) + "-0.tmp", path = dir + "/" + name;
    writeText(path, "stale\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t writer = -1;
    afterLockAsked = [&] {
        unlink(path.c_str());
        writer = fork();
        if (writer == 0) {
            OutputFile out;
            char made = 'f';
            if (openOutputFile(&out, target.c_str()) && rename(out.temporary, path.c_str()) == 0 &&
                fputs("live\n", out.file) >= 0 && fflush(out.file) == 0)
                made = 'm';
            if (write(ready[1], &made, 1) == 1)
                pause();
            _exit(0);
        }
        char made = 0;
        if (writer < 0 || read(ready[0], &made, 1) != 1 || made != 'm')
            ADD_FAILURE() << "the writer did not make its file";
    };
    OutputFile mine;
    ASSERT_TRUE(openOutputFile(&mine, target.c_str())) << writeFailureCause();
    afterLockAsked = nullptr;
    ASSERT_GT(writer, 0);
    discardOutputFile(&mine, "given up");
    EXPECT_EQ(readFile(path), "live\n");
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    cleanUpElsewhere(target);
    EXPECT_EQ(dirEntries(dir), std::vector<std::string>{});
}

// The standard error stream's text while act runs.
static std::string standardErrorOf(const std::function<void()> &act)
{
    std::string path;
    int file = makeScratchFile("qx_stderr_", &path);
    if (file < 0)
        return "(no scratch file)";
    unlink(path.c_str());
    fflush(stderr);
    int saved = dup(2);
    dup2(file, 2);
    act();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buffer[4096];
    ssize_t n;
    lseek(file, 0, SEEK_SET);
    while ((n = read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(file);
    return text;
}

// An old version kept aside is never removed by a clean-up: it may be the
// one copy of the file's former content left. An undo that cannot put it
// back (a folder now stands under the target's name) says so on one line,
// naming the target and the name the old version stays under; a writer
// killed before it let its old version go leaves it. Either way the next
// write to the target leaves it alone. Linked or copied alike.
TEST_F(WriterFailure, KeptAsideOldVersionsAreNeverCleanedUp)
{
    auto keptAside = [&] {
        for (const std::string &n : dirEntries(dir))
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".old") == 0)
                return n;
        return std::string();
    };
    for (int refused : {0, 1}) {
        SCOPED_TRACE(refused ? "copied" : "linked");
        refuseHardLinks = refused;
        std::string target = dir + "/old\nversion.png";
        writeText(target, "old\n");

        // The undo that fails.
        OutputFile out;
        ASSERT_TRUE(openOutputFile(&out, target.c_str()));
        fputs("new\n", out.file);
        ASSERT_EQ(closeOutputFile(&out), 1);
        ASSERT_EQ(placeOutputFile(&out, 1), 1);
        std::string previous = out.previous;
        ASSERT_EQ(unlink(target.c_str()), 0);
        ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
        writeText(target + "/inside", "x\n");
        std::string said = standardErrorOf([&] { undoOutputFile(&out); });
        std::string shownTarget = shownName(target.c_str());
        std::string shownPrevious = shownName(previous.c_str());
        EXPECT_EQ(said, "Quorvex: " + shownTarget + " not put back: " + strerror(EISDIR) +
                            "; its old version is kept as " + shownPrevious + "\n");
        EXPECT_EQ(readFile(previous), "old\n");
        system(("rm -rf '" + target + "'").c_str());
        cleanUpElsewhere(target);
        EXPECT_EQ(readFile(previous), "old\n");
        ASSERT_EQ(rename(previous.c_str(), target.c_str()), 0);

        // The writer killed after placing its file.
        pid_t killed = fork();
        ASSERT_GE(killed, 0);
        if (killed == 0) {
            OutputFile placed;
            if (openOutputFile(&placed, target.c_str()) && fputs("newer\n", placed.file) >= 0 &&
                closeOutputFile(&placed))
                placeOutputFile(&placed, 1);
            raise(SIGKILL);
            _exit(1);
        }
        int status = 0;
        waitpid(killed, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(readFile(target), "newer\n");
        std::string left = keptAside();
        ASSERT_NE(left, "");
        cleanUpElsewhere(target);
        EXPECT_EQ(readFile(dir + "/" + left), "old\n");
        system(("rm -rf '" + dir + "'/* '" + dir + "'/.[!.]*").c_str());
    }
    refuseHardLinks = 0;
}

// Nothing is left behind in silence: a temporary file given up, an old
// version kept aside and let go, or the copy of an old version that could
// not be completed, when it cannot be removed, is said on the standard
// error stream at once, naming the file that stays, with the cause.
TEST_F(WriterFailure, FilesThatCannotBeRemovedAreReported)
{
    const std::string target = dir + "/target.png";
    struct Case {
        const char *name;
        bool asRoot;
        // Refuses removals while giving up or letting go; the names left.
        std::function<std::vector<std::string>()> act;
    } cases[] = {
        {"a temporary file given up", false,
         [&] {
             OutputFile out;
             if (!openOutputFile(&out, target.c_str()))
                 return std::vector<std::string>{"(not opened)"};
             std::string temporary = out.temporary;
             refuseRemoval = EACCES;
             discardOutputFile(&out, "given up");
             return std::vector<std::string>{temporary};
         }},
        {"an old version let go", false,
         [&] {
             writeText(target, "old\n");
             OutputFile out;
             if (!openOutputFile(&out, target.c_str()) || !closeOutputFile(&out) ||
                 !placeOutputFile(&out, 1))
                 return std::vector<std::string>{"(not placed)"};
             std::string previous = out.previous;
             refuseRemoval = EACCES;
             settleOutputFile(&out);
             return std::vector<std::string>{previous};
         }},
        // The copy fails: it would give its owner the writing the old file
        // does not (only the superuser replaces such a file).
        {"the copy of an old version", true,
         [&] {
             writeText(target, "old\n");
             chmod(target.c_str(), 0444);
             OutputFile out;
             if (!openOutputFile(&out, target.c_str()) || !closeOutputFile(&out))
                 return std::vector<std::string>{"(not closed)"};
             std::string temporary = out.temporary;
             refuseHardLinks = refuseFchmod = 1;
             refuseRemoval = EACCES;
             int placed = placeOutputFile(&out, 1);
             refuseHardLinks = refuseFchmod = 0;
             std::string copy;
             for (const std::string &n : dirEntries(dir))
                 if (n.size() > 4 && n.compare(n.size() - 4, 4, ".old") == 0)
                     copy = dir + "/" + n;
             return std::vector<std::string>{placed ? "(placed)" : copy, temporary};
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.asRoot && geteuid() != 0)
            continue;
        std::vector<std::string> left;
        std::string said = standardErrorOf([&] { left = k.act(); });
        refuseRemoval = 0;
        std::string want;
        for (const std::string &name : left) {
            want += "Quorvex: " + std::string(shownName(name.c_str())) +
                    " not removed: " + strerror(EACCES) + "\n";
            EXPECT_EQ(access(name.c_str(), F_OK), 0) << name;
        }
        EXPECT_EQ(said, want);
        system(("rm -rf '" + dir + "'/* '" + dir + "'/.[!.]*").c_str());
    }
}

// The cause recorded before is not that of the next file written: a write
// given up for want of memory says so, not what an earlier one recorded.
TEST_F(WriterFailure, EveryFileStartsWithoutACause)
{
    setWriteFailureCause("an earlier file's cause");
    OutputFile out;
    ASSERT_TRUE(openOutputFile(&out, (dir + "/target").c_str()));
    EXPECT_STREQ(writeFailureCause(), "");
    EXPECT_EQ(finishOutputFile(&out, 0), 0);
    EXPECT_STREQ(writeFailureCause(), "out of memory");
    EXPECT_EQ(dirEntries(dir), std::vector<std::string>{});
}

// The OFF writer writes only faces it can write whole: at least three
// corners, every coordinate a finite number; its counts are those it wrote.
TEST(OffWriterFaces, ShortFacesAndNonFiniteVerticesAreLeftOut)
{
    ASSERT_FALSE(enterTempDir().empty());
    resetScene();
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0), d = point(1, 1, 0);
    int bad = point(NAN, 0, 0), huge = point(0, INFINITY, 0);
    polygon({a, b, c});
    polygon({a, b});
    polygon({b, d, bad});
    polygon({c, huge, d});
    polygon({b, d, c});
    ASSERT_EQ(writeOFF("faces.off"), 0);
    std::string text = readFile("faces.off");
    EXPECT_EQ(text, "OFF\n# Off file generated by Quorvex\n6 2 6\n"
                    "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 0\n0 0 0\n"
                    "# Faces\n3 1 3 2 \n3 0 1 2 \n");

    // Nothing left to write: no file, as for a scene without polygons.
    resetScene();
    a = point(0, 0, 0);
    bad = point(NAN, NAN, NAN);
    polygon({a, bad, a});
    polygon({a, a});
    clearWriteFailure();
    EXPECT_EQ(writeOFF("none.off"), 1);
    EXPECT_NE(writeFailureCause()[0], 0);
    EXPECT_EQ(access("none.off", F_OK), -1);
}

// The POV-Ray header counts the lines, polygons and meshes the file holds:
// lines only as tubes, polygons that span an area, meshes with a triangle.
TEST(PovHeaderCounts, CountWhatIsWritten)
{
    ASSERT_FALSE(enterTempDir().empty());
    resetScene();
    int a = point(0, 0, 0), b = point(1, 0, 0), c = point(0, 1, 0), d = point(2, 0, 0);
    line({a, b, c});
    line({a, a});  // no length: no tube
    polygon({a, b, c});
    polygon({a, b, d});  // no area
    polygon({a, b});
    gridMesh(3, 3);
    mesh(2, 2, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});  // flat on a line
    auto header = []() {
        EXPECT_EQ(writePOVray("counts.pov", 0, "qxs", "qxm"), 0);
        std::string text = readFile("counts.pov");
        size_t at = text.find("// Line");
        return text.substr(at, text.find("// end of header") - at);
    };
    EXPECT_EQ(header(), "// Line         : 0\n// Polygons     : 1\n// Meshes       : 1\n");
    lineTubeSize = 0.05;
    EXPECT_EQ(header(), "// Line         : 1\n// Polygons     : 1\n// Meshes       : 1\n");
    EXPECT_EQ(countOf(readFile("counts.pov"), "/* Line "), 1);
    EXPECT_EQ(countOf(readFile("counts.pov"), "#declare  GeneralMesh"), 1);
}
