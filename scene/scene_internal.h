// Helpers shared by the scene's own source files only.
#pragma once

#include <math.h>

#include "scene/scene.h"
#include "scene/scene_memory.h"
#include "scene/vec3.h"

// Set by sceneLoaded: computeVertexNormals(polygonList) is owed.
extern int vertexNormalsOwed;

// Post-order walk (children 0 to 7, then the node) of the subtree below start,
// without recursion or extra memory: the walk climbs through parent links the
// octree keeps privately. The tree's shape must not change during the walk;
// the nodes' links may.
PointOctreeNode *octreeFirstPostOrder(PointOctreeNode *start);
PointOctreeNode *octreeNextPostOrder(PointOctreeNode *start, PointOctreeNode *current);

// Links every vertex of every polygon of list, from the head, as calls of
// linkPolygonToVertex in that order would, but into one array for all.
void linkPolygonLists(PointOctreeNode *root, LinePolyList *list);
// Frees a node's links (whichever array holds them) and empties them.
void releaseVertexLinks(PointOctreeNode *node);
