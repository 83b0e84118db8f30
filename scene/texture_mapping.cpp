// Texture mappings: planar, cylindrical, spherical and torus projections of
// moved, turned and scaled points, and the grid mappings of meshes.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene_internal.h"

// Only the first character picks the projection in defaultTextureMapping, which lowercases the
// whole string in place; so "Sphere" and "s" both give a sphere mapping, and an unrecognised
// letter gives a planar mapping with no move or scale.
char textureMapName[256] = "planar";

static const double TWO_PI = 6.283185307179586;
static const double PI = 3.141592653589793;
static const double TINY = 1e-9;

// A null input gives null without touching *failed, so an absent move, axis or scale stays absent;
// *failed is set only when allocation fails, and one flag can collect several copies.
static Vec3 *copyVec(const Vec3 *v, bool *failed)
{
    if (!v)
        return nullptr;
    Vec3 *copy = static_cast<Vec3 *>(malloc(sizeof(Vec3)));
    if (!copy)
        *failed = true;
    else
        *copy = *v;
    return copy;
}

void freeTextureMapping(TextureMapping *mapping)
{
    if (!mapping)
        return;
    free(mapping->move);
    free(mapping->axis);
    free(mapping->scale);
    free(mapping);
}

TextureMapping *newTextureMapping(int type, const Vec3 *move, const Vec3 *axis, double angle,
                                  const Vec3 *scale, double scaleU, double scaleV,
                                  Texture2D *texture)
{
    if (!texture)
        return nullptr;
    // calloc leaves every pointer null, so freeTextureMapping can release a half-built mapping
    // whichever copy failed.
    TextureMapping *mapping = static_cast<TextureMapping *>(calloc(1, sizeof(TextureMapping)));
    if (!mapping)
        return nullptr;
    bool failed = false;
    mapping->type = type;
    mapping->move = copyVec(move, &failed);
    mapping->axis = copyVec(axis, &failed);
    mapping->scale = copyVec(scale, &failed);
    // The angle is kept only with an axis, because computeTextureCoordinates applies no turn
    // without one.
    mapping->angle = axis ? angle : 0.0;
    mapping->scaleU = scaleU;
    mapping->scaleV = scaleV;
    mapping->texture = texture;
    if (failed) {
        freeTextureMapping(mapping);
        return nullptr;
    }
    return mapping;
}

// A flat box side gives a scale of 0 instead of dividing by zero, so that coordinate maps to 0 for
// every point.
static double inverseOrZero(double extent) { return extent == 0 ? 0.0 : 1.0 / extent; }

TextureMapping *defaultTextureMapping(Texture2D *texture)
{
    if (!texture)
        return nullptr;
    for (char *c = textureMapName; *c; c++)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    const Vec3 lo = boundingBoxMin, hi = boundingBoxMax;
    const Vec3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    switch (textureMapName[0]) {
    case 'p': {
        // The box minimum moves to the origin and each axis is scaled by 1/extent, so points
        // inside the box map to [0, 1]; for x from 2 to 6, x = 5 gives (5 - 2) * 0.25 = 0.75.
        Vec3 scale = {inverseOrZero(hi.x - lo.x), inverseOrZero(hi.y - lo.y),
                      inverseOrZero(hi.z - lo.z)};
        return newTextureMapping(MAP_PLANE, &lo, nullptr, 0, &scale, 1.0, 1.0, texture);
    }
    case 'c': {
        // The cylinder axis runs along z through the box centre from the bottom face; only z is
        // scaled, so the height maps to [0, 1] and the radius is left as it is.
        Vec3 move = {centre.x, centre.y, lo.z};
        Vec3 scale = {1, 1, inverseOrZero(hi.z - lo.z)};
        return newTextureMapping(MAP_CYLINDER, &move, nullptr, 0, &scale, 1.0, 1.0, texture);
    }
    case 's':
        return newTextureMapping(MAP_SPHERE, &centre, nullptr, 0, nullptr, 1.0, 1.0, texture);
    case 't':
        return newTextureMapping(MAP_TORUS, &centre, nullptr, 0, nullptr, 1.0, 1.0, texture);
    default:
        return newTextureMapping(MAP_PLANE, nullptr, nullptr, 0, nullptr, 1.0, 1.0, texture);
    }
}

// One bit per quadrant of (x, y): 1 for x >= 0, y >= 0; 2 for x < 0, y >= 0; 4 for x < 0, y < 0; 8
// for x >= 0, y < 0. Bits 1 and 8 together (9) mean points lie on both sides of the +x axis, where
// s wraps from near 1 to near 0.
static int quadrantCode(double x, double y)
{
    if (y >= 0)
        return x >= 0 ? 1 : 2;
    return x < 0 ? 4 : 8;
}

// s = angle around the Z axis as a fraction of a turn, in [0, 1).
static double turnFraction(double x, double y)
{
    // A zero x, -0 included, becomes TINY, so the origin gives s = 0 and not the 0.5 that atan2(0,
    // -0) = pi would give.
    if (x == 0)
        x = TINY;
    double theta = atan2(y, x);
    // atan2 returns (-pi, pi]; for (0, -1) theta is about -pi/2, raised to 3pi/2, giving s = 0.75.
    if (theta < 0)
        theta += TWO_PI;
    return theta / TWO_PI;
}

int computeTextureCoordinates(const TextureMapping *mapping, Vec3 *out, const Vec3 *points,
                              int *quadrants, int n)
{
    if (!mapping)
        return 0;
    int all = 0;
    // Identity unless an axis is given; the turn matrix is the transpose of the usual axis-angle
    // rotation for a unit axis, so points turn by -angle about it.
    double row[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (mapping->axis) {
        const double ax = mapping->axis->x, ay = mapping->axis->y, az = mapping->axis->z;
        const double c = cos(mapping->angle), s = sin(mapping->angle), t = 1 - c;
        const double turn[3][3] = {
            {ax * ax + (1 - ax * ax) * c, ax * ay * t + az * s, ax * az * t - ay * s},
            {ax * ay * t - az * s, ay * ay + (1 - ay * ay) * c, ay * az * t + ax * s},
            {ax * az * t + ay * s, ay * az * t - ax * s, az * az + (1 - az * az) * c}};
        memcpy(row, turn, sizeof row);
    }
    for (int i = 0; i < n; i++) {
        Vec3 p = points[i];
        // Each point is moved, then turned, then scaled, in that order; the quadrant code is taken
        // from the result.
        if (mapping->move)
            p = vsub(p, *mapping->move);
        double X = p.x, Y = p.y, Z = p.z;
        if (mapping->axis) {
            X = row[0][0] * p.x + row[0][1] * p.y + row[0][2] * p.z;
            Y = row[1][0] * p.x + row[1][1] * p.y + row[1][2] * p.z;
            Z = row[2][0] * p.x + row[2][1] * p.y + row[2][2] * p.z;
        }
        if (mapping->scale) {
            X *= mapping->scale->x;
            Y *= mapping->scale->y;
            Z *= mapping->scale->z;
        }
        int code = quadrantCode(X, Y);
        all |= code;
        if (quadrants)
            quadrants[i] = code;

        Vec3 st;
        switch (mapping->type) {
        case MAP_CYLINDER:
            st = Vec3{turnFraction(X, Y), Z, sqrt(X * X + Y * Y)};
            break;
        case MAP_SPHERE: {
            double r = sqrt(X * X + Y * Y + Z * Z);
            double phi;
            // phi is measured from +z; r = 0 or rounding that makes |Z| >= r skip acos and use a
            // pole. t = 1 - phi/pi puts +z at 1, so (1, 0, 0) gives t = 0.5.
            if (r > 0 && fabs(Z) < r)
                phi = acos(Z / r);
            else
                phi = Z > 0 ? 0 : PI;
            st = Vec3{turnFraction(X, Y), 1 - phi / PI, r};
            break;
        }
        case MAP_TORUS: {
            // In the half-plane through the z axis and the point, the circle centred on the radial
            // line and passing through the origin and the point has radius d2 / (2 rho), the third
            // coordinate; psi is the angle around it, so (1, 0, 1) gives radius 1, psi = pi/2 and
            // t = 0.75, and (1, 0, -1) gives t = 0.25.
            double d2 = X * X + Y * Y + Z * Z;
            double rho2 = X * X + Y * Y;
            // Points on the z axis would divide by zero in the radius.
            if (rho2 < TINY)
                rho2 = TINY;
            double rho = sqrt(rho2);
            double k = d2 > TINY ? 2 * rho2 / d2 - 1 : 1;
            if (k > 1)  // rounding must not push acos out of its domain
                k = 1;
            else if (k < -1)
                k = -1;
            double psi = acos(k);
            if (Z <= 0)
                psi = -psi;
            st = Vec3{turnFraction(X, Y), (psi + PI) / TWO_PI, 0.5 * d2 / rho};
            break;
        }
        default:
            // Planar and any other type pass the moved, turned and scaled point through unchanged.
            st = Vec3{X, Y, Z};
            break;
        }
        out[i] = st;
    }
    // The OR of every point's quadrant code, letting callers detect a seam crossing.
    return all;
}

void mapPolygonTextures(const TextureMapping *mapping, LinePolyList *list)
{
    if (!mapping)
        return;
    for (LinePolyList *poly = list; poly; poly = poly->next) {
        if (poly->type != PRIM_POLYGON || poly->count <= 0)
            continue;
        // Coordinates are allocated on first use and reused by later calls; if allocation fails,
        // that polygon is skipped.
        if (!poly->texCoords) {
            poly->texCoords =
                static_cast<Vec3 *>(calloc(static_cast<size_t>(poly->count), sizeof(Vec3)));
            if (!poly->texCoords)
                continue;
        }
        // Polygons of up to 8 vertices use the stack buffer and need no heap allocation.
        Vec3 local[8];
        Vec3 *points =
            poly->count <= 8
                ? local
                : static_cast<Vec3 *>(malloc(static_cast<size_t>(poly->count) * sizeof(Vec3)));
        if (!points)
            continue;
        for (int i = 0; i < poly->count; i++) {
            int v = poly->indices[i];
            // Indices outside the point pool map to the origin.
            points[i] = (v >= 0 && v < pointCount) ? PointPool[v] : Vec3{0, 0, 0};
        }
        poly->seamFlags =
            computeTextureCoordinates(mapping, poly->texCoords, points, nullptr, poly->count);
        if (points != local)
            free(points);
    }
}

// Grid position as a fraction; a single row or column lies at 0.
static double gridFraction(int at, int size)
{
    // For example, at = 2 of size 5 gives 0.5.
    return size > 1 ? static_cast<double>(at) / (size - 1) : 0.0;
}

static void mapOneMesh(Mesh *mesh)
{
    const TextureMapping *mapping = mesh->mapping;
    const int rows = mesh->rows, cols = mesh->cols;
    // Mesh UV and VU coordinates come from the grid position alone, without reading the vertices;
    // VU swaps the two fractions.
    if (mapping->type == MAP_MESH_UV || mapping->type == MAP_MESH_VU) {
        for (int i = 0; i < rows; i++)
            for (int j = 0; j < cols; j++) {
                double u = gridFraction(i, rows), v = gridFraction(j, cols);
                mesh->texCoords[static_cast<size_t>(i) * cols + j] =
                    mapping->type == MAP_MESH_UV ? Vec3{u, v, 0} : Vec3{v, u, 0};
            }
        return;
    }
    const size_t count = static_cast<size_t>(mesh->gridCount);
    Vec3 *points = static_cast<Vec3 *>(malloc(count * sizeof(Vec3)));
    int *codes = static_cast<int *>(malloc(count * sizeof(int)));
    if (!points || !codes) {
        free(points);
        free(codes);
        return;
    }
    for (size_t g = 0; g < count; g++)
        points[g] = mesh->vertices[mesh->gridIndex[g]];
    computeTextureCoordinates(mapping, mesh->texCoords, points, codes, mesh->gridCount);
    // Seam repair for the types after MAP_PLANE: each cell is split into two triangles, and a
    // triangle whose codes contain both bits of 9 straddles the +x seam.
    if (mapping->type > MAP_PLANE) {
        Vec3 *st = mesh->texCoords;
        auto at = [cols](int i, int j) { return static_cast<size_t>(i) * cols + j; };
        // Only |s| < 0.5 is raised, so s values 0.95, 0.02 and 0.97 become 0.95, 1.02 and 0.97,
        // and a corner shared by two straddling triangles is raised once.
        auto raise = [st](size_t g) {
            if (fabs(st[g].x) < 0.5)
                st[g].x += 1;
        };
        for (int i = 0; i + 1 < rows; i++)
            for (int j = 0; j + 1 < cols; j++) {
                if (((codes[at(i, j)] | codes[at(i + 1, j)] | codes[at(i + 1, j + 1)]) & 9) == 9) {
                    raise(at(i, j));
                    raise(at(i + 1, j));
                    raise(at(i + 1, j + 1));
                }
                // The second triangle raises only its corner (i, j+1); the codes are still those
                // of the unraised points.
                if (((codes[at(i + 1, j + 1)] | codes[at(i, j + 1)] | codes[at(i, j)]) & 9) == 9)
                    raise(at(i, j + 1));
            }
    }
    free(points);
    free(codes);
}

void mapMeshTextures(Mesh *list)
{
    // Meshes lacking a mapping or any needed array are passed over.
    for (Mesh *mesh = list; mesh; mesh = mesh->next)
        if (mesh->mapping && mesh->texCoords && mesh->vertices && mesh->gridIndex)
            mapOneMesh(mesh);
}
