// Internals shared by the scene writers (POV-Ray, VRML, QuickDraw 3D, DXF):
// colour classes, texture export files and small vector helpers.
#pragma once

#include <math.h>
#include <stdio.h>

#include "scene/appearance.h"
#include "scene/scene.h"
#include "scene/tube_geometry.h"
#include "scene/vec3.h"

// Numbers of the next texture files each writer names, per kind; 1 at start
// and never reset.
extern int nextPovPolygonTexture;
extern int nextPovMeshTexture;
extern int nextVrmlPolygonTexture;
extern int nextVrmlMeshTexture;

// Groups the polygons of a non-empty list by colour: each polygon's
// colorClass is set to its class, classes numbered in list order by their
// first polygon. Two colours are one class when red, green and blue each
// differ by less than 1e-9 from the class's first colour; a polygon joins the
// lowest-numbered class it matches. Returns an array (room for one entry per
// polygon, caller frees) of pointers to each class's first colour and stores
// the class count; null (count 0) for an empty list or when memory runs out.
// Near linear time: colours are hashed on a 1e-9 grid.
Vec3 **buildColorClasses(int *count, LinePolyList *first);

// The polygons of the list ordered by colour class and, within a class, in
// list order: class c holds order[start[c]] .. order[start[c + 1] - 1]. Both
// arrays are the caller's to free; 0 when memory runs out.
int sortByColorClass(LinePolyList *first, int classCount, LinePolyList ***order, int **start);

// Gives the texture its export file name "<prefix>tex<N>.png" (N from the
// counter, which then advances) and writes its pixels there as PNG, only when
// it has no export name yet; a texture already exported keeps its name and is
// not written again. Returns 0 when the file could not be written; the
// texture then has no export name and the counter is as it was.
int exportTextureFile(Texture2D *texture, const char *prefix, int *counter);

// The prefix and counter that name one kind of an export's texture files.
struct TextureNaming {
    const char *prefix;
    int *counter;
};

// Told before an export writes anything: whether its files are distinct.
// The textures it names are the scene's polygon texture (when there are
// polygons) and then those of the meshes for which meshTextured(mesh,
// option) is 1, in that order, as the writer names them. Returns 0, the
// cause recorded, when the scene file would be one of those texture files,
// or a texture file it writes would be the file of another of its textures:
// the export would write over its own files. A texture named by an earlier
// export is only referred to; two such never count against each other.
// Names count by the file they lead to, not by their spelling: the resolved
// directory and base name, or the device and inode of a file that exists.
// Returns 1 when the files are distinct, -1 (cause recorded) when memory ran
// out.
int exportNamesDistinct(const char *scenePath, TextureNaming polygons, TextureNaming meshes,
                        int (*meshTextured)(const Mesh *mesh, int option), int option);

// A scene export and the texture files it writes succeed or fail together.
// Between the two calls every texture file is written under a temporary
// name. finishTextureExport ends the scene file (complete or not): a
// complete scene file is closed, then the texture files are put in place,
// then the scene file. When anything fails, every file is as it was before
// (texture files already placed are taken back), the textures written lose
// their export names and the counters are where they were at the
// beginning. Returns 1 when the scene file and its textures are in place.
struct OutputFile;
void beginTextureExport(int *polygonCounter, int *meshCounter);
int finishTextureExport(OutputFile *scene, int complete);

int listLength(const LinePolyList *list);
int meshCount(const Mesh *mesh);

// Every real of a text file goes through here: NaN and infinities (which no
// reader accepts) become 0.
static inline double num(double x) { return isfinite(x) ? x : 0.0; }

// The scale of camera and light placement: maxExtent, or 1 for a scene of
// no extent (a single point), as the screen's view takes it; a camera at
// its look-at point is refused by POV-Ray.
static inline double viewExtent()
{
    return (maxExtent > 0 && isfinite(maxExtent)) ? maxExtent : 1.0;
}

// The line tubes of the scene in the given framing (TUBE_PLAIN or
// TUBE_ORIENTED): size, sides, joined bends and flipped faces as displayed.
static inline TubeStyle sceneTubeStyle(int framing)
{
    return {lineTubeSize, tubeSegments, tubeAngleCos, framing, facesFlipped};
}
