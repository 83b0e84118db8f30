// A 1000 x 1000 plot surface (one million quadrilaterals) sent as a
// Graphics3D over a link, beside loading the same surface from an OFF file
// (reader and vertex normals) in this process.
//
// What it compares, each timed a few times alternately, best times taken:
//   - on the program's side: this process serves the call itself through the
//     program's own dispatcher (no window, so no display list), while a
//     forked sender writes the surface as fast as it can; timed from the
//     first byte of the call to the answer: the link's decoding, the vertex
//     merging, the triangles and the normals. Set against the OFF load of
//     the same points and quadrilaterals, which does the same work from a
//     file: this ratio is the one with a target.
//   - the whole program: the real program launched over a link, timed by
//     the sender from the first byte to the answer; the program also builds
//     its window's display list before it answers.
// Run under an X server (xvfb-run): the launched program opens its window.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bench/bench_common.h"
#include "bench/scene_call.h"
#include "formats/formats.h"
#include "link/link_internal.h"
#include "platform/mathlink/ml_expr.h"
#include "scene/scene.h"
#include "tests/scratch.h"

enum { GRID = 1000 };

static double cpuSeconds(const struct rusage *u)
{
    return u->ru_utime.tv_sec + u->ru_utime.tv_usec * 1e-6 + u->ru_stime.tv_sec +
           u->ru_stime.tv_usec * 1e-6;
}

static double selfCpu()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(&u);
}

static void vertex(int i, int j, double *p)
{
    double x = -1.0 + 2.0 * i / GRID, y = -1.0 + 2.0 * j / GRID;
    p[0] = x;
    p[1] = y;
    p[2] = 0.5 * sin(3 * x) * cos(3 * y);
}

static int writeSurfaceOFF(const char *path)
{
    FILE *f = fopen(path, "w");
    if (!f)
        return 0;
    int n = GRID + 1;
    fprintf(f, "OFF\n%d %d 0\n", n * n, GRID * GRID);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double p[3];
            vertex(i, j, p);
            fprintf(f, "%.17g %.17g %.17g\n", p[0], p[1], p[2]);
        }
    for (int i = 0; i < GRID; i++)
        for (int j = 0; j < GRID; j++)
            fprintf(f, "4 %d %d %d %d\n", i * n + j, (i + 1) * n + j, (i + 1) * n + j + 1,
                    i * n + j + 1);
    fclose(f);
    return 1;
}

static double loadOFF(const char *path)
{
    double start = now();
    readOFF(path);
    computeVertexNormals(polygonList);
    double seconds = now() - start;
    printf("OFF load: %d points, %.3f s\n", pointCount, seconds);
    freeScene();
    return seconds;
}

static int putBlockHead(MLINK link)
{
    static const double range[2][3] = {{-1, -1, -0.5}, {1, 1, 0.5}};
    return putSceneCallHead(link, range);
}

static int sendSurface(MLINK link)
{
    int ok = putBlockHead(link) && MLPutFunction(link, "List", GRID * GRID);
    for (int i = 0; ok && i < GRID; i++)
        for (int j = 0; ok && j < GRID; j++) {
            double p[4][3];
            vertex(i, j, p[0]);
            vertex(i + 1, j, p[1]);
            vertex(i + 1, j + 1, p[2]);
            vertex(i, j + 1, p[3]);
            ok = MLPutFunction(link, "Polygon", 1) && MLPutFunction(link, "List", 4);
            for (int k = 0; ok && k < 4; k++)
                ok = MLPutRealList(link, p[k], 3);
        }
    return ok && MLEndPacket(link);
}

// The program's side served here: a forked sender connects and sends the
// call; this process reads it as the program does.
static double serveInProcess(const char *dir)
{
    char name[512];
    snprintf(name, sizeof name, "%s/link", dir);
    MLENV env = MLInitialize(nullptr);
    int err = 0;
    char createOptions[600];
    snprintf(createOptions, sizeof createOptions, "-linkcreate -linkname %s", name);
    MLINK link = MLOpenString(env, createOptions, &err);
    if (!link) {
        fprintf(stderr, "cannot create a link at %s\n", name);
        return -1;
    }
    fflush(stdout);
    pid_t sender = fork();
    if (sender == 0) {
        MLENV childEnv = MLInitialize(nullptr);
        char connectOptions[600];
        snprintf(connectOptions, sizeof connectOptions, "-linkconnect -linkname %s", name);
        MLINK out = MLOpenString(childEnv, connectOptions, &err);
        int ok = out && MLActivate(out) && sendSurface(out);
        MLExpr *answer = ok ? mlReadExpr(out) : nullptr;
        _exit(answer ? 0 : 1);
    }
    double seconds = -1;
    if (sender > 0 && MLActivate(link) && MLNextPacket(link) == CALLPKT) {
        double start = now();
        int served = doCallPacket(link);
        MLFlush(link);
        seconds = now() - start;
        printf("program side: %d points, %.3f s%s\n", pointCount, seconds,
               served ? "" : " (not answered)");
        if (!served)
            seconds = -1;
    }
    int status = 1;
    if (sender > 0)
        waitpid(sender, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        seconds = -1;
    MLClose(link);
    MLDeinitialize(env);
    unlink(name);
    freeScene();
    return seconds;
}

static double transfer()
{
    MLENV env = MLInitialize(nullptr);
    char program[] = QX_PROGRAM, option[] = "-mathlink";
    char *argv[] = {program, option, nullptr};
    pid_t pid;
    int err;
    MLINK link = mlLaunch(env, argv, &pid, &err);
    if (!link) {
        fprintf(stderr, "cannot launch %s\n", QX_PROGRAM);
        return -1;
    }
    for (;;) {  // the installation
        MLExpr *e = mlReadExpr(link);
        if (!e)
            return -1;
        int end = e->type == MLTKSYM && !strcmp(e->text, "End");
        mlExprFree(e);
        if (end)
            break;
    }

    double start = now(), startCpu = selfCpu();
    int ok = sendSurface(link);
    double sent = now();
    MLExpr *answer = ok ? mlReadExpr(link) : nullptr;
    double seconds = now() - start, senderCpu = selfCpu() - startCpu;
    char *text = answer ? mlPrintExpr(answer) : nullptr;
    printf("transfer: sent in %.3f s, answered after %.3f s: %s\n", sent - start, seconds,
           text ? text : "(no answer)");
    free(text);
    mlExprFree(answer);

    MLClose(link);
    struct rusage child;
    int status;
    wait4(pid, &status, 0, &child);
    printf("sender CPU %.3f s; program CPU over its whole run %.3f s\n", senderCpu,
           cpuSeconds(&child));
    MLDeinitialize(env);
    return answer ? seconds : -1;
}

// The machine may be busy with other work: each side is timed a few times,
// alternately, and the best times are compared.
int main()
{
    const std::string dir = makeScratchDir("qxlinkbench");
    if (dir.empty())
        return 1;
    char path[512];
    snprintf(path, sizeof path, "%s/surface.off", dir.c_str());
    if (!writeSurfaceOFF(path))
        return 1;
    double bestOFF = 1e30, bestLink = 1e30, bestServed = 1e30;
    for (int round = 0; round < 3; round++) {
        double off = loadOFF(path);
        double served = serveInProcess(dir.c_str());
        double link = transfer();
        if (off <= 0 || link <= 0 || served <= 0)
            return 1;
        bestOFF = off < bestOFF ? off : bestOFF;
        bestServed = served < bestServed ? served : bestServed;
        bestLink = link < bestLink ? link : bestLink;
    }
    unlink(path);
    removeScratch(dir);
    printf("best: OFF load %.3f s; program side %.3f s, / OFF load = %.2f (target at most 1.3); "
           "whole program with its display list %.3f s, / OFF load = %.2f\n",
           bestOFF, bestServed, bestServed / bestOFF, bestLink, bestLink / bestOFF);
    return 0;
}
