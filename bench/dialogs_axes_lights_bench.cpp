// Axis Editor and Light Control bench over the 1000 x 1000 plot surface
// (about 2 million triangles): each dialog is opened from the menu handler,
// a vertical slider is dragged step by step and let go, letting the toolkit
// draw after each step as the event loop would. Reports the seconds of an
// opening, of a drag step and of the release beside one frame of the main
// window, with the scene-list compiles and main-window frames they caused,
// and the same for "Apply".
//
// Usage: dialogs_axes_lights_bench [grid size] [drag steps]; run under an X
// server with GLX.
#include <stdio.h>
#include <stdlib.h>

#include "bench/dialog_bench_common.h"
#include "platform/mui/mui_events.h"
#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/light_dialog.h"
#include "viewer/viewer.h"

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

static void report(const char *what, Counts c)
{
    printf("  %-26s %10.4f   compiles %ld, main frames %ld\n", what, c.seconds, c.compiles,
           c.frames);
}

static void click(int list, int x, int y)
{
    muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_UP, x, y);
}

// Drags the thumb of the vertical slider at x (travel 100 to 290) up and
// down, then lets it go; reports the mean and worst step and the release.
static void dragSlider(int window, int list, muiObject *slider, int x, int steps)
{
    int y = 100 + static_cast<int>(190 * muiGetVSVal(slider) + 0.5f);
    muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    settle();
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
    printf("  %-26s %10.4f   worst %.4f; %d steps: compiles %ld, main frames %ld\n",
           "drag step, mean (s)", total / steps, worst, steps, sceneListCompiles - compiles,
           mainFrames - frames);
    report("release (s)", measure([&] {
               glutSetWindow(window);
               muiMouseEvent(list, GLUT_LEFT_BUTTON, GLUT_UP, x, y);
           }));
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    int steps = argc > 2 ? atoi(argv[2]) : 100;
    if (n < 2 || steps < 1)
        return 1;

    double compile, frame;
    openSurfaceWindow(&argc, argv, n, &compile, &frame);

    printf("dialogs bench: %d x %d surface, %ld triangles\n", n, n, 2L * (n - 1) * (n - 1));
    printf("  %-26s %10.4f\n", "scene compile (s)", compile);
    printf("  %-26s %10.4f\n", "main window frame (s)", frame);

    printf("Light Control, theta slider:\n");
    report("opening (s)", measure([] { onMainMenu(402); }));
    LightDialog *l = lightDialog;
    previewWindow = l->preview;
    dragSlider(l->window, l->uiList, l->thetaSlider, 259, steps);
    report("Apply (s)", measure([&] { click(l->uiList, 55, 20); }));

    printf("Axis Editor, x origin slider:\n");
    report("opening (s)", measure([] { onMainMenu(403); }));
    AxisDialog *a = axisDialog;
    previewWindow = a->preview;
    click(a->uiList, 20, 445);  // "Box"
    settle();
    dragSlider(a->window, a->uiList, a->originSliders[0], 304, steps);
    report("Apply (s)", measure([&] { click(a->uiList, 55, 20); }));
    return 0;
}
