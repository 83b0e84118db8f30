// The main window's callbacks: the frame with its pending view changes, the
// trackball drag, spinning, the idle poll of the link.
#include <GL/glut.h>
#include <stdlib.h>
#include <unistd.h>

#include "viewer/view_math.h"
#include "viewer/viewer.h"

// The working matrix becomes a copy of the saved base view.
static void restoreBase()
{
    glPopMatrix();
    glPushMatrix();
}

static void applyRotation()
{
    restoreBase();
    glTranslated(zoomTranslation.x + boxCenter.x, zoomTranslation.y + boxCenter.y,
                 zoomTranslation.z + boxCenter.z);
    glRotated(spinAngle * RADIANS_TO_DEGREES, spinAxis.x, spinAxis.y, spinAxis.z);
    glTranslated(-boxCenter.x, -boxCenter.y, -boxCenter.z);
}

// Serves the pending flags and, when advance is set, moves the spin or the
// drag on by one frame; leaves the working matrix as the frame draws it.
static void updateView(int advance)
{
    if (resetPending) {
        restoreBase();
        glTranslated(zoomTranslation.x, zoomTranslation.y, zoomTranslation.z);
        resetPending = 0;
    }
    if (rebuildListPending) {
        deferSceneList();
        rebuildListPending = 0;
    }
    if (applyOncePending) {
        restoreBase();
        glTranslated(zoomTranslation.x + boxCenter.x, zoomTranslation.y + boxCenter.y,
                     zoomTranslation.z + boxCenter.z);
        if (tracking)
            glRotated(spinAngle * RADIANS_TO_DEGREES, spinAxis.x, spinAxis.y, spinAxis.z);
        glTranslated(-boxCenter.x, -boxCenter.y, -boxCenter.z);
        applyOncePending = 0;
        if (spinAngle != 0)
            applyRotation();
        return;
    }
    if (advance && tracking) {
        if (!continuousSpin && trackballOn) {
            Vec3 axis;
            trackballRotation(&spinAngle, &axis, dragAnchorX, dragAnchorY, pointerX, pointerY);
            if (rotationConstraint & ROTATE_X_AXIS)
                spinAxis = {1, 0, 0};
            else if (rotationConstraint & ROTATE_Y_AXIS)
                spinAxis = {0, 1, 0};
            else if (rotationConstraint & ROTATE_Z_AXIS)
                spinAxis = {0, 0, 1};
            else
                spinAxis = axis;
            spinStep = spinAngle <= MAX_SPIN_STEP ? spinAngle : MAX_SPIN_STEP;
        } else {
            spinAngle += spinStep;
        }
    }
    if (spinAngle != 0)
        applyRotation();
}

void displayScene()
{
    updateView(1);
    if (skipClearAndSwap) {
        // The vector EPS's feedback pass: straight from the scene, never
        // through the list (see drawSceneFromArrays).
        if (!drawSceneFromArrays())
            feedbackFrameIncomplete = 1;
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A new scene is put on the screen first and compiled after: the user
    // sees it without waiting for the compile.
    if (drawSceneDirect()) {
        glutSwapBuffers();
        compileSceneList();
        return;
    }
    ensureSceneList();
    if (sceneDisplayList > 0)
        glCallList(sceneDisplayList);
    glutSwapBuffers();
}

void renderFrameForCapture()
{
    if (mainWindow > 0 && glutGetWindow() != mainWindow)
        glutSetWindow(mainWindow);
    // The picture shows the scene as it stands: pending view changes are
    // served, but neither the spin nor the drag moves on.
    updateView(0);
    ensureSceneList();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (sceneDisplayList > 0)
        glCallList(sceneDisplayList);
    glFinish();
    glReadBuffer(GL_BACK);
}

int (*idlePollHook)() = nullptr;

void onIdle()
{
    if (mathLinkMode && idlePollHook) {
        if (idlePollHook() == 0)
            exit(1);  // the exit handler sets the link-mode status
        usleep(50);
    }
    if (tracking && pointerInside)
        glutPostRedisplay();
    else
        usleep(50);
}

void onMouse(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON || !(tracking || rotationConstraint))
        return;
    if (state == GLUT_DOWN) {
        pointerX = dragAnchorX = x;
        pointerY = dragAnchorY = y;
        continuousSpin = 0;
    } else if (state == GLUT_UP) {
        pointerX = x;
        pointerY = y;
        if (rotationConstraint == ROTATE_OFF)
            continuousSpin = 1;
    }
}

void onMotion(int x, int y)
{
    if (!tracking)
        return;
    pointerX = x;
    pointerY = y;
    glutPostRedisplay();
}

void onEntry(int state)
{
    if (state == GLUT_ENTERED) {
        if (glutGetWindow() != mainWindow)
            glutSetWindow(mainWindow);
        pointerInside = 1;
    } else {
        pointerInside = 0;
    }
}

void onReshape(int width, int height)
{
    glViewport(0, 0, width, height);
    windowWidth = width;
    windowHeight = height;
}
