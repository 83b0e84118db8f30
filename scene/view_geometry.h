// The geometry of a view that the scene's readers, the requests and the
// dialogs share: where the eye stands for a view point, and which view
// values the drawing can follow. Free of GL.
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
// comes out blank or saturated, whatever is reset afterwards. The requests,
// the dialogs and the readers refuse such values before they reach the view.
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
