#include "viewer/view_math.h"

#include <math.h>

#include "viewer/viewer_state.h"

static const double PI = 3.141592653589793;
static const double TWO_PI = 6.283185307179586;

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
    trackballRotationIn(windowSize.width, windowSize.height, rotationConstraint, angle, axis, x0,
                        y0, x1, y1);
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
