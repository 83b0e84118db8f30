// The scene list on a real window: lighting, colours, shading modes, points,
// spheres, axes, the view transform and the capture frame.
#include <gtest/gtest.h>
#include <math.h>

#include "tests/viewer_fixture.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { startViewerTest(); }
    void TearDown() override { clearTestScene(); }

    // A 2 x 2 square in the plane z = 0, counter-clockwise seen from +z
    // (normal +z, towards the default view point and lights) unless reversed.
    void square(Vec3 colour, bool reversed = false)
    {
        int a = testPoint(-1, -1, 0), b = testPoint(1, -1, 0), c = testPoint(1, 1, 0),
            d = testPoint(-1, 1, 0);
        if (reversed)
            testPrimitive(&polygonList, PRIM_POLYGON, {a, d, c, b}, colour);
        else
            testPrimitive(&polygonList, PRIM_POLYGON, {a, b, c, d}, colour);
    }
};

static int brightness(Rgb p) { return p.r + p.g + p.b; }

TEST_F(RenderTest, FaceTowardsTheLightsIsLitOnBothWindings)
{
    // The visible side faces the lights: it must be lit by their diffuse
    // light, whichever way its corners run (two-sided lighting).
    square({1, 1, 1});
    drawForCapture();
    Rgb front = pixelAt(200, 200);
    clearTestScene();
    square({1, 1, 1}, true);
    drawForCapture();
    Rgb back = pixelAt(200, 200);
    // Ambient light alone would give well under 150 in sum.
    EXPECT_GT(brightness(front), 250) << front.r << " " << front.g << " " << front.b;
    EXPECT_GT(brightness(back), 250) << back.r << " " << back.g << " " << back.b;
    // The red light lies nearest the surface's right half: every light
    // contributes, so no channel is dark.
    EXPECT_GT(front.r, 40);
    EXPECT_GT(front.g, 40);
    EXPECT_GT(front.b, 40);
}

TEST_F(RenderTest, PolygonColourShowsInTheDiffuseLight)
{
    lightCount = 1;
    lightPosition[0] = {1.3, -2.4, 2.0};
    lightColor[0] = {1, 1, 1};
    square({1, 0, 0});
    drawForCapture();
    Rgb p = pixelAt(200, 200);
    EXPECT_GT(p.r, 60);
    // Only the white specular reaches green and blue.
    EXPECT_LT(p.g * 2, p.r);
    EXPECT_LT(p.b * 2, p.r);
}

TEST_F(RenderTest, EmptySceneShowsOnlyTheBackground)
{
    drawForCapture();
    EXPECT_EQ(sceneDisplayList, -1);
    Rgb p = pixelAt(200, 200);
    EXPECT_EQ(brightness(p), 0);
    blackBackground = 0;
    applyBackground(0);
    renderFrameForCapture();
    p = pixelAt(10, 10);
    EXPECT_NEAR(p.r, 204, 1);
    EXPECT_NEAR(p.g, 204, 1);
    EXPECT_NEAR(p.b, 204, 1);
}

TEST_F(RenderTest, ModelviewStackHoldsBaseAndWorkingMatrixAfterManyRebuilds)
{
    square({1, 1, 1});
    for (int i = 0; i < 40; i++)
        rebuildDisplay();
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
    // Perspective of 45 degrees with aspect 1.
    GLdouble projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    EXPECT_NEAR(projection[0], 1 / tan(22.5 * M_PI / 180), 1e-6);
    EXPECT_NEAR(projection[5], projection[0], 1e-12);
    // The box of width 2 is scaled by 2 / 2 = 1 and centred.
    EXPECT_DOUBLE_EQ(maxExtent, 2);
    EXPECT_DOUBLE_EQ(boxCenter.x, 0);
}

TEST_F(RenderTest, FlatBoxInEveryDirectionScalesByOne)
{
    int p = testPoint(3, 4, 5);
    testScenePoint(p, {1, 1, 1}, 0.001);
    rebuildDisplay();
    EXPECT_DOUBLE_EQ(maxExtent, 0);
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    for (double v : m)
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(RenderTest, PointsArePlainOrSpheresByTheSphereSize)
{
    testPoint(-1, -1, -1);
    testPoint(1, 1, 1);
    int c = testPoint(0, 0, 0);
    testScenePoint(c, {1, 0, 0}, 0.1);
    rebuildDisplay();
    FeedbackCounts plain = countFeedback(feedbackOfFrame());
    EXPECT_EQ(plain.points, 1);
    EXPECT_EQ(plain.polygons, 0);

    pointSphereSize = 1.0;
    rebuildDisplay();
    FeedbackCounts spheres = countFeedback(feedbackOfFrame());
    // 18 slices by 9 stacks, two triangles a cell; those facing away are
    // culled by nothing, so all 324 reach the feedback buffer.
    // The pole cells keep their degenerate triangles.
    EXPECT_EQ(spheres.polygons + spheres.degenerate, 324);
    EXPECT_EQ(spheres.degenerate, 2 * 18);
}

TEST_F(RenderTest, SphereIsLitFromOutside)
{
    testPoint(-1, -1, -1);
    testPoint(1, 1, 1);
    int c = testPoint(0, 0, 0);
    testScenePoint(c, {1, 1, 1}, 0.5);
    pointSphereSize = 1.0;
    drawForCapture();
    Rgb centre = pixelAt(200, 200);
    EXPECT_GT(brightness(centre), 250);
}

TEST_F(RenderTest, LinesArePlainAndSinglePointLinesDrawNothing)
{
    int a = testPoint(-1, -1, -1), b = testPoint(1, 1, 1), c = testPoint(1, -1, 0);
    testPrimitive(&lineList, PRIM_LINE, {a, b, c}, {1, 1, 1});
    testPrimitive(&lineList, PRIM_LINE, {a, c}, {1, 1, 1});
    testPrimitive(&lineList, PRIM_LINE, {b}, {1, 1, 1});
    rebuildDisplay();
    FeedbackCounts fb = countFeedback(feedbackOfFrame());
    EXPECT_EQ(fb.lines, 3);
}

TEST_F(RenderTest, WireFrameAndOutlinesTakeTheBackgroundsContrast)
{
    square({1, 0, 0});
    wireFrame = 1;
    rebuildDisplay();
    std::vector<float> fb = feedbackOfFrame();
    FeedbackCounts counts = countFeedback(fb);
    // A polygon in line mode comes back as its four edges.
    EXPECT_EQ(counts.lines, 4);
    EXPECT_EQ(counts.polygons, 0);

    wireFrame = 0;
    polygonOutlines = 1;
    blackBackground = 0;
    applyBackground(0);
    rebuildDisplay();
    fb = feedbackOfFrame();
    counts = countFeedback(fb);
    EXPECT_GT(counts.polygons, 0);  // filled (and split by the clipping)
    EXPECT_EQ(counts.lines, 4);
    // The outline's colour (unlit) is black on the grey background.
    size_t i = 0;
    bool sawBlackLine = false;
    while (i < fb.size()) {
        int token = static_cast<int>(fb[i++]);
        if (token == GL_POLYGON_TOKEN) {
            int n = static_cast<int>(fb[i++]);
            i += static_cast<size_t>(n) * 7;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            if (fb[i + 3] == 0 && fb[i + 4] == 0 && fb[i + 5] == 0)
                sawBlackLine = true;
            i += 14;
        } else {
            i += 7;
        }
    }
    EXPECT_TRUE(sawBlackLine);
}

TEST_F(RenderTest, AxesDrawCrossBoxAndPlanes)
{
    square({1, 1, 1});
    testPoint(0, 0, 1);  // give the box some height
    struct Case {
        int type;
        int minLines;
    } cases[] = {{AXES_CROSS, 3}, {AXES_BOX, 3 + 9 + 3 + 12}, {AXES_PLANE, 3 + 12}};
    rebuildDisplay();
    int withoutAxes = countFeedback(feedbackOfFrame()).lines;
    for (const Case &c : cases) {
        axesType = c.type;
        axesLabel[0][0] = 0;  // no labels: count the geometry alone
        axesLabel[1][0] = 0;
        axesLabel[2][0] = 0;
        rebuildDisplay();
        FeedbackCounts fb = countFeedback(feedbackOfFrame());
        EXPECT_EQ(fb.lines - withoutAxes, c.minLines) << "type " << c.type;
    }
    strcpy(axesLabel[0], "x");
    strcpy(axesLabel[1], "y");
    strcpy(axesLabel[2], "z");
}

TEST_F(RenderTest, NumericTicksSkipAFlatAxis)
{
    // The square is flat in z: x and y get ticks, z none, and nothing breaks.
    square({1, 1, 1});
    axesType = AXES_PLANE;
    rebuildDisplay();
    int withoutTicks = countFeedback(feedbackOfFrame()).polygons;
    numericLabels = 1;
    rebuildDisplay();
    int flat = countFeedback(feedbackOfFrame()).polygons - withoutTicks;

    // The same with a z range of -1 to 1.
    testPoint(0, 0, 1);
    testPoint(0, 0, -1);
    numericLabels = 0;
    rebuildDisplay();
    withoutTicks = countFeedback(feedbackOfFrame()).polygons;
    numericLabels = 1;
    rebuildDisplay();
    int full = countFeedback(feedbackOfFrame()).polygons - withoutTicks;
    // Each axis from -1 to 1 has step 0.5 and five tick cubes: ten cubes
    // for the flat box, fifteen for the full one.
    ASSERT_GT(flat, 0);
    EXPECT_EQ(flat * 15, full * 10);
}

TEST_F(RenderTest, CaptureFrameMatchesTheSwappedFrameAndDoesNotAdvanceSpin)
{
    square({1, 1, 1});
    tracking = 1;
    continuousSpin = 1;
    spinStep = 0.1;
    rebuildDisplay();
    renderFrameForCapture();
    EXPECT_EQ(spinAngle, 0);
    displayScene();
    EXPECT_DOUBLE_EQ(spinAngle, 0.1);
}

TEST_F(RenderTest, SamplePictureForTheEye)
{
    // A lit, coloured surface with a sphere and axes, saved for a look.
    int n = 24;
    std::vector<int> grid((n + 1) * (n + 1));
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            double x = -1 + 2.0 * j / n, y = -1 + 2.0 * i / n;
            grid[i * (n + 1) + j] = testPoint(x, y, 0.5 * sin(3 * x) * cos(3 * y));
        }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            int a = grid[i * (n + 1) + j], b = grid[i * (n + 1) + j + 1],
                c = grid[(i + 1) * (n + 1) + j + 1], d = grid[(i + 1) * (n + 1) + j];
            Vec3 colour = {0.5 + 0.5 * i / n, 0.6, 1.0 - 0.5 * j / n};
            testPrimitive(&polygonList, PRIM_POLYGON, {a, b, c}, colour);
            testPrimitive(&polygonList, PRIM_POLYGON, {a, c, d}, colour);
        }
    axesType = AXES_BOX;
    drawForCapture();
    const char *dir = getenv("QX_PICTURE_DIR");
    if (dir) {
        char path[512];
        snprintf(path, sizeof path, "%s/viewer_sample.png", dir);
        saveBackBufferPNG(path);
    }
    Rgb centre = pixelAt(200, 200);
    EXPECT_GT(brightness(centre), 100);
}

TEST_F(RenderTest, TubesFollowTheLineAndAreLitFromOutside)
{
    testPoint(-1, -1, -1);
    testPoint(1, 1, 1);
    int a = testPoint(-0.6, 0, 0), b = testPoint(0, 0, 0), c = testPoint(0.6, 0.1, 0);
    testPrimitive(&lineList, PRIM_LINE, {a, b}, {1, 1, 1});
    lineTubeSize = 0.1;
    rebuildDisplay();
    FeedbackCounts one = countFeedback(feedbackOfFrame());
    EXPECT_EQ(one.polygons, 24);  // a strip of 26 vertices
    EXPECT_EQ(one.lines, 0);

    clearTestScene();
    testPoint(-1, -1, -1);
    testPoint(1, 1, 1);
    a = testPoint(-0.6, 0, 0), b = testPoint(0, 0, 0), c = testPoint(0.6, 0.1, 0);
    testPrimitive(&lineList, PRIM_LINE, {a, b, c}, {1, 1, 1});
    rebuildDisplay();
    EXPECT_EQ(countFeedback(feedbackOfFrame()).polygons, 48);  // a joint and a straight piece

    // The magnitude decides the mode: below the epsilon the line is plain.
    lineTubeSize = 1e-16;
    rebuildDisplay();
    FeedbackCounts plain = countFeedback(feedbackOfFrame());
    EXPECT_EQ(plain.polygons, 0);
    EXPECT_EQ(plain.lines, 2);

    // A thick tube seen from the default view point is lit on its outside,
    // also after the faces are flipped.
    lineTubeSize = 0.3;
    for (int flipped : {0, 1}) {
        facesFlipped = flipped;
        drawForCapture();
        Rgb p = pixelAt(200, 200);
        EXPECT_GT(brightness(p), 200) << "flipped " << flipped;
    }
}

TEST_F(RenderTest, MeshesAreLitOnTheVisibleSideBeforeAndAfterFlipping)
{
    testMesh(3, 3, 0, nullptr);
    for (int flips = 0; flips < 3; flips++) {
        drawForCapture();
        Rgb p = pixelAt(200, 200);
        EXPECT_GT(brightness(p), 250) << "after " << flips << " flips";
        onMainMenu(406);  // Flip faces
    }
    EXPECT_EQ(facesFlipped, 1);
    EXPECT_EQ(meshList->normals[0].z, 1);
}

TEST_F(RenderTest, CellColouredMeshShowsItsColours)
{
    Vec3 colours[4] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    testMesh(3, 3, 0, colours);
    lightCount = 1;
    lightPosition[0] = {1.3, -2.4, 2.0};
    lightColor[0] = {1, 1, 1};
    drawForCapture();
    Rgb p = pixelAt(200, 200);
    EXPECT_GT(p.r, 60);
    EXPECT_LT(p.g * 2, p.r);
    EXPECT_LT(p.b * 2, p.r);
}

TEST_F(RenderTest, SampleTubesSpheresAndAxesForTheEye)
{
    // A helix of tubes around a sphere, with the axes cross and labels.
    std::vector<int> helix;
    for (int k = 0; k <= 60; k++) {
        double t = k * 0.2;
        helix.push_back(testPoint(0.8 * cos(t), 0.8 * sin(t), -1 + k / 30.0));
    }
    testPrimitive(&lineList, PRIM_LINE, helix, {1, 0.6, 0.2});
    int c = testPoint(0, 0, 0);
    testScenePoint(c, {0.3, 0.6, 1}, 0.4);
    pointSphereSize = 1.0;
    lineTubeSize = 0.08;
    axesType = AXES_CROSS;
    numericLabels = 1;
    drawForCapture();
    const char *dir = getenv("QX_PICTURE_DIR");
    if (dir) {
        char path[512];
        snprintf(path, sizeof path, "%s/viewer_tubes.png", dir);
        saveBackBufferPNG(path);
    }
    Rgb centre = pixelAt(200, 200);
    EXPECT_GT(brightness(centre), 100);
}

TEST_F(RenderTest, TexturedPolygonsShowTheirTextureUnlessWireFrame)
{
    // A green texture over the whole square, lit by white light.
    unsigned char green[2 * 2 * 3] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
    Texture2D *texture = newTexture(nullptr, GL_RGB, 2, 2, green, 0);
    ASSERT_NE(texture, nullptr);
    textureList = texture;
    sceneMapping = newTextureMapping(MAP_PLANE, nullptr, nullptr, 0, nullptr, 1, 1, texture);
    ASSERT_NE(sceneMapping, nullptr);
    lightCount = 1;
    lightPosition[0] = {1.3, -2.4, 2.0};
    lightColor[0] = {1, 1, 1};
    square({1, 1, 1});
    LinePolyList *node = polygonList;
    node->texCoords = static_cast<Vec3 *>(calloc(node->count, sizeof(Vec3)));
    drawForCapture();
    EXPECT_GE(texture->glName, 0);  // uploaded by the rebuild
    Rgb p = pixelAt(200, 200);
    EXPECT_GT(p.g, 60);
    EXPECT_LT(p.r * 2, p.g);

    // The same picture after a list that left a red material behind.
    {
        LinePolyList *saved = polygonList;
        polygonList = nullptr;
        setMaterial(1, 1, 0, 0);
        int c = testPoint(0.5, 0.5, 0);  // inside the box: the same view
        testScenePoint(c, {1, 0, 0}, 0.2);
        pointSphereSize = 1;
        drawForCapture();
        free(pointList);
        pointList = nullptr;
        pointSphereSize = 0;
        polygonList = saved;
        drawForCapture();
        Rgb again = pixelAt(200, 200);
        EXPECT_EQ(again.r, p.r);
        EXPECT_EQ(again.g, p.g);
        EXPECT_EQ(again.b, p.b);
    }

    // A polygon without coordinates (added after the mapping) is drawn too.
    free(node->texCoords);
    node->texCoords = nullptr;
    drawForCapture();
    EXPECT_GT(pixelAt(200, 200).g, 60);

    wireFrame = 1;
    drawForCapture();
    // Untextured white outlines; the inside shows the background.
    EXPECT_EQ(brightness(pixelAt(200, 200)), 0);

    freeTextureMapping(sceneMapping);
    sceneMapping = nullptr;
    textureList = freeTextures(textureList);
}
