// Scenes for the writer tests, built straight into the scene globals, plus
// small file and process helpers.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scene/appearance.h"
#include "scene/scene.h"
#include "scene/scene_memory.h"
#include "tests/scratch.h"

namespace wtest {

// Releases the current scene, with all the store keeps beside it (look-up
// tables, normals a load still owes), and resets the view and display
// settings the writers read.
inline void resetScene()
{
    freeScene();
    boundingBoxMin = {0, 0, 0};
    boundingBoxMax = {0, 0, 0};
    resetAppearance();
    spinAxis = {0, 0, 1};
    blackBackground = 0;
    lightCount = 1;
    lightPosition[0] = {1, 0, 1};
    lightColor[0] = {1, 1, 1};
}

// Frees the lines, polygons, points and meshes, keeping the points of the
// pool: a test that builds one case after another on the same points.
inline void dropPrimitives()
{
    freeLinePolyNodes(lineList);
    lineList = nullptr;
    freeLinePolyNodes(polygonList);
    polygonList = nullptr;
    while (pointList) {
        ScenePoint *next = pointList->next;
        free(pointList);
        pointList = next;
    }
    while (meshList) {
        Mesh *next = meshList->next;
        freeMesh(meshList);
        meshList = next;
    }
}

inline void growPool(int need)
{
    if (need <= pointCapacity)
        return;
    int cap = pointCapacity ? pointCapacity : 64;
    while (cap < need)
        cap *= 2;
    PointPool = (Vec3 *)realloc(PointPool, cap * sizeof(Vec3));
    NormalPool = (Vec3 **)realloc(NormalPool, cap * sizeof(Vec3 *));
    for (int i = pointCapacity; i < cap; i++)
        NormalPool[i] = nullptr;
    pointCapacity = cap;
}

inline void widen(double x, double y, double z)
{
    if (pointCount == 0) {
        boundingBoxMin = boundingBoxMax = {x, y, z};
        return;
    }
    boundingBoxMin = {fmin(boundingBoxMin.x, x), fmin(boundingBoxMin.y, y),
                      fmin(boundingBoxMin.z, z)};
    boundingBoxMax = {fmax(boundingBoxMax.x, x), fmax(boundingBoxMax.y, y),
                      fmax(boundingBoxMax.z, z)};
}

// Appends a point (no de-duplication: tests choose their indices).
inline int point(double x, double y, double z)
{
    growPool(pointCount + 1);
    widen(x, y, z);
    PointPool[pointCount] = {x, y, z};
    return pointCount++;
}

inline void setNormal(int index, Vec3 n)
{
    NormalPool[index] = (Vec3 *)malloc(sizeof(Vec3));
    *NormalPool[index] = n;
}

inline LinePolyList *prim(LinePolyList **head, int type, std::vector<int> idx, Vec3 colour)
{
    LinePolyList *p = (LinePolyList *)calloc(1, sizeof(LinePolyList));
    p->type = (int16_t)type;
    p->color = colour;
    p->colorClass = -1;
    p->count = (int)idx.size();
    p->indices = (int *)malloc(sizeof(int) * (idx.size() + 1));
    memcpy(p->indices, idx.data(), sizeof(int) * idx.size());
    p->next = *head;
    if (*head)
        (*head)->prev = p;
    *head = p;
    return p;
}
inline LinePolyList *polygon(std::vector<int> idx, Vec3 colour = {1, 1, 1})
{
    return prim(&polygonList, PRIM_POLYGON, idx, colour);
}
inline LinePolyList *line(std::vector<int> idx, Vec3 colour = {1, 0, 0})
{
    return prim(&lineList, PRIM_LINE, idx, colour);
}

inline ScenePoint *scenePoint(int index, double size = 0.001, Vec3 colour = {1, 1, 1})
{
    ScenePoint *p = (ScenePoint *)calloc(1, sizeof(ScenePoint));
    p->pointIndex = index;
    p->size = size;
    p->color = colour;
    p->next = pointList;
    pointList = p;
    return p;
}

// A mesh of rows x cols grid points, every grid point a distinct vertex
// unless `merge` maps it onto another.
inline Mesh *mesh(int rows, int cols, const std::vector<Vec3> &pts, const Vec3 *colors = nullptr,
                  int colorRows = 0, int colorCols = 0, int flags = 0)
{
    Mesh *m = (Mesh *)calloc(1, sizeof(Mesh));
    static int nextId = 2;
    m->id = nextId++;
    snprintf(m->name, sizeof m->name, "QxMesh3D[%d]", m->id);
    m->rows = rows;
    m->cols = cols;
    m->gridCount = rows * cols;
    m->vertices = (Vec3 *)calloc(rows * cols, sizeof(Vec3));
    m->normals = (Vec3 *)calloc(rows * cols, sizeof(Vec3));
    m->texCoords = (Vec3 *)calloc(rows * cols, sizeof(Vec3));
    m->gridIndex = (int *)calloc(rows * cols, sizeof(int));
    // Grid points at the same place share one vertex, as the scene does.
    int n = 0;
    for (int g = 0; g < rows * cols; g++) {
        int found = -1;
        for (int k = 0; k < n; k++)
            if (memcmp(&m->vertices[k], &pts[g], sizeof(Vec3)) == 0)
                found = k;
        if (found < 0) {
            m->vertices[n] = pts[g];
            m->normals[n] = {0, 0, 1};
            found = n++;
        }
        m->gridIndex[g] = found;
        m->texCoords[g] = {(double)(g % cols) / (cols - 1), (double)(g / cols) / (rows - 1), 0};
    }
    m->vertexCount = n;
    m->color = {0.5, 0.5, 1};
    if (colors) {
        m->colors = (Vec3 *)malloc(sizeof(Vec3) * colorRows * colorCols);
        memcpy(m->colors, colors, sizeof(Vec3) * colorRows * colorCols);
        m->colorRows = colorRows;
        m->colorCols = colorCols;
        m->flags = flags;
    }
    m->next = meshList;
    meshList = m;
    return m;
}

inline Mesh *gridMesh(int rows, int cols, double height = 0.2)
{
    std::vector<Vec3> pts;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            double x = (double)j / (cols - 1), y = (double)i / (rows - 1);
            pts.push_back({x, y, height * sin(3 * x) * cos(2 * y)});
        }
    return mesh(rows, cols, pts);
}

// A texture of the scene: on its texture list, so that resetScene frees it
// as it frees a loaded one. Its id is its own, as a loaded texture's is.
inline Texture2D *texture(int size = 4)
{
    Texture2D *t = (Texture2D *)calloc(1, sizeof(Texture2D));
    t->id = nextTextureId++;
    t->name = (char *)calloc(256, 1);
    t->exportName = (char *)calloc(256, 1);
    t->glFormat = 0x1907;  // GL_RGB
    t->width = size;
    t->height = size;
    t->pixels = (unsigned char *)malloc(size * size * 3);
    for (int i = 0; i < size * size * 3; i++)
        t->pixels[i] = (unsigned char)(i * 37);
    t->glName = -1;
    t->next = textureList;
    textureList = t;
    return t;
}

inline TextureMapping *mapping(int type, Texture2D *t)
{
    TextureMapping *m = (TextureMapping *)calloc(1, sizeof(TextureMapping));
    m->type = type;
    m->scaleU = 1;
    m->scaleV = 1;
    m->texture = t;
    return m;
}

inline Vec3 *vec(double x, double y, double z)
{
    Vec3 *v = (Vec3 *)malloc(sizeof(Vec3));
    *v = {x, y, z};
    return v;
}

// A fresh directory under TMPDIR (in a test, inside the test's own scratch
// folder); the process works inside it.
inline std::string enterTempDir()
{
    std::string dir = makeScratchDir("qx_writers_");
    if (dir.empty() || chdir(dir.c_str()) != 0)
        return "";
    return dir;
}

inline std::string readFile(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

inline int countOf(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        n++;
    return n;
}

// No reader accepts NaN or infinities; %lg writes them as nan / inf.
inline bool hasNonFinite(const std::string &text)
{
    const char *words[] = {"nan", "NaN", "NAN", "inf", "INF"};
    for (const char *w : words)
        for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
            // Skip words that merely contain the letters (e.g. "info").
            char before = at > 0 ? text[at - 1] : ' ';
            char after = at + strlen(w) < text.size() ? text[at + strlen(w)] : ' ';
            if (!isalpha((unsigned char)before) && !isalpha((unsigned char)after))
                return true;
        }
    return false;
}

// Runs a shell command, returns its exit status; its output goes to `log`.
inline int run(const std::string &command, std::string *log)
{
    std::string out = "cmd_output.txt";
    int status = system((command + " > " + out + " 2>&1").c_str());
    if (log)
        *log = readFile(out);
    unlink(out.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveProgram(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " > /dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Whether the system's Python has ezdxf (python3-ezdxf), which the DXF
// checks use.
inline bool haveEzdxf()
{
    return system("/usr/bin/python3 -c 'import ezdxf' > /dev/null 2>&1") == 0;
}

// What a test that passes did not check, for want of a tool that reads our
// files back: a line of its own on standard output, which scripts/test.sh
// lists with the test's name.
inline void notChecked(const std::string &what, const char *missing)
{
    printf("NOT CHECKED: %s (%s not installed)\n", what.c_str(), missing);
    fflush(stdout);
}

}  // namespace wtest

namespace wtest {
// POV-Ray parses and renders the file (run in the current directory, where
// the texture files are).
inline bool povrayRenders(const std::string &file, std::string *log)
{
    std::string cmd = std::string(QX_SOURCE_DIR) + "/tests/run-povray.sh +I" + file +
                      " +W64 +H64 -D +O" + file + ".png";
    int status = run(cmd, log);
    return status == 0 && log->find("Parse Error") == std::string::npos;
}
}  // namespace wtest
