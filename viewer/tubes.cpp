// Point spheres and line tubes on screen, emitted into the scene list.
#include <GL/glut.h>
#include <math.h>
#include <stdlib.h>

#include "scene/tube_geometry.h"
#include "viewer/render_internal.h"
#include "viewer/viewer.h"

// Sphere angle tables, kept while the slice and stack counts stay the same.
static int tableSlices = -1, tableStacks = -1;
static double *sinTheta = nullptr, *cosTheta = nullptr, *sinPhi = nullptr, *cosPhi = nullptr;

static int buildSphereTables(int slices, int stacks)
{
    if (slices == tableSlices && stacks == tableStacks)
        return 1;
    free(sinTheta);
    free(cosTheta);
    free(sinPhi);
    free(cosPhi);
    sinTheta = (double *)malloc(sizeof(double) * (stacks + 1));
    cosTheta = (double *)malloc(sizeof(double) * (stacks + 1));
    sinPhi = (double *)malloc(sizeof(double) * (slices + 1));
    cosPhi = (double *)malloc(sizeof(double) * (slices + 1));
    if (!sinTheta || !cosTheta || !sinPhi || !cosPhi) {
        tableSlices = tableStacks = -1;
        return 0;
    }
    double dTheta = 3.141592653589793 / stacks, dPhi = 6.283185307179586 / slices;
    for (int i = 0; i <= stacks; i++) {
        sinTheta[i] = sin(i * dTheta);
        cosTheta[i] = cos(i * dTheta);
    }
    for (int j = 0; j <= slices; j++) {
        sinPhi[j] = sin(j * dPhi);
        cosPhi[j] = cos(j * dPhi);
    }
    tableSlices = slices;
    tableStacks = stacks;
    return 1;
}

static inline void sphereVertex(const Vec3 *c, double radius, int i, int j)
{
    double dx = cosPhi[j] * sinTheta[i], dy = sinPhi[j] * sinTheta[i], dz = cosTheta[i];
    glNormal3d(dx, dy, dz);
    glVertex3d(c->x + radius * dx, c->y + radius * dy, c->z + radius * dz);
}

void drawSphere(const Vec3 *centre, double radius, int slices, int stacks)
{
    if (slices < 1 || stacks < 1 || !buildSphereTables(slices, stacks))
        return;
    // Every triangle as in a GL_POLYGON of three corners, batched: the shade
    // model is smooth, so the picture and the feedback are the same.
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < stacks; i++)
        for (int j = 0; j < slices; j++) {
            // corners E (i, j), F (i+1, j), G (i+1, j+1), H (i, j+1)
            if (j & 1) {
                sphereVertex(centre, radius, i, j);
                sphereVertex(centre, radius, i + 1, j);
                sphereVertex(centre, radius, i + 1, j + 1);
                sphereVertex(centre, radius, i + 1, j + 1);
                sphereVertex(centre, radius, i, j + 1);
                sphereVertex(centre, radius, i, j);
            } else {
                sphereVertex(centre, radius, i + 1, j);
                sphereVertex(centre, radius, i + 1, j + 1);
                sphereVertex(centre, radius, i, j + 1);
                sphereVertex(centre, radius, i, j + 1);
                sphereVertex(centre, radius, i, j);
                sphereVertex(centre, radius, i + 1, j);
            }
        }
    glEnd();
}

// One ring pair of the strip: the offsets of ring point k from the start and
// end frames, from the compile's table of the ring's angles.
static inline Vec3 ringOffset(const Vec3 *u, const Vec3 *v, double r, double c, double s)
{
    double rc = r * c, rs = r * s;
    return {rc * u->x + rs * v->x, rc * u->y + rs * v->y, rc * u->z + rs * v->z};
}

void drawTube(const Vec3 *a, const Vec3 *b, double r, int n)
{
    n = tubeSides(n);
    Vec3 u, v;
    if (orientedTubeFrame(a, b, r, n, facesFlipped, &u, &v) == TUBE_SKIP)
        return;
    const double *cs = ringCosines(n), *sn = ringSines(n);
    if (!cs || !sn)
        return;
    Vec3 d = {b->x - a->x, b->y - a->y, b->z - a->z};
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k <= n; k++) {
        Vec3 w = ringOffset(&u, &v, r, cs[k], sn[k]);
        glNormal3dv(&w.x);
        glVertex3d(a->x + w.x, a->y + w.y, a->z + w.z);
        glVertex3d(a->x + w.x + d.x, a->y + w.y + d.y, a->z + w.z + d.z);
    }
    glEnd();
}

void drawTubeJoint(const Vec3 *a, const Vec3 *b, const Vec3 *c, double r, int n)
{
    n = tubeSides(n);
    Vec3 u, v, uEnd, vEnd;
    int kind = orientedJointFrames(a, b, c, r, n, tubeAngleCos, facesFlipped, &u, &v, &uEnd,
                                   &vEnd);
    if (kind == TUBE_SKIP)
        return;
    if (kind == TUBE_STRAIGHT) {
        drawTube(a, b, r, n);
        return;
    }
    const double *cs = ringCosines(n), *sn = ringSines(n);
    if (!cs || !sn)
        return;
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k <= n; k++) {
        Vec3 wa = ringOffset(&u, &v, r, cs[k], sn[k]);
        Vec3 wb = ringOffset(&uEnd, &vEnd, r, cs[k], sn[k]);
        glNormal3dv(&wa.x);
        glVertex3d(a->x + wa.x, a->y + wa.y, a->z + wa.z);
        glNormal3dv(&wb.x);
        glVertex3d(b->x + wb.x, b->y + wb.y, b->z + wb.z);
    }
    glEnd();
}
