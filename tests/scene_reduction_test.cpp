// Polygon reduction through reducePolygons on small surfaces.
#include <gtest/gtest.h>

#include <vector>

#include "scene/scene.h"

namespace {

class Reduction : public ::testing::Test {
protected:
    void SetUp() override
    {
        freeScene();
        centerTriangulation = 0;
    }
    void TearDown() override
    {
        freeScene();
        centerTriangulation = 0;
    }
};

std::vector<std::vector<int>> listOf(const LinePolyList *head)
{
    std::vector<std::vector<int>> out;
    for (; head; head = head->next)
        out.push_back(std::vector<int>(head->indices, head->indices + head->count));
    return out;
}

int countOf(const LinePolyList *head)
{
    int n = 0;
    for (; head; head = head->next)
        n++;
    return n;
}

void addSquare(double centreHeight)
{
    addPoint(0, 0, 0);
    addPoint(1, 0, 0);
    addPoint(1, 1, 0);
    addPoint(0, 1, 0);
    centerTriangulation = 1;
    int square[] = {0, 1, 2, 3};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, square, 4, 0.2, 0.3, 0.4);
    centerTriangulation = 0;
    PointPool[4].z = centreHeight;
}

TEST_F(Reduction, FlatCentreIsRemoved)
{
    addSquare(0);
    ASSERT_EQ(countOf(polygonList), 4);
    EXPECT_EQ(reducePolygons(5, 0.01, pointOctree), 2);
    // The ring around the centre is (1, 2, 3, 0); the ear cut at its first
    // vertex gives (0, 1, 2) first and (2, 3, 0) last, at the head.
    EXPECT_EQ(listOf(polygonList), (std::vector<std::vector<int>>{{2, 3, 0}, {0, 1, 2}}));
    for (LinePolyList *p = polygonList; p; p = p->next) {
        EXPECT_EQ(p->color.x, 1);
        EXPECT_EQ(p->color.z, 1);
        EXPECT_EQ(p->texCoords, nullptr);
        EXPECT_EQ(p->colorClass, -1);
    }
    EXPECT_EQ(polygonList->prev, nullptr);
    EXPECT_EQ(polygonList->next->prev, polygonList);
    ASSERT_NE(NormalPool[0], nullptr);
    EXPECT_NEAR(NormalPool[0]->z, 1, 1e-12);
    EXPECT_EQ(pointOctree->linkCount, 0);
    // Nothing more to take.
    EXPECT_EQ(reducePolygons(5, 0.01, pointOctree), 0);
}

TEST_F(Reduction, RaisedCentreStays)
{
    addSquare(0.1);
    EXPECT_EQ(reducePolygons(5, 0.01, pointOctree), 0);
    ASSERT_EQ(countOf(polygonList), 4);
    for (LinePolyList *p = polygonList; p; p = p->next)
        EXPECT_EQ(p->indices[1], 4);
    EXPECT_EQ(polygonList->color.y, 0.3);
}

TEST_F(Reduction, NoPassesStillRecomputeNormals)
{
    addSquare(0);
    EXPECT_EQ(NormalPool[0], nullptr);
    EXPECT_EQ(reducePolygons(0, 0.01, pointOctree), 0);
    EXPECT_EQ(countOf(polygonList), 4);
    ASSERT_NE(NormalPool[0], nullptr);
}

// A flat n x n grid of unit squares, each split into two triangles, with an
// optional bump in the middle.
void addGrid(int n, double bump)
{
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++)
            addPoint(j, i, (i == n / 2 && j == n / 2) ? bump : 0);
    auto at = [n](int i, int j) { return i * (n + 1) + j; };
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            int a[] = {at(i, j), at(i, j + 1), at(i + 1, j + 1)};
            polygonList = addPrimitive(polygonList, PRIM_POLYGON, a, 3, 1, 1, 1);
            int b[] = {at(i, j), at(i + 1, j + 1), at(i + 1, j)};
            polygonList = addPrimitive(polygonList, PRIM_POLYGON, b, 3, 1, 1, 1);
        }
}

double area(const LinePolyList *list, double *zSum)
{
    double total = 0;
    *zSum = 0;
    for (; list; list = list->next) {
        const Vec3 &p = PointPool[list->indices[0]], &q = PointPool[list->indices[1]],
                   &r = PointPool[list->indices[2]];
        double ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
        total += 0.5 * (ux * vy - uy * vx);
        *zSum += p.z + q.z + r.z;
    }
    return total;
}

TEST_F(Reduction, RepeatedPassesKeepTheSurface)
{
    addGrid(8, 0);
    const int before = countOf(polygonList);
    int removed = reducePolygons(1, 1e-6, pointOctree);
    EXPECT_GT(removed, 0);
    EXPECT_EQ(countOf(polygonList), before - removed);
    int more = reducePolygons(50, 1e-6, pointOctree);
    EXPECT_GT(more, 0);
    EXPECT_EQ(reducePolygons(50, 1e-6, pointOctree), 0);
    double z;
    EXPECT_NEAR(area(polygonList, &z), 64, 1e-9);  // same area, same orientation
    for (LinePolyList *p = polygonList; p; p = p->next)
        ASSERT_EQ(p->count, 3);
}

TEST_F(Reduction, BumpSurvivesWithItsNeighbours)
{
    addGrid(6, 0.5);
    reducePolygons(50, 1e-6, pointOctree);
    double z;
    EXPECT_NEAR(area(polygonList, &z), 36, 1e-9);
    EXPECT_GT(z, 0);  // the bump is still used
    bool used = false;
    for (LinePolyList *p = polygonList; p; p = p->next)
        for (int i = 0; i < 3; i++)
            used |= p->indices[i] == 3 * 7 + 3;
    EXPECT_TRUE(used);
}

TEST_F(Reduction, TwoTrianglesAndBorderVertices)
{
    // Two triangles sharing a vertex: never removed.
    for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{-1, 0, 0}, Vec3{-1, -1, 0}})
        addPoint(p.x, p.y, p.z);
    int a[] = {0, 1, 2}, b[] = {0, 3, 4};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, a, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, b, 3, 1, 1, 1);
    EXPECT_EQ(reducePolygons(5, 1, pointOctree), 0);
    freeScene();
    polygonList = nullptr;

    // A border vertex on a straight edge, with three triangles of a half disc
    // (linked first, the head starts the open fan).
    addPoint(0, 0, 0);     // 0: the border vertex
    addPoint(1, 0, 0);     // 1
    addPoint(0.5, 1, 0);   // 2
    addPoint(-0.5, 1, 0);  // 3
    addPoint(-1, 0, 0);    // 4
    int t1[] = {0, 1, 2}, t2[] = {0, 2, 3}, t3[] = {0, 3, 4};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t1, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t2, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t3, 3, 1, 1, 1);
    EXPECT_EQ(reducePolygons(1, 0.01, pointOctree), 1);
    EXPECT_EQ(countOf(polygonList), 2);
    for (LinePolyList *p = polygonList; p; p = p->next)
        for (int i = 0; i < p->count; i++)
            EXPECT_NE(p->indices[i], 0);

    // Off the line through its border neighbours it stays.
    freeScene();
    polygonList = nullptr;
    addPoint(0, -0.2, 0);
    addPoint(1, 0, 0);
    addPoint(0.5, 1, 0);
    addPoint(-0.5, 1, 0);
    addPoint(-1, 0, 0);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t1, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t2, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t3, 3, 1, 1, 1);
    EXPECT_EQ(reducePolygons(1, 0.01, pointOctree), 0);
    freeScene();
    polygonList = nullptr;

    // Linked in the other order the open fan cannot be chained.
    addPoint(0, 0, 0);
    addPoint(1, 0, 0);
    addPoint(0.5, 1, 0);
    addPoint(-0.5, 1, 0);
    addPoint(-1, 0, 0);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t3, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t2, 3, 1, 1, 1);
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, t1, 3, 1, 1, 1);
    EXPECT_EQ(reducePolygons(1, 0.01, pointOctree), 0);
}

TEST_F(Reduction, ConcaveRingStays)
{
    // A flat fan around 0 whose ring dents in so far that the ear cut from
    // the ring's last vertex folds over.
    addPoint(0, 0, 0);
    const Vec3 ring[] = {{1, 0, 0}, {0.1, 0.1, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const Vec3 &p : ring)
        addPoint(p.x, p.y, p.z);
    for (int i = 0; i < 5; i++) {
        int t[] = {0, 1 + i, 1 + (i + 1) % 5};
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, t, 3, 1, 1, 1);
    }
    EXPECT_EQ(reducePolygons(3, 0.01, pointOctree), 0);
    EXPECT_EQ(countOf(polygonList), 5);
}

TEST_F(Reduction, ShortPolygonsAndRepeatedRingVerticesAreLeftAlone)
{
    addSquare(0);
    // A two-vertex polygon through the centre: the centre keeps its fan.
    int pair[] = {4, 1};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, pair, 2, 1, 1, 1);
    EXPECT_EQ(reducePolygons(3, 0.01, pointOctree), 0);
    EXPECT_EQ(countOf(polygonList), 5);
    freeScene();
    polygonList = nullptr;

    // A closed fan around v whose ring passes through A twice (two lobes
    // meeting at A). Retriangulated, it would give four upright triangles;
    // the ring is not a simple hole, so v stays.
    const int v = addPoint(0, 0, 0);
    const int A = addPoint(-2, -3, 0), B = addPoint(2, 2, 0), C = addPoint(-2, 3, 0),
              D = addPoint(1, 0, 0), E = addPoint(1, 2, 0);
    // The fan in chain order, each as (first, v, third), linked in this order.
    const int chain[6][2] = {{E, D}, {D, A}, {A, C}, {C, B}, {B, A}, {A, E}};
    for (int i = 5; i >= 0; i--) {
        int t[] = {v, chain[i][1], chain[i][0]};
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, t, 3, 1, 1, 1);
    }
    EXPECT_EQ(reducePolygons(1, 0.01, pointOctree), 0);
    EXPECT_EQ(countOf(polygonList), 6);
}

}  // namespace
