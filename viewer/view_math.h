// GL-free maths of the view: the eye position derived from a view point, the
// trackball and the tidy tick intervals of the axes. Tests call these without
// a display.
#pragma once

#include "scene/scene.h"

// Spherical coordinates of a point as the camera uses them: r (raised to 1e-9
// when positive but smaller), theta kept a hair off the poles, phi from atan2
// with a tiny x when the point lies on the z axis.
// The dialogs and the zoom use the same conversion; phi lies in [-pi, pi].
void sphericalFromCartesian(Vec3 p, double *r, double *theta, double *phi);
// The point (r cos phi sin theta, r sin phi sin theta, r cos theta).
Vec3 cartesianFromSpherical(double r, double theta, double phi);
// The eye position that a view point gives (on the sphere of radius r).
Vec3 eyeFromViewPoint(Vec3 viewPoint);

// What the view can be drawn with. The drawing works in single precision
// and squares lengths on the way (normalising, lighting), so a length beyond
// this, or a ratio below its inverse, overflows there and every picture
// comes out blank or saturated, whatever is reset afterwards. The requests
// and the dialogs refuse such values before they reach the view.
static const double MAX_VIEW_LENGTH = 1e18;
// A view point the camera can stand at: its distance from the point looked
// at is neither 0 nor beyond MAX_VIEW_LENGTH (nor infinite).
int viewPointUsable(Vec3 viewPoint);
// An up direction for that view point: a vector of a drawable length that
// does not point along the line of sight (the camera's sideways direction
// would vanish).
int viewVerticalUsable(Vec3 vertical, Vec3 viewPoint);
// Box ratios that neither flatten the box to nothing nor blow it up: each
// within [1 / MAX_VIEW_LENGTH, MAX_VIEW_LENGTH].
int boxRatiosUsable(Vec3 ratios);
// A point whose coordinates all lie within +-MAX_VIEW_LENGTH (a light's
// position, a vertex moved by a transform).
int pointDrawable(Vec3 p);
// A plot range from lo to hi: both corners drawable and the largest side
// either 0 (a single point) or not below 1 / MAX_VIEW_LENGTH, by which the
// box is scaled up.
int plotRangeUsable(Vec3 lo, Vec3 hi);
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
