// Small vector helpers shared by the screen and the writers: tube frames,
// orthonormalisation, the eye-to-box distance range and quaternion turns.
#include "scene/scene_internal.h"
#include "scene/vec3.h"

void perpendicularFrame(const Vec3 *d, Vec3 *u, Vec3 *v)
{
    const double x = d->x, y = d->y, z = d->z;
    int chosen = 0;
    double largest = fabs(x);
    if (fabs(y) > largest) {
        chosen = 1;
        largest = fabs(y);
    }
    if (fabs(z) > largest)
        chosen = 2;

    if (chosen == 0) {
        double s = sqrt(x * x + z * z);
        if (s == 0) {
            // No direction: a fixed frame rather than a division by zero.
            *u = Vec3{0, 0, 0};
            *v = Vec3{0, 0, 1};
            return;
        }
        double sigma = x > 0 ? -1 : 1;
        *u = Vec3{-x * y / s, s, -y * z / s};
        *v = Vec3{sigma * z / s, 0, fabs(x) / s};
        return;
    }
    double s = sqrt(y * y + z * z);  // not 0: |y| or |z| is the largest, above |x| >= 0
    *u = Vec3{s, -x * y / s, -x * z / s};
    if (chosen == 1) {
        double sigma = y > 0 ? -1 : 1;
        *v = Vec3{0, sigma * z / s, fabs(y) / s};
    } else {
        double sigma = z > 0 ? -1 : 1;
        *v = Vec3{0, fabs(z) / s, sigma * y / s};
    }
}

static Vec3 withoutComponent(Vec3 w, Vec3 along) { return vsub(w, vscale(along, vdot(along, w))); }

// Some unit vector perpendicular to a (any unit vector for a zero a).
static Vec3 somePerpendicular(Vec3 a)
{
    Vec3 u, v;
    perpendicularFrame(&a, &u, &v);
    return v;  // perpendicularFrame's v is always a unit vector
}

void orthonormalize(const Vec3 *a, Vec3 *u, Vec3 *v)
{
    const Vec3 axis = *a;
    *u = withoutComponent(*u, axis);
    if (!vnormalize(u))
        *u = somePerpendicular(axis);
    *v = withoutComponent(*v, axis);
    vnormalize(v);
    *v = withoutComponent(*v, *u);
    if (!vnormalize(v)) {
        // u and v were parallel (or v vanished): complete the frame.
        *v = vcross(axis, *u);
        if (!vnormalize(v))
            *v = somePerpendicular(*u);
    }
}

void boxDistanceRange(double *nearDist, double *farDist, const Vec3 *eye, const Vec3 *boxMin,
                      const Vec3 *boxMax)
{
    const Vec3 &lo = *boxMin, &hi = *boxMax;
    const Vec3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                             {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                             {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    double nearest = vlength(vsub(corners[0], *eye));
    double farthest = nearest;
    for (int k = 1; k < 8; k++) {
        double d = vlength(vsub(corners[k], *eye));
        if (d < nearest)
            nearest = d;
        else if (d > farthest)
            farthest = d;
    }
    *nearDist = nearest;
    *farDist = farthest * 1.7320508075688772;
}

static void hamilton(const double a[4], const double b[4], double out[4])
{
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
}

void rotateByQuaternion(Vec3 *out, const double q[4], const Vec3 *v)
{
    const double p[4] = {0, v->x, v->y, v->z};
    const double conjugate[4] = {q[0], -q[1], -q[2], -q[3]};
    double qp[4], r[4];
    hamilton(q, p, qp);
    hamilton(qp, conjugate, r);
    *out = Vec3{r[1], r[2], r[3]};
}
