// Graphics from Mathematica: QxPutGraphics3D reads the argument block that
// QxShow3D gathers, takes the view, lights and display settings from it,
// reads the primitives into the scene and answers what it made.
//
// The link's gets block until the data arrive, so nothing here waits or
// polls. Whatever a primitive announces is consumed whole, also when it is
// not used, so the stream stays in step with the peer; a read that fails
// stops the reading and the call is answered with $Failed (the dispatcher
// then skips the rest of the packet).
#include <GL/gl.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include "link/graphics_in.h"
#include "link/link.h"
#include "link/link_internal.h"
#include "link/requests.h"
#include "viewer/viewer.h"

static const Vec3 WHITE = {1, 1, 1};

// Discards n expressions.
static int skipExpressions(MLINK link, int n)
{
    for (int i = 0; i < n; i++)
        if (!MLTransferExpression(nullptr, link))
            return 0;
    return 1;
}

// A real list that must hold three reals: 1 when it did, 0 when it had
// another length, -1 when it could not be read.
static int readTriple(MLINK link, Vec3 *out)
{
    double *values;
    long count;
    if (!MLGetRealList(link, &values, &count))
        return -1;
    int ok = count == 3;
    if (ok)
        *out = {values[0], values[1], values[2]};
    MLReleaseRealList(link, values, count);
    return ok;
}

int readShow3DArg(MLINK link, Show3DArg *arg)
{
    memset(arg, 0, sizeof *arg);
    long n;
    if (!MLGetInteger(link, &arg->newScene))
        return 0;
    if (!MLCheckFunction(link, "List", &n) || n != 2)
        return 0;
    if (readTriple(link, &arg->plotRange[0]) != 1 || readTriple(link, &arg->plotRange[1]) != 1 ||
        readTriple(link, &arg->viewPoint) != 1 || readTriple(link, &arg->viewVertical) != 1)
        return 0;

    // Lights: three reals each, as many as the light table holds.
    double *values;
    long count;
    if (!MLGetRealList(link, &values, &count))
        return 0;
    arg->lightCount = count / 3 < MAX_LIGHTS ? (int)(count / 3) : MAX_LIGHTS;
    for (int i = 0; i < arg->lightCount; i++)
        arg->lightPosition[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    MLReleaseRealList(link, values, count);
    if (!MLGetRealList(link, &values, &count))
        return 0;
    for (int i = 0; i < arg->lightCount; i++)
        arg->lightColor[i] =
            3 * i + 2 < count ? Vec3{values[3 * i], values[3 * i + 1], values[3 * i + 2]} : WHITE;
    MLReleaseRealList(link, values, count);

    if (readTriple(link, &arg->ambient) != 1 || readTriple(link, &arg->boxRatios) != 1)
        return 0;
    return MLGetDouble(link, &arg->pointSize) && MLGetDouble(link, &arg->tubeSize) &&
           MLGetDouble(link, &arg->tubeAngle) && MLGetInteger(link, &arg->shading) &&
           MLGetInteger(link, &arg->tubeSegments) && MLGetInteger(link, &arg->grayBackground);
}

static void applyShow3DArg(const Show3DArg *arg)
{
    boundingBoxMin = arg->plotRange[0];
    boundingBoxMax = arg->plotRange[1];
    ViewPoint = arg->viewPoint;
    ViewVertical = arg->viewVertical;
    lightCount = arg->lightCount;
    for (int i = 0; i < arg->lightCount; i++) {
        lightPosition[i] = arg->lightPosition[i];
        lightColor[i] = arg->lightColor[i];
    }
    AmbientLight = arg->ambient;
    BoxRatios = arg->boxRatios;
    pointSphereSize = arg->pointSize;
    lineTubeSize = arg->tubeSize;
    setTubeAngle(arg->tubeAngle);
    switch (arg->shading) {
    case 1:
        smoothShading = 1;
        wireFrame = 0;
        break;
    case 2:
        smoothShading = 0;
        wireFrame = 0;
        break;
    case 3:
        smoothShading = 0;
        wireFrame = 1;
        break;
    default:
        break;
    }
    // A ring needs three sides; far more only costs memory and time.
    tubeSegments = arg->tubeSegments < MIN_TUBE_SEGMENTS   ? MIN_TUBE_SEGMENTS
                   : arg->tubeSegments > MAX_TUBE_SEGMENTS ? MAX_TUBE_SEGMENTS
                                                           : arg->tubeSegments;
    blackBackground = arg->grayBackground == 0;
    applyBackground(blackBackground);
}

// ---------------------------------------------------------------------------
// Primitives

struct DrawingState {
    Vec3 surfaceColor;
    Vec3 lineColor;
    double pointSize;
};

// Vertices already stored during this transfer, by their exact coordinates.
// A surface sent as separate polygons repeats each vertex several times; the
// octree would find the same index again (an exact duplicate is always found
// on its own path), only more slowly. Valid for one transfer: the pool only
// grows while the primitives are read.
enum { VERTEX_CACHE_BITS = 14, VERTEX_CACHE_SIZE = 1 << VERTEX_CACHE_BITS };
struct CachedVertex {
    double x, y, z;
    int index;
    unsigned generation;
};
static CachedVertex vertexCache[VERTEX_CACHE_SIZE];
static unsigned cacheGeneration = 1;

static int cachedPoint(double x, double y, double z)
{
    uint64_t bits[3];
    memcpy(&bits[0], &x, 8);
    memcpy(&bits[1], &y, 8);
    memcpy(&bits[2], &z, 8);
    uint64_t h = bits[0] * 0x9E3779B97F4A7C15ULL;
    h = (h ^ bits[1]) * 0x9E3779B97F4A7C15ULL;
    h = (h ^ bits[2]) * 0x9E3779B97F4A7C15ULL;
    CachedVertex *slot = &vertexCache[h >> (64 - VERTEX_CACHE_BITS)];
    if (slot->generation == cacheGeneration && slot->x == x && slot->y == y && slot->z == z)
        return slot->index;
    int index = addPoint(x, y, z);
    *slot = {x, y, z, index, cacheGeneration};
    return index;
}

// Reads the vertices of a Polygon or Line (the List head not yet read) into
// indices, which holds room for capacity entries; a list of more vertices
// than that is consumed and adds nothing. Returns the number of indices, or
// -1 when the link failed.
static int readVertices(MLINK link, int *indices, int capacity, int n)
{
    if (n > capacity)
        return skipExpressions(link, n) ? 0 : -1;
    int k = 0;
    for (int i = 0; i < n; i++) {
        double *values;
        long count;
        if (!MLGetRealList(link, &values, &count))
            return -1;
        if (count == 3)
            indices[k++] = cachedPoint(values[0], values[1], values[2]);
        MLReleaseRealList(link, values, count);
    }
    return k;
}

static int readPolygon(MLINK link, int nargs, const DrawingState *state)
{
    static int buffer[MAX_POLYGON_VERTICES];
    long n;
    if (nargs < 1)
        return 1;
    if (!MLCheckFunction(link, "List", &n))
        return 0;
    int k = readVertices(link, buffer, MAX_POLYGON_VERTICES, n);
    if (k < 0)
        return 0;
    if (k >= 1)
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, buffer, k, state->surfaceColor.x,
                                   state->surfaceColor.y, state->surfaceColor.z);
    return skipExpressions(link, nargs - 1);
}

static int readLine(MLINK link, int nargs, const DrawingState *state)
{
    long n;
    if (nargs < 1)
        return 1;
    if (!MLCheckFunction(link, "List", &n))
        return 0;
    int *indices = (int *)malloc(((size_t)n + 1) * sizeof(int));
    int k = readVertices(link, indices, indices ? n : 0, n);
    if (k >= 1)
        lineList = addPrimitive(lineList, PRIM_LINE, indices, k, state->lineColor.x,
                                state->lineColor.y, state->lineColor.z);
    free(indices);
    return k >= 0 && skipExpressions(link, nargs - 1);
}

static int readPoint(MLINK link, int nargs, const DrawingState *state)
{
    if (nargs < 1)
        return 1;
    Vec3 p;
    int got = readTriple(link, &p);
    if (got < 0)
        return 0;
    if (got) {
        ScenePoint *point = (ScenePoint *)calloc(1, sizeof *point);
        if (point) {
            point->color = state->lineColor;
            point->size = state->pointSize;
            point->pointIndex = addPoint(p.x, p.y, p.z);
            point->next = pointList;
            pointList = point;
        }
    }
    return skipExpressions(link, nargs - 1);
}

// RGBColor[r, g, b] (an alpha value or more is read and dropped); fewer than
// three components leave the colour as it was.
static int readColor(MLINK link, int nargs, Vec3 *color)
{
    if (nargs < 3)
        return skipExpressions(link, nargs);
    double r, g, b;
    if (!MLGetDouble(link, &r) || !MLGetDouble(link, &g) || !MLGetDouble(link, &b))
        return 0;
    *color = {r, g, b};
    return skipExpressions(link, nargs - 3);
}

static int readSurfaceColor(MLINK link, int nargs, DrawingState *state)
{
    if (nargs < 1)
        return 1;
    long n;
    if (MLCheckFunction(link, "RGBColor", &n)) {
        if (!readColor(link, n, &state->surfaceColor))
            return 0;
    } else {
        // Not an RGBColor: nothing changes.
        if (!MLClearError(link) || !skipExpressions(link, 1))
            return 0;
    }
    return skipExpressions(link, nargs - 1);
}

static int readCuboid(MLINK link, int nargs, const DrawingState *state)
{
    if (nargs < 1)
        return 1;
    Vec3 c0, c1;
    int got0 = readTriple(link, &c0);
    if (got0 < 0)
        return 0;
    int got1 = 1;
    if (nargs == 2) {
        got1 = readTriple(link, &c1);
        if (got1 < 0)
            return 0;
    } else {
        c1 = {c0.x + 1, c0.y + 1, c0.z + 1};
        if (!skipExpressions(link, nargs - 1))
            return 0;
    }
    if (!got0 || !got1)
        return 1;

    int corner[8] = {
        addPoint(c0.x, c0.y, c0.z), addPoint(c1.x, c0.y, c0.z), addPoint(c1.x, c1.y, c0.z),
        addPoint(c0.x, c1.y, c0.z), addPoint(c0.x, c0.y, c1.z), addPoint(c1.x, c0.y, c1.z),
        addPoint(c1.x, c1.y, c1.z), addPoint(c0.x, c1.y, c1.z),
    };
    static const int faces[6][4] = {{4, 3, 2, 1}, {5, 6, 7, 8}, {1, 2, 6, 5},
                                    {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};
    for (const int *face : faces) {
        int quad[4];  // addPrimitive rewrites its array
        for (int i = 0; i < 4; i++)
            quad[i] = corner[face[i] - 1];
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, quad, 4, state->surfaceColor.x,
                                   state->surfaceColor.y, state->surfaceColor.z);
    }
    return 1;
}

// rows x cols triples make count reals; the product is taken where it
// cannot overflow.
static int tripleCount(int rows, int cols, long count)
{
    return count % 3 == 0 && (long long)rows * cols == count / 3;
}

static int readMesh(MLINK link, int nargs)
{
    if (nargs < 6)
        return skipExpressions(link, nargs);
    int rows, cols, colorRows, colorCols;
    double *points = nullptr, *colors = nullptr;
    long pointValues = 0, colorValues = 0;
    int ok = MLGetInteger(link, &rows) && MLGetInteger(link, &cols) &&
             MLGetRealList(link, &points, &pointValues);
    int havePoints = ok;
    ok = ok && MLGetInteger(link, &colorRows) && MLGetInteger(link, &colorCols) &&
         MLGetRealList(link, &colors, &colorValues);
    int haveColors = ok;

    if (ok && rows > 0 && cols > 0 && colorRows >= 0 && colorCols >= 0 &&
        tripleCount(rows, cols, pointValues) && tripleCount(colorRows, colorCols, colorValues)) {
        // An uncoloured mesh comes with colour dimensions 0 and no colours.
        int coloured = colorValues > 0;
        meshList = newMesh(meshList, rows, cols, (const Vec3 *)points, &WHITE,
                           coloured ? colorRows : 0, coloured ? colorCols : 0,
                           coloured ? (const Vec3 *)colors : nullptr);
    }
    if (havePoints)
        MLReleaseRealList(link, points, pointValues);
    if (haveColors)
        MLReleaseRealList(link, colors, colorValues);
    return ok && skipExpressions(link, nargs - 6);
}

int readGraphicsPrimitives(MLINK link, int count, int *failed)
{
    DrawingState state = {WHITE, WHITE, 0.001};
    int meshRead = 0;
    for (int i = 0; i < count && !*failed; i++) {
        const char *head;
        int nargs;
        if (!MLGetFunction(link, &head, &nargs)) {
            // Not a head with arguments: it adds nothing.
            if (!MLClearError(link) || !skipExpressions(link, 1))
                *failed = 1;
            continue;
        }
        int ok = 1;
        if (!strcmp(head, "Polygon"))
            ok = readPolygon(link, nargs, &state);
        else if (!strcmp(head, "Line"))
            ok = readLine(link, nargs, &state);
        else if (!strcmp(head, "Point"))
            ok = readPoint(link, nargs, &state);
        else if (!strcmp(head, "RGBColor"))
            ok = readColor(link, nargs, &state.lineColor);
        else if (!strcmp(head, "SurfaceColor"))
            ok = readSurfaceColor(link, nargs, &state);
        else if (!strcmp(head, "PointSize")) {
            if (nargs >= 1)
                ok = MLGetDouble(link, &state.pointSize) && skipExpressions(link, nargs - 1);
        } else if (!strcmp(head, "Cuboid"))
            ok = readCuboid(link, nargs, &state);
        else if (!strcmp(head, "List"))
            readGraphicsPrimitives(link, nargs, failed);
        else if (!strcmp(head, "MeshGraphics3D")) {
            meshRead = 1;
            ok = readMesh(link, nargs);
        } else
            ok = skipExpressions(link, nargs);  // EdgeForm, Thickness, anything else
        MLReleaseSymbol(link, head);
        if (!ok)
            *failed = 1;
    }
    return meshRead;
}

static void putAnswer(MLINK link, int meshRead)
{
    MLPutFunction(link, "List", 4);
    if (meshRead) {
        MLPutFunction(link, "QxMesh3D", 1);
        MLPutInteger(link, meshList ? meshList->id : -1);
    } else {
        MLPutFunction(link, "QxScene3D", 0);
    }
    MLPutFunction(link, "Rule", 2);
    MLPutSymbol(link, "PlotRange");
    MLPutFunction(link, "List", 3);
    double range[3][2] = {{boundingBoxMin.x, boundingBoxMax.x},
                          {boundingBoxMin.y, boundingBoxMax.y},
                          {boundingBoxMin.z, boundingBoxMax.z}};
    for (const double *axis : range)
        MLPutRealList(link, axis, 2);
    MLPutFunction(link, "Rule", 2);
    MLPutSymbol(link, "ViewPoint");
    double viewPoint[3] = {ViewPoint.x, ViewPoint.y, ViewPoint.z};
    MLPutRealList(link, viewPoint, 3);
    MLPutFunction(link, "Rule", 2);
    MLPutSymbol(link, "AmbientLight");
    double ambient[3] = {AmbientLight.x, AmbientLight.y, AmbientLight.z};
    MLPutRealList(link, ambient, 3);
}

void qxPutGraphics3D()
{
    MLINK link = currentLink;
    hideAllDialogs();

    // The whole block up to the primitives' head is read and checked before
    // anything changes, so a bad block leaves the viewer as it was.
    Show3DArg arg;
    long n, count;
    if (!MLCheckFunction(link, "List", &n) || n != SHOW3D_ARG_COUNT ||
        !readShow3DArg(link, &arg) || !MLCheckFunction(link, "List", &count)) {
        if (MLClearError(link))
            putFailed();
        return;
    }

    applyShow3DArg(&arg);
    if (arg.newScene) {
        freeScene();
        if (glContextAvailable && sceneDisplayList >= 0)
            glDeleteLists(sceneDisplayList, 1);
        sceneDisplayList = -1;
    }

    int failed = 0;
    cacheGeneration++;
    int meshRead = readGraphicsPrimitives(link, count, &failed);

    // What was read before a failure is in the scene: show it.
    if (polygonList)
        computeVertexNormals(polygonList);
    rebuildDisplay();

    if (failed) {
        if (MLClearError(link))
            putFailed();
        return;
    }
    putAnswer(link, meshRead);
    MLFlush(link);
}
