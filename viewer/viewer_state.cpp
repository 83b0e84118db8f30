#include "viewer/viewer_state.h"

#include <GL/glut.h>
#include <math.h>

#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/light_dialog.h"
#include "viewer/dialogs/view_point_dialog.h"

int lightCount = 0;
Vec3 lightPosition[MAX_LIGHTS];
Vec3 lightColor[MAX_LIGHTS];
Vec3 AmbientLight = {0, 0, 0};

int smoothShading = 0;
int wireFrame = 0;
int polygonOutlines = 0;
int blackBackground = 1;
int wireframeGrey = 1;
Vec3 backgroundColor = {0, 0, 0};
double lineTubeSize = 0.0;
int tubeSegments = 12;
double tubeAngle = 30.0;
double tubeAngleCos = 0.8660254082502548;
double pointSphereSize = 0.0;
int facesFlipped = 0;

int mainWindow = 0;
int windowWidth = 0, windowHeight = 0;
int pointerInside = 1;
Vec3 ViewPoint = {1.3, -2.4, 2.0};
Vec3 ViewVertical = {0, 0, 1};
Vec3 BoxRatios = {1, 1, 1};
Vec3 boxCenter = {0, 0, 0};
Vec3 boxSize = {1, 1, 1};
double maxExtent = 1.0;
double zoomFactor = 1.0;
Vec3 zoomTranslation = {0, 0, 0};
int tracking = 0;
int continuousSpin = 0;
int trackballOn = 1;
int rotationConstraint = ROTATE_OFF;
double spinAngle = 0.0;
Vec3 spinAxis = {0, 0, 0};
double spinStep = 0.0;
int dragAnchorX = 0, dragAnchorY = 0;
int pointerX = 0, pointerY = 0;
int resetPending = 0;
int applyOncePending = 0;
int rebuildListPending = 0;
int sceneDisplayList = -1;
int skipClearAndSwap = 0;

char exportPrefix[256] = "dravik";

ViewPointDialog *viewPointDialog = nullptr;
LightDialog *lightDialog = nullptr;
AxisDialog *axisDialog = nullptr;

double tubeAngleCosine(double degrees)
{
    if (fabs(degrees) < 75)
        return cos(degrees * DEGREES_TO_RADIANS);
    return cos(1.3089969166666666);
}

void setTubeAngle(double degrees)
{
    tubeAngle = degrees;
    tubeAngleCos = tubeAngleCosine(degrees);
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
        if (glutGetWindow() != window)
            glutSetWindow(window);
        glutHideWindow();
    }
    if (mainWindow > 0)
        glutSetWindow(mainWindow);
}

void hideAllDialogs()
{
    hideDialogWindow(viewPointDialog ? viewPointDialog->window : 0);
    hideDialogWindow(lightDialog ? lightDialog->window : 0);
    hideDialogWindow(axisDialog ? axisDialog->window : 0);
}
