// DXF reader: the POINT, POLYLINE (with its VERTEX entities) and 3DFACE
// entities of an ASCII DXF file become white points, lines and polygons.
//
// A forgiving line scanner rather than a full parser: an entity is known by
// its exact name on the line after a group code 0, and the entities drawn are
// read as code and value pairs, only the codes needed used; every other
// entity is passed over whole. Lines are read in pieces of at most 1023
// characters. An entity that the end of the file cuts short, or one with a
// coordinate that is not a number, is reported and dropped.
#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/readers.h"

static const double BOX_START = 3.4028234663852886e38;  // largest float
static const size_t DXF_LINE = 1023;
// The corner buffers of one entity: 10 corners, more for long polylines.
static const size_t DXF_CORNERS = 10;

char *trimLine(char *line) { return cutAndTrimLine(line, "\r\n"); }

enum { ENTITY_NONE, ENTITY_POINT, ENTITY_POLYLINE, ENTITY_FACE };

struct DxfState {
    TextReader r;
    char line[DXF_LINE + 1];
    long lineNumber;  // of the line in the buffer
    int atEnd;        // the file has ended (the buffer keeps the last line)
    int badValue;     // the entity being read holds a coordinate that is no number
    int reuseLine;    // the line in the buffer is an entity name still to be read
    Vec3 *corners;
    size_t cornerCapacity;
    IntBuffer indices;
    Vec3 boxMin, boxMax;
    FormatLook look;  // at the file's start, for an OFF file
};

// Reads lines until one is not empty once trimmed. Returns 0 at the end of
// the file, the buffer then keeps the last line read.
static int dxfNextLine(DxfState *st)
{
    for (;;) {
        long number = st->r.line;
        if (readLinePiece(&st->r, st->line, DXF_LINE) == 0) {
            st->atEnd = 1;
            return 0;
        }
        st->lineNumber = number;
        trimLine(st->line);
        if (st->line[0]) {
            if (st->look.looking)
                lookAtFormatLine(&st->look, st->line);
            return 1;
        }
    }
}

// A group code beyond an int is no code of ours (-1), never one that it
// would wrap round to.
static int lineCode(const DxfState *st)
{
    long code = strtol(st->line, nullptr, 10);
    return code >= INT_MIN && code <= INT_MAX ? static_cast<int>(code) : -1;
}

static double lineValue(DxfState *st)
{
    double v = 0.0;
    if (!parseFiniteDouble(st->line, &v, nullptr)) {
        if (!st->badValue)
            reportProblem(&st->r, st->lineNumber, "coordinate \"%s\" is not a number",
                          shownName(st->line));
        st->badValue = 1;
        return 0.0;
    }
    return v;
}

static int ensureCorners(DxfState *st, size_t n)
{
    if (n <= st->cornerCapacity)
        return 1;
    if (n > static_cast<size_t>(INT_MAX))
        return 0;
    size_t newCap = st->cornerCapacity * 2;
    while (newCap < n)
        newCap *= 2;
    Vec3 *grown = static_cast<Vec3 *>(realloc(st->corners, newCap * sizeof(Vec3)));
    if (!grown)
        return 0;
    memset(grown + st->cornerCapacity, 0, (newCap - st->cornerCapacity) * sizeof(Vec3));
    st->corners = grown;
    st->cornerCapacity = newCap;
    return 1;
}

// 1 when the line is the name exactly, trailing blanks aside.
static int isName(const char *line, const char *name)
{
    size_t n = strlen(name);
    if (strncmp(line, name, n) != 0)
        return 0;
    for (const char *p = line + n; *p; p++)
        if (*p != ' ' && *p != '\t')
            return 0;
    return 1;
}

// 1 when the line is the group code 0, the one in front of an entity name.
static int isZeroCode(const char *line)
{
    const char *p = line;
    if (*p != '0')
        return 0;
    while (*p == '0')
        p++;
    while (*p == ' ' || *p == '\t')
        p++;
    return *p == 0;
}

// The groups of a POINT or 3DFACE, read as code and value pairs up to the
// next group code 0. Returns the corner count, or -1 when the file ends
// inside the entity.
static int readCorners(DxfState *st)
{
    int counter = 0;
    for (;;) {
        if (!dxfNextLine(st))
            return -1;
        if (!isdigit(static_cast<unsigned char>(st->line[0])))
            break;  // out of step: the entity ends here
        int code = lineCode(st);
        if (code == 0)
            break;
        if (!dxfNextLine(st))
            return -1;
        if (code >= 10 && code <= 38) {
            if (code % 10 <= 8) {
                double v = lineValue(st);
                Vec3 *c = &st->corners[code % 10];
                if (code < 20)
                    c->x = v;
                else if (code < 30)
                    c->y = v;
                else
                    c->z = v;
            }
            counter++;
        }
    }
    int count = counter / 3;
    if (count > static_cast<int>(DXF_CORNERS)) {
        reportProblem(&st->r, st->lineNumber, "entity with %d corners: only the first %d read",
                      count, static_cast<int>(DXF_CORNERS));
        count = static_cast<int>(DXF_CORNERS);
    }
    return count;
}

// Passes over code and value pairs up to the next group code 0. Returns 0
// when the file ends first.
static int skipGroups(DxfState *st)
{
    for (;;) {
        if (!dxfNextLine(st))
            return 0;
        if (lineCode(st) == 0)
            return 1;
        if (!dxfNextLine(st))
            return 0;
    }
}

// The VERTEX entities of a POLYLINE up to its SEQEND. Returns the vertex
// count, or -1 when the file ends first. Another entity in place of the
// SEQEND ends the polyline and is left for the main loop to read.
static int readVertices(DxfState *st, Vec3 *vertex)
{
    if (!skipGroups(st))  // the polyline's own groups: flags, elevation
        return -1;
    int count = 0;
    for (;;) {
        if (!dxfNextLine(st))
            return -1;
        if (isName(st->line, "SEQEND"))
            return count;
        if (!isName(st->line, "VERTEX")) {
            st->reuseLine = 1;
            return count;
        }
        for (;;) {
            if (!dxfNextLine(st))
                return -1;
            int code = lineCode(st);
            if (code == 0)
                break;
            if (!dxfNextLine(st))
                return -1;
            if (code >= 10 && code <= 18)
                vertex->x = lineValue(st);
            else if (code >= 20 && code <= 28)
                vertex->y = lineValue(st);
            else if (code >= 30 && code <= 38)
                vertex->z = lineValue(st);
        }
        if (!ensureCorners(st, static_cast<size_t>(count) + 1)) {
            reportProblem(&st->r, st->lineNumber, "out of memory: polyline cut short");
            st->badValue = 1;
        } else {
            st->corners[count++] = *vertex;
        }
    }
}

static int addCorner(DxfState *st, const Vec3 &c)
{
    if (c.x < st->boxMin.x)
        st->boxMin.x = c.x;
    if (c.y < st->boxMin.y)
        st->boxMin.y = c.y;
    if (c.z < st->boxMin.z)
        st->boxMin.z = c.z;
    if (c.x > st->boxMax.x)
        st->boxMax.x = c.x;
    if (c.y > st->boxMax.y)
        st->boxMax.y = c.y;
    if (c.z > st->boxMax.z)
        st->boxMax.z = c.z;
    return addPoint(c.x, c.y, c.z);
}

static int sameCorner(const Vec3 &a, const Vec3 &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Adds what an entity of the given kind read: a point, a line or a polygon.
static void addEntity(DxfState *st, int kind, int count)
{
    if (kind == ENTITY_POINT) {
        ScenePoint *point = static_cast<ScenePoint *>(malloc(sizeof(ScenePoint)));
        if (!point) {
            reportProblem(&st->r, st->lineNumber, "out of memory: point skipped");
            return;
        }
        point->color = {1, 1, 1};
        point->size = 0.001;
        point->pointIndex = addCorner(st, st->corners[0]);
        point->next = pointList;
        pointList = point;
        return;
    }
    if (kind == ENTITY_FACE && count >= 1) {
        if (sameCorner(st->corners[count - 1], st->corners[0]))
            count--;
        else if (count >= 2 && sameCorner(st->corners[count - 1], st->corners[count - 2]))
            count--;
    }
    if (count < 1)
        return;
    st->indices.count = 0;
    for (int k = 0; k < count; k++) {
        if (pushInt(&st->indices, addCorner(st, st->corners[k]))) {
            reportProblem(&st->r, st->lineNumber, "out of memory: entity skipped");
            return;
        }
    }
    if (kind == ENTITY_POLYLINE)
        lineList = addPrimitive(lineList, PRIM_LINE, st->indices.data, count, 1, 1, 1);
    else
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, st->indices.data, count, 1, 1, 1);
}

static const char *entityName(int kind)
{
    return kind == ENTITY_POINT ? "POINT" : kind == ENTITY_POLYLINE ? "POLYLINE" : "3DFACE";
}

// Reads the opened text and closes it.
static int readDXFText(const TextReader &opened)
{
    DxfState st = {};
    st.r = opened;
    st.corners = static_cast<Vec3 *>(calloc(DXF_CORNERS, sizeof(Vec3)));
    if (!st.corners) {
        closeTextReader(&st.r);
        return 1;
    }
    st.cornerCapacity = DXF_CORNERS;
    st.boxMin = {BOX_START, BOX_START, BOX_START};
    st.boxMax = {-BOX_START, -BOX_START, -BOX_START};
    st.look = {1, 0, nullptr};
    Vec3 vertex = {0, 0, 0};

    int inEntities = 0;
    for (;;) {
        int afterZero;
        if (st.reuseLine) {
            st.reuseLine = 0;
            afterZero = 1;
        } else {
            afterZero = isZeroCode(st.line);
            if (!dxfNextLine(&st))
                break;
        }
        if (afterZero && isName(st.line, "EOF"))
            break;
        if (isName(st.line, "ENTITIES")) {
            inEntities = 1;
            continue;
        }
        // An entity is known by its name after group code 0; the groups of
        // any other entity are passed over line by line, and no value in
        // them can stand in that place.
        if (!inEntities || !afterZero)
            continue;
        int kind = ENTITY_NONE;
        if (isName(st.line, "POINT"))
            kind = ENTITY_POINT;
        else if (isName(st.line, "POLYLINE"))
            kind = ENTITY_POLYLINE;
        else if (isName(st.line, "3DFACE"))
            kind = ENTITY_FACE;
        else
            continue;
        long entityLine = st.lineNumber;
        st.badValue = 0;
        int count = kind == ENTITY_POLYLINE ? readVertices(&st, &vertex) : readCorners(&st);
        if (count < 0) {
            reportProblem(&st.r, entityLine, "file ends inside this %s: dropped", entityName(kind));
            break;
        }
        if (st.badValue) {
            reportProblem(&st.r, entityLine, "%s with a coordinate that is no number dropped",
                          entityName(kind));
            continue;
        }
        addEntity(&st, kind, count);
    }

    boundingBoxMin = st.boxMin;
    boundingBoxMax = st.boxMax;
    setReaderDefaults();
    free(st.corners);
    freeIntBuffer(&st.indices);
    endFormatLook(&st.look, "DXF");
    closeTextReader(&st.r);
    return 0;
}

int ReadDXFFile(FILE *file, const char *name)
{
    TextReader r;
    if (openTextReader(&r, file, name))
        return 1;
    return readDXFText(r);
}

int ReadDXF(const char *path)
{
    const char *problem;
    return ReadDXFFile(openInputFile(path, &problem), path);
}

int ReadDXFBytes(const char *name, const char *data, size_t size)
{
    TextReader r;
    if (openTextReaderBytes(&r, name, data, size))
        return 1;
    return readDXFText(r);
}
