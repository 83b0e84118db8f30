// 3Script reader: the plain-text 3D format that Mathematica writes. Adds
// points, lines, polygons and height-field meshes to the scene and sets the
// bounding box, view point, light sources and ambient light.
//
// The format is line oriented: a keyword line, then its data. Every line is
// read whole, however long: a long vertex line is one vertex. Triples after "boundingbox", "viewpoint", "point", "color" and
// "surfacecolor" are free format (they may span line breaks).
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/readers.h"
#include "scene/appearance.h"
#include "scene/vec3.h"
#include "scene/view_geometry.h"

enum {
    KEY_BOUNDINGBOX,
    KEY_VIEWPOINT,
    KEY_LIGHTSOURCES,
    KEY_POINT,
    KEY_LINE,
    KEY_POLYGON,
    KEY_AMBIENT,
    KEY_COLOR,
    KEY_SURFACECOLOR,
    KEY_MESH,
    KEY_COLORMESH,
};

const char *const SCRIPT_KEYWORDS[11] = {
    "boundingbox", "viewpoint", "lightsources", "point", "line",      "polygon",
    "ambient",     "color",     "surfacecolor", "mesh",  "colormesh",
};

// A line may be long, but not unbounded.
static const size_t SCRIPT_MAX_LINE = static_cast<size_t>(1) << 28;

static const size_t SCRIPT_KEYWORD_LENGTHS[11] = {11, 9, 12, 5, 4, 7, 7, 5, 12, 4, 9};

int findScriptKeyword(const char *line)
{
    // Every keyword begins with a lower-case letter: most data lines are
    // numbers and need no comparison.
    if (*line < 'a' || *line > 'z')
        return -1;
    // From the end, so that "colormesh" wins over "color".
    for (int k = 10; k >= 0; k--) {
        if (strncmp(line, SCRIPT_KEYWORDS[k], SCRIPT_KEYWORD_LENGTHS[k]) == 0)
            return k;
    }
    return -1;
}

// Factors the 1-based n by n matrix a in place (Gaussian elimination with
// partial pivoting, multipliers stored negated). Returns 1 at a zero pivot.
static int luDecompose(int n, double a[5][5], int *pivots, int *info)
{
    *info = 0;
    for (int k = 1; k < n; k++) {
        int l = k;
        for (int i = k + 1; i <= n; i++) {
            if (fabs(a[i][k]) > fabs(a[l][k]))
                l = i;
        }
        pivots[k] = l;
        if (a[l][k] == 0.0) {
            *info = k;
            return 1;
        }
        if (l != k) {
            double t = a[l][k];
            a[l][k] = a[k][k];
            a[k][k] = t;
        }
        double t = -1.0 / a[k][k];
        for (int i = k + 1; i <= n; i++)
            a[i][k] *= t;
        for (int j = k + 1; j <= n; j++) {
            double s = a[l][j];
            if (l != k) {
                a[l][j] = a[k][j];
                a[k][j] = s;
            }
            for (int i = k + 1; i <= n; i++)
                a[i][j] += s * a[i][k];
        }
    }
    pivots[n] = n;
    if (a[n][n] == 0.0) {
        *info = n;
        return 1;
    }
    return 0;
}

// Solves a x = b in place with the factors of luDecompose.
static void luSolve(int n, double a[5][5], double *b, const int *pivots)
{
    for (int k = 1; k < n; k++) {
        int l = pivots[k];
        double t = b[l];
        if (l != k) {
            b[l] = b[k];
            b[k] = t;
        }
        for (int i = k + 1; i <= n; i++)
            b[i] += t * a[i][k];
    }
    for (int k = n; k >= 1; k--) {
        b[k] /= a[k][k];
        double t = -b[k];
        for (int i = 1; i < k; i++)
            b[i] += t * a[i][k];
    }
}

static Vec3 normalized(Vec3 v)
{
    vnormalizeDividing(&v);
    return v;
}

// Light positions come in the viewer's frame; the scene needs them in its
// own coordinates: invert the look-at transform of the file's view.
void lightsToObjectSpace(const Vec3 *viewPoint, const Vec3 *viewVertical, const Vec3 *center)
{
    Vec3 e = *viewPoint;
    Vec3 f = normalized({e.x - center->x, e.y - center->y, e.z - center->z});
    Vec3 u = normalized(*viewVertical);
    Vec3 s = normalized(vcross(u, f));
    Vec3 up = normalized(vcross(f, s));
    Vec3 w = {-0.5 * e.x, -0.5 * e.y, -0.5 * e.z};

    double m[5][5] = {};
    const Vec3 rows[3] = {s, up, f};
    for (int i = 0; i < 3; i++) {
        m[i + 1][1] = rows[i].x;
        m[i + 1][2] = rows[i].y;
        m[i + 1][3] = rows[i].z;
        m[i + 1][4] = vdot(rows[i], w);
    }
    m[4][4] = 1.0;
    int pivots[5];
    int info;
    if (luDecompose(4, m, pivots, &info))
        return;  // view vertical along the viewing direction: no frame
    for (int i = 0; i < lightCount && i < MAX_LIGHTS; i++) {
        double b[5] = {0, lightPosition[i].x, lightPosition[i].y, lightPosition[i].z, 1.0};
        luSolve(4, m, b, pivots);
        lightPosition[i] = {b[1], b[2], b[3]};
    }
}

static int isBlankLine(const char *s)
{
    for (; *s; s++) {
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\v' && *s != '\f')
            return 0;
    }
    return 1;
}

// Three free-format numbers; all or nothing. On success the white space after
// the third is consumed too. line, when given, is set to the line of the
// first number, or of what stood where a number was expected.
static int scanTriple(TextReader *r, Vec3 *out, long *line = nullptr)
{
    double v[3];
    for (int i = 0; i < 3; i++) {
        int read = scanFreeDouble(r, &v[i]);
        if (line && (i == 0 || !read))
            *line = r->line;
        if (!read)
            return 0;
    }
    *out = {v[0], v[1], v[2]};
    return 1;
}

// Returns 1 when the three numbers were read; line as for scanTriple.
static int readFreeTriple(TextReader *r, Vec3 *target, const char *what, long *line = nullptr)
{
    long at = r->line;
    if (scanTriple(r, target, &at)) {
        if (line)
            *line = at;
        return 1;
    }
    reportProblem(r, at, "three numbers expected for %s", what);
    return 0;
}

struct ScriptState {
    TextReader r;
    char *line;       // the current line, in the reader's buffer: valid until the next read
    long lineNumber;  // of the current line
    int lineEnded;    // the current line had its line feed (the file's last may not)
    int haveLine;     // line is still to be handled
    Vec3 lineColor;
    Vec3 surfaceColor;
    IntBuffer indices;

    FormatLook look;  // at the file's start, for another format
};

// The next whole line (without its line feed) in st->line; 0 at the end of
// the file.
static int nextLine(ScriptState *st)
{
    st->lineNumber = st->r.line;
    size_t length;
    long long before = st->r.consumed;
    st->line = readWholeLine(&st->r, &length, SCRIPT_MAX_LINE);
    st->lineEnded = st->r.consumed > before + static_cast<long long>(length);
    if (st->line && st->look.looking)
        lookAtFormatLine(&st->look, st->line);
    return st->line != nullptr;
}

// "line" and "polygon": one vertex per line until the next keyword line
// (kept for the main loop) or the end of the file.
static void readVertexBlock(ScriptState *st, int type)
{
    st->indices.count = 0;
    int outOfMemory = 0;
    while (nextLine(st)) {
        if (findScriptKeyword(st->line) >= 0) {
            st->haveLine = 1;
            break;
        }
        double v[3];
        if (parseDoubles(st->line, v, 3) == 3) {
            if (!outOfMemory && pushInt(&st->indices, addPoint(v[0], v[1], v[2])))
                outOfMemory = 1;
        } else if (!isBlankLine(st->line)) {
            reportProblem(&st->r, st->lineNumber, "vertex line without three numbers skipped");
        }
    }
    if (outOfMemory) {
        reportProblem(&st->r, st->lineNumber, "out of memory: %s dropped",
                      type == PRIM_LINE ? "line" : "polygon");
        return;
    }
    int n = static_cast<int>(st->indices.count);
    if (n <= 0)
        return;
    if (type == PRIM_LINE)
        lineList = addPrimitive(lineList, PRIM_LINE, st->indices.data, n, st->lineColor.x,
                                st->lineColor.y, st->lineColor.z);
    else
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, st->indices.data, n,
                                   st->surfaceColor.x, st->surfaceColor.y, st->surfaceColor.z);
}

// "lightsources": pairs of position and colour lines; the block replaces the
// light table.
static void readLightBlock(ScriptState *st)
{
    int count = 0;
    while (count < MAX_LIGHTS) {
        if (!nextLine(st))
            break;
        if (findScriptKeyword(st->line) >= 0) {
            st->haveLine = 1;
            break;
        }
        long positionLine = st->lineNumber;
        // The position line is gone once the colour line is read.
        double position[3];
        int positionRead = parseDoubles(st->line, position, 3) == 3;
        if (!nextLine(st)) {
            reportProblem(&st->r, positionLine, "file ends inside a light source");
            break;
        }
        if (findScriptKeyword(st->line) >= 0) {
            reportProblem(&st->r, st->lineNumber, "light source without a colour dropped");
            st->haveLine = 1;
            break;
        }
        // A light without a usable position is left out whole: its slot
        // holds an earlier light's position, already in the scene's frame.
        if (!positionRead) {
            reportProblem(&st->r, positionLine,
                          "three numbers expected for a light position: light dropped");
            continue;
        }
        if (!pointDrawable({position[0], position[1], position[2]})) {
            reportProblem(&st->r, positionLine,
                          "a light position beyond what can be drawn: light dropped");
            continue;
        }
        lightPosition[count] = {position[0], position[1], position[2]};
        double v[3];
        if (parseDoubles(st->line, v, 3) == 3)
            lightColor[count] = {v[0], v[1], v[2]};
        else
            reportProblem(&st->r, st->lineNumber, "three numbers expected for a light colour");
        count++;
    }
    lightCount = count;
    const Vec3 center = {0.5, 0.5, 0.5};
    lightsToObjectSpace(&ViewPoint, &ViewVertical, &center);
}

// Reads the next counted data line of a mesh (heights or colours): comment
// lines and lines that are empty once cut at their last "%" do not count; a
// blank line counts (its line feed is its content), except a last one
// without a line feed.
// Returns a pointer to the data, or null at the end of the file.
static const char *nextMeshDataLine(ScriptState *st)
{
    for (;;) {
        if (!nextLine(st))
            return nullptr;
        char *p = st->line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '%')
            continue;
        char *cut = strrchr(p, '%');
        if (cut)
            *cut = 0;
        if (*p || (!cut && st->lineEnded))
            return p;
    }
}

static int parseDimension(const char **s, int *value)
{
    char *end;
    long v = strtol(*s, &end, 10);
    if (end == *s || v < INT_MIN || v > INT_MAX)
        return 0;
    *value = static_cast<int>(v);
    *s = end;
    return 1;
}

// "mesh" and "colormesh": the dimensions on the keyword line, then the
// heights of a grid spanning the current bounding box, then (colormesh) one
// colour per cell.
static void readMeshBlock(ScriptState *st, int withColors)
{
    long keyLine = st->lineNumber;
    const char *p = st->line;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
        p++;
    int rows = 0, cols = 0;
    if (!parseDimension(&p, &rows) || !parseDimension(&p, &cols)) {
        reportProblem(&st->r, keyLine, "mesh without two dimensions skipped");
        return;
    }
    if (rows < 2 || cols < 2) {
        reportProblem(&st->r, keyLine,
                      "mesh of %d x %d skipped: both dimensions must be at least 2", rows, cols);
        return;
    }
    long long grid = static_cast<long long>(rows) * cols;
    long long cells = withColors ? static_cast<long long>(rows - 1) * (cols - 1) : 0;
    // Every counted line takes at least one byte of the file.
    if (grid > INT_MAX / static_cast<long long>(sizeof(Vec3)) ||
        grid + cells > remainingBytes(&st->r)) {
        reportProblem(&st->r, keyLine, "mesh of %d x %d skipped: larger than the file holds", rows,
                      cols);
        return;
    }
    Vec3 *points = static_cast<Vec3 *>(calloc(static_cast<size_t>(grid), sizeof(Vec3)));
    Vec3 *colors =
        withColors ? static_cast<Vec3 *>(calloc(
                         static_cast<size_t>(cells) ? static_cast<size_t>(cells) : 1, sizeof(Vec3)))
                   : nullptr;
    if (!points || (withColors && !colors)) {
        free(points);
        free(colors);
        reportProblem(&st->r, keyLine, "out of memory: mesh of %d x %d skipped", rows, cols);
        return;
    }
    double dx = (boundingBoxMax.x - boundingBoxMin.x) / (rows - 1);
    double dy = (boundingBoxMax.y - boundingBoxMin.y) / (cols - 1);
    for (long long j = 0; j < grid; j++) {
        const char *data = nextMeshDataLine(st);
        if (!data) {
            reportProblem(&st->r, keyLine, "file ends after %lld of %lld heights: mesh dropped", j,
                          grid);
            free(points);
            free(colors);
            return;
        }
        double z = 0.0;
        if (!parseFiniteDouble(data, &z, nullptr)) {
            z = 0.0;
            if (!isBlankLine(data))
                reportProblem(&st->r, st->lineNumber, "height is not a number: 0 taken");
        }
        points[j] = {boundingBoxMin.x + static_cast<double>(j / cols) * dx,
                     boundingBoxMin.y + static_cast<double>(j % cols) * dy, z};
    }
    for (long long k = 0; k < cells; k++) {
        const char *data = nextMeshDataLine(st);
        if (!data) {
            reportProblem(&st->r, keyLine,
                          "file ends after %lld of %lld cell colours: mesh dropped", k, cells);
            free(points);
            free(colors);
            return;
        }
        double v[3] = {0, 0, 0};
        if (parseDoubles(data, v, 3) < 3 && !isBlankLine(data))
            reportProblem(&st->r, st->lineNumber, "cell colour without three numbers");
        colors[k] = {v[0], v[1], v[2]};
    }
    Mesh *head = newMesh(meshList, rows, cols, points, &st->surfaceColor, withColors ? rows - 1 : 0,
                         withColors ? cols - 1 : 0, colors);
    if (head == meshList)
        reportProblem(&st->r, keyLine, "mesh of %d x %d could not be stored", rows, cols);
    meshList = head;
    free(points);
    free(colors);
}

// Reads the opened text and closes it.
static int read3ScriptText(const TextReader &opened)
{
    ScriptState st = {};
    st.r = opened;
    st.look = {1, 0, nullptr};
    st.lineColor = {1, 1, 1};
    st.surfaceColor = {1, 1, 1};

    for (;;) {
        if (!st.haveLine && !nextLine(&st))
            break;
        st.haveLine = 0;
        switch (findScriptKeyword(st.line)) {
        case KEY_BOUNDINGBOX: {
            // Taken whole or not at all.
            long loLine = st.r.line, hiLine = st.r.line;
            Vec3 lo, hi;
            if (!readFreeTriple(&st.r, &lo, "the box minimum", &loLine) ||
                !readFreeTriple(&st.r, &hi, "the box maximum", &hiLine))
                break;
            if (plotRangeUsable(lo, hi)) {
                boundingBoxMin = lo;
                boundingBoxMax = hi;
                boxCenter = boundsCentre();
                measureBox();
            } else {
                reportProblem(&st.r, pointDrawable(lo) ? hiLine : loLine,
                              "a box beyond what can be drawn ignored");
            }
            break;
        }
        case KEY_VIEWPOINT: {
            long line = st.r.line;
            Vec3 p;
            if (!readFreeTriple(&st.r, &p, "the view point", &line))
                break;
            if (viewPointUsable(p))
                ViewPoint = p;
            else
                reportProblem(&st.r, line,
                              "a view point the camera cannot stand at ignored: it is at the "
                              "box's centre or beyond what can be drawn");
            break;
        }
        case KEY_LIGHTSOURCES:
            readLightBlock(&st);
            break;
        case KEY_POINT: {
            Vec3 p;
            long line = st.r.line;
            if (!scanTriple(&st.r, &p)) {
                reportProblem(&st.r, line, "point without three numbers skipped");
                break;
            }
            ScenePoint *point = static_cast<ScenePoint *>(malloc(sizeof(ScenePoint)));
            if (!point) {
                reportProblem(&st.r, line, "out of memory: point skipped");
                break;
            }
            point->color = st.lineColor;
            point->size = 0.001;
            point->pointIndex = addPoint(p.x, p.y, p.z);
            point->next = pointList;
            pointList = point;
            break;
        }
        case KEY_LINE:
            readVertexBlock(&st, PRIM_LINE);
            break;
        case KEY_POLYGON:
            readVertexBlock(&st, PRIM_POLYGON);
            break;
        case KEY_AMBIENT: {
            long keyLine = st.lineNumber;
            if (nextLine(&st)) {
                double v[3];
                if (findScriptKeyword(st.line) >= 0) {
                    reportProblem(&st.r, keyLine, "ambient light without numbers");
                    st.haveLine = 1;  // the next keyword is not the ambient light's data
                } else if (parseDoubles(st.line, v, 3) == 3)
                    AmbientLight = {v[0], v[1], v[2]};
                else
                    reportProblem(&st.r, st.lineNumber,
                                  "three numbers expected for the ambient light");
            } else {
                reportProblem(&st.r, keyLine, "file ends before the ambient light");
            }
            break;
        }
        case KEY_COLOR:
            readFreeTriple(&st.r, &st.lineColor, "a colour");
            break;
        case KEY_SURFACECOLOR:
            readFreeTriple(&st.r, &st.surfaceColor, "a surface colour");
            break;
        case KEY_MESH:
            readMeshBlock(&st, 0);
            break;
        case KEY_COLORMESH:
            readMeshBlock(&st, 1);
            break;
        default:
            break;  // not a keyword line
        }
    }
    freeIntBuffer(&st.indices);
    endFormatLook(&st.look, "3Script");
    closeTextReader(&st.r);
    return 0;
}

int read3ScriptFile(FILE *file, const char *name)
{
    TextReader r;
    if (openTextReader(&r, file, name))
        return 1;
    return read3ScriptText(r);
}

int read3Script(const char *path)
{
    const char *problem;
    return read3ScriptFile(openInputFile(path, &problem), path);
}

int read3ScriptBytes(const char *name, const char *data, size_t size)
{
    TextReader r;
    if (openTextReaderBytes(&r, name, data, size))
        return 1;
    return read3ScriptText(r);
}
