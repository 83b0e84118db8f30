// Shared by the fuzz harnesses: a fresh scene, the bytes read from memory or
// from a private file, and the scene's invariants checked after every read.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <initializer_list>

#include "formats/formats.h"
#include "scene/scene.h"
#include "viewer/viewer_state.h"

static inline void fuzzResetScene()
{
    freeScene();
    boundingBoxMin = boundingBoxMax = {0, 0, 0};
    resetViewerState();
    centerTriangulation = 0;
}

// The file fuzzWriteFile made last; empty when there is none.
inline char fuzzFilePath[256];

// Removes that file: after each input that wrote one, and at exit.
static inline void fuzzRemoveFile()
{
    if (fuzzFilePath[0])
        unlink(fuzzFilePath);
    fuzzFilePath[0] = 0;
}

// The bytes in a file of this process's own, until fuzzRemoveFile.
static inline const char *fuzzWriteFile(const unsigned char *data, size_t size, const char *suffix)
{
    static const int removedAtExit = atexit(fuzzRemoveFile);
    (void)removedAtExit;
    fuzzRemoveFile();
    snprintf(fuzzFilePath, sizeof fuzzFilePath, "/dev/shm/qx_fuzz_%d%s", static_cast<int>(getpid()),
             suffix);
    FILE *f = fopen(fuzzFilePath, "wb");
    if (!f)
        abort();
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    return fuzzFilePath;
}

// With QX_FUZZ_SHOW_READER set, each input's reader and first bytes go to
// standard error: a look at which reader the seeds reach (-runs=0 runs only
// them).
static inline void fuzzShowReader(int which, const unsigned char *data, size_t size)
{
    static const int show = getenv("QX_FUZZ_SHOW_READER") != nullptr;
    if (!show)
        return;
    fprintf(stderr, "reader %s: \"", which == 0 ? "3Script" : which == 1 ? "DXF" : "OFF");
    for (size_t i = 0; i < size && i < 16; i++)
        fputc(data[i] >= 32 && data[i] < 127 ? data[i] : '.', stderr);
    fputs("\"\n", stderr);
}

// Reads the bytes, from memory, into an empty scene with the reader that
// `which` (0 3Script, 1 DXF, 2 OFF) names.
static inline void fuzzReadAs(int which, const unsigned char *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    fuzzShowReader(which, data, size);
    fuzzResetScene();
    setReaderDefaults();
    if (which == 0)
        read3ScriptBytes("fuzz.3s", bytes, size);
    else if (which == 1)
        ReadDXFBytes("fuzz.dxf", bytes, size);
    else
        readOFFBytes("fuzz.off", bytes, size);
}

// The same through a file, for what only a file has: reads in chunks.
static inline void fuzzReadFileAs(int which, const unsigned char *data, size_t size)
{
    const char *path = fuzzWriteFile(data, size, which == 0 ? ".3s" : which == 1 ? ".dxf" : ".off");
    fuzzResetScene();
    setReaderDefaults();
    if (which == 0)
        read3Script(path);
    else if (which == 1)
        ReadDXF(path);
    else
        readOFF(path);
    fuzzRemoveFile();
}

static inline void fuzzCheck(int ok)
{
    if (!ok)
        abort();
}

// Every index inside the pool, meshes consistent.
static inline void fuzzCheckScene()
{
    fuzzCheck(pointCount >= 0 && pointCount <= pointCapacity);
    for (const LinePolyList *list : {lineList, polygonList}) {
        for (const LinePolyList *p = list; p; p = p->next) {
            fuzzCheck(p->count >= 1);
            fuzzCheck(p->type == PRIM_LINE || p->type == PRIM_POLYGON);
            for (int k = 0; k < p->count; k++)
                fuzzCheck(p->indices[k] >= 0 && p->indices[k] < pointCount);
        }
    }
    for (const ScenePoint *p = pointList; p; p = p->next)
        fuzzCheck(p->pointIndex >= 0 && p->pointIndex < pointCount);
    for (const Mesh *m = meshList; m; m = m->next) {
        fuzzCheck(m->rows > 0 && m->cols > 0 && (long long)m->rows * m->cols == m->gridCount);
        fuzzCheck(m->vertexCount >= 0 && m->vertexCount <= m->gridCount);
        for (int i = 0; i < m->gridCount; i++)
            fuzzCheck(m->gridIndex[i] >= 0 && m->gridIndex[i] < m->vertexCount);
        if (m->colors)
            fuzzCheck(m->colorRows > 0 && m->colorCols > 0);
        volatile double sink = 0;
        for (int i = 0; i < m->vertexCount; i++)
            sink += m->vertices[i].x + (m->normals ? m->normals[i].x : 0);
        if (m->colors)
            for (int i = 0; i < m->colorRows * m->colorCols; i++)
                sink += m->colors[i].x;
        (void)sink;
    }
}
