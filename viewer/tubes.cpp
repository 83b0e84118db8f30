// Point spheres and line tubes on screen, emitted into the scene list.
#include <GL/glut.h>
#include <math.h>
#include <stdlib.h>

#include "scene/tube_geometry.h"
#include "viewer/viewer.h"

// After every other header: routes this file's glBegin ... glEnd.
#include "viewer/client_arrays.h"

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
    sinTheta = static_cast<double *>(malloc(sizeof(double) * (stacks + 1)));
    cosTheta = static_cast<double *>(malloc(sizeof(double) * (stacks + 1)));
    sinPhi = static_cast<double *>(malloc(sizeof(double) * (slices + 1)));
    cosPhi = static_cast<double *>(malloc(sizeof(double) * (slices + 1)));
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

// A piece as one triangle strip of its ring pairs; a straight piece's two
// points share the start normal.
static void stripBegin(void *, const TubePiece *) { glBegin(GL_TRIANGLE_STRIP); }

static void stripRing(void *, const TubePiece *piece, const TubeRing *ring)
{
    glNormal3dv(&ring->startNormal.x);
    glVertex3d(ring->start.x, ring->start.y, ring->start.z);
    if (piece->kind == TUBE_BENT)
        glNormal3dv(&ring->endNormal.x);
    glVertex3d(ring->end.x, ring->end.y, ring->end.z);
}

static void stripEnd(void *, const TubePiece *) { glEnd(); }

static const TubeEmitter SCREEN_TUBE = {stripBegin, stripRing, stripEnd};

static void drawPiece(const Vec3 *a, const Vec3 *b, const Vec3 *next, double r, int n)
{
    TubeStyle style = {r, n, tubeAngleCos, TUBE_ORIENTED, facesFlipped};
    emitTubePiece(a, b, next, &style, &SCREEN_TUBE, nullptr);
}

void drawTube(const Vec3 *a, const Vec3 *b, double r, int n) { drawPiece(a, b, nullptr, r, n); }

void drawTubeJoint(const Vec3 *a, const Vec3 *b, const Vec3 *c, double r, int n)
{
    drawPiece(a, b, c, r, n);
}
