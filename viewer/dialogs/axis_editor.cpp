// The Axis Editor dialog: widgets, callbacks, the preview of the axes alone
// and the size guard. Edits stay in the record until "Apply".
#include "viewer/dialogs/axis_editor.h"

#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "viewer/dialogs/dialog_common.h"
#include "viewer/viewer.h"

// Writes the origin as {x, y, z}, the form the origin box asks for when it rejects a typed value,
// truncated to originText's size.
static void formatOrigin(AxisDialog *d)
{
    snprintf(d->originText, sizeof d->originText, "{%lg, %lg, %lg}", d->origin.x, d->origin.y,
             d->origin.z);
    muiSetTBString(d->originBox, d->originText);
}

static double component(Vec3 v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

static void setComponent(Vec3 *v, int k, double value)
{
    if (k == 0)
        v->x = value;
    else if (k == 1)
        v->y = value;
    else
        v->z = value;
}

// Maps a coordinate to its clamped fraction of lo..hi: on -2..2, 1 gives 0.75 and 5 gives 1. A
// zero, inverted, infinite or NaN extent gives the middle, 0.5, and a NaN coordinate gives 0.
float originSliderValue(double coordinate, double lo, double hi)
{
    double extent = hi - lo;
    if (!(extent > 0) || !isfinite(extent))
        return 0.5f;
    double v = (coordinate - lo) / extent;
    if (!(v >= 0))
        v = 0;
    if (v > 1)
        v = 1;
    return static_cast<float>(v);
}

// The inverse of originSliderValue, without clamping: 0.75 on -2..2 gives 1.
double originFromSlider(float value, double lo, double hi) { return lo + value * (hi - lo); }

// The end of every edit: the toggle read, the origin text rewritten and the
// preview redrawn on the background's clear colour.
static void refreshAxisEditor()
{
    AxisDialog *d = axisDialog;
    // The toggle is read here, so every edit, not only the toggle's own callback, stores its
    // current state.
    d->numeric = muiGetActive(d->numericLabelsRadio);
    formatOrigin(d);
    // The preview subwindow is made current for applyBackground and the redraw request; then the
    // dialog window is made current again.
    glutSetWindow(d->preview);
    applyBackground(blackBackground);
    glutPostRedisplay();
    glutSetWindow(d->window);
}

AxisDialog *createAxisEditor()
{
    // axisDialog is set before the null test, so after a failed allocation it stays null and every
    // callback returns at once.
    AxisDialog *d = static_cast<AxisDialog *>(newDialogRecord(sizeof(AxisDialog)));
    axisDialog = d;
    if (!d)
        return nullptr;
    // The 400 by 550 size recorded here is the one keepAxisEditorSize restores after any reshape.
    d->width = 400;
    d->height = 550;
    d->fontSize = 0.25;
    glutInitWindowSize(400, 550);
    d->window = glutCreateWindow("Axis Editor");

    muiInit();
    muiNewUIList(d->window);

    newDialogButtons(applyAxisEditor, &d->applyButton, &d->hideButton, &d->quitButton);

    muiNewBoldLabel(10, 525, "Axis Type");
    const char *const typeLabels[4] = {"None", "Cross", "Box", "Plane"};
    muiObject **const typeButtons[4] = {&d->noneRadio, &d->crossRadio, &d->boxRadio,
                                        &d->planeRadio};
    newRadioChain(10, 495, 4, typeLabels, typeButtons, 0, onAxisTypeRadio);

    muiNewBoldLabel(155, 525, "AxesLabel");
    d->labelBoxes[0] = muiNewTextbox(155, 330, 480);
    muiNewLabel(340, 495, "x-Axis");
    d->labelBoxes[1] = muiNewTextbox(155, 330, 440);
    muiNewLabel(340, 455, "y-Axis");
    d->labelBoxes[2] = muiNewTextbox(155, 330, 400);
    muiNewLabel(340, 415, "z-Axis");
    muiNewBoldLabel(10, 325, "Origin -> ");
    d->originBox = muiNewTextbox(90, 390, 315);
    for (muiObject *box : d->labelBoxes)
        muiSetCallback(box, onAxisEditorText);
    muiSetCallback(d->originBox, onAxisEditorText);

    d->numericLabelsRadio = muiNewRadioButton(10, 360);
    muiLoadButton(d->numericLabelsRadio, "Numeric Labels");
    muiSetCallback(d->numericLabelsRadio, onNumericLabelsToggle);

    static const char *const axisNames[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; k++) {
        muiNewLabel(300 + 30 * k, 303, axisNames[k]);
        d->originSliders[k] = newTrackVSlider(295 + 30 * k, onAxisEditorSlider);
    }
    muiNewBoldLabel(155, 365, "FontSize");
    d->fontSizeSlider = muiNewHSlider(215, 360, 390, 215, 5);
    muiSetHSValue(d->fontSizeSlider, static_cast<float>(d->fontSize));
    muiSetCallback(d->fontSizeSlider, onAxisEditorSlider);

    muiAttachUIList(d->window);
    d->uiList = muiGetActiveUIList();

    d->preview = newPreviewSubwindow(d->window, 10, 245, 250, drawAxisEditorPreview);
    glutReshapeFunc(keepAxisEditorSize);
    return d;
}

// Copies the applied settings into the working record and the widgets; nothing happens before the
// dialog exists.
void loadAxisEditorFromGlobals()
{
    AxisDialog *d = axisDialog;
    if (!d)
        return;
    d->type = axesType;
    d->origin = axesOrigin;
    d->numeric = numericLabels;
    d->fontSize = axesFontSize;
    for (int k = 0; k < 3; k++) {
        copyBoxText(d->labels[k], sizeof d->labels[k], axesLabel[k]);
        muiSetTBString(d->labelBoxes[k], d->labels[k]);
    }
    formatOrigin(d);

    // The buttons and sliders show the working copy too, so that what the
    // editor shows is what "Apply" stores.
    muiObject *typeRadio = d->type == AXES_CROSS   ? d->crossRadio
                           : d->type == AXES_BOX   ? d->boxRadio
                           : d->type == AXES_PLANE ? d->planeRadio
                                                   : d->noneRadio;
    // Any type other than cross, box or plane selects the None button.
    muiSetActive(typeRadio, 1);
    muiSetActive(d->numericLabelsRadio, d->numeric ? 1 : 0);
    // Each origin slider shows the origin's fraction of the bounding box on that axis, so an
    // origin outside the box shows at the nearer end.
    for (int k = 0; k < 3; k++)
        muiSetVSValue(d->originSliders[k],
                      originSliderValue(component(d->origin, k), component(boundingBoxMin, k),
                                        component(boundingBoxMax, k)));
    muiSetHSValue(d->fontSizeSlider, static_cast<float>(d->fontSize));
}

void onAxisTypeRadio(muiObject *object, MuiReason reason)
{
    AxisDialog *d = axisDialog;
    if (!d)
        return;
    // The first active button in the order cross, box, plane decides, and none active means
    // AXES_NONE. Only a press refreshes; other reasons just update the type.
    if (muiGetActive(d->crossRadio))
        d->type = AXES_CROSS;
    else if (muiGetActive(d->boxRadio))
        d->type = AXES_BOX;
    else if (muiGetActive(d->planeRadio))
        d->type = AXES_PLANE;
    else
        d->type = AXES_NONE;
    if (reason == MUI_BUTTON_PRESS)
        refreshAxisEditor();
}

void onNumericLabelsToggle(muiObject *object, MuiReason reason)
{
    // The toggle's state is read in refreshAxisEditor, so a press only has to trigger it.
    if (!axisDialog || reason != MUI_BUTTON_PRESS)
        return;
    refreshAxisEditor();
}

void onAxisEditorText(muiObject *object, MuiReason reason)
{
    AxisDialog *d = axisDialog;
    if (!d || reason != MUI_TEXTBOX_RETURN)
        return;
    // An origin that does not parse brings a complaint and leaves the working origin, the box's
    // text and the preview as they were.
    if (object == d->originBox) {
        Vec3 origin;
        if (!readTypedTriple(muiGetTBString(d->originBox), &origin)) {
            dialogComplaint("Axis Editor", "the origin needs three numbers, as {x, y, z}");
            return;
        }
        d->origin = origin;
    } else {
        // A Return in any label box re-reads all three label boxes.
        for (int k = 0; k < 3; k++)
            copyBoxText(d->labels[k], sizeof d->labels[k], muiGetTBString(d->labelBoxes[k]));
    }
    refreshAxisEditor();
}

void onAxisEditorSlider(muiObject *object, MuiReason reason)
{
    AxisDialog *d = axisDialog;
    if (!d || reason != MUI_SLIDER_RELEASE)
        return;
    // An origin slider sets only its own component from the box on that axis, so 0.25 on -2..2
    // gives -1; slider reasons other than release are ignored.
    for (int k = 0; k < 3; k++)
        if (object == d->originSliders[k])
            setComponent(&d->origin, k,
                         originFromSlider(muiGetVSVal(object), component(boundingBoxMin, k),
                                          component(boundingBoxMax, k)));
    if (object == d->fontSizeSlider)
        d->fontSize = muiGetHSVal(object);
    refreshAxisEditor();
}

void applyAxisEditor(muiObject *object, MuiReason reason)
{
    AxisDialog *d = axisDialog;
    if (!d)
        return;
    axesType = d->type;
    axesOrigin = d->origin;
    numericLabels = d->numeric;
    axesFontSize = d->fontSize;
    for (int k = 0; k < 3; k++) {
        // Labels are re-read from the boxes first, so text typed without Return is applied too.
        copyBoxText(d->labels[k], sizeof d->labels[k], muiGetTBString(d->labelBoxes[k]));
        copyBoxText(axesLabel[k], sizeof axesLabel[k], d->labels[k]);
    }
    // After the globals change, the main view is rebuilt and both dialog windows are asked to
    // redraw.
    rebuildMainView();
    glutSetWindow(d->preview);
    glutPostRedisplay();
    glutSetWindow(d->window);
    glutPostRedisplay();
}

void drawAxisEditorPreview()
{
    AxisDialog *d = axisDialog;
    if (!d)
        return;
    glPushMatrix();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A fixed square perspective with depth 1 to 7, looking from ViewPoint at the origin with +z
    // up.
    gluPerspective(45, 1, 1, 7);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(ViewPoint.x, ViewPoint.y, ViewPoint.z, 0, 0, 0, 0, 0, 1);

    // The main view's box transform, without its rotation and zoom.
    applyBoxTransform();

    glEnable(GL_DEPTH_TEST);
    setLights(lightPosition, lightColor, lightCount, AmbientLight);
    // Draws the working copy, not the applied settings, against the scene's bounding box.
    drawAxes(d->type, d->origin, boundingBoxMin, boundingBoxMax, d->labels[0], d->labels[1],
             d->labels[2], d->fontSize, d->numeric);
    glShadeModel(GL_SMOOTH);
    glutSwapBuffers();
    glPopAttrib();
    glPopMatrix();
}

void keepAxisEditorSize(int width, int height)
{
    AxisDialog *d = axisDialog;
    // Only a size that differs from the recorded one is undone, so the reshape this request causes
    // does not ask again.
    if (d && (width != d->width || height != d->height))
        glutReshapeWindow(d->width, d->height);
}
