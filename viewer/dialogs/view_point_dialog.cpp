/*
 * Runs the View Point Control dialog: a working copy of the camera position, held as spherical r,
 * theta and phi, and of the box ratios, plus an export prefix and the names of a 3Script and a DXF
 * file to read in. Each edit writes the record and ends in viewChanged, which redraws the wire
 * preview and rewrites both texts from the record. The Cartesian viewPoint is recomputed from r,
 * theta and phi whenever the preview draws or Apply stores, so the spherical values are what
 * counts. Apply stores the copy into ViewPoint, BoxRatios and exportPrefix, reads any named files,
 * then rebuilds the display or the main view.
 */
#include "viewer/dialogs/view_point_dialog.h"

#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "viewer/dialogs/dialog_common.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

static const double PI = 3.141592653589793;
static const char *const TITLE = "View Point Control";

// Every edit keeps phi in [0, 2 pi) so that the phi slider can show it.
static void setSphericalFrom(ViewPointDialog *d, Vec3 point)
{
    sliderSpherical(point, &d->r, &d->theta, &d->phi);
}

static void placeViewSliders(ViewPointDialog *d)
{
    // rRange 6 matches onViewDistanceSlider, with r running from 1 to 7; an r of 4 sits at 0.5.
    placeSphericalSliders(d->distanceSlider, d->thetaSlider, d->phiSlider, d->r, d->theta, d->phi,
                          6);
}

static void placeBoxSliders(ViewPointDialog *d)
{
    // Ratios go onto the sliders as they are, clamped to 0..1, since the sliders write them back
    // unscaled.
    muiSetVSValue(d->boxXSlider, sliderPosition(d->boxRatios.x));
    muiSetVSValue(d->boxYSlider, sliderPosition(d->boxRatios.y));
    muiSetVSValue(d->boxZSlider, sliderPosition(d->boxRatios.z));
}

ViewPointDialog *createViewPointDialog()
{
    ViewPointDialog *d = static_cast<ViewPointDialog *>(newDialogRecord(sizeof *d));
    // viewPointDialog is set before the null check, so a failed allocation leaves it null and the
    // callbacks return at once.
    viewPointDialog = d;
    if (!d)
        return nullptr;
    d->width = 380;
    d->height = 500;
    glutInitWindowSize(d->width, d->height);
    d->window = glutCreateWindow(TITLE);
    d->viewPoint = ViewPoint;
    sphericalFromCartesian(ViewPoint, &d->r, &d->theta, &d->phi);
    d->boxRatios = BoxRatios;

    muiInit();
    muiNewUIList(d->window);
    newDialogButtons(applyViewPointDialog, &d->applyButton, &d->hideButton, &d->quitButton);
    muiNewBoldLabel(10, 475, "Export Prefix:");
    d->prefixBox = muiNewTextbox(100, 370, 460);
    muiNewBoldLabel(10, 445, "Load 3Script: ");
    d->scriptBox = muiNewTextbox(100, 370, 430);
    muiNewBoldLabel(10, 415, "Load DXF file: ");
    d->dxfBox = muiNewTextbox(100, 370, 400);
    muiNewBoldLabel(10, 385, "ViewPoint -> ");
    // Only the view point and box ratio boxes have callbacks; the prefix, script and DXF boxes are
    // read only on Apply.
    d->viewPointBox = muiNewTextbox(100, 370, 370);
    muiSetCallback(d->viewPointBox, onViewPointText);
    muiNewBoldLabel(10, 355, "BoxRatios -> ");
    d->boxRatiosBox = muiNewTextbox(100, 370, 340);
    muiSetCallback(d->boxRatiosBox, onBoxRatiosText);
    muiNewLabel(248, 303, "theta");
    d->thetaSlider = newTrackVSlider(250, onViewThetaSlider);
    muiNewLabel(10, 55, "r");
    d->distanceSlider = newTrackHSlider(50, onViewDistanceSlider);
    muiNewLabel(10, 80, "phi");
    d->phiSlider = newTrackHSlider(75, onViewPhiSlider);
    muiNewBoldLabel(295, 325, "Box Scaling");
    muiNewLabel(305, 303, "x");
    d->boxXSlider = newTrackVSlider(295, onBoxXSlider);
    muiNewLabel(330, 303, "y");
    d->boxYSlider = newTrackVSlider(320, onBoxYSlider);
    muiNewLabel(355, 303, "z");
    d->boxZSlider = newTrackVSlider(345, onBoxZSlider);

    // Registered before the preview is made, while the dialog window is current.
    glutReshapeFunc(keepViewPointDialogSize);
    muiAttachUIList(d->window);
    d->uiList = muiGetActiveUIList();

    // Covers x 40 to 240 and y 105 to 305 of the dialog, above the r and phi
    // sliders and left of the theta slider.
    d->preview = newPreviewSubwindow(d->window, 40, 195, 200, drawViewPointPreview);
    glutPostRedisplay();
    return d;
}

void refreshViewPointTexts()
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    // The text shows the point of the spherical coordinates, which slider moves change, not the
    // stored viewPoint.
    Vec3 p = cartesianFromSpherical(d->r, d->theta, d->phi);
    // snprintf cuts at the field's size; the braces form is one that readTypedTriple reads back.
    snprintf(d->viewPointText, sizeof d->viewPointText, "{%lg, %lg, %lg}", p.x, p.y, p.z);
    muiSetTBString(d->viewPointBox, d->viewPointText);
    snprintf(d->boxRatiosText, sizeof d->boxRatiosText, "{%lg, %lg, %lg}", d->boxRatios.x,
             d->boxRatios.y, d->boxRatios.z);
    muiSetTBString(d->boxRatiosBox, d->boxRatiosText);
}

void loadViewPointDialogFromGlobals()
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    d->viewPoint = ViewPoint;
    setSphericalFrom(d, ViewPoint);
    d->boxRatios = BoxRatios;
    refreshViewPointTexts();
    placeBoxSliders(d);
    placeViewSliders(d);
    // A bounded copy of the global prefix; then both file boxes are reset to "None", which
    // namesFile treats as no file.
    copyBoxText(d->prefixText, sizeof d->prefixText, exportPrefix);
    muiSetTBString(d->prefixBox, d->prefixText);
    strcpy(d->scriptText, "None");
    strcpy(d->dxfText, "None");
    muiSetTBString(d->scriptBox, d->scriptText);
    muiSetTBString(d->dxfBox, d->dxfText);
}

void drawViewPointPreview()
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    // The camera follows the spherical coordinates on every draw, so a slider move needs only a
    // redisplay.
    d->viewPoint = cartesianFromSpherical(d->r, d->theta, d->phi);
    glPushMatrix();
    glViewport(0, 0, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(1, 1, 1, 1);
    glColor3f(0, 0, 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(22.5, 1, 1, 7);
    glMatrixMode(GL_MODELVIEW);
    gluLookAt(d->viewPoint.x, d->viewPoint.y, d->viewPoint.z, 0, 0, 0, 0, 0, 1);
    glScaled(d->boxRatios.x, d->boxRatios.y, d->boxRatios.z);
    glPushMatrix();
    // Halving draws the side-2 cube as a unit cube and the unit-radius icosahedron at radius 0.5
    // inside it.
    glScaled(0.5, 0.5, 0.5);
    glutWireCube(2.0);
    glutWireIcosahedron();
    glPopMatrix();
    glutSwapBuffers();
    glPopMatrix();
}

void keepViewPointDialogSize(int width, int height)
{
    ViewPointDialog *d = viewPointDialog;
    if (d && (width != d->width || height != d->height))
        glutReshapeWindow(d->width, d->height);
}

// After an edit: the preview follows and the texts show the state in force.
static void viewChanged(ViewPointDialog *d)
{
    redisplayPreview(d->preview, d->window);
    refreshViewPointTexts();
}

void onViewDistanceSlider(muiObject *object, MuiReason reason)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    // The view callbacks ignore reason, so the preview follows every slider event while dragging.
    // r = 6 * value + 1, so 0.5 gives 4.
    d->r = 6 * muiGetHSVal(d->distanceSlider) + 1;
    viewChanged(d);
}

void onViewPhiSlider(muiObject *object, MuiReason reason)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    d->phi = 2 * PI * muiGetHSVal(d->phiSlider);
    viewChanged(d);
}

void onViewThetaSlider(muiObject *object, MuiReason reason)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    // The top of the slider is the +z axis, kept a hair off it.
    float t = (1 - muiGetVSVal(d->thetaSlider));
    // At the very top t is 0 and becomes 1e-9, so theta is about 3e-9 and never exactly 0.
    if (t == 0)
        t = 1e-9f;
    d->theta = PI * t;
    viewChanged(d);
}

static void onBoxSlider(double *ratio, muiObject *slider)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    *ratio = muiGetVSVal(slider);
    viewChanged(d);
}

void onBoxXSlider(muiObject *object, MuiReason reason)
{
    if (viewPointDialog)
        onBoxSlider(&viewPointDialog->boxRatios.x, viewPointDialog->boxXSlider);
}

void onBoxYSlider(muiObject *object, MuiReason reason)
{
    if (viewPointDialog)
        onBoxSlider(&viewPointDialog->boxRatios.y, viewPointDialog->boxYSlider);
}

void onBoxZSlider(muiObject *object, MuiReason reason)
{
    if (viewPointDialog)
        onBoxSlider(&viewPointDialog->boxRatios.z, viewPointDialog->boxZSlider);
}

void onViewPointText(muiObject *object, MuiReason reason)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d || reason != MUI_TEXTBOX_RETURN)
        return;
    const char *typed = muiGetTBString(d->viewPointBox);
    Vec3 p;
    // A triple that does not parse changes nothing; the box keeps the typed text.
    if (!readTypedTriple(typed, &p)) {
        dialogComplaint(TITLE, "the view point needs three numbers, not \"%s\"", typed);
        return;
    }
    if (!viewPointUsable(p)) {
        // The camera would sit on the point it looks at, or where the
        // drawing cannot follow it.
        dialogComplaint(TITLE, "the view point {%lg, %lg, %lg} is refused", p.x, p.y, p.z);
        return;
    }
    // The sliders show r, theta and phi clamped to their ranges, while the record keeps the exact
    // values; an r of 10 puts the distance slider at its end.
    d->viewPoint = p;
    setSphericalFrom(d, p);
    placeViewSliders(d);
    viewChanged(d);
}

void onBoxRatiosText(muiObject *object, MuiReason reason)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d || reason != MUI_TEXTBOX_RETURN)
        return;
    const char *typed = muiGetTBString(d->boxRatiosBox);
    Vec3 typedRatios;
    if (!readTypedTriple(typed, &typedRatios)) {
        dialogComplaint(TITLE, "the box ratios need three numbers, not \"%s\"", typed);
        return;
    }
    double *ratios[3] = {&d->boxRatios.x, &d->boxRatios.y, &d->boxRatios.z};
    double values[3] = {typedRatios.x, typedRatios.y, typedRatios.z};
    // Each component is judged alone: {0.5, 2, 1} sets x to 0.5 and z to 1, keeps y and complains
    // about the 2.
    for (int k = 0; k < 3; k++) {
        if (values[k] >= 0 && values[k] <= 1)
            *ratios[k] = values[k];
        else
            dialogComplaint(TITLE, "box ratio %lg is not from 0 to 1; %c stays %lg", values[k],
                            "xyz"[k], *ratios[k]);
    }
    placeBoxSliders(d);
    viewChanged(d);
}

// Reads one named file into the scene, opened once; returns the reader's
// result (1 for a file that cannot be opened or read).
static int addFile(char *name, int (*reader)(FILE *, const char *), const char *kind)
{
    const char *why;
    FILE *file = openInputFile(name, &why);
    // A file that cannot be opened counts as result 1, and the reader is not called.
    int result = file ? reader(file, name) : 1;
    sceneLoaded();
    if (result == 0) {
        // A loaded name becomes "None", so a later Apply does not read it again.
        strcpy(name, "None");
    } else {
        // The 3Script and DXF readers fail on a file that is open only when
        // there is no memory to read it into.
        if (file)
            why = "out of memory to read it";
        dialogComplaint(TITLE, "cannot read the %s file %s: %s; the scene is unchanged", kind,
                        shownName(name), why);
    }
    return result;
}

static int namesFile(const char *text) { return text[0] && strcmp(text, "None") != 0; }

int storeViewPointDialogFields()
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return -1;
    // -1 means no file was named; otherwise this is the result of the last reader run, the DXF one
    // when both files are named.
    int result = -1;
    // The point of the coordinates on screen, whether or not the preview has
    // drawn since the last edit.
    d->viewPoint = cartesianFromSpherical(d->r, d->theta, d->phi);
    ViewPoint = d->viewPoint;
    BoxRatios = d->boxRatios;
    copyBoxText(d->prefixText, sizeof d->prefixText, muiGetTBString(d->prefixBox));
    copyBoxText(d->scriptText, sizeof d->scriptText, muiGetTBString(d->scriptBox));
    copyBoxText(d->dxfText, sizeof d->dxfText, muiGetTBString(d->dxfBox));
    // exportPrefix takes the prefix box's text, cut to its size.
    copyBoxText(exportPrefix, sizeof exportPrefix, d->prefixText);
    if (namesFile(d->scriptText))
        result = addFile(d->scriptText, read3ScriptFile, "3Script");
    if (namesFile(d->dxfText))
        result = addFile(d->dxfText, ReadDXFFile, "DXF");
    // The boxes show "None" after a successful load and keep the name after a failed one.
    muiSetTBString(d->scriptBox, d->scriptText);
    muiSetTBString(d->dxfBox, d->dxfText);
    return result;
}

void applyViewPointDialog(muiObject *object, MuiReason reason)
{
    ViewPointDialog *d = viewPointDialog;
    if (!d)
        return;
    int result = storeViewPointDialogFields();
    // Any attempted load, failed or not, reloads the dialog from the globals, which also resets
    // both file boxes to "None", and rebuilds the whole display; with no file named, only the main
    // view is rebuilt.
    if (result >= 0) {
        loadViewPointDialogFromGlobals();
        rebuildDisplay();
    } else {
        rebuildMainView();
    }
    // rebuildMainView leaves the main window current, so the dialog is made current again before
    // its redisplay.
    glutSetWindow(d->window);
    glutPostRedisplay();
}
