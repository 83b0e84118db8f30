// What the dialog benchmarks share: a clock, the main window over the plot
// surface with its frames counted, and a way to let the toolkit draw what is
// pending as its event loop would.
#pragma once

#include <GL/freeglut.h>
#include <time.h>

#include "bench/render_surface.h"
#include "bench/surface_scene.h"
#include "viewer/viewer.h"

static double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static long mainFrames = 0;

static void countedDisplay()
{
    mainFrames++;
    displayScene();
    glFinish();
}

// The open dialog's preview subwindow, finished with the rest by settle().
static int previewWindow = 0;

// Lets the toolkit serve what is pending (events, redisplays), then waits
// for the drawing to end.
static void settle()
{
    for (int i = 0; i < 3; i++)
        glutMainLoopEvent();
    int current = glutGetWindow();
    glFinish();
    if (previewWindow > 0) {
        glutSetWindow(previewWindow);
        glFinish();
    }
    if (current > 0)
        glutSetWindow(current);
}

// The main window over the n x n surface, lit by the readers' three lights
// and smooth-shaded; reports the seconds of the scene's compile and of one
// frame once the first slow draws of the new list are past.
static void openSurfaceWindow(int *argc, char **argv, int n, double *compile, double *frame)
{
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(400, 400);
    mainWindow = glutCreateWindow("Quorvex");
    glContextAvailable = 1;
    glutDisplayFunc(countedDisplay);
    glutReshapeFunc(onReshape);
    settle();
    lightCount = 3;
    for (int i = 0; i < 3; i++) {
        lightPosition[i] = {BENCH_LIGHT_POSITIONS[i][0], BENCH_LIGHT_POSITIONS[i][1],
                            BENCH_LIGHT_POSITIONS[i][2]};
        lightColor[i] = {BENCH_LIGHT_COLOURS[i][0], BENCH_LIGHT_COLOURS[i][1],
                         BENCH_LIGHT_COLOURS[i][2]};
    }
    smoothShading = 1;
    buildSurfaceScene(n);

    double t0 = now();
    rebuildScene();
    compileSceneList();  // else left to the first frame
    glFinish();
    *compile = now() - t0;
    for (int i = 0; i < 3; i++)  // first draws of a new list are slow
        countedDisplay();
    t0 = now();
    countedDisplay();
    *frame = now() - t0;
    settle();
}
