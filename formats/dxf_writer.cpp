// ASCII DXF drawings made only of 3DFACE entities: mesh cells, polygons, line
// tubes and point spheres, each kind on a layer of its own.
#include <stdlib.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "scene/appearance.h"
#include "scene/tube_geometry.h"
#include "scene/version.h"

static const double DXF_PI = 3.141592653589793;

// Each kind of primitive has its own layer number, and writeDXF passes that same number as the
// entity's colour.
enum { MESH_LAYER = 4, POLYGON_LAYER = 1, LINE_LAYER = 2, POINT_LAYER = 3 };

// A 3DFACE has three or four corners; fewer make no face and are skipped
// (a fourth corner repeats the third for a triangle, as DXF asks).
static void dxfWriteFace(FILE *f, int layer, int colour, const Vec3 *corners, int count)
{
    // Fewer than three corners make no face. More than four are cut to the first four.
    if (count < 3)
        return;
    if (count > 4)
        count = 4;
    fprintf(f, "0\n3DFACE\n8\n%d\n62\n%d\n", layer, colour);
    for (int k = 0; k < 4; k++) {
        // Corners past count repeat the last one. For a triangle, k = 3 reads corners[2], so the
        // fourth corner equals the third.
        const Vec3 &c = corners[k < count ? k : count - 1];
        // Group codes 10+k, 20+k and 30+k carry the x, y and z of corner k. For example, corner 2
        // uses 12, 22 and 32.
        fprintf(f, "%d\n%lg\n%d\n%lg\n%d\n%lg\n", 10 + k, num(c.x), 20 + k, num(c.y), 30 + k,
                num(c.z));
    }
}

static void dxfWriteMeshes(FILE *f, int layer, int colour, Mesh *first)
{
    for (Mesh *mesh = first; mesh; mesh = mesh->next) {
        // A mesh with no grid index or no vertex array has no cells to write.
        if (!mesh->gridIndex || !mesh->vertices)
            continue;
        int cols = mesh->cols;
        // Each grid cell (r, c) becomes one quad, so rows - 1 by cols - 1 faces are written. A 3
        // by 4 grid gives 6 faces.
        for (int r = 0; r < mesh->rows - 1; r++)
            for (int c = 0; c < cols - 1; c++) {
                const int *g = mesh->gridIndex;
                Vec3 corners[4] = {
                    mesh->vertices[g[r * cols + c]], mesh->vertices[g[(r + 1) * cols + c]],
                    mesh->vertices[g[(r + 1) * cols + c + 1]], mesh->vertices[g[r * cols + c + 1]]};
                dxfWriteFace(f, layer, colour, corners, 4);
            }
    }
}

static void dxfWritePolygons(FILE *f, int layer, int colour, LinePolyList *first)
{
    fputs("999\nPolygons\n", f);
    for (LinePolyList *p = first; p; p = p->next) {
        // Polygons of fewer than three corners are left out. Those with more than four keep only
        // their first four corners.
        if (p->count < 3)
            continue;
        Vec3 corners[4];
        int n = p->count > 4 ? 4 : p->count;
        for (int k = 0; k < n; k++)
            corners[k] = PointPool[p->indices[k]];
        // A triangle is closed here by repeating its first corner, so dxfWriteFace always gets
        // four corners from this writer.
        if (p->count == 3) {
            corners[3] = corners[0];
            n = 4;
        }
        dxfWriteFace(f, layer, colour, corners, n);
    }
}

// 1 when the face c0..c3 runs counter-clockwise seen from the side its corner
// normals point to.
static int dxfFaceOutward(const Vec3 c[4], const Vec3 N[4])
{
    // m is the mean of the four corner normals. u and v are the unit normals of the halves (c3,
    // c0, c1) and (c1, c2, c3). A zero-length half is left unnormalised.
    Vec3 m = vscale(vadd(vadd(N[0], N[1]), vadd(N[2], N[3])), 0.25);
    Vec3 u = vcross(vsub(c[0], c[3]), vsub(c[1], c[0]));
    double lu = vlength(u);
    if (lu != 0)
        u = vscale(u, 1.0 / lu);
    Vec3 v = vcross(vsub(c[2], c[1]), vsub(c[3], c[2]));
    double lv = vlength(v);
    if (lv != 0)
        v = vscale(v, 1.0 / lv);
    // The face counts as outward unless both halves together point against m. A dot product of
    // exactly zero counts as outward.
    return vdot(vadd(u, v), m) < 0 ? 0 : 1;
}

// One face per step round the rings, turned to face outward.
struct DxfTube {
    FILE *file;
    int layer, colour;
    TubeRing previous;
};

static void dxfTubeRing(void *context, const TubePiece *, const TubeRing *ring)
{
    DxfTube *tube = static_cast<DxfTube *>(context);
    const TubeRing &p = tube->previous;
    // The ring with k == 0 is only stored. Each later ring is joined to the one before it by a
    // quad. That quad is written in reverse order when its winding points inward.
    if (ring->k > 0) {
        Vec3 c[4] = {p.start, p.end, ring->end, ring->start};
        Vec3 N[4] = {p.startNormal, p.endNormal, ring->endNormal, ring->startNormal};
        if (dxfFaceOutward(c, N)) {
            dxfWriteFace(tube->file, tube->layer, tube->colour, c, 4);
        } else {
            Vec3 reversed[4] = {c[3], c[2], c[1], c[0]};
            dxfWriteFace(tube->file, tube->layer, tube->colour, reversed, 4);
        }
    }
    tube->previous = *ring;
}

// Only the per-ring callback is set. The other two entries are null.
static const TubeEmitter DXF_TUBE = {nullptr, dxfTubeRing, nullptr};

static void dxfWriteLines(FILE *f, int layer, int colour, LinePolyList *first)
{
    fputs("999\nCovered lines\n", f);
    // The previous ring starts zeroed. It is read only for rings with k > 0, after a ring has been
    // stored.
    DxfTube tube = {f, layer, colour, {}};
    TubeStyle style = sceneTubeStyle(TUBE_PLAIN);
    for (LinePolyList *line = first; line; line = line->next)
        emitTubeLine(line->indices, line->count, PointPool, &style, &DXF_TUBE, &tube);
}

static void dxfWriteSphere(FILE *f, int layer, int colour, const Vec3 &centre, double radius,
                           int slices, int stacks)
{
    // With 18 slices and 9 stacks, both steps are 20 degrees, which gives 162 faces per point.
    double dphi = 2 * DXF_PI / slices, dtheta = DXF_PI / stacks;
    for (int i = 0; i < slices; i++)
        for (int j = 0; j < stacks; j++) {
            // Each quad spans polar steps j to j+1 (the first argument) and azimuth steps i to i+1
            // (the second).
            Vec3 c[4] = {
                vadd(centre, vscale(sphereDirection((j + 1) * dtheta, i * dphi), radius)),
                vadd(centre, vscale(sphereDirection((j + 1) * dtheta, (i + 1) * dphi), radius)),
                vadd(centre, vscale(sphereDirection(j * dtheta, (i + 1) * dphi), radius)),
                vadd(centre, vscale(sphereDirection(j * dtheta, i * dphi), radius)),
            };
            dxfWriteFace(f, layer, colour, c, 4);
        }
}

int writeDXF(const char *path)
{
    clearWriteFailure();
    OutputFile out;
    FILE *f = openOutputFile(&out, path);
    if (!f)
        return 1;
    // A 999 group is a comment line, and it is followed by an empty HEADER section.
    fputs("999\nDXF created from " QX_PROGRAM_NAME " " QX_VERSION
          "\n0\nSECTION\n2\nHEADER\n0\nENDSEC\n",
          f);
    fputs("0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\n1\n0\nLAYER\n2\n2\n0\nLAYER\n2\n"
          "3\n0\nENDTAB\n0\nENDSEC\n",
          f);
    fputs("0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n", f);
    fputs("0\nSECTION\n2\nENTITIES\n", f);
    // Entities are written in this order: meshes, then polygons, then lines (only as tubes), then
    // points (only as spheres).
    if (meshList)
        dxfWriteMeshes(f, MESH_LAYER, 4, meshList);
    if (polygonList)
        dxfWritePolygons(f, POLYGON_LAYER, 1, polygonList);
    if (lineList && linesAsTubes())
        dxfWriteLines(f, LINE_LAYER, 2, lineList);
    if (pointList && pointsAsSpheres()) {
        fputs("999\nPoints\n", f);
        for (ScenePoint *p = pointList; p; p = p->next)
            dxfWriteSphere(f, POINT_LAYER, 3, PointPool[p->pointIndex], p->size * pointSphereSize,
                           18, 9);
    }
    fputs("0\nENDSEC\n0\nEOF\n", f);
    // The result is 0 once the output is committed. It is 1 when the output could not be opened or
    // committed.
    return commitOutputFile(&out) ? 0 : 1;
}
