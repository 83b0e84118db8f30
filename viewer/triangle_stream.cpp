// Batches of a polygon list's triangles for frames drawn from arrays, filled
// by a worker thread while the frame draws the batches before them.
//
// The worker reads the scene only between beginTriangleStream and the
// STREAM_END it hands over, while the frame that asked waits in
// nextStreamItem: nothing changes the scene meanwhile. Without a thread the
// batches are filled in nextStreamItem itself, the same way.
#include "viewer/triangle_stream.h"

#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "scene/vec3.h"

enum { SLOTS = 4 };  // batches filled ahead

struct Slot {
    StreamItem item;
    float *corners;     // 3 * STREAM_TRIANGLES vertices
    unsigned *indices;  // 3 * STREAM_TRIANGLES
};

static Slot slots[SLOTS];
static int slotsReady = 0;  // 1 once every slot has its arrays

// What the filling has reached: owned by the worker while a stream is on.
static const LinePolyList *cursor = nullptr;
static int cursorAnyColour = 0;
static int cursorSmooth = 0;
static float cursorNormal[3];
// Flat: triangles left out since the current normal was last brought up to
// date, the first and the last; their corner normals are applied only when a
// corner needs the current normal (a zero corner normal, a polygon drawn the
// usual way, the end).
static const LinePolyList *leftOutFrom = nullptr, *leftOutLast = nullptr;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t jobOrRoom = PTHREAD_COND_INITIALIZER;  // the worker waits here
static pthread_cond_t filled = PTHREAD_COND_INITIALIZER;     // the frame waits here
static int workerState = 0;  // 0 not started, 1 running, -1 could not start
static int streamOn = 0;     // the worker has items left to fill
static long produced = 0, consumed = 0;
static int holding = 0;  // the frame holds item consumed

static inline int validPoint(int index) { return index >= 0 && index < pointCount; }

Vec3 polygonCornerNormal(const LinePolyList *node, int i)
{
    int n = node->count;
    int ip = node->indices[(i - 1 + n) % n];
    int ic = node->indices[i];
    int in = node->indices[(i + 1) % n];
    if (!validPoint(ip) || !validPoint(ic) || !validPoint(in))
        return {0, 0, 0};
    const Vec3 &p = PointPool[ip], &c = PointPool[ic], &q = PointPool[in];
    Vec3 m = vcross(vsub(c, p), vsub(q, c));
    vnormalizeDividing(&m);
    return m;
}

// Leaving out triangles that make no fragment. GL transforms the floats of
// the points with float matrices; the place each point gets here is worked
// out in doubles with a bound on how far GL's rounding can move it, and a
// triangle is left out only when its box, widened by more than that bound
// and by the rasterizer's snapping to 1/256 of a pixel, holds no pixel
// centre of the viewport: then no sample is inside it, clipped or not.
static const double FLOAT_EPSILON = 1.0 / (1 << 24);
static const double TRANSFORM_ROUNDING = 32 * FLOAT_EPSILON;  // a few float roundings, with room
static const double MOST_POINT_ERROR = 1.0 / 128;             // pixels
static const double BOX_MARGIN = 1.0 / 32;                    // pixels

static int viewOn = 0;          // the stream leaves triangles out
static int projectPending = 0;  // the transform below is to be made first
static StreamView cursorView;
static double clipMatrix[16];     // projection x modelview
static double clipMagnitude[16];  // the same product of the entries' magnitudes
// The viewport's pixel centres on each axis, by index: GL clips a primitive
// to the viewport, so a triangle makes no fragment outside it.
static int viewportFirst[2], viewportLast[2];

// What the points met lately may touch, by point index: a triangle of a grid
// shares its points with the triangles around it, which come close to it in
// the list. A small table rather than one entry a point.
enum { PLACES_CACHED = 1 << 16 };
struct WindowPlace {
    int point;  // -1: none yet
    // On each axis, the pixel centres within the margin of the point: from
    // index first to last (last < first when none; a centre k is at k + 1/2).
    // A place not known to within MOST_POINT_ERROR (behind the eye, or too
    // far out for floats) reaches every centre.
    int16_t first[2], last[2];
};
static WindowPlace *placeCache = nullptr;

static void prepareProjection()
{
    projectPending = 0;
    if (!placeCache)
        placeCache = static_cast<WindowPlace *>(malloc(sizeof(WindowPlace) * PLACES_CACHED));
    if (!placeCache) {
        viewOn = 0;  // every triangle is drawn
        return;
    }
    for (int i = 0; i < PLACES_CACHED; i++)
        placeCache[i].point = -1;
    for (int axis = 0; axis < 2; axis++) {
        viewportFirst[axis] = cursorView.viewport[axis];
        viewportLast[axis] = cursorView.viewport[axis] + cursorView.viewport[2 + axis] - 1;
    }
    const float *mv = cursorView.modelview, *pr = cursorView.projection;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double sum = 0, magnitude = 0;
            for (int k = 0; k < 4; k++) {
                double term = static_cast<double>(pr[4 * k + r]) * mv[4 * c + k];
                sum += term;
                magnitude += fabs(term);
            }
            clipMatrix[4 * c + r] = sum;
            clipMagnitude[4 * c + r] = magnitude;
        }
}

static void placePoint(WindowPlace *place, int k)
{
    place->point = k;
    place->first[0] = place->first[1] = INT16_MIN;
    place->last[0] = place->last[1] = INT16_MAX;
    const Vec3 &p = PointPool[k];
    // What GL is given: the point's floats.
    const double v[4] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z),
                         1};
    static const int ROWS[3] = {0, 1, 3};  // x, y, w
    double clip[4] = {0, 0, 0, 0}, error[4] = {0, 0, 0, 0};
    for (int r : ROWS) {
        for (int c = 0; c < 4; c++) {
            clip[r] += clipMatrix[4 * c + r] * v[c];
            error[r] += clipMagnitude[4 * c + r] * fabs(v[c]);
        }
        error[r] *= TRANSFORM_ROUNDING;
    }
    const double w = clip[3], least = w - error[3];
    if (!(least > 0))
        return;
    double first[2], last[2];
    for (int axis = 0; axis < 2; axis++) {
        const double origin = cursorView.viewport[axis], half = 0.5 * cursorView.viewport[2 + axis];
        const double n = clip[axis] / w, at = origin + (n + 1) * half;
        // Through the division, then the viewport's float arithmetic.
        const double bound = (error[axis] + fabs(n) * error[3]) / least * fabs(half) +
                             8 * FLOAT_EPSILON * (fabs(at) + fabs(origin) + 2 * fabs(half));
        if (!(bound < MOST_POINT_ERROR) || !(fabs(at) < 16384))
            return;
        first[axis] = ceil(at - BOX_MARGIN - 0.5);
        last[axis] = floor(at + BOX_MARGIN - 0.5);
    }
    for (int axis = 0; axis < 2; axis++) {
        place->first[axis] = static_cast<int16_t>(first[axis]);
        place->last[axis] = static_cast<int16_t>(last[axis]);
    }
}

// 1 when no pixel centre (i + 1/2, j + 1/2) of the viewport lies in the
// triangle's box widened by BOX_MARGIN: the centres of a box are those from
// the least first to the greatest last of its corners.
static int missesEveryCentre(const int *indices)
{
    WindowPlace corner[3];
    for (int i = 0; i < 3; i++) {
        WindowPlace *place = &placeCache[indices[i] & (PLACES_CACHED - 1)];
        if (place->point != indices[i])
            placePoint(place, indices[i]);
        corner[i] = *place;  // the next corner may take the same entry
    }
    for (int axis = 0; axis < 2; axis++) {
        int first = corner[0].first[axis], last = corner[0].last[axis];
        for (int i = 1; i < 3; i++) {
            first = corner[i].first[axis] < first ? corner[i].first[axis] : first;
            last = corner[i].last[axis] > last ? corner[i].last[axis] : last;
        }
        if (last < first || last < viewportFirst[axis] || first > viewportLast[axis])
            return 1;
    }
    return 0;
}

static inline void setNormal(float normal[3], const Vec3 &m)
{
    normal[0] = static_cast<float>(m.x);
    normal[1] = static_cast<float>(m.y);
    normal[2] = static_cast<float>(m.z);
}

static inline int isTriangle(const LinePolyList *node)
{
    return node->type == PRIM_POLYGON && node->count == 3;
}

static inline int sameColour(const LinePolyList *a, const LinePolyList *b)
{
    return a->color.x == b->color.x && a->color.y == b->color.y && a->color.z == b->color.z;
}

static inline int validTriangle(const LinePolyList *node)
{
    return validPoint(node->indices[0]) && validPoint(node->indices[1]) &&
           validPoint(node->indices[2]);
}

// Brings the current normal past the triangles left out since it was last
// up to date.
static void followLeftOut()
{
    if (!leftOutFrom)
        return;
    for (const LinePolyList *node = leftOutFrom;; node = node->next) {
        if (validTriangle(node))
            for (int i = 0; i < 3; i++) {
                Vec3 m = polygonCornerNormal(node, i);
                if (m.x != 0 || m.y != 0 || m.z != 0)
                    setNormal(cursorNormal, m);
            }
        if (node == leftOutLast)
            break;
    }
    leftOutFrom = leftOutLast = nullptr;
}

// One triangle's corners; a zero corner normal repeats the current one.
static void fillTriangle(const LinePolyList *node, float *out)
{
    float *normal = cursorNormal;
    const Vec3 &a = PointPool[node->indices[0]], &b = PointPool[node->indices[1]],
               &c = PointPool[node->indices[2]];
    // Corner i's normal is (P_i - P_prev) x (P_next - P_i): the three edges
    // serve all three corners, with polygonCornerNormal's very operations.
    const Vec3 edges[3] = {vsub(b, a), vsub(c, b), vsub(a, c)};
    const Vec3 *points[3] = {&a, &b, &c};
    for (int i = 0; i < 3; i++) {
        Vec3 m = vcross(edges[(i + 2) % 3], edges[i]);
        if (vnormalizeDividing(&m)) {
            setNormal(normal, m);
            leftOutFrom = leftOutLast = nullptr;  // what they left is set again
        } else {
            followLeftOut();
        }
        float *corner = out + STREAM_CORNER_FLOATS * i;
        corner[0] = static_cast<float>(points[i]->x);
        corner[1] = static_cast<float>(points[i]->y);
        corner[2] = static_cast<float>(points[i]->z);
        corner[3] = normal[0];
        corner[4] = normal[1];
        corner[5] = normal[2];
    }
}

// Smooth, a triangle is drawn from its points' vertices when every point has
// a normal; a corner without one takes its corner normal, a vertex of its own.
static inline int sharesVertices(const LinePolyList *node)
{
    return NormalPool && NormalPool[node->indices[0]] && NormalPool[node->indices[1]] &&
           NormalPool[node->indices[2]];
}

static inline void setVertex(float *out, const Vec3 &p, const float normal[3])
{
    out[0] = static_cast<float>(p.x);
    out[1] = static_cast<float>(p.y);
    out[2] = static_cast<float>(p.z);
    out[3] = normal[0];
    out[4] = normal[1];
    out[5] = normal[2];
}

// A polygon drawn the usual way: the normals its drawing passes, every
// vertex's that is not zero, when it is drawn at all.
static void followPolygonNormals(const LinePolyList *node)
{
    int drawn = node->type == PRIM_POLYGON && node->count >= 3;
    for (int i = 0; drawn && i < node->count; i++)
        drawn = validPoint(node->indices[i]);
    for (int i = 0; drawn && i < node->count; i++) {
        const Vec3 *own = cursorSmooth && NormalPool ? NormalPool[node->indices[i]] : nullptr;
        Vec3 m = own ? *own : polygonCornerNormal(node, i);
        if (m.x != 0 || m.y != 0 || m.z != 0)
            setNormal(cursorNormal, m);
    }
}

// For runs whose points lie far apart: each point's place among the run's
// vertices, valid where its stamp is the run's. Made when first needed (a
// surface's runs never need it) and kept; owned by whoever fills.
static int *placeOfPoint = nullptr;
static unsigned *stampOfPoint = nullptr;
static int placesAllocated = 0;
static unsigned runStamp = 0;

static int preparePlaces()
{
    if (placesAllocated < pointCount) {
        free(placeOfPoint);
        free(stampOfPoint);
        placeOfPoint = static_cast<int *>(malloc(sizeof(int) * pointCount));
        stampOfPoint = static_cast<unsigned *>(calloc(pointCount, sizeof(unsigned)));
        if (!placeOfPoint || !stampOfPoint) {
            free(placeOfPoint);
            free(stampOfPoint);
            placeOfPoint = nullptr;
            stampOfPoint = nullptr;
            placesAllocated = 0;
            return 0;
        }
        placesAllocated = pointCount;
        runStamp = 0;
    }
    if (++runStamp == 0) {  // wrapped: no stamp may look current
        memset(stampOfPoint, 0, sizeof(unsigned) * placesAllocated);
        runStamp = 1;
    }
    return 1;
}

// Smooth: the run's corners as indices into its vertices, one a point. The
// vertices are those of the points from the lowest index to the highest when
// they are no more than the corners (a surface's run covers a few rows of its
// grid), else the run's own points in the order met; without memory for that,
// a vertex a corner.
static void fillSmoothRun(Slot *slot, const LinePolyList **from)
{
    StreamItem *item = &slot->item;
    const LinePolyList *node = *from;
    unsigned *indices = slot->indices;
    int n = 0, lowest = pointCount, highest = -1;
    // With triangles left out, a run also ends after as many triangles as
    // fill four batches, so that its points still span few rows of a grid.
    int looked = 0;
    const LinePolyList *last = nullptr;  // the last triangle drawn or left out
    item->leftOut = 0;
    for (; node && n < STREAM_TRIANGLES && looked < 4 * STREAM_TRIANGLES && isTriangle(node) &&
           (cursorAnyColour || sameColour(node, item->first));
         node = node->next) {
        if (!validTriangle(node))
            continue;  // the usual drawing passes over it too
        if (!sharesVertices(node))
            break;  // drawn the usual way, next
        looked++;
        last = node;
        if (viewOn && missesEveryCentre(node->indices)) {
            item->leftOut++;
            continue;
        }
        for (int i = 0; i < 3; i++) {
            int k = node->indices[i];
            indices[3 * n + i] = static_cast<unsigned>(k);
            lowest = k < lowest ? k : lowest;
            highest = k > highest ? k : highest;
        }
        n++;
    }
    *from = node;
    item->triangles = n;
    item->indices = nullptr;
    if (last)
        setNormal(cursorNormal, *NormalPool[last->indices[2]]);
    if (n == 0)
        return;
    float normal[3];
    if (highest - lowest < 3 * n || (item->leftOut && highest - lowest < 3 * STREAM_TRIANGLES &&
                                     highest - lowest < 3 * looked)) {
        for (int k = lowest; k <= highest; k++) {
            const Vec3 *own = NormalPool[k];
            if (own)
                setNormal(normal, *own);
            else
                normal[0] = normal[1] = normal[2] = 0;  // no corner of the run uses it
            setVertex(slot->corners + STREAM_CORNER_FLOATS * (k - lowest), PointPool[k], normal);
        }
        for (int c = 0; c < 3 * n; c++)
            indices[c] -= static_cast<unsigned>(lowest);
        item->indices = indices;
    } else if (preparePlaces()) {
        int vertices = 0;
        for (int c = 0; c < 3 * n; c++) {
            int k = static_cast<int>(indices[c]);
            if (stampOfPoint[k] != runStamp) {
                stampOfPoint[k] = runStamp;
                placeOfPoint[k] = vertices;
                setNormal(normal, *NormalPool[k]);
                setVertex(slot->corners + STREAM_CORNER_FLOATS * vertices++, PointPool[k], normal);
            }
            indices[c] = static_cast<unsigned>(placeOfPoint[k]);
        }
        item->indices = indices;
    } else {
        for (int c = 0; c < 3 * n; c++) {
            setNormal(normal, *NormalPool[indices[c]]);
            setVertex(slot->corners + STREAM_CORNER_FLOATS * c, PointPool[indices[c]], normal);
        }
    }
}

// Fills the next item from the cursor into slot.
static void fillItem(Slot *slot)
{
    StreamItem *item = &slot->item;
    const LinePolyList *node = cursor;
    if (projectPending)
        prepareProjection();
    if (!node) {
        followLeftOut();
        item->kind = STREAM_END;
        for (int k = 0; k < 3; k++)
            item->normal[k] = cursorNormal[k];
        return;
    }
    if (!isTriangle(node) || (cursorSmooth && validTriangle(node) && !sharesVertices(node))) {
        followLeftOut();
        item->kind = STREAM_NODE;
        item->first = node;
        for (int k = 0; k < 3; k++)
            item->normal[k] = cursorNormal[k];
        followPolygonNormals(node);
        cursor = node->next;
        return;
    }
    item->kind = STREAM_RUN;
    item->first = node;
    item->corners = slot->corners;
    if (cursorSmooth) {
        fillSmoothRun(slot, &cursor);
        return;
    }
    item->indices = nullptr;
    item->leftOut = 0;
    int n = 0;
    for (; node && n < STREAM_TRIANGLES && isTriangle(node) &&
           (cursorAnyColour || sameColour(node, item->first));
         node = node->next) {
        if (!validTriangle(node))
            continue;  // the usual drawing passes over it too
        if (viewOn && missesEveryCentre(node->indices)) {
            if (!leftOutFrom)
                leftOutFrom = node;
            leftOutLast = node;
            item->leftOut++;
            continue;
        }
        fillTriangle(node, slot->corners + 3 * STREAM_CORNER_FLOATS * n);
        n++;
    }
    item->triangles = n;
    cursor = node;
}

static void *workerMain(void *)
{
    pthread_mutex_lock(&lock);
    for (;;) {
        while (!streamOn || produced - consumed >= SLOTS)
            pthread_cond_wait(&jobOrRoom, &lock);
        Slot *slot = &slots[produced % SLOTS];
        pthread_mutex_unlock(&lock);
        fillItem(slot);  // a slot the frame does not hold
        pthread_mutex_lock(&lock);
        if (slot->item.kind == STREAM_END)
            streamOn = 0;
        produced++;
        pthread_cond_signal(&filled);
    }
    return nullptr;
}

static int prepareSlots()
{
    if (slotsReady)
        return slotsReady;
    for (int i = 0; i < SLOTS; i++) {
        slots[i].corners = static_cast<float *>(
            malloc(sizeof(float) * 3 * STREAM_CORNER_FLOATS * STREAM_TRIANGLES));
        slots[i].indices = static_cast<unsigned *>(malloc(sizeof(unsigned) * 3 * STREAM_TRIANGLES));
        if (!slots[i].corners || !slots[i].indices) {
            for (int k = 0; k <= i; k++) {
                free(slots[k].corners);
                free(slots[k].indices);
                slots[k].corners = nullptr;
                slots[k].indices = nullptr;
            }
            return -1;  // tried again at the next stream
        }
    }
    slotsReady = 1;
    return 1;
}

int beginTriangleStream(const LinePolyList *list, int anyColour, int smooth, const float normal[3],
                        const StreamView *view)
{
    if (prepareSlots() < 0)
        return 0;
    pthread_mutex_lock(&lock);
    cursor = list;
    leftOutFrom = leftOutLast = nullptr;
    viewOn = projectPending = view != nullptr;
    if (view)
        cursorView = *view;
    cursorAnyColour = anyColour;
    cursorSmooth = smooth;
    for (int k = 0; k < 3; k++)
        cursorNormal[k] = normal[k];
    produced = consumed = 0;
    holding = 0;
    if (workerState == 0) {
        // The worker takes no signal: the program's handlers (the end on
        // SIGTERM, the link's) run on the main thread as before.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        pthread_t thread;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        workerState = pthread_create(&thread, &attributes, workerMain, nullptr) == 0 ? 1 : -1;
        pthread_attr_destroy(&attributes);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (workerState > 0) {
        streamOn = 1;
        pthread_cond_signal(&jobOrRoom);
    }
    pthread_mutex_unlock(&lock);
    return 1;
}

const StreamItem *nextStreamItem()
{
    if (workerState < 0) {
        fillItem(&slots[0]);
        return &slots[0].item;
    }
    pthread_mutex_lock(&lock);
    if (holding) {
        consumed++;
        holding = 0;
        pthread_cond_signal(&jobOrRoom);
    }
    while (produced == consumed)
        pthread_cond_wait(&filled, &lock);
    const StreamItem *item = &slots[consumed % SLOTS].item;
    holding = 1;
    pthread_mutex_unlock(&lock);
    return item;
}
