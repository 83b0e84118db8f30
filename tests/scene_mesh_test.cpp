// Meshes (merging, corner normals, colours) and the vertex normals of the
// polygon list.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "scene/scene.h"

namespace {

// Every test starts and ends with an empty scene, so meshes, points and normals from one test do
// not reach the next.
class SceneGeometry : public ::testing::Test {
protected:
    void SetUp() override { freeScene(); }
    void TearDown() override { freeScene(); }
};

void expectVec(const Vec3 &v, double x, double y, double z, double tolerance = 1e-12)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// The mesh has no colours and becomes the head of meshList, which freeScene releases.
Mesh *makeMesh(int rows, int cols, const std::vector<Vec3> &points)
{
    meshList = newMesh(meshList, rows, cols, points.data(), nullptr, 0, 0, nullptr);
    return meshList;
}

// Ids come from nextMeshId and each name embeds its id; a mesh without colours has flags 0 and a
// white colour.
TEST_F(SceneGeometry, MeshIdsNamesAndColours)
{
    int first = nextMeshId;
    std::vector<Vec3> grid = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0},
                              {2, 1, 0}, {3, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}, {3, 2, 0}};
    Mesh *plain = makeMesh(3, 4, grid);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->id, first);
    EXPECT_EQ(std::string(plain->name), "QxMesh3D[" + std::to_string(first) + "]");
    EXPECT_EQ(plain->flags, 0);
    EXPECT_EQ(plain->colors, nullptr);
    expectVec(plain->color, 1, 1, 1);

    std::vector<Vec3> colours(12);
    for (int i = 0; i < 12; i++)
        colours[i] = Vec3{i / 12.0, 0, 0};
    Vec3 red = {1, 0, 0};
    // A 3 by 4 colour grid matches the points, so the colours go per vertex: row 2, column 3 is
    // colour 11, that is 11/12.
    meshList = newMesh(meshList, 3, 4, grid.data(), &red, 3, 4, colours.data());
    EXPECT_EQ(meshList->flags, MESH_VERTEX_COLORS);
    EXPECT_EQ(meshList->id, first + 1);
    expectVec(meshColorAt(meshList, 2, 3), 11 / 12.0, 0, 0);

    // One colour per cell, but fewer colours than cells: the rest are red.
    meshList = newMesh(meshList, 3, 4, grid.data(), &red, 1, 2, colours.data());
    Mesh *cells = meshList;
    EXPECT_EQ(cells->flags, MESH_CELL_COLORS);
    expectVec(meshColorAt(cells, 0, 1), 1 / 12.0, 0, 0);
    expectVec(meshColorAt(cells, 0, 2), 1, 0, 0);
    expectVec(meshColorAt(cells, 1, 0), 1, 0, 0);
    colours[0] = Vec3{9, 9, 9};  // the mesh keeps its own copy
    expectVec(meshColorAt(cells, 0, 0), 0, 0, 0);

    freeScene();
    // freeScene does not reset nextMeshId: three meshes were made, so the next id is first + 3.
    EXPECT_EQ(makeMesh(3, 4, grid)->id, first + 3);  // ids go on after a clear
}

// The cases are zero or negative sizes, 65536 by 65536, colours with zero rows, and colour blocks
// of 2^20 by 2^12 = 2^32 entries, a count a 32-bit int cannot hold.
TEST_F(SceneGeometry, AbsurdMeshSizesAreRefused)
{
    std::vector<Vec3> grid(4);
    Vec3 colour = {0, 0, 0};
    int id = nextMeshId;
    struct {
        int rows, cols, colorRows, colorCols;
        bool withColours;
    } cases[] = {
        {0, 2, 0, 0, false},         {2, -1, 0, 0, false}, {-3, -3, 0, 0, false},
        {65536, 65536, 0, 0, false}, {2, 2, 0, 5, true},   {2, 2, 1 << 20, 1 << 12, true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(newMesh(nullptr, c.rows, c.cols, grid.data(), nullptr, c.colorRows, c.colorCols,
                          c.withColours ? &colour : nullptr),
                  nullptr);
    }
    // A refused mesh uses up no id.
    EXPECT_EQ(nextMeshId, id);
}

// A flat 2 by 2 grid with x varying along a row faces -z. One row has no cell and leaves zero
// normals. Four equal points merge into one vertex, whose normal is +z.
TEST_F(SceneGeometry, FlatGridNormalsFollowTheGridOrder)
{
    Mesh *m = makeMesh(2, 2, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    EXPECT_EQ(m->vertexCount, 4);
    for (int v = 0; v < 4; v++)
        expectVec(m->normals[v], 0, 0, -1);

    m = makeMesh(1, 3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}});
    for (int v = 0; v < 3; v++)
        expectVec(m->normals[v], 0, 0, 0);

    m = makeMesh(2, 2, {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
    EXPECT_EQ(m->vertexCount, 1);
    expectVec(m->normals[0], 0, 0, 1);
}

// Merging the seam column leaves 3 * 8 = 24 vertices, and each row's first and last grid point
// share one index.
TEST_F(SceneGeometry, SeamsAndPolesShareOneVertex)
{
    // A cylinder of 3 rows whose last column repeats the first.
    const int rows = 3, cols = 9;
    std::vector<Vec3> cylinder;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            double a = 2 * M_PI * (j % (cols - 1)) / (cols - 1);
            cylinder.push_back(Vec3{cos(a), sin(a), static_cast<double>(i)});
        }
    Mesh *m = makeMesh(rows, cols, cylinder);
    EXPECT_EQ(m->vertexCount, rows * (cols - 1));
    for (int i = 0; i < rows; i++)
        EXPECT_EQ(m->gridIndex[i * cols], m->gridIndex[i * cols + cols - 1]);
    // Averaged over both sides of the seam the normal is radial.
    const Vec3 &seam = m->normals[m->gridIndex[cols]];
    EXPECT_NEAR(fabs(seam.x), 1, 1e-12);
    EXPECT_NEAR(seam.y, 0, 1e-12);
    EXPECT_NEAR(seam.z, 0, 1e-12);

    // A cone whose first row is one point.
    std::vector<Vec3> cone;
    for (int j = 0; j < 4; j++)
        cone.push_back(Vec3{0, 0, 1});
    for (int j = 0; j < 4; j++) {
        double a = 2 * M_PI * j / 4;
        cone.push_back(Vec3{cos(a), sin(a), 0});
    }
    m = makeMesh(2, 4, cone);
    EXPECT_EQ(m->vertexCount, 5);
    for (int j = 0; j < 4; j++)
        EXPECT_EQ(m->gridIndex[j], 0);
    EXPECT_NEAR(m->normals[0].x, 0, 0.5);
    EXPECT_NEAR(fabs(m->normals[0].z), 1, 0.2);
}

// The fixed seed 3 keeps the random points the same on every run.
TEST_F(SceneGeometry, MergingKeepsTheLowestMatchingVertex)
{
    // Against the plain comparison with every earlier distinct vertex,
    // including points that straddle cell walls and near-repeats.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> lattice(0, 30);
    std::uniform_real_distribution<double> nudge(-0.6e-9, 0.6e-9);
    const int rows = 60, cols = 50;
    std::vector<Vec3> points;
    for (int g = 0; g < rows * cols; g++) {
        // x steps by 1e-6, y by 0.5e-6 and z is 0 or 1: about 1900 lattice spots for 3000 points,
        // so many points repeat exactly.
        Vec3 p = {lattice(random) * 1e-6, lattice(random) * 0.5e-6, lattice(random) % 2 * 1.0};
        // Half the points move by up to 0.6e-9 in x and 0.3e-9 in y. Two moved copies can then
        // differ by up to 1.8e-9 in sum, so some pairs merge under the 1e-9 limit and some do not.
        if (random() % 2) {
            p.x += nudge(random);
            p.y += nudge(random) / 2;
        }
        points.push_back(p);
    }
    Mesh *m = makeMesh(rows, cols, points);
    std::vector<Vec3> distinct;
    for (int g = 0; g < rows * cols; g++) {
        const Vec3 &p = points[g];
        int match = -1;
        for (size_t v = 0; v < distinct.size() && match < 0; v++) {
            const Vec3 &q = distinct[v];
            // Sum of absolute differences below 1e-9; the earliest distinct vertex that matches
            // wins.
            if (fabs(p.x - q.x) + fabs(p.y - q.y) + fabs(p.z - q.z) < 1e-9)
                match = static_cast<int>(v);
        }
        if (match < 0) {
            match = static_cast<int>(distinct.size());
            distinct.push_back(p);
        }
        ASSERT_EQ(m->gridIndex[g], match) << "grid point " << g;
    }
    EXPECT_EQ(m->vertexCount, (int)distinct.size());
}

// Vertex normals of the polygon list

int addTriangle(Vec3 a, Vec3 b, Vec3 c)
{
    // Equal points get one index from addPoint, as the box corner below shares vertices 0 and 1
    // between its two faces.
    int tri[3] = {addPoint(a.x, a.y, a.z), addPoint(b.x, b.y, b.z), addPoint(c.x, c.y, c.z)};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, 1, 1, 1);
    return tri[0];
}

TEST_F(SceneGeometry, VertexNormalsFollowTheVertexOrder)
{
    // Counter-clockwise seen from +z, so each corner gives +z.
    addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    computeVertexNormals(polygonList);
    for (int v = 0; v < 3; v++)
        expectVec(*NormalPool[v], 0, 0, 1);
    freeScene();

    addTriangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    computeVertexNormals(polygonList);
    expectVec(*NormalPool[0], 0, 0, -1);
    freeScene();

    // Two faces of a box corner, both facing out: z = 0 downwards and x = 0
    // towards -x.
    addTriangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    addTriangle({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    computeVertexNormals(polygonList);
    const double h = 1 / sqrt(2.0);
    // Vertices 0 and 1 lie on both faces: (0,0,-1) plus (-1,0,0), normalised, gives -h in x and z.
    expectVec(*NormalPool[0], -h, 0, -h);
    expectVec(*NormalPool[1], -h, 0, -h);
    expectVec(*NormalPool[2], 0, 0, -1);
    expectVec(*NormalPool[3], -1, 0, 0);

    // Reversing every triangle reverses every normal.
    for (LinePolyList *p = polygonList; p; p = p->next)
        std::swap(p->indices[1], p->indices[2]);
    computeVertexNormals(polygonList);
    expectVec(*NormalPool[0], h, 0, h);
    expectVec(*NormalPool[2], 0, 0, 1);
    expectVec(*NormalPool[3], 1, 0, 0);
}

TEST_F(SceneGeometry, CancellingAndDegenerateCorners)
{
    computeVertexNormals(polygonList);  // empty store: nothing to do
    EXPECT_EQ(NormalPool, nullptr);

    addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    addTriangle({0, 0, 0}, {-1, 0, 0}, {0, 1, 0});  // opposite orientation
    addTriangle({5, 5, 5}, {6, 6, 6}, {7, 7, 7});   // on a line
    computeVertexNormals(polygonList);
    // Vertices 0 and 2 lie on two triangles of opposite orientation, so their corners cancel and
    // they get no normal at all. Vertex 1 lies only on the first triangle and gets +z.
    EXPECT_EQ(NormalPool[0], nullptr);
    EXPECT_EQ(NormalPool[2], nullptr);
    ASSERT_NE(NormalPool[1], nullptr);
    expectVec(*NormalPool[1], 0, 0, 1);
    // The collinear triangle gives its vertices no normal.
    for (int v = 4; v < 7; v++)
        EXPECT_EQ(NormalPool[v], nullptr);

    // A vertex that gets no corner in a run keeps the normal of the earlier one.
    int other[] = {4, 5, 6};
    // This run covers only vertices 4 to 6, which have no usable corner.
    LinePolyList *alone = addPrimitive(nullptr, PRIM_POLYGON, other, 3, 1, 1, 1);
    computeVertexNormals(alone);
    alone->next = polygonList;  // freed with the scene
    polygonList->prev = alone;
    polygonList = alone;
    ASSERT_NE(NormalPool[1], nullptr);
    expectVec(*NormalPool[1], 0, 0, 1);
}

}  // namespace
