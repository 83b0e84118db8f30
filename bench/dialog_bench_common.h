// What the dialog benchmarks share: the main window over the plot surface
// with its frames counted, a way to let the toolkit draw what is pending as
// its event loop would, and timed steps of a dialog: an action, a click, a
// slider dragged.
#pragma once

#include <GL/freeglut.h>
#include <stdio.h>

#include "bench/bench_common.h"
#include "bench/surface_scene.h"
#include "platform/mui/mui_events.h"
#include "scene/appearance.h"
#include "viewer/viewer.h"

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
    setReaderDefaults();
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

// The seconds of an action with what the toolkit draws after it, and the
// scene-list compiles and main-window frames it caused.
struct Counts {
    double seconds;
    long compiles, frames;
};

template <class F> static Counts measure(F action)
{
    long compiles = sceneListCompiles, frames = mainFrames;
    double t0 = now();
    action();
    settle();
    return {now() - t0, sceneListCompiles - compiles, mainFrames - frames};
}

// One row of a report, indented by indent spaces, the numbers in one column.
static void report(const char *what, Counts c, int indent = 2)
{
    printf("%*s%-*s %10.4f   compiles %ld, main frames %ld\n", indent, "", 28 - indent, what,
           c.seconds, c.compiles, c.frames);
}

static void click(int list, int x, int y)
{
    muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_UP, x, y);
}

// A slider dragged step by step: the press, the mean and worst step with
// the compiles and frames of all steps, and the release.
struct Drag {
    Counts press, release;
    double mean, worst;
    long compiles, frames;
};

// Drags the thumb of the vertical slider at x (travel 100 to 290) up and
// down, a few pixels a step, then lets it go.
static Drag dragSlider(int window, int list, muiObject *slider, int x, int steps)
{
    Drag drag;
    int y = 100 + static_cast<int>(190 * muiGetVSVal(slider) + 0.5f);
    drag.press = measure([&] { muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_DOWN, x, y); });
    double total = 0, worst = 0;
    long compiles = sceneListCompiles, frames = mainFrames;
    for (int s = 0; s < steps; s++) {
        y += (s / 20) % 2 ? -4 : 4;
        Counts c = measure([&] {
            glutSetWindow(window);
            muiMotionEvent(list, x, y);
        });
        total += c.seconds;
        if (c.seconds > worst)
            worst = c.seconds;
    }
    drag.mean = total / steps;
    drag.worst = worst;
    drag.compiles = sceneListCompiles - compiles;
    drag.frames = mainFrames - frames;
    drag.release = measure([&] {
        glutSetWindow(window);
        muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_UP, x, y);
    });
    return drag;
}
