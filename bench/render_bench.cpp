// Render bench: the program's display-list compile, frames and memory against
// render_reference on the same triangles.
//
// What it compares: an n x n plot surface written as one OFF file (about
// 2 (n - 1)^2 triangles, the three default lights), drawn flat (the
// program's default shading) and smooth (+qxs). The program's side reads it
// as the program does (readOFF, computeVertexNormals), then compiles the
// scene list once with compileSceneList and spins it; render_reference reads the
// same file with strtod and compiles the same triangles with the same
// normals into one plain list. Both sides are fresh processes, each
// compile is the first of its process (cold against cold), both are timed
// the same way (monotonic clock around the compile and a glFinish), and the
// processes alternate, three rounds, so that they meet the same load; the
// medians are printed. Frame times are the fastest of each side's frames;
// memory is each process's own peak and what its compile added.
//
// A last row times the frames of a 250 x 250 surface drawn the window's way
// (a polygon scene's triangles from arrays every frame; a textured one's list
// in pieces after a first frame drawn straight) against the list compiled at
// once.
//
// Usage: render_bench [grid size] [frames]; run under an X server with GLX.
#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/surface_files.h"
#include "formats/formats.h"
#include "tests/scratch.h"
#include "viewer/viewer.h"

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

// One run of the program's side, in a process of its own: prints what the
// reference prints.
static int runProgramSide(int argc, char **argv, const char *path, int frames, bool smooth,
                          bool asProgram)
{
    smoothShading = smooth;
    keepFrameMemory();
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(400, 400);
    mainWindow = glutCreateWindow("Quorvex");
    glContextAvailable = 1;
    glutDisplayFunc(displayScene);
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();
    onReshape(400, 400);
    if (readOFF(path) != 0)
        return 1;
    computeVertexNormals(polygonList);
    rebuildScene();  // the list is compiled after the first frame: compiled here, timed
    long before = residentKB();
    double t0 = now();
    if (asProgram) {
        // The window's way: the polygons drawn from arrays every frame (a
        // textured scene: the first frame drawn straight, then the list
        // compiled a piece at a time in idle time, a frame between pieces as
        // while the user turns the scene).
        displayScene();
        while (sceneCompilePending()) {
            doIdleWork();
            displayScene();
        }
    } else {
        compileSceneList();
    }
    glFinish();
    double compile = now() - t0;
    long added = peakKB() - before;

    displayScene();
    glFinish();
    tracking = 1;
    continuousSpin = 1;
    spinAxis = {0, 0, 1};
    spinStep = MAX_SPIN_STEP;
    std::vector<double> times;
    for (int f = -3; f < frames; f++) {  // three warm-up frames
        t0 = now();
        displayScene();
        glFinish();
        if (f >= 0)
            times.push_back(now() - t0);
    }
    std::sort(times.begin(), times.end());
    printf("%.4f %.5f %ld %ld %ld\n", compile, times[0], peakKB(), before, added);
    return 0;
}

struct Run {
    double compile = 0, frame = 0;
    long peak = 0, before = 0, added = 0;
    bool ok = false;
};

static Run runCommand(const std::string &command)
{
    Run run;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    run.ok = fscanf(pipe, "%lf %lf %ld %ld %ld", &run.compile, &run.frame, &run.peak, &run.before,
                    &run.added) == 5;
    if (pclose(pipe) != 0)
        run.ok = false;
    return run;
}

template <typename T> static T pick(const std::vector<Run> &runs, T Run::*field)
{
    std::vector<T> values;
    for (const Run &r : runs)
        values.push_back(r.*field);
    return median(values, T());
}

static bool report(const char *shading, const std::vector<Run> &program,
                   const std::vector<Run> &reference)
{
    for (const Run &r : program)
        if (!r.ok) {
            fprintf(stderr, "render bench: the program's side failed\n");
            return false;
        }
    for (const Run &r : reference)
        if (!r.ok) {
            fprintf(stderr, "render bench: render_reference failed\n");
            return false;
        }
    double compile = pick(program, &Run::compile), refCompile = pick(reference, &Run::compile);
    double frame = pick(program, &Run::frame), refFrame = pick(reference, &Run::frame);
    long peak = pick(program, &Run::peak), refPeak = pick(reference, &Run::peak);
    long before = pick(program, &Run::before), refBefore = pick(reference, &Run::before);
    long added = pick(program, &Run::added), refAdded = pick(reference, &Run::added);
    printf("%-24s %12s %12s %12s\n", shading, "quorvex", "reference", "ratio");
    printf("%-24s %12.3f %12.3f %12.2f   (target at most 1.2)\n", "cold list compile (s)", compile,
           refCompile, refCompile > 0 ? compile / refCompile : 0);
    printf("%-24s %12.4f %12.4f %12.2f\n", "frame (s)", frame, refFrame,
           refFrame > 0 ? frame / refFrame : 0);
    printf("%-24s %12ld %12ld %12.2f\n", "peak memory (KB)", peak, refPeak,
           refPeak > 0 ? static_cast<double>(peak) / refPeak : 0);
    printf("%-24s %12ld %12ld\n", "data before list (KB)", before, refBefore);
    printf("%-24s %12ld %12ld %12.2f\n", "added by compile (KB)", added, refAdded,
           refAdded > 0 ? static_cast<double>(added) / refAdded : 0);
    fflush(stdout);
    return true;
}

int main(int argc, char **argv)
{
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "--one") == 0)
        return runProgramSide(argc, argv, argv[2], atoi(argv[3]), strcmp(argv[4], "smooth") == 0,
                              argc == 6 && strcmp(argv[5], "window") == 0);
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    int frames = argc > 2 ? atoi(argv[2]) : 30;
    if (n < 2 || n > 5000 || frames < 1)
        return 1;
    const std::string dir = makeScratchDir("qx_render_bench_");
    if (dir.empty()) {
        perror("mkdtemp");
        return 1;
    }
    std::string file = dir + "/surface.off";
    writeSurfaceOFF(file.c_str(), n);

    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = 0;
    printf("render bench: %d x %d surface from one OFF file, %ld triangles, medians of 3 cold "
           "processes each, fastest of %d frames\n",
           n, n, 2L * (n - 1) * (n - 1), frames);
    for (const char *shading : {"flat", "smooth"}) {
        std::string tail = " '" + file + "' " + std::to_string(frames) + " " + shading;
        std::vector<Run> program, reference;
        for (int round = 0; round < 3; round++) {
            program.push_back(runCommand(std::string(self) + " --one" + tail));
            reference.push_back(runCommand(std::string(QX_RENDER_REFERENCE) + tail));
        }
        if (!report(shading, program, reference))
            return 1;
    }
    unlink(file.c_str());

    // Frames while turning once the window has compiled its list its own way
    // (first frame straight, then pieces between frames), against the list
    // compiled at once: a small surface shows a slow path the window's way
    // would take, a large one hides it in the vertex work.
    std::string small = dir + "/surface250.off";
    writeSurfaceOFF(small.c_str(), 250);
    printf("250 x 250 flat, steady frame (s)   at once   window's way   ratio (target 1.0)\n");
    std::vector<double> atOnce, windowWay;
    for (int round = 0; round < 3; round++) {
        std::string tail = " '" + small + "' " + std::to_string(frames) + " flat";
        Run once = runCommand(std::string(self) + " --one" + tail);
        Run window = runCommand(std::string(self) + " --one" + tail + " window");
        if (!once.ok || !window.ok) {
            fprintf(stderr, "render bench: the program's side failed\n");
            return 1;
        }
        atOnce.push_back(once.frame);
        windowWay.push_back(window.frame);
    }
    double a = median(atOnce, 0.0), w = median(windowWay, 0.0);
    printf("%-34s %9.4f %14.4f %7.2f\n", "", a, w, a > 0 ? w / a : 0);
    unlink(small.c_str());
    removeScratch(dir);
    return 0;
}
