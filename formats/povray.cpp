// POV-Ray 3 scene files: header with camera and lights, colour table, points
// as spheres, lines as tubes of smooth triangles, polygons as triangle meshes
// grouped by colour (or one image-mapped mesh) and the meshes.
//
// POV-Ray refuses a mesh without triangles ("No triangles in triangle mesh")
// and silently drops triangles whose corners, as written, span no area. Every
// triangle is therefore tested on the coordinates as they will be printed, and
// an object's opening text is written only once its first triangle is known
// to survive: an object left without triangles is not written at all.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "scene/appearance.h"
#include "scene/tube_geometry.h"
#include "scene/version.h"

static void povVector(FILE *f, const char *prefix, const Vec3 &v, const char *suffix)
{
    fprintf(f, "%s<%lg, %lg, %lg>%s", prefix, num(v.x), num(v.y), num(v.z), suffix);
}

// ---------------------------------------------------------------------------
// Triangles that POV-Ray keeps

static double printedValue(double x)
{
    char text[64];
    snprintf(text, sizeof text, "%lg", num(x));
    return strtod(text, nullptr);
}

static double crossLength(const Vec3 &a, const Vec3 &b, const Vec3 &c)
{
    return vlength(vcross(vsub(a, b), vsub(c, b)));
}

static int finiteVec(const Vec3 &v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

// True when the triangle, with its corners rounded as "%lg" prints them,
// still spans an area. Most triangles are decided from the exact corners:
// printing moves each coordinate by at most 5e-6 of its magnitude.
static int povTriangleKept(const Vec3 &a, const Vec3 &b, const Vec3 &c)
{
    if (!finiteVec(a) || !finiteVec(b) || !finiteVec(c))
        return 0;
    double m = 0;
    const Vec3 *p[3] = {&a, &b, &c};
    for (int i = 0; i < 3; i++) {
        m = fmax(m, fabs(p[i]->x));
        m = fmax(m, fabs(p[i]->y));
        m = fmax(m, fabs(p[i]->z));
    }
    double delta = 5e-6 * m;
    double l1 = vlength(vsub(a, b)), l2 = vlength(vsub(c, b));
    double bound = 3.5 * delta * (l1 + l2) + 12 * delta * delta + 1e-14 * l1 * l2;
    double area = crossLength(a, b, c);
    if (area > 2 * bound + 1e-140)
        return 1;
    Vec3 ra = {printedValue(a.x), printedValue(a.y), printedValue(a.z)};
    Vec3 rb = {printedValue(b.x), printedValue(b.y), printedValue(b.z)};
    Vec3 rc = {printedValue(c.x), printedValue(c.y), printedValue(c.z)};
    // Far above the underflow of the squares POV-Ray sums for the length.
    return crossLength(ra, rb, rc) > 1e-140;
}

static int usableNormal(const Vec3 *n) { return n && finiteVec(*n) && vdot(*n, *n) > 0; }

// An object whose opening text waits for its first surviving triangle.
// Without a file it only counts the triangles that would be written.
struct PovObject {
    FILE *file;
    int opened;
    int triangles;
    void (*open)(PovObject *object);
    int number;  // for the opening text
};

static void povBeginTriangle(PovObject *object)
{
    if (!object->opened) {
        object->opened = 1;
        if (object->open && object->file)
            object->open(object);
    }
    object->triangles++;
}

// One triangle block, smooth when all three normals are usable; mesh/cell
// numbers name its texture (both or none, negative for none). Inside a mesh
// of the object's own the block is indented by a tab.
static void povPrintTriangle(FILE *f, const char *indent, const Vec3 &a, const Vec3 &b,
                             const Vec3 &c, const Vec3 *na, const Vec3 *nb, const Vec3 *nc,
                             int meshNumber, int cellNumber)
{
    if (usableNormal(na) && usableNormal(nb) && usableNormal(nc)) {
        fprintf(f,
                "%ssmooth_triangle {\n\t<%lg, %lg, %lg>, <%lg, %lg, %lg>,\n\t<%lg, %lg, %lg>, "
                "<%lg, %lg, %lg>,\n\t<%lg, %lg, %lg>, <%lg, %lg, %lg>\n",
                indent, num(a.x), num(a.y), num(a.z), num(na->x), num(na->y), num(na->z), num(b.x),
                num(b.y), num(b.z), num(nb->x), num(nb->y), num(nb->z), num(c.x), num(c.y),
                num(c.z), num(nc->x), num(nc->y), num(nc->z));
    } else {
        fprintf(f, "%striangle {\n\t<%lg, %lg, %lg>,\n\t<%lg, %lg, %lg>,\n\t<%lg, %lg, %lg>\n",
                indent, num(a.x), num(a.y), num(a.z), num(b.x), num(b.y), num(b.z), num(c.x),
                num(c.y), num(c.z));
    }
    if (meshNumber >= 0 && cellNumber >= 0)
        fprintf(f, "\ttexture { Mesh%dColor%d}\n", meshNumber, cellNumber);
    fprintf(f, "%s}\n", indent);
}

static void povEmitTriangle(PovObject *object, const Vec3 &a, const Vec3 &b, const Vec3 &c,
                            const Vec3 *na, const Vec3 *nb, const Vec3 *nc, int meshNumber,
                            int cellNumber)
{
    if (!povTriangleKept(a, b, c))
        return;
    povBeginTriangle(object);
    if (object->file)
        povPrintTriangle(object->file, "\t", a, b, c, na, nb, nc, meshNumber, cellNumber);
}

static void povWriteModelRotation(FILE *f)
{
    if (spinAngle == 0)
        return;
    povVector(f, "\ttranslate ", vscale(boxCenter, -1.0), "\n");
    fprintf(f, "\trotate %lg*", num(spinAngle * RADIANS_TO_DEGREES));
    povVector(f, "", spinAxis, "\n");
    povVector(f, "\ttranslate ", boxCenter, "\n");
}

// ---------------------------------------------------------------------------
// Header

// A name as a one-line comment: a line break in it would end the comment
// and leave the rest for POV-Ray to parse.
struct CommentText {
    char text[1024];
};
static CommentText commentText(const char *name)
{
    CommentText c;
    snprintf(c.text, sizeof c.text, "%s", name ? name : "");
    for (char *p = c.text; *p; p++)
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    return c;
}

// What the file holds, for its header.
struct PovCounts {
    long lines, polygons, meshes;
};

static void povWriteHeader(FILE *f, const char *path, const PovCounts *counts)
{
    fputs("//**********************************************\n", f);
    fputs("//  File was created by Quorvex\n", f);
    fputs("// Version " QX_VERSION "\n", f);
    fputs("//  Scene exported from a Mathematica 3D graphic\n", f);
    fputs("//**********************************************\n", f);
    fprintf(f, "// POVray 3.x input file: %s     \n", commentText(path).text);
    if (scriptInFile[0])
        fprintf(f, "// 3Script source       : %s     \n", commentText(scriptInFile).text);
    fprintf(f, "// Bounding box:\n// x: %lg  %lg\n// y: %lg %lg\n// z: %lg %lg \n//\n",
            num(boundingBoxMin.x), num(boundingBoxMax.x), num(boundingBoxMin.y),
            num(boundingBoxMax.y), num(boundingBoxMin.z), num(boundingBoxMax.z));
    fprintf(f, "// Unique Points: %d\n", pointCount);
    fprintf(f, "// Line         : %ld\n", counts->lines);
    fprintf(f, "// Polygons     : %ld\n", counts->polygons);
    fprintf(f, "// Meshes       : %ld\n", counts->meshes);
    fputs("// end of header *******************************\n\n", f);
    fputs("#declare DefaultFinish=finish { phong 0.8 ambient 0.4}\n", f);
    fputs("#default {texture {pigment { color <1, 1, 1>}finish { DefaultFinish }}}\n", f);
    if (AmbientLight.x > 0 || AmbientLight.y > 0 || AmbientLight.z > 0)
        fprintf(f, "global_settings { ambient_light color rgb <%lg, %lg, %lg>}\n\n",
                num(AmbientLight.x), num(AmbientLight.y), num(AmbientLight.z));

    double extent = viewExtent();
    Vec3 location = vadd(boxCenter, vscale(ViewPoint, extent));
    double d = vlength(location);
    double s = 1.165 * extent;
    fputs("camera {\n", f);
    povVector(f, "\tlocation  ", location, "\n");
    povVector(f, "\tdirection ", Vec3{0, d, 0}, "\n");
    povVector(f, "\tup        ", Vec3{0, 0, s}, "\n");
    povVector(f, "\tright     ", Vec3{s, 0, 0}, "\n");
    povVector(f, "\tsky       ", Vec3{0, 0, 1}, "\n");
    povVector(f, "\tlook_at   ", boxCenter, "\n }\n\n");

    int lights = lightCount < MAX_LIGHTS ? lightCount : MAX_LIGHTS;
    for (int i = 0; i < lights; i++) {
        fputs("light_source {\n\t", f);
        povVector(f, "", vadd(boxCenter, vscale(lightPosition[i], extent)), "\n");
        povVector(f, "\tcolor rgb ", lightColor[i], "\n");
        fputs("\tshadowless\n", f);
        fputs("}\n\n", f);
    }
    fputs("/* Graphics data begin */\n", f);
}

// ---------------------------------------------------------------------------
// Points

static void povWritePoints(FILE *f, ScenePoint *first)
{
    fputs("/* Begin Points */\n\n union {\n", f);
    for (ScenePoint *p = first; p && !ferror(f); p = p->next) {
        fputs("\tsphere {\n", f);
        povVector(f, "\t", PointPool[p->pointIndex], " ");
        // After the centre a negative radius would read as a subtraction
        // from the vector (and leave the sphere without radius).
        fprintf(f, "%lg \n\t}\n", fabs(num(p->size * pointSphereSize)));
    }
    povWriteModelRotation(f);
    fputs("}\n/* End of Points */\n", f);
}

// ---------------------------------------------------------------------------
// Polygons

static int polygonSmooth(const LinePolyList *p, int smooth)
{
    if (!smooth || !NormalPool)
        return 0;
    for (int k = 0; k < p->count; k++)
        if (!usableNormal(NormalPool[p->indices[k]]))
            return 0;
    return 1;
}

static int polygonKept(const LinePolyList *p)
{
    return p->count >= 3 && povTriangleKept(PointPool[p->indices[0]], PointPool[p->indices[1]],
                                            PointPool[p->indices[2]]);
}

// One polygon as in a mesh block; the caller has checked polygonKept.
// Polygons hold at most three points; only the first three make the
// triangle POV-Ray reads.
static void povWritePolygonTriangle(FILE *f, const LinePolyList *p, int smooth)
{
    const Vec3 &a = PointPool[p->indices[0]], &b = PointPool[p->indices[1]],
               &c = PointPool[p->indices[2]];
    const Vec3 *na = nullptr, *nb = nullptr, *nc = nullptr;
    if (polygonSmooth(p, smooth)) {
        na = NormalPool[p->indices[0]];
        nb = NormalPool[p->indices[1]];
        nc = NormalPool[p->indices[2]];
    }
    povPrintTriangle(f, "", a, b, c, na, nb, nc, -1, -1);
}

static void openClassObject(PovObject *object) { fputs("object {\nmesh {\n", object->file); }

// Returns 0 when memory ran out and the polygons could not be written.
static int povWritePolygons(FILE *f, LinePolyList *first, int smooth, int classCount)
{
    fputs("/* Begin polygones */\n\n", f);
    LinePolyList **order = nullptr;
    int *start = nullptr;
    int sorted = classCount > 0 && sortByColorClass(first, classCount, &order, &start);
    if (sorted) {
        for (int c = 0; c < classCount && !ferror(f); c++) {
            PovObject object = {f, 0, 0, openClassObject, c};
            for (int i = start[c]; i < start[c + 1] && !ferror(f); i++) {
                LinePolyList *p = order[i];
                if (!polygonKept(p))
                    continue;
                povBeginTriangle(&object);
                povWritePolygonTriangle(f, p, smooth);
            }
            if (!object.opened)
                continue;
            fputs("}\n", f);
            fprintf(f, "texture {\n\t  pigment { QxColor%d }\n\t  finish { DefaultFinish }\t}\n",
                    c);
            povWriteModelRotation(f);
            fputs("}\n", f);
        }
    }
    free(order);
    free(start);
    fputs("\n/* End polygones  */\n", f);
    return sorted;
}

// Texture-space transformation of a mapping; a zero scale factor (which would
// flatten the texture and has no inverse) is written as 1 both ways.
static double scaleFactor(double s) { return (s == 0 || !isfinite(s)) ? 1.0 : s; }

static void povWriteMappingTransform(FILE *f, const TextureMapping *m)
{
    if (m->move)
        fprintf(f, "\t translate <%lg, %lg, %lg>\n", num(m->move->x), num(m->move->y),
                num(m->move->z));
    if (m->axis && m->angle != 0)
        fprintf(f, "\t rotate %lg*<%lg, %lg, %lg>\n", num(m->angle * RADIANS_TO_DEGREES),
                num(m->axis->x), num(m->axis->y), num(m->axis->z));
    if (m->scale)
        fprintf(f, "\t scale <%lg,%lg,%lg>\n", scaleFactor(m->scale->x), scaleFactor(m->scale->y),
                scaleFactor(m->scale->z));
}

static void povWriteMappingTransformBack(FILE *f, const TextureMapping *m)
{
    if (m->scale)
        fprintf(f, "\t scale <%lg,%lg,%lg>\n", 1.0 / scaleFactor(m->scale->x),
                1.0 / scaleFactor(m->scale->y), 1.0 / scaleFactor(m->scale->z));
    if (m->axis && m->angle != 0)
        fprintf(f, "\t rotate %lg*<%lg, %lg, %lg>\n", num(m->angle * -RADIANS_TO_DEGREES),
                num(m->axis->x), num(m->axis->y), num(m->axis->z));
    if (m->move)
        fprintf(f, "\t translate <%lg, %lg, %lg>\n", num(-m->move->x), num(-m->move->y),
                num(-m->move->z));
}

static int isProjectedMapping(int type)
{
    return type == MAP_CYLINDER || type == MAP_SPHERE || type == MAP_TORUS;
}

// The projection line of an image map and its warnings.
static void povWriteProjection(FILE *f, const TextureMapping *m)
{
    switch (m->type) {
    case MAP_PLANE:
        fputs("\t       map_type 0\n", f);
        break;
    case MAP_CYLINDER:
        fputs("\t       map_type 2\n", f);
        break;
    case MAP_SPHERE:
        fputs("\t       map_type 1\n", f);
        break;
    case MAP_TORUS:
        fputs("\t       map_type 5\n", f);
        break;
    default:
        fputs("#warning \"Quorvex::Unsupported mapping.\\n\"\n", f);
        fputs("\t       map_type 0\n", f);
        break;
    }
}

static double planeScale(double s) { return (s > 0 && isfinite(s)) ? 1.0 / s : 1.0; }

static void povWriteProjectionScale(FILE *f, const TextureMapping *m)
{
    if (m->type == MAP_PLANE) {
        fprintf(f, "\t     scale <%lg, %lg, 1>\n", num(planeScale(m->scaleU)),
                num(planeScale(m->scaleV)));
    } else if (isProjectedMapping(m->type)) {
        if (m->scaleU != 1 || m->scaleV != 1)
            fputs("#warning \"Quorvex::Texture scaling for spherical, cylindrical and torus "
                  "mapping not possible.\\n\"\n",
                  f);
        fputs("\t    scale < -1, 1, 1>\n", f);
        fputs("\t    rotate 90*x\n", f);
        fputs("\t    rotate 180*z\n", f);
    }
}

// The image_map line of a texture's file. POV-Ray reads a backslash in a
// file name as itself, but \" as a quote that does not end the string: a
// quote of the name (the texture prefix is the user's) is written so.
static void povWriteImageFile(FILE *f, const Texture2D *t)
{
    const char *name = t ? exportTextureName(t) : "";
    fputs("\t    image_map {\n\t       png \"", f);
    for (const char *c = name; *c; c++) {
        if (*c == '"')
            fputc('\\', f);
        fputc(*c, f);
    }
    fputs("\"\n", f);
}

// Whether the texture's file can be named in a POV-Ray file: a backslash
// before a quote reads there as a quote that does not end the string, and
// doubling it reads as two backslashes, so such a name cannot be written.
// The name is the one the export gave the texture, else the prefix's.
static int povNameable(const Texture2D *t, const char *prefix)
{
    const char *name = t && exportTextureName(t)[0] ? exportTextureName(t) : prefix;
    if (!name || !strstr(name, "\\\""))
        return 1;
    char cause[400];
    snprintf(cause, sizeof cause,
             "the texture name %.300s cannot be written in a POV-Ray file (a backslash before a "
             "quote)",
             name);
    setWriteFailureCause(cause);
    return 0;
}

static void openTexturedObject(PovObject *object) { fputs("object {\nmesh {\n", object->file); }

// Returns 0 when the texture file could not be written.
static int povWriteTexturedPolygons(FILE *f, LinePolyList *first, int smooth, const char *prefix)
{
    const TextureMapping *m = sceneMapping;
    if (!povNameable(m->texture, prefix) || !exportTextureFile(m->texture))
        return 0;
    fputs("/* Begin polygones */\n\n", f);
    PovObject object = {f, 0, 0, openTexturedObject, 0};
    for (LinePolyList *p = first; p && !ferror(f); p = p->next) {
        if (!polygonKept(p))
            continue;
        povBeginTriangle(&object);
        povWritePolygonTriangle(f, p, smooth);
    }
    if (object.opened) {
        fputs("}\n", f);
        povWriteMappingTransform(f, m);
        fputs("texture {\n\t  pigment {\n", f);
        povWriteImageFile(f, m->texture);
        povWriteProjection(f, m);
        fputs("\t       interpolate 2\n", f);
        fputs("\t      }\n", f);
        povWriteProjectionScale(f, m);
        fputs("\t   }\n\t  finish { DefaultFinish }\t}\n", f);
        povWriteMappingTransformBack(f, m);
        povWriteModelRotation(f);
        fputs("}\n", f);
    }
    fputs("\n/* End polygones  */\n", f);
    return 1;
}

// ---------------------------------------------------------------------------
// Line tubes

// Two triangles per step round the rings.
struct PovTube {
    PovObject *object;
    TubeRing previous;
};

static void povTubeRing(void *context, const TubePiece *, const TubeRing *ring)
{
    PovTube *tube = static_cast<PovTube *>(context);
    const TubeRing &p = tube->previous;
    if (ring->k > 0) {
        povEmitTriangle(tube->object, p.start, p.end, ring->start, &p.startNormal, &p.endNormal,
                        &ring->startNormal, -1, -1);
        povEmitTriangle(tube->object, ring->start, p.end, ring->end, &ring->startNormal,
                        &p.endNormal, &ring->endNormal, -1, -1);
    }
    tube->previous = *ring;
}

static const TubeEmitter POV_TUBE = {nullptr, povTubeRing, nullptr};

// The line's tube into the object (or, without a file, only counted).
static void povLineTube(PovObject *object, const LinePolyList *line)
{
    PovTube tube = {object, {}};
    TubeStyle style = sceneTubeStyle(TUBE_PLAIN);
    emitTubeLine(line->indices, line->count, PointPool, &style, &POV_TUBE, &tube);
}

static void openLineObject(PovObject *object)
{
    fprintf(object->file, "/* Line %d */\nmesh {\n", object->number);
}

static void povWriteLines(FILE *f, LinePolyList *first)
{
    fputs("/* Begin lines */\n", f);
    if (!linesAsTubes()) {
        fputs("// Line output skiped due to zero LineTubeSize\n", f);
    } else {
        int k = 1;
        for (LinePolyList *line = first; line && !ferror(f); line = line->next, k++) {
            PovObject object = {f, 0, 0, openLineObject, k};
            povLineTube(&object, line);
            if (!object.opened)
                continue;  // no piece of this line has a length
            fprintf(f,
                    "texture {\n\t pigment { color rgb <%lg, %lg, %lg>}\n\t finish { "
                    "DefaultFinish }\n\t}\n",
                    num(line->color.x), num(line->color.y), num(line->color.z));
            povWriteModelRotation(f);
            fprintf(f, "}\n/* End of Line %d*/\n", k);
        }
    }
    fputs("/* End lines */", f);
}

// ---------------------------------------------------------------------------
// Meshes

static int cellCorners(const Mesh *mesh, int i, int j, int *p, int *q, int *s, int *e)
{
    int cols = mesh->cols;
    *p = mesh->gridIndex[(i + 1) * cols + j];
    *q = mesh->gridIndex[i * cols + j];
    *s = mesh->gridIndex[i * cols + j + 1];
    *e = mesh->gridIndex[(i + 1) * cols + j + 1];
    return *p != *s;
}

static int distinct3(int a, int b, int c) { return a != b && b != c && a != c; }

// Cell colours need a colour for every cell (the array may be smaller than
// the grid when the colours are given per cell).
static int meshHasCellTextures(const Mesh *mesh)
{
    return mesh->colors && !mesh->mapping && mesh->colorRows >= mesh->rows - 1 &&
           mesh->colorCols >= mesh->cols - 1;
}

static int meshIsWritable(const Mesh *mesh)
{
    return mesh->rows >= 2 && mesh->cols >= 2 && mesh->gridIndex && mesh->vertices;
}

// Walks the triangles of a mesh; with `object` null only tells whether any
// triangle survives.
static int povMeshTriangles(PovObject *object, const Mesh *mesh, int number, int smooth,
                            int cellTextures)
{
    int cell = 0;
    for (int i = 0; i < mesh->rows - 1; i++) {
        if (object && object->file && ferror(object->file))
            break;
        for (int j = 0; j < mesh->cols - 1; j++, cell++) {
            int p, q, s, e;
            if (!cellCorners(mesh, i, j, &p, &q, &s, &e))
                continue;
            const Vec3 *V = mesh->vertices;
            const Vec3 *N = (smooth && mesh->normals) ? mesh->normals : nullptr;
            int tris[2][3] = {{p, q, s}, {p, s, e}};
            for (int t = 0; t < 2; t++) {
                int a = tris[t][0], b = tris[t][1], c = tris[t][2];
                if (!distinct3(a, b, c) || !povTriangleKept(V[a], V[b], V[c]))
                    continue;
                if (!object)
                    return 1;
                povBeginTriangle(object);
                povPrintTriangle(object->file, "\t", V[a], V[b], V[c], N ? &N[a] : nullptr,
                                 N ? &N[b] : nullptr, N ? &N[c] : nullptr,
                                 cellTextures ? number : -1, cellTextures ? cell : -1);
            }
        }
    }
    return object ? object->triangles > 0 : 0;
}

// A mesh with a triangle that survives: it is declared and placed.
static int povMeshDeclared(const Mesh *mesh, int smooth)
{
    return meshIsWritable(mesh) && povMeshTriangles(nullptr, mesh, 0, smooth, 0);
}

// Mapped meshes are image-mapped when declared; a grid mapping is not
// written (a warning says so).
static int povMeshImageMapped(const Mesh *mesh)
{
    return mesh->mapping && mesh->mapping->type < MAP_MESH_UV;
}

static void openMeshDeclaration(PovObject *object)
{
    fprintf(object->file, "#declare  GeneralMesh%d= mesh {\n", object->number);
}

// Returns 0 when a texture file could not be written or memory ran out.
static int povWriteMeshes(FILE *f, Mesh *first, int smooth, const char *prefix)
{
    int ok = 1;
    fputs("/* Begin Meshes */\n\n", f);
    int count = meshCount(first);
    unsigned char *declared =
        static_cast<unsigned char *>(calloc(static_cast<size_t>(count > 0 ? count : 1), 1));
    if (!declared)
        ok = 0;
    int number = 1;
    for (Mesh *mesh = first; mesh && !ferror(f); mesh = mesh->next, number++) {
        if (mesh->mapping && mesh->mapping->type >= MAP_MESH_UV)
            fputs("#warning \"Quorvex::Mesh texture map not supported.\\n\"\n", f);
        if (!povMeshDeclared(mesh, smooth))
            continue;  // no triangle: neither declared nor placed
        int cellTextures = meshHasCellTextures(mesh);
        if (cellTextures) {
            int cell = 0;
            for (int i = 0; i < mesh->rows - 1 && !ferror(f); i++)
                for (int j = 0; j < mesh->cols - 1; j++, cell++) {
                    Vec3 c = mesh->colors[i * mesh->colorCols + j];
                    fprintf(f,
                            "#declare Mesh%dColor%d=texture {\n\t pigment { color rgb <%lg, "
                            "%lg, %lg>}\n\t finish { DefaultFinish }\n\t}\n",
                            number, cell, num(c.x), num(c.y), num(c.z));
                }
        }
        PovObject object = {f, 0, 0, openMeshDeclaration, number};
        povMeshTriangles(&object, mesh, number, smooth, cellTextures);
        fputs("}\n", f);
        if (declared)
            declared[number - 1] = 1;
    }
    number = 1;
    for (Mesh *mesh = first; mesh && !ferror(f); mesh = mesh->next, number++) {
        if (!declared || !declared[number - 1])
            continue;
        const TextureMapping *m = mesh->mapping;
        if (povMeshImageMapped(mesh)) {
            if (!povNameable(m->texture, prefix) || !exportTextureFile(m->texture)) {
                ok = 0;
                break;
            }
            fprintf(f, "\nobject {\n\tGeneralMesh%d\n", number);
            povWriteMappingTransform(f, m);
            fputs("\ttexture{\n\t\tpigment {\n", f);
            povWriteImageFile(f, m->texture);
            povWriteProjection(f, m);
            fputs("\t       interpolate 2\n", f);
            fputs("\t      }\n", f);
            povWriteProjectionScale(f, m);
            fputs("}\n\t\tfinish { DefaultFinish }\n\t}\n", f);
            povWriteMappingTransformBack(f, m);
        } else {
            fprintf(f,
                    "\nobject {\n\tGeneralMesh%d\n\ttexture{\n\t\tpigment {rgb <%lg,%lg,%lg> "
                    "}\n\t\tfinish { DefaultFinish }\n\t}\n",
                    number, num(mesh->color.x), num(mesh->color.y), num(mesh->color.z));
        }
        povWriteModelRotation(f);
        fputs("}\n", f);
    }
    free(declared);
    fputs("/* End Meshes */\n", f);
    return ok;
}

// ---------------------------------------------------------------------------
// The header's counts: the objects as they will be written.

static long povCountLines(LinePolyList *first)
{
    if (!linesAsTubes())
        return 0;
    long n = 0;
    for (LinePolyList *line = first; line; line = line->next) {
        PovObject object = {nullptr, 0, 0, nullptr, 0};
        povLineTube(&object, line);
        n += object.opened;
    }
    return n;
}

static long povCountPolygons(LinePolyList *first)
{
    long n = 0;
    for (LinePolyList *p = first; p; p = p->next)
        n += polygonKept(p);
    return n;
}

static long povCountMeshes(Mesh *first, int smooth)
{
    long n = 0;
    for (Mesh *mesh = first; mesh; mesh = mesh->next)
        n += povMeshDeclared(mesh, smooth);
    return n;
}

// A mesh whose texture the export names: declared and image-mapped.
static int povMeshTextured(const Mesh *mesh, int smooth)
{
    return povMeshDeclared(mesh, smooth) && povMeshImageMapped(mesh);
}

// ---------------------------------------------------------------------------

int writePOVray(const char *path, int smooth, const char *polygonTexturePrefix,
                const char *meshTexturePrefix)
{
    if (smooth)
        ensureVertexNormals();
    clearWriteFailure();
    int begun =
        beginTextureExport(path, {polygonTexturePrefix, &nextPovPolygonTexture},
                           {meshTexturePrefix, &nextPovMeshTexture}, povMeshTextured, smooth);
    if (begun <= 0)
        return begun == 0 ? EXPORT_REFUSED : 1;
    OutputFile out;
    FILE *f = openOutputFile(&out, path);
    if (!f) {
        finishTextureExport(nullptr, 0);
        return 1;
    }
    PovCounts counts = {povCountLines(lineList), povCountPolygons(polygonList),
                        povCountMeshes(meshList, smooth)};
    povWriteHeader(f, path, &counts);
    int classCount = 0;
    int complete = 1;
    if (polygonList) {
        Vec3 **classes = buildColorClasses(&classCount, polygonList);
        if (!classes)
            complete = 0;
        fputs("\n/* Color table */\n", f);
        for (int i = 0; i < classCount; i++)
            fprintf(f, "#declare  QxColor%d = rgb <%lg, %lg, %lg>;\n", i, num(classes[i]->x),
                    num(classes[i]->y), num(classes[i]->z));
        fputs("/* End color table */\n\n", f);
        free(classes);
    }
    // Each part is written only while the file can still be completed.
    if (pointList && pointsAsSpheres() && complete && !ferror(f))
        povWritePoints(f, pointList);
    if (lineList && complete && !ferror(f))
        povWriteLines(f, lineList);
    if (polygonList && complete && !ferror(f)) {
        if (sceneMapping) {
            if (!povWriteTexturedPolygons(f, polygonList, smooth, polygonTexturePrefix))
                complete = 0;
        } else if (!povWritePolygons(f, polygonList, smooth, classCount)) {
            complete = 0;
        }
    }
    if (meshList && complete && !ferror(f) &&
        !povWriteMeshes(f, meshList, smooth, meshTexturePrefix))
        complete = 0;
    int written = finishTextureExport(&out, complete);
    return written ? 0 : 1;
}
