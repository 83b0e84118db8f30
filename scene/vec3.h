// Small Vec3 arithmetic shared by the geometry, the readers and the writers,
// and the constants they share.
#pragma once

#include <math.h>

#include "scene/scene.h"

// The machine epsilon of double: a tube size whose magnitude is not above it
// draws and writes no tube.
static const double TUBE_EPSILON = 2.220446049250313e-16;
// Degrees per radian and back, from pi as 3.1415926 (what every written file
// and the screen have always used).
static const double RADIANS_TO_DEGREES = 57.295780490442965;    // 180 / 3.1415926
static const double DEGREES_TO_RADIANS = 0.017453292222222222;  // 3.1415926 / 180

static inline Vec3 vsub(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static inline Vec3 vadd(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static inline Vec3 vscale(const Vec3 &a, double s) { return {a.x * s, a.y * s, a.z * s}; }
static inline double vdot(const Vec3 &a, const Vec3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
static inline Vec3 vcross(const Vec3 &a, const Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
static inline double vlength(const Vec3 &a) { return sqrt(vdot(a, a)); }

// Scales a to unit length (by the reciprocal of its length) and returns 1;
// returns 0 and leaves a as it is when the length is not above minLength or
// is not finite. The geometry's form.
static inline int vnormalize(Vec3 *a, double minLength = 0.0)
{
    double len = vlength(*a);
    if (!(len > minLength) || !isfinite(len))
        return 0;
    *a = vscale(*a, 1.0 / len);
    return 1;
}

// Divides each coordinate of a by its length and returns 1, unless the length
// is 0: then returns 0 and leaves a as it is. The form of the screen's corner
// normals, the trackball and the 3Script view frame, whose results differ from
// vnormalize's in the last bit.
static inline int vnormalizeDividing(Vec3 *a)
{
    double len = vlength(*a);
    if (len == 0.0)
        return 0;
    a->x /= len;
    a->y /= len;
    a->z /= len;
    return 1;
}
