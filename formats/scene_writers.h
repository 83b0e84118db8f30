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
// and never reset (nameExportTextures advances them).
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

// ---------------------------------------------------------------------------
// The texture files beside a POV-Ray or VRML scene file
// (formats/export_names.cpp names them and checks the names,
// formats/texture_export.cpp writes them).

// The prefix and counter that name one kind of an export's texture files.
struct TextureNaming {
    const char *prefix;
    int *counter;
};

struct FileIdentity;

// The textures an export refers to, each once, in the order the writer
// meets them, with the name the scene file refers to each by and the file
// that name leads to from the scene file's folder. fresh[i] is set for a
// texture this export gave its export name; written[i] for one whose file
// the export writes (a new file of its in that folder, or, with
// rewritten[i], its kept file written again under its name as that file is
// gone); any other is only referred to. records[i] is the record of its
// file (formats/files/protected_files.h), -1 until one is planned.
struct ExportTextures {
    Texture2D **textures;
    char **names;
    char **paths;
    FileIdentity *ids;  // what each path leads to
    int *records;
    char *fresh;
    char *written;
    char *rewritten;
    int count;
    int *counters[2];  // the polygons' and the meshes' counters ...
    int start[2];      // ... and where they stood before
};

// Names the texture files of an export to scenePath before it writes
// anything: the scene's polygon texture (when there are polygons) and then
// those of the meshes for which meshTextured(mesh, option) is 1, in that
// order. This is the only naming of texture files: the writer refers to
// the names given here. The files go into the scene file's folder (the
// current folder for a scene written down a descriptor or into a device or
// a pipe), and a name is taken from there. A texture that has its own file
// there, as written, refers to it; one whose file there is gone writes it
// again under its name. Any other is given a name: its export name when
// that is free there, else "<prefix>tex<N>.png", N from its kind's
// counter, which advances past every name that is not free; a texture
// without an export name takes the name given as its export name. A name
// is free unless a symbolic link, a folder, a pipe, another user's file or
// a file the user may not write stands under it, another texture of the
// export is written there, or the protected files hold its file (fileHeld:
// a file the run or the session read, a texture file of the session,
// changed since or not). Returns 0 (cause recorded, nothing named) when
// memory ran out or no name is left.
int nameExportTextures(ExportTextures *plan, const char *scenePath, TextureNaming polygons,
                       TextureNaming meshes, int (*meshTextured)(const Mesh *mesh, int option),
                       int option);
// Takes back the export names given and the counters' advance.
void unnameExportTextures(ExportTextures *plan);
void releaseExportTextures(ExportTextures *plan);

// Whether the texture of plan->textures[i] has its file written by the
// export (a new file, or its kept file written again).
int exportTextureWritten(const ExportTextures *plan, int i);

// Whether an export's files may be written, told before it writes anything.
// Returns 0, the cause recorded, when the scene file would be one of the
// texture files it refers to, or a texture file it writes would be another
// texture file it refers to: the export would write over a file it needs
// (two texture files only referred to never count against each other); or
// when the gate of every file written refuses the scene file or a texture
// file it writes (formats/files/protected_files.h: a file the run reads, a
// texture file an earlier export wrote). Names count by the file they lead
// to (formats/file_identity.h), not by their spelling. Returns 1 when the
// files may be written, -1 (cause recorded) when memory ran out.
int exportNamesDistinct(const char *scenePath, const ExportTextures *plan);

// A scene export and the texture files it writes succeed or fail together.
// beginTextureExport names the export's texture files (nameExportTextures)
// and checks them (exportNamesDistinct): it returns 1 to go on, 0 when the
// export is refused and -1 when memory ran out, then with nothing named.
// Between the two calls every texture file is written under a temporary
// name. finishTextureExport ends the scene file (complete or not; null when
// it could not be opened): a complete scene file is closed, then the
// texture files are put in place, then the scene file; each texture file
// written is then known as written and no later export writes over it
// (formats/files/protected_files.h). When anything fails, every file is as
// it was before (texture files already placed are taken back), the textures
// named lose their export names and the counters are where they were at the
// beginning. Returns 1 when the scene file and its textures are in place.
struct OutputFile;
int beginTextureExport(const char *scenePath, TextureNaming polygons, TextureNaming meshes,
                       int (*meshTextured)(const Mesh *mesh, int option), int option);
int finishTextureExport(OutputFile *scene, int complete);

// The name the scene file of the export under way refers to the texture
// by; empty for a texture the export did not name.
const char *exportTextureName(const Texture2D *texture);

// Writes the pixels of a texture whose file the export writes as PNG (in
// place once the export finishes), never through a symbolic link standing
// under its name; any other is only referred to, as is one without pixels.
// Returns 0 when the file could not be written (the cause recorded).
int exportTextureFile(Texture2D *texture);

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
