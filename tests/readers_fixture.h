// Shared by the reader tests: a fresh scene and view per test, a private
// temporary directory for fixture files, and small ways to look at the scene.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/readers.h"
#include "scene/scene.h"
#include "tests/scratch.h"
#include "viewer/viewer_state.h"

// Gives each reader test a fresh scene and viewer state and a private scratch directory. SetUp
// makes the directory and resets the globals, TearDown frees the scene and removes the directory,
// and resetScene can be called inside a test between reads. write and readFile move fixture text
// in and out of files, and example names a shipped sample. The free helpers count the scene's
// linked lists, turn a primitive's indices into pool coordinates, check every index against the
// pool, and run the program as a child process.
class ReaderTest : public ::testing::Test {
protected:
    // Set by SetUp; every file that write makes lies under it.
    std::string dir;

    void SetUp() override
    {
        dir = makeScratchDir("qx_readers_");
        // A fatal failure in SetUp stops the test before its body, so no fixture file is written
        // under an empty directory name.
        ASSERT_FALSE(dir.empty());
        resetScene();
    }

    void TearDown() override
    {
        freeScene();
        // The removal result is only reported, so a leftover directory fails the test without
        // aborting the rest.
        EXPECT_TRUE(removeScratch(dir)) << dir;
    }

    static void resetScene()
    {
        freeScene();
        // The box, viewer state and centerTriangulation are reset with the scene, so a later read
        // in the same test starts from the same defaults as the first.
        boundingBoxMin = boundingBoxMax = {0, 0, 0};
        resetViewerState();
        centerTriangulation = 0;
    }

    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = dir + "/" + name;
        // Binary mode writes the text byte for byte. A failed open is recorded, but the path is
        // still returned, so the read that follows fails on its own.
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        return path;
    }

    static std::string readFile(const std::string &path)
    {
        std::string text;
        FILE *f = fopen(path.c_str(), "rb");
        // A missing or unreadable file gives an empty string rather than a failure.
        if (!f)
            return text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
        return text;
    }

    static std::string example(const char *name)
    {
        return std::string(QX_EXAMPLES_DIR) + "/" + name;
    }
};

static inline int countList(const LinePolyList *list)
{
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

static inline int countPoints(const ScenePoint *p)
{
    int n = 0;
    for (; p; p = p->next)
        n++;
    return n;
}

static inline int countMeshes(const Mesh *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// The vertices of a primitive as coordinates.
static inline std::vector<Vec3> corners(const LinePolyList *p)
{
    std::vector<Vec3> out;
    // Indices are used unchecked here; call expectIndicesInPool first when they may be bad.
    for (int k = 0; k < p->count; k++)
        out.push_back(PointPool[p->indices[k]]);
    return out;
}

// Every index a primitive or point holds lies inside the pool.
static inline void expectIndicesInPool()
{
    // Lines and polygons share one layout, so one loop checks both lists against [0, pointCount).
    for (const LinePolyList *list : {lineList, polygonList}) {
        for (const LinePolyList *p = list; p; p = p->next) {
            for (int k = 0; k < p->count; k++) {
                EXPECT_GE(p->indices[k], 0);
                EXPECT_LT(p->indices[k], pointCount);
            }
        }
    }
    for (const ScenePoint *p = pointList; p; p = p->next) {
        EXPECT_GE(p->pointIndex, 0);
        EXPECT_LT(p->pointIndex, pointCount);
    }
}

// The do/while(0) makes the macro a single statement, so it can follow an unbraced if.
#define EXPECT_VEC3_NEAR(v, X, Y, Z, eps)                                                          \
    do {                                                                                           \
        EXPECT_NEAR((v).x, (X), (eps));                                                            \
        EXPECT_NEAR((v).y, (Y), (eps));                                                            \
        EXPECT_NEAR((v).z, (Z), (eps));                                                            \
    } while (0)

// Runs the program with the given arguments (standard error kept); returns
// the exit status, or -1 when it died of a signal.
static inline int runQuorvex(const std::string &args, std::string *output)
{
    // "2>&1" folds standard error into the pipe, so the reader's messages appear in output.
    std::string cmd = std::string(QX_PROGRAM) + " " + args + " 2>&1";
    FILE *pipe = popen(cmd.c_str(), "r");
    // -2 marks that popen itself failed, apart from -1 for a child killed by a signal.
    if (!pipe)
        return -2;
    char buf[4096];
    size_t n;
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output->append(buf, n);
    int status = pclose(pipe);
    // WEXITSTATUS is read only for a normal exit; for example, a child exiting with status 2
    // returns 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
