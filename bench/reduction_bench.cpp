// Polygon reduction on the program's own path: a half-flat surface (flat for
// x < 0, wavy beyond) of n x n quadrilaterals written as an OFF file, read by
// readOFF, loaded (sceneLoaded) and reduced with reducePolygons on the point
// octree, as the command line's -qxrit / -qxpr do. The vertices arrive in the
// file's order, row after row, which is what shapes the octree.
//
// What it compares: the cost per triangle of the reduction (octree, passes
// and the final normals) at each size against the smallest, each size in a
// fresh forked child, in wall and in processor time (the steadier on a busy
// host); a reduction that scales with the mesh keeps the ratio near 1. Beside it the whole program doing the same (quorvex +qxno -qxinoff
// FILE -qxrit 10 -qxpr 1e-9, wall time from the fork to the reaped exit,
// median of three) and its load alone, so the reduction's share of a real
// run shows.
//
//   reduction_bench [sizes...] (default 250 1000 2000); under an X server
//   (xvfb-run): the program opens its display even in a filter run.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/surface_files.h"
#include "formats/formats.h"
#include "scene/scene.h"
#include "tests/scratch.h"

static const int PASSES = 10;
static const double TOLERANCE = 1e-9;

static double halfFlat(double x, double y)
{
    return x < 0 ? 0.0 : 0.3 * x * sin(9 * y) * cos(4 * x);
}

static void writeHalfFlatOFF(const char *path, int n)
{
    FILE *f = openBenchFile(path);
    fprintf(f, "OFF\n%d %d 0\n", (n + 1) * (n + 1), n * n);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            double x = -1 + 2.0 * i / n, y = -1 + 2.0 * j / n;
            fprintf(f, "%.17g %.17g %.17g\n", x, y, halfFlat(x, y));
        }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            int a = j * (n + 1) + i;
            fprintf(f, "4 %d %d %d %d\n", a, a + 1, a + n + 2, a + n + 1);
        }
    closeBenchFile(f, path);
}

static double cpuNow()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

static int countPolygons()
{
    int n = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        n++;
    return n;
}

struct Reduced {
    double seconds;     // reducePolygons alone
    double cpuSeconds;  // its user and system time: steadier on a busy host
    int before, after;
    long peakKiB;
    int ok;
};

static Reduced reduceInChild(const std::string &file)
{
    Reduced result = {};
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Reduced inside = {};
        inside.ok = readOFF(file.c_str()) == 0;
        sceneLoaded();
        inside.before = countPolygons();
        double start = now(), cpuStart = cpuNow();
        reducePolygons(PASSES, TOLERANCE, pointOctree);
        inside.seconds = now() - start;
        inside.cpuSeconds = cpuNow() - cpuStart;
        inside.after = countPolygons();
        rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        inside.peakKiB = usage.ru_maxrss;
        if (write(fds[1], &inside, sizeof inside) != static_cast<ssize_t>(sizeof inside))
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result.ok = 0;
    close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.ok = 0;
    return result;
}

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++) {
        int n = atoi(argv[i]);
        if (n < 2 || n > 10000) {
            fprintf(stderr, "sizes from 2 to 10000\n");
            return 1;
        }
        sizes.push_back(n);
    }
    if (sizes.empty())
        sizes = {250, 1000, 2000};
    const std::string dir = makeScratchDir("qx_reduction_bench_");
    if (dir.empty()) {
        perror("mkdtemp");
        return 1;
    }
    printf("half-flat surface as OFF, %d passes at most, tolerance %g\n", PASSES, TOLERANCE);
    double firstPerTriangle = 0, firstCpuPerTriangle = 0;
    for (int n : sizes) {
        std::string file = dir + "/half_flat_" + std::to_string(n) + ".off";
        writeHalfFlatOFF(file.c_str(), n);
        Reduced r = reduceInChild(file);
        double perTriangle = r.before > 0 ? r.seconds / r.before : 0;
        double cpuPerTriangle = r.before > 0 ? r.cpuSeconds / r.before : 0;
        if (firstPerTriangle == 0) {
            firstPerTriangle = perTriangle;
            firstCpuPerTriangle = cpuPerTriangle;
        }
        char pad[16];
        snprintf(pad, sizeof pad, "%dx%d", n, n);
        printf("%-10s %8d -> %8d triangles  reducePolygons %8.3f s wall %8.3f s cpu  "
               "%6.0f ns/triangle wall %6.0f cpu  per triangle x%.2f wall x%.2f cpu of %dx%d  "
               "peak %ld MB%s\n",
               pad, r.before, r.after, r.seconds, r.cpuSeconds, perTriangle * 1e9,
               cpuPerTriangle * 1e9, firstPerTriangle > 0 ? perTriangle / firstPerTriangle : 0.0,
               firstCpuPerTriangle > 0 ? cpuPerTriangle / firstCpuPerTriangle : 0.0, sizes[0],
               sizes[0], r.peakKiB / 1024, r.ok ? "" : "  FAILED");
        fflush(stdout);
        // The whole program, load alone and load with reduction, in turn.
        const std::string load =
            "exec '" QX_QUORVEX "' +qxno -qxinoff '" + file + "' > /dev/null 2>&1";
        char reduce[64];
        snprintf(reduce, sizeof reduce, " -qxrit %d -qxpr %g", PASSES, TOLERANCE);
        const std::string reduceCommand =
            "exec '" QX_QUORVEX "' +qxno -qxinoff '" + file + "'" + reduce + " > /dev/null 2>&1";
        std::vector<double> loads, reductions;
        for (int round = 0; round < 3; round++) {
            double l = runShell(load), w = runShell(reduceCommand);
            if (l >= 0)
                loads.push_back(l);
            if (w >= 0)
                reductions.push_back(w);
        }
        printf("%-10s whole program, medians of 3: load %.3f s, load and reduce %.3f s\n", "",
               median(loads, -1.0), median(reductions, -1.0));
        unlink(file.c_str());
    }
    removeScratch(dir);
    return 0;
}
