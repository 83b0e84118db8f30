// Reading a large plot surface: a 1000 x 1000 grid of sin(x) cos(y), about two
// million triangles, read as OFF and as 3Script; and the memory the scene
// keeps after loading a 2000 x 2000 grid (eight million triangles).
//
// What it compares: first, inside (no process start), readOFF, read3Script
// and writeOFF each in a forked child of its own, timed around the call, with
// the child's peak memory. Then the scene's bytes per triangle after loading
// 2000 x 2000 as the program loads (reader, then sceneLoaded): the growth of
// the resident set over the child's before the read, divided by the
// triangles, for both files; beside it the same once the vertex normals are
// computed (what smooth shading or a writer adds), and the peak. The
// triangle's own record (node and three indices) is 84 bytes of it, its
// share of the vertices (about half a vertex) 12.
// Then, like with like, whole processes started the same way (fork, exec,
// wait4: wall time from the fork to the reaped exit, processor time and peak
// memory from the kernel's accounting), each the median of three runs taken
// in turn: the real program loading the OFF file in a filter run (quorvex
// +qxno -qxinoff: read, scene loaded, exit) against assimp's import of the
// same file, where assimp is installed: raw (`assimp info -r`, nothing done
// to the faces) and with triangulation and smooth normals (`-tri -gsn`,
// what the program's load gives), and `assimp export` to OBJ. Last a file of
// 12 triangles, the program's filter run against `assimp info` (medians of
// 11): what the start of a run costs.
//
//   readers_bench [grid size] [work directory] [memory grid size]; under an
//   X server (xvfb-run): the program opens its display even in a filter run.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/surface_files.h"
#include "formats/formats.h"
#include "scene/scene.h"
#include "tests/scratch.h"

static int countPolygons()
{
    int n = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        n++;
    return n;
}

enum Step { READ_OFF, READ_3SCRIPT, READ_AND_WRITE_OFF };

struct StepResult {
    double seconds;       // wall time of the whole child
    double readSeconds;   // of the read alone, measured inside the child
    double writeSeconds;  // of writeOFF alone
    double peakMiB;       // peak resident memory of the child
    double cpuSeconds;    // user and system time of the whole child
    double loadedBytes;   // resident growth from before the read to after sceneLoaded
    double normalBytes;   // the same once the vertex normals are computed
    int polygons;
    int ok;
};

// Resident set of this process, bytes.
static double residentBytes()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kb = atof(line + 6);
    fclose(f);
    return kb * 1024;
}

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
        double before = residentBytes();
        double t = now();
        int status = step == READ_3SCRIPT ? read3Script(file.c_str()) : readOFF(file.c_str());
        inside.readSeconds = now() - t;
        sceneLoaded();  // loaded as the program loads
        inside.loadedBytes = residentBytes() - before;
        ensureVertexNormals();  // peak after normals
        inside.normalBytes = residentBytes() - before;
        if (status == 0 && step == READ_AND_WRITE_OFF) {
            t = now();
            status = writeOFF((file + ".out.off").c_str());
            inside.writeSeconds = now() - t;
        }
        inside.polygons = countPolygons();
        inside.ok = status == 0;
        if (write(fds[1], &inside, sizeof inside) != static_cast<ssize_t>(sizeof inside))
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double elapsed = now() - start;
    if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result.ok = 0;
    close(fds[0]);
    result.seconds = elapsed;
    result.peakMiB = usage.ru_maxrss / 1024.0;
    result.cpuSeconds = cpuOf(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.ok = 0;
    return result;
}

struct Command {
    std::string label;
    std::string shell;  // its output goes to /dev/null
};

static std::string quorvexLoad(const std::string &file)
{
    return "exec '" QX_QUORVEX "' +qxno -qxinoff '" + file + "'";
}

// The commands in turn, rounds times; medians of each, and the first against
// each of the others.
static void compareInTurn(const std::vector<Command> &commands, int rounds)
{
    std::vector<std::vector<double>> wall(commands.size()), cpu(commands.size()),
        peak(commands.size());
    for (int round = 0; round < rounds; round++)
        for (size_t c = 0; c < commands.size(); c++) {
            double p, u;
            double w = runShell(commands[c].shell + " > /dev/null", &p, &u);
            if (w < 0)
                continue;
            wall[c].push_back(w);
            cpu[c].push_back(u);
            peak[c].push_back(p);
        }
    printf("whole processes, medians of %d:\n", rounds);
    for (size_t c = 0; c < commands.size(); c++)
        printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB\n", commands[c].label.c_str(),
               median(wall[c], -1.0), median(cpu[c], -1.0), median(peak[c], -1.0));
    for (size_t c = 1; c < commands.size(); c++)
        if (median(wall[0], -1.0) > 0 && median(wall[c], -1.0) > 0)
            printf("%s / %s: %.2f wall, %.2f cpu, %.2f peak\n", commands[0].label.c_str(),
                   commands[c].label.c_str(), median(wall[0], -1.0) / median(wall[c], -1.0),
                   median(cpu[0], -1.0) / median(cpu[c], -1.0),
                   median(peak[0], -1.0) / median(peak[c], -1.0));
}

// A cube of six quadrilaterals: 12 triangles.
static void writeCubeOFF(const char *path)
{
    FILE *f = openBenchFile(path);
    fputs("OFF\n8 6 12\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
          "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n",
          f);
    closeBenchFile(f, path);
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
        dir = makeScratchDir("qx_readers_bench_");
        if (dir.empty()) {
            perror("mkdtemp");
            return 1;
        }
    }
    int memoryGrid = argc > 3 ? atoi(argv[3]) : 2000;
    if (memoryGrid < 2 || memoryGrid > 20000) {
        fprintf(stderr, "memory grid size from 2 to 20000\n");
        return 1;
    }
    std::string off = dir + "/surface.off", script = dir + "/surface.3s";

    double t = now();
    writeSurfaceOFF(off.c_str(), n);
    writeSurface3Script(script.c_str(), n);
    printf("grid %d x %d: %d vertices, %d quadrilaterals (%d triangles); files written in %.2f s\n",
           n, n, n * n, (n - 1) * (n - 1), 2 * (n - 1) * (n - 1), now() - t);

    // Wall times of the reads are measured inside the child; processor time
    // (user + system) covers the whole child and is steadier on a busy host.
    printf("inside a forked child each (peak after loading and vertex normals):\n");
    StepResult r = runStep(READ_OFF, off);
    printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB  %d polygons%s\n", "readOFF",
           r.readSeconds, r.cpuSeconds, r.peakMiB, r.polygons, r.ok ? "" : "  FAILED");
    r = runStep(READ_3SCRIPT, script);
    printf("%-28s %8.3f s wall %8.3f s cpu  peak %7.1f MiB  %d polygons%s\n", "read3Script",
           r.readSeconds, r.cpuSeconds, r.peakMiB, r.polygons, r.ok ? "" : "  FAILED");
    r = runStep(READ_AND_WRITE_OFF, off);
    printf("%-28s %8.3f s wall %8s        peak %7.1f MiB  (after readOFF)%s\n", "writeOFF",
           r.writeSeconds, "", r.peakMiB, r.ok ? "" : "  FAILED");

    // The memory after loading, at its own grid size.
    std::string memoryOff = off, memoryScript = script;
    if (memoryGrid != n) {
        memoryOff = dir + "/memory.off";
        memoryScript = dir + "/memory.3s";
        writeSurfaceOFF(memoryOff.c_str(), memoryGrid);
        writeSurface3Script(memoryScript.c_str(), memoryGrid);
    }
    printf("memory after loading %d x %d (%d triangles), bytes per triangle:\n", memoryGrid,
           memoryGrid, 2 * (memoryGrid - 1) * (memoryGrid - 1));
    const std::pair<Step, std::string> loads[] = {{READ_OFF, memoryOff},
                                                  {READ_3SCRIPT, memoryScript}};
    for (const auto &load : loads) {
        r = runStep(load.first, load.second);
        double triangles = r.polygons > 0 ? r.polygons : 1;
        printf("%-28s %6.1f after loading  %6.1f with vertex normals  peak %7.1f MiB%s\n",
               load.first == READ_OFF ? "readOFF (shared vertices)" : "read3Script (own corners)",
               r.loadedBytes / triangles, r.normalBytes / triangles, r.peakMiB,
               r.ok ? "" : "  FAILED");
    }
    if (memoryGrid != n) {
        unlink(memoryOff.c_str());
        unlink(memoryScript.c_str());
    }

    // Whole processes, the same way on both sides, in turn.
    bool assimp = system("command -v assimp > /dev/null 2>&1") == 0;
    if (!assimp)
        printf("assimp not installed: no comparison\n");
    std::string obj = dir + "/surface_assimp.obj";
    std::vector<Command> commands = {{"quorvex +qxno -qxinoff", quorvexLoad(off)}};
    if (assimp) {
        // assimp info imports and prints statistics; without -r it first
        // runs its default post-processing, far more than a viewer's load.
        commands.push_back({"assimp info -r (raw import)", "exec assimp info '" + off + "' -r"});
        commands.push_back({"assimp info -tri -gsn", "exec assimp info '" + off + "' -tri -gsn"});
        commands.push_back(
            {"assimp export OFF to OBJ", "exec assimp export '" + off + "' '" + obj + "'"});
    }
    compareInTurn(commands, 3);

    // A small file costs what a small file should: the start of the program.
    std::string tiny = dir + "/cube.off";
    writeCubeOFF(tiny.c_str());
    std::vector<Command> small = {{"quorvex +qxno, 12 triangles", quorvexLoad(tiny)}};
    if (assimp)
        small.push_back({"assimp info, 12 triangles", "exec assimp info '" + tiny + "'"});
    compareInTurn(small, 11);
    unlink(tiny.c_str());
    if (assimp) {
        // The export writes the materials beside the OBJ file.
        unlink(obj.c_str());
        unlink((dir + "/surface_assimp.mtl").c_str());
    }
    unlink((off + ".out.off").c_str());
    if (argc <= 2)
        removeScratch(dir);
    return 0;
}
