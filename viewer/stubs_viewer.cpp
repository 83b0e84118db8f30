// Placeholders until the renderer and the window callbacks land: the window
// opens and is cleared.
#include <GL/glut.h>

#include "viewer/viewer.h"

void rebuildScene() {}
void rebuildDisplay() {}
void compileSceneList() {}
void displayScene()
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}
void onIdle() {}
void onMouse(int, int, int, int) {}
void onMotion(int, int) {}
void onEntry(int) {}
void onReshape(int width, int height)
{
    windowWidth = width;
    windowHeight = height;
    glViewport(0, 0, width, height);
}
void createMenus() {}
