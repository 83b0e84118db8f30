// Loads plot surfaces the way Mathematica sends them (every quad with its own
// four corners, each through addPoint, then the quad as one polygon) and
// computes the vertex normals; then reduces a half-flat surface at 250 x 250
// and 1000 x 1000 (cost per triangle of the reduction, octree included).
//
// What it compares: the scene's load of n x n quads (de-duplicated points,
// triangles, normals) against the plainest exact de-duplication of the same
// 4 n^2 corners, a std::unordered_map reserved for the distinct vertices and
// filled with try_emplace (no node for a duplicate). Both run in fresh
// processes of their own, timed the same way (monotonic clock around the
// work), so each pays for its own memory; the ratio is scene / hash map. The
// cost per triangle at 1000 x 1000 against 250 x 250 shows how the load
// scales.
#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <unordered_map>

#include "bench/bench_common.h"
#include "scene/scene.h"

static long peakKilobytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

typedef double (*Surface)(double x, double y);

static double wavy(double x, double y) { return 0.25 * sin(7 * x) * cos(5 * y) + 0.1 * x * y; }
static double halfFlat(double x, double y)
{
    return x < 0 ? 0.0 : 0.3 * x * sin(9 * y) * cos(4 * x);
}

static Vec3 corner(Surface f, int n, int i, int j)
{
    double x = -1 + 2.0 * i / n, y = -1 + 2.0 * j / n;
    return Vec3{x, y, f(x, y)};
}

static void loadSurface(Surface f, int n)
{
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const Vec3 c[4] = {corner(f, n, i, j), corner(f, n, i + 1, j),
                               corner(f, n, i + 1, j + 1), corner(f, n, i, j + 1)};
            int quad[4];
            for (int k = 0; k < 4; k++)
                quad[k] = addPoint(c[k].x, c[k].y, c[k].z);
            polygonList = addPrimitive(polygonList, PRIM_POLYGON, quad, 4, 0.8, 0.6, 0.2);
        }
}

struct KeyHash {
    size_t operator()(const Vec3 &v) const
    {
        uint64_t b[3];
        memcpy(b, &v, sizeof b);
        return std::hash<uint64_t>()(b[0] * 31 + b[1] * 1000003 + b[2]);
    }
};
struct KeyEqual {
    bool operator()(const Vec3 &a, const Vec3 &b) const
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

static double hashMapSeconds(Surface f, int n, size_t *distinct)
{
    double start = now();
    std::unordered_map<Vec3, int, KeyHash, KeyEqual> seen;
    seen.reserve(static_cast<size_t>(n + 1) * (n + 1));
    long checksum = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const Vec3 c[4] = {corner(f, n, i, j), corner(f, n, i + 1, j),
                               corner(f, n, i + 1, j + 1), corner(f, n, i, j + 1)};
            for (int k = 0; k < 4; k++)
                checksum += seen.try_emplace(c[k], static_cast<int>(seen.size())).first->second;
        }
    *distinct = seen.size();
    double seconds = now() - start;
    if (checksum < 0)
        printf("impossible\n");
    return seconds;
}

static int resultPipe = -1;  // where a child sends its cost per triangle

static void runLoad(int n)
{
    // The hash map runs in a fresh process of its own, started before the
    // scene takes any memory, so that it pays for its memory as the scene does.
    int link[2];
    double plain = 0;
    size_t distinct = 0;
    if (pipe(link) == 0) {
        pid_t child = fork();
        if (child == 0) {
            double seconds = hashMapSeconds(wavy, n, &distinct);
            if (write(link[1], &seconds, sizeof seconds) < 0 ||
                write(link[1], &distinct, sizeof distinct) < 0)
                _exit(1);
            _exit(0);
        }
        if (read(link[0], &plain, sizeof plain) < 0 ||
            read(link[0], &distinct, sizeof distinct) < 0)
            plain = 0;
        int status;
        waitpid(child, &status, 0);
        close(link[0]);
        close(link[1]);
    }
    freeScene();
    double start = now();
    loadSurface(wavy, n);
    double loaded = now() - start;
    computeVertexNormals(polygonList);
    double total = now() - start;
    long triangles = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        triangles++;
    int vertices = pointCount;
    long peak = peakKilobytes();
    freeScene();
    printf("%4dx%-4d  %8ld triangles %8d vertices (hash map: %zu)  load %.3f s  with normals "
           "%.3f s  %.1f ns/triangle  hash map %.3f s  ratio %.2f  peak %ld MB\n",
           n, n, triangles, vertices, distinct, loaded, total, total / triangles * 1e9, plain,
           total / plain, peak / 1024);
    fflush(stdout);
    double perTriangle = total / triangles;
    if (resultPipe >= 0 && write(resultPipe, &perTriangle, sizeof perTriangle) < 0)
        perror("scene_bench");
}

static void runReduction(int n)
{
    freeScene();
    loadSurface(halfFlat, n);
    computeVertexNormals(polygonList);
    long before = 0;
    for (LinePolyList *p = polygonList; p; p = p->next)
        before++;
    // The octree gets its nodes when first needed: time that on its own.
    double start = now();
    completePointOctree();
    double built = now() - start;
    int removed = reducePolygons(10, 1e-9, pointOctree);
    double seconds = now() - start;
    printf("reduction %dx%d half flat: %ld -> %ld triangles in %.2f s (octree %.2f s, at most 10 "
           "passes)  %.0f ns/triangle  peak %ld MB\n",
           n, n, before, before - removed, seconds, built, seconds / before * 1e9,
           peakKilobytes() / 1024);
    fflush(stdout);
    double perTriangle = seconds / before;
    if (resultPipe >= 0 && write(resultPipe, &perTriangle, sizeof perTriangle) < 0)
        perror("scene_bench");
    freeScene();
}

static void inChild(void (*run)(int), int n)
{
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        run(n);
        _exit(0);
    }
    int status;
    waitpid(child, &status, 0);
}

int main(int argc, char **argv)
{
    // "scene_bench load N" or "scene_bench reduce N" runs one case in-process.
    if (argc == 3) {
        int n = atoi(argv[2]);
        if (n > 0 && strcmp(argv[1], "load") == 0)
            runLoad(n);
        else if (n > 0 && strcmp(argv[1], "reduce") == 0)
            runReduction(n);
        return 0;
    }
    const int sizes[] = {250, 500, 1000};
    double perTriangle[3] = {0, 0, 0};
    int results[2];
    if (pipe(results) != 0)
        return 1;
    fcntl(results[0], F_SETFL, O_NONBLOCK);  // a child that died sent nothing
    resultPipe = results[1];
    for (int i = 0; i < 3; i++) {
        inChild(runLoad, sizes[i]);
        if (read(results[0], &perTriangle[i], sizeof(double)) < 0)
            perTriangle[i] = 0;
    }
    printf("cost per triangle 1000x1000 / 250x250: %.2f\n", perTriangle[2] / perTriangle[0]);
    double reduction[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        inChild(runReduction, i ? 1000 : 250);
        if (read(results[0], &reduction[i], sizeof(double)) < 0)
            reduction[i] = 0;
    }
    printf("reduction cost per triangle 1000x1000 / 250x250: %.2f\n", reduction[1] / reduction[0]);
    return 0;
}
