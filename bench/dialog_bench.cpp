// Dialog bench: the View Point Control dialog over the 1000 x 1000 plot
// surface (about 2 million triangles). Opens the dialog from the menu handler
// and drags its theta slider step by step, letting the toolkit draw after
// each step as the event loop would; reports the seconds of an opening and of
// a drag step beside one frame of the main window, the scene-list compiles
// and main-window frames they caused, and the same for "Apply".
//
// Usage: dialog_bench [grid size] [drag steps]; run under an X server with GLX.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "bench/dialog_bench_common.h"
#include "platform/mui/mui_events.h"
#include "viewer/dialogs/view_point_dialog.h"
#include "viewer/viewer.h"

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    int steps = argc > 2 ? atoi(argv[2]) : 100;
    if (n < 2 || steps < 1)
        return 1;

    double compile, frame;
    openSurfaceWindow(&argc, argv, n, &compile, &frame);

    long compiles = sceneListCompiles, frames = mainFrames;
    double t0 = now();
    onMainMenu(401);  // "Change view point"
    previewWindow = viewPointDialog ? viewPointDialog->preview : 0;
    settle();
    double open = now() - t0;
    long openCompiles = sceneListCompiles - compiles, openFrames = mainFrames - frames;

    // The theta slider's thumb (x 250 to 268, travel 100 to 290) dragged up
    // and down its track, a few pixels a step.
    ViewPointDialog *d = viewPointDialog;
    compiles = sceneListCompiles;
    frames = mainFrames;
    int y = 100 + static_cast<int>(190 * muiGetVSVal(d->thetaSlider) + 0.5f);
    muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_DOWN, 259, y);
    settle();
    std::vector<double> times;
    for (int s = 0; s < steps; s++) {
        y += (s / 20) % 2 ? -4 : 4;
        t0 = now();
        glutSetWindow(d->window);
        muiMotionEvent(d->uiList, 259, y);
        settle();
        times.push_back(now() - t0);
    }
    muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_UP, 259, y);
    settle();
    double total = 0, worst = 0;
    for (double t : times) {
        total += t;
        if (t > worst)
            worst = t;
    }
    long dragCompiles = sceneListCompiles - compiles, dragFrames = mainFrames - frames;

    compiles = sceneListCompiles;
    frames = mainFrames;
    t0 = now();
    muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_DOWN, 55, 20);  // "Apply"
    muiMouseEvent(d->uiList, GLUT_LEFT_BUTTON, GLUT_UP, 55, 20);
    settle();
    double apply = now() - t0;

    printf("dialog bench: %d x %d surface, %ld triangles\n", n, n, 2L * (n - 1) * (n - 1));
    printf("%-28s %10.4f\n", "scene compile (s)", compile);
    printf("%-28s %10.4f\n", "main window frame (s)", frame);
    printf("%-28s %10.4f   compiles %ld, main frames %ld\n", "opening the dialog (s)", open,
           openCompiles, openFrames);
    printf("%-28s %10.4f   worst %.4f; %d steps: compiles %ld, main frames %ld\n",
           "drag step, mean (s)", total / steps, worst, steps, dragCompiles, dragFrames);
    printf("%-28s %10.4f   compiles %ld, main frames %ld\n", "Apply (s)", apply,
           sceneListCompiles - compiles, mainFrames - frames);
    return 0;
}
