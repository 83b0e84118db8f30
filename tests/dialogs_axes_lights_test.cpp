// The Axis Editor and the Light Control dialog in-process, on real windows:
// opened through the main menu's handler, driven with synthetic pointer and
// key events through the widget layer, and read back from their records, the
// globals and the windows' pictures.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <string>

#include "link/link.h"
#include "tests/dialog_fixture.h"
#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/light_dialog.h"

namespace {

// A point of the list's window where the layer finds the object, or false.
bool findObject(int list, muiObject *object, int *x, int *y, int width = 400, int height = 550)
{
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++)
            if (muiHitTest(list, i, j) == object) {
                // The middle of the object's run of pixels on this row.
                int k = i;
                while (k + 1 < width && muiHitTest(list, k + 1, j) == object)
                    k++;
                *x = (i + k) / 2;
                *y = j + 2;
                return true;
            }
    return false;
}

// The object's vertical extent at column x.
void objectRows(int list, muiObject *object, int x, int *bottom, int *top)
{
    *bottom = -1;
    *top = -1;
    for (int j = 0; j < 600; j++)
        if (muiHitTest(list, x, j) == object) {
            if (*bottom < 0)
                *bottom = j;
            *top = j;
        }
}

void press(int list, muiObject *object)
{
    int x, y;
    ASSERT_TRUE(findObject(list, object, &x, &y));
    clickList(list, x, y);
}

// Focuses the box, replaces its text and types Return.
void typeInto(int list, muiObject *box, const std::string &text)
{
    press(list, box);
    muiSetTBString(box, text.c_str());
    muiKeyEvent(list, '\r');
}

void release(muiObject *slider, MuiCallback callback, float value, bool horizontal)
{
    if (horizontal)
        muiSetHSValue(slider, value);
    else
        muiSetVSValue(slider, value);
    callback(slider, MUI_SLIDER_RELEASE);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startViewerTest();
        mathLinkMode = 0;
        onReshape(400, 400);
        // A scene box from (-1, 0, 2) to (3, 4, 2): flat along z.
        int a = testPoint(-1, 0, 2), b = testPoint(3, 0, 2), c = testPoint(3, 4, 2),
            d = testPoint(-1, 4, 2);
        testPrimitive(&polygonList, PRIM_POLYGON, {a, b, c, d}, {1, 1, 1});
        rebuildDisplay();
        displayScene();
    }
    void TearDown() override
    {
        dialogRecordAllocator = calloc;
        clearTestScene();
    }

    LightDialog *openLights()
    {
        onMainMenu(402);
        pump();
        return lightDialog;
    }
    AxisDialog *openAxes()
    {
        onMainMenu(403);
        pump();
        return axisDialog;
    }

    // Picks line k of the light list (k = -1: the strip above the first line).
    void pickLine(LightDialog *d, int k, int button = GLUT_LEFT_BUTTON)
    {
        int x, y, bottom, top;
        ASSERT_TRUE(findObject(d->uiList, d->lightList, &x, &y));
        objectRows(d->uiList, d->lightList, x, &bottom, &top);
        int lineY = k < 0 ? top - 2 : top - 5 - MUI_TEXTLIST_LINE_HEIGHT * k - 8;
        clickList(d->uiList, x, lineY, button);
    }
};

void expectVec(Vec3 v, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// --- Light Control -------------------------------------------------------

TEST_F(DialogTest, LightsOpenOverNoLightsThenNewLightLeavesTheAxis)
{
    lightCount = 0;
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 0);
    EXPECT_STREQ(d->positionBuffer, "");
    EXPECT_STREQ(d->colorBuffer, "");
    for (muiObject *s : {d->distanceSlider, d->thetaSlider, d->phiSlider, d->redSlider,
                         d->greenSlider, d->blueSlider})
        EXPECT_FALSE(muiGetEnable(s));
    for (muiObject *s : {d->redSlider, d->greenSlider, d->blueSlider})
        EXPECT_EQ(muiGetVSVal(s), 0.0f);

    press(d->uiList, d->newLightButton);
    ASSERT_EQ(d->count, 1);
    EXPECT_STREQ(d->listStrings[0], "  Light[[1]]");
    EXPECT_EQ(d->listStrings[1], nullptr);
    EXPECT_STREQ(d->positionBuffer, "{6.7082e-05, 0, 1.5}");
    EXPECT_STREQ(muiGetTBString(d->positionText), "{6.7082e-05, 0, 1.5}");
    EXPECT_STREQ(d->colorBuffer, "[1, 1, 1]");
    EXPECT_NEAR(muiGetHSVal(d->distanceSlider), 0.0625, 1e-6);
    EXPECT_EQ(muiGetHSVal(d->phiSlider), 0.0f);
    for (muiObject *s : {d->distanceSlider, d->thetaSlider, d->phiSlider, d->redSlider})
        EXPECT_TRUE(muiGetEnable(s));

    // The second light is appended at exactly (0, 0, 1.5) and the first stays
    // selected; an eighth light is the last.
    press(d->uiList, d->newLightButton);
    ASSERT_EQ(d->count, 2);
    expectVec(d->positions[1], 0, 0, 1.5, 0);
    EXPECT_EQ(d->selected, 0);
    for (int i = 0; i < 10; i++)
        addLight(nullptr, MUI_BUTTON_PRESS);
    EXPECT_EQ(d->count, MAX_LIGHTS);
    EXPECT_STREQ(d->listStrings[7], "  Light[[8]]");
    EXPECT_EQ(d->listStrings[8], nullptr);
}

TEST_F(DialogTest, LightsDeleteTheLastAndSelectTheFirst)
{
    LightDialog *d = openLights();  // the fixture's three lights
    ASSERT_TRUE(d);
    ASSERT_EQ(d->count, 3);
    pickLine(d, 1);
    EXPECT_EQ(d->selected, 1);
    press(d->uiList, d->deleteLightButton);
    EXPECT_EQ(d->count, 2);
    EXPECT_EQ(d->selected, 0);
    EXPECT_EQ(d->listStrings[2], nullptr);
    deleteLastLight(nullptr, MUI_BUTTON_PRESS);
    deleteLastLight(nullptr, MUI_BUTTON_PRESS);
    deleteLastLight(nullptr, MUI_BUTTON_PRESS);
    EXPECT_EQ(d->count, 0);
    EXPECT_EQ(lightCount, 3) << "the globals change only at Apply";
}

// Typed positions and colours: the accepted ones go through the spherical
// coordinates, the refused ones change nothing, keep the text as typed and
// say so on standard error.
TEST_F(DialogTest, LightsTypedNumbers)
{
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    struct Case {
        const char *text;
        bool colour;
        bool accepted;
    } cases[] = {
        {"{1, 1, 1}", false, true},
        {"1 1 1", false, true},
        {"[1, 1, 1]", false, true},
        {"{1, 1}", false, false},
        {"{nan, 1, 1}", false, false},
        {"{1, inf, 1}", false, false},
        {"{1e999, 0, 0}", false, false},
        {"{1e39, 0, 1}", false, false},
        {"{0, -1e300, 0}", false, false},
        {"RGBColor[1, 0, 0]", true, false},
        {"[1, 0, 0]", true, true},
        {"2, 0, 0", true, true},
        {"1 0", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        loadLightDialogFromGlobals();
        Vec3 before = c.colour ? d->colors[0] : d->positions[0];
        testing::internal::CaptureStderr();
        typeInto(d->uiList, c.colour ? d->colorText : d->positionText, c.text);
        std::string said = testing::internal::GetCapturedStderr();
        Vec3 after = c.colour ? d->colors[0] : d->positions[0];
        if (!c.accepted) {
            expectVec(after, before.x, before.y, before.z, 0);
            EXPECT_STREQ(muiGetTBString(c.colour ? d->colorText : d->positionText), c.text);
            EXPECT_NE(said.find("Light Control"), std::string::npos);
            continue;
        }
        EXPECT_EQ(said, "");
        if (c.colour) {
            const char *shown = c.text[0] == '2' ? "[2, 0, 0]" : "[1, 0, 0]";
            EXPECT_STREQ(d->colorBuffer, shown);
            EXPECT_EQ(muiGetVSVal(d->redSlider), 1.0f);  // 2 shows at the top
            EXPECT_EQ(muiGetVSVal(d->greenSlider), 0.0f);
        } else {
            EXPECT_NEAR(d->r, 1.7320508, 1e-7);
            EXPECT_NEAR(d->theta, 0.9553166, 1e-7);
            EXPECT_NEAR(d->phi, PI / 4, 1e-12);
            EXPECT_NEAR(muiGetHSVal(d->distanceSlider), 0.0915, 1e-4);
            EXPECT_NEAR(muiGetVSVal(d->thetaSlider), 0.6959, 1e-4);
            EXPECT_NEAR(muiGetHSVal(d->phiSlider), 0.125, 1e-6);
            EXPECT_STREQ(d->positionBuffer, "{1, 1, 1}");
        }
    }
}

TEST_F(DialogTest, LightsSliderEndsAndTheOrigin)
{
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    // Distance at its ends: r = 1 and r = 9 along the light's direction.
    release(d->distanceSlider, onLightDistanceSlider, 0, true);
    EXPECT_NEAR(d->r, 1, 1e-12);
    release(d->distanceSlider, onLightDistanceSlider, 1, true);
    EXPECT_NEAR(d->r, 9, 1e-12);
    double phi = d->phi;
    // Theta at its top: onto the +z axis, from which the synchronisation
    // takes it by acos(0.999999999) towards phi = 0.
    release(d->thetaSlider, onLightThetaSlider, 1, false);
    EXPECT_NEAR(d->theta, 4.4721e-5, 1e-9);
    EXPECT_NEAR(d->phi, 0, 1e-12);
    expectVec(d->positions[0], 9 * sin(4.47213595e-5), 0, 9, 1e-8);
    (void)phi;
    // Phi half way: the light on the far side of the z axis.
    release(d->thetaSlider, onLightThetaSlider, 0.5f, false);
    release(d->phiSlider, onLightPhiSlider, 0.5f, true);
    expectVec(d->positions[0], -9, 0, 0, 1e-6);
    // Colours straight from the sliders.
    release(d->greenSlider, onLightGreenSlider, 0.25f, false);
    EXPECT_EQ(d->colors[0].y, 0.25);
    EXPECT_STREQ(d->colorBuffer, "[1, 0.25, 0]");

    // A light at the origin stays there: r, theta and phi 0, the distance
    // thumb at its left end.
    typeInto(d->uiList, d->positionText, "{0, 0, 0}");
    expectVec(d->positions[0], 0, 0, 0, 0);
    EXPECT_EQ(d->r, 0);
    EXPECT_EQ(d->theta, 0);
    EXPECT_EQ(d->phi, 0);
    EXPECT_EQ(muiGetHSVal(d->distanceSlider), 0.0f);
}

// A thumb being dragged changes nothing: the light moves when it is let go,
// and the main scene is not recompiled before "Apply".
TEST_F(DialogTest, LightsDragMovesOnReleaseOnlyAndLeavesTheSceneList)
{
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    int list = sceneDisplayList;
    Vec3 before = d->positions[0];
    int x, y, bottom, top;
    ASSERT_TRUE(findObject(d->uiList, d->thetaSlider, &x, &y));
    objectRows(d->uiList, d->thetaSlider, x, &bottom, &top);
    int thumb = bottom + 5 + static_cast<int>(muiGetVSVal(d->thetaSlider) * (top - bottom - 10));
    muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_DOWN, x, thumb);
    for (int j = thumb; j > bottom; j -= 10) {
        muiMotionEvent(d->uiList, x, j);
        expectVec(d->positions[0], before.x, before.y, before.z, 0);
    }
    muiMotionEvent(d->uiList, x, bottom);
    muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_UP, x, bottom);
    pump();
    EXPECT_NEAR(d->theta, PI - 4.4721e-5, 1e-8) << "let go at the bottom: by the -z axis";
    EXPECT_EQ(sceneDisplayList, list);
    EXPECT_EQ(rebuildListPending, 0);
    expectVec(lightPosition[0], 1.85198, -1.79677, 1.44622, 0);
}

// A pick below the last light, above the first line or with the middle
// button selects no light: nothing can be edited until a light is picked.
TEST_F(DialogTest, LightsPicksOutsideTheListSelectNothing)
{
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    pickLine(d, 1);
    ASSERT_EQ(d->selected, 1);
    Vec3 slots[MAX_LIGHTS];
    for (int i = 0; i < MAX_LIGHTS; i++)
        slots[i] = d->positions[i];

    for (int line : {4, -1}) {
        SCOPED_TRACE(line);
        pickLine(d, line);
        EXPECT_EQ(d->selected, 1) << "the previous light stays for the preview";
        for (muiObject *w : {d->distanceSlider, d->thetaSlider, d->phiSlider, d->redSlider,
                             d->greenSlider, d->blueSlider, d->positionText, d->colorText})
            EXPECT_FALSE(muiGetEnable(w));
        // What would edit the empty slot does nothing.
        onLightDistanceSlider(d->distanceSlider, MUI_SLIDER_RELEASE);
        testing::internal::CaptureStderr();
        onLightPositionText(d->positionText, MUI_TEXTBOX_RETURN);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("no light"), std::string::npos);
        // A preview solid synchronises without a light: no ray, still
        // nothing to edit.
        press(d->uiList, d->cubeRadio);
        EXPECT_EQ(d->selected, -1);
        EXPECT_FALSE(muiGetEnable(d->distanceSlider));
        EXPECT_FALSE(muiGetEnable(d->positionText));
        for (int i = 0; i < MAX_LIGHTS; i++)
            expectVec(d->positions[i], slots[i].x, slots[i].y, slots[i].z, 0);
        pickLine(d, 1);
        EXPECT_EQ(d->selected, 1);
        EXPECT_TRUE(muiGetEnable(d->positionText));
        EXPECT_TRUE(muiGetEnable(d->distanceSlider));
        for (int i = 0; i < MAX_LIGHTS; i++)
            slots[i] = d->positions[i];
    }

    // The middle button moves the list's line but selects nothing.
    pickLine(d, 2, GLUT_MIDDLE_BUTTON);
    EXPECT_EQ(d->selected, 1);
    EXPECT_EQ(muiGetTLSelectedItem(d->lightList), 2);
}

TEST_F(DialogTest, LightsApplyAndReopen)
{
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    typeInto(d->uiList, d->colorText, "[0, 0, 1]");
    // Not applied: gone at the next opening.
    d = openLights();
    expectVec(d->colors[0], 1, 0, 0, 0);

    typeInto(d->uiList, d->colorText, "[0, 0, 1]");
    press(d->uiList, d->newLightButton);
    press(d->uiList, d->applyButton);
    EXPECT_EQ(lightCount, 4);
    expectVec(lightColor[0], 0, 0, 1, 0);
    expectVec(lightPosition[3], 0, 0, 1.5, 0);
    EXPECT_EQ(glutGetWindow(), d->window);

    // With no light the main window's eight lights are all off.
    for (int i = 0; i < 4; i++)
        press(d->uiList, d->deleteLightButton);
    press(d->uiList, d->applyButton);
    EXPECT_EQ(lightCount, 0);
    glutSetWindow(mainWindow);
    for (int i = 0; i < MAX_LIGHTS; i++)
        EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;
}

TEST_F(DialogTest, LightPreviewShowsTheWorkingLights)
{
    LightDialog *d = openLights();
    ASSERT_TRUE(d);
    auto centre = [&]() {
        glutSetWindow(d->preview);
        drawLightPreview();
        return pixelAt(100, 100);
    };
    // One light just in front of the sphere, seen from the view point.
    while (d->count > 1)
        deleteLastLight(nullptr, MUI_BUTTON_PRESS);
    typeInto(d->uiList, d->positionText, "{1.3, -2.4, 2}");
    typeInto(d->uiList, d->colorText, "[1, 0, 0]");
    Rgb red = centre();
    EXPECT_GT(red.r, 60);
    EXPECT_LT(red.g, 10);
    typeInto(d->uiList, d->colorText, "[0, 1, 0]");
    Rgb green = centre();
    EXPECT_GT(green.g, 60);
    EXPECT_LT(green.r, 10);
    EXPECT_EQ(lightCount, 3) << "the preview lights the working copy";
}

// --- Axis Editor ---------------------------------------------------------

TEST_F(DialogTest, AxesOriginSlidersRunAlongTheSceneBox)
{
    AxisDialog *d = openAxes();
    ASSERT_TRUE(d);
    struct Case {
        float value;
        Vec3 origin;
    } cases[] = {
        {0, {-1, 0, 2}},
        {1, {3, 4, 2}},  // z has no extent: always the box's coordinate
        {0.5f, {1, 2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        for (muiObject *s : d->originSliders)
            release(s, onAxisEditorSlider, c.value, false);
        expectVec(d->origin, c.origin.x, c.origin.y, c.origin.z);
    }
    EXPECT_STREQ(d->originText, "{1, 2, 2}");
    release(d->fontSizeSlider, onAxisEditorSlider, 0, true);
    EXPECT_EQ(d->fontSize, 0);
    release(d->fontSizeSlider, onAxisEditorSlider, 1, true);
    EXPECT_EQ(d->fontSize, 1);
    // Moving a thumb without letting go changes nothing.
    muiSetVSValue(d->originSliders[0], 0);
    onAxisEditorSlider(d->originSliders[0], MUI_SLIDER_MOVE);
    EXPECT_EQ(d->origin.x, 1);
    EXPECT_EQ(axesOrigin.x, 0) << "the globals change only at Apply";
}

TEST_F(DialogTest, AxesTypedOriginAndLabels)
{
    AxisDialog *d = openAxes();
    ASSERT_TRUE(d);
    typeInto(d->uiList, d->originBox, "{1, 2, 3}");
    expectVec(d->origin, 1, 2, 3, 0);
    EXPECT_STREQ(muiGetTBString(d->originBox), "{1, 2, 3}");
    for (const char *refused : {"{1, 2}", "{nan, 0, 0}", "{0, -inf, 0}", "x y z"}) {
        SCOPED_TRACE(refused);
        testing::internal::CaptureStderr();
        typeInto(d->uiList, d->originBox, refused);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Axis Editor"), std::string::npos);
        expectVec(d->origin, 1, 2, 3, 0);
        EXPECT_STREQ(muiGetTBString(d->originBox), refused);
    }

    // Return in one label box takes all three; a label longer than the field
    // is cut at 127 characters.
    std::string longLabel(200, 'q');
    muiSetTBString(d->labelBoxes[0], "East");
    muiSetTBString(d->labelBoxes[2], longLabel.c_str());
    typeInto(d->uiList, d->labelBoxes[1], "North");
    EXPECT_STREQ(d->labels[0], "East");
    EXPECT_STREQ(d->labels[1], "North");
    EXPECT_EQ(std::string(d->labels[2]), longLabel.substr(0, 127));
    press(d->uiList, d->applyButton);
    EXPECT_EQ(std::string(axesLabel[2]), longLabel.substr(0, 127));
    EXPECT_STREQ(axesLabel[0], "East");
    expectVec(axesOrigin, 1, 2, 3, 0);
}

TEST_F(DialogTest, AxesTypeToggleApplyAndReopen)
{
    AxisDialog *d = openAxes();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, AXES_NONE);
    struct Case {
        muiObject *radio;
        int type;
    } cases[] = {{d->crossRadio, AXES_CROSS},
                 {d->planeRadio, AXES_PLANE},
                 {d->noneRadio, AXES_NONE},
                 {d->boxRadio, AXES_BOX}};
    for (const Case &c : cases) {
        press(d->uiList, c.radio);
        EXPECT_EQ(d->type, c.type);
    }
    int numeric = d->numeric;
    press(d->uiList, d->numericLabelsRadio);
    EXPECT_EQ(d->numeric, !numeric);
    press(d->uiList, d->numericLabelsRadio);
    EXPECT_EQ(d->numeric, numeric);

    int list = sceneDisplayList;
    press(d->uiList, d->boxRadio);
    EXPECT_EQ(sceneDisplayList, list) << "no recompile before Apply";
    EXPECT_EQ(axesType, AXES_NONE);
    press(d->uiList, d->applyButton);
    EXPECT_EQ(axesType, AXES_BOX);
    EXPECT_EQ(resetPending, 1);
    EXPECT_EQ(glutGetWindow(), d->window);

    // The box's edges in the main window: white lines on black where the
    // flat scene has none.
    glutSetWindow(mainWindow);
    renderFrameForCapture();
    int white = 0;
    std::vector<unsigned char> pixels = backBufferRGB();
    axesType = AXES_NONE;
    rebuildDisplay();
    renderFrameForCapture();
    std::vector<unsigned char> bare = backBufferRGB();
    for (size_t i = 0; i < pixels.size(); i += 3)
        if (pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200 &&
            !(bare[i] > 200 && bare[i + 1] > 200 && bare[i + 2] > 200))
            white++;
    EXPECT_GT(white, 300);

    // A new opening finds the axes type none and shows it.
    axesType = AXES_BOX;
    numericLabels = 1;
    d = openAxes();
    EXPECT_EQ(axesType, AXES_NONE);
    EXPECT_EQ(d->type, AXES_NONE);
    EXPECT_TRUE(muiGetActive(d->noneRadio));
    EXPECT_FALSE(muiGetActive(d->boxRadio));
    EXPECT_TRUE(muiGetActive(d->numericLabelsRadio));
    EXPECT_EQ(d->numeric, 1);
}

// --- Both ----------------------------------------------------------------

TEST_F(DialogTest, SizeGuardsAndLinkModeWithoutQuit)
{
    mathLinkMode = 1;
    LightDialog *l = openLights();
    AxisDialog *a = openAxes();
    ASSERT_TRUE(l && a);
    EXPECT_EQ(l->quitButton, nullptr);
    EXPECT_EQ(a->quitButton, nullptr);
    for (int window : {l->window, a->window}) {
        glutSetWindow(window);
        glutReshapeWindow(500, 300);
        // The server takes the new size, the guard asks for the old one back.
        bool resized = false, restored = false;
        for (int i = 0; i < 500 && !restored; i++) {
            glutMainLoopEvent();
            usleep(5000);
            glutSetWindow(window);
            int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
            resized = resized || (w == 500 && h == 300);
            restored = resized && w == 400 && h == 550;
        }
        EXPECT_TRUE(resized);
        EXPECT_TRUE(restored);
    }
    mathLinkMode = 0;
}

TEST_F(DialogTest, ADialogWithoutARecordIsNotOpened)
{
    dialogRecordAllocator = noMemory;
    for (int value : {402, 403}) {
        testing::internal::CaptureStderr();
        onMainMenu(value);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("not opened"), std::string::npos) << said;
        EXPECT_EQ(glutGetWindow(), mainWindow);
    }
    EXPECT_EQ(lightDialog, nullptr);
    EXPECT_EQ(axisDialog, nullptr);
    // The program goes on: the next opening with memory works.
    dialogRecordAllocator = calloc;
    EXPECT_TRUE(openLights());
    EXPECT_TRUE(openAxes());
}

}  // namespace
