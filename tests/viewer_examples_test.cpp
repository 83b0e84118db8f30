// The sample scenes through the real readers and the real rebuild, drawn on a
// real window: each must come out lit and coloured where the scene lies.
#include <gtest/gtest.h>

#include <string>

#include "formats/formats.h"
#include "tests/viewer_fixture.h"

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
