// Helpers shared by the scene's own source files only.
#pragma once

#include <math.h>

#include "scene/scene.h"
#include "scene/scene_memory.h"

// Set by sceneLoaded: computeVertexNormals(polygonList) is owed.
extern int vertexNormalsOwed;

static inline Vec3 vecSub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
static inline Vec3 vecAdd(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
static inline Vec3 vecScale(Vec3 a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
static inline double vecDot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline double vecLength(Vec3 a) { return sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
static inline Vec3 vecCross(Vec3 e1, Vec3 e2)
{
    return Vec3{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

// Post-order walk (children 0 to 7, then the node) of the subtree below start,
// without recursion or extra memory: the walk climbs through parent links the
// octree keeps privately. The tree's shape must not change during the walk;
// the nodes' links may.
PointOctreeNode *octreeFirstPostOrder(PointOctreeNode *start);
PointOctreeNode *octreeNextPostOrder(PointOctreeNode *start, PointOctreeNode *current);
