// Scene model: the point store, primitive lists, meshes, textures, texture
// mappings, vertex normals, polygon reduction and small vector helpers.
//
// The scene is a set of globals that lives for the whole run. Readers add to it
// only through addPoint, addPrimitive, newMesh and the texture constructors; the
// renderer and the writers only read it. freeScene releases all of it.
//
// Nothing in scene/ calls OpenGL except the texture code (gluScaleImage while
// rescaling, glDeleteTextures while freeing), and that only when a GL context
// exists.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct Vec3 {
    double x, y, z;
};

// ---------------------------------------------------------------------------
// Point store and primitive lists

enum {
    POINT_POOL_START = 8192,
    POINT_POOL_GROWTH = 1024,
    PRIM_LINE = 1,
    PRIM_POLYGON = 2,
};
static const double POINT_EPSILON = 1e-9;

struct LinePolyList;

struct PointOctreeNode {
    int pointIndex;
    int linkCount;
    LinePolyList **links;       // polygons using this vertex (reduction only)
    PointOctreeNode *child[8];  // bit 0: x greater, bit 1: y, bit 2: z
};

struct ScenePoint {
    Vec3 color;
    double size;  // relative size; 0.001 when none is given
    int pointIndex;
    ScenePoint *next;
};

// The fields are ordered so that no padding sits between them: a big surface
// holds millions of these.
struct LinePolyList {
    int16_t type;  // PRIM_LINE or PRIM_POLYGON
    // How the node and its indices were allocated: 0 each by malloc; other
    // values belong to scene/scene_memory.h, which every release goes through.
    int16_t storage;
    int colorClass;  // -1 until an exporter assigns one
    Vec3 color;
    int *indices;     // count entries, owned
    Vec3 *texCoords;  // count entries or null, owned
    int count;
    int seamFlags;
    LinePolyList *prev;
    LinePolyList *next;
};

struct Mesh;
struct Texture2D;
struct TextureMapping;

extern Vec3 *PointPool;
extern Vec3 **NormalPool;
extern int pointCount;
extern int pointCapacity;
extern PointOctreeNode *pointOctree;
extern Vec3 boundingBoxMin, boundingBoxMax;

extern ScenePoint *pointList;
extern LinePolyList *lineList;
extern LinePolyList *polygonList;
extern Mesh *meshList;
extern Texture2D *textureList;
extern TextureMapping *sceneMapping;
extern int nextMeshId;
extern int nextTextureId;
extern int centerTriangulation;
// The files the scene was read from (options -qxfile, -qxindxf, -qxinoff;
// empty when none): the About box and the POV-Ray header name them.
extern char scriptInFile[256];
extern char dxfInFile[256];
extern char offInFile[256];

// Index of the stored vertex within POINT_EPSILON (sum of absolute
// differences, along the octree path) or of the newly appended one. Widens the
// bounding box. Ends the program with status 1 when the pools cannot grow.
int addPoint(double x, double y, double z);
// Call before moving PointPool vertices in place (the transforms): the store
// then stops trusting its private shortcuts, and later searches follow the
// octree as it was built, until freeScene. Moving vertices without this call
// can make later searches and reductions differ from the plain octree's.
void pointsWillMove();
// The octree below pointOctree gets the nodes of new vertices when something
// needs it; the octree functions here see to that themselves. Call this
// before walking the tree by other means.
void completePointOctree();
PointOctreeNode *insertOctreePoint(int index, PointOctreeNode *root);
int freeOctree(PointOctreeNode *node);
int linkPolygonToVertex(PointOctreeNode *root, LinePolyList *polygon, int index);
int unlinkPolygonFromVertex(PointOctreeNode *root, LinePolyList *polygon, int index);
void clearVertexLinks(PointOctreeNode *node);

// Adds a line or polygon of n indices to the list at head and returns the new
// head. The caller's index array is consumed (its contents afterwards are not
// defined). A primitive with an index outside 0 .. pointCount - 1, n < 1 or
// another type is refused (head comes back unchanged). Polygons of more
// than three vertices become triangles (a fan, or around their centroid with
// centerTriangulation).
LinePolyList *addPrimitive(LinePolyList *head, int type, int *indices, int n, double r, double g,
                           double b);

// What every load ends with, once the reader has returned (whether or not
// it succeeded). The vertex normals of the polygon list become owed: they
// are computed, as computeVertexNormals(polygonList) would compute them now,
// when first needed (ensureVertexNormals). The look-up tables that only
// loading uses are let go (the next addPoint makes them again, so later
// loads merge vertices as before), and the pools shrink to pointCapacity.
void sceneLoaded();

// Releases every scene list, the pools, the octree, textures and the scene
// mapping. Keeps the bounding box, nextMeshId, nextTextureId and
// centerTriangulation.
void freeScene();

// ---------------------------------------------------------------------------
// Meshes

enum {
    MESH_VERTEX_COLORS = 4,  // colour array has the grid's dimensions
    MESH_CELL_COLORS = 8,    // any other dimensions: one colour per cell
};

struct Mesh {
    char name[256];  // "QxMesh3D[%d]"
    int id;
    int rows;
    int cols;
    int gridCount;
    int vertexCount;
    Vec3 *vertices;   // distinct vertices (gridCount allocated)
    Vec3 *normals;    // one per distinct vertex
    Vec3 *texCoords;  // one per grid point
    int *gridIndex;   // grid point -> distinct vertex
    int colorRows;
    int colorCols;
    Vec3 *colors;  // colorRows x colorCols or null
    int flags;
    Vec3 color;
    TextureMapping *mapping;  // owned or null
    Mesh *next;
};

// Prepends a new mesh built from rows x cols points (row-major). color may be
// null (white); colors may be null. Returns head unchanged when the mesh cannot
// be made (allocation failure or non-positive / overflowing sizes).
Mesh *newMesh(Mesh *head, int rows, int cols, const Vec3 *points, const Vec3 *color, int colorRows,
              int colorCols, const Vec3 *colors);

// Releases one mesh record with its arrays and texture mapping (not the
// meshes after it). Null is allowed.
void freeMesh(Mesh *mesh);

// Colour of grid cell (i, j) of a mesh flagged MESH_CELL_COLORS, or of grid
// point (i, j) of one flagged MESH_VERTEX_COLORS; the mesh colour where the
// colour array does not reach (or there is none).
Vec3 meshColorAt(const Mesh *mesh, int i, int j);

// ---------------------------------------------------------------------------
// Vertex normals

// Runs the owed computation first, when there is one.
void computeVertexNormals(LinePolyList *list);
// Computes the normals a load left owed, if any. Every reader of NormalPool
// calls it before reading; addPoint, addPrimitive, pointsWillMove, the
// reduction and computeVertexNormals call it before changing anything.
void ensureVertexNormals();

// ---------------------------------------------------------------------------
// Textures

struct Texture2D {
    int id;
    char *name;             // 256 bytes, "QxTexture2D[%d]"
    char *exportName;       // 256 bytes, empty until an export writes the image
    int glFormat;           // GL_RGB, GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA
    int width;              // power of two
    int height;             // power of two
    unsigned char *pixels;  // rows bottom-up, tightly packed
    int glName;             // -1 until uploaded
    Texture2D *next;
};

// Bytes per pixel of a texture format (0 for an unknown one).
int textureComponents(int glFormat);

// A new texture whose next is head, or null when refused. The pixels are
// copied, or with allowRescale shrunk to the powers of two below their sides
// into a new array (by gluScaleImage while glContextAvailable is set, else by
// an area-averaging box filter); the caller keeps its array. Sides not above
// zero, an unknown format or more than INT_MAX bytes are refused. A refused
// image still uses up its id.
Texture2D *newTexture(Texture2D *head, int glFormat, int width, int height,
                      const unsigned char *pixels, int allowRescale);
int countTextures(Texture2D *head);
Texture2D *freeTextures(Texture2D *head);

// Reads a PNG file from file, at its start, into a new texture whose next
// is head; the stream stays open (the caller opened the file:
// loadPNGTexture in formats/formats.h). Returns the new texture, or null
// when the file cannot be decoded or is refused; the caller makes a non-null
// result the new list head. An image of more than 2^26 pixels is refused
// before anything is allocated for it. Nothing is printed: pngTextureProblem
// then tells why (libpng's own message, the refusal, the system's error).
Texture2D *readPNGTexture(Texture2D *head, FILE *file, double screenGamma, int allowRescale);
const char *pngTextureProblem();

void transposeRGB(int *width, int *height, unsigned char *pixels);
void flipRows(int width, int height, int components, unsigned char *pixels);
void cropUniformBorder(int width, int height, unsigned char *pixels, int *newWidth, int *newHeight,
                       unsigned char **newStart);

// Set by the viewer once its window (and GL context) exists, cleared when it
// goes away: freeTextures makes GL calls only while it is set.
extern int glContextAvailable;

// ---------------------------------------------------------------------------
// Texture mappings

enum {
    MAP_PLANE = 2,
    MAP_CYLINDER = 4,
    MAP_SPHERE = 8,
    MAP_TORUS = 16,
    MAP_MESH_UV = 128,
    MAP_MESH_VU = 256,
};

struct TextureMapping {
    int type;
    Vec3 *move;  // owned or null
    Vec3 *axis;  // owned or null
    double angle;
    Vec3 *scale;  // owned or null
    double scaleU;
    double scaleV;
    Texture2D *texture;  // not owned
};

// The mapping name of the command line ("planar", "cylindrical", ...), a
// writable buffer: defaultTextureMapping lowers it in place.
extern char textureMapName[256];

TextureMapping *newTextureMapping(int type, const Vec3 *move, const Vec3 *axis, double angle,
                                  const Vec3 *scale, double scaleU, double scaleV,
                                  Texture2D *texture);
TextureMapping *defaultTextureMapping(Texture2D *texture);
void freeTextureMapping(TextureMapping *mapping);
int computeTextureCoordinates(const TextureMapping *mapping, Vec3 *out, const Vec3 *points,
                              int *quadrants, int n);
void mapPolygonTextures(const TextureMapping *mapping, LinePolyList *list);
void mapMeshTextures(Mesh *meshList);

// ---------------------------------------------------------------------------
// Polygon reduction

int reducePolygons(int maxIterations, double tolerance, PointOctreeNode *root);
void decimateVertices(double tolerance, PointOctreeNode *root, PointOctreeNode *node);
void averagePlane(Vec3 *normal, double *d, const int *ring, int m);
LinePolyList *retriangulateRing(int *ring, int m, const Vec3 *normal, double r, double g, double b);
double pointLineDistance(int a, int b, int c);

// ---------------------------------------------------------------------------
// Vector arithmetic, quaternions and number scanners

void perpendicularFrame(const Vec3 *d, Vec3 *u, Vec3 *v);
void orthonormalize(const Vec3 *a, Vec3 *u, Vec3 *v);
void boxDistanceRange(double *nearDist, double *farDist, const Vec3 *eye, const Vec3 *boxMin,
                      const Vec3 *boxMax);
void rotateByQuaternion(Vec3 *out, const double q[4], const Vec3 *v);
double scanDouble(const char **cursor, double defaultValue, int *error);
int scanInt(const char **cursor, int defaultValue, int *error);
