// The main window's callbacks and the popup menu handlers, driven in-process
// on a real window: drags, spins, pending flags, appearance, zoom, flipping,
// clearing and the About report.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/scratch.h"
#include "tests/viewer_fixture.h"

// Each test starts on a 400 x 400 window holding one white 2 x 2 square in the plane z = 0,
// already compiled and drawn once. The modelview, the scene list and the pending flags therefore
// start from a frame that has been served.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startViewerTest();
        // The reshape comes before the first frame so that drags and the About report see 400 x
        // 400. The pixel distances the tests use rest on this: 100 pixels is a quarter of the
        // width.
        onReshape(400, 400);
        int a = testPoint(-1, -1, 0), b = testPoint(1, -1, 0), c = testPoint(1, 1, 0),
            d = testPoint(-1, 1, 0);
        testPrimitive(&polygonList, PRIM_POLYGON, {a, b, c, d}, {1, 1, 1});
        rebuildDisplay();
        displayScene();
    }
    void TearDown() override { clearTestScene(); }

    // GL returns the matrix column by column: m[0..2] is the x column, m[4..6] the y column and
    // m[12..14] the translation.
    static void modelview(double m[16]) { glGetDoublev(GL_MODELVIEW_MATRIX, m); }
};

TEST_F(WindowTest, TrackballDragTurnsThenSpinsByAtMostFourDegrees)
{
    // 206 on the spin menu selects trackball mode.
    onSpinMenu(206);  // Trackball
    EXPECT_EQ(tracking, 1);
    EXPECT_EQ(continuousSpin, 0);
    onEntry(GLUT_ENTERED);
    displayScene();
    EXPECT_EQ(idleWorkPending(), 0) << "no frames while nothing turns";
    onMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 200, 200);
    EXPECT_EQ(idleWorkPending(), 0) << "a press alone turns nothing";
    onMotion(300, 200);
    EXPECT_EQ(idleWorkPending(), 1) << "a drag away from its anchor keeps turning";
    displayScene();
    // A drag from the centre (200, 200) to (300, 200) covers a quarter of the 400 width and gives
    // a turn of pi / 2 about -z. The stored step is capped at MAX_SPIN_STEP, so the release spins
    // at most that much per frame, not pi / 2.
    EXPECT_NEAR(spinAngle, M_PI / 2, 1e-12);
    EXPECT_NEAR(spinAxis.z, -1, 1e-12);
    EXPECT_DOUBLE_EQ(spinStep, MAX_SPIN_STEP);
    onMouse(GLUT_LEFT_BUTTON, GLUT_UP, 300, 200);
    EXPECT_EQ(continuousSpin, 1);
    EXPECT_EQ(idleWorkPending(), 1) << "the spin goes on";
    displayScene();
    // After the release, each displayed frame adds one capped step to the angle.
    EXPECT_NEAR(spinAngle, M_PI / 2 + MAX_SPIN_STEP, 1e-12);

    // A new press stops the spin; a click without motion leaves nothing to
    // spin.
    onMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 120, 80);
    EXPECT_EQ(continuousSpin, 0);
    displayScene();  // the idle callback keeps frames coming while tracking
    onMouse(GLUT_LEFT_BUTTON, GLUT_UP, 120, 80);
    displayScene();
    EXPECT_EQ(spinAngle, 0);
    EXPECT_EQ(spinStep, 0);
    displayScene();
    EXPECT_EQ(spinAngle, 0);
    EXPECT_EQ(idleWorkPending(), 0) << "nothing left to spin";
    onEntry(GLUT_LEFT);

    // Other buttons are ignored.
    onMouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 7, 7);
    // The middle press leaves the anchor at the last left press, 120, so the press was ignored.
    EXPECT_EQ(dragAnchorX, 120);
}

TEST_F(WindowTest, DragTurnsTheModelviewAboutTheBoxCentre)
{
    double before[16], after[16];
    modelview(before);
    // 504 constrains drags to the z axis.
    onRotateMenu(504);  // Z axes rotation
    onMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 0, 100);
    onMotion(100, 100);  // a quarter of the width: a quarter turn
    displayScene();
    EXPECT_NEAR(spinAngle, M_PI / 2, 1e-12);
    modelview(after);
    // A quarter turn about z maps the working matrix's x column onto its y
    // column.
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(after[4 + r], -before[r], 1e-6) << r;
    // Releasing a constrained drag leaves no spin running.
    onMouse(GLUT_LEFT_BUTTON, GLUT_UP, 100, 100);
    EXPECT_EQ(continuousSpin, 0);  // constrained drags stop where they end
}

TEST_F(WindowTest, ZeroSizedWindowMakesNoNaNRotation)
{
    // With no window area, the trackball must still give angle 0 and a finite matrix.
    onReshape(0, 0);
    onSpinMenu(206);
    onMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 10, 10);
    onMotion(50, 70);
    displayScene();
    EXPECT_EQ(spinAngle, 0);
    double m[16];
    modelview(m);
    for (double v : m)
        EXPECT_TRUE(std::isfinite(v));
    // The window is restored to the fixture's size for whatever runs next.
    onReshape(400, 400);
}

TEST_F(WindowTest, SpinMenuStepsAndHalt)
{
    // 202 starts a y-axis spin at pi / 40 and turns the trackball off.
    onSpinMenu(202);
    EXPECT_EQ(spinAxis.y, 1);
    EXPECT_DOUBLE_EQ(spinStep, M_PI / 40);
    EXPECT_EQ(trackballOn, 0);
    // These three picks leave a net step of pi / 80, so the two frames below add 2 * pi / 80 = pi
    // / 40.
    onSpinMenu(204);
    onSpinMenu(204);
    onSpinMenu(205);
    EXPECT_DOUBLE_EQ(spinStep, M_PI / 80);
    EXPECT_EQ(continuousSpin, 1);
    displayScene();
    displayScene();
    EXPECT_DOUBLE_EQ(spinAngle, M_PI / 40);
    // 207 halts: the angle returns to zero and tracking ends.
    onSpinMenu(207);
    EXPECT_EQ(spinAngle, 0);
    EXPECT_EQ(tracking, 0);
    onSpinMenu(201);  // a new axis spin starts again at pi / 40
    EXPECT_DOUBLE_EQ(spinStep, M_PI / 40);
}

TEST_F(WindowTest, PendingFlagsAreServedOnceInOrder)
{
    double base[16], m[16];
    // The first frame serves a reset with no translation, so base is the plain reset modelview.
    resetPending = 1;
    displayScene();
    modelview(base);
    zoomTranslation = {0.5, 0, 0};
    resetPending = 1;
    rebuildListPending = 1;
    int oldList = sceneDisplayList;
    // One frame serves both flags: the reset applies zoomTranslation and the list is compiled
    // again.
    displayScene();
    EXPECT_EQ(resetPending, 0);
    EXPECT_EQ(rebuildListPending, 0);
    EXPECT_NE(sceneDisplayList, oldList);  // recompiled under a new id
    modelview(m);
    // The translation moved the origin by base * (0.5, 0, 0).
    for (int r = 0; r < 3; r++)
        EXPECT_NEAR(m[12 + r], base[12 + r] + 0.5 * base[r], 1e-6);
    displayScene();
    modelview(base);
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(base[i], m[i], 1e-12);  // nothing pending: unchanged
}

TEST_F(WindowTest, AppearanceMenuRulesAndRecompile)
{
    // Each row gives a menu value and the four flags expected after it. Every row starts from the
    // state the previous row left, so the order of rows matters.
    struct Step {
        int value;
        int smooth, wire, outlines, black;
    } steps[] = {
        {305, 0, 0, 1, 1},  // outlines on
        {303, 0, 1, 0, 1},  // wire frame turns them off
        {305, 0, 1, 0, 1},  // no outlines in wire frame
        {301, 1, 0, 0, 1},  // smooth leaves wire frame
        {304, 1, 0, 0, 0},  // grey background
        {302, 0, 0, 0, 0}, {304, 0, 0, 0, 1},
    };
    for (const Step &s : steps) {
        // The flag is cleared before each pick, so each value must ask for a recompile on its own.
        rebuildListPending = 0;
        onAppearanceMenu(s.value);
        EXPECT_EQ(rebuildListPending, 1) << s.value;
        EXPECT_EQ(smoothShading, s.smooth) << s.value;
        EXPECT_EQ(wireFrame, s.wire) << s.value;
        EXPECT_EQ(polygonOutlines, s.outlines) << s.value;
        EXPECT_EQ(blackBackground, s.black) << s.value;
    }
    // The last row left the background black; 304 switches it to grey, which reads 204 in red at
    // the corner.
    onAppearanceMenu(304);
    renderFrameForCapture();
    Rgb corner = pixelAt(2, 2);
    EXPECT_NEAR(corner.r, 204, 1);
}

TEST_F(WindowTest, ZoomOutAndInAndTheViewReset)
{
    // 408 zooms out to 1.5. With the default view point (1.3, -2.4, 2), the translation is (-0.65,
    // 1.2, -1.0).
    onMainMenu(408);
    EXPECT_DOUBLE_EQ(zoomFactor, 1.5);
    EXPECT_EQ(resetPending, 1);
    // The eye moves outwards: translation = ViewPoint - 1.5 ViewPoint.
    EXPECT_NEAR(zoomTranslation.x, -0.5 * 1.3, 1e-9);
    EXPECT_NEAR(zoomTranslation.y, 0.5 * 2.4, 1e-9);
    EXPECT_NEAR(zoomTranslation.z, -0.5 * 2.0, 1e-9);
    // 407 zooms back in. The factor is compared within 1e-15, not exactly, to allow for rounding
    // over the round trip.
    onMainMenu(407);
    EXPECT_NEAR(zoomFactor, 1.0, 1e-15);
    EXPECT_NEAR(zoomTranslation.x, 0, 1e-9);

    // A running spin, box axes and a grey background give the reset (405) something to undo.
    onSpinMenu(203);
    displayScene();
    axesType = AXES_BOX;
    blackBackground = 0;
    onMainMenu(405);
    EXPECT_EQ(tracking, 0);
    EXPECT_EQ(continuousSpin, 0);
    EXPECT_EQ(spinAngle, 0);
    EXPECT_EQ(axesType, AXES_NONE);
    EXPECT_EQ(blackBackground, 1);
    EXPECT_EQ(applyOncePending, 1);
    displayScene();
    EXPECT_EQ(applyOncePending, 0);
}

TEST_F(WindowTest, FlipFacesTurnsTrianglesTwiceBack)
{
    // The triangle goes in front of the fixture's square, which is then reached through next.
    int a = testPoint(0, 0, 1), b = testPoint(1, 0, 1), c = testPoint(0, 1, 1);
    LinePolyList *t = testPrimitive(&polygonList, PRIM_POLYGON, {a, b, c}, {1, 1, 1});
    LinePolyList *quad = polygonList->next;
    int quadFirst = quad->indices[0];
    onMainMenu(406);
    // Flipping reverses a triangle's corners, so a, b, c becomes c, b, a; a second flip restores
    // them.
    EXPECT_EQ(t->indices[0], c);
    EXPECT_EQ(t->indices[2], a);
    EXPECT_EQ(quad->indices[0], quadFirst);  // only triangles turn
    EXPECT_EQ(facesFlipped, 1);
    EXPECT_EQ(rebuildListPending, 1);
    onMainMenu(406);
    EXPECT_EQ(t->indices[0], a);
    EXPECT_EQ(facesFlipped, 0);
}

// Runs the About report with the standard output in a file.
static std::string aboutReport()
{
    // If the scratch directory cannot be made, the report is empty, and the About test's checks
    // fail instead of writing elsewhere.
    ScratchDir dir("qxabout");
    if (dir.path.empty())
        return "";
    std::string path = dir / "about.txt";
    // Flushing here keeps earlier buffered output out of the file. The flush after the pick pushes
    // the report into the file before descriptor 1 is put back.
    fflush(stdout);
    // The saved duplicate is what standard output is restored to afterwards.
    int saved = dup(1);
    FILE *f = fopen(path.c_str(), "w");
    dup2(fileno(f), 1);
    // 404 prints the About report to standard output.
    onMainMenu(404);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(f);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WindowTest, AboutReportOfASceneAndOfAnEmptyOne)
{
    std::string report = aboutReport();
    // rfind with position 0 matches only at the start, so the report must begin with these lines.
    EXPECT_EQ(report.rfind("Quorvex  Version 2.2\nfor Linux\ncompiled at ", 0), 0u);
    EXPECT_NE(report.find("OpenGL:\n\t"), std::string::npos);
    EXPECT_NE(report.find("File write     : dravik*.*\n"), std::string::npos);
    EXPECT_NE(report.find("Screen         : 400 x 400\n"), std::string::npos);
    EXPECT_NE(report.find("Compiled obj   : "), std::string::npos);
    // The fixture's square contributes exactly four unique points.
    EXPECT_NE(report.find("Unique Points  : 4 of "), std::string::npos);
    EXPECT_NE(report.find("Polygon number : 1\nLine number    : 0\nPoint number   : 0\n"
                          "Mesh number    : 0\nTexture number : 0\n"
                          "Polygon shading: Flat\nWire frame     : Off\n"
                          "Poly Outlines  : Off\nTracking mode  : Off\n"
                          "Light sources  :\n"
                          "\t Light[[1]] -> {{1.85198, -1.79677, 1.44622},RGBColor[1, 0, 0]}\n"),
              std::string::npos)
        << report;

    // For the empty case, the scene is cleared, the lights removed and the list id forced to -1,
    // so the compiled-object and point lines must be missing.
    clearTestScene();
    lightCount = 0;
    rebuildDisplay();
    sceneDisplayList = -1;
    report = aboutReport();
    EXPECT_EQ(report.find("Compiled obj"), std::string::npos);
    EXPECT_EQ(report.find("Unique Points"), std::string::npos);
    size_t tail = report.find("Light sources  :\n");
    ASSERT_NE(tail, std::string::npos);
    // With no lights, nothing follows the light header: it ends the report.
    EXPECT_EQ(tail + strlen("Light sources  :\n"), report.size());
}

TEST_F(WindowTest, ClearWindowResetsViewAndAppearance)
{
    onSpinMenu(201);
    axesType = AXES_CROSS;
    facesFlipped = 1;
    BoxRatios = {2, 1, 1};
    blackBackground = 0;
    // 409 clears the window: the scene, the view state and the appearance settings.
    onMainMenu(409);
    EXPECT_EQ(PointPool, nullptr);
    EXPECT_EQ(polygonList, nullptr);
    EXPECT_EQ(sceneDisplayList, -1);  // nothing left to compile
    EXPECT_EQ(tracking, 0);
    EXPECT_EQ(continuousSpin, 0);
    EXPECT_EQ(facesFlipped, 0);
    EXPECT_EQ(axesType, AXES_NONE);
    EXPECT_EQ(lightCount, 0);
    EXPECT_EQ(BoxRatios.x, 1);
    EXPECT_EQ(blackBackground, 1);
    EXPECT_EQ(resetPending, 1);
    // The frame after clearing shows only the black background.
    renderFrameForCapture();
    Rgb p = pixelAt(200, 200);
    EXPECT_EQ(p.r + p.g + p.b, 0);
}

TEST_F(WindowTest, EntryCallbackTracksThePointer)
{
    onEntry(GLUT_LEFT);
    EXPECT_EQ(pointerInside, 0);
    onEntry(GLUT_ENTERED);
    EXPECT_EQ(pointerInside, 1);
    // The entry callback leaves the main window as the current one.
    EXPECT_EQ(glutGetWindow(), mainWindow);
}
