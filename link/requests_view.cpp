// Requests on the view, the main window and the state of the scene: clear,
// reset, the window's visibility and size, spin and zoom, and reports of the
// plot range, the view point and the lights. None draws: each changes state,
// sets a pending flag where the picture changes and posts a redisplay.
#include <GL/glut.h>
#include <math.h>

#include "link/link_internal.h"
#include "link/requests.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

enum { MAX_WINDOW_SIDE = 32767 };

void qxClearContents()
{
    clearScene(inCall);
    answerTrue();
}

void qxReset()
{
    resetView();
    answerTrue();
}

void qxShowWindow()
{
    glutShowWindow();
    glutPostRedisplay();
    answerTrue();
}

void qxHideWindow()
{
    glutHideWindow();
    glutPostRedisplay();
    answerTrue();
}

void qxIconifyWindow()
{
    glutIconifyWindow();
    glutPostRedisplay();
    answerTrue();
}

void qxPopWindow()
{
    glutSetWindow(mainWindow);
    glutPopWindow();
    glutPostRedisplay();
    answerTrue();
}

void qxPushWindow()
{
    glutSetWindow(mainWindow);
    glutPushWindow();
    glutPostRedisplay();
    answerTrue();
}

void qxStopSpin()
{
    continuousSpin = 0;
    spinAngle = 0;
    tracking = 0;
    glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    glutPostRedisplay();
    answerTrue();
}

void qxZoom(double factor)
{
    if (!zoomBy(factor)) {
        putFailed();
        return;
    }
    glutPostRedisplay();
    MLPutDouble(currentLink, zoomFactor);
}

void qxSpin(double angle, const double *axis, int axisCount)
{
    if (axisCount != 3) {
        putFailed();
        return;
    }
    double length = sqrt(fabs(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]));
    if (length == 0 || !isfinite(length)) {
        putFailed();
        return;
    }
    spinAxis = {axis[0] / length, axis[1] / length, axis[2] / length};
    spinAngle = angleInTurn(angle);
    spinStep = spinAngle > MAX_SPIN_STEP    ? MAX_SPIN_STEP
               : spinAngle < -MAX_SPIN_STEP ? -MAX_SPIN_STEP
                                            : spinAngle;
    continuousSpin = 1;
    tracking = 1;
    trackballOn = 0;
    MLPutSymbol(currentLink, "Null");
}

// The largest window side we ask for: what the window system's 16-bit
// coordinates hold (larger values wrap there, and the X error ends the
// program) and what OpenGL can draw into.
static void largestWindow(int *width, int *height)
{
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    *width = dims[0] > 0 && dims[0] < MAX_WINDOW_SIDE ? dims[0] : MAX_WINDOW_SIDE;
    *height = dims[1] > 0 && dims[1] < MAX_WINDOW_SIDE ? dims[1] : MAX_WINDOW_SIDE;
}

void qxReshape(int width, int height)
{
    glutSetWindow(mainWindow);
    // A window needs at least one pixel each way and no more than it can
    // have: anything else is refused and the window stays as it is.
    int maxWidth, maxHeight;
    largestWindow(&maxWidth, &maxHeight);
    if (width <= 0 || height <= 0 || width > maxWidth || height > maxHeight) {
        putFailed();
        return;
    }
    int w = glutGet(GLUT_WINDOW_WIDTH);
    int h = glutGet(GLUT_WINDOW_HEIGHT);
    // Asked at once: a picture asked for next is taken at the new size.
    askMainWindowSize(width, height);
    MLPutFunction(currentLink, "List", 2);
    MLPutInteger(currentLink, w);
    MLPutInteger(currentLink, h);
}

static void putVec(const Vec3 &v)
{
    double xyz[3] = {v.x, v.y, v.z};
    MLPutRealList(currentLink, xyz, 3);
}

void qxSendBoundingBox()
{
    MLINK link = currentLink;
    MLPutFunction(link, "List", 2);
    if (!pointList && !lineList && !polygonList && !meshList) {
        for (int corner = 0; corner < 2; corner++) {
            MLPutFunction(link, "List", 3);
            for (int i = 0; i < 3; i++)
                MLPutSymbol(link, "Indeterminate");
        }
        return;
    }
    putVec(boundingBoxMin);
    putVec(boundingBoxMax);
}

void qxSendViewPoint() { putVec(ViewPoint); }

void qxSendLightSources()
{
    MLINK link = currentLink;
    int count = lightCount < 0 ? 0 : lightCount > MAX_LIGHTS ? MAX_LIGHTS : lightCount;
    MLPutFunction(link, "List", count);
    for (int i = 0; i < count; i++) {
        MLPutFunction(link, "List", 2);
        putVec(lightPosition[i]);
        MLPutFunction(link, "RGBColor", 3);
        MLPutDouble(link, lightColor[i].x);
        MLPutDouble(link, lightColor[i].y);
        MLPutDouble(link, lightColor[i].z);
    }
}
