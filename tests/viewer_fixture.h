// Shared by the viewer tests: a real GLUT window under the X server, a small
// scene built straight into the scene globals, and read-back helpers.
#pragma once

#include <GL/freeglut.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/mui/mui.h"
#include "scene/scene_memory.h"
#include "tests/test_window.h"
#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/dialog_common.h"
#include "viewer/dialogs/light_dialog.h"
#include "viewer/dialogs/view_point_dialog.h"
#include "viewer/viewer.h"

// --- A scene built directly in the globals (allocated as the scene does) ---

inline void clearTestScene() { freeScene(); }

inline int testPoint(double x, double y, double z)
{
    if (pointCount == pointCapacity) {
        pointCapacity = pointCapacity ? pointCapacity * 2 : 64;
        PointPool = (Vec3 *)realloc(PointPool, sizeof(Vec3) * pointCapacity);
        NormalPool = (Vec3 **)realloc(NormalPool, sizeof(Vec3 *) * pointCapacity);
    }
    if (pointCount == 0) {
        boundingBoxMin = boundingBoxMax = {x, y, z};
    } else {
        boundingBoxMin = {x < boundingBoxMin.x ? x : boundingBoxMin.x,
                          y < boundingBoxMin.y ? y : boundingBoxMin.y,
                          z < boundingBoxMin.z ? z : boundingBoxMin.z};
        boundingBoxMax = {x > boundingBoxMax.x ? x : boundingBoxMax.x,
                          y > boundingBoxMax.y ? y : boundingBoxMax.y,
                          z > boundingBoxMax.z ? z : boundingBoxMax.z};
    }
    PointPool[pointCount] = {x, y, z};
    NormalPool[pointCount] = nullptr;
    return pointCount++;
}

inline LinePolyList *testPrimitive(LinePolyList **head, int type, std::vector<int> indices,
                                   Vec3 colour)
{
    LinePolyList *node = (LinePolyList *)calloc(1, sizeof(LinePolyList));
    node->type = (int16_t)type;
    node->color = colour;
    node->colorClass = -1;
    node->count = (int)indices.size();
    node->indices = (int *)malloc(sizeof(int) * indices.size());
    memcpy(node->indices, indices.data(), sizeof(int) * indices.size());
    node->next = *head;
    if (*head)
        (*head)->prev = node;
    *head = node;
    return node;
}

inline void testScenePoint(int index, Vec3 colour, double size)
{
    ScenePoint *p = (ScenePoint *)calloc(1, sizeof(ScenePoint));
    p->color = colour;
    p->size = size;
    p->pointIndex = index;
    p->next = pointList;
    pointList = p;
}

// A flat rows x cols mesh over [-1, 1]^2 at height z, columns along x and
// rows along y, with the normals the mesh constructor gives such a grid
// (0, 0, -1); colours per cell when given.
inline Mesh *testMesh(int rows, int cols, double z, const Vec3 *cellColours)
{
    Mesh *mesh = (Mesh *)calloc(1, sizeof(Mesh));
    mesh->rows = rows;
    mesh->cols = cols;
    mesh->gridCount = mesh->vertexCount = rows * cols;
    mesh->vertices = (Vec3 *)calloc(rows * cols, sizeof(Vec3));
    mesh->normals = (Vec3 *)calloc(rows * cols, sizeof(Vec3));
    mesh->texCoords = (Vec3 *)calloc(rows * cols, sizeof(Vec3));
    mesh->gridIndex = (int *)calloc(rows * cols, sizeof(int));
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            int k = i * cols + j;
            mesh->vertices[k] = {-1 + 2.0 * j / (cols - 1), -1 + 2.0 * i / (rows - 1), z};
            mesh->normals[k] = {0, 0, -1};
            mesh->gridIndex[k] = k;
        }
    mesh->color = {1, 1, 1};
    if (cellColours) {
        mesh->colorRows = rows - 1;
        mesh->colorCols = cols - 1;
        mesh->colors = (Vec3 *)malloc(sizeof(Vec3) * (rows - 1) * (cols - 1));
        memcpy(mesh->colors, cellColours, sizeof(Vec3) * (rows - 1) * (cols - 1));
        mesh->flags = MESH_CELL_COLORS;
    }
    mesh->next = meshList;
    meshList = mesh;
    boundingBoxMin = {-1, -1, z};
    boundingBoxMax = {1, 1, z};
    return mesh;
}

// Every viewer global a test may change back to its start value, with the
// three lights the file readers give a scene.
inline void resetViewerGlobals()
{
    resetViewerState();
    spinAxis = {0, 0, 1};
    axesType = AXES_NONE;
    axesOrigin = {0, 0, 0};
    numericLabels = 0;
    setReaderDefaults();
}

// No dialog, as at the program's start: each dialog's windows and widgets
// go with its record, so that the next opening makes a new one under the
// settings of its test (link mode, the record allocator).
inline void closeTestDialogs()
{
    int windows[3] = {viewPointDialog ? viewPointDialog->window : 0,
                      lightDialog ? lightDialog->window : 0, axisDialog ? axisDialog->window : 0};
    for (int window : windows)
        if (window > 0)
            glutDestroyWindow(window);
    freeDialogRecords();
    muiReset();
    dialogRecordAllocator = calloc;
    if (mainWindow > 0)
        glutSetWindow(mainWindow);
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();
}

// What every viewer test starts from: the window, no dialog, no scene, the
// start values.
inline void startViewerTest()
{
    openTestWindow();
    closeTestDialogs();
    clearTestScene();
    mathLinkMode = 0;
    resetViewerGlobals();
}

// Rebuilds like a scene change and draws one frame for reading.
inline void drawForCapture()
{
    rebuildDisplay();
    renderFrameForCapture();
}

struct Rgb {
    int r, g, b;
};

inline Rgb pixelAt(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

// The whole back buffer of the main window, rows from the bottom, three
// bytes a pixel, once the frame is finished.
inline std::vector<unsigned char> backBufferRGB()
{
    std::vector<unsigned char> pixels(static_cast<size_t>(windowSize.width) * windowSize.height *
                                      3);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSize.width, windowSize.height, GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data());
    return pixels;
}

// Writes the back buffer to a PNG for looking at the picture by eye.
inline void saveBackBufferPNG(const char *path)
{
    int w = windowSize.width, h = windowSize.height;
    std::vector<unsigned char> pixels = backBufferRGB();
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = h - 1; y >= 0; y--)
        png_write_row(png, pixels.data() + (size_t)y * w * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

// Runs the scene list in feedback mode (3D with colour) and returns the
// buffer's values.
inline std::vector<float> feedbackOfFrame()
{
    std::vector<float> buffer(4 << 20);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    skipClearAndSwap = 1;
    displayScene();
    skipClearAndSwap = 0;
    int n = glRenderMode(GL_RENDER);
    buffer.resize(n > 0 ? n : 0);
    return buffer;
}

struct FeedbackCounts {
    int polygons = 0, lines = 0, points = 0;
    int polygonVertices = 0;
    int degenerate = 0;  // polygons with a repeated vertex
};

inline FeedbackCounts countFeedback(const std::vector<float> &fb)
{
    // GL_3D_COLOR in RGBA mode: x, y, z and four colour values per vertex.
    const int vertexSize = 7;
    FeedbackCounts c;
    size_t i = 0;
    while (i < fb.size()) {
        int token = (int)fb[i++];
        if (token == GL_POLYGON_TOKEN) {
            int n = (int)fb[i++];
            // Mesa joins consecutive strips of a display list with repeated
            // vertices; the triangles that makes have no area and draw
            // nothing: leave them out.
            bool repeated = false;
            for (int a = 0; a < n && i + (size_t)n * vertexSize <= fb.size(); a++)
                for (int b = a + 1; b < n; b++) {
                    const float *p = &fb[i + (size_t)a * vertexSize];
                    const float *q = &fb[i + (size_t)b * vertexSize];
                    if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2])
                        repeated = true;
                }
            if (!repeated) {
                c.polygons++;
                c.polygonVertices += n;
            } else {
                c.degenerate++;
            }
            i += (size_t)n * vertexSize;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            c.lines++;
            i += 2 * vertexSize;
        } else if (token == GL_POINT_TOKEN) {
            c.points++;
            i += vertexSize;
        } else if (token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            i += vertexSize;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            break;
        }
    }
    return c;
}
