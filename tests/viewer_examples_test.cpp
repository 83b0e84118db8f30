// The sample scenes through the real readers and the real rebuild, drawn on a
// real window: each must come out lit and coloured where the scene lies.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include <vector>

#include "formats/formats.h"
#include "tests/scratch.h"
#include "tests/viewer_fixture.h"
#include "viewer/pictures/pictures.h"

class ExamplesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        openTestWindow();
        freeScene();
        resetViewerGlobals();
        lightCount = 0;
    }
    void TearDown() override { freeScene(); }

    // Loads a sample as the start-up does and draws one frame for reading.
    void show(const char *name)
    {
        std::string path = std::string(QX_EXAMPLES_DIR) + "/" + name;
        int failed = 1;
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".3s") == 0)
            failed = read3Script(path.c_str());
        else if (path.compare(path.size() - 4, 4, ".dxf") == 0)
            failed = ReadDXF(path.c_str());
        else
            failed = readOFF(path.c_str());
        ASSERT_EQ(failed, 0) << path;
        computeVertexNormals(polygonList);
        rebuildDisplay();
        renderFrameForCapture();
        const char *dir = getenv("QX_PICTURE_DIR");
        if (dir) {
            std::string out = std::string(dir) + "/example_" + name + ".png";
            saveBackBufferPNG(out.c_str());
        }
    }

    // Lit pixels on a 4-pixel grid over the window: what the direct light
    // reaches (the ambient light alone stays below the threshold).
    static int litPixels()
    {
        std::vector<unsigned char> pixels(400 * 400 * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 400, 400, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        for (int y = 0; y < 400; y += 4)
            for (int x = 0; x < 400; x += 4) {
                const unsigned char *p = &pixels[(y * 400 + x) * 3];
                if (p[0] + p[1] + p[2] > 150)
                    lit++;
            }
        return lit;
    }
};

TEST_F(ExamplesTest, SamplesComeOutLit)
{
    struct Case {
        const char *file;
        double tubes, spheres;
        int smooth;
    } cases[] = {
        {"surface.3s", 0, 0, 1}, {"surface.3s", 0, 0, 0},  {"colormesh.3s", 0, 0, 1},
        {"lights.3s", 0, 0, 1},  {"lines.3s", 0.03, 0, 0}, {"points.3s", 0, 20, 0},
        {"cube.dxf", 0, 0, 0},   {"surface.off", 0, 0, 1},
    };
    for (const Case &c : cases) {
        freeScene();
        resetViewerGlobals();
        lightCount = 0;
        lineTubeSize = c.tubes;
        pointSphereSize = c.spheres;
        smoothShading = c.smooth;
        show(c.file);
        EXPECT_GT(litPixels(), 40) << c.file;
    }
}

// The feedback values of one drawing of the scene, with the view the rebuild
// set.
static std::vector<float> feedbackOf(int (*draw)())
{
    std::vector<float> buffer(1 << 23);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    int drawn = draw();
    GLint count = glRenderMode(GL_RENDER);
    EXPECT_EQ(drawn, 1);
    EXPECT_GE(count, 0) << "feedback buffer too small";
    buffer.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return buffer;
}

static int drawList()
{
    ensureSceneList();
    glPushMatrix();
    glCallList(sceneDisplayList);
    glPopMatrix();
    return 1;
}

static int drawImmediate()
{
    drawSceneImmediate();
    return 1;
}

// Mesa keeps every vertex buffer it draws from in feedback mode, so the
// vector EPS's pass hands the scene to GL from client arrays in our memory,
// neither from glBegin/glEnd nor from the scene list: the values that come
// back are those of the frame drawn straight or through the list, primitive
// for primitive, in every way the scene is drawn. (Mesa splits strips a
// little differently in a list, and drifts in the materials of long
// glBegin/glEnd runs, so either may be the one matched.)
TEST_F(ExamplesTest, FeedbackFromClientArraysIsTheScenesFrame)
{
    struct Case {
        const char *file;
        double tubes, spheres;
        int smooth, wire, outlines, axes;
    } cases[] = {
        {"surface.3s", 0, 0, 1, 0, 0, AXES_BOX},
        {"surface.3s", 0, 0, 0, 1, 0, 0},
        {"colormesh.3s", 0, 0, 1, 0, 0, 0},
        {"lights.3s", 0, 0, 0, 0, 1, 0},
        {"lines.3s", 0.03, 0, 0, 0, 0, AXES_CROSS},
        {"lines.3s", 0, 0, 0, 0, 0, 0},
        {"points.3s", 0, 20, 0, 0, 0, 0},
        {"points.3s", 0, 0, 0, 0, 0, AXES_PLANE},
        {"cube.dxf", 0, 0, 1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        freeScene();
        resetViewerGlobals();
        lineTubeSize = c.tubes;
        pointSphereSize = c.spheres;
        smoothShading = c.smooth;
        wireFrame = c.wire;
        polygonOutlines = c.outlines;
        axesType = c.axes;
        numericLabels = c.axes != 0;
        show(c.file);
        std::vector<float> arrays = feedbackOf(drawSceneFromArrays);
        std::vector<float> immediate = feedbackOf(drawImmediate);
        std::vector<float> listed = feedbackOf(drawList);
        EXPECT_GT(arrays.size(), 0u) << c.file;
        EXPECT_TRUE(arrays == immediate || arrays == listed)
            << c.file << " axes " << c.axes << ": " << arrays.size() << " values against "
            << immediate.size() << " straight and " << listed.size() << " from the list";
    }
}

// A vector EPS of a new scene compiles no list, and one with axis labels
// makes the labels' lists once: a second EPS takes no further list name.
TEST_F(ExamplesTest, VectorEPSLeavesNoListBehind)
{
    axesType = AXES_BOX;
    numericLabels = 1;
    show("surface.3s");
    deferSceneList();
    long compiles = sceneListCompiles;
    int list = sceneDisplayList;
    std::string path;
    int fd = makeScratchFile("qx_examples_eps_", &path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(writePostScript(path.c_str()), 1);
    EXPECT_EQ(sceneListCompiles, compiles);
    EXPECT_EQ(sceneDisplayList, list);
    // Mesa hands out list names upwards: a name taken in between shows.
    GLuint next = glGenLists(1);
    glDeleteLists(next, 1);
    ASSERT_EQ(writePostScript(path.c_str()), 1);
    GLuint after = glGenLists(1);
    glDeleteLists(after, 1);
    EXPECT_LE(after, next + 1);
    unlink(path.c_str());
}
