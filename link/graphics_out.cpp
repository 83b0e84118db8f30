// The viewer's content back to Mathematica: the scene as a Graphics3D of
// plain geometry, and the main window's picture as a RasterArray.
#include <GL/glut.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>

#include "link/link_internal.h"
#include "link/requests.h"
#include "link/requests_internal.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"

static void putPoint(MLINK link, const Vec3 &p)
{
    double xyz[3] = {p.x, p.y, p.z};
    MLPutRealList(link, xyz, 3);
}

static int countPoints()
{
    int n = 0;
    for (const ScenePoint *p = pointList; p; p = p->next)
        n++;
    return n;
}

static int countRecords(const LinePolyList *list)
{
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

static int countMeshes()
{
    int n = 0;
    for (const Mesh *m = meshList; m; m = m->next)
        n++;
    return n;
}

static void putRecords(MLINK link, const LinePolyList *list, int count)
{
    MLPutFunction(link, "List", count);
    for (; list; list = list->next) {
        MLPutFunction(link, list->type == PRIM_POLYGON ? "Polygon" : "Line", 1);
        MLPutFunction(link, "List", list->count);
        for (int i = 0; i < list->count; i++)
            putPoint(link, PointPool[list->indices[i]]);
    }
}

// The colour the cell (i, j) is sent with: element i * colorCols + j of the
// colour array, whatever the flags say; the mesh colour where that element
// lies beyond the array (a single colour for a whole mesh, say).
static Vec3 cellColour(const Mesh *mesh, int i, int j)
{
    size_t total = static_cast<size_t>(mesh->colorRows) * static_cast<size_t>(mesh->colorCols);
    size_t k =
        static_cast<size_t>(i) * static_cast<size_t>(mesh->colorCols) + static_cast<size_t>(j);
    if (mesh->colorRows > 0 && mesh->colorCols > 0 && k < total)
        return mesh->colors[k];
    return mesh->color;
}

Mesh *sendMeshPolygons(MLINK link, Mesh *mesh)
{
    int rows = mesh->rows, cols = mesh->cols;
    int cells = rows > 1 && cols > 1 ? (rows - 1) * (cols - 1) : 0;
    MLPutFunction(link, "List", cells);
    for (int i = 0; cells && i < rows - 1; i++) {
        for (int j = 0; j < cols - 1; j++) {
            if (mesh->colors) {
                Vec3 c = cellColour(mesh, i, j);
                MLPutFunction(link, "List", 2);
                MLPutFunction(link, "SurfaceColor", 1);
                MLPutFunction(link, "RGBColor", 3);
                MLPutDouble(link, c.x);
                MLPutDouble(link, c.y);
                MLPutDouble(link, c.z);
            }
            int corner[4] = {i * cols + j, (i + 1) * cols + j, (i + 1) * cols + j + 1,
                             i * cols + j + 1};
            MLPutFunction(link, "Polygon", 1);
            MLPutFunction(link, "List", 4);
            for (int k : corner)
                putPoint(link, mesh->vertices[mesh->gridIndex[k]]);
        }
    }
    return mesh->next;
}

void MLSendGraphics()
{
    MLINK link = currentLink;
    int points = countPoints();
    int lines = countRecords(lineList);
    int polygons = countRecords(polygonList);
    int meshes = countMeshes();
    int groups = (points > 0) + (lines > 0) + (polygons > 0) + (meshes > 0);

    MLPutFunction(link, "Graphics3D", 1);
    MLPutFunction(link, "List", groups);
    if (points) {
        MLPutFunction(link, "List", points);
        for (const ScenePoint *p = pointList; p; p = p->next) {
            MLPutFunction(link, "Point", 1);
            putPoint(link, PointPool[p->pointIndex]);
        }
    }
    if (lines)
        putRecords(link, lineList, lines);
    if (polygons)
        putRecords(link, polygonList, polygons);
    if (meshes) {
        MLPutFunction(link, "List", meshes);
        for (Mesh *m = meshList; m;)
            m = sendMeshPolygons(link, m);
    }
}

int rasterValueCount(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    // The values cross the link as one real list, which the peer must take:
    // refused here, the request answers with a message instead of losing the
    // link.
    int64_t count = static_cast<int64_t>(width) * height * 3;
    if (count > INT_MAX || count > kitLongestRealList)
        return 0;
    return static_cast<int>(count);
}

// A picture that cannot be sent is refused before any of it is put, with a
// message, so the link goes on: once the answer's head is out, a failure
// half-way would leave the kernel an expression it cannot finish.
static void refusePicture(int width, int height)
{
    const int size[2] = {width, height};
    putFailedWithMessage("QxGetRasterImage", "toobig",
                         "The picture of the `1` by `2` pixel window does not fit in memory or "
                         "in one list; make the window smaller.",
                         size, 2);
}

void MLSendFrameBuffer()
{
    MLINK link = currentLink;
    // A frame drawn for the picture (what a swap left in the back buffer is
    // undefined), read at the size it was drawn at.
    FrameSize size = renderFrameForCapture();
    int w = size.width, h = size.height;
    if (w <= 0 || h <= 0) {
        putFailed();
        glutPostRedisplay();
        return;
    }
    int n = rasterValueCount(w, h);
    double *values =
        n ? static_cast<double *>(malloc(static_cast<size_t>(n) * sizeof(double))) : nullptr;
    if (!values) {
        refusePicture(w, h);
        glutPostRedisplay();
        return;
    }
    unsigned char *bytes = readColourRect(0, 0, w, h);
    if (!bytes) {
        free(values);
        refusePicture(w, h);
        glutPostRedisplay();
        return;
    }
    for (int i = 0; i < n; i++)
        values[i] = bytes[i] / 255.0;
    free(bytes);

    MLPutFunction(link, "RasterArray", 1);
    MLPutFunction(link, "Map", 3);
    MLPutFunction(link, "Function", 1);
    MLPutFunction(link, "Apply", 2);
    MLPutSymbol(link, "RGBColor");
    MLPutFunction(link, "Slot", 1);
    MLPutInteger(link, 1);
    MLPutFunction(link, "Partition", 2);
    MLPutFunction(link, "Partition", 2);
    MLPutRealList(link, values, n);
    MLPutInteger(link, 3);
    MLPutInteger(link, w);
    MLPutFunction(link, "List", 1);
    MLPutInteger(link, 2);
    free(values);

    glDrawBuffer(GL_BACK);
    glutPostRedisplay();
}
