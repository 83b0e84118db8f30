// Storage of polygon nodes, their index arrays and vertex normals.
//
// A big surface holds millions of triangles and a normal for every vertex;
// one malloc per node, per index array and per normal costs more in headers
// and rounding than the data itself. Triangles therefore live in slabs with
// their three indices beside the node, and normals in blocks of Vec3s; freed
// ones go on free lists for reuse. Nodes and normals allocated elsewhere by
// plain malloc (storage 0) are released with free, so every place that frees,
// grows or replaces a node's indices or a NormalPool entry must use these.
#pragma once

#include <stddef.h>

#include "scene/scene.h"

// A zeroed node with indices pointing to room for indexCount entries, or
// null when memory runs out.
LinePolyList *allocLinePolyNode(int indexCount);
// Releases a node with its index and texture coordinate arrays.
void freeLinePolyNode(LinePolyList *node);
// Releases every node of a list linked through next.
void freeLinePolyNodes(LinePolyList *list);
// Entries the node's index array has room for (at least count); arrays of
// nodes made elsewhere come from malloc.
int nodeIndexRoom(const LinePolyList *node);
// Gives the node's index array room for capacity entries, keeping the first
// count; returns false (the node unchanged) when memory runs out.
bool growNodeIndices(LinePolyList *node, int capacity);

// An uninitialised unit-normal record for NormalPool, or null.
Vec3 *allocVertexNormal();
// Releases a NormalPool record (null is ignored).
void freeVertexNormal(Vec3 *normal);
// Releases count NormalPool records at once (null entries are ignored); the
// array itself stays the caller's.
void freeVertexNormals(Vec3 **normals, int count);

// Big stores are allocated in whole 2 MB pages, aligned to them, so that the
// system can back each with one huge page; they are populated in one call
// where huge pages are not given: a page fault per 4 KB of a big surface was
// a third of its load time.
const size_t HUGE_PAGE = static_cast<size_t>(2) << 20;
// bytes aligned to HUGE_PAGE, asked for huge pages and populated, or null.
void *allocHugeAligned(size_t bytes);

// Returns the slabs and blocks to the system once nothing in them is in use,
// and trims the heap; freeScene calls it.
void releaseUnusedSceneMemory();
