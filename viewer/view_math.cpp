#include "viewer/view_math.h"

#include <math.h>

#include "viewer/viewer_state.h"

static const double PI = 3.141592653589793;
static const double TWO_PI = 6.283185307179586;

void sphericalFromCartesian(Vec3 p, double *r, double *theta, double *phi)
{
    double radius = sqrt(fabs(p.x * p.x + p.y * p.y + p.z * p.z));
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
    return cartesianFromSpherical(r, theta, phi);
}

int viewPointUsable(Vec3 viewPoint)
{
    double r, theta, phi;
    sphericalFromCartesian(viewPoint, &r, &theta, &phi);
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

double angleInTurn(double angle)
{
    if (fabs(angle) <= TWO_PI)
        return angle;
    // Not fmod by the double nearest 2 pi: for a huge angle its error,
    // multiplied by the number of turns, would be any angle at all. The
    // library's sine and cosine reduce by pi exactly.
    return atan2(sin(angle), cos(angle));
}

static Vec3 spherePoint(int width, int height, int x, int y, double *phi)
{
    *phi = PI * (2.0 * x - width) / width;
    double theta = PI * static_cast<double>(height - y) / height;
    return {cos(*phi) * sin(theta), sin(*phi) * sin(theta), cos(theta)};
}

void trackballRotationIn(int width, int height, int constraint, double *angle, Vec3 *axis, int x0,
                         int y0, int x1, int y1)
{
    if (width <= 0 || height <= 0) {
        // No window yet (or a collapsed one): no position maps to the sphere.
        *angle = 0;
        *axis = {0, 0, 1};
        return;
    }
    double phi0, phi1;
    Vec3 p0 = spherePoint(width, height, x0, y0, &phi0);
    Vec3 p1 = spherePoint(width, height, x1, y1, &phi1);
    // Every value here is finite: a length that is not 0 is above it.
    Vec3 n = vcross(p1, p0);
    *axis = vnormalizeDividing(&n) ? n : Vec3{0, 0, 1};

    if (constraint & ROTATE_Z_AXIS) {
        *angle = TWO_PI * (x1 - x0) / width;
    } else if (constraint & (ROTATE_X_AXIS | ROTATE_Y_AXIS)) {
        *angle = TWO_PI * (y1 - y0) / height;
    } else {
        vnormalizeDividing(&p0);
        vnormalizeDividing(&p1);
        double d = vdot(p0, p1);
        if (d > 1)
            d = 1;
        if (d < -1)
            d = -1;
        *angle = acos(d);
    }
}

void trackballRotation(double *angle, Vec3 *axis, int x0, int y0, int x1, int y1)
{
    trackballRotationIn(windowWidth, windowHeight, rotationConstraint, angle, axis, x0, y0, x1, y1);
}

double niceNumber(double x, int nearest)
{
    if (!(x > 0) || !isfinite(x))
        return x;
    int e = static_cast<int>(floor(log10(x)));
    double power = 1.0;
    for (int i = 0; i < e; i++)
        power *= 10.0;
    for (int i = 0; i > e; i--)
        power /= 10.0;
    double f = x / power;
    double nice;
    if (nearest) {
        if (f < 1.5)
            nice = 1;
        else if (f < 3)
            nice = 2;
        else if (f < 7)
            nice = 5;
        else
            nice = 10;
    } else {
        if (f <= 1)
            nice = 1;
        else if (f <= 2)
            nice = 2;
        else if (f <= 5)
            nice = 5;
        else
            nice = 10;
    }
    return nice * power;
}

int planAxisTicks(double lo, double hi, AxisTicks *ticks)
{
    if (!isfinite(lo) || !isfinite(hi) || !(hi > lo) || !isfinite(hi - lo))
        return 0;
    double range = niceNumber(hi - lo, 0);
    double step = niceNumber(range / 4, 1);
    if (!(step > 0) || !isfinite(step))
        return 0;
    double first = floor(lo / step) * step;
    double last = ceil(hi / step) * step;
    // A whole number of steps: repeated addition of a step that is not exact
    // in binary must neither lose nor add the last tick.
    double steps = floor((last - first) / step + 0.5);
    if (!(steps >= 0) || steps > 1000)
        return 0;
    int decimals = -static_cast<int>(floor(log10(step)));
    ticks->first = first;
    ticks->step = step;
    ticks->count = static_cast<int>(steps) + 1;
    ticks->decimals = decimals > 0 ? decimals : 0;
    return 1;
}
