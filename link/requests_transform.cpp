// Turning and moving the geometry in the viewer in place, and reducing the
// polygons of a loaded surface.
#include <math.h>

#include "link/link_internal.h"
#include "link/requests.h"
#include "link/requests_internal.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

// TARGET_ and UPDATE_ values form two separate sets: the first picks what moves, the second is a
// bit mask read by finishTransform, so a value of 1 means different things in each.
enum {
    TARGET_ALL = 0,
    TARGET_SCENE = 1,
    UPDATE_BOX = 1,
    UPDATE_DISPLAY = 2,
};

// p -> M (p - centre) + centre + shift; normals turn by M.
struct Transform {
    // Row i of m is dotted with the vector to give component i of the result, as multiply does.
    double m[3][3];
    Vec3 centre;
    Vec3 shift;
    // Nonzero makes transformTarget also multiply normals by m. A pure shift leaves it 0, because
    // moving does not change a direction.
    int turnNormals;
};

// The smallest box around the vertices seen so far.
struct BoxAccumulator {
    Vec3 lo, hi;
    // While count is 0, lo and hi hold nothing yet. The first apply sets both to its point, and
    // later ones widen them.
    long count;
};

// Example: the identity matrix returns v unchanged. Normals pass through here with no centre and
// no shift.
static Vec3 multiply(const double (*m)[3], Vec3 v)
{
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Example: the matrix for axis z and angle pi/2, centre (1,0,0), no shift, point (2,0,0). The
// point less the centre is (1,0,0), which turns to (0,-1,0), and adding the centre back gives
// (1,-1,0).
static Vec3 moved(const Transform *t, const Vec3 *p)
{
    Vec3 q = multiply(t->m, {p->x - t->centre.x, p->y - t->centre.y, p->z - t->centre.z});
    return {q.x + t->centre.x + t->shift.x, q.y + t->centre.y + t->shift.y,
            q.z + t->centre.z + t->shift.z};
}

// The point is moved in place before it goes into the box. The box therefore ends as the box of
// the new positions, not the old ones.
static void apply(const Transform *t, Vec3 *p, BoxAccumulator *box)
{
    *p = moved(t, p);
    if (box->count == 0) {
        box->lo = box->hi = *p;
    } else {
        box->lo.x = fmin(box->lo.x, p->x);
        box->lo.y = fmin(box->lo.y, p->y);
        box->lo.z = fmin(box->lo.z, p->z);
        box->hi.x = fmax(box->hi.x, p->x);
        box->hi.y = fmax(box->hi.y, p->y);
        box->hi.z = fmax(box->hi.z, p->z);
    }
    box->count++;
}

// 1 when every vertex of the target stays within the range the drawing holds
// where the transform takes it: a vertex pushed out of it (or to no number)
// would spoil the box, the normals and every later frame, so such a
// transform is refused before anything moves.
static int staysDrawable(int target, const Transform *t)
{
    // These target tests must pick vertices exactly as transformTarget does. Otherwise a vertex
    // could move without having been checked.
    if (target == TARGET_ALL || target == TARGET_SCENE)
        for (int i = 0; i < pointCount; i++)
            if (!pointDrawable(moved(t, &PointPool[i])))
                return 0;
    for (Mesh *mesh = meshList; mesh; mesh = mesh->next) {
        if (target != TARGET_ALL && target != mesh->id)
            continue;
        for (int i = 0; i < mesh->vertexCount; i++)
            if (!pointDrawable(moved(t, &mesh->vertices[i])))
                return 0;
    }
    return 1;
}

static void transformTarget(int target, const Transform *t, BoxAccumulator *box)
{
    if (target == TARGET_ALL || target == TARGET_SCENE) {
        // pointsWillMove is called once, and only if there are points, before the first one
        // changes.
        if (pointCount > 0)
            pointsWillMove();
        for (int i = 0; i < pointCount; i++) {
            apply(t, &PointPool[i], box);
            // Normal i belongs to point i. The pool itself, or any single entry, may be null, and
            // a null one is skipped.
            if (t->turnNormals && NormalPool && NormalPool[i])
                *NormalPool[i] = multiply(t->m, *NormalPool[i]);
        }
    }
    for (Mesh *mesh = meshList; mesh; mesh = mesh->next) {
        if (target != TARGET_ALL && target != mesh->id)
            continue;
        for (int i = 0; i < mesh->vertexCount; i++) {
            apply(t, &mesh->vertices[i], box);
            // Mesh normals run parallel to the mesh's vertices, one for each index.
            if (t->turnNormals && mesh->normals)
                mesh->normals[i] = multiply(t->m, mesh->normals[i]);
        }
    }
}

// UPDATE_BOX and UPDATE_DISPLAY combine: an update of 3 does both, and 0 does neither, leaving the
// old box and display as they were.
static void finishTransform(const BoxAccumulator *box, int flags)
{
    // With nothing moved there is no box to take: the old one stays.
    if ((flags & UPDATE_BOX) && box->count > 0) {
        boundingBoxMin = box->lo;
        boundingBoxMax = box->hi;
    }
    if (flags & UPDATE_DISPLAY) {
        BoxRatios = {1, 1, 1};
        rebuildDisplay();
    }
}

// Fills m from a unit axis a and an angle. Example: a = (0,0,1), angle pi/2 gives rows (0,1,0),
// (-1,0,0), (0,0,1), which takes (1,0,0) to (0,-1,0).
void rotationMatrix(double m[3][3], Vec3 a, double angle)
{
    double c = cos(angle), s = sin(angle), k = 1 - c;
    // Each diagonal entry is a.x*a.x*k + c written another way, since k = 1 - c.
    m[0][0] = a.x * a.x + (1 - a.x * a.x) * c;
    m[0][1] = a.x * a.y * k + a.z * s;
    m[0][2] = a.x * a.z * k - a.y * s;
    m[1][0] = a.x * a.y * k - a.z * s;
    m[1][1] = a.y * a.y + (1 - a.y * a.y) * c;
    m[1][2] = a.y * a.z * k + a.x * s;
    m[2][0] = a.x * a.z * k + a.y * s;
    m[2][1] = a.y * a.z * k - a.x * s;
    m[2][2] = a.z * a.z + (1 - a.z * a.z) * c;
}

void qxRotate3D(int what, const double *axis, int axisCount, double angle, const double *center,
                int centerCount, int update)
{
    MLINK link = currentLink;
    // Both the axis and the centre must have exactly three components.
    if (axisCount != 3 || centerCount != 3) {
        putFailed();
        return;
    }
    double length = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Written as a negated comparison so that a NaN length, for which every comparison is false,
    // is refused along with a near-zero axis.
    if (!(length >= 1e-12) || !isfinite(length)) {
        putFailed();
        return;
    }
    // rotationMatrix takes the axis as a unit vector, so it is divided by its length first.
    Vec3 unit = {axis[0] / length, axis[1] / length, axis[2] / length};
    Transform t;
    rotationMatrix(t.m, unit, angle);
    t.centre = {center[0], center[1], center[2]};
    t.shift = {0, 0, 0};
    t.turnNormals = 1;
    // All checks come before any output or any movement. A refused rotation sends only $Failed and
    // leaves the scene as it was.
    if (!pointDrawable(t.centre) || !staysDrawable(what, &t)) {
        putFailed();
        return;
    }

    // The answer, List[{axis}, angle], is sent before anything moves, with the axis normalised.
    // Example: an axis of (0,0,2) is reported as {0,0,1}.
    MLPutFunction(link, "List", 2);
    double xyz[3] = {unit.x, unit.y, unit.z};
    MLPutRealList(link, xyz, 3);
    MLPutDouble(link, angle);

    BoxAccumulator box = {};
    transformTarget(what, &t, &box);
    finishTransform(&box, update);
}

void qxTranslate3D(int what, double x, double y, double z, int update)
{
    MLINK link = currentLink;
    double length = sqrt(x * x + y * y + z * z);
    // A zero shift, or one whose length is NaN, is refused. A non-finite shift is left to the
    // pointDrawable check below.
    if (!(length >= 1e-12)) {
        putFailed();
        return;
    }
    // An identity matrix with a zero centre makes moved return p + shift.
    Transform t = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {x, y, z}, 0};
    if (!pointDrawable(t.shift) || !staysDrawable(what, &t)) {
        putFailed();
        return;
    }
    // The answer is the shift just as it was given.
    double xyz[3] = {x, y, z};
    MLPutRealList(link, xyz, 3);

    BoxAccumulator box = {};
    transformTarget(what, &t, &box);
    finishTransform(&box, update);
}

int MLPolygonReduce(double tolerance, int iterations)
{
    // With no polygon list, reducePolygons is not called and the result is 0.
    int removed = polygonList ? reducePolygons(iterations, tolerance, pointOctree) : 0;
    // The display is rebuilt only when the count is nonzero.
    if (removed != 0) {
        BoxRatios = {1, 1, 1};
        rebuildDisplay();
    }
    return removed;
}
