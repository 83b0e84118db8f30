// Reference for the render bench: the same triangles, lights and materials
// drawn from one display list by the plainest fixed-function program.
// Prints compile seconds, seconds per frame (fastest), peak resident
// kilobytes, resident kilobytes before the compile and what the compile added.
#include <GL/freeglut.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "bench/render_surface.h"

static double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

static void noDisplay() {}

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

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 1000;
    int frames = argc > 2 ? atoi(argv[2]) : 30;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(400, 400);
    glutCreateWindow("reference");
    glutDisplayFunc(noDisplay);
    for (int i = 0; i < 10; i++)
        glutMainLoopEvent();

    std::vector<double> points((size_t)n * n * 3), normals((size_t)n * n * 3);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            surfacePoint(n, i, j, &points[((size_t)i * n + j) * 3], &normals[((size_t)i * n + j) * 3]);
    std::vector<int> triangles;
    triangles.reserve((size_t)(n - 1) * (n - 1) * 6);
    for (int i = 0; i < n - 1; i++)
        for (int j = 0; j < n - 1; j++) {
            int t[6];
            cellTriangles(n, i, j, t);
            triangles.insert(triangles.end(), t, t + 6);
        }

    glViewport(0, 0, 400, 400);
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
        GLfloat p[4] = {(GLfloat)BENCH_LIGHT_POSITIONS[i][0], (GLfloat)BENCH_LIGHT_POSITIONS[i][1],
                        (GLfloat)BENCH_LIGHT_POSITIONS[i][2], 1};
        GLfloat c[4] = {(GLfloat)BENCH_LIGHT_COLOURS[i][0], (GLfloat)BENCH_LIGHT_COLOURS[i][1],
                        (GLfloat)BENCH_LIGHT_COLOURS[i][2], 1};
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
    glPushMatrix();

    long before = residentKB();
    double t0 = now();
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    GLfloat frontAmbient[4] = {0.35f * (GLfloat)BENCH_COLOUR[0], 0.35f * (GLfloat)BENCH_COLOUR[1],
                               0.35f * (GLfloat)BENCH_COLOUR[2], 1};
    GLfloat backAmbient[4] = {0.3f, 0.3f, 0.3f, 1};
    GLfloat diffuse[4] = {0.6f * (GLfloat)BENCH_COLOUR[0], 0.6f * (GLfloat)BENCH_COLOUR[1],
                          0.6f * (GLfloat)BENCH_COLOUR[2], 1};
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
    for (int v : triangles) {
        glNormal3dv(&normals[(size_t)v * 3]);
        glVertex3dv(&points[(size_t)v * 3]);
    }
    glEnd();
    glEndList();
    glFinish();
    double compile = now() - t0;
    rusage afterUsage;
    getrusage(RUSAGE_SELF, &afterUsage);
    long added = afterUsage.ru_maxrss - before;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(list);
    glutSwapBuffers();
    glFinish();
    double angle = 0;
    std::vector<double> times(frames);
    for (int f = -3; f < frames; f++) {  // three warm-up frames
        t0 = now();
        angle += 4;
        glPopMatrix();
        glPushMatrix();
        glRotated(angle, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(list);
        glutSwapBuffers();
        glFinish();
        if (f >= 0)
            times[f] = now() - t0;
    }
    // The fastest frame: the machine is shared, and slower frames measure
    // the other load rather than the drawing.
    std::sort(times.begin(), times.end());
    double frame = times[0];
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.4f %.5f %ld %ld %ld\n", compile, frame, usage.ru_maxrss, before, added);
    return 0;
}
