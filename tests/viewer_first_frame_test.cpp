// A new scene's first frame is drawn straight from the scene and its list is
// compiled after it, or, flat, its polygons are drawn from arrays every frame:
// either frame must be the whole list's frame, pixel for pixel, whatever the
// scene holds and however it is shown.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/scratch.h"
#include "tests/viewer_fixture.h"
#include "viewer/triangle_stream.h"

namespace {

enum FirstFrameWay {
    COMPILED,  // the scene is compiled first (meshes, lines, points)
    DIRECT,    // drawn straight, the list compiled in pieces after
    STREAMED,  // flat polygons: drawn from arrays every frame
};

struct FirstFrameCase {
    const char *name;
    const char *file;  // in examples/
    std::function<void()> settings;
    FirstFrameWay way;
};

int loadExample(const std::string &file)
{
    std::string path = std::string(QX_EXAMPLES_DIR) + "/" + file;
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".3s") == 0)
        return read3Script(path.c_str());
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".dxf") == 0)
        return ReadDXF(path.c_str());
    return readOFF(path.c_str());
}

void planarTexture()
{
    unsigned char pixels[4 * 4 * 3];
    for (int i = 0; i < 16; i++) {
        pixels[3 * i] = static_cast<unsigned char>(i * 16);
        pixels[3 * i + 1] = static_cast<unsigned char>(255 - i * 16);
        pixels[3 * i + 2] = static_cast<unsigned char>((i % 3) * 100);
    }
    textureList = newTexture(nullptr, GL_RGB, 4, 4, pixels, 0);
    ASSERT_NE(textureList, nullptr);
    sceneMapping = defaultTextureMapping(textureList);
    ASSERT_NE(sceneMapping, nullptr);
    mapPolygonTextures(sceneMapping, polygonList);
}

const FirstFrameCase CASES[] = {
    {"surface_flat", "surface.3s", [] {}, STREAMED},
    {"surface_smooth", "surface.3s", [] { smoothShading = 1; }, STREAMED},
    {"surface_wire_frame", "surface.3s", [] { wireFrame = 1; }, STREAMED},
    {"surface_outlines_black", "surface.3s",
     [] {
         polygonOutlines = 1;
         blackBackground = 1;
     },
     STREAMED},
    {"surface_texture", "surface.3s", planarTexture, DIRECT},
    {"colour_mesh", "colormesh.3s", [] {}, COMPILED},
    {"colour_mesh_smooth", "colormesh.3s", [] { smoothShading = 1; }, COMPILED},
    {"lines", "lines.3s", [] {}, COMPILED},
    {"lines_as_tubes", "lines.3s", [] { lineTubeSize = 0.05; }, COMPILED},
    {"points", "points.3s", [] {}, COMPILED},
    {"points_as_spheres", "points.3s", [] { pointSphereSize = 1; }, COMPILED},
    {"coloured_lights", "lights.3s", [] {}, STREAMED},
    {"dxf_cube", "cube.dxf", [] {}, COMPILED},
    {"surface_box_axes", "surface.3s", [] { axesType = AXES_BOX; }, STREAMED},
    {"surface_box_axes_numbers", "surface.3s",
     [] {
         axesType = AXES_BOX;
         numericLabels = 1;
     },
     STREAMED},
    {"colour_mesh_wire", "colormesh.3s", [] { wireFrame = 1; }, COMPILED},
    {"dxf_cube_box_axes", "cube.dxf",
     [] {
         axesType = AXES_BOX;
         numericLabels = 1;
     },
     COMPILED},
    {"off_surface_cross_axes", "surface.off", [] { axesType = AXES_CROSS | AXES_PLANE; }, STREAMED},
};

class FirstFrameTest : public ::testing::TestWithParam<FirstFrameCase> {
protected:
    void SetUp() override { startViewerTest(); }
    void TearDown() override { clearTestScene(); }
};

// Loads the case's file as the program does, shows it the case's way and
// rebuilds the display; returns the compile count from before the rebuild.
long loadAndRebuild(const FirstFrameCase &c)
{
    EXPECT_EQ(loadExample(c.file), 0) << c.file;
    sceneLoaded();
    c.settings();
    long compiles = sceneListCompiles;
    rebuildDisplay();
    return compiles;
}

// A frame starts from the material, colour and normal the frame before it
// left (lines are lit with them): a first direct frame of the scene leaves
// what the frame after it would leave, so that both draws compared start
// from the same state.
void sameStartState() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

// Two captures of the scene as it is drawn now; the second, which starts from
// what a frame of the same kind left, is returned.
std::vector<unsigned char> secondCapture()
{
    renderFrameForCapture();
    sameStartState();
    renderFrameForCapture();
    return backBufferRGB();
}

// The picture is the list's, byte for byte, and shows the scene: some byte
// differs from the corner pixel's colour.
void expectListsPicture(const std::vector<unsigned char> &picture,
                        const std::vector<unsigned char> &listed)
{
    ASSERT_EQ(picture.size(), listed.size());
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < listed.size(); i++) {
        differing += picture[i] != listed[i];
        lit += listed[i] != listed[i % 3];
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 0u) << "the scene is on the picture";
}

// The frame of the whole scene compiled into one list.
std::vector<unsigned char> wholeListFrame()
{
    compileSceneList();
    EXPECT_EQ(scenePolygonsStreamed(), 0);
    return secondCapture();
}

}  // namespace

TEST_P(FirstFrameTest, DirectFrameIsTheListsFrame)
{
    const FirstFrameCase &c = GetParam();
    long compiles = loadAndRebuild(c);
    if (HasFailure())
        return;
    if (c.way == COMPILED) {
        EXPECT_EQ(sceneListDeferred, 0);
        EXPECT_EQ(sceneListCompiles, compiles + 1) << "compiled before its first frame";
        EXPECT_EQ(drawSceneDirect(), 0);
        return;
    }
    if (c.way == STREAMED) {
        EXPECT_EQ(scenePolygonsStreamed(), 1);
        EXPECT_EQ(drawSceneDirect(), 0);
        EXPECT_EQ(sceneListCompiles, compiles) << "nothing compiled before the first frame";
        renderFrameForCapture();
        EXPECT_EQ(sceneListCompiles, compiles + 1) << "what follows the polygons";
        std::vector<unsigned char> streamed = secondCapture();
        EXPECT_EQ(sceneListCompiles, compiles + 1);
        expectListsPicture(streamed, wholeListFrame());
        return;
    }
    EXPECT_EQ(sceneListDeferred, 1);
    ASSERT_EQ(drawSceneDirect(), 1);
    sameStartState();
    ASSERT_EQ(drawSceneDirect(), 1);
    std::vector<unsigned char> direct = backBufferRGB();
    EXPECT_EQ(sceneListCompiles, compiles) << "the direct frame compiles nothing";

    ensureSceneList();
    EXPECT_EQ(sceneListCompiles, compiles + 1);
    EXPECT_EQ(sceneListDeferred, 0);
    EXPECT_EQ(drawSceneDirect(), 0);
    sameStartState();
    renderFrameForCapture();
    expectListsPicture(direct, backBufferRGB());
}

// The program's own frame: drawn, swapped, and the list compiled right after,
// so that the next frame calls the list.
TEST_P(FirstFrameTest, DisplayCompilesAfterTheFirstFrame)
{
    long compiles = loadAndRebuild(GetParam());
    if (HasFailure())
        return;
    displayScene();
    EXPECT_EQ(sceneListCompiles, compiles + 1);
    EXPECT_EQ(sceneListDeferred, 0);
    EXPECT_GT(sceneDisplayList, 0);
    displayScene();
    EXPECT_EQ(sceneListCompiles, compiles + 1) << "later frames call the list";
}

INSTANTIATE_TEST_SUITE_P(Examples, FirstFrameTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FirstFrameCase> &info) {
                             return std::string(info.param.name);
                         });

// Settings that change how the scene is drawn rebuild its list the same way:
// the frame after the change is drawn straight and the list follows it.
TEST(FirstFrameSettings, RebuildOfTheListIsDeferredToo)
{
    startViewerTest();
    ASSERT_EQ(loadExample("surface.3s"), 0);
    computeVertexNormals(polygonList);
    rebuildDisplay();
    displayScene();
    int list = sceneDisplayList;
    long compiles = sceneListCompiles;
    smoothShading = 1;
    rebuildListPending = 1;
    renderFrameForCapture();
    std::vector<unsigned char> listed = backBufferRGB();
    EXPECT_EQ(sceneListCompiles, compiles + 1);
    EXPECT_NE(sceneDisplayList, list);

    // The same change drawn straight by the window.
    rebuildListPending = 1;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    displayScene();  // serves the flag: a direct frame, then the compile
    EXPECT_EQ(sceneListCompiles, compiles + 2);
    EXPECT_EQ(sceneListDeferred, 0);
    renderFrameForCapture();
    EXPECT_EQ(backBufferRGB(), listed);
    clearTestScene();
}

namespace {

// An n x n plot surface as an OFF file, its faces quadrilaterals or two
// triangles each, its points moved by offset; returns the file's path.
std::string writeSurface(int n, int corners, Vec3 offset)
{
    std::string path;
    int fd = makeScratchFile("qx_first_frame_", &path);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    int faces = (n - 1) * (n - 1) * (corners == 4 ? 1 : 2);
    fprintf(f, "OFF\n%d %d 0\n", n * n, faces);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double x = -3 + 6.0 * i / (n - 1), y = -3 + 6.0 * j / (n - 1);
            fprintf(f, "%.9g %.9g %.9g\n", x + offset.x, y + offset.y,
                    sin(x * y) + 0.3 * cos(2 * x) + offset.z);
        }
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++) {
            int a = i * n + j, b = (i + 1) * n + j, c = b + 1, d = a + 1;
            if (corners == 4)
                fprintf(f, "4 %d %d %d %d\n", a, b, c, d);
            else
                fprintf(f, "3 %d %d %d\n3 %d %d %d\n", a, b, c, a, c, d);
        }
    EXPECT_EQ(fclose(f), 0);
    return path;
}

}  // namespace

// A plot surface of the size users send (quadrilaterals over shared
// vertices, every corner its own normal), flat and smooth.
TEST(FirstFrameSurface, BigSurfaceDirectFrameIsTheListsFrame)
{
    openTestWindow();
    std::string file = writeSurface(300, 4, {0, 0, 0});
    const char *path = file.c_str();
    const char *ways[] = {"flat", "smooth", "textured"};
    for (int way = 0; way < 3; way++) {
        clearTestScene();
        resetViewerGlobals();
        ASSERT_EQ(readOFF(path), 0);
        computeVertexNormals(polygonList);
        smoothShading = way == 1;
        if (way == 2)
            planarTexture();
        rebuildDisplay();
        if (way < 2) {
            // The polygons come from arrays every frame, no list of them is
            // compiled, and the frames are the whole list's.
            EXPECT_EQ(scenePolygonsStreamed(), 1);
            long compiles = sceneListCompiles;
            displayScene();
            EXPECT_EQ(sceneListCompiles, compiles + 1) << "only what follows the polygons";
            EXPECT_EQ(sceneCompilePending(), 0);
            std::vector<unsigned char> streamed = secondCapture();
            EXPECT_EQ(streamed, wholeListFrame()) << ways[way];
            continue;
        }
        ASSERT_EQ(drawSceneDirect(), 1);
        sameStartState();
        ASSERT_EQ(drawSceneDirect(), 1);
        std::vector<unsigned char> direct = backBufferRGB();
        // Half-way through the compile: the pieces done so far, the rest
        // straight from the scene.
        ASSERT_EQ(compileScenePiece(), 1) << "a surface this size is compiled in pieces";
        ASSERT_EQ(compileScenePiece(), 1);
        sameStartState();
        ASSERT_EQ(drawSceneDirect(), 1);
        std::vector<unsigned char> mixed = backBufferRGB();
        sameStartState();
        renderFrameForCapture();
        std::vector<unsigned char> listed = backBufferRGB();
        EXPECT_EQ(direct, listed) << ways[way];
        EXPECT_EQ(mixed, listed) << ways[way];

        // The window's way: the first frame compiles nothing, idle time
        // compiles the pieces, and the frame after calls the whole list.
        rebuildDisplay();
        long compiles = sceneListCompiles;
        displayScene();
        EXPECT_EQ(sceneListCompiles, compiles) << "the first frame waits for no compile";
        EXPECT_EQ(sceneCompilePending(), 1);
        displayScene();  // a frame while the pieces are compiled
        while (sceneCompilePending())
            doIdleWork();
        EXPECT_EQ(sceneListCompiles, compiles + 1);
        EXPECT_EQ(sceneListDeferred, 0);
        sameStartState();
        renderFrameForCapture();
        EXPECT_EQ(backBufferRGB(), listed);
    }
    unlink(path);
    clearTestScene();
}

// Frames drawn from arrays leave out the triangles that cover no pixel
// centre of the window, and the pictures stay the list's however the
// surface is shown: as it comes, small in the window (most triangles left
// out), large (much of it beyond the window), and far from the origin,
// where GL's float rounding moves the points by more than a pixel's share
// and the triangles must be kept. Flat and smooth.
TEST(FirstFrameStreamed, TrianglesLeftOutChangeNoPixel)
{
    struct ViewCase {
        const char *name;
        int smooth;
        double zoom;  // for zoomBy
        Vec3 offset;
        int leavesOut;  // triangles must be left out
    };
    const ViewCase cases[] = {
        {"flat", 0, 1, {0, 0, 0}, 1},
        {"smooth", 1, 1, {0, 0, 0}, 1},
        {"flat_small", 0, 3, {0, 0, 0}, 1},
        {"smooth_small", 1, 3, {0, 0, 0}, 1},
        {"flat_large", 0, 0.3, {0, 0, 0}, 1},
        {"flat_far_from_the_origin", 0, 1, {3e5, -1e5, 2e5}, 0},
        {"smooth_far_from_the_origin", 1, 1, {3e5, -1e5, 2e5}, 0},
    };
    openTestWindow();
    std::string plain = writeSurface(400, 3, {0, 0, 0});
    std::string far = writeSurface(400, 3, cases[5].offset);
    long leftOut[2] = {0, 0};  // as it comes, small
    for (const ViewCase &c : cases) {
        SCOPED_TRACE(c.name);
        clearTestScene();
        resetViewerGlobals();
        ASSERT_EQ(readOFF((c.offset.x != 0 ? far : plain).c_str()), 0);
        sceneLoaded();
        smoothShading = c.smooth;
        rebuildDisplay();
        ASSERT_EQ(scenePolygonsStreamed(), 1);
        if (c.zoom != 1) {
            ASSERT_EQ(zoomBy(c.zoom), 1);
        }
        std::vector<unsigned char> streamed = secondCapture();
        long left = streamedTrianglesLeftOut;
        expectListsPicture(streamed, wholeListFrame());
        if (c.leavesOut) {
            EXPECT_GT(left, 0);
        }
        if (!c.smooth && c.offset.x == 0 && c.zoom != 0.3)
            leftOut[c.zoom != 1] = left;
    }
    EXPECT_GT(leftOut[1], leftOut[0]) << "a smaller picture leaves more out";
    unlink(plain.c_str());
    unlink(far.c_str());
    clearTestScene();
}

namespace {

// Triangles in four colours over a small grid, in drawing order: a
// degenerate triangle first and again after a quadrilateral, a polygon of two
// points, one index beyond the pool.
void buildMixedPolygons()
{
    const int n = 5;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            testPoint(i, j, 0.3 * sin(i + 2.0 * j));
    for (int k = 0; k < 3; k++)  // 25, 26, 27: on one line
        testPoint(k, k, -1);
    const Vec3 red = {1, 0, 0}, green = {0, 1, 0}, blue = {0, 0, 1}, yellow = {1, 1, 0};
    struct Piece {
        std::vector<int> indices;
        Vec3 colour;
    };
    // In drawing order; a degenerate triangle first and again after a
    // quadrilateral, a polygon of two points, one index beyond the pool.
    const Piece pieces[] = {
        {{25, 26, 27}, red},    {{0, 5, 6}, red},       {{0, 6, 1}, red},
        {{1, 6, 7}, green},     {{1, 7, 99}, green},    {{2, 7, 8, 3}, blue},
        {{3, 8, 9}, blue},      {{9, 4}, blue},         {{27, 26, 25}, blue},
        {{11, 16, 17}, yellow}, {{11, 17, 12}, yellow}, {{17, 18, 13}, yellow},
        {{5, 10, 11}, yellow},  {{12, 17, 22}, yellow},
    };
    LinePolyList *head = nullptr;
    for (int k = static_cast<int>(sizeof pieces / sizeof pieces[0]) - 1; k >= 0; k--)
        testPrimitive(&head, PRIM_POLYGON, pieces[k].indices, pieces[k].colour);
    polygonList = head;
}

}  // namespace

// A flat scene drawn from arrays holds what the list holds in every case the
// arrays handle their own way: runs broken by colour, a degenerate triangle
// (its corners have no normal and keep the one before; in wire frame its
// edges show it), a triangle with a point outside the pool, polygons of other
// than three corners in between.
TEST(FirstFrameStreamed, MixedPolygonsGiveTheListsFrame)
{
    const char *ways[] = {"flat", "wire frame", "smooth"};
    for (int way = 0; way < 3; way++) {
        startViewerTest();
        buildMixedPolygons();
        wireFrame = way == 1;
        if (way == 2) {
            // Smooth, and a triangle drawn first with a point without a
            // normal: its corner there takes the corner normal.
            computeVertexNormals(polygonList);
            int p = testPoint(2, 0.5, 1);
            testPrimitive(&polygonList, PRIM_POLYGON, {p, 0, 5}, {0, 1, 1});
            smoothShading = 1;
        }
        rebuildDisplay();
        ASSERT_EQ(scenePolygonsStreamed(), 1);
        std::vector<unsigned char> streamed = secondCapture();
        SCOPED_TRACE(ways[way]);
        expectListsPicture(streamed, wholeListFrame());
        clearTestScene();
    }
}

// The batches hold what glVertex3dv and glNormal3dv would pass, corner by
// corner: the shared edges give the corner normals to the last bit, and a
// corner whose normal is zero keeps the normal before it, across batches and
// polygons drawn the usual way.
TEST(FirstFrameStreamed, BatchesHoldTheImmediateCalls)
{
    startViewerTest();
    buildMixedPolygons();
    const float start[3] = {9, 8, 7};
    ASSERT_EQ(beginTriangleStream(polygonList, 0, 0, start), 1);
    float normal[3] = {start[0], start[1], start[2]};
    const LinePolyList *node = polygonList;
    int runs = 0, nodes = 0;
    const StreamItem *item;
    while ((item = nextStreamItem())->kind != STREAM_END) {
        if (item->kind == STREAM_NODE) {
            ASSERT_EQ(item->first, node);
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(item->normal[k], normal[k]);
            nodes++;
        }
        int t = 0;
        for (; node && (item->kind == STREAM_NODE ? node == item->first
                                                  : node->count == 3 && t < item->triangles);
             node = node->next) {
            int valid = node->count >= 3;
            for (int i = 0; i < node->count; i++)
                valid = valid && node->indices[i] < pointCount;
            if (!valid)
                continue;
            for (int i = 0; i < node->count; i++) {
                Vec3 m = polygonCornerNormal(node, i);
                if (m.x != 0 || m.y != 0 || m.z != 0)
                    normal[0] = (float)m.x, normal[1] = (float)m.y, normal[2] = (float)m.z;
                if (item->kind != STREAM_RUN)
                    continue;
                const float *c = item->corners + STREAM_CORNER_FLOATS * (3 * t + i);
                const Vec3 &p = PointPool[node->indices[i]];
                EXPECT_EQ(c[0], (float)p.x);
                EXPECT_EQ(c[2], (float)p.z);
                EXPECT_EQ(c[3], normal[0]);
                EXPECT_EQ(c[4], normal[1]);
                EXPECT_EQ(c[5], normal[2]);
            }
            if (item->kind == STREAM_RUN)
                t++;
        }
        if (item->kind == STREAM_RUN) {
            EXPECT_EQ(t, item->triangles);
            runs++;
        }
        // invalid triangles at a run's end belong to it
        while (item->kind == STREAM_RUN && node && node->count == 3 &&
               node->indices[2] >= pointCount)
            node = node->next;
    }
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(item->normal[0], normal[0]);
    EXPECT_EQ(runs, 5) << "red, green, blue, blue after the two polygons, yellow";
    EXPECT_EQ(nodes, 2);
    clearTestScene();
}

// A triangle left out still sets the current normal the list's drawing
// would leave: a degenerate triangle drawn after it (no corner normal of its
// own) carries it, and so does the end of the stream. Smooth, a triangle
// carries its last point's normal, left out or not.
TEST(FirstFrameStreamed, TrianglesLeftOutStillSetTheNormal)
{
    startViewerTest();
    // Identity matrices: window x = 50 (x + 1) on a 100 x 100 viewport.
    StreamView view = {};
    for (int k = 0; k < 4; k++)
        view.modelview[5 * k] = view.projection[5 * k] = 1;
    view.viewport[2] = view.viewport[3] = 100;
    // Tiny, tilted, between the pixel centres 50.5 and 51.5: left out.
    int a = testPoint(0.003, 0.003, 0), b = testPoint(0.005, 0.003, 0.001),
        c = testPoint(0.004, 0.005, 0.002);
    // Collinear across the window: kept, no normal of its own.
    int d = testPoint(-0.5, -0.5, 0), e = testPoint(0, 0, 0), f = testPoint(0.5, 0.5, 0);
    LinePolyList *head = nullptr;
    testPrimitive(&head, PRIM_POLYGON, {a, b, c}, {1, 0, 0});  // left out again, at the end
    testPrimitive(&head, PRIM_POLYGON, {d, e, f}, {1, 0, 0});
    LinePolyList *first = testPrimitive(&head, PRIM_POLYGON, {a, b, c}, {1, 0, 0});
    polygonList = head;
    Vec3 m = polygonCornerNormal(first, 2);
    const float tilted[3] = {(float)m.x, (float)m.y, (float)m.z};
    ASSERT_NE(tilted[2], 0);

    const float start[3] = {0, 0, 1};
    ASSERT_EQ(beginTriangleStream(polygonList, 0, 0, start, &view), 1);
    const StreamItem *item = nextStreamItem();
    ASSERT_EQ(item->kind, STREAM_RUN);
    EXPECT_EQ(item->leftOut, 2);
    ASSERT_EQ(item->triangles, 1);
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(item->corners[STREAM_CORNER_FLOATS * i + 3 + k], tilted[k]);
    item = nextStreamItem();
    ASSERT_EQ(item->kind, STREAM_END);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(item->normal[k], tilted[k]);

    // Smooth, the collinear triangle's points have no normal: it is drawn
    // the usual way, and starts from the normal the first one left.
    computeVertexNormals(polygonList);
    ASSERT_NE(NormalPool[c], nullptr);
    const float last[3] = {(float)NormalPool[c]->x, (float)NormalPool[c]->y,
                           (float)NormalPool[c]->z};
    ASSERT_EQ(beginTriangleStream(polygonList, 0, 1, start, &view), 1);
    const int kinds[4] = {STREAM_RUN, STREAM_NODE, STREAM_RUN, STREAM_END};
    for (int kind : kinds) {
        item = nextStreamItem();
        ASSERT_EQ(item->kind, kind);
        if (kind == STREAM_RUN) {
            EXPECT_EQ(item->leftOut, 1);
            EXPECT_EQ(item->triangles, 0);
        } else {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(item->normal[k], last[k]);
        }
    }
    clearTestScene();
}
