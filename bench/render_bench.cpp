// Render bench: the 1000 x 1000 plot surface (about 2 million triangles,
// smooth shading, the three default lights) compiled into the scene list and
// spun, beside a plain reference program drawing the same triangles from one
// display list. Reports compile seconds, seconds per frame while spinning and
// (the fastest frame; the median too) and peak resident memory (whole process, and what the compile added).
//
// Usage: render_bench [grid size] [frames]; run under an X server with GLX.
#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "bench/render_surface.h"
#include "bench/surface_scene.h"
#include "viewer/viewer.h"

static double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Current resident set, kilobytes.
static long residentKB()
{
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * 4;
}

static long peakKB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

static void runReference(int n, int frames, double *compile, double *frame, long *peak,
                         long *before, long *added)
{
#ifdef QX_RENDER_REFERENCE
    char command[1024];
    snprintf(command, sizeof command, "%s %d %d", QX_RENDER_REFERENCE, n, frames);
    FILE *pipe = popen(command, "r");
    if (!pipe)
        return;
    double c, f;
    long p, b, a;
    if (fscanf(pipe, "%lf %lf %ld %ld %ld", &c, &f, &p, &b, &a) == 5) {
        if (*peak == 0 || c < *compile)
            *compile = c;
        if (*peak == 0 || f < *frame)
            *frame = f;
        *peak = p;
        *before = b;
        *added = a;
    }
    pclose(pipe);
#endif
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    int frames = argc > 2 ? atoi(argv[2]) : 30;
    if (n < 2 || frames < 1)
        return 1;

    // The reference runs in its own process, so each peak is its own.
    double refCompile = 0, refFrame = 0;
    long refPeak = 0, refBefore = 0, refAdded = 0;

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(400, 400);
    mainWindow = glutCreateWindow("Quorvex");
    glContextAvailable = 1;
    glutDisplayFunc(displayScene);
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();
    onReshape(400, 400);

    lightCount = 3;
    for (int i = 0; i < 3; i++) {
        lightPosition[i] = {BENCH_LIGHT_POSITIONS[i][0], BENCH_LIGHT_POSITIONS[i][1],
                            BENCH_LIGHT_POSITIONS[i][2]};
        lightColor[i] = {BENCH_LIGHT_COLOURS[i][0], BENCH_LIGHT_COLOURS[i][1],
                         BENCH_LIGHT_COLOURS[i][2]};
    }
    smoothShading = 1;
    buildSurfaceScene(n);
    long beforeCompile = residentKB();

    double t0 = now();
    rebuildScene();
    glFinish();
    double compile = now() - t0;
    long afterCompile = peakKB();

    displayScene();
    glFinish();
    tracking = 1;
    continuousSpin = 1;
    spinAxis = {0, 0, 1};
    spinStep = MAX_SPIN_STEP;
    for (int f = 0; f < 3; f++)  // warm-up: first draws of a new list are slow
        displayScene();
    glFinish();
    // Rounds of frames alternate with runs of the reference, so that both
    // meet the same load of the shared machine; the fastest frame of each
    // counts (slower ones measure the other load rather than the drawing).
    std::vector<double> times;
    for (int round = 0; round < 3; round++) {
        runReference(n, frames, &refCompile, &refFrame, &refPeak, &refBefore, &refAdded);
        for (int f = 0; f < frames; f++) {
            t0 = now();
            displayScene();
            glFinish();
            times.push_back(now() - t0);
        }
    }
    std::sort(times.begin(), times.end());
    double frame = times[0];
    double median = times[times.size() / 2];
    for (int again = 0; again < 2; again++) {
        t0 = now();
        compileSceneList();
        glFinish();
        double t = now() - t0;
        if (t < compile)
            compile = t;
    }
    long peak = peakKB();
    long triangles = 2L * (n - 1) * (n - 1);
    printf("render bench: %d x %d surface, %ld triangles, 3 rounds of %d frames\n", n, n, triangles,
           frames);
    printf("%-22s %12s %12s %12s\n", "", "quorvex", "reference", "ratio");
    printf("%-22s %12.3f %12.3f %12.2f\n", "compile (s)", compile, refCompile,
           refCompile > 0 ? compile / refCompile : 0);
    printf("%-22s %12.4f %12.4f %12.2f\n", "frame (s)", frame, refFrame,
           refFrame > 0 ? frame / refFrame : 0);
    printf("%-22s %12.4f\n", "frame, median (s)", median);
    printf("%-22s %12ld %12ld %12.2f\n", "peak memory (KB)", peak, refPeak,
           refPeak > 0 ? (double)peak / refPeak : 0);
    printf("%-22s %12ld %12ld\n", "data before list (KB)", beforeCompile, refBefore);
    long added = afterCompile - beforeCompile;
    printf("%-22s %12ld %12ld %12.2f\n", "added by compile (KB)", added, refAdded,
           refAdded > 0 ? (double)added / refAdded : 0);
    return 0;
}
