// Tube and sphere geometry shared by the screen and the scene writers.
//
// A line drawn with a tube size becomes a chain of tube pieces, one per
// segment. Every piece starts with a ring of `sides` points around its first
// point and ends with a ring around its second point. Ring point k is
//
//     p + w(k),  w(k) = r cos(k t) u + r sin(k t) v,  t = 2 pi / sides,
//
// for k = 0 .. sides (point `sides` repeats point 0); (u, v) is an orthonormal
// pair perpendicular to the tube and w(k) doubles as the outward normal (its
// length is r, not 1).
//
// Two framings exist:
//  - the oriented one of the screen (and of the VRML face tubes and the 3D
//    metafile): a joint's start frame is built on the bend plane, and u and v
//    are exchanged so that every ring runs clockwise seen from the far end
//    (its triangles face outward), then exchanged again for flipped faces;
//  - the plain one of the POV-Ray and DXF writers: the start frame is exactly
//    perpendicularFrame of the direction and is never exchanged.
// In both, a joint's end ring lies in the plane perpendicular to the next
// segment, so it meets the next piece's start ring on the same circle, unless
// the bend is sharper than the tube angle (dot of the two unit directions
// below angleCos): then the piece is straight and nothing joins the two.
//
// emitTubeLine computes every piece's frames and ring points once and hands
// them to a TubeEmitter: the screen and each writer only print them. No
// OpenGL here.
#pragma once

#include "scene/scene.h"

enum {
    TUBE_SKIP = 0,      // the piece has no length: draw or write nothing
    TUBE_STRAIGHT = 1,  // a straight piece: the end frame equals the start frame
    TUBE_BENT = 2,      // the end ring turns towards the next segment
};

// Side count actually used for a ring: at least 3 (fewer sides make no tube
// and leave the ring's orientation undefined).
int tubeSides(int sides);

// Angle step between ring points: 2 pi / sides, for sides >= 1 (0 otherwise).
double tubeAngleStep(int sides);

// w = r cos(k t) u + r sin(k t) v.
void tubeRingOffset(Vec3 *w, const Vec3 *u, const Vec3 *v, double r, double t, int k);

// Oriented frame of a straight piece from a to b: u and v come from
// perpendicularFrame of the unit direction, are exchanged when the ring would
// run counter-clockwise seen from b, and exchanged again when flipped is set.
// Returns TUBE_SKIP (u, v untouched) when a and b coincide, else TUBE_STRAIGHT.
int orientedTubeFrame(const Vec3 *a, const Vec3 *b, double r, int sides, int flipped, Vec3 *u,
                      Vec3 *v);

// Oriented frames of the piece from a to b of a line that goes on to c.
// Start frame: u is the bend normal d1 x d2 (perpendicularFrame(d1) when the
// two directions are parallel), v comes from (1, 1, 1) made orthonormal to d1
// and u (d1 x u when (1, 1, 1) lies in their plane). When the bend is gentle
// (d1 . d2 >= angleCos) the end frame is the start frame made orthonormal to
// d2, the pair is oriented like orientedTubeFrame and TUBE_BENT is returned.
// When the bend is sharper, or b and c coincide, the result is exactly
// orientedTubeFrame(a, b) with the end frame equal to the start frame
// (TUBE_STRAIGHT). TUBE_SKIP when a and b coincide.
int orientedJointFrames(const Vec3 *a, const Vec3 *b, const Vec3 *c, double r, int sides,
                        double angleCos, int flipped, Vec3 *u, Vec3 *v, Vec3 *uEnd, Vec3 *vEnd);

// Plain frame of a straight piece: perpendicularFrame of the unit direction.
// TUBE_SKIP when a and b coincide, else TUBE_STRAIGHT.
int plainTubeFrame(const Vec3 *a, const Vec3 *b, Vec3 *u, Vec3 *v);

// Plain frames of a joint: the start frame is plainTubeFrame(a, b); for a
// gentle bend the end frame is a copy made orthonormal to d2 (TUBE_BENT), else
// the end frame equals the start frame (TUBE_STRAIGHT). TUBE_SKIP when a and b
// coincide.
int plainJointFrames(const Vec3 *a, const Vec3 *b, const Vec3 *c, double angleCos, Vec3 *u, Vec3 *v,
                     Vec3 *uEnd, Vec3 *vEnd);

// Called once per tube piece from a to b; next is the following point of the
// line for a joint, null for a straight piece.
typedef void (*TubePieceVisitor)(void *context, const Vec3 *a, const Vec3 *b, const Vec3 *next);

// Walks the pieces of a line of `count` point indices into `points`, in line
// order: two points give one straight piece; more give a joint per inner point
// and then, for a closed line (first index equals last), a joint towards the
// line's second point, else a straight last piece. Points that repeat the
// previous point's position are passed over, so no piece has zero length and
// the bends are those between distinct points. Fewer than two distinct points
// give no piece.
void walkTubePath(const int *indices, int count, const Vec3 *points, TubePieceVisitor visit,
                  void *context);

// ---------------------------------------------------------------------------
// The tube generator

enum {
    TUBE_PLAIN = 0,     // plainTubeFrame / plainJointFrames (POV-Ray, DXF)
    TUBE_ORIENTED = 1,  // orientedTubeFrame / orientedJointFrames (screen, VRML, 3D metafile)
};

// How a line's tubes are made.
struct TubeStyle {
    double radius;    // r of the rings (its sign kept, as given)
    int sides;        // tubeSides() of it is used
    double angleCos;  // bends with a cosine below this are not joined
    int framing;      // TUBE_PLAIN or TUBE_ORIENTED
    int flipped;      // oriented framing only: the faces are flipped
};

// One piece from a to b with its frames, as handed to an emitter.
struct TubePiece {
    Vec3 a, b;
    Vec3 u, v;        // start frame
    Vec3 uEnd, vEnd;  // end frame (the start frame on a straight piece)
    int kind;         // TUBE_STRAIGHT or TUBE_BENT
    double radius;
    int sides;                      // ring points k = 0 .. sides; point sides repeats point 0
    double angleStep;               // tubeAngleStep(sides)
    const double *cosines, *sines;  // cos and sin of k * angleStep, when tabled
};

// Ring point k of a piece's two rings, with the outward normals (of length
// |r|). On a bent piece the end ring lies around b in the end frame; on a
// straight one the end point is the start point moved by b - a and keeps the
// start normal.
struct TubeRing {
    int k;
    Vec3 start, startNormal;  // a + w(k), w(k)
    Vec3 end, endNormal;      // b + x(k), x(k)  or  start + (b - a), w(k)
};

// What the screen or a writer does with the pieces: `piece` before a piece's
// rings, `ring` for k = 0 .. sides in order, `pieceEnd` after them. `piece`
// and `pieceEnd` may be null. Pieces without length reach no callback.
struct TubeEmitter {
    void (*piece)(void *context, const TubePiece *piece);
    void (*ring)(void *context, const TubePiece *piece, const TubeRing *ring);
    void (*pieceEnd)(void *context, const TubePiece *piece);
};

// Ring point k (0 .. sides) of a piece handed to an emitter; for a consumer
// that lists the ring points twice (the 3D metafile prints the normals after
// the points). The emitter's rings are computed by the same function.
void tubeRingAt(const TubePiece *piece, int k, TubeRing *ring);

// The piece from a to b, a joint towards next or straight when next is null,
// framed as the style says, handed to the emitter.
void emitTubePiece(const Vec3 *a, const Vec3 *b, const Vec3 *next, const TubeStyle *style,
                   const TubeEmitter *emitter, void *context);

// Every piece of a line (as walkTubePath visits them) handed to the emitter.
void emitTubeLine(const int *indices, int count, const Vec3 *points, const TubeStyle *style,
                  const TubeEmitter *emitter, void *context);

// Unit direction of the sphere angles: (cos phi sin theta, sin phi sin theta,
// cos theta), theta measured from the +z pole.
Vec3 sphereDirection(double theta, double phi);
