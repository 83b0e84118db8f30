// The point store and the primitive lists, driven through addPoint and
// addPrimitive and checked against a plain walk of the octree from its root.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "scene/scene.h"
#include "scene/scene_memory.h"

namespace {

class SceneStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        freeScene();
        boundingBoxMin = boundingBoxMax = Vec3{0, 0, 0};
        centerTriangulation = 0;
    }
    void TearDown() override
    {
        freeScene();
        centerTriangulation = 0;
    }
};

std::vector<int> indicesOf(const LinePolyList *node)
{
    return std::vector<int>(node->indices, node->indices + node->count);
}

std::vector<std::vector<int>> listOf(const LinePolyList *head)
{
    std::vector<std::vector<int>> out;
    for (; head; head = head->next)
        out.push_back(indicesOf(head));
    return out;
}

int childCode(const Vec3 &q, const Vec3 &p)
{
    return (q.x > p.x ? 1 : 0) | (q.y > p.y ? 2 : 0) | (q.z > p.z ? 4 : 0);
}

// What the octree search from the root answers for q: the index found, or -1
// with the node and child slot where q would be inserted.
int referenceSearch(const Vec3 &q, PointOctreeNode **parent, int *code)
{
    *parent = nullptr;
    *code = 0;
    for (PointOctreeNode *node = pointOctree; node;) {
        const Vec3 &p = PointPool[node->pointIndex];
        if (fabs(q.x - p.x) + fabs(q.y - p.y) + fabs(q.z - p.z) < POINT_EPSILON)
            return node->pointIndex;
        *code = childCode(q, p);
        *parent = node;
        node = node->child[*code];
    }
    return -1;
}

// Adds q and checks the index and the place of a new node against the walk.
void addAndCheck(const Vec3 &q)
{
    completePointOctree();
    PointOctreeNode *parent;
    int code;
    int expected = referenceSearch(q, &parent, &code);
    int before = pointCount;
    int got = addPoint(q.x, q.y, q.z);
    if (expected >= 0) {
        ASSERT_EQ(got, expected);
        ASSERT_EQ(pointCount, before);
    } else {
        ASSERT_EQ(got, before);
        ASSERT_EQ(pointCount, before + 1);
        completePointOctree();
        PointOctreeNode *placed = parent ? parent->child[code] : pointOctree;
        ASSERT_EQ(placed->pointIndex, got);
    }
}

TEST_F(SceneStore, DuplicatesWithinTheToleranceOnTheSearchPath)
{
    EXPECT_EQ(addPoint(1, 2, 3), 0);
    EXPECT_EQ(addPoint(1, 2, 3), 0);
    EXPECT_EQ(pointCount, 1);
    freeScene();

    EXPECT_EQ(addPoint(0, 0, 0), 0);
    EXPECT_EQ(addPoint(1e-9, 0, 0), 1);    // the sum is not below the tolerance
    EXPECT_EQ(addPoint(0.9e-9, 0, 0), 0);  // found at the root
    EXPECT_EQ(addPoint(-0.0, 0, 0), 0);
    EXPECT_EQ(pointCount, 2);
}

TEST_F(SceneStore, SameAnswersAsASearchFromTheRoot)
{
    // Exact repeats, near repeats on both sides of stored points, points that
    // a near repeat stored anew, and a sorted run that makes the tree deep.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1, 1);
    std::uniform_real_distribution<double> nudge(-0.45e-9, 0.45e-9);
    std::vector<Vec3> seen;
    for (int i = 0; i < 20000; i++) {
        Vec3 q;
        int kind = random() % 4;
        if (seen.empty() || kind == 0) {
            q = Vec3{coordinate(random), coordinate(random), coordinate(random)};
            if (random() % 3 == 0)
                q.z = 0;  // many equal coordinates
        } else if (kind == 1) {
            q = seen[random() % seen.size()];
        } else if (kind == 2) {
            q = seen[random() % seen.size()];
            q.x += nudge(random);
            q.y += nudge(random) / 2;
        } else {
            q = Vec3{i * 1e-4, 0.5, i * 1e-4};
        }
        seen.push_back(q);
        addAndCheck(q);
        if (HasFatalFailure())
            return;
    }
    // Moving vertices in place leaves the tree as it was built.
    pointsWillMove();
    for (int i = 0; i < pointCount; i += 3)
        PointPool[i].x += 0.25;
    for (int i = 0; i < 3000; i++) {
        addAndCheck(seen[random() % seen.size()]);
        if (HasFatalFailure())
            return;
    }
}

// The octree as the plain algorithm builds it, one search and insertion per
// point, to hold the store's tree against.
struct ReferenceNode {
    Vec3 p;
    int index;
    ReferenceNode *child[8];
};

struct ReferenceTree {
    std::vector<ReferenceNode *> nodes;
    ReferenceNode *root = nullptr;
    ~ReferenceTree()
    {
        for (ReferenceNode *n : nodes)
            delete n;
    }
    int add(const Vec3 &q)
    {
        ReferenceNode **slot = &root;
        while (*slot) {
            const Vec3 &p = (*slot)->p;
            if (fabs(q.x - p.x) + fabs(q.y - p.y) + fabs(q.z - p.z) < POINT_EPSILON)
                return (*slot)->index;
            slot = &(*slot)->child[childCode(q, p)];
        }
        *slot = new ReferenceNode{q, static_cast<int>(nodes.size()), {}};
        nodes.push_back(*slot);
        return (*slot)->index;
    }
};

// Same shape, node for node (iteratively: the trees can be deep).
void expectSameTree(const ReferenceNode *reference, const PointOctreeNode *node)
{
    std::vector<std::pair<const ReferenceNode *, const PointOctreeNode *>> pending = {
        {reference, node}};
    while (!pending.empty()) {
        auto [r, n] = pending.back();
        pending.pop_back();
        ASSERT_EQ(r == nullptr, n == nullptr);
        if (!r)
            continue;
        ASSERT_EQ(r->index, n->pointIndex);
        for (int k = 0; k < 8; k++)
            pending.push_back({r->child[k], n->child[k]});
    }
}

TEST_F(SceneStore, TheTreeIsTheOneThePlainSearchBuilds)
{
    // A plot surface sent quad by quad, with near repeats mixed in (which
    // make the store search its tree half-way through), then a sorted run.
    ReferenceTree reference;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> nudge(-0.7e-9, 0.7e-9);
    const int n = 60;
    auto corner = [n](int i, int j) {
        double x = -1 + 2.0 * i / n, y = -1 + 2.0 * j / n;
        return Vec3{x, y, 0.3 * sin(5 * x) * cos(4 * y)};
    };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            Vec3 c[4] = {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
            if (random() % 50 == 0)
                c[2].z += nudge(random);
            for (const Vec3 &q : c)
                ASSERT_EQ(addPoint(q.x, q.y, q.z), reference.add(q));
        }
    for (int i = 0; i < 5000; i++) {
        Vec3 q = {2 + i * 1e-3, 0, 0};
        ASSERT_EQ(addPoint(q.x, q.y, q.z), reference.add(q));
    }
    ASSERT_EQ(pointCount, (int)reference.nodes.size());
    completePointOctree();
    expectSameTree(reference.root, pointOctree);
}

// A grid read from a file arrives row by row, one vertex each, which makes
// long chains; the walks that build the tree start deep down, next to the
// vertex a row before. Rows of a half-flat surface, more vertices than the
// first blocks of nodes hold, a few far points and a non-finite one mixed in.
TEST_F(SceneStore, TheTreeOfAGridReadRowByRowIsTheOneThePlainSearchBuilds)
{
    ReferenceTree reference;
    const int n = 230;
    for (int j = 0; j <= n; j++) {
        for (int i = 0; i <= n; i++) {
            double x = -1 + 2.0 * i / n, y = -1 + 2.0 * j / n;
            Vec3 q = {x, y, x < 0 ? 0.0 : 0.3 * x * sin(9 * y) * cos(4 * x)};
            ASSERT_EQ(addPoint(q.x, q.y, q.z), reference.add(q));
        }
        if (j % 60 == 7) {
            Vec3 far = {5.0 - j, 0.5, j % 120 == 7 ? INFINITY : 1.0};
            ASSERT_EQ(addPoint(far.x, far.y, far.z), reference.add(far));
        }
    }
    ASSERT_EQ(pointCount, (int)reference.nodes.size());
    completePointOctree();
    expectSameTree(reference.root, pointOctree);
}

TEST_F(SceneStore, PoolsGrowByFixedStepsKeepingIndicesAndNormals)
{
    int a = addPoint(0, 0, 0), b = addPoint(1, 0, 0), c = addPoint(0, 1, 0);
    int triangle[3] = {a, b, c};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, triangle, 3, 1, 1, 1);
    computeVertexNormals(polygonList);
    ASSERT_NE(NormalPool[a], nullptr);
    Vec3 *normal = NormalPool[a];
    EXPECT_EQ(pointCapacity, 8192);
    for (int i = 3; i < 8192; i++)
        addPoint(i, 2 * i, -i);
    EXPECT_EQ(pointCapacity, 8192);
    addPoint(-5, -5, -5);
    EXPECT_EQ(pointCount, 8193);
    EXPECT_EQ(pointCapacity, 9216);
    EXPECT_EQ(NormalPool[a], normal);
    EXPECT_DOUBLE_EQ(NormalPool[a]->z, 1.0);
    EXPECT_EQ(NormalPool[9215], nullptr);
    EXPECT_EQ(PointPool[b].x, 1.0);
    EXPECT_EQ(PointPool[4000].y, 8000.0);
    EXPECT_EQ(addPoint(4000, 8000, -4000), 4000);
}

TEST_F(SceneStore, BoundingBoxKeepsTheOrigin)
{
    addPoint(1, 1, 1);
    addPoint(2, 3, 4);
    EXPECT_EQ(boundingBoxMin.x, 0);
    EXPECT_EQ(boundingBoxMin.z, 0);
    EXPECT_EQ(boundingBoxMax.x, 2);
    EXPECT_EQ(boundingBoxMax.y, 3);
    EXPECT_EQ(boundingBoxMax.z, 4);
}

TEST_F(SceneStore, LinesJoinWhenTheyContinueTheNewest)
{
    for (int i = 0; i < 10; i++)
        addPoint(i, 0, 0);
    int first[] = {1, 2, 3}, second[] = {3, 4}, third[] = {4, 5}, other[] = {9, 8};
    lineList = addPrimitive(lineList, PRIM_LINE, first, 3, 1, 0, 0);
    lineList = addPrimitive(lineList, PRIM_LINE, second, 2, 0, 1, 0);
    ASSERT_EQ(listOf(lineList), (std::vector<std::vector<int>>{{1, 2, 3, 4}}));
    EXPECT_EQ(lineList->color.x, 1);
    EXPECT_EQ(lineList->color.y, 0);
    lineList = addPrimitive(lineList, PRIM_LINE, third, 2, 0, 0, 1);
    lineList = addPrimitive(lineList, PRIM_LINE, other, 2, 0, 0, 1);
    EXPECT_EQ(listOf(lineList), (std::vector<std::vector<int>>{{9, 8}, {1, 2, 3, 4, 5}}));
    EXPECT_EQ(lineList->next->prev, lineList);

    // A long polyline arriving segment by segment, repeats included.
    std::vector<int> expected = {9, 8};
    for (int i = 0; i < 5000; i++) {
        int segment[] = {expected.back(), i % 10, i % 10};
        lineList = addPrimitive(lineList, PRIM_LINE, segment, 3, 0, 0, 0);
        expected.push_back(i % 10);
        expected.push_back(i % 10);
    }
    EXPECT_EQ(indicesOf(lineList), expected);
    EXPECT_EQ(lineList->next->next, nullptr);
}

TEST_F(SceneStore, PolygonsBecomeTriangles)
{
    addPoint(0, 0, 0);
    addPoint(1, 0, 0);
    addPoint(1, 1, 0);
    addPoint(0, 1, 0);
    addPoint(-1, 0.5, 0);
    for (int i = 5; i < 8; i++)
        addPoint(i, i, i);
    int pentagon[] = {0, 1, 2, 3, 4};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, pentagon, 5, 0.5, 0.5, 0.5);
    EXPECT_EQ(listOf(polygonList),
              (std::vector<std::vector<int>>{{0, 3, 4}, {0, 2, 3}, {0, 1, 2}}));
    for (LinePolyList *p = polygonList; p; p = p->next) {
        EXPECT_EQ(p->type, PRIM_POLYGON);
        EXPECT_EQ(p->colorClass, -1);
        EXPECT_EQ(p->texCoords, nullptr);
        EXPECT_EQ(p->color.y, 0.5);
        if (p->next) {
            EXPECT_EQ(p->next->prev, p);
        }
    }
    EXPECT_EQ(polygonList->prev, nullptr);

    freeScene();
    polygonList = nullptr;
    addPoint(0, 0, 0);
    addPoint(1, 0, 0);
    addPoint(1, 1, 0);
    addPoint(0, 1, 0);
    addPoint(-1, 0.5, 0);
    ASSERT_EQ(pointCount, 5);
    centerTriangulation = 1;
    int again[] = {0, 1, 2, 3, 4};
    Vec3 centroid = {0, 0, 0};
    for (int i : again) {
        centroid.x += PointPool[i].x / 5;
        centroid.y += PointPool[i].y / 5;
    }
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, again, 5, 1, 1, 1);
    ASSERT_EQ(pointCount, 6);
    EXPECT_NEAR(PointPool[5].x, centroid.x, 1e-15);
    EXPECT_NEAR(PointPool[5].y, centroid.y, 1e-15);
    EXPECT_EQ(listOf(polygonList), (std::vector<std::vector<int>>{
                                       {5, 4, 0}, {5, 3, 4}, {5, 2, 3}, {5, 1, 2}, {5, 0, 1}}));
}

TEST_F(SceneStore, RepeatsAndBadIndices)
{
    for (int i = 0; i < 7; i++)
        addPoint(i, 0, 0);
    int repeated[] = {5, 5, 6}, wrapped[] = {5, 6, 5}, quad[] = {1, 1, 2, 3};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, repeated, 3, 1, 1, 1);
    EXPECT_EQ(indicesOf(polygonList), (std::vector<int>{5, 6}));
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, wrapped, 3, 1, 1, 1);
    EXPECT_EQ(indicesOf(polygonList), (std::vector<int>{5, 6, 5}));
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, quad, 4, 1, 1, 1);
    EXPECT_EQ(listOf(polygonList).size(), 4u);
    EXPECT_EQ(indicesOf(polygonList), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(indicesOf(polygonList->next), (std::vector<int>{1, 2}));

    LinePolyList *head = polygonList;
    int outside[] = {0, 1, 7}, negative[] = {-1, 0, 1};
    EXPECT_EQ(addPrimitive(head, PRIM_POLYGON, outside, 3, 1, 1, 1), head);
    EXPECT_EQ(addPrimitive(head, PRIM_POLYGON, negative, 3, 1, 1, 1), head);
    EXPECT_EQ(addPrimitive(head, PRIM_POLYGON, quad, 0, 1, 1, 1), head);
}

TEST_F(SceneStore, VertexLinks)
{
    for (int i = 0; i < 4; i++)
        addPoint(i, i % 2, 0);
    int tri[] = {0, 1, 2};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, 1, 1, 1);
    LinePolyList *a = polygonList;
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, 1, 1, 1);
    LinePolyList *b = polygonList;
    PointOctreeNode *root = pointOctree;
    for (int round = 0; round < 5; round++) {
        EXPECT_EQ(linkPolygonToVertex(root, a, 2), 2);
        EXPECT_EQ(linkPolygonToVertex(root, b, 2), 2);
    }
    EXPECT_EQ(linkPolygonToVertex(root, a, 9), -1);
    PointOctreeNode *node = root;
    while (node->pointIndex != 2)
        for (int k = 0; k < 8; k++)
            if (node->child[k]) {
                node = node->child[k];
                break;
            }
    ASSERT_EQ(node->linkCount, 10);
    EXPECT_EQ(unlinkPolygonFromVertex(root, a, 2), 2);
    ASSERT_EQ(node->linkCount, 9);
    EXPECT_EQ(node->links[0], b);
    EXPECT_EQ(node->links[1], a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(unlinkPolygonFromVertex(root, a, 3), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no links at all: nothing said
    linkPolygonToVertex(root, b, 3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(unlinkPolygonFromVertex(root, a, 3), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't find the polygon in tree.\n");
    clearVertexLinks(root);
    EXPECT_EQ(node->linkCount, 0);
    EXPECT_EQ(node->links, nullptr);
}

TEST_F(SceneStore, AMillionDeepOctreeIsWalkedWithoutRecursion)
{
    const int n = 1000000;
    for (int i = 0; i < n; i++)
        ASSERT_EQ(addPoint(i, i, i), i);
    completePointOctree();
    PointOctreeNode *deepest = pointOctree;
    int depth = 1;
    while (deepest->child[7]) {
        deepest = deepest->child[7];
        depth++;
    }
    ASSERT_EQ(depth, n);
    EXPECT_EQ(addPoint(n - 1, n - 1, n - 1), n - 1);
    int tri[] = {n - 3, n - 2, n - 1};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, tri, 3, 1, 1, 1);
    EXPECT_EQ(linkPolygonToVertex(pointOctree, polygonList, n - 1), n - 1);
    EXPECT_EQ(deepest->linkCount, 1);
    clearVertexLinks(pointOctree);
    EXPECT_EQ(deepest->linkCount, 0);
    EXPECT_EQ(reducePolygons(2, 0.1, pointOctree), 0);  // a post-order pass over it all
    // freeScene in TearDown releases the whole chain.
}

TEST_F(SceneStore, FreeSceneEmptiesEverythingButTheBoxAndIds)
{
    addPoint(3, 4, 5);
    addPoint(-1, 0, 0);
    int line[] = {0, 1};
    lineList = addPrimitive(lineList, PRIM_LINE, line, 2, 1, 1, 1);
    ScenePoint *p = static_cast<ScenePoint *>(calloc(1, sizeof(ScenePoint)));
    pointList = p;
    Vec3 grid[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    meshList = newMesh(meshList, 2, 2, grid, nullptr, 0, 0, nullptr);
    TextureMapping *mapping = static_cast<TextureMapping *>(calloc(1, sizeof(TextureMapping)));
    mapping->move = static_cast<Vec3 *>(calloc(1, sizeof(Vec3)));
    meshList->mapping = mapping;
    int nextId = nextMeshId;
    freeScene();
    EXPECT_EQ(pointCount, 0);
    EXPECT_EQ(pointCapacity, 0);
    EXPECT_EQ(PointPool, nullptr);
    EXPECT_EQ(NormalPool, nullptr);
    EXPECT_EQ(pointOctree, nullptr);
    EXPECT_EQ(pointList, nullptr);
    EXPECT_EQ(lineList, nullptr);
    EXPECT_EQ(polygonList, nullptr);
    EXPECT_EQ(meshList, nullptr);
    EXPECT_EQ(boundingBoxMin.x, -1);
    EXPECT_EQ(boundingBoxMax.z, 5);
    EXPECT_EQ(nextMeshId, nextId);
    EXPECT_EQ(addPoint(3, 4, 5), 0);
    EXPECT_EQ(pointCapacity, 8192);
}

// A list released at once puts its slab nodes up for reuse (also across a
// node of its own allocation between them) and leaves other lists' nodes
// alone; normals released at once go back the same way, those from plain
// malloc by free.
// The first slabs of triangles and blocks of normals are small and the later
// ones fill huge pages: a triangle's indices and a vertex's normal stay its
// own across all of them, also when freed triangles are reused, and a
// normal from any of them is told from one made by malloc.
TEST_F(SceneStore, TrianglesAndNormalsStayTheirOwnAcrossSmallAndLargeStores)
{
    const int n = 180;  // 32400 vertices, 2 * 179^2 = 64082 triangles
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            addPoint(i, j, (i * j) % 7);
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++) {
            int quad[] = {j * n + i, j * n + i + 1, (j + 1) * n + i + 1, (j + 1) * n + i};
            polygonList = addPrimitive(polygonList, PRIM_POLYGON, quad, 4, 1, 1, 1);
        }
    // Every other triangle freed and made again with other indices.
    std::vector<LinePolyList *> kept;
    int k = 0;
    for (LinePolyList *p = polygonList, *next; p; p = next, k++) {
        next = p->next;
        if (k % 2)
            freeLinePolyNode(p);
        else
            kept.push_back(p);
    }
    for (size_t t = 0; t < kept.size(); t++)
        kept[t]->next = t + 1 < kept.size() ? kept[t + 1] : nullptr;
    polygonList = kept.front();
    for (int t = 0; t < 32041; t++) {
        int triangle[] = {t, t + 1, t + 2};
        polygonList = addPrimitive(polygonList, PRIM_POLYGON, triangle, 3, 1, 1, 1);
    }
    std::set<const int *> seen;
    int t = 32040;
    for (LinePolyList *p = polygonList; p; p = p->next) {
        ASSERT_EQ(p->count, 3);
        EXPECT_TRUE(seen.insert(p->indices).second) << "two triangles share their indices";
        if (t >= 0) {
            EXPECT_EQ(p->indices[0], t);
            EXPECT_EQ(p->indices[2], t + 2);
            t--;
        }
    }
    EXPECT_EQ(seen.size(), kept.size() + 32041);
    computeVertexNormals(polygonList);
    std::set<const Vec3 *> normals;
    for (int v = 0; v < pointCount; v++) {
        if (NormalPool[v]) {
            EXPECT_TRUE(normals.insert(NormalPool[v]).second);
        }
    }
    EXPECT_GT(normals.size(), 30000u);
    // Released together with one made by malloc: each goes its own way.
    Vec3 *own = static_cast<Vec3 *>(malloc(sizeof(Vec3)));
    Vec3 *some[3] = {NormalPool[0], NormalPool[pointCount - 1], own};
    freeVertexNormals(some, 3);
    NormalPool[0] = NormalPool[pointCount - 1] = nullptr;
    Vec3 *reused = allocVertexNormal();
    EXPECT_TRUE(reused == some[0] || reused == some[1]);
    freeVertexNormal(reused);
}

TEST_F(SceneStore, ListsAndNormalsReleasedAtOnceAreReused)
{
    for (int i = 0; i < 12; i++)
        addPoint(i, i * i, 1);
    int triangle[] = {0, 1, 2};
    polygonList = addPrimitive(polygonList, PRIM_POLYGON, triangle, 3, 1, 1, 1);
    int first[] = {3, 4}, longLine[] = {5, 6, 7, 8, 9}, last[] = {10, 11};
    lineList = addPrimitive(lineList, PRIM_LINE, first, 2, 1, 1, 1);
    lineList = addPrimitive(lineList, PRIM_LINE, longLine, 5, 1, 1, 1);
    lineList = addPrimitive(lineList, PRIM_LINE, last, 2, 1, 1, 1);
    ASSERT_EQ(listOf(lineList).size(), 3u);
    std::vector<LinePolyList *> shortLines = {lineList, lineList->next->next};
    freeLinePolyNodes(lineList);
    lineList = nullptr;
    for (int k = 0; k < 2; k++) {
        LinePolyList *again = allocLinePolyNode(2);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(std::find(shortLines.begin(), shortLines.end(), again), shortLines.end());
        EXPECT_NE(again, polygonList);
        again->next = lineList;
        lineList = again;
    }
    EXPECT_EQ(listOf(polygonList), (std::vector<std::vector<int>>{{0, 1, 2}}));

    computeVertexNormals(polygonList);
    ASSERT_NE(NormalPool[0], nullptr);
    Vec3 *kept = NormalPool[0];
    Vec3 *own = static_cast<Vec3 *>(malloc(sizeof(Vec3)));  // as older callers made them
    Vec3 *some[3] = {NormalPool[1], NormalPool[2], own};
    freeVertexNormals(some, 3);
    NormalPool[1] = NormalPool[2] = nullptr;
    Vec3 *reused = allocVertexNormal();
    EXPECT_TRUE(reused == some[0] || reused == some[1]);
    EXPECT_NE(reused, kept);
    freeVertexNormal(reused);
    EXPECT_EQ(NormalPool[0], kept);
}

}  // namespace
