// Memory of the real program over a long run of new scenes, each followed by
// a vector EPS of the window: the program is launched over a link, sent
// CALLS rounds of (a new scene of TRIANGLES triangles, qxWritePostScript of
// it), and its resident memory is read from /proc after each thousand. The
// memory after the first thousand rounds is the base: the run ends within
// 5% of it, or the program keeps something of every scene or picture.
//
// Usage: eps_soak_bench [calls] [triangles] [vector|bitmap]; run under an X
// server with GLX (xvfb-run). Exit status 1 when the end is more than 5%
// above the base.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_common.h"
#include "bench/scene_call.h"
#include "platform/mathlink/ml_expr.h"
#include "platform/mathlink/ml_extra.h"
#include "tests/scratch.h"

static int readInstallation(MLINK link)
{
    for (;;) {
        MLExpr *e = mlReadExpr(link);
        if (!e)
            return 0;
        int end = e->type == MLTKSYM && !strcmp(e->text, "End");
        mlExprFree(e);
        if (end)
            return 1;
    }
}

// One answer, ended; 1 when it is the string expected.
static int answerIs(MLINK link, const char *expected)
{
    MLExpr *e = mlReadExpr(link);
    int ok = e && e->type == MLTKSTR && !strcmp(e->text, expected);
    if (e && !ok) {
        char *text = mlPrintExpr(e);
        fprintf(stderr, "unexpected answer: %s\n", text ? text : "?");
        free(text);
    }
    mlExprFree(e);
    if (mlPeekNext(link) == ML_NEXT_END)
        mlGetEnd(link);
    return ok;
}

// A new scene: a grid of triangles whose heights change from round to round.
static int sendScene(MLINK link, int triangles, int round)
{
    static const double range[2][3] = {{-1, -1, -1}, {1, 1, 1}};
    int quads = (triangles + 1) / 2, side = static_cast<int>(ceil(sqrt(quads)));
    int ok = putSceneCallHead(link, range) && MLPutFunction(link, "List", triangles);
    double phase = 0.01 * (round % 100);
    for (int t = 0; ok && t < triangles; t++) {
        int q = t / 2, i = q % side, j = q / side;
        double p[4][3];
        for (int k = 0; k < 4; k++) {
            int di = k == 1 || k == 2, dj = k >= 2;
            double x = -1 + 2.0 * (i + di) / side, y = -1 + 2.0 * (j + dj) / side;
            p[k][0] = x;
            p[k][1] = y;
            p[k][2] = 0.5 * sin(3 * x + phase) * cos(3 * y);
        }
        static const int lower[3] = {0, 1, 2}, upper[3] = {0, 2, 3};
        const int *corners = t % 2 ? upper : lower;
        ok = MLPutFunction(link, "Polygon", 1) && MLPutFunction(link, "List", 3);
        for (int k = 0; ok && k < 3; k++)
            ok = MLPutRealList(link, p[corners[k]], 3);
    }
    if (!(ok && MLEndPacket(link)))
        return 0;
    MLExpr *e = mlReadExpr(link);  // the scene's name and rules
    int answered = e && e->type == MLTKFUNC;
    mlExprFree(e);
    if (mlPeekNext(link) == ML_NEXT_END)
        mlGetEnd(link);
    return answered;
}

static int writeEPS(MLINK link, const char *path, int bitmap)
{
    return MLPutFunction(link, "CallPacket", 2) && MLPutInteger(link, 19) &&
           MLPutFunction(link, "List", 2) && MLPutString(link, path) &&
           MLPutInteger(link, bitmap) && MLEndPacket(link) && answerIs(link, path);
}

int main(int argc, char **argv)
{
    int calls = argc > 1 ? atoi(argv[1]) : 10000;
    int triangles = argc > 2 ? atoi(argv[2]) : 128;
    int bitmap = argc > 3 && !strcmp(argv[3], "bitmap");
    if (calls < 1000 || triangles < 1) {
        fprintf(stderr, "usage: eps_soak_bench [calls >= 1000] [triangles] [vector|bitmap]\n");
        return 2;
    }
    const std::string dir = makeScratchDir("qxepssoak");
    if (dir.empty())
        return 2;
    char path[512];
    snprintf(path, sizeof path, "%s/soak.eps", dir.c_str());

    MLENV env = MLInitialize(nullptr);
    char program[] = QX_QUORVEX, option[] = "-mathlink";
    char *launch[] = {program, option, nullptr};
    pid_t pid;
    int err;
    MLINK link = mlLaunch(env, launch, &pid, &err);
    if (!link || !readInstallation(link)) {
        fprintf(stderr, "cannot launch %s\n", QX_QUORVEX);
        return 2;
    }

    printf("%d rounds of a new scene of %d triangles and a %s EPS\n", calls, triangles,
           bitmap ? "bitmap" : "vector");
    printf("%8s %12s %10s\n", "rounds", "memory KiB", "seconds");
    long base = -1, last = -1;
    double start = now();
    for (int round = 1; round <= calls; round++) {
        if (!sendScene(link, triangles, round) || !writeEPS(link, path, bitmap)) {
            fprintf(stderr, "round %d failed\n", round);
            return 2;
        }
        if (round % 500 == 0 || round == calls) {
            last = procStatusField(pid, "VmRSS");
            if (round == 1000)
                base = last;
            printf("%8d %12ld %10.1f\n", round, last, now() - start);
            fflush(stdout);
        }
    }
    MLClose(link);  // the program ends with its link
    waitpid(pid, nullptr, 0);
    MLDeinitialize(env);
    unlink(path);
    removeScratch(dir);

    double growth = base > 0 ? static_cast<double>(last - base) / base : 0;
    double perRound =
        static_cast<double>(last - base) * 1024 / (calls - 1000 > 0 ? calls - 1000 : 1);
    printf("after 1000 rounds %ld KiB, after %d %ld KiB: %+.2f%% (%.1f bytes a round, %.2f a "
           "triangle; at most +5%%)\n",
           base, calls, last, 100 * growth, perRound, perRound / triangles);
    return growth > 0.05 ? 1 : 0;
}
