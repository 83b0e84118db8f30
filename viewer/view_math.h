// GL-free maths of the view: the trackball and the tidy tick intervals of
// the axes (the view point's geometry and limits are the scene's, shared with
// the readers). Tests call these without a display.
#pragma once

#include "scene/scene.h"
#include "scene/view_geometry.h"

// An angle reduced modulo a turn: one within a turn either way is kept as it
// is, a larger one comes back in [-pi, pi]. A turn by a huge angle is the
// same turn, and the drawing's single-precision sine of the huge one is no
// number.
double angleInTurn(double angle);

// The rotation that turns window position (x0, y0) into (x1, y1) on the sphere
// mapped over a window of width by height pixels (y downwards). constraint is
// a rotation-constraint value: bit 3 measures the horizontal travel, bits 1
// and 2 the vertical travel. A window without area gives angle 0 about
// (0, 0, 1).
void trackballRotationIn(int width, int height, int constraint, double *angle, Vec3 *axis, int x0,
                         int y0, int x1, int y1);
// The same on the main window's size and rotation constraint.
void trackballRotation(double *angle, Vec3 *axis, int x0, int y0, int x1, int y1);

// 1, 2, 5 or 10 times a power of ten close to x > 0: the closest with nearest
// set, otherwise the smallest not below x. Non-positive or non-finite x comes
// back unchanged.
double niceNumber(double x, int nearest);

// The ticks of an axis from lo to hi: values first + k * step for
// k = 0 .. count - 1 (only those within [lo, hi] are drawn), labelled with
// the given number of decimals. Returns 0 (no ticks) when the range is empty,
// inverted or not finite.
struct AxisTicks {
    double first;
    double step;
    int count;
    int decimals;
};
int planAxisTicks(double lo, double hi, AxisTicks *ticks);
