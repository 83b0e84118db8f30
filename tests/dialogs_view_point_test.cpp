// The View Point Control dialog in process, on a real window: opened from the
// menu handler and driven through the widget layer's events at the widgets'
// places, with the globals, the scene and the files checked afterwards.
#include <gtest/gtest.h>
#include <math.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "formats/formats.h"
#include "link/link.h"
#include "tests/dialog_fixture.h"
#include "tests/pictures_support.h"
#include "tests/readers_fixture.h"
#include "viewer/dialogs/view_point_dialog.h"

namespace {

// What a person types reaches the dialogs' fixed fields cut to fit.
TEST(DialogText, CopiedIntoAFieldCutToItsSize)
{
    std::string typed(MUI_TEXTBOX_MAX, 'x');
    struct Case {
        size_t size;
        const char *text;
        int fits;
        size_t length;
    } cases[] = {
        {128, typed.c_str(), 0, 127},
        {256, typed.c_str(), 1, 200},
        {5, "None", 1, 4},
        {4, "None", 0, 3},
        {1, "None", 0, 0},
        {8, nullptr, 1, 0},
    };
    for (const Case &c : cases) {
        char field[300];
        memset(field, '#', sizeof field);
        EXPECT_EQ(copyBoxText(field, c.size, c.text), c.fits) << c.size;
        EXPECT_EQ(strlen(field), c.length) << c.size;
        EXPECT_EQ(field[c.size], '#') << "nothing written past the field of " << c.size;
    }
}

class ViewPointDialogTest : public ::testing::Test {
protected:
    ViewPointDialog *d = nullptr;

    void SetUp() override
    {
        startViewerTest();
        strcpy(exportPrefix, "dravik");
        mathLinkMode = 0;
    }
    void TearDown() override
    {
        if (viewPointDialog) {
            glutDestroyWindow(viewPointDialog->window);
            free(viewPointDialog);
            viewPointDialog = nullptr;
        }
        dialogRecordAllocator = calloc;
        freeScene();
        pump();
    }
    void open()
    {
        onMainMenu(401);
        pump();
        d = viewPointDialog;
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(glutGetWindow(), d->window);
    }
    void click(int x, int y) { clickList(d->uiList, x, y); }
    // Clicks the box at its height, empties it, types the text and Return.
    void enter(int boxY, const std::string &text, bool pressReturn = true)
    {
        click(200, boxY + 10);
        muiKeyEvent(d->uiList, 21);
        for (char c : text)
            muiKeyEvent(d->uiList, static_cast<unsigned char>(c));
        if (pressReturn)
            muiKeyEvent(d->uiList, '\r');
    }
    void drag(int x0, int y0, int x1, int y1)
    {
        muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_DOWN, x0, y0);
        muiMotionEvent(d->uiList, x1, y1);
        muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_UP, x1, y1);
    }
    void apply() { click(55, 20); }
};

enum { PREFIX_Y = 460, SCRIPT_Y = 430, DXF_Y = 400, VIEW_Y = 370, RATIOS_Y = 340 };

TEST_F(ViewPointDialogTest, OpeningShowsTheGlobalsAndSlidersEditACopyUntilApply)
{
    long compiles = sceneListCompiles;
    open();
    EXPECT_NEAR(d->r, 3.38378, 1e-5);
    EXPECT_NEAR(d->theta, 0.938431, 1e-6);
    EXPECT_NEAR(d->phi, 5.20881, 1e-5);  // atan2 gives -1.07437, brought into 0..2 pi
    EXPECT_NEAR(muiGetHSVal(d->distanceSlider), 0.397297, 1e-6);
    EXPECT_NEAR(muiGetVSVal(d->thetaSlider), 0.701288, 1e-6);
    EXPECT_NEAR(muiGetHSVal(d->phiSlider), 0.829008, 1e-6);
    EXPECT_STREQ(muiGetTBString(d->viewPointBox), "{1.3, -2.4, 2}");
    EXPECT_STREQ(muiGetTBString(d->boxRatiosBox), "{1, 1, 1}");
    EXPECT_STREQ(muiGetTBString(d->prefixBox), "dravik");
    EXPECT_STREQ(muiGetTBString(d->scriptBox), "None");
    EXPECT_STREQ(muiGetTBString(d->dxfBox), "None");
    EXPECT_EQ(muiGetVSVal(d->boxZSlider), 1.0f);
    EXPECT_NE(d->quitButton, nullptr);

    // The r slider dragged to its left end, phi to its middle: the copy and
    // its text follow, the globals and the scene list stay.
    drag(150, 55, -100, 55);
    EXPECT_DOUBLE_EQ(d->r, 1.0);
    drag(150, 80, 140, 80);
    EXPECT_NEAR(d->phi, PI, 1e-6);
    drag(350, 290, 350, 195);  // z ratio
    EXPECT_NEAR(d->boxRatios.z, 0.5, 1e-6);
    // The preview's draw derives the point; it runs here directly, since when
    // the server first exposes the subwindow depends on the machine's load.
    pump();
    glutSetWindow(d->preview);
    drawViewPointPreview();
    glutSetWindow(d->window);
    EXPECT_NEAR(d->viewPoint.x, -sin(0.938431), 1e-5) << "the preview drew the new point";
    EXPECT_STREQ(muiGetTBString(d->boxRatiosBox), "{1, 1, 0.5}");
    EXPECT_EQ(ViewPoint.x, 1.3);
    EXPECT_EQ(BoxRatios.z, 1.0);
    EXPECT_EQ(sceneListCompiles, compiles) << "opening and dragging compile nothing";

    testPoint(0, 0, 0);  // something to compile
    apply();
    EXPECT_NEAR(ViewPoint.x, -sin(0.938431), 1e-5);
    EXPECT_NEAR(ViewPoint.y, 0, 1e-6);
    EXPECT_NEAR(ViewPoint.z, cos(0.938431), 1e-5);
    EXPECT_NEAR(BoxRatios.z, 0.5, 1e-6);
    EXPECT_EQ(glutGetWindow(), d->window);
    EXPECT_EQ(resetPending, 1);
    // The rebuilt scene's list is compiled once its first frame is drawn.
    EXPECT_EQ(sceneListCompiles, compiles) << "not before the first frame";
    glutSetWindow(mainWindow);
    displayScene();
    EXPECT_EQ(sceneListCompiles, compiles + 1);
    EXPECT_EQ(sceneListDeferred, 0);

    // Reopening drops edits that were not applied.
    drag(150, 55, 240, 55);
    onMainMenu(401);
    EXPECT_NEAR(d->r, 1.0, 1e-12);
}

TEST_F(ViewPointDialogTest, TypedViewPointsAreReadOrRefusedWithAMessage)
{
    open();
    struct Case {
        const char *typed;
        bool taken;
        double r, theta, phi;
        const char *shown;
    } cases[] = {
        {"{1, 1, 1}", true, 1.73205, 0.955317, PI / 4, "{1, 1, 1}"},
        {"1 1 1", true, 1.73205, 0.955317, PI / 4, "{1, 1, 1}"},
        {"[1, 1, 1] and more", true, 1.73205, 0.955317, PI / 4, "{1, 1, 1}"},
        {"{0, 0, 2}", true, 2, 4.4721e-5, 0, "{8.94427e-05, 0, 2}"},
        {"{0, -3, 0}", true, 3, PI / 2, 1.5 * PI, "{-5.51091e-16, -3, 1.83697e-16}"},
        {"{1, 1}", false, 0, 0, 0, nullptr},
        {"{a, b, c}", false, 0, 0, 0, nullptr},
        {"{nan, 1, 1}", false, 0, 0, 0, nullptr},
        {"{1, inf, 1}", false, 0, 0, 0, nullptr},
        {"{1e999, 0, 0}", false, 0, 0, 0, nullptr},
        {"{1e200, 0, 0}", false, 0, 0, 0, nullptr},  // its distance is no number
        {"{0, 0, 0}", false, 0, 0, 0, nullptr},
        {"{2e18, 0, 0}", false, 0, 0, 0, nullptr},  // beyond what the drawing holds
        {"", false, 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        loadViewPointDialogFromGlobals();
        double r = d->r, theta = d->theta, phi = d->phi;
        float slider = muiGetHSVal(d->distanceSlider);
        testing::internal::CaptureStderr();
        enter(VIEW_Y, c.typed);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.taken) {
            EXPECT_NEAR(d->r, c.r, 1e-5) << c.typed;
            EXPECT_NEAR(d->theta, c.theta, 1e-6) << c.typed;
            EXPECT_NEAR(d->phi, c.phi, 1e-6) << c.typed;
            EXPECT_NEAR(muiGetHSVal(d->distanceSlider), (float)((c.r - 1) / 6), 1e-6) << c.typed;
            EXPECT_NEAR(muiGetVSVal(d->thetaSlider), (float)(1 - c.theta / PI), 1e-6) << c.typed;
            EXPECT_NEAR(muiGetHSVal(d->phiSlider), (float)(c.phi / (2 * PI)), 1e-6) << c.typed;
            EXPECT_STREQ(muiGetTBString(d->viewPointBox), c.shown);
            EXPECT_EQ(err, "") << c.typed;
        } else {
            EXPECT_EQ(d->r, r) << c.typed;
            EXPECT_EQ(d->theta, theta) << c.typed;
            EXPECT_EQ(d->phi, phi) << c.typed;
            EXPECT_EQ(muiGetHSVal(d->distanceSlider), slider) << c.typed;
            EXPECT_STREQ(muiGetTBString(d->viewPointBox), c.typed) << "kept as typed";
            EXPECT_NE(err.find("View Point Control: "), std::string::npos) << c.typed;
        }
    }
    // The sliders for {1, 1, 1}, as floats.
    enter(VIEW_Y, "{1, 1, 1}");
    EXPECT_NEAR(muiGetHSVal(d->distanceSlider), 0.122008, 1e-6);
    EXPECT_NEAR(muiGetVSVal(d->thetaSlider), 0.695913, 1e-6);
    EXPECT_EQ(muiGetHSVal(d->phiSlider), 0.125f);
    // Without Return nothing is read.
    enter(VIEW_Y, "{2, 2, 2}", false);
    EXPECT_NEAR(d->r, 1.73205, 1e-5);
}

TEST_F(ViewPointDialogTest, SliderEndsGiveTheirRangesEnds)
{
    open();
    struct Case {
        int x0, y0, x1, y1;
        double ViewPointDialog::*field;
        double value;
    } cases[] = {
        {150, 55, -500, 55, &ViewPointDialog::r, 1},
        {150, 55, 900, 55, &ViewPointDialog::r, 7},
        {150, 80, -500, 80, &ViewPointDialog::phi, 0},
        {150, 80, 900, 80, &ViewPointDialog::phi, 2 * PI},
        {255, 150, 255, 900, &ViewPointDialog::theta, PI * static_cast<double>(1e-9f)},  // top: +z
        {255, 150, 255, -900, &ViewPointDialog::theta, PI},
    };
    for (const Case &c : cases) {
        drag(c.x0, c.y0, c.x1, c.y1);
        EXPECT_DOUBLE_EQ(d->*c.field, c.value) << c.x1 << ", " << c.y1;
    }
    // A view point farther than 7 puts the r thumb at the right end until
    // it is moved, and moving it brings r into 1 to 7.
    ViewPoint = {0, 10, 0};
    loadViewPointDialogFromGlobals();
    EXPECT_EQ(muiGetHSVal(d->distanceSlider), 1.0f);
    EXPECT_DOUBLE_EQ(d->r, 10);
    drag(235, 55, 200, 55);
    EXPECT_LT(d->r, 7);
}

TEST_F(ViewPointDialogTest, BoxRatiosFromZeroToOneAreTakenOthersDroppedWithAMessage)
{
    open();
    testing::internal::CaptureStderr();
    enter(RATIOS_Y, "{2, 0.5, -1}");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d->boxRatios.x, 1);
    EXPECT_EQ(d->boxRatios.y, 0.5);
    EXPECT_EQ(d->boxRatios.z, 1);
    EXPECT_STREQ(muiGetTBString(d->boxRatiosBox), "{1, 0.5, 1}");
    EXPECT_EQ(muiGetVSVal(d->boxYSlider), 0.5f);
    EXPECT_NE(err.find("box ratio 2 "), std::string::npos) << err;
    EXPECT_NE(err.find("box ratio -1 "), std::string::npos) << err;

    // 0 flattens the box along its axis, as the slider's bottom does.
    enter(RATIOS_Y, "[0 1 0.25]");
    EXPECT_EQ(d->boxRatios.x, 0);
    EXPECT_EQ(d->boxRatios.z, 0.25);
    testing::internal::CaptureStderr();
    enter(RATIOS_Y, "{nan, 0.5, 0.5}");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d->boxRatios.z, 0.25);
    EXPECT_STREQ(muiGetTBString(d->boxRatiosBox), "{nan, 0.5, 0.5}");
    EXPECT_NE(err.find("three numbers"), std::string::npos) << err;
    EXPECT_EQ(BoxRatios.x, 1) << "nothing applied yet";
}

TEST_F(ViewPointDialogTest, ApplySetsThePrefixOfTheFilesMenuAndAddsNamedFiles)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    open();
    // A long prefix stops at the box's 200 characters.
    enter(PREFIX_Y, std::string(250, 'p'), false);
    apply();
    EXPECT_EQ(std::string(exportPrefix), std::string(200, 'p'));

    enter(PREFIX_Y, dir.path + "/mine", false);
    enter(SCRIPT_Y, QX_EXAMPLES_DIR "/surface.3s", false);
    enter(DXF_Y, QX_EXAMPLES_DIR "/cube.dxf", false);
    long compiles = sceneListCompiles;
    apply();
    EXPECT_EQ(std::string(exportPrefix), dir.path + "/mine");
    long polygons = countList(polygonList);
    EXPECT_GT(polygons, 0);
    EXPECT_STREQ(muiGetTBString(d->scriptBox), "None");
    EXPECT_STREQ(muiGetTBString(d->dxfBox), "None");
    glutSetWindow(mainWindow);
    displayScene();
    EXPECT_EQ(sceneListCompiles, compiles + 1);

    glutSetWindow(mainWindow);
    onFilesMenu(107);  // "Save OFF file"
    struct stat st;
    EXPECT_EQ(stat((dir.path + "/mine.off").c_str(), &st), 0);

    // Files that cannot be read leave the scene as it was and say so; the
    // boxes read "None" again. "none" in lower case is a file name.
    open();
    enter(SCRIPT_Y, dir.path + "/missing.3s", false);
    enter(DXF_Y, "none", false);
    Vec3 keptView = ViewPoint;
    testing::internal::CaptureStderr();
    apply();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countList(polygonList), polygons);
    EXPECT_NE(err.find("Quorvex: View Point Control: cannot read the 3Script file " + dir.path +
                       "/missing.3s: No such file or directory; the scene is unchanged\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Quorvex: View Point Control: cannot read the DXF file none: No such file "
                       "or directory; the scene is unchanged\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(muiGetTBString(d->scriptBox), "None");
    EXPECT_STREQ(muiGetTBString(d->dxfBox), "None");
    EXPECT_NEAR(ViewPoint.x, keptView.x, 1e-12);
}

// The load fields refuse what is not a regular file, with the reason, and
// leave the scene as it was: a pipe with no writer would hold the window.
TEST_F(ViewPointDialogTest, LoadFieldsRefuseWhatIsNoRegularFile)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string fifo = dir / "pipe", missing = dir / "missing";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path, reason;
    } inputs[] = {{dir.path, "is a directory"},
                  {fifo, "is not a regular file"},
                  {"/dev/zero", "is not a regular file"},
                  {missing, "No such file or directory"}};
    long polygons = countList(polygonList);
    for (const auto &input : inputs) {
        for (const auto &field :
             {std::make_pair(SCRIPT_Y, "3Script"), std::make_pair(DXF_Y, "DXF")}) {
            SCOPED_TRACE(std::string(field.second) + " " + input.path);
            open();
            enter(field.first, input.path, false);
            testing::internal::CaptureStderr();
            apply();
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, "Quorvex: View Point Control: cannot read the " +
                               std::string(field.second) + " file " + input.path + ": " +
                               input.reason + "; the scene is unchanged\n");
            EXPECT_EQ(countList(polygonList), polygons);
        }
    }
}

// A file that is opened but cannot be read, here for want of the memory to
// read it into, is told of as such, and the scene stays as it was.
TEST_F(ViewPointDialogTest, AFileOpenedButNotReadSaysWhy)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator ends the program instead of failing";
#endif
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    // A terabyte that takes no room on the disk, read in one piece: the
    // reader's buffer cannot be had under the limit below.
    std::string big = dir / "big.3s";
    FILE *f = fopen(big.c_str(), "w");
    ASSERT_TRUE(f);
    int sized = ftruncate(fileno(f), static_cast<off_t>(1) << 40);
    ASSERT_EQ(fclose(f), 0);
    if (sized != 0)
        GTEST_SKIP() << "the scratch folder's file system takes no sparse file of 1 TB";
    std::string status = readFile("/proc/self/status");
    size_t at = status.find("VmSize:");
    ASSERT_NE(at, std::string::npos);
    long long size = atoll(status.c_str() + at + 7) * 1024;
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const struct rlimit tight = {static_cast<rlim_t>(size + (1LL << 30)), old.rlim_max};

    long polygons = countList(polygonList);
    for (const auto &field : {std::make_pair(SCRIPT_Y, "3Script"), std::make_pair(DXF_Y, "DXF")}) {
        SCOPED_TRACE(field.second);
        open();
        enter(field.first, big, false);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        const size_t chunk = textReadChunk;
        textReadChunk = static_cast<size_t>(1) << 40;
        testing::internal::CaptureStderr();
        apply();
        std::string err = testing::internal::GetCapturedStderr();
        textReadChunk = chunk;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
        EXPECT_EQ(err, "Quorvex: View Point Control: cannot read the " + std::string(field.second) +
                           " file " + big + ": out of memory to read it; the scene is unchanged\n");
        EXPECT_EQ(countList(polygonList), polygons);
        EXPECT_STREQ(muiGetTBString(d->scriptBox), "None");
        EXPECT_STREQ(muiGetTBString(d->dxfBox), "None");
    }
}

TEST_F(ViewPointDialogTest, ADialogThatCannotBeMadeIsNotOpened)
{
    dialogRecordAllocator = noMemory;
    testing::internal::CaptureStderr();
    onMainMenu(401);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(viewPointDialog, nullptr);
    EXPECT_EQ(glutGetWindow(), mainWindow);
    EXPECT_NE(err.find("View Point Control"), std::string::npos);
    dialogRecordAllocator = calloc;
    open();
}

TEST_F(ViewPointDialogTest, KeepsItsSizeAndHasNoQuitInLinkMode)
{
    mathLinkMode = 1;
    open();
    EXPECT_EQ(d->quitButton, nullptr);
    EXPECT_EQ(muiHitTest(d->uiList, 300, 20), nullptr);
    EXPECT_NE(muiHitTest(d->uiList, 150, 20), nullptr) << "Hide";
    glutReshapeWindow(500, 600);
    for (int i = 0; i < 20; i++) {
        pump();
        usleep(20000);
    }
    glutSetWindow(d->window);
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 380);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 500);
}

}  // namespace
