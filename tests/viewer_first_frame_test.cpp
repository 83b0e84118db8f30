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
#include "tests/viewer_fixture.h"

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
    {"surface_smooth", "surface.3s", [] { smoothShading = 1; }, DIRECT},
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
        sameStartState();
        renderFrameForCapture();
        std::vector<unsigned char> streamed = backBufferRGB();
        EXPECT_EQ(sceneListCompiles, compiles + 1);

        compileSceneList();  // the whole scene in one list
        EXPECT_EQ(scenePolygonsStreamed(), 0);
        renderFrameForCapture();
        sameStartState();
        renderFrameForCapture();
        std::vector<unsigned char> listed = backBufferRGB();
        size_t differing = 0, lit = 0;
        for (size_t i = 0; i < streamed.size(); i++) {
            differing += streamed[i] != listed[i];
            lit += listed[i] != listed[i % 3];
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(lit, 0u) << "the scene is on the picture";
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
    std::vector<unsigned char> listed = backBufferRGB();

    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < direct.size(); i++) {
        differing += direct[i] != listed[i];
        lit += listed[i] != listed[i % 3];  // differs from the corner's colour
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 0u) << "the scene is on the picture";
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

// A plot surface of the size users send (quadrilaterals over shared
// vertices, every corner its own normal), flat and smooth.
TEST(FirstFrameSurface, BigSurfaceDirectFrameIsTheListsFrame)
{
    openTestWindow();
    char path[] = "/tmp/qx_first_frame_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    const int n = 300;
    fprintf(f, "OFF\n%d %d 0\n", n * n, (n - 1) * (n - 1));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double x = -3 + 6.0 * i / (n - 1), y = -3 + 6.0 * j / (n - 1);
            fprintf(f, "%.9g %.9g %.9g\n", x, y, sin(x * y) + 0.3 * cos(2 * x));
        }
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++)
            fprintf(f, "4 %d %d %d %d\n", i * n + j, (i + 1) * n + j, (i + 1) * n + j + 1,
                    i * n + j + 1);
    ASSERT_EQ(fclose(f), 0);
    for (int smooth = 0; smooth <= 1; smooth++) {
        clearTestScene();
        resetViewerGlobals();
        ASSERT_EQ(readOFF(path), 0);
        computeVertexNormals(polygonList);
        smoothShading = smooth;
        rebuildDisplay();
        if (!smooth) {
            // Flat: the polygons come from arrays every frame, no list of
            // them is compiled, and the frames are the whole list's.
            EXPECT_EQ(scenePolygonsStreamed(), 1);
            long compiles = sceneListCompiles;
            displayScene();
            EXPECT_EQ(sceneListCompiles, compiles + 1) << "only what follows the polygons";
            EXPECT_EQ(sceneCompilePending(), 0);
            sameStartState();
            renderFrameForCapture();
            std::vector<unsigned char> streamed = backBufferRGB();
            compileSceneList();
            renderFrameForCapture();
            sameStartState();
            renderFrameForCapture();
            EXPECT_EQ(streamed, backBufferRGB()) << "flat";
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
        EXPECT_EQ(direct, listed) << (smooth ? "smooth" : "flat");
        EXPECT_EQ(mixed, listed) << (smooth ? "smooth" : "flat");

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
