/*
 * Helpers that every dialog builds on: the bottom button row, linked radio chains, the shared
 * slider tracks, hidden preview subwindows, the mapping between spherical coordinates and slider
 * positions, the reading of typed text, complaints on stderr and zeroed records drawn through a
 * replaceable allocator. GLUT posts redisplays and registers callbacks on whichever window is
 * current, so several helpers switch windows. redisplayPreview and newPreviewSubwindow hand the
 * dialog window back afterwards, while rebuildMainView leaves the main window current.
 */
#include "viewer/dialogs/dialog_common.h"

#include <GL/glut.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "viewer/view_math.h"
#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

static const double PI = 3.141592653589793;

// Starts as calloc, so each record begins zeroed with its pointers null; newDialogRecord always
// asks for one element of the given size.
void *(*dialogRecordAllocator)(size_t count, size_t size) = calloc;

void hideDialog(muiObject *object, MuiReason reason) { hideDialogWindow(glutGetWindow()); }

void rebuildMainView()
{
    if (mainWindow <= 0)
        return;
    glutSetWindow(mainWindow);
    rebuildScene();
    glutPostRedisplay();
    resetPending = 1;
}

void quitFromDialog(muiObject *object, MuiReason reason) { exit(0); }

int copyBoxText(char *field, size_t size, const char *text)
{
    if (size == 0)
        return 0;
    if (!text)
        text = "";
    size_t length = strlen(text);
    int fits = length < size;
    // Example: size 4 and text "abcdef" give length 6, which does not fit, so the 3 characters
    // "abc" are copied, the terminator goes at index 3 and 0 is returned; "abc" fits and returns
    // 1.
    if (!fits)
        length = size - 1;
    memcpy(field, text, length);
    field[length] = 0;
    return fits;
}

int readTypedTriple(const char *text, Vec3 *out)
{
    char buffer[512];
    // The text is first copied into a local 512-byte buffer, cut at 511 characters, so the
    // brackets can be blanked without touching the widget's string.
    snprintf(buffer, sizeof buffer, "%s", text ? text : "");
    for (char *c = buffer; *c; c++)
        if (*c == '{' || *c == '}' || *c == '[' || *c == ']')
            *c = ' ';
    const char *cursor = buffer;
    int errorX, errorY, errorZ;
    double x = scanDouble(&cursor, 0.0, &errorX);
    double y = scanDouble(&cursor, 0.0, &errorY);
    double z = scanDouble(&cursor, 0.0, &errorZ);
    // All three numbers are scanned before any check, and *out is written only when none failed
    // and none is infinite or NaN.
    if (errorX || errorY || errorZ || !isfinite(x) || !isfinite(y) || !isfinite(z))
        return 0;
    *out = {x, y, z};
    return 1;
}

void dialogComplaint(const char *dialog, const char *format, ...)
{
    fprintf(stderr, "Quorvex: %s: ", dialog);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
}

void *newDialogRecord(size_t size) { return dialogRecordAllocator(1, size); }

void redisplayPreview(int preview, int window)
{
    // glutPostRedisplay marks the current window, so the preview is made current for the request
    // and the dialog is restored after it.
    glutSetWindow(preview);
    glutPostRedisplay();
    glutSetWindow(window);
}

muiObject *newPushButton(int xmin, int xmax, int ymin, int ymax, const char *label,
                         MuiCallback callback)
{
    muiObject *button = muiNewButton(xmin, xmax, ymin, ymax);
    muiLoadButton(button, label);
    muiSetCallback(button, callback);
    return button;
}

void newDialogButtons(MuiCallback apply, muiObject **applyButton, muiObject **hideButton,
                      muiObject **quitButton)
{
    *applyButton = newPushButton(10, 100, 10, 35, "Apply", apply);
    *hideButton = newPushButton(110, 200, 10, 35, "Hide", hideDialog);
    // In link mode *quitButton is not written, so in a zeroed record it stays null.
    if (!mathLinkMode)
        *quitButton = newPushButton(280, 370, 10, 35, "Quit", quitFromDialog);
}

void newRadioChain(int x, int y, int count, const char *const *labels, muiObject **const *buttons,
                   int on, MuiCallback callback)
{
    // With count 4 at y 495 the buttons sit at 495, 465, 435 and 405; on must be below count.
    for (int i = 0; i < count; i++) {
        *buttons[i] = muiNewRadioButton(x, y - 30 * i);
        muiLoadButton(*buttons[i], labels[i]);
    }
    for (int i = 0; i + 1 < count; i++)
        muiLinkButtons(*buttons[i], *buttons[i + 1]);
    muiSetActive(*buttons[on], 1);
    for (int i = 0; i < count; i++)
        muiSetCallback(*buttons[i], callback);
}

muiObject *newTrackVSlider(int x, MuiCallback callback)
{
    muiObject *slider = muiNewVSlider(x, 95, 295, 195, 5);
    muiSetCallback(slider, callback);
    return slider;
}

muiObject *newTrackHSlider(int y, MuiCallback callback)
{
    muiObject *slider = muiNewHSlider(40, y, 240, 200, 10);
    muiSetCallback(slider, callback);
    return slider;
}

int newPreviewSubwindow(int window, int x, int y, int size, void (*display)())
{
    int preview = glutCreateSubWindow(window, x, y, size, size);
    glutDisplayFunc(display);
    // The display function runs once while the new subwindow is current; then the subwindow is
    // hidden and the dialog window made current again.
    display();
    glutHideWindow();
    glutSetWindow(window);
    return preview;
}

void sliderSpherical(Vec3 point, double *r, double *theta, double *phi)
{
    sphericalFromCartesian(point, r, theta, phi);
    while (*phi < 0)
        *phi += 2 * PI;
}

// !(v >= 0) is true for negatives and NaN, so both give 0; 1.7 gives 1 and 0.25 stays 0.25.
float sliderPosition(double v) { return !(v >= 0) ? 0.0f : v > 1 ? 1.0f : static_cast<float>(v); }

void placeSphericalSliders(muiObject *distance, muiObject *thetaSlider, muiObject *phiSlider,
                           double r, double theta, double phi, double rRange)
{
    // r maps linearly from 1..1+rRange, so with rRange 8 an r of 5 gives 0.5. theta is inverted,
    // putting theta 0 at the slider's top, and phi is divided by a full turn.
    muiSetHSValue(distance, sliderPosition((r - 1) / rRange));
    muiSetVSValue(thetaSlider, sliderPosition(1 - theta / PI));
    muiSetHSValue(phiSlider, sliderPosition(phi / (2 * PI)));
}
