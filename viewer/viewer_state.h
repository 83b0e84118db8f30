// Viewer state: the window and interaction state (window ids, pointer and
// drag, spin, zoom, pending flags, export prefix, dialog records) that only
// the viewer and the link's requests use. The scene's appearance (lights,
// display settings, view point and box) that readers and writers share lies
// below, in scene/appearance.h. Defined once in viewer_state.cpp;
// resetViewerState() holds the start values.
#pragma once

#include "scene/appearance.h"
#include "scene/vec3.h"  // TUBE_EPSILON and the degree factors

// rotationConstraint: off, free, or free with the bit of the one axis the
// drag turns about.
enum {
    ROTATE_OFF = 0,
    ROTATE_FREE = 1,
    ROTATE_X_AXIS = 2,
    ROTATE_Y_AXIS = 4,
    ROTATE_Z_AXIS = 8,
    ROTATE_X = ROTATE_FREE | ROTATE_X_AXIS,
    ROTATE_Y = ROTATE_FREE | ROTATE_Y_AXIS,
    ROTATE_Z = ROTATE_FREE | ROTATE_Z_AXIS,
};

static const double ZOOM_STEP = 1.5;
static const double MAX_SPIN_STEP = 0.06981317007977318;  // 4 degrees

// The main window's size, in one place: the size the viewer takes the window
// to have, the size its last frame was swapped at, and a size asked of the
// window system that pictures wait for (viewer/window_size.cpp).
struct WindowSize {
    // From the reshape callback, or taken ahead of it for a picture; 0
    // before the first reshape.
    int width, height;
    // Mesa's software driver takes the drawable's size anew only after a
    // swap: until a frame has been swapped at a new size, the back buffer
    // keeps the old one. -1 when not known.
    int swappedWidth, swappedHeight;
    // A size asked for: while sizeAsked is set, a picture waits for it, up
    // to a bound counted from askedAt (monotonic seconds).
    int askedWidth, askedHeight;
    int sizeAsked;
    double askedAt;
};

// Window and view state (the window ids and the display list name objects of
// the window system: a reset leaves them alone)
extern int mainWindow;
extern WindowSize windowSize;
extern int pointerInside;
extern double zoomFactor;
extern Vec3 zoomTranslation;
extern int tracking;
extern int continuousSpin;
extern int trackballOn;
extern int rotationConstraint;
extern double spinStep;
extern int dragAnchorX, dragAnchorY;
extern int pointerX, pointerY;
extern int resetPending;
extern int applyOncePending;
extern int rebuildListPending;
extern int sceneDisplayList;
// The scene changed and its list is not compiled yet: the next frame is drawn
// straight from the scene and the list is compiled once that frame is on the
// screen (a big surface is seen a compile sooner).
extern int sceneListDeferred;
extern int skipClearAndSwap;
// Set by a feedback frame that could not draw the whole scene (no memory).
extern int feedbackFrameIncomplete;

extern char exportPrefix[256];

// Set by the link at start-up when a link option was given: the menus and
// dialogs then offer no "Quit", and onIdle serves the link (idlePollHook).
extern int mathLinkMode;

struct ViewPointDialog;  // viewer/dialogs/view_point_dialog.h
struct LightDialog;      // viewer/dialogs/light_dialog.h
struct AxisDialog;       // viewer/dialogs/axis_editor.h
extern ViewPointDialog *viewPointDialog;
extern LightDialog *lightDialog;
extern AxisDialog *axisDialog;
// Frees the three dialog records and nulls them; their windows and widgets
// are left to the caller.
void freeDialogRecords();

// Puts the appearance (resetAppearance()) and the interaction state above
// back to their start values, and with a GL context the current window's clear
// colour to the background's. Of the window's size, what a reset cannot know
// to hold goes (a size asked for, the size of the last swap); the size the
// window has stays, as the window keeps it. Window ids, the display list and
// the dialog records are left as they are.
void resetViewerState();

// Sets backgroundColor, wireframeGrey and the current window's clear colour.
void applyBackground(int black);
// Hides every open dialog; the main window is current afterwards.
void hideAllDialogs();
// Hides one dialog's window (made current unless it is), then makes the main
// window current.
void hideDialogWindow(int window);
