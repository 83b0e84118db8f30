/*
 * Defines the viewer's window and interaction globals and sets their start values before main()
 * runs, through a static object's constructor. resetViewerState puts appearance and interaction
 * back, forgets the asked-for and swapped window sizes, and sets the clear colour only when a GL
 * context exists. applyBackground and the hide functions act on whichever GLUT window is current;
 * the hide functions leave the main window current when one exists.
 */
#include "viewer/viewer_state.h"

#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/light_dialog.h"
#include "viewer/dialogs/view_point_dialog.h"

int mainWindow = 0;
// width and height stay 0 until the first reshape; the swapped size starts at -1 (not known), as
// resetViewerState sets it again.
WindowSize windowSize = {0, 0, -1, -1, 0, 0, 0, 0};
int pointerInside;
double zoomFactor;
Vec3 zoomTranslation;
int tracking;
int continuousSpin;
int trackballOn;
int rotationConstraint;
double spinStep;
int dragAnchorX, dragAnchorY;
int pointerX, pointerY;
int resetPending;
int applyOncePending;
int rebuildListPending;
int sceneDisplayList = -1;
int sceneListDeferred = 0;
int skipClearAndSwap;
int feedbackFrameIncomplete;

char exportPrefix[256];

int mathLinkMode = 0;

ViewPointDialog *viewPointDialog = nullptr;
LightDialog *lightDialog = nullptr;
AxisDialog *axisDialog = nullptr;

void freeDialogRecords()
{
    // free of a null record does nothing, so a dialog never opened is fine; nulling each pointer
    // makes a second call harmless.
    free(viewPointDialog);
    viewPointDialog = nullptr;
    free(lightDialog);
    lightDialog = nullptr;
    free(axisDialog);
    axisDialog = nullptr;
}

// The interaction state's start values.
static void resetInteraction()
{
    pointerInside = 1;
    zoomFactor = 1.0;
    zoomTranslation = {0, 0, 0};
    tracking = 0;
    continuousSpin = 0;
    trackballOn = 1;
    rotationConstraint = ROTATE_OFF;
    spinStep = 0.0;
    dragAnchorX = dragAnchorY = 0;
    pointerX = pointerY = 0;
    resetPending = 0;
    applyOncePending = 0;
    rebuildListPending = 0;
    skipClearAndSwap = 0;
    feedbackFrameIncomplete = 0;
    // "%s" copies the prefix as text, and snprintf cuts it to fit the 256 bytes, always with a
    // terminating zero.
    snprintf(exportPrefix, sizeof exportPrefix, "%s", "dravik");
}

// The globals hold their start values before main() runs.
static struct InteractionAtStart {
    InteractionAtStart() { resetInteraction(); }
} interactionAtStart;

void resetViewerState()
{
    resetAppearance();
    resetInteraction();
    windowSize.swappedWidth = windowSize.swappedHeight = -1;
    windowSize.askedWidth = windowSize.askedHeight = 0;
    windowSize.sizeAsked = 0;
    windowSize.askedAt = 0;
    if (glContextAvailable)
        applyBackground(blackBackground);
}

void applyBackground(int black)
{
    if (black) {
        wireframeGrey = 1;
        backgroundColor = {0, 0, 0};
        glClearColor(0, 0, 0, 1);
    } else {
        backgroundColor = {0.8, 0.8, 0.8};
        glClearColor(0.8f, 0.8f, 0.8f, 1.0f);
        wireframeGrey = 0;
    }
}

void hideDialogWindow(int window)
{
    if (window > 0) {
        // Switches windows only when needed, since glutHideWindow acts on the current window.
        if (glutGetWindow() != window)
            glutSetWindow(window);
        glutHideWindow();
    }
    // Before the main window exists (mainWindow 0), the dialog's window stays current.
    if (mainWindow > 0)
        glutSetWindow(mainWindow);
}

void hideAllDialogs()
{
    // A record that does not exist passes 0: nothing is hidden, but the main window is still made
    // current.
    hideDialogWindow(viewPointDialog ? viewPointDialog->window : 0);
    hideDialogWindow(lightDialog ? lightDialog->window : 0);
    hideDialogWindow(axisDialog ? axisDialog->window : 0);
}
