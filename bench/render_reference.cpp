// Reference for the render and first-frame benchmarks: the plainest
// fixed-function program that shows an OFF surface. It reads the file whole
// with strtod, fans the faces into triangles and compiles them with the
// program's lights and material into one display list of GL_TRIANGLES, with
// the normals the program draws: flat (its default), one unit face normal
// per triangle; smooth (the program's +qxs), every vertex the mean of its
// corners' unit normals. No de-duplication, no checks beyond the counts: a
// floor, not a reader.
//
//   render_reference FILE.off FRAMES [flat|smooth]  compiles (cold: the first
//       list of the process), draws FRAMES frames, prints compile seconds,
//       seconds per frame (fastest), peak resident kilobytes, resident
//       kilobytes before the compile and what the compile added, and ends.
//   render_reference FILE.off 0 [flat|smooth]       shows the first frame in
//       a GLUT window and waits to be killed (the first-frame bench watches).
#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_common.h"
#include "bench/render_surface.h"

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

static std::vector<double> points, normals;  // three per vertex
static std::vector<int> triangles;           // three per triangle
static GLuint sceneList = 0;
static bool smooth = false;

// The next token after white space and "#" comments.
static char *skipBlank(char *p)
{
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            p++;
        if (*p != '#')
            return p;
        while (*p && *p != '\n')
            p++;
    }
}

static bool readOffFile(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    std::vector<char> text(static_cast<size_t>(size) + 1);
    bool ok = fread(text.data(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    fclose(f);
    text[static_cast<size_t>(size)] = 0;
    char *p = skipBlank(text.data());
    if (!ok || strncmp(p, "OFF", 3) != 0)
        return false;
    p = skipBlank(p + 3);
    long vertices = strtol(p, &p, 10), faces = strtol(p, &p, 10);
    strtol(p, &p, 10);
    if (vertices <= 0 || faces <= 0)
        return false;
    points.resize(static_cast<size_t>(vertices) * 3);
    for (double &c : points)
        c = strtod(skipBlank(p), &p);
    triangles.reserve(static_cast<size_t>(faces) * 6);
    for (long k = 0; k < faces; k++) {
        int n = static_cast<int>(strtol(skipBlank(p), &p, 10)), first = 0, previous = 0;
        for (int i = 0; i < n; i++) {
            int v = static_cast<int>(strtol(p, &p, 10));
            if (i == 0)
                first = v;
            else if (i >= 2)
                triangles.insert(triangles.end(), {first, previous, v});
            previous = v;
        }
    }
    for (int v : triangles)
        if (v < 0 || v >= vertices)
            return false;
    if (!smooth)
        return true;
    normals.assign(points.size(), 0.0);
    for (size_t t = 0; t < triangles.size(); t += 3)
        for (int c = 0; c < 3; c++) {
            const double *a = &points[3 * static_cast<size_t>(triangles[t + (c + 2) % 3])];
            const double *b = &points[3 * static_cast<size_t>(triangles[t + c])];
            const double *d = &points[3 * static_cast<size_t>(triangles[t + (c + 1) % 3])];
            double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            double e2[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
            double m[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
            double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            if (len == 0)
                continue;
            double *out = &normals[3 * static_cast<size_t>(triangles[t + c])];
            for (int k = 0; k < 3; k++)
                out[k] += m[k] / len;
        }
    for (size_t v = 0; v < normals.size(); v += 3) {
        double *m = &normals[v];
        double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (len > 0)
            for (int k = 0; k < 3; k++)
                m[k] /= len;
    }
    return true;
}

static void setUpView(int width, int height)
{
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 1.0, 0.5, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(1.3, -2.4, 2.0, 0, 0, 0, 0, 0, 1);
    glEnable(GL_LIGHTING);
    GLfloat black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    glFrontFace(GL_CCW);
    for (int i = 0; i < 3; i++) {
        GLfloat p[4] = {static_cast<GLfloat>(BENCH_LIGHT_POSITIONS[i][0]),
                        static_cast<GLfloat>(BENCH_LIGHT_POSITIONS[i][1]),
                        static_cast<GLfloat>(BENCH_LIGHT_POSITIONS[i][2]), 1};
        GLfloat c[4] = {static_cast<GLfloat>(BENCH_LIGHT_COLOURS[i][0]),
                        static_cast<GLfloat>(BENCH_LIGHT_COLOURS[i][1]),
                        static_cast<GLfloat>(BENCH_LIGHT_COLOURS[i][2]), 1};
        glEnable(GL_LIGHT0 + i);
        glLightfv(GL_LIGHT0 + i, GL_POSITION, p);
        glLightfv(GL_LIGHT0 + i, GL_AMBIENT, c);
        glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, c);
        glLightfv(GL_LIGHT0 + i, GL_SPECULAR, c);
        glLightf(GL_LIGHT0 + i, GL_CONSTANT_ATTENUATION, 1);
        glLightf(GL_LIGHT0 + i, GL_LINEAR_ATTENUATION, 0.25f);
    }
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_DIFFUSE);
    glEnable(GL_NORMALIZE);
    // The box transform of the program: the surface scaled into [-1, 1].
    glScaled(1 / M_PI, 1 / M_PI, 1 / M_PI);
    glPushMatrix();
}

// The program's material for a white surface, then every triangle.
static void compileList()
{
    sceneList = glGenLists(1);
    glNewList(sceneList, GL_COMPILE);
    GLfloat frontAmbient[4] = {0.35f, 0.35f, 0.35f, 1}, backAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
    GLfloat diffuse[4] = {0.6f, 0.6f, 0.6f, 1};
    GLfloat frontSpecular[4] = {0.25f, 0.25f, 0.25f, 1}, backSpecular[4] = {0.1f, 0.1f, 0.1f, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT, frontAmbient);
    glMaterialfv(GL_BACK, GL_AMBIENT, backAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, frontSpecular);
    glMaterialfv(GL_BACK, GL_SPECULAR, backSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 60);
    glColor4fv(diffuse);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_TRIANGLES);
    if (smooth) {
        for (int v : triangles) {
            glNormal3dv(&normals[static_cast<size_t>(v) * 3]);
            glVertex3dv(&points[static_cast<size_t>(v) * 3]);
        }
    } else {
        for (size_t t = 0; t < triangles.size(); t += 3) {
            const double *a = &points[3 * static_cast<size_t>(triangles[t])];
            const double *b = &points[3 * static_cast<size_t>(triangles[t + 1])];
            const double *c = &points[3 * static_cast<size_t>(triangles[t + 2])];
            double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            double e2[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            double m[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
            double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            if (len != 0)
                for (double &k : m)
                    k /= len;
            glNormal3dv(m);
            glVertex3dv(a);
            glVertex3dv(b);
            glVertex3dv(c);
        }
    }
    glEnd();
    glEndList();
}

static void drawFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(sceneList);
    glutSwapBuffers();
}

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    if (argc < 3) {
        fprintf(stderr, "usage: render_reference FILE.off FRAMES [flat|smooth]\n");
        return 1;
    }
    int frames = atoi(argv[2]);
    smooth = argc > 3 && strcmp(argv[3], "smooth") == 0;
    if (!readOffFile(argv[1])) {
        fprintf(stderr, "%s: not an OFF file this reference reads\n", argv[1]);
        return 1;
    }
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(400, 400);
    glutCreateWindow("reference");
    setUpView(400, 400);
    if (frames <= 0) {
        // As the program does: the list before the event loop, the first
        // frame from the display callback.
        compileList();
        glutDisplayFunc(drawFrame);
        glutMainLoop();
        return 0;
    }

    glutDisplayFunc([] {});
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();
    long before = residentKB();
    double t0 = now();
    compileList();
    glFinish();
    double compile = now() - t0;
    rusage afterUsage;
    getrusage(RUSAGE_SELF, &afterUsage);
    long added = afterUsage.ru_maxrss - before;

    drawFrame();
    glFinish();
    double angle = 0;
    std::vector<double> times(frames);
    for (int f = -3; f < frames; f++) {  // three warm-up frames
        t0 = now();
        angle += 4;
        glPopMatrix();
        glPushMatrix();
        glRotated(angle, 0, 0, 1);
        drawFrame();
        glFinish();
        if (f >= 0)
            times[f] = now() - t0;
    }
    // The fastest frame: the machine is shared, and slower frames measure
    // the other load rather than the drawing.
    std::sort(times.begin(), times.end());
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.4f %.5f %ld %ld %ld\n", compile, times[0], usage.ru_maxrss, before, added);
    return 0;
}
