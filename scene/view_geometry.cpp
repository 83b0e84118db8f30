/*
 * Turns a view point into spherical coordinates and an eye position, and checks view values
 * against MAX_VIEW_LENGTH before they reach the drawing. The usability checks run through
 * sphericalFromCartesian, so they judge the eye as the camera would place it. largestComponent
 * maps NaN to HUGE_VAL so that range tests reject it.
 */
#include "scene/view_geometry.h"

#include <math.h>

#include "scene/vec3.h"

void sphericalFromCartesian(Vec3 p, double *r, double *theta, double *phi)
{
    double radius = sqrt(fabs(p.x * p.x + p.y * p.y + p.z * p.z));
    // On the z axis x is replaced by 1e-9: (0, 0, 5) gives phi = atan2(0, 1e-9) = 0.
    if (fabs(p.x) < 1e-9 && fabs(p.y) < 1e-9)
        *phi = atan2(p.y, 1e-9);
    else
        *phi = atan2(p.y, p.x);
    if (radius == 0) {
        *theta = 0;
    } else {
        if (radius < 1e-9)
            radius = 1e-9;
        double k = p.z / radius;
        // Clamping keeps theta off the poles: k = 1 gives theta = acos(0.999999999), about
        // 4.4721e-5.
        if (k >= 1)
            k = 0.999999999;
        else if (k <= -1)
            k = -0.999999999;
        *theta = acos(k);
    }
    *r = radius;
}

Vec3 cartesianFromSpherical(double r, double theta, double phi)
{
    return {r * sin(theta) * cos(phi), r * sin(theta) * sin(phi), r * cos(theta)};
}

Vec3 eyeFromViewPoint(Vec3 viewPoint)
{
    double r, theta, phi;
    sphericalFromCartesian(viewPoint, &r, &theta, &phi);
    // The round trip moves a point on the z axis slightly off it, so the eye is not exactly the
    // view point.
    return cartesianFromSpherical(r, theta, phi);
}

int viewPointUsable(Vec3 viewPoint)
{
    double r, theta, phi;
    sphericalFromCartesian(viewPoint, &r, &theta, &phi);
    // A NaN radius fails both comparisons and is refused.
    return r > 0 && r <= MAX_VIEW_LENGTH;
}

// The largest magnitude among the components (NaN counts as infinite).
static double largestComponent(Vec3 v)
{
    const double c[3] = {fabs(v.x), fabs(v.y), fabs(v.z)};
    double m = 0;
    for (double a : c) {
        if (isnan(a))
            return HUGE_VAL;
        m = fmax(m, a);
    }
    return m;
}

int viewVerticalUsable(Vec3 vertical, Vec3 viewPoint)
{
    double m = largestComponent(vertical);
    // Written as a negated range so that NaN, reported as HUGE_VAL, is refused too.
    if (!(m >= 1 / MAX_VIEW_LENGTH && m <= MAX_VIEW_LENGTH) || !viewPointUsable(viewPoint))
        return 0;
    // The sine of the angle between the two, from unit vectors: the camera
    // looks from the eye at the origin, nudged off the poles as the eye is.
    Vec3 up = vertical, eye = eyeFromViewPoint(viewPoint);
    if (!vnormalizeDividing(&up) || !vnormalizeDividing(&eye))
        return 0;
    return vlength(vcross(up, eye)) > 1e-6;
}

int boxRatiosUsable(Vec3 ratios)
{
    const double r[3] = {ratios.x, ratios.y, ratios.z};
    for (double c : r)
        if (!(c >= 1 / MAX_VIEW_LENGTH && c <= MAX_VIEW_LENGTH))
            return 0;
    return 1;
}

int pointDrawable(Vec3 p) { return largestComponent(p) <= MAX_VIEW_LENGTH; }

int plotRangeUsable(Vec3 lo, Vec3 hi)
{
    if (!pointDrawable(lo) || !pointDrawable(hi))
        return 0;
    double side = fmax(fabs(hi.x - lo.x), fmax(fabs(hi.y - lo.y), fabs(hi.z - lo.z)));
    return side == 0 || side >= 1 / MAX_VIEW_LENGTH;
}
