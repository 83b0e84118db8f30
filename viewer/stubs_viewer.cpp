// Placeholder until the scene's vector helpers land; weak, so that the real
// one replaces it.
#include <math.h>

#include "viewer/viewer.h"


// Gives the least and greatest distance from eye to the eight corners of the box spanned by lo and
// hi, then scales the greatest by a fixed factor.
__attribute__((weak)) void boxDistanceRange(double *nearDist, double *farDist, const Vec3 *eye,
                                            const Vec3 *lo, const Vec3 *hi)
{
    // Each per-axis pick of lo or hi, so every corner appears once.
    Vec3 c[8] = {{lo->x, lo->y, lo->z}, {hi->x, lo->y, lo->z}, {hi->x, hi->y, lo->z},
                 {lo->x, hi->y, lo->z}, {lo->x, lo->y, hi->z}, {hi->x, lo->y, hi->z},
                 {hi->x, hi->y, hi->z}, {lo->x, hi->y, hi->z}};
    for (int i = 0; i < 8; i++) {
        double dx = c[i].x - eye->x, dy = c[i].y - eye->y, dz = c[i].z - eye->z;
        double d = sqrt(dx * dx + dy * dy + dz * dz);
        // The first corner seeds both bounds, and each later one moves at most one of them:
        // distances 5, 3, 7 give near 3 and far 7.
        if (i == 0)
            *nearDist = *farDist = d;
        else if (d < *nearDist)
            *nearDist = d;
        else if (d > *farDist)
            *farDist = d;
    }
    *farDist *= 1.7320508075688772;
}
