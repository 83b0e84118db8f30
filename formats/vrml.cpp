// VRML 2.0 worlds: header, navigation info, viewpoints, point lights and one
// Group holding the points, lines, polygons and meshes as named shapes.
#include <stdlib.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "scene/appearance.h"
#include "scene/tube_geometry.h"
#include "scene/version.h"

int vrmlUseExtrusion = 1;

static const double VRML_PI = 3.141592653589793;
// VRML's camera looks down the negative z axis with y up; the orientation below turns these
// reference axes onto the view.
static const Vec3 Z_AXIS = {0, 0, 1};
static const Vec3 Y_AXIS = {0, 1, 0};
static const Vec3 X_AXIS = {1, 0, 0};

// acos of a cosine that rounding may have carried just outside -1 .. 1 (no
// angle at all for a cosine that is not a number).
static double safeAcos(double c)
{
    if (c >= 1.0)
        return 0.0;
    if (c <= -1.0)
        return VRML_PI;
    // c == c is false only for NaN, which is taken as no angle.
    return c == c ? acos(c) : 0.0;
}

static void rotateQ(Vec3 *out, const double q[4], const Vec3 &v)
{
    // q p q* with p = (0, v): the vector part of the Hamilton products.
    double w = q[0], x = q[1], y = q[2], z = q[3];
    // p = q (0, v) first; the three lines after form the vector part of p times the conjugate of
    // q, its signs folded into the terms, which rotates v only when q has unit length.
    double pw = -x * v.x - y * v.y - z * v.z;
    double px = w * v.x + y * v.z - z * v.y;
    double py = w * v.y - x * v.z + z * v.x;
    double pz = w * v.z + x * v.y - y * v.x;
    out->x = -pw * x + px * w - py * z + pz * y;
    out->y = -pw * y + px * z + py * w - pz * x;
    out->z = -pw * z - px * y + py * x + pz * w;
}

// Axis and angle of the VRML orientation of a camera at eye looking at
// centre with the given up direction.
static void vrmlViewpointOrientation(Vec3 *axis, double *angle, const Vec3 &eye, const Vec3 &centre,
                                     const Vec3 &up)
{
    Vec3 f = vsub(centre, eye);
    double lf = vlength(f);
    if (lf != 0)
        f = vscale(f, 1.0 / lf);
    Vec3 p = vsub(up, vscale(f, vdot(f, up)));
    double lp = vlength(p);
    // An up direction along the view gives no roll to follow.
    int haveUp = lp > 1e-12;
    if (lp != 0)
        p = vscale(p, 1.0 / lp);

    // q1 turns -z onto the view direction f about the axis f x z by the angle between them. For
    // example, an eye at (0, 0, 5) looking at the origin with up (0, 1, 0) gives f = (0, 0, -1),
    // so q1 is the identity, theta2 is 0 and the result is 1 0 0 0.
    double q1[4];
    Vec3 a = vcross(f, Z_AXIS);
    double la = vlength(a);
    if (la < 1e-9) {
        // Looking along the z axis: down it needs no turn, up it a half turn
        // about the x axis.
        if (f.z <= 0) {
            q1[0] = 1, q1[1] = 0, q1[2] = 0, q1[3] = 0;
        } else {
            q1[0] = 0, q1[1] = 1, q1[2] = 0, q1[3] = 0;
        }
        *axis = X_AXIS;
    } else {
        *axis = vscale(a, 1.0 / (la * la));
        double theta1 = safeAcos(-f.z);
        double s = sin(theta1 / 2) / la;
        q1[0] = cos(theta1 / 2), q1[1] = s * a.x, q1[2] = s * a.y, q1[3] = s * a.z;
    }
    // y1 and x1 are the camera's up and right after the first turn; the roll still needed is the
    // angle from y1 to the wanted up p.
    Vec3 y1, x1;
    rotateQ(&y1, q1, Y_AXIS);
    rotateQ(&x1, q1, X_AXIS);
    double theta2 = haveUp ? safeAcos(vdot(y1, p)) : 0.0;
    // A turn about z by a positive angle carries y towards -x, so an up lying on the right side
    // (along x1) needs the negative angle.
    if (vdot(p, x1) > 0)
        theta2 = -theta2;
    double q2[4] = {cos(theta2 / 2), 0, 0, sin(theta2 / 2)};
    // The Hamilton product q1 q2 applies the roll q2 about the camera's own z axis first, then q1.
    double w = q1[0] * q2[0] - q1[1] * q2[1] - q1[2] * q2[2] - q1[3] * q2[3];
    double x = q1[0] * q2[1] + q1[1] * q2[0] + q1[2] * q2[3] - q1[3] * q2[2];
    double y = q1[0] * q2[2] - q1[1] * q2[3] + q1[2] * q2[0] + q1[3] * q2[1];
    double z = q1[0] * q2[3] + q1[1] * q2[2] - q1[2] * q2[1] + q1[3] * q2[0];
    *angle = safeAcos(w);
    double s = sin(*angle);
    // With w = 1 there is no turn: the sine is 0, the angle stays 0 and the axis set earlier
    // stands.
    if (s != 0) {
        *axis = {x / s, y / s, z / s};
        *angle = 2 * *angle;
    }
    // A zero, NaN or infinite axis is replaced by z so that the orientation field always holds a
    // usable axis.
    if (!(vdot(*axis, *axis) > 0) || !isfinite(axis->x + axis->y + axis->z))
        *axis = Z_AXIS;
}

// Writes a whole Appearance node: only the diffuse colour varies, and ambient, specular and
// emissive are all zero.
static void vrmlWriteAppearance(FILE *f, const Vec3 &c)
{
    fprintf(f,
            "  appearance Appearance {\n    material Material{\n      diffuseColor %lg %lg %lg\n"
            "      ambientIntensity 0.0\n      specularColor 0.0 0.0 0.0\n      emissiveColor 0.0 "
            "0.0 0.0\n      shininess 0.2\n      transparency 0.0\n     }\n   }\n",
            num(c.x), num(c.y), num(c.z));
}

// The material part of an appearance without its closing brace.
static void vrmlWriteMaterialOpen(FILE *f, const Vec3 &c)
{
    // Leaves the Appearance open, so that the caller can add a texture before writing the closing
    // brace.
    fprintf(f,
            "  appearance Appearance {\n    material Material{\n      diffuseColor %lg %lg %lg\n"
            "      ambientIntensity 0.0\n      specularColor 0.0 0.0 0.0\n      emissiveColor 0.0 "
            "0.0 0.0\n      shininess 0.2\n      transparency 0.0\n     }\n",
            num(c.x), num(c.y), num(c.z));
}

// A string field: a quote or backslash of the name (the texture prefix is the
// user's) is escaped, or it would end the string or start an escape.
static void vrmlWriteString(FILE *f, const char *text)
{
    fputc('"', f);
    for (const char *c = text; *c; c++) {
        // For example, the name a"b is written as "a\"b".
        if (*c == '"' || *c == '\\')
            fputc('\\', f);
        fputc(*c, f);
    }
    fputc('"', f);
}

// Writes bare fields that belong inside an open Appearance. The url is "" when the mapping has no
// texture, or when exportTextureName finds no name for it in the export under way.
static void vrmlWriteTexture(FILE *f, const TextureMapping *m)
{
    const char *name = m->texture ? exportTextureName(m->texture) : "";
    fputs("texture ImageTexture {\n  url ", f);
    vrmlWriteString(f, name);
    fputs("\n  repeatS TRUE\n  repeatT TRUE\n }\n", f);
    fprintf(f, "textureTransform TextureTransform {\n  scale %lg %lg\n }\n", num(m->scaleU),
            num(m->scaleV));
}

// ---------------------------------------------------------------------------
// Points

static void vrmlWritePoints(FILE *f, ScenePoint *first)
{
    // A sphere size of 0 writes one PointSet with one colour per point; any other size writes a
    // sphere Shape for each point.
    if (pointSphereSize == 0) {
        fputs("DEF ZRB_POINTS Shape {\n", f);
        fputs(" geometry PointSet {\n   coord Coordinate {\n     point [\n", f);
        // After a write error the loops stop early; the file is given up later, so nothing further
        // needs to be written.
        for (ScenePoint *p = first; p && !ferror(f); p = p->next) {
            const Vec3 &v = PointPool[p->pointIndex];
            // Commas are whitespace in VRML; the last point simply goes without one.
            fprintf(f, "     %lg %lg %lg%s\n", num(v.x), num(v.y), num(v.z), p->next ? "," : "");
        }
        fputs("     ]\n   }\n   color Color {\n     color [\n", f);
        for (ScenePoint *p = first; p && !ferror(f); p = p->next)
            fprintf(f, "     %lg %lg %lg\n", num(p->color.x), num(p->color.y), num(p->color.z));
        fputs("      ]\n   }\n }\n", f);
        fputs(" }\n", f);
        return;
    }
    fputs(" Group {\n   children [\n", f);
    for (ScenePoint *p = first; p && !ferror(f); p = p->next) {
        // A sphere's radius must be positive: negative sizes are taken by
        // their magnitude and points of no size are left out.
        double radius = fabs(num(p->size * pointSphereSize));
        if (!(radius > 0))
            continue;
        const Vec3 &v = PointPool[p->pointIndex];
        fputs("  Transform {\n", f);
        fputs("    children Shape {\n", f);
        vrmlWriteAppearance(f, p->color);
        // The closing brace after the Sphere ends the Shape; the translation that follows belongs
        // to the Transform.
        fprintf(f, "  geometry Sphere {\n     radius %lg\n    }\n}\n", radius);
        fprintf(f, "    translation %lg %lg %lg\n", num(v.x), num(v.y), num(v.z));
        fputs("   }\n", f);
    }
    fputs("  ]\n", f);
    fputs(" }\n", f);
}

// ---------------------------------------------------------------------------
// Lines

static LinePolyList *vrmlWriteLine(FILE *f, int *number, LinePolyList *line)
{
    // Lines are numbered in the order they are written, so each Shape gets its own DEF name.
    fprintf(f, "DEF ZRB_LINE%d Shape {\n", *number);
    // Plain lines copy their own points, so coordIndex just counts from 0 to count - 1 and needs
    // no shared point list.
    if (!linesAsTubes()) {
        fputs("  geometry IndexedLineSet {\n", f);
        fputs("    coord Coordinate {\n      point [\n", f);
        for (int k = 0; k < line->count; k++) {
            const Vec3 &v = PointPool[line->indices[k]];
            fprintf(f, "      %lg %lg %lg%s", num(v.x), num(v.y), num(v.z),
                    k == line->count - 1 ? "\n" : ",\n");
        }
        fputs("       ]\n     }\n", f);
        fputs("   coordIndex [\n", f);
        for (int k = 0; k < line->count; k++)
            fprintf(f, " %d\n", k);
        fputs("    ]\n", f);
        fputs("   }\n", f);
    } else {
        vrmlWriteAppearance(f, line->color);
        // The spine passes over repeated points: coincident spine points give
        // an extrusion no defined cross-section plane.
        int distinct = 0;
        const Vec3 *last = nullptr;
        for (int k = 0; k < line->count; k++) {
            const Vec3 *v = &PointPool[line->indices[k]];
            if (last && memcmp(last, v, sizeof(Vec3)) == 0)
                continue;
            last = v;
            distinct++;
        }
        // A line with fewer than two distinct points keeps its appearance but gets no geometry;
        // the Shape is still closed below.
        if (distinct >= 2) {
            int n = tubeSides(tubeSegments);
            double t = tubeAngleStep(n);
            double r = lineTubeSize;
            fputs("  geometry Extrusion {\n", f);
            fputs("    crossSection [\n", f);
            // The cross-section holds n + 1 points of radius lineTubeSize, at the angles 0, t,
            // ..., n t.
            for (int k = 0; k <= n; k++)
                fprintf(f, "     %lg %lg%s", num(r * cos(k * t)), num(r * sin(k * t)),
                        k == n ? "\n" : ",\n");
            fputs("     ]\n", f);
            fputs("    spine [\n", f);
            last = nullptr;
            int written = 0;
            for (int k = 0; k < line->count; k++) {
                const Vec3 *v = &PointPool[line->indices[k]];
                // A point is compared only with the last point kept, byte for byte, so the path A,
                // A, B becomes the spine A, B, while A, B, A keeps all three points.
                if (last && memcmp(last, v, sizeof(Vec3)) == 0)
                    continue;
                last = v;
                written++;
                fprintf(f, "      %lg %lg %lg%s", num(v->x), num(v->y), num(v->z),
                        written == distinct ? "\n" : ",\n");
            }
            fputs("     ]\n", f);
            fputs("    beginCap FALSE\n    endCap FALSE\n    solid FALSE\n", f);
            // The normals of neighbouring sides differ by the step t, which is under 2 t, so the
            // sides shade smoothly into one another.
            fprintf(f, "    creaseAngle %lg\n", 2 * t);
            fputs("   }\n", f);
        }
    }
    // Closes the Shape in both branches, whether or not it got any geometry.
    fputs("}\n", f);
    (*number)++;
    return line->next;
}

// One tube piece as a shape of its two rings' points.
struct VrmlTube {
    FILE *file;
    // The colour of every piece's appearance; file is the stream that all three callbacks write
    // to.
    Vec3 colour;
};

// Called at the start of each piece. It opens a Shape and its point list; vrmlTubeRing then adds
// two points for each ring, and vrmlTubePieceEnd closes the list and writes the faces.
static void vrmlTubePiece(void *context, const TubePiece *)
{
    VrmlTube *tube = static_cast<VrmlTube *>(context);
    fputs("Shape {\n", tube->file);
    vrmlWriteAppearance(tube->file, tube->colour);
    fputs("  geometry IndexedFaceSet {\n    coord Coordinate {\n      point [\n", tube->file);
}

static void vrmlTubeRing(void *context, const TubePiece *, const TubeRing *ring)
{
    const Vec3 &a = ring->start, &b = ring->end;
    // Ring k supplies the points 2k (its start) and 2k + 1 (its end).
    fprintf((static_cast<VrmlTube *>(context))->file, "      %lg %lg %lg, %lg %lg %lg,\n", num(a.x),
            num(a.y), num(a.z), num(b.x), num(b.y), num(b.z));
}

static void vrmlTubePieceEnd(void *context, const TubePiece *piece)
{
    FILE *f = (static_cast<VrmlTube *>(context))->file;
    fputs("       ]\n     }\n    coordIndex [\n", f);
    for (int k = 0; k < piece->sides; k++)
        fprintf(f, "     %d %d %d %d -1,\n", 2 * k, 2 * k + 1, 2 * k + 3, 2 * k + 2);
    fputs("     ]\n", f);
    fprintf(f, "    creaseAngle %lg\n   }\n }\n", 2 * piece->angleStep);
}

static const TubeEmitter VRML_TUBE = {vrmlTubePiece, vrmlTubeRing, vrmlTubePieceEnd};

static LinePolyList *vrmlWriteTubeLine(FILE *f, int *number, LinePolyList *line)
{
    // The whole tube line goes into one Group; emitTubeLine calls the three callbacks of VRML_TUBE
    // once per piece and once per ring.
    fprintf(f, "DEF ZRB_NOEEXTLN%d Group {\n", *number);
    fputs("  children [\n", f);
    VrmlTube tube = {f, line->color};
    TubeStyle style = sceneTubeStyle(TUBE_ORIENTED);
    emitTubeLine(line->indices, line->count, PointPool, &style, &VRML_TUBE, &tube);
    fputs("   ]\n}\n", f);
    (*number)++;
    return line->next;
}

// ---------------------------------------------------------------------------
// Polygons

static const Vec3 *normalOf(int index)
{
    // Returns null when there is no normal pool, or when this point has no normal.
    if (!NormalPool || !NormalPool[index])
        return nullptr;
    return NormalPool[index];
}

static void vrmlWriteNormal(FILE *f, const Vec3 *n)
{
    // A missing normal is written as 0 0 0 so that the list still holds exactly one entry per
    // point, in pool order.
    if (n)
        fprintf(f, "\t %lg %lg %lg\n", num(n->x), num(n->y), num(n->z));
    else
        fputs("\t 0 0 0\n", f);
}

static int faceOf(const LinePolyList *p) { return p->count >= 3; }

// Set when a piece of the world could not be written (a texture file, memory
// for the colour classes): the file is then given up.
static int vrmlIncomplete;

static void vrmlWritePolygons(FILE *f, const char *prefix, LinePolyList *first)
{
    int classCount = 0;
    // classes[i] is the colour written at index i of the Color node; each face's colorClass
    // chooses one of them.
    Vec3 **classes = buildColorClasses(&classCount, first);
    if (!classes)
        vrmlIncomplete = 1;
    // The material is white; the faces take their colours from the Color node or from the texture.
    fputs("DEF ZRB_POLYGONS Shape {\n  appearance Appearance {\n    material Material{\n      "
          "diffuseColor 1.0 1.0 1.0\n      ambientIntensity 0.0\n      specularColor 0.0 0.0 "
          "0.0\n      emissiveColor 0.0 0.0 0.0\n      shininess 0.2\n      transparency 0.0\n  "
          "   }\n",
          f);
    const TextureMapping *m = sceneMapping;
    // The texture file is staged before its name is written. When staging fails, the name is never
    // written.
    if (m && !vrmlIncomplete && !exportTextureFile(m->texture))
        vrmlIncomplete = 1;
    // The Shape left open here does not matter: writeVRML passes !vrmlIncomplete to
    // finishTextureExport, which then discards the file.
    if (vrmlIncomplete) {
        free(classes);
        return;
    }
    if (m)
        vrmlWriteTexture(f, m);
    fputs("   }\n", f);
    // Faces of fewer than three corners are left out of every list alike, so
    // that colours, normals and texture coordinates stay with their faces.
    if (!m) {
        // Without a texture, the faces index the one shared list of every pool point. The normals
        // follow the pool order too, so each normal lines up with its point.
        fputs("  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n", f);
        fputs("      point [\n", f);
        for (int i = 0; i < pointCount && !ferror(f); i++)
            fprintf(f, "\t%lg %lg %lg,\n", num(PointPool[i].x), num(PointPool[i].y),
                    num(PointPool[i].z));
        fputs("       ]\n", f);
        fputs("     }\n", f);
        fputs(" coordIndex [\n", f);
        for (LinePolyList *p = first; p && !ferror(f); p = p->next) {
            if (!faceOf(p))
                continue;
            if (p->count == 3) {
                fprintf(f, "\t%d %d %d -1,\n", p->indices[0], p->indices[1], p->indices[2]);
                continue;
            }
            fputc('\t', f);
            for (int k = 0; k < p->count; k++)
                fprintf(f, "%d ", p->indices[k]);
            fputs("-1,\n", f);
        }
        fputs("  ]\n", f);
        if (smoothShading) {
            fputs("  normalPerVertex TRUE\n  normal Normal {\n    vector [\n", f);
            for (int i = 0; i < pointCount && !ferror(f); i++)
                vrmlWriteNormal(f, normalOf(i));
            fputs("     ]\n   }\n", f);
        }
        // With colorPerVertex FALSE, colorIndex gives one colour class per face, in face order.
        fputs("colorPerVertex FALSE\n color Color {\n  color [\n", f);
        for (int i = 0; i < classCount; i++)
            fprintf(f, "    %lg %lg %lg\n", num(classes[i]->x), num(classes[i]->y),
                    num(classes[i]->z));
        fputs("   ]\n }\n", f);
        fputs("colorIndex [\n", f);
        for (LinePolyList *p = first; p && !ferror(f); p = p->next)
            if (faceOf(p))
                fprintf(f, " %d,\n", p->colorClass);
        fputs(" ]\n", f);
        fputs("}\n", f);
        fputs(" }\n", f);
    } else {
        // The last face is found first so that its last corner goes without a trailing comma.
        const LinePolyList *lastFace = nullptr;
        for (LinePolyList *p = first; p; p = p->next)
            if (faceOf(p))
                lastFace = p;
        // With a texture, each face gets its own copy of its corners. coordIndex then only counts
        // up, and the texture coordinates and normals match the points one for one; VRML uses
        // coordIndex when texCoordIndex is absent.
        fputs("  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n", f);
        fputs("  point [", f);
        for (LinePolyList *p = first; p && !ferror(f); p = p->next) {
            if (!faceOf(p))
                continue;
            for (int k = 0; k < p->count; k++) {
                const Vec3 &v = PointPool[p->indices[k]];
                fprintf(f, " %lg %lg %lg %s\n", num(v.x), num(v.y), num(v.z),
                        (p == lastFace && k == p->count - 1) ? "" : ",");
            }
        }
        fputs("   ]\n       }\n", f);
        fputs("  coordIndex [\n", f);
        int corner = 0;
        for (LinePolyList *p = first; p && !ferror(f); p = p->next) {
            if (!faceOf(p))
                continue;
            for (int k = 0; k < p->count; k++)
                fprintf(f, "%d, ", corner++);
            fputs(" -1,\n", f);
        }
        fputs("    ]\n", f);
        if (smoothShading) {
            fputs("  normalPerVertex TRUE\n  normal Normal {\n    vector [\n", f);
            for (LinePolyList *p = first; p && !ferror(f); p = p->next)
                if (faceOf(p))
                    for (int k = 0; k < p->count; k++)
                        vrmlWriteNormal(f, normalOf(p->indices[k]));
            fputs("     ]\n   }\n", f);
        }
        fputs(" texCoord TextureCoordinate {\n", f);
        fputs("   point [\n", f);
        for (LinePolyList *p = first; p && !ferror(f); p = p->next) {
            if (!faceOf(p))
                continue;
            // With bits 1 and 8 both set, any s under 0.5 in size is raised by one. For example,
            // 0.02 becomes 1.02 while 0.95 stays as it is, so the face's corners sit together.
            // repeatS TRUE makes 1.02 sample the image like 0.02.
            int seam = (p->seamFlags & 1) && (p->seamFlags & 8);
            for (int k = 0; k < p->count; k++) {
                // A polygon without texture coordinates takes the image's corner.
                double s = p->texCoords ? p->texCoords[k].x : 0.0;
                double t = p->texCoords ? p->texCoords[k].y : 0.0;
                if (seam && fabs(s) < 0.5)
                    s += 1;
                fprintf(f, " %lg %lg %s\n", num(s), num(t),
                        (p == lastFace && k == p->count - 1) ? "" : ",");
            }
        }
        fputs("    ]\n   }\n", f);
        fputs("   }\n", f);
        fputs(" }\n", f);
    }
    free(classes);
}

// ---------------------------------------------------------------------------
// Meshes

static int vrmlMeshWritable(const Mesh *mesh)
{
    // A mesh needs a grid, its vertices and at least one row and one column to be written.
    return mesh->gridIndex && mesh->vertices && mesh->rows >= 1 && mesh->cols >= 1;
}

static Mesh *vrmlWriteMesh(FILE *f, const char *prefix, int *number, Mesh *mesh)
{
    int R = mesh->rows, K = mesh->cols;
    if (!vrmlMeshWritable(mesh)) {
        (*number)++;
        return mesh->next;
    }
    fprintf(f, "DEF ZRB_MESH%d Shape {\n", *number);
    vrmlWriteMaterialOpen(f, mesh->color);
    const TextureMapping *m = mesh->mapping;
    if (m) {
        // Failure here returns null, which ends the mesh loop in writeVRML; the open Shape is
        // discarded along with the file.
        if (!exportTextureFile(m->texture)) {
            vrmlIncomplete = 1;
            return nullptr;
        }
        vrmlWriteTexture(f, m);
    }
    fputs("   }\n", f);
    fputs("  geometry IndexedFaceSet {\n    solid FALSE\n    coord Coordinate {\n", f);
    fputs("  point [\n", f);
    // Writes R x K points row by row through gridIndex, so grid point (i, j) gets index i K + j.
    for (int i = 0; i < R && !ferror(f); i++)
        for (int j = 0; j < K; j++) {
            const Vec3 &v = mesh->vertices[mesh->gridIndex[i * K + j]];
            fprintf(f, "%lg %lg %lg\n", num(v.x), num(v.y), num(v.z));
        }
    fputs("   ]\n", f);
    fputs("     }\n", f);
    fputs("  coordIndex [\n", f);
    // Each grid cell becomes one quad. For example, R = 2 and K = 3 give 0 3 4 1 -1 and 1 4 5 2
    // -1. A single row or column gives no faces at all.
    for (int i = 0; i < R - 1 && !ferror(f); i++)
        for (int j = 0; j < K - 1; j++)
            fprintf(f, "    %d %d %d %d -1\n", i * K + j, (i + 1) * K + j, (i + 1) * K + j + 1,
                    i * K + j + 1);
    fputs("   ]\n", f);
    if (smoothShading && mesh->normals) {
        fputs("  normalPerVertex TRUE\n  normal Normal {\n    vector [\n", f);
        for (int i = 0; i < R && !ferror(f); i++)
            for (int j = 0; j < K; j++) {
                const Vec3 &n = mesh->normals[mesh->gridIndex[i * K + j]];
                fprintf(f, "\t %lg %lg %lg\n", num(n.x), num(n.y), num(n.z));
            }
        fputs("     ]\n   }\n", f);
    }
    if (mesh->colors) {
        // Where a short colour array does not reach, the mesh colour stands in.
        int perVertex = (mesh->flags & MESH_VERTEX_COLORS) != 0;
        fprintf(f, "colorPerVertex %s\n color Color {\n  color [\n", perVertex ? "TRUE" : "FALSE");
        // Per-vertex colours cover the R x K points; per-face colours cover the (R-1) x (K-1)
        // cells. Both are read row by row with colorCols as the stride.
        int rows = perVertex ? R : R - 1, cols = perVertex ? K : K - 1;
        for (int i = 0; i < rows && !ferror(f); i++)
            for (int j = 0; j < cols; j++) {
                // For example, with colorCols 2 and K = 4 per vertex, the columns 2 and 3 take the
                // mesh colour.
                Vec3 c = (i < mesh->colorRows && j < mesh->colorCols)
                             ? mesh->colors[i * mesh->colorCols + j]
                             : mesh->color;
                fprintf(f, "    %lg %lg %lg\n", num(c.x), num(c.y), num(c.z));
            }
        fputs("   ]\n }\n", f);
    }
    if (m) {
        fputs("texCoord TextureCoordinate {\n  point [\n", f);
        int total = R * K;
        for (int g = 0; g < total && !ferror(f); g++) {
            // One texture coordinate per grid point, in the same order as the points; a mesh
            // without texture coordinates gets 0 0 everywhere.
            Vec3 tc = mesh->texCoords ? mesh->texCoords[g] : Vec3{0, 0, 0};
            fprintf(f, " %lg %lg %s\n", num(tc.x), num(tc.y), g == total - 1 ? "" : ",");
        }
        fputs("   ]\n }\n", f);
    }
    fputs("   }\n }\n", f);
    (*number)++;
    return mesh->next;
}

// ---------------------------------------------------------------------------

// A mesh whose texture the export names: written and mapped.
static int vrmlMeshTextured(const Mesh *mesh, int)
{
    // This must agree with what vrmlWriteMesh writes. A mapped mesh that the export did not name
    // would make exportTextureFile fail with "a texture was met that the export had not named".
    return vrmlMeshWritable(mesh) && mesh->mapping;
}

int writeVRML(const char *path, int headlight, int useExtrusion, const char *polygonTexturePrefix,
              const char *meshTexturePrefix)
{
    if (smoothShading)
        ensureVertexNormals();
    clearWriteFailure();
    // The texture names are fixed before anything is written, so that exportTextureName can supply
    // each url while the world is being written.
    int begun = beginTextureExport(path, {polygonTexturePrefix, &nextVrmlPolygonTexture},
                                   {meshTexturePrefix, &nextVrmlMeshTexture}, vrmlMeshTextured, 0);
    // A result of 0 from beginTextureExport is reported as EXPORT_REFUSED, and -1 as failure 1; in
    // both cases there is no export to finish.
    if (begun <= 0)
        return begun == 0 ? EXPORT_REFUSED : 1;
    // The flag is static, so a failure left over from an earlier export must be cleared first.
    vrmlIncomplete = 0;
    OutputFile out;
    FILE *f = openOutputFile(&out, path);
    if (!f) {
        // Ends the export's tracking and takes back the texture names, even though nothing was
        // written.
        finishTextureExport(nullptr, 0);
        return 1;
    }
    fprintf(f, "#VRML V2.0 utf8\n");
    fprintf(f, "# Created with %s %s \n", QX_PROGRAM_NAME, QX_VERSION);
    fputs("# Converted from a Mathematica 3D graphic\n", f);
    fprintf(f, "##Bounding box:\n## x:  %lg %lg\n## y:  %lg %lg\n## z:  %lg %lg\n",
            num(boundingBoxMin.x), num(boundingBoxMax.x), num(boundingBoxMin.y),
            num(boundingBoxMax.y), num(boundingBoxMin.z), num(boundingBoxMax.z));
    fprintf(f, "WorldInfo {\n  title \"%s\"\n  info  \"%s\n%s\n%s\"\n }\n\n", "Quorvex Output",
            "VRML 2.0 model was automatic created from a Mathematica 3D Graphic",
            "Written by Quorvex, the 3D viewer and converter for Mathematica graphics",
            "See the Quorvex documentation for more");
    Vec3 size = vsub(boundingBoxMax, boundingBoxMin);
    // The avatar size is set to the three extents of the bounding box.
    fprintf(f, "NavigationInfo {\n  avatarSize [ %lg %lg %lg ]\n", num(size.x), num(size.y),
            num(size.z));
    fprintf(f, "  headlight %s\n", headlight ? "TRUE" : "FALSE");
    fputs("  speed 1.0\n", f);
    fputs("  type [\"EXAMINE\" \"WALK\" \"FLY\"]\n", f);
    fputs("  visibilityLimit 0.0\n", f);
    fputs(" }\n", f);

    double extent = viewExtent();
    // The default viewpoint stands in the direction of ViewPoint, scaled by viewExtent, from the
    // box centre; its field of view is pi/4.
    Vec3 eye = vadd(boxCenter, vscale(ViewPoint, extent));
    Vec3 axis;
    double angle;
    vrmlViewpointOrientation(&axis, &angle, eye, boxCenter, ViewVertical);
    fprintf(f,
            " Viewpoint {\n      fieldOfView %lg\n      position %lg %lg %lg\n      orientation "
            "%lg %lg %lg %lg\n      description \"DefaultViewpoint\"\n     }\n",
            0.7853981633974483, num(eye.x), num(eye.y), num(eye.z), num(axis.x), num(axis.y),
            num(axis.z), num(angle));
    Vec3 c = boxCenter;
    // The top view stands five box heights above the centre. The default orientation already looks
    // down z at the centre.
    fprintf(f, "Viewpoint {\n  position %lg %lg %lg\n  description \"Top View\" }\n", num(c.x),
            num(c.y), num(c.z + 5 * size.z));
    // Half a turn about x makes the camera look up z from below.
    fprintf(f,
            "Viewpoint {\n  position %lg %lg %lg\n  orientation 1 0 0 %lg\n  description \"Bottom "
            "View\" }\n",
            num(c.x), num(c.y), num(c.z - 5 * size.z), 3.141592653589793);
    // A quarter turn about x turns the view onto +y, towards the centre from the front; the back
    // view turns the other way, onto -y.
    fprintf(f,
            "Viewpoint {\n  position %lg %lg %lg\n  orientation 1 0 0 %lg\n  description \"Front "
            "View\" }\n",
            num(c.x), num(c.y - 5 * size.y), num(c.z), 1.5707963267948966);
    fprintf(f,
            "Viewpoint {\n  position %lg %lg %lg\n  orientation 1 0 0 %lg\n  description "
            "\"Backface View\" }\n",
            num(c.x), num(c.y + 5 * size.y), num(c.z), -1.5707963267948966);

    // At most MAX_LIGHTS lights are written, each one placed from the box centre like the eye.
    int lights = lightCount < MAX_LIGHTS ? lightCount : MAX_LIGHTS;
    // The light reaches the whole scene seen from where it stands.
    double radius = 100 * extent;
    for (int i = 0; i < lights; i++) {
        Vec3 at = vadd(boxCenter, vscale(lightPosition[i], extent));
        fputs("PointLight {\n  on TRUE\n  intensity 1\n  ambientIntensity 0\n", f);
        fprintf(f, "  color %lg %lg %lg\n  location %lg %lg %lg\n", num(lightColor[i].x),
                num(lightColor[i].y), num(lightColor[i].z), num(at.x), num(at.y), num(at.z));
        // attenuation 1 0 0 gives no falloff within the radius.
        fprintf(f, "  radius %lg\n  attenuation 1 0 0\n }\n", num(radius));
    }

    fputs("Group {\n", f);
    fputs("  children [\n", f);
    if (pointList && !ferror(f))
        vrmlWritePoints(f, pointList);
    int lineNumber = 0;
    // Tubes are written as face sets only when extrusion is off and lines are drawn as tubes;
    // otherwise vrmlWriteLine chooses between line sets and extrusions.
    int faceTubes = !useExtrusion && linesAsTubes();
    // Each part is written only while the file can still be completed.
    for (LinePolyList *line = lineList; line && !ferror(f);)
        line = faceTubes ? vrmlWriteTubeLine(f, &lineNumber, line)
                         : vrmlWriteLine(f, &lineNumber, line);
    if (polygonList && !ferror(f))
        vrmlWritePolygons(f, polygonTexturePrefix, polygonList);
    int meshNumber = 0;
    // The meshes stop at the first one whose texture file failed.
    for (Mesh *mesh = meshList; mesh && !vrmlIncomplete && !ferror(f);)
        mesh = vrmlWriteMesh(f, meshTexturePrefix, &meshNumber, mesh);
    fputs("  ]\n", f);
    fputs("}", f);
    // The file counts as complete only when no piece failed. finishTextureExport then puts the
    // scene and its textures in place, or discards them all; 0 means written and 1 means failed.
    int written = finishTextureExport(&out, !vrmlIncomplete);
    return written ? 0 : 1;
}
