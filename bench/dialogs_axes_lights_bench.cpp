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
#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/light_dialog.h"
#include "viewer/viewer.h"

// Drags a dialog's vertical slider at x; reports the mean and worst step and
// the release.
static void dragAndReport(int window, int list, muiObject *slider, int x, int steps)
{
    Drag d = dragSlider(window, list, slider, x, steps);
    printf("  %-26s %10.4f   worst %.4f; %d steps: compiles %ld, main frames %ld\n",
           "drag step, mean (s)", d.mean, d.worst, steps, d.compiles, d.frames);
    report("release (s)", d.release);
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
    dragAndReport(l->window, l->uiList, l->thetaSlider, 259, steps);
    report("Apply (s)", measure([&] { click(l->uiList, 55, 20); }));

    printf("Axis Editor, x origin slider:\n");
    report("opening (s)", measure([] { onMainMenu(403); }));
    AxisDialog *a = axisDialog;
    previewWindow = a->preview;
    click(a->uiList, 20, 445);  // "Box"
    settle();
    dragAndReport(a->window, a->uiList, a->originSliders[0], 304, steps);
    report("Apply (s)", measure([&] { click(a->uiList, 55, 20); }));
    return 0;
}
