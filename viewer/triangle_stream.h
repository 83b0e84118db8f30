// The triangles of a polygon list as float arrays, for the frames that draw
// them from arrays: exactly the floats that glVertex3dv and glNormal3dv would
// pass. Flat, every corner has its own vertex (its triangle's normal);
// smooth, a batch's triangles share the vertices of their points (the
// points' normals) through indices. A worker thread fills the batches ahead
// of the frame that draws them, so that the frame costs Mesa's drawing and
// not also the normals. Given where the frame puts the points, a triangle
// that cannot make a fragment is left out. No GL calls here.
#pragma once

#include "scene/scene.h"

enum {
    STREAM_TRIANGLES = 1 << 13,  // most triangles of one batch
    STREAM_CORNER_FLOATS = 6,    // x, y, z, then the normal's x, y, z
};

enum StreamItemKind {
    STREAM_RUN,   // triangles of one colour, in corners
    STREAM_NODE,  // a polygon to draw the usual way (not a triangle, or
                  // smooth, a triangle with a point without a normal)
    STREAM_END,   // the list is done
};

struct StreamItem {
    int kind;
    const LinePolyList *first;  // a run's first triangle (its colour), or the polygon
    int triangles;              // a run's triangles with valid points (maybe 0)
    int leftOut;                // a run's triangles with valid points not in it:
                                // they cover no pixel centre
    const float *corners;       // a run's vertices, STREAM_CORNER_FLOATS each
    const unsigned *indices;    // a run's corners as indices into corners, or null:
                                // then corners holds three vertices a triangle
    float normal[3];            // the current normal before a polygon; at the end, the last
};

// Normal of corner i of a polygon: (P_i - P_prev) x (P_next - P_i), divided
// by its length unless that is 0; zero when a point is not in the pool.
Vec3 polygonCornerNormal(const LinePolyList *node, int i);

// Where a frame puts the points: GL's matrices (column-major, as glGetFloatv
// gives them) and viewport.
struct StreamView {
    float modelview[16];
    float projection[16];
    int viewport[4];
};

// Starts the batches of list: runs end at a change of colour unless
// anyColour, and at anything but a polygon of three corners. normal is the
// current normal before the list (a corner whose normal is zero keeps it).
// smooth: the points' NormalPool normals, as the list draws them with
// smoothShading (ensureVertexNormals must have run).
// view, when the triangles are filled (not outlined) and every fragment is
// a pixel centre inside its triangle (no polygon smoothing, no multisample):
// a triangle whose box in the window, widened past any rounding, holds no
// pixel centre of the viewport would make no fragment and is left out of
// the batches. The
// current normal still follows it. Null: every triangle is in.
// The scene must not change until STREAM_END has been taken. Returns 0, and
// starts nothing, when there is no memory for the batches.
int beginTriangleStream(const LinePolyList *list, int anyColour, int smooth, const float normal[3],
                        const StreamView *view = nullptr);
// The next batch, waited for; the one taken before it is given back.
const StreamItem *nextStreamItem();
