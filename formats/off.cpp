// OFF reader and writer: a polygon surface as a list of vertices and a list of
// faces that refer to them by number. Lines, points, meshes, colours and
// normals are neither written nor read.
//
// The reader takes one or more blocks (a counts line, the vertices, the
// faces); each block's face numbers count from its own first vertex. Every
// vertex and face stands on a line of its own; numbers are separated by
// blanks, tabs, commas, colons or equals signs; "#" starts a comment.
// Whatever cannot be read is reported and passed over: a vertex without
// three numbers is not stored, and a face that names such a vertex, or one
// outside its block, is skipped.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/readers.h"
#include "formats/scene_writers.h"
#include "scene/appearance.h"

static const double BOX_START = 3.4028234663852886e38;  // largest float
// A face line may be long (a face of many vertices), but not unbounded.
static const size_t OFF_MAX_LINE = static_cast<size_t>(1) << 28;

char *stripOffComment(char *line) { return cutAndTrimLine(line, "#\n"); }

// The next line that holds something once its comment is cut, or null at the
// end of the file. *number gets its line number.
static char *readOffLine(TextReader *r, long *number)
{
    for (;;) {
        *number = r->line;
        size_t length;
        char *line = readWholeLine(r, &length, OFF_MAX_LINE);
        if (!line)
            return nullptr;
        // Same result as stripOffComment without moving the text.
        char *hash = static_cast<char *>(memchr(line, '#', length));
        if (hash)
            *hash = 0;
        while (*line == ' ' || *line == '\t' || *line == '\v' || *line == '\f' || *line == '\r' ||
               *line == '\b')
            line++;
        if (*line)
            return line;
    }
}

static inline int isDelimiter(char c)
{
    return c == ' ' || c == ',' || c == ':' || c == '=' || c == '\n' || c == '\t' || c == '\r' ||
           c == '\v' || c == '\f';
}

// Moves *cursor to the start of the next token; returns 0 when the line ends.
static inline int nextToken(const char **cursor)
{
    const char *p = *cursor;
    while (*p && isDelimiter(*p))
        p++;
    *cursor = p;
    return *p != 0;
}

static inline void skipToken(const char **cursor)
{
    const char *p = *cursor;
    while (*p && !isDelimiter(*p))
        p++;
    *cursor = p;
}

// The next token as a finite double; a token that only begins with a number
// gives that number. Returns 0 when there is no token or no number.
static int tokenDouble(const char **cursor, double *value)
{
    if (!nextToken(cursor))
        return 0;
    int ok = parseFiniteDouble(*cursor, value, nullptr);
    skipToken(cursor);
    return ok;
}

// The next token as an int (as "%d" reads it: "12.7" gives 12).
static int tokenInt(const char **cursor, int *value)
{
    if (!nextToken(cursor))
        return 0;
    char *stop;
    long v = strtol(*cursor, &stop, 10);
    int ok = stop != *cursor && v >= INT_MIN && v <= INT_MAX;
    if (ok)
        *value = static_cast<int>(v);
    skipToken(cursor);
    return ok;
}

// Reads the opened text and closes it.
static int readOFFText(TextReader &r)
{
    long number;
    char *line = readOffLine(&r, &number);
    if (!line || !strstr(line, "OFF")) {
        // What the start looks like names the reader of a file given here
        // by mistake.
        FormatLook look = {1, 0, nullptr};
        while (line) {
            lookAtFormatLine(&look, line);
            line = look.looking ? readOffLine(&r, &number) : nullptr;
        }
        endFormatLook(&look, "OFF");
        closeTextReader(&r);
        return 1;
    }

    Vec3 boxMin = {BOX_START, BOX_START, BOX_START};
    Vec3 boxMax = {-BOX_START, -BOX_START, -BOX_START};
    int *map = nullptr;  // PointPool index per vertex of the block, -1 when not stored
    size_t mapCapacity = 0;
    IntBuffer face = {};

    while ((line = readOffLine(&r, &number)) != nullptr) {
        const char *cursor = line;
        int vertexCount = 0, faceCount = 0;
        tokenInt(&cursor, &vertexCount);
        tokenInt(&cursor, &faceCount);
        // Each vertex and face needs a line of its own: one byte and a line
        // feed at least (the last line may lack its line feed).
        long long room = (remainingBytes(&r) + 1) / 2;
        if (vertexCount < 0 || faceCount < 0 ||
            static_cast<long long>(vertexCount) + faceCount > room) {
            reportProblem(&r, number, "counts %d %d refused (negative or more than the file holds)",
                          vertexCount, faceCount);
            break;
        }
        if (static_cast<size_t>(vertexCount) > mapCapacity) {
            int *grown =
                static_cast<int *>(realloc(map, static_cast<size_t>(vertexCount) * sizeof(int)));
            if (!grown) {
                reportProblem(&r, number, "out of memory for %d vertices", vertexCount);
                break;
            }
            map = grown;
            mapCapacity = static_cast<size_t>(vertexCount);
        }

        int verticesRead = 0;
        int ended = 0;
        for (; verticesRead < vertexCount; verticesRead++) {
            line = readOffLine(&r, &number);
            if (!line) {
                reportProblem(&r, r.line, "file ends after %d of %d vertices", verticesRead,
                              vertexCount);
                ended = 1;
                break;
            }
            cursor = line;
            double x, y, z;
            if (!tokenDouble(&cursor, &x) || !tokenDouble(&cursor, &y) ||
                !tokenDouble(&cursor, &z)) {
                reportProblem(&r, number, "vertex %d without three numbers not stored",
                              verticesRead);
                map[verticesRead] = -1;
                continue;
            }
            if (x < boxMin.x)
                boxMin.x = x;
            if (y < boxMin.y)
                boxMin.y = y;
            if (z < boxMin.z)
                boxMin.z = z;
            if (x > boxMax.x)
                boxMax.x = x;
            if (y > boxMax.y)
                boxMax.y = y;
            if (z > boxMax.z)
                boxMax.z = z;
            map[verticesRead] = addPoint(x, y, z);
        }
        if (ended)
            break;

        for (int f = 0; f < faceCount; f++) {
            line = readOffLine(&r, &number);
            if (!line) {
                reportProblem(&r, r.line, "file ends after %d of %d faces", f, faceCount);
                ended = 1;
                break;
            }
            cursor = line;
            int n = 0;
            if (!tokenInt(&cursor, &n) || n < 0) {
                reportProblem(&r, number, "face without a vertex count skipped");
                continue;
            }
            if (n == 0)
                continue;
            face.count = 0;
            int bad = 0;
            for (int k = 0; k < n && !bad; k++) {
                int v;
                if (!tokenInt(&cursor, &v)) {
                    reportProblem(&r, number, "face with %d vertex numbers of %d skipped", k, n);
                    bad = 1;
                } else if (v < 0 || v >= verticesRead) {
                    reportProblem(&r, number, "face names vertex %d outside its block: skipped", v);
                    bad = 1;
                } else if (map[v] < 0) {
                    reportProblem(&r, number, "face names vertex %d, not stored: skipped", v);
                    bad = 1;
                } else if (pushInt(&face, map[v])) {
                    reportProblem(&r, number, "out of memory: face skipped");
                    bad = 1;
                }
            }
            if (!bad)
                polygonList = addPrimitive(polygonList, PRIM_POLYGON, face.data, n, 1, 1, 1);
        }
        if (ended)
            break;
    }

    boundingBoxMin = boxMin;
    boundingBoxMax = boxMax;
    setReaderDefaults();
    free(map);
    freeIntBuffer(&face);
    closeTextReader(&r);
    return 0;
}

int readOFFFile(FILE *file, const char *name)
{
    TextReader r;
    if (openTextReader(&r, file, name))
        return 1;
    return readOFFText(r);
}

int readOFF(const char *path)
{
    const char *problem;
    return readOFFFile(openInputFile(path, &problem), path);
}

int readOFFBytes(const char *name, const char *data, size_t size)
{
    TextReader r;
    if (openTextReaderBytes(&r, name, data, size))
        return 1;
    return readOFFText(r);
}

// "%d " without the cost of fprintf: face lines are most of a large file.
static void putNumber(FILE *out, int value)
{
    char text[16];
    char *p = text + sizeof text;
    *--p = ' ';
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    fwrite(p, 1, text + sizeof text - p, out);
}

// A face is written only when every number on its line can be read back: at
// least three corners, each a stored vertex of finite coordinates.
static int offFaceWritten(const LinePolyList *p)
{
    if (p->count < 3)
        return 0;
    for (int k = 0; k < p->count; k++) {
        int i = p->indices[k];
        if (i < 0 || i >= pointCount || !isfinite(PointPool[i].x) || !isfinite(PointPool[i].y) ||
            !isfinite(PointPool[i].z))
            return 0;
    }
    return 1;
}

int writeOFF(const char *path)
{
    clearWriteFailure();
    long long faces = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        faces += offFaceWritten(p);
    if (faces == 0) {
        setWriteFailureCause(polygonList ? "no polygon has three finite corners"
                                         : "the scene has no polygons");
        return 1;
    }
    OutputFile file;
    FILE *out = openOutputFile(&file, path);
    if (!out)
        return 1;
    setvbuf(out, nullptr, _IOFBF, 1 << 20);
    fprintf(out, "OFF\n# Off file generated by Quorvex\n");
    fprintf(out, "%d %lld %lld\n", pointCount, faces, 3 * faces);
    // Every vertex keeps its number; one that is not finite (used by no
    // written face) is written as 0 0 0, which a reader can read.
    for (int i = 0; i < pointCount; i++)
        fprintf(out, "%lg %lg %lg\n", num(PointPool[i].x), num(PointPool[i].y),
                num(PointPool[i].z));
    fprintf(out, "# Faces\n");
    for (LinePolyList *p = polygonList; p; p = p->next) {
        if (!offFaceWritten(p))
            continue;
        putNumber(out, p->count);
        for (int k = 0; k < p->count; k++)
            putNumber(out, p->indices[k]);
        putc('\n', out);
    }
    return commitOutputFile(&file) ? 0 : 1;
}
