// Viewer state: the light table, display settings, view state, pending flags
// and dialog pointers, shared by the renderer, window, menus, requests, readers
// and writers. Defined once in viewer_state.cpp with their initial values.
#pragma once

#include "scene/scene.h"
#include "scene/vec3.h"  // TUBE_EPSILON and the degree factors

enum { MAX_LIGHTS = 8 };

enum {
    ROTATE_OFF = 0,
    ROTATE_FREE = 1,
    ROTATE_X = 3,
    ROTATE_Y = 5,
    ROTATE_Z = 9,
};

static const double ZOOM_STEP = 1.5;
static const double MAX_SPIN_STEP = 0.06981317007977318;  // 4 degrees

// Light table
extern int lightCount;
extern Vec3 lightPosition[MAX_LIGHTS];
extern Vec3 lightColor[MAX_LIGHTS];
extern Vec3 AmbientLight;

// Display settings
extern int smoothShading;
extern int wireFrame;
extern int polygonOutlines;
extern int blackBackground;
extern int wireframeGrey;
extern Vec3 backgroundColor;
extern double lineTubeSize;
extern int tubeSegments;
extern double tubeAngle;
extern double tubeAngleCos;
extern double pointSphereSize;
extern int facesFlipped;

// View state
extern int mainWindow;
extern int windowWidth, windowHeight;
extern int pointerInside;
extern Vec3 ViewPoint;
extern Vec3 ViewVertical;
extern Vec3 BoxRatios;
extern Vec3 boxCenter;
extern Vec3 boxSize;
extern double maxExtent;
extern double zoomFactor;
extern Vec3 zoomTranslation;
extern int tracking;
extern int continuousSpin;
extern int trackballOn;
extern int rotationConstraint;
extern double spinAngle;
extern Vec3 spinAxis;
extern double spinStep;
extern int dragAnchorX, dragAnchorY;
extern int pointerX, pointerY;
extern int resetPending;
extern int applyOncePending;
extern int rebuildListPending;
extern int sceneDisplayList;
extern int skipClearAndSwap;

extern char exportPrefix[256];

// Every dialog record begins with the GLUT id of its top-level window.
struct DialogRecord {
    int window;
};
struct ViewPointDialog;  // viewer/dialogs/view_point_dialog.h
struct LightDialog;      // viewer/dialogs/light_dialog.h
struct AxisDialog;       // viewer/dialogs/axis_editor.h
extern ViewPointDialog *viewPointDialog;
extern LightDialog *lightDialog;
extern AxisDialog *axisDialog;

// The tube-angle rule: cosine of tubeAngle, capped at 75 degrees.
double tubeAngleCosine(double degrees);
void setTubeAngle(double degrees);  // sets tubeAngle and tubeAngleCos

// Sets backgroundColor, wireframeGrey and the current window's clear colour.
void applyBackground(int black);
// Hides every open dialog; the main window is current afterwards.
void hideAllDialogs();
// Hides one dialog's window (made current unless it is), then makes the main
// window current.
void hideDialogWindow(int window);
