// Tube rings, their frames and the bend rule; see tube_geometry.h.
#include "scene/tube_geometry.h"
#include "scene/vec3.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>

static const double TWO_PI = 6.283185307179586;

// Unit direction from a to b; 0 when the two points coincide (or the distance
// is too small to divide by).
static int unitDirection(const Vec3 &a, const Vec3 &b, Vec3 *d)
{
    *d = vsub(b, a);
    return vnormalize(d);
}

static void frameOf(const Vec3 &d, Vec3 *u, Vec3 *v) { perpendicularFrame(&d, u, v); }

// Gram-Schmidt of u and v against the unit vector a, then v against u. When
// v has no direction left (it lay in the plane of a and u) it becomes a x u,
// and a u without direction becomes any unit vector perpendicular to a.
static void orthonormalFrame(const Vec3 &a, Vec3 *u, Vec3 *v)
{
    *u = vsub(*u, vscale(a, vdot(a, *u)));
    if (!vnormalize(u, 1e-12)) {
        Vec3 unused;
        frameOf(a, u, &unused);
        vnormalize(u, 1e-12);
    }
    *v = vsub(*v, vscale(a, vdot(a, *v)));
    vnormalize(v, 1e-12);
    *v = vsub(*v, vscale(*u, vdot(*u, *v)));
    if (!vnormalize(v, 1e-12))
        *v = vcross(a, *u);
}

static void swapVec(Vec3 *a, Vec3 *b)
{
    Vec3 t = *a;
    *a = *b;
    *b = t;
}

int tubeSides(int sides) { return sides < 3 ? 3 : sides; }

double tubeAngleStep(int sides) { return sides >= 1 ? TWO_PI / sides : 0.0; }

// c u + s v: a point of the ring at the scaled cosine c and sine s.
static inline Vec3 ringOffset(const Vec3 &u, const Vec3 &v, double c, double s)
{
    return {c * u.x + s * v.x, c * u.y + s * v.y, c * u.z + s * v.z};
}

void tubeRingOffset(Vec3 *w, const Vec3 *u, const Vec3 *v, double r, double t, int k)
{
    *w = ringOffset(*u, *v, r * cos(k * t), r * sin(k * t));
}

// True when the ring of (u, v) at a runs counter-clockwise seen from the far
// end, i.e. when the screen exchanges u and v.
static int ringNeedsSwap(const Vec3 &a, const Vec3 &endU, const Vec3 &farPoint, const Vec3 &u,
                         const Vec3 &v, double r, double t)
{
    Vec3 p0 = vadd(a, vscale(u, r));
    Vec3 q0 = vadd(farPoint, vscale(endU, r));
    Vec3 p1 = vadd(a, vadd(vscale(u, r * cos(t)), vscale(v, r * sin(t))));
    Vec3 m = vcross(vsub(q0, p0), vsub(p1, q0));
    double len = vlength(m);
    if (len != 0.0)
        m = vscale(m, 1.0 / len);
    return vdot(m, u) < 0.0;
}

int orientedTubeFrame(const Vec3 *a, const Vec3 *b, double r, int sides, int flipped, Vec3 *u,
                      Vec3 *v)
{
    Vec3 d;
    if (!unitDirection(*a, *b, &d))
        return TUBE_SKIP;
    frameOf(d, u, v);
    double t = tubeAngleStep(tubeSides(sides));
    // A straight piece's end ring is the start ring moved by b - a.
    if (ringNeedsSwap(*a, *u, *b, *u, *v, r, t))
        swapVec(u, v);
    if (flipped)
        swapVec(u, v);
    return TUBE_STRAIGHT;
}

int orientedJointFrames(const Vec3 *a, const Vec3 *b, const Vec3 *c, double r, int sides,
                        double angleCos, int flipped, Vec3 *u, Vec3 *v, Vec3 *uEnd, Vec3 *vEnd)
{
    Vec3 d1, d2;
    if (!unitDirection(*a, *b, &d1))
        return TUBE_SKIP;
    if (!unitDirection(*b, *c, &d2) || !(vdot(d1, d2) >= angleCos)) {
        int kind = orientedTubeFrame(a, b, r, sides, flipped, u, v);
        *uEnd = *u;
        *vEnd = *v;
        return kind;
    }
    *u = vcross(d1, d2);
    if (fabs(u->x) + fabs(u->y) + fabs(u->z) < 1e-9) {
        Vec3 unused;
        frameOf(d1, u, &unused);
    }
    *v = {1, 1, 1};
    orthonormalFrame(d1, u, v);
    *uEnd = *u;
    *vEnd = *v;
    orthonormalFrame(d2, uEnd, vEnd);
    double t = tubeAngleStep(tubeSides(sides));
    if (ringNeedsSwap(*a, *uEnd, *b, *u, *v, r, t)) {
        swapVec(u, v);
        swapVec(uEnd, vEnd);
    }
    if (flipped) {
        swapVec(u, v);
        swapVec(uEnd, vEnd);
    }
    return TUBE_BENT;
}

int plainTubeFrame(const Vec3 *a, const Vec3 *b, Vec3 *u, Vec3 *v)
{
    Vec3 d;
    if (!unitDirection(*a, *b, &d))
        return TUBE_SKIP;
    frameOf(d, u, v);
    return TUBE_STRAIGHT;
}

int plainJointFrames(const Vec3 *a, const Vec3 *b, const Vec3 *c, double angleCos, Vec3 *u, Vec3 *v,
                     Vec3 *uEnd, Vec3 *vEnd)
{
    Vec3 d1, d2;
    if (!unitDirection(*a, *b, &d1))
        return TUBE_SKIP;
    frameOf(d1, u, v);
    *uEnd = *u;
    *vEnd = *v;
    if (!unitDirection(*b, *c, &d2) || !(vdot(d1, d2) >= angleCos))
        return TUBE_STRAIGHT;
    orthonormalFrame(d2, uEnd, vEnd);
    return TUBE_BENT;
}

static int samePlace(const Vec3 &a, const Vec3 &b)
{
    Vec3 d;
    return !unitDirection(a, b, &d);
}

void walkTubePath(const int *indices, int count, const Vec3 *points, TubePieceVisitor visit,
                  void *context)
{
    if (!indices || !points || count < 2)
        return;
    int closed = indices[0] == indices[count - 1];
    // Distinct points are visited through a window of three: the piece from
    // prev to cur is emitted once the point after cur is known.
    const Vec3 *first = &points[indices[0]];
    const Vec3 *second = nullptr;  // the line's second distinct point
    const Vec3 *prev = first;
    const Vec3 *cur = nullptr;
    int distinct = 1;
    for (int i = 1; i < count; i++) {
        const Vec3 *p = &points[indices[i]];
        if (samePlace(cur ? *cur : *prev, *p))
            continue;
        distinct++;
        if (!cur) {
            cur = p;
            second = p;
            continue;
        }
        visit(context, prev, cur, p);
        prev = cur;
        cur = p;
    }
    if (!cur)
        return;
    if (distinct >= 3 && closed)
        visit(context, prev, cur, second);
    else
        visit(context, prev, cur, nullptr);
}

// ---------------------------------------------------------------------------
// The tube generator

// cos and sin of the ring angles k * 2 pi / n, k = 0 .. n, kept while n stays
// the same (one compile or one file uses one n). Without memory for them the
// rings compute each value instead: the same numbers.
static double *ringCos = nullptr, *ringSin = nullptr;
static int ringTableSides = -1;

static void tableRing(TubePiece *piece)
{
    int n = piece->sides;
    if (n != ringTableSides) {
        free(ringCos);
        free(ringSin);
        ringCos = static_cast<double *>(malloc(sizeof(double) * (static_cast<size_t>(n) + 1)));
        ringSin = static_cast<double *>(malloc(sizeof(double) * (static_cast<size_t>(n) + 1)));
        if (!ringCos || !ringSin) {
            free(ringCos);
            free(ringSin);
            ringCos = ringSin = nullptr;
            ringTableSides = -1;
        } else {
            for (int k = 0; k <= n; k++) {
                ringCos[k] = cos(k * piece->angleStep);
                ringSin[k] = sin(k * piece->angleStep);
            }
            ringTableSides = n;
        }
    }
    piece->cosines = ringCos;
    piece->sines = ringSin;
}

// The offsets as tubeRingOffset computes them.
void tubeRingAt(const TubePiece *piece, int k, TubeRing *ring)
{
    double t = piece->angleStep, r = piece->radius;
    double c = r * (piece->cosines ? piece->cosines[k] : cos(k * t));
    double s = r * (piece->sines ? piece->sines[k] : sin(k * t));
    Vec3 w = ringOffset(piece->u, piece->v, c, s);
    ring->k = k;
    ring->start = vadd(piece->a, w);
    ring->startNormal = w;
    if (piece->kind == TUBE_BENT) {
        Vec3 x = ringOffset(piece->uEnd, piece->vEnd, c, s);
        ring->end = vadd(piece->b, x);
        ring->endNormal = x;
    } else {
        ring->end = vadd(ring->start, vsub(piece->b, piece->a));
        ring->endNormal = w;
    }
}

void emitTubePiece(const Vec3 *a, const Vec3 *b, const Vec3 *next, const TubeStyle *style,
                   const TubeEmitter *emitter, void *context)
{
    TubePiece piece;
    int n = tubeSides(style->sides);
    double r = style->radius;
    int kind;
    if (style->framing == TUBE_ORIENTED) {
        if (next) {
            kind = orientedJointFrames(a, b, next, r, n, style->angleCos, style->flipped, &piece.u,
                                       &piece.v, &piece.uEnd, &piece.vEnd);
        } else {
            kind = orientedTubeFrame(a, b, r, n, style->flipped, &piece.u, &piece.v);
            piece.uEnd = piece.u;
            piece.vEnd = piece.v;
        }
    } else {
        if (next) {
            kind = plainJointFrames(a, b, next, style->angleCos, &piece.u, &piece.v, &piece.uEnd,
                                    &piece.vEnd);
        } else {
            kind = plainTubeFrame(a, b, &piece.u, &piece.v);
            piece.uEnd = piece.u;
            piece.vEnd = piece.v;
        }
    }
    if (kind == TUBE_SKIP)
        return;
    piece.a = *a;
    piece.b = *b;
    piece.kind = kind;
    piece.radius = r;
    piece.sides = n;
    piece.angleStep = tubeAngleStep(n);
    tableRing(&piece);
    if (emitter->piece)
        emitter->piece(context, &piece);
    TubeRing ring;
    for (int k = 0; k <= n; k++) {
        tubeRingAt(&piece, k, &ring);
        emitter->ring(context, &piece, &ring);
    }
    if (emitter->pieceEnd)
        emitter->pieceEnd(context, &piece);
}

struct LineEmit {
    const TubeStyle *style;
    const TubeEmitter *emitter;
    void *context;
};

static void emitLinePiece(void *context, const Vec3 *a, const Vec3 *b, const Vec3 *next)
{
    LineEmit *line = static_cast<LineEmit *>(context);
    emitTubePiece(a, b, next, line->style, line->emitter, line->context);
}

void emitTubeLine(const int *indices, int count, const Vec3 *points, const TubeStyle *style,
                  const TubeEmitter *emitter, void *context)
{
    LineEmit line = {style, emitter, context};
    walkTubePath(indices, count, points, emitLinePiece, &line);
}

Vec3 sphereDirection(double theta, double phi)
{
    double s = sin(theta);
    return {cos(phi) * s, sin(phi) * s, cos(theta)};
}
