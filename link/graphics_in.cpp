// Graphics from Mathematica: QxPutGraphics3D reads the argument block that
// QxShow3D gathers, takes the view, lights and display settings from it,
// reads the primitives into the scene and answers what it made.
//
// The link's gets block until the data arrive, so nothing here waits or
// polls. Every item is looked at before it is read (link_read.cpp), and
// whatever a primitive announces is consumed whole, also when it is not
// used, so the stream stays in step with the peer: a vertex or point that
// is not three reals, a directive value that is no number or an argument of
// another kind is left out, and the rest of the graphic is read. Only a link
// that fails stops the reading; the call is then answered with $Failed when
// the link can still answer (the dispatcher skips the rest of the packet).
#include <GL/gl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "link/graphics_in.h"
#include "link/link.h"
#include "link/link_internal.h"
#include "link/requests.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

static const Vec3 WHITE = {1, 1, 1};

// A real list that must hold three reals: 1 when it did, 0 when it was
// something else (passed over), -1 when the link failed.
static int readTriple(MLINK link, Vec3 *out)
{
    double *values;
    long count;
    int got = readRealList(link, &values, &count);
    if (got <= 0)
        return got;
    int ok = count == 3;
    if (ok)
        *out = {values[0], values[1], values[2]};
    free(values);
    return ok;
}

int readShow3DArg(MLINK link, Show3DArg *arg)
{
    memset(arg, 0, sizeof *arg);
    int n;
    if (readInteger(link, &arg->newScene) != 1)
        return 0;
    if (readListHead(link, &n) != 1 || n != 2)
        return 0;
    if (readTriple(link, &arg->plotRange[0]) != 1 || readTriple(link, &arg->plotRange[1]) != 1 ||
        readTriple(link, &arg->viewPoint) != 1 || readTriple(link, &arg->viewVertical) != 1)
        return 0;

    // Lights: three reals each, as many as the light table holds.
    double *values;
    long count;
    if (readRealList(link, &values, &count) != 1)
        return 0;
    arg->lightCount = count / 3 < MAX_LIGHTS ? static_cast<int>(count / 3) : MAX_LIGHTS;
    for (int i = 0; i < arg->lightCount; i++)
        arg->lightPosition[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    free(values);
    if (readRealList(link, &values, &count) != 1)
        return 0;
    for (int i = 0; i < arg->lightCount; i++)
        arg->lightColor[i] =
            3 * i + 2 < count ? Vec3{values[3 * i], values[3 * i + 1], values[3 * i + 2]} : WHITE;
    free(values);

    if (readTriple(link, &arg->ambient) != 1 || readTriple(link, &arg->boxRatios) != 1)
        return 0;
    return readNumber(link, &arg->pointSize) == 1 && readNumber(link, &arg->tubeSize) == 1 &&
           readNumber(link, &arg->tubeAngle) == 1 && readInteger(link, &arg->shading) == 1 &&
           readInteger(link, &arg->tubeSegments) == 1 &&
           readInteger(link, &arg->grayBackground) == 1;
}

// The view a block asks for can be drawn: a value that overflows the
// drawing or leaves it without a direction (a view point on the point looked
// at, an up direction along the line of sight, a box flattened to nothing)
// would leave every later picture blank, also after a reset. Such a block is
// refused whole, as a malformed one is.
static int viewOfBlockUsable(const Show3DArg *arg)
{
    if (!plotRangeUsable(arg->plotRange[0], arg->plotRange[1]) ||
        !viewPointUsable(arg->viewPoint) ||
        !viewVerticalUsable(arg->viewVertical, arg->viewPoint) || !boxRatiosUsable(arg->boxRatios))
        return 0;
    for (int i = 0; i < arg->lightCount; i++)
        if (!pointDrawable(arg->lightPosition[i]))
            return 0;
    return 1;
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
// on its own path), only more slowly. Valid for one call of
// readGraphicsPrimitives: the pool only grows while the primitives are read.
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

// The rest of a point's List whose first `have` entries were read into c:
// `more` entries follow. 1 when the point is three reals, 0 when it is not
// (all of it read), -1 when the link failed.
static int readCoordinates(MLINK link, int more, double c[3], int have, int good)
{
    for (int j = 0; j < more; j++, have++) {
        double v;
        int got = readNumber(link, &v);
        if (got < 0)
            return -1;
        if (!got)
            good = 0;
        else if (have < 3)
            c[have] = v;
    }
    return good && have == 3;
}

enum { ITEM_FAILED = -1, ITEM_BAD, ITEM_POINT, ITEM_POINTS };

// One element where a point is expected. A List of three reals is a point
// (ITEM_POINT). A List whose first element is a List is a list of points
// (ITEM_POINTS), as newer Mathematica versions send several polygons, lines
// or points in one primitive: its head and first element are read, the
// first point goes to *p with *firstGood telling whether it is three reals,
// and *rest elements are left to the caller. Anything else (a number, a
// symbol, a point of other than three reals or with a coordinate that is no
// number, such as Sqrt[2.]) is read whole and left out (ITEM_BAD).
static int readPointItem(MLINK link, Vec3 *p, int *rest, int *firstGood)
{
    int m;
    int list = readListHead(link, &m);
    if (list <= 0)
        return list < 0 ? ITEM_FAILED : ITEM_BAD;
    if (m < 1)
        return ITEM_BAD;
    double c[3] = {0, 0, 0};
    int type = MLGetNext(link);
    if (type == MLTKFUNC) {
        // The first element decides: a List makes this a list of points.
        int n;
        int inner = listOfType(link, type, &n);
        if (inner < 0)
            return ITEM_FAILED;
        if (inner == 0)  // a coordinate such as Sqrt[2.]: this point is left out
            return passOverItems(link, m - 1) ? ITEM_BAD : ITEM_FAILED;
        int good = readCoordinates(link, n, c, 0, 1);
        if (good < 0)
            return ITEM_FAILED;
        *firstGood = good;
        *p = {c[0], c[1], c[2]};
        *rest = m - 1;
        return ITEM_POINTS;
    }
    int first = numberOfType(link, type, &c[0]);
    if (first < 0)
        return ITEM_FAILED;
    int good = readCoordinates(link, m - 1, c, 1, first);
    if (good < 0)
        return ITEM_FAILED;
    *p = {c[0], c[1], c[2]};
    return good ? ITEM_POINT : ITEM_BAD;
}

// The vertex indices of one polygon or line being collected. A polygon's
// go to a fixed buffer; one announced with more vertices than that is read
// and adds nothing, not even its points.
struct VertexRun {
    int type;
    int *indices;
    int capacity;
    int count;
    int started;
    int tooMany;
    Vec3 color;
};

static void runAdd(VertexRun *run, const Vec3 &p)
{
    if (run->tooMany)
        return;
    if (run->count < run->capacity)
        run->indices[run->count++] = cachedPoint(p.x, p.y, p.z);
    else
        run->tooMany = 1;
}

// Adds the collected polygon or line (when it has a vertex) and starts the
// next run empty.
static void runEnd(VertexRun *run)
{
    if (run->count >= 1 && !run->tooMany) {
        if (run->type == PRIM_POLYGON)
            polygonList = addPrimitive(polygonList, PRIM_POLYGON, run->indices, run->count,
                                       run->color.x, run->color.y, run->color.z);
        else
            lineList = addPrimitive(lineList, PRIM_LINE, run->indices, run->count, run->color.x,
                                    run->color.y, run->color.z);
    }
    if (run->type == PRIM_LINE) {
        free(run->indices);
        run->indices = nullptr;
        run->capacity = 0;
    }
    run->count = 0;
    run->started = 0;
    run->tooMany = 0;
}

// Starts a run of at most n vertices: a line's array is allocated for them.
static void runStart(VertexRun *run, int n)
{
    if (run->started)
        return;
    run->started = 1;
    if (run->type == PRIM_LINE) {
        run->indices = static_cast<int *>(malloc((static_cast<size_t>(n) + 1) * sizeof(int)));
        run->capacity = run->indices ? n : 0;
    }
    run->tooMany = n > run->capacity;
}

// One element that must be a single point (a vertex, a Cuboid corner): 1
// when it is three reals, 0 when not (read whole, a list of points too), -1
// when the link failed.
static int readSinglePoint(MLINK link, Vec3 *p)
{
    int rest = 0, firstGood = 0;
    int item = readPointItem(link, p, &rest, &firstGood);
    if (item == ITEM_FAILED || (item == ITEM_POINTS && !passOverItems(link, rest)))
        return -1;
    return item == ITEM_POINT;
}

// The rest of a list of points whose first point was read: more elements.
// Deeper lists are read whole and left out. 0 when the link failed.
static int readRunPoints(MLINK link, int more, VertexRun *run)
{
    for (int i = 0; i < more; i++) {
        Vec3 p;
        int got = readSinglePoint(link, &p);
        if (got < 0)
            return 0;
        if (got)
            runAdd(run, p);
    }
    return 1;
}

// The vertex argument of a Polygon or Line: a list of points makes one
// primitive, a list of lists of points one primitive per inner list.
// Vertices that are not three reals are left out. 0 when the link failed.
static int readVertexLists(MLINK link, int type, const Vec3 &color)
{
    static int buffer[MAX_POLYGON_VERTICES];
    int n;
    int list = readListHead(link, &n);
    if (list <= 0)
        return list == 0;
    VertexRun run = {type, nullptr, 0, 0, 0, 0, color};
    if (type == PRIM_POLYGON) {
        run.indices = buffer;
        run.capacity = MAX_POLYGON_VERTICES;
    }
    int ok = 1;
    for (int i = 0; i < n && ok; i++) {
        Vec3 p;
        int rest = 0, firstGood = 0;
        int item = readPointItem(link, &p, &rest, &firstGood);
        if (item == ITEM_FAILED) {
            ok = 0;
        } else if (item == ITEM_POINT) {
            runStart(&run, n - i);
            runAdd(&run, p);
        } else if (item == ITEM_POINTS) {
            // Points before an inner list (not sent so) stay a primitive of
            // their own.
            runEnd(&run);
            runStart(&run, rest + 1);
            if (firstGood)
                runAdd(&run, p);
            ok = readRunPoints(link, rest, &run);
            runEnd(&run);
        }
    }
    runEnd(&run);
    return ok;
}

static int readPolygon(MLINK link, int nargs, const DrawingState *state)
{
    if (nargs < 1)
        return 1;
    return readVertexLists(link, PRIM_POLYGON, state->surfaceColor) &&
           passOverItems(link, nargs - 1);
}

static int readLine(MLINK link, int nargs, const DrawingState *state)
{
    if (nargs < 1)
        return 1;
    return readVertexLists(link, PRIM_LINE, state->lineColor) && passOverItems(link, nargs - 1);
}

static void addScenePoint(const Vec3 &p, const DrawingState *state)
{
    ScenePoint *point = static_cast<ScenePoint *>(calloc(1, sizeof *point));
    if (point) {
        point->color = state->lineColor;
        point->size = state->pointSize;
        point->pointIndex = addPoint(p.x, p.y, p.z);
        point->next = pointList;
        pointList = point;
    }
}

// Point[{x, y, z}], or Point[{{x, y, z}, ...}] for several points.
static int readPoint(MLINK link, int nargs, const DrawingState *state)
{
    if (nargs < 1)
        return 1;
    Vec3 p;
    int rest = 0, firstGood = 0;
    int item = readPointItem(link, &p, &rest, &firstGood);
    if (item == ITEM_FAILED)
        return 0;
    if (item == ITEM_POINT)
        addScenePoint(p, state);
    if (item == ITEM_POINTS) {
        if (firstGood)
            addScenePoint(p, state);
        for (int i = 0; i < rest; i++) {
            int got = readSinglePoint(link, &p);
            if (got < 0)
                return 0;
            if (got)
                addScenePoint(p, state);
        }
    }
    return passOverItems(link, nargs - 1);
}

// RGBColor[r, g, b] (an alpha value or more is read and dropped); fewer than
// three components, or one that is no number, leave the colour as it was.
static int readColor(MLINK link, int nargs, Vec3 *color)
{
    if (nargs < 3)
        return passOverItems(link, nargs);
    double rgb[3];
    int good = 1;
    for (int i = 0; i < 3; i++) {
        int got = readNumber(link, &rgb[i]);
        if (got < 0)
            return 0;
        good = good && got;
    }
    if (good)
        *color = {rgb[0], rgb[1], rgb[2]};
    return passOverItems(link, nargs - 3);
}

static int readSurfaceColor(MLINK link, int nargs, DrawingState *state)
{
    if (nargs < 1)
        return 1;
    const char *head;
    int n;
    int got = readFunction(link, &head, &n);
    if (got < 0)
        return 0;
    if (got) {
        // Not an RGBColor: nothing changes.
        int ok = head && !strcmp(head, "RGBColor") ? readColor(link, n, &state->surfaceColor)
                                                   : passOverItems(link, n);
        if (head)
            kitReleaseSymbol(link, head);
        if (!ok)
            return 0;
    }
    return passOverItems(link, nargs - 1);
}

static int readCuboid(MLINK link, int nargs, const DrawingState *state)
{
    if (nargs < 1)
        return 1;
    Vec3 c0, c1;
    int got0 = readSinglePoint(link, &c0);
    if (got0 < 0)
        return 0;
    int got1 = 1;
    if (nargs == 2) {
        got1 = readSinglePoint(link, &c1);
        if (got1 < 0)
            return 0;
    } else {
        c1 = {c0.x + 1, c0.y + 1, c0.z + 1};
        if (!passOverItems(link, nargs - 1))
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
    return count % 3 == 0 && static_cast<long long>(rows) * cols == count / 3;
}

// MeshGraphics3D[rows, cols, points, colour rows, colour columns, colours];
// an argument of another kind makes no mesh. 0 when the link failed.
static int readMesh(MLINK link, int nargs)
{
    if (nargs < 6)
        return passOverItems(link, nargs);
    int rows = 0, cols = 0, colorRows = 0, colorCols = 0;
    double *points = nullptr, *colors = nullptr;
    long pointValues = 0, colorValues = 0;
    int got[6];
    got[0] = readInteger(link, &rows);
    got[1] = got[0] < 0 ? -1 : readInteger(link, &cols);
    got[2] = got[1] < 0 ? -1 : readRealList(link, &points, &pointValues);
    got[3] = got[2] < 0 ? -1 : readInteger(link, &colorRows);
    got[4] = got[3] < 0 ? -1 : readInteger(link, &colorCols);
    got[5] = got[4] < 0 ? -1 : readRealList(link, &colors, &colorValues);
    int all = 1, failed = 0;
    for (int g : got) {
        all = all && g == 1;
        failed = failed || g < 0;
    }

    if (all && rows > 0 && cols > 0 && colorRows >= 0 && colorCols >= 0 &&
        tripleCount(rows, cols, pointValues) && tripleCount(colorRows, colorCols, colorValues)) {
        // An uncoloured mesh comes with colour dimensions 0 and no colours.
        int coloured = colorValues > 0;
        meshList = newMesh(meshList, rows, cols, reinterpret_cast<const Vec3 *>(points), &WHITE,
                           coloured ? colorRows : 0, coloured ? colorCols : 0,
                           coloured ? reinterpret_cast<const Vec3 *>(colors) : nullptr);
    }
    if (got[2] == 1)
        free(points);
    if (got[5] == 1)
        free(colors);
    return !failed && passOverItems(link, nargs - 6);
}

static int readPrimitiveLevel(MLINK link, int count, int *failed)
{
    DrawingState state = {WHITE, WHITE, 0.001};
    int meshRead = 0;
    for (int i = 0; i < count && !*failed; i++) {
        const char *head;
        int nargs;
        int got = readFunction(link, &head, &nargs);
        if (got < 0) {
            *failed = 1;
            break;
        }
        if (got == 0)  // not a head with arguments: it adds nothing
            continue;
        if (!head) {
            if (!passOverItems(link, nargs))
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
            // PointSize[Small] and the like leave the size as it was.
            double size;
            int got = nargs >= 1 ? readNumber(link, &size) : 0;
            if (got > 0)
                state.pointSize = size;
            ok = got >= 0 && passOverItems(link, nargs >= 1 ? nargs - 1 : 0);
        } else if (!strcmp(head, "Cuboid"))
            ok = readCuboid(link, nargs, &state);
        else if (!strcmp(head, "List"))
            readPrimitiveLevel(link, nargs, failed);
        else if (!strcmp(head, "MeshGraphics3D")) {
            meshRead = 1;
            ok = readMesh(link, nargs);
        } else
            ok = passOverItems(link, nargs);  // EdgeForm, Thickness, anything else
        kitReleaseSymbol(link, head);
        if (!ok)
            *failed = 1;
    }
    return meshRead;
}

// $Failed, once a link that failed is usable again (a graphic of the wrong
// form leaves no error to clear).
static void answerFailed(MLINK link)
{
    if (MLError(link) == MLEOK || MLClearError(link))
        putFailed();
}

int readGraphicsPrimitives(MLINK link, int count, int *failed)
{
    cacheGeneration++;
    return readPrimitiveLevel(link, count, failed);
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
    for (double *axis : range)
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
    int n, count;
    if (readListHead(link, &n) != 1 || n != SHOW3D_ARG_COUNT || !readShow3DArg(link, &arg) ||
        !viewOfBlockUsable(&arg) || readListHead(link, &count) != 1) {
        answerFailed(link);
        return;
    }

    applyShow3DArg(&arg);
    if (arg.newScene) {
        freeScene();
        dropSceneLists();
    }

    int failed = 0;
    int meshRead = readGraphicsPrimitives(link, count, &failed);

    // What was read before a failure is in the scene: show it.
    sceneLoaded();
    rebuildDisplay();

    if (failed) {
        answerFailed(link);
        return;
    }
    putAnswer(link, meshRead);
    MLFlush(link);
}
