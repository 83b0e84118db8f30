// Reading a large plot surface: a 1000 x 1000 grid of sin(x) cos(y), about two
// million triangles, read as OFF and as 3Script. Each step runs in a child
// process so that its time and peak memory (getrusage) are its own. Where the
// assimp command-line tool is installed, `assimp export` of the same OFF file
// to OBJ is timed in the same run for comparison.
//
//   readers_bench [grid size] [work directory]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "formats/formats.h"
#include "scene/scene.h"

static double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static double surfaceZ(double x, double y) { return sin(x) * cos(y); }

static double gridX(int i, int n) { return -M_PI + 2 * M_PI * i / (n - 1); }

static void writeSurfaceOFF(const char *path, int n)
{
    FILE *f = fopen(path, "w");
    if (!f) {
        perror(path);
        exit(1);
    }
    setvbuf(f, nullptr, _IOFBF, 1 << 20);
    fprintf(f, "OFF\n%d %d 0\n", n * n, (n - 1) * (n - 1));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double x = gridX(i, n), y = gridX(j, n);
            fprintf(f, "%g %g %g\n", x, y, surfaceZ(x, y));
        }
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++) {
            int a = i * n + j;
            fprintf(f, "4 %d %d %d %d\n", a, a + n, a + n + 1, a + 1);
        }
    fclose(f);
}

static void writeSurface3Script(const char *path, int n)
{
    FILE *f = fopen(path, "w");
    if (!f) {
        perror(path);
        exit(1);
    }
    setvbuf(f, nullptr, _IOFBF, 1 << 20);
    fprintf(f, "%% Graphics3D objects\nboundingbox\n%g %g -1.\n%g %g 1.\n", -M_PI, -M_PI, M_PI, M_PI);
    fprintf(f, "viewpoint\n1.3 -2.4 2.\nlightsources\n1. 0. 1.\n1 0 0\n1. 1. 1.\n0 1 0\n"
               "0. 1. 1.\n0 0 1\nsurfacecolor\n1. 1. 1.\n");
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++) {
            fputs("polygon\n", f);
            const int corner[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto &c : corner) {
                double x = gridX(c[0], n), y = gridX(c[1], n);
                fprintf(f, "%g %g %g\n", x, y, surfaceZ(x, y));
            }
        }
    fclose(f);
}

static int countPolygons()
{
    int n = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        n++;
    return n;
}

static double cpuOf(const struct rusage &u)
{
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec * 1e-6;
}

enum Step { READ_OFF, READ_3SCRIPT, READ_AND_WRITE_OFF };

struct StepResult {
    double seconds;      // wall time of the whole child
    double readSeconds;  // of the read alone, measured inside the child
    double writeSeconds; // of writeOFF alone
    double peakMiB;      // peak resident memory of the child
    double cpuSeconds;   // user and system time of the whole child
    int polygons;
    int ok;
};

// Runs one step in a child process so that its peak memory is its own.
static StepResult runStep(Step step, const std::string &file)
{
    StepResult result = {};
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        StepResult inside = {};
        double t = now();
        int status = step == READ_3SCRIPT ? read3Script(file.c_str()) : readOFF(file.c_str());
        inside.readSeconds = now() - t;
        if (status == 0 && step == READ_AND_WRITE_OFF) {
            t = now();
            status = writeOFF((file + ".out.off").c_str());
            inside.writeSeconds = now() - t;
        }
        inside.polygons = countPolygons();
        inside.ok = status == 0;
        if (write(fds[1], &inside, sizeof inside) != (ssize_t)sizeof inside)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double elapsed = now() - start;
    if (read(fds[0], &result, sizeof result) != (ssize_t)sizeof result)
        result.ok = 0;
    close(fds[0]);
    result.seconds = elapsed;
    result.peakMiB = usage.ru_maxrss / 1024.0;
    result.cpuSeconds = cpuOf(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.ok = 0;
    return result;
}

// Runs a shell command as a child; returns its wall time, peak memory and
// processor time.
static double runCommand(const std::string &command, double *peakMiB, double *cpuSeconds)
{
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double elapsed = now() - start;
    *peakMiB = usage.ru_maxrss / 1024.0;
    *cpuSeconds = cpuOf(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return elapsed;
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    if (n < 2 || n > 20000) {
        fprintf(stderr, "grid size from 2 to 20000\n");
        return 1;
    }
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
    } else {
        char tmpl[] = "/tmp/qx_readers_bench_XXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    }
    std::string off = dir + "/surface.off", script = dir + "/surface.3s";

    double t = now();
    writeSurfaceOFF(off.c_str(), n);
    writeSurface3Script(script.c_str(), n);
    printf("grid %d x %d: %d vertices, %d quadrilaterals (%d triangles); files written in %.2f s\n", n,
           n, n * n, (n - 1) * (n - 1), 2 * (n - 1) * (n - 1), now() - t);

    // Wall times of the reads are measured inside the child; processor time
    // (user + system) covers the whole child and is steadier on a busy host.
    StepResult r = runStep(READ_OFF, off);
    printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB  %d polygons%s\n", "readOFF",
           r.readSeconds, r.cpuSeconds, r.peakMiB, r.polygons, r.ok ? "" : "  FAILED");
    double offTime = r.readSeconds, offCpu = r.cpuSeconds;
    r = runStep(READ_3SCRIPT, script);
    printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB  %d polygons%s\n", "read3Script",
           r.readSeconds, r.cpuSeconds, r.peakMiB, r.polygons, r.ok ? "" : "  FAILED");
    r = runStep(READ_AND_WRITE_OFF, off);
    printf("%-28s %8.3f s wall %8s        peak %7.1f MiB  (after readOFF)%s\n", "writeOFF",
           r.writeSeconds, "", r.peakMiB, r.ok ? "" : "  FAILED");

    if (system("command -v assimp > /dev/null 2>&1") == 0) {
        double peak, cpu;
        std::string obj = dir + "/surface_assimp.obj";
        double exportTime =
            runCommand("exec assimp export '" + off + "' '" + obj + "' > /dev/null", &peak, &cpu);
        printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB\n", "assimp export OFF to OBJ",
               exportTime, cpu, peak);
        double exportCpu = cpu;
        double infoTime = runCommand("exec assimp info '" + off + "' > /dev/null", &peak, &cpu);
        printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB\n", "assimp info (import only)",
               infoTime, cpu, peak);
        if (exportTime > 0 && offTime > 0)
            printf("readOFF / assimp export: %.2f wall, %.2f cpu (target at most 0.5)\n",
                   offTime / exportTime, offCpu / exportCpu);
        if (infoTime > 0 && offTime > 0)
            printf("readOFF / assimp import: %.2f wall, %.2f cpu\n", offTime / infoTime, offCpu / cpu);
        unlink(obj.c_str());
    } else {
        printf("assimp not installed: no comparison\n");
    }
    unlink((off + ".out.off").c_str());
    if (argc <= 2) {
        unlink(off.c_str());
        unlink(script.c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
