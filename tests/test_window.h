// The program's main window for the tests that draw (run under Xvfb).
#pragma once

#include <GL/freeglut.h>

#include "viewer/viewer.h"

// Opens the main window once per test program, width x height pixels (400 x
// 400 like the program's), double-buffered with depth and with the program's
// display and reshape callbacks, and makes it current.
inline void openTestWindow(int width = 400, int height = 400)
{
    static int window = 0;
    if (window) {
        glutSetWindow(window);
        return;
    }
    static int argc = 1;
    static char name[] = "quorvex_test";
    static char *argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(width, height);
    window = glutCreateWindow("Quorvex");
    mainWindow = window;
    glContextAvailable = 1;
    glutDisplayFunc(displayScene);
    glutReshapeFunc(onReshape);
    for (int i = 0; i < 20; i++)
        glutMainLoopEvent();
    onReshape(width, height);
}
