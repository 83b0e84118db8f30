// QuickDraw 3D metafiles in text form: optional lights and background, one
// display group of points, polygons, lines (or tubes) and meshes, optional
// camera. Every normal written is the negative of the scene's.
#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "scene/appearance.h"
#include "scene/tube_geometry.h"

// Writes a light container before the display group: one directional light per scene light, then
// the ambient light and the clear colour. The closing ")" at the end matches the "Container ("
// opened on the first line.
static void qdWriteLights(FILE *f, const Vec3 *positions, const Vec3 *colours, int count)
{
    fputs("Container (\n  ViewHints()\n  Container (\n    InteractiveRenderer()\n   )\n", f);
    // Lights past MAX_LIGHTS are dropped, so a scene with more lights is exported with only the
    // first MAX_LIGHTS of them.
    if (count > MAX_LIGHTS)
        count = MAX_LIGHTS;
    for (int i = 0; i < count; i++) {
        // Adding boxCenter and then taking it away leaves positions[i] scaled by viewExtent(). For
        // example, position (0,0,2) with an extent of 5 gives (0,0,10), which is normalized to
        // (0,0,1).
        Vec3 d = vsub(vadd(vscale(positions[i], viewExtent()), boxCenter), boxCenter);
        double len = vlength(d);
        // A light at the origin has length 0 and is written as 0 0 0 rather than divided by zero.
        if (len > 0)
            d = vscale(d, 1.0 / len);
        fprintf(f, "Container (\n  DirectionalLight (\n    %lg %lg %lg\n    False\n   )\n",
                num(d.x), num(d.y), num(d.z));
        fprintf(f, "  Light (\n    True\n    1.0\n    %lg %lg %lg\n   )\n )\n", num(colours[i].x),
                num(colours[i].y), num(colours[i].z));
    }
    fprintf(
        f,
        "Container (\n  AmbientLight()\n  Light(\n    True\n    1.0\n    %lg %lg %lg\n   )\n )\n",
        num(AmbientLight.x), num(AmbientLight.y), num(AmbientLight.z));
    // The background follows blackBackground: black when it is set, else light grey.
    fprintf(f, "ImageClearColor ( 1\n  %s\n )\n", blackBackground ? "0 0 0" : "0.8 0.8 0.8");
    fputs(")\n", f);
}

// Places the eye at viewPoint scaled by viewExtent() from boxCenter, looking at boxCenter with z
// up. It uses a fixed 45-degree view angle and an aspect of 1, and is written after EndGroup.
static void qdWriteCamera(FILE *f, const Vec3 &viewPoint)
{
    Vec3 eye = vadd(vscale(viewPoint, viewExtent()), boxCenter);
    fputs("Container(\n  ViewHints()\n  Container (\n", f);
    fprintf(f, "  ViewAngleAspectCamera (\n    %lg 1\n   )\n", 45.0);
    fprintf(f, "  CameraPlacement (\n    %lg %lg %lg\n    %lg %lg %lg\n    0 0 1)\n", num(eye.x),
            num(eye.y), num(eye.z), num(boxCenter.x), num(boxCenter.y), num(boxCenter.z));
    fputs("  CameraViewPort(\n    -0.5 0.5\n    1.0\n    1.0\n   )\n", f);
    fputs(")\n)\n", f);
}

static void qdWriteColour(FILE *f, const Vec3 &c)
{
    // The second ")" closes the shape's "Container (" that the caller opened, so this must be the
    // last thing written for a polygon or plain line.
    fprintf(f, "Container (\n\tAttributeSet()\n\tDiffuseColor( %lg %lg %lg)\n)\n)", num(c.x),
            num(c.y), num(c.z));
}

static void qdWritePoint(FILE *f, const ScenePoint *p)
{
    const Vec3 &c = PointPool[p->pointIndex];
    // With no sphere size set, each point is written as a bare Point.
    if (pointSphereSize == 0) {
        fprintf(f, "Point (%lg %lg %lg)\n", num(c.x), num(c.y), num(c.z));
        return;
    }
    // Otherwise the radius is the global size times the point's own size: a sphere size of 2 and a
    // point size of 0.5 give an ellipsoid of radius 1 on each axis.
    double r = num(pointSphereSize * p->size);
    fprintf(f, "Ellipsoid (\n%lg  0   0\n 0  %lg  0\n 0   0  %lg\n %lg %lg %lg\n0\n1\n0\n1\n)\n", r,
            r, r, num(c.x), num(c.y), num(c.z));
}

static LinePolyList *qdWritePolygon(FILE *f, LinePolyList *p)
{
    fprintf(f, "Container (\n  Polygon (\n\t %d\n", p->count);
    for (int k = 0; k < p->count; k++) {
        const Vec3 &v = PointPool[p->indices[k]];
        fprintf(f, "\t %lg %lg %lg\n", num(v.x), num(v.y), num(v.z));
    }
    fputs("  )\n", f);
    // Normals are written only under smooth shading, and only when every corner has a NormalPool
    // entry. One missing normal drops them for the whole polygon, because the list count must
    // equal p->count.
    int normals = smoothShading && NormalPool != nullptr;
    for (int k = 0; normals && k < p->count; k++)
        if (!NormalPool[p->indices[k]])
            normals = 0;
    if (normals) {
        fprintf(f, "Container (\n  VertexAttributeSetList ( %d Exclude 0)\n", p->count);
        for (int k = 0; k < p->count; k++) {
            const Vec3 &n = *NormalPool[p->indices[k]];
            fprintf(f, "Container (\n\t AttributeSet()\n\t Normal ( %lg %lg %lg )\n)\n", num(-n.x),
                    num(-n.y), num(-n.z));
        }
        fputs(")\n", f);
    }
    qdWriteColour(f, p->color);
    // Returning next lets write3DMF step through the list with the writer's result.
    return p->next;
}

// One tube piece as a grid of sides + 1 rows and two columns, then the
// normals and colours of its points (listed after the grid, so the rings are
// gone through a second time).
struct QdTube {
    FILE *file;
    // Written with every grid point's normal, because a tube piece carries its colour per vertex
    // and gets no qdWriteColour.
    Vec3 colour;
};

static void qdTubePiece(void *context, const TubePiece *piece)
{
    // Opens the piece's container and a grid of sides + 1 rows by 2 columns; qdTubeRing then fills
    // one row per ring.
    fprintf((static_cast<QdTube *>(context))->file, "Container (\n  TriGrid (\n    %d  2\n",
            piece->sides + 1);
}

static void qdTubeRing(void *context, const TubePiece *, const TubeRing *ring)
{
    const Vec3 &A = ring->start, &B = ring->end;
    // Each row holds the ring's start point, then its end point, matching the grid's two columns.
    fprintf((static_cast<QdTube *>(context))->file, "  %lg %lg %lg  %lg %lg %lg\n", num(A.x),
            num(A.y), num(A.z), num(B.x), num(B.y), num(B.z));
}

static void qdTubePieceEnd(void *context, const TubePiece *piece)
{
    QdTube *tube = static_cast<QdTube *>(context);
    FILE *f = tube->file;
    const Vec3 &colour = tube->colour;
    // Closes the TriGrid. The rings are then rebuilt with tubeRingAt in the same row order, so
    // that each attribute set lines up with its grid point.
    fputs(")\n", f);
    // Gives two attribute sets per row: with 8 sides there are 9 rows and 18 sets.
    fprintf(f, "Container (\n  VertexAttributeSetList ( %d Exclude 0)\n", 2 * piece->sides + 2);
    for (int k = 0; k <= piece->sides; k++) {
        TubeRing ring;
        tubeRingAt(piece, k, &ring);
        const Vec3 *w[2] = {&ring.startNormal, &ring.endNormal};
        for (int e = 0; e < 2; e++)
            fprintf(f,
                    "Container (\n\t AttributeSet()\n\t Normal ( %lg %lg %lg )\n\t DiffuseColor( "
                    "%lg %lg %lg)\n)\n",
                    num(-w[e]->x), num(-w[e]->y), num(-w[e]->z), num(colour.x), num(colour.y),
                    num(colour.z));
    }
    fputs(")\n", f);
    // This closes the container opened in qdTubePiece; the one before it closes the attribute
    // list.
    fputs(")\n", f);
}

// The callbacks handed to emitTubeLine, with a QdTube as their context.
static const TubeEmitter QD_TUBE = {qdTubePiece, qdTubeRing, qdTubePieceEnd};

static LinePolyList *qdWriteLine(FILE *f, LinePolyList *line)
{
    // A tube size at or above TUBE_EPSILON in magnitude turns the line into tube pieces, each a
    // closed container of its own.
    if (fabs(lineTubeSize) >= TUBE_EPSILON) {
        QdTube tube = {f, line->color};
        TubeStyle style = sceneTubeStyle(TUBE_ORIENTED);
        emitTubeLine(line->indices, line->count, PointPool, &style, &QD_TUBE, &tube);
        return line->next;
    }
    fputs("Container (\n", f);
    // More than two points become a PolyLine with its count; otherwise a Line is written.
    if (line->count > 2)
        fprintf(f, "PolyLine(\n  %d\n", line->count);
    else
        fputs("Line (\n", f);
    for (int k = 0; k < line->count; k++) {
        const Vec3 &v = PointPool[line->indices[k]];
        fprintf(f, "\t %lg %lg %lg\n", num(v.x), num(v.y), num(v.z));
    }
    fputs(")\n", f);
    qdWriteColour(f, line->color);
    return line->next;
}

static Mesh *qdWriteMesh(FILE *f, Mesh *mesh)
{
    int rows = mesh->rows, cols = mesh->cols;
    // A mesh without a grid index, without vertices or with an empty grid is skipped, with nothing
    // written for it.
    if (!mesh->gridIndex || !mesh->vertices || rows < 1 || cols < 1)
        return mesh->next;
    fputs("Container (\n", f);
    fprintf(f, "TriGrid (\n %d\n %d\n", rows, cols);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            // gridIndex is read row by row, cols entries to a row, and maps each grid point to its
            // vertex.
            const Vec3 &v = mesh->vertices[mesh->gridIndex[r * cols + c]];
            fprintf(f, "\t%lg %lg %lg\n", num(v.x), num(v.y), num(v.z));
        }
    fputs(")\n", f);
    if (smoothShading && mesh->normals) {
        fprintf(f, "Container ( VertexAttributeSetList ( %d Exclude 0)\n", rows * cols);
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                const Vec3 &n = mesh->normals[mesh->gridIndex[r * cols + c]];
                fprintf(f, "Container (\n\t AttributeSet()\n\t Normal ( %lg %lg %lg )\n)\n",
                        num(-n.x), num(-n.y), num(-n.z));
            }
        fputs(")\n", f);
    }
    if ((mesh->flags & MESH_CELL_COLORS) && mesh->colors && rows > 1 && cols > 1) {
        // Each grid cell gets two face sets, one per triangle of the TriGrid: 3 rows by 4 columns
        // give 2 × 3 × 2 = 12 sets.
        fprintf(f, "Container ( FaceAttributeSetList ( %d Exclude 0)\n",
                (rows - 1) * (cols - 1) * 2);
        for (int r = 0; r < rows - 1; r++)
            for (int c = 0; c < cols - 1; c++) {
                // Where a short colour array does not reach, the mesh colour stands in.
                Vec3 col = (r < mesh->colorRows && c < mesh->colorCols)
                               ? mesh->colors[r * mesh->colorCols + c]
                               : mesh->color;
                for (int twice = 0; twice < 2; twice++)
                    fprintf(f, "Container (\nAttributeSet()\nDiffuseColor( %lg %lg %lg )\n)\n",
                            num(col.x), num(col.y), num(col.z));
            }
        fputs(")\n", f);
    }
    // Closes the container opened at the start of this mesh.
    fputs(")\n", f);
    return mesh->next;
}

int write3DMF(const char *path, int writeLights, int writeView)
{
    // Runs under smooth shading, before any polygon or mesh normal is read below.
    if (smoothShading)
        ensureVertexNormals();
    // Clears any earlier cause, so a cause recorded from here on belongs to this export.
    clearWriteFailure();
    OutputFile out;
    FILE *f = openOutputFile(&out, path);
    if (!f)
        return 1;
    // Lights come before the display group and the camera after it; the group holds points,
    // polygons, lines and meshes in that order.
    fputs("3DMetafile ( 1 5 Stream Label0>)\n", f);
    fputs("CString ( \"Created by Quorvex\" )\n", f);
    if (writeLights)
        qdWriteLights(f, lightPosition, lightColor, lightCount);
    fputs("BeginGroup( DisplayGroup() )\n", f);
    fputs("# Points in scene\n", f);
    for (ScenePoint *p = pointList; p; p = p->next)
        qdWritePoint(f, p);
    fputs("# Polygons in scene\n", f);
    for (LinePolyList *p = polygonList; p;)
        p = qdWritePolygon(f, p);
    fputs("# Lines in scene\n", f);
    for (LinePolyList *l = lineList; l;)
        l = qdWriteLine(f, l);
    fputs("# Meshes in scene\n", f);
    for (Mesh *m = meshList; m;)
        m = qdWriteMesh(f, m);
    fputs("EndGroup()\n", f);
    if (writeView)
        qdWriteCamera(f, ViewPoint);
    // commitOutputFile's success gives 0 and its failure 1, as the other scene writers return.
    return commitOutputFile(&out) ? 0 : 1;
}
