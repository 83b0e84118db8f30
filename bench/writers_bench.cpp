// Scene writers on a large plot surface: a 1000 x 1000 grid of points as
// about two million triangles with a colour per polygon, written as POV-Ray,
// VRML, DXF and 3D metafile, each beside the time of printing the same
// numbers straight with printf into a file of the same kind.
//
// Usage: writers_bench [grid size] [directory] [repeats]; prints the best
// time of the repeats and the peak memory (resident, reset before each step)
// per step.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "formats/formats.h"
#include "formats/scene_writers.h"
#include "tests/writers_scene.h"

// Writing "5" to /proc/self/clear_refs is the Linux request that resets the peak resident size
// (VmHWM) to the current one. If the file cannot be opened, nothing is reset, and the next peak
// covers the whole process so far.
static void resetPeak()
{
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

// Scans /proc/self/status for the VmHWM line. atol skips the spaces after the tag and stops at "
// kB", so the result is in KiB. It is -1 when the file cannot be read or has no such line.
static long peakKiB()
{
    FILE *f = fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = atol(line + 6);
    if (f)
        fclose(f);
    return kib;
}

// Finds the size by seeking to the end and reading the offset; -1 when the file cannot be opened.
static long fileSize(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fclose(f);
    return n;
}

// One timed step: the best time in seconds and the peak resident size in KiB.
struct Step {
    double seconds;
    long peak;
};

// Set once from the third argument in main; every measure call runs its body this many times.
static int repeats = 1;

// The best time of `repeats` runs (the machine may be shared).
template <class F> static Step measure(const char *name, const std::string &path, F body)
{
    // The peak is reset once before all the repeats, so the reported peak is the largest of them,
    // not of earlier steps.
    resetPeak();
    // Starts huge so the first run always becomes the best; runs of 2.1, 1.9 and 2.0 s report 1.9
    // s.
    double t = 1e300;
    for (int r = 0; r < repeats; r++) {
        double t0 = now();
        body();
        double dt = now() - t0;
        if (dt < t)
            t = dt;
    }
    Step s = {t, peakKiB()};
    printf("%-28s %8.2f s  peak %7ld MiB  file %7.1f MiB\n", name, t, s.peak / 1024,
           fileSize(path) / 1048576.0);
    fflush(stdout);
    return s;
}

// Baselines: the numbers each writer prints, printed directly.
static void printfPOV(const char *path, Vec3 **classes, int classCount, LinePolyList **order,
                      const int *start)
{
    FILE *f = fopen(path, "w");
    for (int c = 0; c < classCount; c++)
        fprintf(f, "#declare  QxColor%d = rgb <%lg, %lg, %lg>;\n", c, classes[c]->x, classes[c]->y,
                classes[c]->z);
    // One mesh per colour class: class c owns order[start[c]] up to but not including
    // order[start[c + 1]], so start needs classCount + 1 entries.
    for (int c = 0; c < classCount; c++) {
        fputs("object {\nmesh {\n", f);
        for (int i = start[c]; i < start[c + 1]; i++) {
            LinePolyList *p = order[i];
            fputs("triangle {\n", f);
            for (int k = 0; k < 3; k++) {
                const Vec3 &v = PointPool[p->indices[k]];
                fprintf(f, "\t<%lg, %lg, %lg>%s", v.x, v.y, v.z, k == 2 ? "\n" : ",\n");
            }
            fputs("}\n", f);
        }
        fprintf(f, "}\ntexture {\n\t  pigment { QxColor%d }\n\t  finish { DefaultFinish }\t}\n}\n",
                c);
    }
    fclose(f);
}

static void printfVRML(const char *path, Vec3 **classes, int classCount)
{
    FILE *f = fopen(path, "w");
    // Same order as the VRML numbers: every pooled point, then each triangle's indices ended by
    // -1, then the class colours, then each polygon's class number.
    for (int i = 0; i < pointCount; i++)
        fprintf(f, "\t%lg %lg %lg,\n", PointPool[i].x, PointPool[i].y, PointPool[i].z);
    for (LinePolyList *p = polygonList; p; p = p->next)
        fprintf(f, "\t%d %d %d -1,\n", p->indices[0], p->indices[1], p->indices[2]);
    for (int c = 0; c < classCount; c++)
        fprintf(f, "    %lg %lg %lg\n", classes[c]->x, classes[c]->y, classes[c]->z);
    for (LinePolyList *p = polygonList; p; p = p->next)
        fprintf(f, " %d,\n", p->colorClass);
    fclose(f);
}

static void printfDXF(const char *path)
{
    FILE *f = fopen(path, "w");
    for (LinePolyList *p = polygonList; p; p = p->next) {
        // Every polygon becomes a 3DFACE with layer and colour fixed at 1.
        fprintf(f, "0\n3DFACE\n8\n%d\n62\n%d\n", 1, 1);
        for (int k = 0; k < 4; k++) {
            // k % 3 makes the fourth corner repeat the first, so a triangle fills the four corners
            // of the face, with group codes 10 to 13, 20 to 23 and 30 to 33.
            const Vec3 &v = PointPool[p->indices[k % 3]];
            fprintf(f, "%d\n%lg\n%d\n%lg\n%d\n%lg\n", 10 + k, v.x, 20 + k, v.y, 30 + k, v.z);
        }
    }
    fclose(f);
}

static void printf3DMF(const char *path)
{
    FILE *f = fopen(path, "w");
    for (LinePolyList *p = polygonList; p; p = p->next) {
        fputs("Container (\n  Polygon (\n\t 3\n", f);
        for (int k = 0; k < 3; k++) {
            const Vec3 &v = PointPool[p->indices[k]];
            fprintf(f, "\t %lg %lg %lg\n", v.x, v.y, v.z);
        }
        // Each polygon is closed with its own diffuse colour, taken from the polygon rather than
        // from a colour class.
        fprintf(f, "  )\nContainer (\n\tAttributeSet()\n\tDiffuseColor( %lg %lg %lg)\n)\n)",
                p->color.x, p->color.y, p->color.z);
    }
    fclose(f);
}

static void printfOFF(const char *path)
{
    FILE *f = fopen(path, "w");
    // listLength walks the whole list to get the triangle count for the header.
    fprintf(f, "OFF\n%d %d 0\n", pointCount, listLength(polygonList));
    for (int i = 0; i < pointCount; i++)
        fprintf(f, "%lg %lg %lg\n", PointPool[i].x, PointPool[i].y, PointPool[i].z);
    for (LinePolyList *p = polygonList; p; p = p->next)
        fprintf(f, "3 %d %d %d\n", p->indices[0], p->indices[1], p->indices[2]);
    fclose(f);
}

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    std::string dir = argc > 2 ? argv[2] : scratchRoot();
    repeats = argc > 3 && atoi(argv[3]) > 0 ? atoi(argv[3]) : 1;
    // The grid steps divide by n - 1, so at least two points per side are needed.
    if (n < 2)
        n = 2;
    wtest::resetScene();
    double t0 = now();
    wtest::growPool(n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Row i gives y and column j gives x, both from -2 to 2. The cell code below reads the
            // point of row i, column j as pool index i * n + j.
            double x = -2 + 4.0 * j / (n - 1), y = -2 + 4.0 * i / (n - 1);
            wtest::point(x, y, sin(x * y) * exp(-0.1 * (x * x + y * y)));
        }
    for (int i = 0; i + 1 < n; i++)
        for (int j = 0; j + 1 < n; j++) {
            // a is a cell's corner, b the next column, c the next row and d the diagonal; the cell
            // becomes triangles a-b-d and a-d-c.
            int a = i * n + j, b = a + 1, c = a + n, d = c + 1;
            double h = PointPool[a].z;
            // The colour follows the height of a. The height is sin(x y) scaled by a factor of at
            // most 1, so every component stays within 0 to 1. At the origin the colour is (0.5,
            // 0.3, 0.5). The second triangle's 0.35 gives it a different colour from the first.
            wtest::polygon({a, b, d}, {0.5 + 0.5 * h, 0.3, 0.5 - 0.5 * h});
            wtest::polygon({a, d, c}, {0.5 + 0.5 * h, 0.35, 0.5 - 0.5 * h});
        }
    int triangles = listLength(polygonList);
    printf("scene: %d points, %d triangles, built in %.2f s\n\n", pointCount, triangles,
           now() - t0);

    std::string pov = dir + "/qx_bench.pov", wrl = dir + "/qx_bench.wrl",
                dxf = dir + "/qx_bench.dxf", qd = dir + "/qx_bench.3dmf",
                off = dir + "/qx_bench.off", base = dir + "/qx_bench.txt";
    Step s;
    double ratio;
    int classCount = 0;
    Vec3 **classes = nullptr;
    s = measure("buildColorClasses", base, [&] {
        // The previous repeat's classes are freed before rebuilding; on the first run classes is
        // null.
        free(classes);
        classes = buildColorClasses(&classCount, polygonList);
    });
    printf("%-28s %8d\n", "  classes", classCount);
    LinePolyList **order = nullptr;
    int *start = nullptr;
    s = measure("sortByColorClass", base, [&] {
        // Freed for the same reason as the classes, since sortByColorClass hands back new arrays
        // each time.
        free(order);
        free(start);
        sortByColorClass(polygonList, classCount, &order, &start);
    });
    printf("\n");
    s = measure("printf, POV-Ray numbers", base,
                [&] { printfPOV(base.c_str(), classes, classCount, order, start); });
    // The baseline's time is kept so the ratio printed next is writer over printf; 3.0 s against
    // 1.5 s prints 2.00x.
    ratio = s.seconds;
    s = measure("writePOVray", pov, [&] { writePOVray(pov.c_str(), 0, "qxs", "qxm"); });
    printf("%-28s %8.2fx\n\n", "  ratio", s.seconds / ratio);
    s = measure("printf, VRML numbers", base,
                [&] { printfVRML(base.c_str(), classes, classCount); });
    ratio = s.seconds;
    s = measure("writeVRML", wrl, [&] { writeVRML(wrl.c_str(), 0, 1, "qxs", "qxm"); });
    printf("%-28s %8.2fx\n\n", "  ratio", s.seconds / ratio);
    s = measure("printf, DXF numbers", base, [&] { printfDXF(base.c_str()); });
    ratio = s.seconds;
    s = measure("writeDXF", dxf, [&] { writeDXF(dxf.c_str()); });
    printf("%-28s %8.2fx\n\n", "  ratio", s.seconds / ratio);
    s = measure("printf, 3D metafile numbers", base, [&] { printf3DMF(base.c_str()); });
    ratio = s.seconds;
    s = measure("write3DMF", qd, [&] { write3DMF(qd.c_str(), 1, 1); });
    printf("%-28s %8.2fx\n\n", "  ratio", s.seconds / ratio);
    s = measure("printf, OFF numbers", base, [&] { printfOFF(base.c_str()); });
    ratio = s.seconds;
    s = measure("writeOFF", off, [&] { writeOFF(off.c_str()); });
    printf("%-28s %8.2fx\n", "  ratio", s.seconds / ratio);
    printf("\n");
    free(classes);
    classes = nullptr;

    // The same surface as one mesh with a colour per cell.
    std::vector<Vec3> grid(static_cast<size_t>(n) * n),
        cellColours(static_cast<size_t>(n - 1) * (n - 1));
    // Point positions are copied out before resetScene, since the mesh is built after the store is
    // emptied.
    for (int i = 0; i < n * n; i++)
        grid[i] = PointPool[i];
    for (int i = 0; i + 1 < n; i++)
        for (int j = 0; j + 1 < n; j++) {
            // Each cell takes the colour of its first triangle above, so the mesh carries the same
            // colours.
            double h = grid[static_cast<size_t>(i) * n + j].z;
            cellColours[static_cast<size_t>(i) * (n - 1) + j] = {0.5 + 0.5 * h, 0.3, 0.5 - 0.5 * h};
        }
    wtest::resetScene();
    t0 = now();
    meshList = newMesh(nullptr, n, n, grid.data(), nullptr, n - 1, n - 1, cellColours.data());
    // A null mesh ends the bench with status 1, before any mesh writer runs.
    if (!meshList) {
        printf("mesh could not be made\n");
        return 1;
    }
    printf("mesh %d x %d with cell colours, built in %.2f s\n", n, n, now() - t0);
    // The mesh writers have no printf baseline, so their steps are only printed.
    measure("writePOVray (mesh)", pov, [&] { writePOVray(pov.c_str(), 0, "qxs", "qxm"); });
    measure("writeVRML (mesh)", wrl, [&] { writeVRML(wrl.c_str(), 0, 1, "qxs", "qxm"); });
    measure("writeDXF (mesh)", dxf, [&] { writeDXF(dxf.c_str()); });
    measure("write3DMF (mesh)", qd, [&] { write3DMF(qd.c_str(), 1, 1); });
    free(order);
    free(start);
    // Every output file, including the shared baseline file, is removed at the end.
    for (const std::string &p : {pov, wrl, dxf, qd, off, base})
        unlink(p.c_str());
    return 0;
}
