// Vector Encapsulated PostScript of the current view: one frame is rendered in
// OpenGL feedback mode, which hands back the projected, lit and clipped points,
// lines and polygons in window coordinates, and these are printed farthest
// first (a painter's algorithm) so nearer primitives cover farther ones.
#include <GL/gl.h>
#include <GL/glu.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "scene/scene.h"
#include "scene/version.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

float epsPointSize = 1.0f;

// The feedback buffer never grows beyond this many floats (1 GiB); a frame that
// needs more is refused rather than allocated without bound.
static const size_t FEEDBACK_CAP = static_cast<size_t>(1) << 28;
static const size_t FEEDBACK_START_FACTOR = 64;
static const int FEEDBACK_MIN_POINTS = 4096;

enum { VERTEX_FLOATS = 7 };  // x, y, z, r, g, b, a (GL_3D_COLOR)

static const char *const PROLOGUE[] = {
    "/bd{bind def}bind def /triangle { aload pop   setrgbcolor  aload pop 5 3",
    "roll 4 2 roll 3 2 roll exch moveto lineto lineto closepath fill } bd",
    "/computediff1 { 2 copy sub abs threshold ge {pop pop pop true} { exch 2",
    "index sub abs threshold ge { pop pop true} { sub abs threshold ge } ifelse",
    "} ifelse } bd /computediff3 { 3 copy 0 get 3 1 roll 0 get 3 1 roll 0 get",
    "computediff1 {true} { 3 copy 1 get 3 1 roll 1 get 3 1 roll 1 get",
    "computediff1 {true} { 3 copy 2 get 3 1 roll  2 get 3 1 roll 2 get",
    "computediff1 } ifelse } ifelse } bd /middlecolor { aload pop 4 -1 roll",
    "aload pop 4 -1 roll add 2 div 5 1 roll 3 -1 roll add 2 div 3 1 roll add 2",
    "div 3 1 roll exch 3 array astore } bd /gouraudtriangle { computediff3 { 4",
    "-1 roll aload 7 1 roll 6 -1 roll pop 3 -1 roll pop add 2 div 3 1 roll add",
    "2 div exch 3 -1 roll aload 7 1 roll exch pop 4 -1 roll pop add 2 div 3 1",
    "roll add 2 div exch 3 -1 roll aload 7 1 roll pop 3 -1 roll pop add 2 div 3",
    "1 roll add 2 div exch 7 3 roll 10 -3 roll dup 3 index middlecolor 4 1 roll",
    "2 copy middlecolor 4 1 roll 3 copy pop middlecolor 4 1 roll 13 -1 roll",
    "aload pop 17 index 6 index 15 index 19 index 6 index 17 index 6 array",
    "astore 10 index 10 index 14 index gouraudtriangle 17 index 5 index 17",
    "index 19 index 5 index 19 index 6 array astore 10 index 9 index 13 index",
    "gouraudtriangle 13 index 16 index 5 index 15 index 18 index 5 index 6",
    "array astore 12 index 12 index 9 index gouraudtriangle 17 index 16 index",
    "15 index 19 index 18 index 17 index 6 array astore 10 index 12 index 14",
    "index gouraudtriangle 18 {pop} repeat } { aload pop 5 3 roll aload pop 7 3",
    "roll aload pop 9 3 roll 4 index 6 index 4 index add add 3 div 10 1 roll 7",
    "index 5 index 3 index add add 3 div 10 1 roll 6 index 4 index 2 index add",
    "add 3 div 10 1 roll 9 {pop} repeat 3 array astore triangle } ifelse } bd",
};

// The procedure above splits a shaded triangle while its colours differ by at
// least the threshold; colours within 0..1 stop it within five levels. It is
// wrapped so that it never goes deeper than this, whatever a file holds: at
// the limit the triangle is filled with its mean colour.
static const char *const DEPTH_LIMIT[] = {
    "/gouraudflat { aload pop 5 3 roll aload pop 7 3 roll aload pop 9 3 roll 4",
    "index 6 index 4 index add add 3 div 10 1 roll 7 index 5 index 3 index add add",
    "3 div 10 1 roll 6 index 4 index 2 index add add 3 div 10 1 roll 9 {pop}",
    "repeat 3 array astore triangle } bd /gouraudlevel 0 def /gouraudmax 6 def",
    "/gouraudsplit /gouraudtriangle load def /gouraudtriangle { gouraudlevel",
    "gouraudmax ge { gouraudflat } { /gouraudlevel gouraudlevel 1 add def",
    "gouraudsplit /gouraudlevel gouraudlevel 1 sub def } ifelse } bd",
};

size_t feedbackBufferFloats(int points, size_t factor)
{
    size_t n = points < FEEDBACK_MIN_POINTS ? static_cast<size_t>(FEEDBACK_MIN_POINTS)
                                            : static_cast<size_t>(points);
    if (factor == 0 || n > FEEDBACK_CAP / factor)
        return 0;
    size_t floats = n * factor;
    if (floats > static_cast<size_t>(INT_MAX))
        return 0;  // glFeedbackBuffer takes a GLsizei
    return floats;
}

void epsWriteHeader(FILE *file)
{
    GLfloat viewport[4], clearColor[4], lineWidth = 1;
    glGetFloatv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glGetFloatv(GL_LINE_WIDTH, &lineWidth);
    glGetFloatv(GL_POINT_SIZE, &epsPointSize);

    fputs("%!PS-Adobe-2.0 EPSF-2.0\n", file);
    fprintf(file, "%%%%Creator: %s %s %s (using OpenGL feedback)\n", QX_PROGRAM_NAME, QX_VERSION,
            "Linux");
    fprintf(file, "%%%%BoundingBox: %g %g %g %g\n", viewport[0], viewport[1], viewport[2],
            viewport[3]);
    fputs("%%EndComments\n", file);
    fputs("\n", file);
    fputs("gsave\n", file);
    fputs("\n", file);
    fputs("% the gouraudtriangle PostScript fragement below is free\n", file);
    fputs("% written by Frederick Fisher\n", file);
    fprintf(file, "/threshold %g def\n", 0.1);
    for (const char *line : PROLOGUE)
        fprintf(file, "%s\n", line);
    for (const char *line : DEPTH_LIMIT)
        fprintf(file, "%s\n", line);
    fprintf(file, "\n%g setlinewidth\n", lineWidth);
    fprintf(file, "%g %g %g setrgbcolor\n", clearColor[0], clearColor[1], clearColor[2]);
    fprintf(file, "%g %g %g %g rectfill\n\n", viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The token at p as an integer (truncated); -1 for a value no int can hold.
static int tokenAt(const float *buffer, int p)
{
    float v = buffer[p];
    return v > -2147483648.0f && v < 2147483648.0f ? static_cast<int>(v) : -1;
}

static int isDrawable(int token)
{
    return token == GL_POINT_TOKEN || token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ||
           token == GL_POLYGON_TOKEN;
}

// Floats that the entry at p takes, token included, or 0 when the token is not
// a feedback token at all. Bitmaps (the axis labels), pixel rectangles and
// pass-through markers have no vector form, but their values must be stepped
// over whole, or they would be read as tokens. *complete is cleared when the
// entry would run past size.
static int primitiveLength(int p, int size, const float *buffer, int *complete)
{
    *complete = 1;
    int length;
    switch (tokenAt(buffer, p)) {
    case GL_POINT_TOKEN:
    case GL_BITMAP_TOKEN:
    case GL_DRAW_PIXEL_TOKEN:
    case GL_COPY_PIXEL_TOKEN:
        length = 1 + VERTEX_FLOATS;
        break;
    case GL_PASS_THROUGH_TOKEN:
        length = 2;
        break;
    case GL_LINE_TOKEN:
    case GL_LINE_RESET_TOKEN:
        length = 1 + 2 * VERTEX_FLOATS;
        break;
    case GL_POLYGON_TOKEN: {
        if (p + 1 >= size) {
            *complete = 0;
            return 2;
        }
        float n = buffer[p + 1];
        // A vertex count that cannot fit in what is left ends the buffer.
        if (!(n >= 0) || n > static_cast<float>(size - p - 2) / VERTEX_FLOATS) {
            *complete = 0;
            return size - p;
        }
        length = 2 + VERTEX_FLOATS * static_cast<int>(n);
        break;
    }
    default:
        return 0;
    }
    if (length > size - p) {
        *complete = 0;
        return size - p;
    }
    return length;
}

struct SortItem {
    int position;
    float depth;
    int outline;  // a line of the polygon outlines
};

static int comparePrimitiveDepth(const void *a, const void *b)
{
    const SortItem *ia = static_cast<const SortItem *>(a), *ib = static_cast<const SortItem *>(b);
    if (ib->depth > ia->depth)
        return 1;
    if (ib->depth < ia->depth)
        return -1;
    // At equal depth an outline goes after the polygon it outlines.
    return ia->outline - ib->outline;
}

// The renderer's mark at p (OUTLINES_BEGIN_MARK or OUTLINES_END_MARK), or 0
// when the entry there is not one.
static int outlineMarkAt(int p, int size, const float *buffer)
{
    if (tokenAt(buffer, p) != GL_PASS_THROUGH_TOKEN || p + 1 >= size)
        return 0;
    float value = buffer[p + 1];
    if (value == static_cast<float>(OUTLINES_BEGIN_MARK))
        return OUTLINES_BEGIN_MARK;
    if (value == static_cast<float>(OUTLINES_END_MARK))
        return OUTLINES_END_MARK;
    return 0;
}

// An edge of a polygon in the buffer, its two ends (x, y, z) in a fixed
// order, and the polygon's depth.
struct PolygonEdge {
    float ends[6];
    float depth;
};

static int compareEnds(const float *a, const float *b, int n)
{
    for (int k = 0; k < n; k++) {
        if (a[k] < b[k])
            return -1;
        if (a[k] > b[k])
            return 1;
    }
    return 0;
}

// By the ends, and the nearest polygon first among those sharing an edge.
static int compareEdges(const void *a, const void *b)
{
    const PolygonEdge *ea = static_cast<const PolygonEdge *>(a),
                      *eb = static_cast<const PolygonEdge *>(b);
    int order = compareEnds(ea->ends, eb->ends, 6);
    if (order != 0)
        return order;
    if (ea->depth < eb->depth)
        return -1;
    if (ea->depth > eb->depth)
        return 1;
    return 0;
}

// The segment between the vertices a and b as an edge key: 0 when a
// coordinate is not finite or the two ends coincide.
static int edgeEnds(const float *a, const float *b, float *ends)
{
    for (int k = 0; k < 3; k++)
        if (!isfinite(a[k]) || !isfinite(b[k]))
            return 0;
    int order = compareEnds(a, b, 3);
    if (order == 0)
        return 0;
    const float *first = order < 0 ? a : b, *second = order < 0 ? b : a;
    for (int k = 0; k < 3; k++) {
        ends[k] = first[k];
        ends[3 + k] = second[k];
    }
    return 1;
}

// An outline drawn on a polygon's edge lies at the polygon's depth, so by
// the mean depth of its ends alone it sorts among the polygons sharing that
// edge, and whichever of them comes after it covers it. The window shows
// the outline whole. Each outline line that lies on an edge of polygons
// therefore takes the depth of the nearest of them, when that is nearer
// than its own: it is printed with that polygon, just after it, and so
// after all of them. Everything else keeps its place. OpenGL hands back the
// same window coordinates for a vertex in both passes, clipped ends
// included, so the edge is found by its ends exactly.
static void liftOutlines(SortItem *items, int count, const float *buffer)
{
    size_t edgeCount = 0;
    int outlines = 0;
    for (int i = 0; i < count; i++) {
        int token = tokenAt(buffer, items[i].position);
        if (token == GL_POLYGON_TOKEN)
            edgeCount += static_cast<size_t>(static_cast<int>(buffer[items[i].position + 1]));
        outlines += items[i].outline;
    }
    if (outlines == 0 || edgeCount == 0)
        return;
    PolygonEdge *edges = static_cast<PolygonEdge *>(malloc(edgeCount * sizeof(PolygonEdge)));
    if (!edges)
        return;  // the plain depth order then
    size_t filled = 0;
    for (int i = 0; i < count; i++) {
        int p = items[i].position;
        if (tokenAt(buffer, p) != GL_POLYGON_TOKEN)
            continue;
        int n = static_cast<int>(buffer[p + 1]);
        const float *v = buffer + p + 2;
        for (int k = 0; k < n; k++) {
            const float *a = v + VERTEX_FLOATS * k, *b = v + VERTEX_FLOATS * ((k + 1) % n);
            if (edgeEnds(a, b, edges[filled].ends))
                edges[filled++].depth = items[i].depth;
        }
    }
    qsort(edges, filled, sizeof(PolygonEdge), compareEdges);
    for (int i = 0; i < count; i++) {
        if (!items[i].outline)
            continue;
        const float *v = buffer + items[i].position + 1;
        float ends[6];
        if (!edgeEnds(v, v + VERTEX_FLOATS, ends))
            continue;
        // The first edge with these ends: the nearest polygon that has it.
        size_t lo = 0, hi = filled;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (compareEnds(edges[mid].ends, ends, 6) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < filled && compareEnds(edges[lo].ends, ends, 6) == 0 &&
            edges[lo].depth < items[i].depth)
            items[i].depth = edges[lo].depth;
    }
    free(edges);
}

// Mean window z of the vertices of a complete primitive.
static float primitiveDepth(int p, const float *buffer)
{
    int token = tokenAt(buffer, p);
    float depth;
    if (token == GL_POINT_TOKEN) {
        depth = buffer[p + 3];
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
        depth = (buffer[p + 3] + buffer[p + 3 + VERTEX_FLOATS]) / 2;
    } else {
        int n = static_cast<int>(buffer[p + 1]);
        float sum = 0;
        for (int i = 0; i < n; i++)
            sum += buffer[p + 2 + VERTEX_FLOATS * i + 2];
        depth = n > 0 ? sum / n : 0;
    }
    // A value that is not a number would make the order inconsistent.
    return isfinite(depth) ? depth : 0;
}

void SortedPSWrite(FILE *file, int size, const float *buffer)
{
    int count = 0;
    for (int p = 0; p < size;) {
        int complete;
        int length = primitiveLength(p, size, buffer, &complete);
        if ((length == 0 || !isDrawable(tokenAt(buffer, p))) && !outlineMarkAt(p, size, buffer))
            printf("Incomplete implementation.  Unexpected token (%d).\n", tokenAt(buffer, p));
        if (length == 0) {
            p++;
            continue;
        }
        if (complete && isDrawable(tokenAt(buffer, p)))
            count++;
        p += length;
    }
    if (count == 0)
        return;
    SortItem *items =
        static_cast<SortItem *>(malloc(static_cast<size_t>(count) * sizeof(SortItem)));
    if (!items)
        return;
    int filled = 0;
    int inOutlines = 0;
    for (int p = 0; p < size && filled < count;) {
        int complete;
        int length = primitiveLength(p, size, buffer, &complete);
        if (length == 0) {
            p++;
            continue;
        }
        int mark = outlineMarkAt(p, size, buffer);
        if (mark)
            inOutlines = mark == OUTLINES_BEGIN_MARK;
        int token = tokenAt(buffer, p);
        if (complete && isDrawable(token)) {
            items[filled].position = p;
            items[filled].depth = primitiveDepth(p, buffer);
            items[filled].outline =
                inOutlines && (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN);
            filled++;
        }
        p += length;
    }
    liftOutlines(items, filled, buffer);
    qsort(items, static_cast<size_t>(filled), sizeof(SortItem), comparePrimitiveDepth);
    for (int i = 0; i < filled; i++)
        epsWritePrimitive(file, items[i].position, size, buffer);
    free(items);
}

// Vertex i of the primitive whose first vertex starts at v.
#define VX(v, i) ((v)[VERTEX_FLOATS * (i) + 0])
#define VY(v, i) ((v)[VERTEX_FLOATS * (i) + 1])
#define VR(v, i) ((v)[VERTEX_FLOATS * (i) + 3])
#define VG(v, i) ((v)[VERTEX_FLOATS * (i) + 4])
#define VB(v, i) ((v)[VERTEX_FLOATS * (i) + 5])

static void writeLine(FILE *file, const float *v)
{
    // Single precision throughout, like the values OpenGL handed us.
    float dr = VR(v, 1) - VR(v, 0), dg = VG(v, 1) - VG(v, 0), db = VB(v, 1) - VB(v, 0);
    int steps = 0;
    float xstep = 0, ystep = 0, rstep = 0, gstep = 0, bstep = 0;
    float xnext = 0, ynext = 0, rnext = 0, gnext = 0, bnext = 0;
    if (dr != 0 || dg != 0 || db != 0) {
        // The colour changes along the line: stroke it in pieces, each in the
        // colour of its middle.
        float dx = VX(v, 1) - VX(v, 0), dy = VY(v, 1) - VY(v, 0);
        float distance = sqrtf(dx * dx + dy * dy);
        float colormax = fmaxf(fabsf(dr), fmaxf(fabsf(dg), fabsf(db)));
        double product = colormax * distance * 0.06;
        steps = product < 1 ? 1 : static_cast<int>(fmin(product, 1e6));
        xstep = dx / steps;
        ystep = dy / steps;
        rstep = dr / steps;
        gstep = dg / steps;
        bstep = db / steps;
        xnext = VX(v, 0) - xstep / 2;
        ynext = VY(v, 0) - ystep / 2;
        rnext = VR(v, 0) - rstep / 2;
        gnext = VG(v, 0) - gstep / 2;
        bnext = VB(v, 0) - bstep / 2;
    }
    fprintf(file, "%g %g %g setrgbcolor\n", VR(v, 0), VG(v, 0), VB(v, 0));
    fprintf(file, "%g %g moveto\n", VX(v, 0), VY(v, 0));
    for (int i = 0; i < steps; i++) {
        xnext += xstep;
        ynext += ystep;
        rnext += rstep;
        gnext += gstep;
        bnext += bstep;
        fprintf(file, "%g %g lineto stroke\n", xnext, ynext);
        fprintf(file, "%g %g %g setrgbcolor\n", rnext, gnext, bnext);
        fprintf(file, "%g %g moveto\n", xnext, ynext);
    }
    fprintf(file, "%g %g lineto stroke\n", VX(v, 1), VY(v, 1));
}

static void writePolygon(FILE *file, int n, const float *v)
{
    if (n <= 0)
        return;
    int smooth = 0;
    for (int i = 1; i < n && !smooth; i++)
        smooth = VR(v, i) != VR(v, 0) || VG(v, i) != VG(v, 0) || VB(v, i) != VB(v, 0);
    if (smooth) {
        // A fan of Gouraud triangles from the first vertex.
        for (int i = 0; i < n - 2; i++) {
            // A triangle without area covers nothing: it is not printed.
            double ax = VX(v, i + 1) - VX(v, 0), ay = VY(v, i + 1) - VY(v, 0);
            double bx = VX(v, i + 2) - VX(v, 0), by = VY(v, i + 2) - VY(v, 0);
            if (fabs(ax * by - ay * bx) < 1e-6)
                continue;
            fprintf(file, "[%g %g %g %g %g %g]", VX(v, 0), VX(v, i + 1), VX(v, i + 2), VY(v, 0),
                    VY(v, i + 1), VY(v, i + 2));
            fprintf(file, " [%g %g %g] [%g %g %g] [%g %g %g] gouraudtriangle\n", VR(v, 0), VG(v, 0),
                    VB(v, 0), VR(v, i + 1), VG(v, i + 1), VB(v, i + 1), VR(v, i + 2), VG(v, i + 2),
                    VB(v, i + 2));
        }
        return;
    }
    fputs("newpath\n", file);
    fprintf(file, "%g %g %g setrgbcolor\n", VR(v, 0), VG(v, 0), VB(v, 0));
    fprintf(file, "%g %g moveto\n", VX(v, 0), VY(v, 0));
    for (int i = 1; i < n; i++)
        fprintf(file, "%g %g lineto\n", VX(v, i), VY(v, i));
    fputs("closepath fill\n\n", file);
}

// The vertices of a primitive as they may be printed: 0 when a coordinate is
// not finite (the primitive cannot be placed, and "nan" or "inf" would not
// even read as PostScript numbers); colours are brought into 0..1, anything
// else counting as 0. OpenGL clamps the colours it lights; under flat shading
// Mesa leaves the colour of a vertex made by clipping unset, in range or not,
// which is why the renderer draws nothing flat in feedback mode.
static int printableVertices(const float *v, int n, float *out)
{
    for (int i = 0; i < n; i++) {
        const float *in = v + VERTEX_FLOATS * i;
        float *to = out + VERTEX_FLOATS * i;
        for (int k = 0; k < 3; k++) {
            if (!isfinite(in[k]))
                return 0;
            to[k] = in[k];
        }
        for (int k = 3; k < VERTEX_FLOATS; k++) {
            float c = in[k];
            to[k] = c >= 0 ? (c <= 1 ? c : 1) : 0;  // NaN fails both tests
        }
    }
    return 1;
}

int epsWritePrimitive(FILE *file, int p, int size, const float *buffer)
{
    int complete;
    int length = primitiveLength(p, size, buffer, &complete);
    int token = tokenAt(buffer, p);
    if (length != 0 && outlineMarkAt(p, size, buffer))
        return p + length;
    if (length == 0 || !isDrawable(token)) {
        fprintf(stderr, "Incomplete implementation.  Unexpected token (%d).\n", token);
        return length == 0 ? p + 1 : p + length;
    }
    if (!complete)
        return size;  // a primitive cut off by the end of the buffer
    float fixed[2 * VERTEX_FLOATS];
    switch (token) {
    case GL_POINT_TOKEN:
        if (!printableVertices(buffer + p + 1, 1, fixed))
            break;
        fprintf(file, "%g %g %g setrgbcolor\n", VR(fixed, 0), VG(fixed, 0), VB(fixed, 0));
        fprintf(file, "%g %g %g 0 360 arc fill\n\n", VX(fixed, 0), VY(fixed, 0), epsPointSize / 2);
        break;
    case GL_LINE_TOKEN:
    case GL_LINE_RESET_TOKEN:
        if (printableVertices(buffer + p + 1, 2, fixed))
            writeLine(file, fixed);
        break;
    case GL_POLYGON_TOKEN: {
        int n = static_cast<int>(buffer[p + 1]);
        if (n <= 0)
            break;
        float *v =
            static_cast<float *>(malloc(sizeof(float) * VERTEX_FLOATS * static_cast<size_t>(n)));
        if (!v)
            break;
        if (printableVertices(buffer + p + 2, n, v))
            writePolygon(file, n, v);
        free(v);
        break;
    }
    }
    return p + length;
}

// Renders drawFrame in feedback mode into a buffer grown until the frame
// fits; returns the buffer (the caller frees it) and its count of values, or
// null with the cause recorded for the caller's message when the frame
// cannot be had.
static float *feedbackFrame(void (*drawFrame)(), GLint *count)
{
    int points = pointCount;
    size_t factor = FEEDBACK_START_FACTOR;
    for (;;) {
        size_t floats = feedbackBufferFloats(points, factor);
        if (floats == 0) {
            char cause[96];
            snprintf(cause, sizeof cause, "the picture needs more than %zu feedback values",
                     FEEDBACK_CAP);
            setWriteFailureCause(cause);
            return nullptr;
        }
        const char *notCaptured = "the frame could not be captured";
        float *buffer = static_cast<float *>(calloc(floats, sizeof(float)));
        if (!buffer) {
            setWriteFailureCause(notCaptured);
            return nullptr;
        }
        // Errors left over from earlier drawing are not this pass's.
        while (glGetError() != GL_NO_ERROR) {
        }
        glFeedbackBuffer(static_cast<GLsizei>(floats), GL_3D_COLOR, buffer);
        glRenderMode(GL_FEEDBACK);
        feedbackFrameIncomplete = 0;
        drawFrame();
        *count = glRenderMode(GL_RENDER);
        GLenum error = glGetError();
        if (feedbackFrameIncomplete) {
            free(buffer);
            setWriteFailureCause(notCaptured);
            return nullptr;
        }
        if (error != GL_NO_ERROR) {
            free(buffer);
            fprintf(stderr, "OpenGL Error :: %s\n",
                    reinterpret_cast<const char *>(gluErrorString(error)));
            setWriteFailureCause(notCaptured);
            return nullptr;
        }
        if (*count >= 0)
            return buffer;
        free(buffer);  // overflowed: try again with twice the room
        factor *= 2;
    }
}

int writeFeedbackEPS(const char *path, void (*drawFrame)())
{
    clearWriteFailure();
    if (!path)
        return 0;
    // The renderer keeps polygons of fewer than three vertices and lines of
    // fewer than two out of the scene list: Mesa's list compiler mishandles
    // them, and the feedback pass would then read past the list's vertices.
    GLint count = 0;
    float *buffer = feedbackFrame(drawFrame, &count);
    if (!buffer)
        return 0;
    OutputFile out;
    FILE *file = openOutputFile(&out, path);
    if (!file) {
        free(buffer);
        return 0;
    }
    epsWriteHeader(file);
    if (!wireFrame) {
        SortedPSWrite(file, count, buffer);
    } else {
        for (int p = 0; p < count;)
            p = epsWritePrimitive(file, p, count, buffer);
    }
    fputs("\nshowpage\n", file);
    free(buffer);
    return commitOutputFile(&out);
}

// One frame of the main window as any other, but neither cleared nor swapped.
static void drawMainWindowFrame()
{
    skipClearAndSwap = 1;
    displayScene();
    skipClearAndSwap = 0;
}

int writePostScript(const char *path)
{
    // The frame's window coordinates are those of the size the window has.
    int width, height;
    mainWindowPictureSize(&width, &height);
    return writeFeedbackEPS(path, drawMainWindowFrame);
}
