// Texture mappings: coordinates of the projections, the default mapping from
// the bounding box, polygon and mesh mapping with the seam repair.
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>

#include <vector>

#include "scene/scene.h"

namespace {

// Each test starts and ends with no scene, a bounding box collapsed to the origin and the map name
// "planar", because defaultTextureMapping reads these globals and the tests change them.
class Mappings : public ::testing::Test {
protected:
    void SetUp() override
    {
        freeScene();
        boundingBoxMin = boundingBoxMax = Vec3{0, 0, 0};
        // Reset here as well as in TearDown, so a test still starts from "planar" after one that
        // failed before its own cleanup.
        strcpy(textureMapName, "planar");
    }
    void TearDown() override
    {
        freeScene();
        strcpy(textureMapName, "planar");
    }
    // Mappings only point at their texture; any non-null pointer does.
    Texture2D *texture = reinterpret_cast<Texture2D *>(&dummy);
    // Only the address of dummy is taken; the mappings never read through texture, so member order
    // does not matter here.
    int dummy = 0;
};

// Maps one point; the combined value computeTextureCoordinates returns is dropped, and the point's
// own code is handed back only when asked for.
Vec3 mapOne(const TextureMapping *m, Vec3 p, int *code = nullptr)
{
    Vec3 out;
    int q;
    computeTextureCoordinates(m, &out, &p, &q, 1);
    if (code)
        *code = q;
    return out;
}

void expectVec(const Vec3 &v, double x, double y, double z, double tolerance = 1e-12)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// With the box {0,0,0} to {2,4,1}, planar divides each coordinate by the box size: {1,2,0.5} gives
// 1/2, 2/4 and 0.5/1, all 0.5.
TEST_F(Mappings, DefaultMappingsFromTheBox)
{
    EXPECT_EQ(defaultTextureMapping(nullptr), nullptr);
    boundingBoxMax = Vec3{2, 4, 1};
    TextureMapping *planar = defaultTextureMapping(texture);
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->type, MAP_PLANE);
    expectVec(mapOne(planar, {1, 2, 0.5}), 0.5, 0.5, 0.5);
    freeTextureMapping(planar);

    boundingBoxMax.z = 0;  // no height: the z factor is 0
    planar = defaultTextureMapping(texture);
    expectVec(mapOne(planar, {1, 2, 7}), 0.5, 0.5, 0);
    freeTextureMapping(planar);

    // The name is given in mixed case, and the check after the call expects it lower-cased in
    // place.
    strcpy(textureMapName, "Cylindrical");
    boundingBoxMax.z = 2;
    TextureMapping *cylinder = defaultTextureMapping(texture);
    EXPECT_STREQ(textureMapName, "cylindrical");
    EXPECT_EQ(cylinder->type, MAP_CYLINDER);
    // The cylinder is moved by the box centre in x and y only, and z is scaled by 1 over the
    // height of 2.
    expectVec(*cylinder->move, 1, 2, 0);
    expectVec(*cylinder->scale, 1, 1, 0.5);
    freeTextureMapping(cylinder);

    // "xyz" gives a plane mapping with neither move nor scale, so {3,-4,5} passes through
    // unchanged.
    strcpy(textureMapName, "xyz");
    TextureMapping *raw = defaultTextureMapping(texture);
    EXPECT_EQ(raw->type, MAP_PLANE);
    EXPECT_EQ(raw->move, nullptr);
    EXPECT_EQ(raw->scale, nullptr);
    expectVec(mapOne(raw, {3, -4, 5}), 3, -4, 5);
    freeTextureMapping(raw);

    for (const char *name : {"sphere", "torus"}) {
        strcpy(textureMapName, name);
        TextureMapping *m = defaultTextureMapping(texture);
        EXPECT_EQ(m->type, name[0] == 's' ? MAP_SPHERE : MAP_TORUS);
        expectVec(*m->move, 1, 2, 1);
        EXPECT_EQ(m->scale, nullptr);
        freeTextureMapping(m);
    }
}

// Four points on the unit circle at height 3, one at each quarter turn: s is the angle as a
// fraction of a full turn and t is the height. The codes go 1, 1, 2, 8 for angles 0, 90, 180 and
// 270 degrees, and the return value holds bits 1 and 8.
TEST_F(Mappings, Projections)
{
    TextureMapping *cylinder =
        newTextureMapping(MAP_CYLINDER, nullptr, nullptr, 0, nullptr, 2, 3, texture);
    EXPECT_EQ(cylinder->scaleU, 2);
    Vec3 points[4] = {{1, 0, 3}, {0, 1, 3}, {-1, 0, 3}, {0, -1, 3}};
    Vec3 out[4];
    int codes[4];
    EXPECT_EQ(computeTextureCoordinates(cylinder, out, points, codes, 4) & 9, 9);
    const double s[4] = {0, 0.25, 0.5, 0.75};
    const int expectedCodes[4] = {1, 1, 2, 8};
    for (int i = 0; i < 4; i++) {
        expectVec(out[i], s[i], 3, 1, 1e-9);
        EXPECT_EQ(codes[i], expectedCodes[i]);
    }

    TextureMapping *sphere =
        newTextureMapping(MAP_SPHERE, nullptr, nullptr, 0, nullptr, 1, 1, texture);
    // On the sphere, t is 1 at the top pole, 0 at the bottom pole and 0.5 on the equator; the
    // centre maps to all zeros.
    EXPECT_NEAR(mapOne(sphere, {0, 0, 1}).y, 1, 1e-12);
    EXPECT_NEAR(mapOne(sphere, {0, 0, -1}).y, 0, 1e-12);
    EXPECT_NEAR(mapOne(sphere, {1, 0, 0}).y, 0.5, 1e-12);
    expectVec(mapOne(sphere, {0, 0, 0}), 0, 0, 0, 1e-9);

    TextureMapping *torus =
        newTextureMapping(MAP_TORUS, nullptr, nullptr, 0, nullptr, 1, 1, texture);
    // The torus point {2,0,0} gives t 0.5 and {1,0,1} gives t 0.75; the centre, on the axis, still
    // maps to numbers.
    expectVec(mapOne(torus, {2, 0, 0}), 0, 0.5, 1);
    Vec3 t = mapOne(torus, {1, 0, 1});
    EXPECT_NEAR(t.y, 0.75, 1e-12);
    EXPECT_NEAR(t.z, 1, 1e-12);
    Vec3 centre = mapOne(torus, {0, 0, 0});
    EXPECT_FALSE(std::isnan(centre.x) || std::isnan(centre.y) || std::isnan(centre.z));

    // A quarter turn about z carries {1,0,0} to {0,-1,0}.
    Vec3 axis = {0, 0, 1};
    TextureMapping *turned =
        newTextureMapping(MAP_PLANE, nullptr, &axis, M_PI / 2, nullptr, 1, 1, texture);
    expectVec(mapOne(turned, {1, 0, 0}), 0, -1, 0);
    EXPECT_EQ(computeTextureCoordinates(nullptr, out, points, codes, 4), 0);

    for (TextureMapping *m : {cylinder, sphere, torus, turned})
        freeTextureMapping(m);
}

// a and b sit just above and just below the positive x axis and c on the negative axis, so the
// triangle crosses the cylinder's seam.
TEST_F(Mappings, PolygonsGetCoordinatesAndSeamFlags)
{
    int a = addPoint(1, 0.1, 0), b = addPoint(1, -0.1, 0), c = addPoint(-1, 0, 0);
    int tri[] = {a, b, c};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, 1, 1, 1);
    int line[] = {a, c};
    lineList = addPrimitive(lineList, PRIM_LINE, line, 2, 1, 1, 1);
    sceneMapping = newTextureMapping(MAP_CYLINDER, nullptr, nullptr, 0, nullptr, 1, 1, texture);
    mapPolygonTextures(sceneMapping, polygonList);
    ASSERT_NE(polygonList->texCoords, nullptr);
    // The flags are the vertex codes ORed: 1 for a, 8 for b and 2 for c, which lies at half a
    // turn.
    EXPECT_EQ(polygonList->seamFlags, 1 | 8 | 2);
    EXPECT_NEAR(polygonList->texCoords[2].x, 0.5, 1e-12);
    mapPolygonTextures(sceneMapping, lineList);
    // Lines get no texture coordinates.
    EXPECT_EQ(lineList->texCoords, nullptr);
}

// On the 3 by 5 grid, MESH_UV gives row over (rows - 1) as x and column over (cols - 1) as y: row
// 2, column 1 gives 2/2 = 1 and 1/4 = 0.25. MESH_VU swaps the two.
TEST_F(Mappings, MeshGridsAndSeams)
{
    std::vector<Vec3> grid;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 5; j++)
            grid.push_back(Vec3{static_cast<double>(j), static_cast<double>(i), 0});
    meshList = newMesh(meshList, 3, 5, grid.data(), nullptr, 0, 0, nullptr);
    Mesh *mesh = meshList;
    mesh->mapping = newTextureMapping(MAP_MESH_UV, nullptr, nullptr, 0, nullptr, 1, 1, texture);
    mapMeshTextures(meshList);
    expectVec(mesh->texCoords[2 * 5 + 1], 1, 0.25, 0);
    mesh->mapping->type = MAP_MESH_VU;
    mapMeshTextures(meshList);
    expectVec(mesh->texCoords[2 * 5 + 1], 0.25, 1, 0);

    // One row and one column: no division by zero.
    for (int rows : {1, 5}) {
        // Builds 1 by 5 and then 5 by 1 from the first five grid points; the single row or column
        // must give no NaN.
        meshList = newMesh(meshList, rows, 6 - rows, grid.data(), nullptr, 0, 0, nullptr);
        meshList->mapping =
            newTextureMapping(MAP_MESH_UV, nullptr, nullptr, 0, nullptr, 1, 1, texture);
        mapMeshTextures(meshList);
        for (int g = 0; g < meshList->gridCount; g++) {
            EXPECT_FALSE(std::isnan(meshList->texCoords[g].x));
            EXPECT_FALSE(std::isnan(meshList->texCoords[g].y));
        }
        EXPECT_EQ(meshList->texCoords[0].x, 0);
        EXPECT_EQ(meshList->texCoords[0].y, 0);
    }

    // A ring of 2 rows around the z axis, closed by repeating the first
    // column: the cells that cross the positive x axis get s past 1.
    std::vector<Vec3> ring;
    const int cols = 9;
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < cols; j++) {
            // The modulo makes column 8 repeat column 0, and the offset of -0.1 puts column 0 just
            // below the x axis.
            double a = 2 * M_PI * (j % (cols - 1)) / (cols - 1) - 0.1;
            ring.push_back(Vec3{cos(a), sin(a), static_cast<double>(i)});
        }
    meshList = newMesh(meshList, 2, cols, ring.data(), nullptr, 0, 0, nullptr);
    meshList->mapping =
        newTextureMapping(MAP_CYLINDER, nullptr, nullptr, 0, nullptr, 1, 1, texture);
    mapMeshTextures(meshList);
    const Vec3 *st = meshList->texCoords;
    // Column 0 sits just below the x axis (s near 1), column 1 above it.
    EXPECT_GT(st[0].x, 0.9);
    // Column 1 lies at about 0.685 rad, which is s of about 0.11; it reads past 1 only because its
    // cell shares the seam with column 0.
    EXPECT_GT(st[1].x, 1.0);
    EXPECT_GT(st[cols + 1].x, 1.0);
    EXPECT_LT(st[2].x, 0.5);
    // The last column repeats column 0 (s near 1) and stays there.
    EXPECT_NEAR(st[cols - 1].x, st[0].x, 1e-12);
}

}  // namespace
