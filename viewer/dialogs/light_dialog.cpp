// The Light Control dialog: widgets, callbacks, the synchronisation of
// sliders, boxes and preview with the selected light, the preview of the
// lights on a solid and the size guard. Edits stay in the record until
// "Apply".
#include "viewer/dialogs/light_dialog.h"

#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "viewer/dialogs/dialog_common.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

static const double PI = 3.141592653589793;
static const double TWO_PI = 6.283185307179586;

const char *const LIGHT_NAMES[MAX_LIGHTS + 1] = {
    "  Light[[1]]", "  Light[[2]]", "  Light[[3]]", "  Light[[4]]", "  Light[[5]]",
    "  Light[[6]]", "  Light[[7]]", "  Light[[8]]", nullptr,
};

// The list's selected line when it names a light of the working copy, else
// -1: a pick above the first line or below the last light selects nothing.
static int listedLight(const LightDialog *d)
{
    int line = muiGetTLSelectedItem(d->lightList);
    return line >= 0 && line < d->count ? line : -1;
}

static void setEnabled(muiObject *object, int enabled)
{
    if (muiGetEnable(object) != enabled)
        muiSetEnable(object, enabled);
}

static void enablePositionSliders(LightDialog *d, int enabled)
{
    setEnabled(d->distanceSlider, enabled);
    setEnabled(d->thetaSlider, enabled);
    setEnabled(d->phiSlider, enabled);
}

static void setPositionSliders(LightDialog *d)
{
    // With rRange 8 the distance slider spans r from 1 to 9, the same range onLightDistanceSlider
    // writes back with 8 * value + 1; an r of 5 sits at 0.5.
    placeSphericalSliders(d->distanceSlider, d->thetaSlider, d->phiSlider, d->r, d->theta, d->phi,
                          8);
}

// Position sliders from the light's spherical coordinates.
static void syncPositionSliders(LightDialog *d, int light)
{
    if (light < 0) {
        enablePositionSliders(d, 0);
        return;
    }
    // The dialog's single r, theta and phi are overwritten with the selected light's, so slider
    // edits that follow start from that light.
    sliderSpherical(d->positions[light], &d->r, &d->theta, &d->phi);
    enablePositionSliders(d, 1);
    setPositionSliders(d);
}

// The light moved onto the point of its spherical coordinates, and shown.
static void syncPositionText(LightDialog *d, int light)
{
    if (light < 0) {
        d->positionBuffer[0] = '\0';
    } else {
        Vec3 &p = d->positions[light];
        // The stored position is replaced by its own round trip through r, theta and phi.
        p = cartesianFromSpherical(d->r, d->theta, d->phi);
        // The braces and commas match what readTypedTriple accepts, so the shown text can be
        // edited and returned as it stands.
        snprintf(d->positionBuffer, sizeof d->positionBuffer, "{%lg, %lg, %lg}", p.x, p.y, p.z);
    }
    muiSetTBString(d->positionText, d->positionBuffer);
}

static void syncColorSliders(LightDialog *d, int light)
{
    muiObject *sliders[3] = {d->redSlider, d->greenSlider, d->blueSlider};
    if (light < 0) {
        for (muiObject *s : sliders) {
            muiSetVSValue(s, 0);
            setEnabled(s, 0);
        }
        return;
    }
    const Vec3 &c = d->colors[light];
    double values[3] = {c.x, c.y, c.z};
    for (int k = 0; k < 3; k++) {
        setEnabled(sliders[k], 1);
        // sliderPosition clamps only the display: a stored component of 2 shows the slider at its
        // top while the colour keeps 2.
        muiSetVSValue(sliders[k], sliderPosition(values[k]));
    }
}

static void syncColorText(LightDialog *d, int light)
{
    if (light < 0) {
        d->colorBuffer[0] = '\0';
    } else {
        const Vec3 &c = d->colors[light];
        snprintf(d->colorBuffer, sizeof d->colorBuffer, "[%lg, %lg, %lg]", c.x, c.y, c.z);
    }
    muiSetTBString(d->colorText, d->colorBuffer);
}

void syncLightDialog()
{
    LightDialog *d = lightDialog;
    if (!d)
        return;
    int light = listedLight(d);
    // selected follows the list here, including -1 when the list's line names no light.
    d->selected = light;
    // Order matters: the sliders derive r, theta and phi from the stored position, then the text
    // step rebuilds the position from them; swapped, the previous light's coordinates would move
    // this light.
    syncPositionSliders(d, light);
    syncPositionText(d, light);
    syncColorSliders(d, light);
    syncColorText(d, light);
    // With lights but none picked there is nothing to type into.
    int boxes = d->count == 0 || light >= 0;
    setEnabled(d->positionText, boxes);
    setEnabled(d->colorText, boxes);
    // Every sync ends with a preview redraw, which is how the solid radio and all edits reach the
    // preview.
    redisplayPreview(d->preview, d->window);
}

LightDialog *createLightDialog()
{
    // lightDialog is set before the null check, so after a failed allocation it is null and every
    // callback here returns at once.
    LightDialog *d = static_cast<LightDialog *>(newDialogRecord(sizeof(LightDialog)));
    lightDialog = d;
    if (!d)
        return nullptr;
    d->width = 400;
    d->height = 550;
    // The size given to GLUT is also kept in width and height, which keepLightDialogSize restores
    // on any reshape.
    glutInitWindowSize(400, 550);
    d->window = glutCreateWindow("Light Control");
    d->r = 4.4;
    d->theta = 1.13;
    d->phi = 1.15;
    d->count = 0;
    d->selected = -1;
    d->listStrings[0] = nullptr;

    // muiInit and muiNewUIList come before any widget, so the widgets made up to muiAttachUIList
    // join this window's list.
    muiInit();
    muiNewUIList(d->window);

    d->newLightButton = newPushButton(115, 215, 510, 540, "New Light", addLight);
    d->deleteLightButton = newPushButton(115, 215, 475, 505, "Delete Light", deleteLastLight);
    newDialogButtons(applyLightDialog, &d->applyButton, &d->hideButton, &d->quitButton);

    muiNewBoldLabel(250, 525, "Solid for Preview");
    const char *const solidLabels[4] = {"Cube", "Dodecahedron", "Torus", "Sphere"};
    muiObject **const solidButtons[4] = {&d->cubeRadio, &d->dodecahedronRadio, &d->torusRadio,
                                         &d->sphereRadio};
    // on is 3, so Sphere starts on; the four buttons stand at y 495, 465, 435 and 405.
    newRadioChain(250, 495, 4, solidLabels, solidButtons, 3, onPreviewSolidRadio);

    d->lightList = muiNewTextList(10, 400, 110, 8);
    muiSetCallback(d->lightList, onLightListPick);

    muiNewBoldLabel(10, 375, "Position -> ");
    d->positionText = muiNewTextbox(130, 390, 365);
    muiSetCallback(d->positionText, onLightPositionText);
    // With -1 the position box starts empty, as the colour box does below.
    syncPositionText(d, -1);
    muiNewBoldLabel(10, 345, "Color -> RGBColor");
    d->colorText = muiNewTextbox(130, 390, 335);
    muiSetCallback(d->colorText, onLightColorText);
    syncColorText(d, -1);

    muiNewLabel(248, 303, "theta");
    d->thetaSlider = newTrackVSlider(250, onLightThetaSlider);
    muiNewLabel(10, 55, "r");
    d->distanceSlider = newTrackHSlider(50, onLightDistanceSlider);
    muiNewLabel(10, 80, "phi");
    d->phiSlider = newTrackHSlider(75, onLightPhiSlider);
    setPositionSliders(d);

    muiNewLabel(290, 303, "Red");
    d->redSlider = newTrackVSlider(295, onLightRedSlider);
    muiNewLabel(315, 303, "Green");
    d->greenSlider = newTrackVSlider(325, onLightGreenSlider);
    muiNewLabel(355, 303, "Blue");
    d->blueSlider = newTrackVSlider(355, onLightBlueSlider);

    muiAttachUIList(d->window);
    d->uiList = muiGetActiveUIList();

    // With no light selected yet, the colour sliders start at 0 and, like the position sliders,
    // disabled.
    syncColorSliders(d, -1);
    syncPositionSliders(d, -1);

    // Made last: newPreviewSubwindow leaves the dialog window current, so the reshape callback
    // below goes to the dialog, not the preview.
    d->preview = newPreviewSubwindow(d->window, 40, 245, 200, drawLightPreview);
    glutReshapeFunc(keepLightDialogSize);
    return d;
}

void loadLightDialogFromGlobals()
{
    LightDialog *d = lightDialog;
    if (!d)
        return;
    // lightCount is clamped to 0..MAX_LIGHTS; 10 copies only the first 8 lights, and -1 loads
    // none.
    int count = lightCount;
    if (count < 0)
        count = 0;
    if (count > MAX_LIGHTS)
        count = MAX_LIGHTS;
    d->count = count;
    for (int i = 0; i < count; i++) {
        d->positions[i] = lightPosition[i];
        d->colors[i] = lightColor[i];
        d->listStrings[i] = LIGHT_NAMES[i];
    }
    d->listStrings[count] = nullptr;
    muiSetTLStrings(d->lightList, d->listStrings);
    syncLightDialog();
}

// The light a slider or box edits: the list's line, when it names a light.
static int editedLight(LightDialog *d)
{
    int light = listedLight(d);
    // A line without a light leaves selected as it was.
    if (light >= 0)
        d->selected = light;
    return light;
}

// A released slider edits the selected light.
static int sliderLight(MuiReason reason)
{
    LightDialog *d = lightDialog;
    // Only a release edits, so dragging changes nothing until the mouse lets go; with selected
    // still -1 the slider is ignored.
    if (!d || reason != MUI_SLIDER_RELEASE || d->selected < 0)
        return -1;
    return editedLight(d);
}

static void movePosition(LightDialog *d, int light)
{
    // All three spherical coordinates go in, so the two sliders not moved keep the light's values
    // from the last sync.
    d->positions[light] = cartesianFromSpherical(d->r, d->theta, d->phi);
    syncLightDialog();
}

void onLightDistanceSlider(muiObject *object, MuiReason reason)
{
    int light = sliderLight(reason);
    if (light < 0)
        return;
    // Slider 0..1 maps to r 1..9, so 0.5 gives 5.
    lightDialog->r = 8 * muiGetHSVal(object) + 1;
    movePosition(lightDialog, light);
}

void onLightPhiSlider(muiObject *object, MuiReason reason)
{
    int light = sliderLight(reason);
    if (light < 0)
        return;
    lightDialog->phi = TWO_PI * muiGetHSVal(object);
    movePosition(lightDialog, light);
}

void onLightThetaSlider(muiObject *object, MuiReason reason)
{
    int light = sliderLight(reason);
    if (light < 0)
        return;
    // Inverted: the top (1) gives theta 0 and the bottom gives pi; 0.75 gives pi/4.
    float t = 1 - muiGetVSVal(object);
    lightDialog->theta = PI * t;
    movePosition(lightDialog, light);
}

static void setColorComponent(muiObject *object, MuiReason reason, int k)
{
    int light = sliderLight(reason);
    if (light < 0)
        return;
    Vec3 &c = lightDialog->colors[light];
    double v = muiGetVSVal(object);
    if (k == 0)
        c.x = v;
    else if (k == 1)
        c.y = v;
    else
        c.z = v;
    syncLightDialog();
}

void onLightRedSlider(muiObject *object, MuiReason reason) { setColorComponent(object, reason, 0); }

void onLightGreenSlider(muiObject *object, MuiReason reason)
{
    setColorComponent(object, reason, 1);
}

void onLightBlueSlider(muiObject *object, MuiReason reason)
{
    setColorComponent(object, reason, 2);
}

// Three typed numbers into the selected light's position or colour.
static void takeTypedNumbers(muiObject *box, MuiReason reason, int colour)
{
    LightDialog *d = lightDialog;
    // Acts only on Return, not on each keystroke.
    if (!d || reason != MUI_TEXTBOX_RETURN)
        return;
    int light = editedLight(d);
    if (light < 0) {
        dialogComplaint("Light Control", "no light is selected");
        return;
    }
    Vec3 value;
    // On a refused entry the light is unchanged and the box keeps the typed text.
    if (!readTypedTriple(muiGetTBString(box), &value)) {
        dialogComplaint("Light Control", "the %s needs three numbers, as %s",
                        colour ? "colour" : "position", colour ? "[r, g, b]" : "{x, y, z}");
        return;
    }
    // Colours are not range-checked: a typed [2, 0, 0] is stored as it is and only its slider is
    // clamped.
    if (!colour && !pointDrawable(value)) {
        // Beyond what the drawing's floats hold the light saturates the
        // whole scene, as a light sent in a graphics block would.
        dialogComplaint("Light Control", "the position {%lg, %lg, %lg} is refused", value.x,
                        value.y, value.z);
        return;
    }
    if (colour)
        d->colors[light] = value;
    else
        d->positions[light] = value;
    // The sync rewrites the box in the shown %lg form, and a position also goes through the
    // spherical round trip.
    syncLightDialog();
}

void onLightPositionText(muiObject *object, MuiReason reason)
{
    takeTypedNumbers(object, reason, 0);
}

void onLightColorText(muiObject *object, MuiReason reason) { takeTypedNumbers(object, reason, 1); }

void onLightListPick(muiObject *object, MuiReason reason)
{
    LightDialog *d = lightDialog;
    if (!d || reason != MUI_TEXTLIST_PICK)
        return;
    muiObject *widgets[8] = {d->distanceSlider, d->thetaSlider, d->phiSlider,    d->redSlider,
                             d->greenSlider,    d->blueSlider,  d->positionText, d->colorText};
    if (listedLight(d) < 0) {
        // A line without a light: nothing is edited until a light is picked;
        // the previous selection stays for the preview.
        for (muiObject *w : widgets)
            muiSetEnable(w, 0);
        return;
    }
    syncLightDialog();  // enables them for the light
}

void onPreviewSolidRadio(muiObject *object, MuiReason reason)
{
    // A solid choice needs no data change, only the preview redraw that the sync ends with.
    if (lightDialog && reason == MUI_BUTTON_PRESS)
        syncLightDialog();
}

void addLight(muiObject *object, MuiReason reason)
{
    LightDialog *d = lightDialog;
    // Adding stops at MAX_LIGHTS, since listStrings has room for that many names and the null.
    if (!d || d->count >= MAX_LIGHTS)
        return;
    int n = d->count;
    d->listStrings[n] = LIGHT_NAMES[n];
    d->count = n + 1;
    d->positions[n] = {0, 0, 1.5};
    d->colors[n] = {1, 1, 1};
    d->listStrings[d->count] = nullptr;
    muiSetTLStrings(d->lightList, d->listStrings);
    syncLightDialog();
}

void deleteLastLight(muiObject *object, MuiReason reason)
{
    LightDialog *d = lightDialog;
    if (!d || d->count <= 0)
        return;
    // Only the last light is removed; its position and colour stay in the arrays beyond count, and
    // a list selection on its line now names no light.
    d->count--;
    d->listStrings[d->count] = nullptr;
    muiSetTLStrings(d->lightList, d->listStrings);
    syncLightDialog();
}

void applyLightDialog(muiObject *object, MuiReason reason)
{
    LightDialog *d = lightDialog;
    if (!d)
        return;
    lightCount = d->count;
    for (int i = 0; i < d->count; i++) {
        lightPosition[i] = d->positions[i];
        lightColor[i] = d->colors[i];
    }
    rebuildMainView();  // the lights beyond the new count go out with it
    // rebuildMainView leaves the main window current, so the dialog is made current again before
    // its redisplay is asked for.
    glutSetWindow(d->window);
    glutPostRedisplay();
}

void drawLightPreview()
{
    LightDialog *d = lightDialog;
    if (!d)
        return;
    glPushMatrix();
    // The viewport spans the preview subwindow, which is current while GLUT draws it.
    glViewport(0, 0, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glColor3f(1, 1, 1);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 1, 7);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The camera uses the global ViewPoint and BoxRatios, with +z up, not the view dialog's
    // working copy.
    gluLookAt(ViewPoint.x, ViewPoint.y, ViewPoint.z, 0, 0, 0, 0, 0, 1);
    glScaled(BoxRatios.x, BoxRatios.y, BoxRatios.z);

    glEnable(GL_DEPTH_TEST);
    glutWireCube(2.0);
    glShadeModel(GL_SMOOTH);
    // A thick line from the origin toward the selected light shows its direction; with no valid
    // selection it is left out.
    if (d->count > 0 && d->selected >= 0 && d->selected < d->count) {
        const Vec3 &p = d->positions[d->selected];
        glLineWidth(3.0);
        glBegin(GL_LINES);
        glVertex3d(0, 0, 0);
        glVertex3d(p.x, p.y, p.z);
        glEnd();
        glLineWidth(1.0);
    }

    // The lights come from the working copy, not the globals, so edits show before Apply.
    setLights(d->positions, d->colors, d->count, AmbientLight);
    applyMaterial(1, 1.0, 1.0, 1.0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glPushMatrix();
    // The active radio picks the solid; if none reads as active, a coarser sphere is drawn.
    if (muiGetActive(d->sphereRadio)) {
        glutSolidSphere(1.0, 36, 18);
    } else if (muiGetActive(d->torusRadio)) {
        glutSolidTorus(0.25, 0.75, 18, 36);
    } else if (muiGetActive(d->dodecahedronRadio)) {
        glPushMatrix();
        glScaled(0.58, 0.58, 0.58);
        glutSolidDodecahedron();
        glPopMatrix();
    } else if (muiGetActive(d->cubeRadio)) {
        glutSolidCube(1.73);
    } else {
        glutSolidSphere(1.0, 18, 9);
    }
    glPopMatrix();

    glDisable(GL_LIGHTING);
    glutSwapBuffers();
    glPopMatrix();
}

void keepLightDialogSize(int width, int height)
{
    LightDialog *d = lightDialog;
    // Any reshape to another size is undone, keeping the widgets' fixed pixel layout.
    if (d && (width != d->width || height != d->height))
        glutReshapeWindow(d->width, d->height);
}
