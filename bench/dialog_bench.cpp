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

#include "bench/dialog_bench_common.h"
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

    Counts open = measure([] {
        onMainMenu(401);  // "Change view point"
        previewWindow = viewPointDialog ? viewPointDialog->preview : 0;
    });

    // The theta slider's thumb (x 250 to 268) dragged up and down its track.
    ViewPointDialog *d = viewPointDialog;
    Drag drag = dragSlider(d->window, d->uiList, d->thetaSlider, 259, steps);
    // The drag's counts run from the press to the release.
    long dragCompiles = drag.press.compiles + drag.compiles + drag.release.compiles;
    long dragFrames = drag.press.frames + drag.frames + drag.release.frames;

    Counts apply = measure([&] { click(d->uiList, 55, 20); });  // "Apply"

    printf("dialog bench: %d x %d surface, %ld triangles\n", n, n, 2L * (n - 1) * (n - 1));
    printf("%-28s %10.4f\n", "scene compile (s)", compile);
    printf("%-28s %10.4f\n", "main window frame (s)", frame);
    report("opening the dialog (s)", open, 0);
    printf("%-28s %10.4f   worst %.4f; %d steps: compiles %ld, main frames %ld\n",
           "drag step, mean (s)", drag.mean, drag.worst, steps, dragCompiles, dragFrames);
    report("Apply (s)", apply, 0);
    return 0;
}
