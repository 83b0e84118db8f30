// Axes cross with arrow heads, bounding box, coordinate planes, axis labels and
// numeric ticks, drawn into the current GL state (the scene list or a dialog's
// preview).
#include <GL/glut.h>
#include <math.h>
#include <stdio.h>

#include "viewer/view_math.h"
#include "viewer/viewer.h"

// After every other header: routes this file's glBegin ... glEnd.
#include "viewer/client_arrays.h"

int axesType = AXES_NONE;
Vec3 axesOrigin = {0, 0, 0};
int numericLabels = 0;
double axesFontSize = 0.25;
char axesLabel[3][128] = {"x", "y", "z"};

static const double RIGHT_ANGLE = 90.0000015352345;

// In the feedback pass each character is drawn from a display list of its
// own, made on first use and kept: the toolkit draws its strokes with
// glBegin/glEnd, whose buffers Mesa would keep on every pass, while a list
// that lives on costs once. The lists belong to the window they were made
// in; window ids are not reused.
static GLuint glyphList[128];
// The window whose GL context made the lists in glyphList; a call from any other window empties
// the table first.
static int glyphWindow = 0;

static void strokeCharacter(unsigned char c)
{
    // Outside the feedback pass, and for codes of 128 and up, which have no slot in glyphList, the
    // character is drawn directly.
    if (!drawingFromClientArrays() || c >= 128) {
        glutStrokeCharacter(GLUT_STROKE_ROMAN, c);
        return;
    }
    int window = glutGetWindow();
    if (window != glyphWindow) {
        for (GLuint &list : glyphList)
            list = 0;
        glyphWindow = window;
    }
    if (glyphList[c] == 0) {
        GLuint list = glGenLists(1);
        // When no list can be had, the character is drawn directly and nothing is cached, so a
        // zero entry still means not made yet.
        if (list == 0) {
            glutStrokeCharacter(GLUT_STROKE_ROMAN, c);
            return;
        }
        glNewList(list, GL_COMPILE);
        glutStrokeCharacter(GLUT_STROKE_ROMAN, c);
        glEndList();
        glyphList[c] = list;
    }
    glCallList(glyphList[c]);
}

static void strokeText(const char *text)
{
    // Each stroke character moves the modelview matrix on by its own width, so the characters
    // follow one another; an empty string draws nothing.
    for (const char *c = text; *c; c++)
        strokeCharacter(static_cast<unsigned char>(*c));
}

void drawAxisTicks(double lo, double hi, Vec3 a, Vec3 b, double scale, double angle, Vec3 axis,
                   Vec3 offset)
{
    AxisTicks ticks;
    // Ticks come from planAxisTicks as a first value, a step, a count and a number of decimals;
    // when it returns false the axis gets no ticks.
    if (!planAxisTicks(lo, hi, &ticks))
        return;
    // The cube edge is the largest component of offset; the callers give one component e and the
    // others zero, so the edge is e.
    double cube = offset.x;
    if (offset.y > cube)
        cube = offset.y;
    if (offset.z > cube)
        cube = offset.z;
    char format[16], label[512];
    snprintf(format, sizeof format, "%%.%df", ticks.decimals);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (int k = 0; k < ticks.count; k++) {
        double v = ticks.first + k * ticks.step;
        snprintf(label, sizeof label, format, v);
        // t is the tick's fraction of the way from a to b: lo 0, hi 10 and v 2.5 give 0.25. The
        // negated range test below also skips a NaN t, as from hi equal to lo.
        double t = (v - lo) / (hi - lo);
        if (!(t >= 0 && t <= 1))
            continue;
        Vec3 p = {(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z};
        glPushMatrix();
        glTranslated(p.x, p.y, p.z);
        glEnable(GL_LIGHTING);
        glutSolidCube(cube);
        glDisable(GL_LIGHTING);
        glPopMatrix();
        glPushMatrix();
        glTranslated(p.x + offset.x, p.y + offset.y, p.z + offset.z);
        glRotated(angle, axis.x, axis.y, axis.z);
        glScaled(scale, scale, scale);
        strokeText(label);
        glPopMatrix();
    }
    glPopAttrib();
}

// Outlines the plane through o across the box: which 0 is the plane x = o.x, 1 is y = o.y and
// anything else is z = o.z. The fifth vertex closes the rectangle.
static void planeOutline(int which, Vec3 o, Vec3 mn, Vec3 mx)
{
    glBegin(GL_LINE_STRIP);
    if (which == 0) {
        glVertex3d(o.x, mn.y, mn.z);
        glVertex3d(o.x, mx.y, mn.z);
        glVertex3d(o.x, mx.y, mx.z);
        glVertex3d(o.x, mn.y, mx.z);
        glVertex3d(o.x, mn.y, mn.z);
    } else if (which == 1) {
        glVertex3d(mn.x, o.y, mn.z);
        glVertex3d(mx.x, o.y, mn.z);
        glVertex3d(mx.x, o.y, mx.z);
        glVertex3d(mn.x, o.y, mx.z);
        glVertex3d(mn.x, o.y, mn.z);
    } else {
        glVertex3d(mn.x, mn.y, o.z);
        glVertex3d(mx.x, mn.y, o.z);
        glVertex3d(mx.x, mx.y, o.z);
        glVertex3d(mn.x, mx.y, o.z);
        glVertex3d(mn.x, mn.y, o.z);
    }
    glEnd();
}

void drawAxes(int type, Vec3 o, Vec3 mn, Vec3 mx, const char *labelX, const char *labelY,
              const char *labelZ, double fontSize, int numeric)
{
    if (type == AXES_NONE)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // half is half the box's largest extent and sizes everything else. A box 4 wide and 2 deep and
    // high gives half 2 and e 0.1 for cones, offsets and tick cubes. With fontSize 0.25 it gives a
    // glyph scale s of about 0.0042.
    double half = mx.x - mn.x;
    if (mx.y - mn.y > half)
        half = mx.y - mn.y;
    if (mx.z - mn.z > half)
        half = mx.z - mn.z;
    half *= 0.5;
    double e = 0.05 * half;
    double s = half * fontSize / 119.5;

    glDisable(GL_LIGHTING);
    glColor3f(0, 1, 0);
    glBegin(GL_LINES);
    glVertex3d(mn.x, o.y, o.z);
    glVertex3d(mx.x, o.y, o.z);
    glVertex3d(o.x, mn.y, o.z);
    glVertex3d(o.x, mx.y, o.z);
    glVertex3d(o.x, o.y, mn.z);
    glVertex3d(o.x, o.y, mx.z);
    glEnd();
    glEnable(GL_LIGHTING);

    // glutSolidCone points along +z; turning about y, or about x by minus RIGHT_ANGLE, points the
    // x and y cones outward along their axes.
    if (type == AXES_CROSS) {
        glColor3d(0, 1, 0);
        glPushMatrix();
        glTranslated(mx.x, o.y, o.z);
        glRotated(RIGHT_ANGLE, 0, 1, 0);
        glutSolidCone(e, 2 * e, 18, 2);
        glPopMatrix();
        glPushMatrix();
        glTranslated(o.x, mx.y, o.z);
        glRotated(-RIGHT_ANGLE, 1, 0, 0);
        glutSolidCone(e, 2 * e, 18, 2);
        glPopMatrix();
        glPushMatrix();
        glTranslated(o.x, o.y, mx.z);
        glutSolidCone(e, 2 * e, 18, 2);
        glPopMatrix();
        glDisable(GL_LIGHTING);
    }
    if (type > AXES_CROSS) {
        glDisable(GL_LIGHTING);
        glColor3d(1 - backgroundColor.x, 1 - backgroundColor.y, 1 - backgroundColor.z);
        if (type & AXES_BOX) {
            // The strip draws the z = mn.z face, climbs one edge and draws the z = mx.z face; the
            // three GL_LINES pairs add the remaining vertical edges, giving all twelve.
            glBegin(GL_LINE_STRIP);
            glVertex3d(mn.x, mn.y, mn.z);
            glVertex3d(mx.x, mn.y, mn.z);
            glVertex3d(mx.x, mx.y, mn.z);
            glVertex3d(mn.x, mx.y, mn.z);
            glVertex3d(mn.x, mn.y, mn.z);
            glVertex3d(mn.x, mn.y, mx.z);
            glVertex3d(mx.x, mn.y, mx.z);
            glVertex3d(mx.x, mx.y, mx.z);
            glVertex3d(mn.x, mx.y, mx.z);
            glVertex3d(mn.x, mn.y, mx.z);
            glEnd();
            glBegin(GL_LINES);
            glVertex3d(mx.x, mn.y, mn.z);
            glVertex3d(mx.x, mn.y, mx.z);
            glVertex3d(mx.x, mx.y, mn.z);
            glVertex3d(mx.x, mx.y, mx.z);
            glVertex3d(mn.x, mx.y, mn.z);
            glVertex3d(mn.x, mx.y, mx.z);
            glEnd();
            planeOutline(0, o, mn, mx);
            planeOutline(1, o, mn, mx);
            planeOutline(2, o, mn, mx);
        } else {
            planeOutline(2, o, mn, mx);
            planeOutline(1, o, mn, mx);
            planeOutline(0, o, mn, mx);
        }
        glEnable(GL_LIGHTING);
    }

    if (blackBackground)
        glColor3d(1, 1, 1);
    else
        glColor3d(0, 0, 0);
    const char *labels[3] = {labelX, labelY, labelZ};
    // Each label sits e past the positive end of its axis and e off the other two; the z label is
    // 2e out so that it clears the tip of the 2e-long cone.
    Vec3 places[3] = {{mx.x + e, o.y + e, o.z + e},
                      {o.x + e, mx.y + e, o.z + e},
                      {o.x + e, o.y + e, mx.z + 2 * e}};
    for (int i = 0; i < 3; i++) {
        if (!labels[i] || !labels[i][0])
            continue;
        glPushMatrix();
        glTranslated(places[i].x, places[i].y, places[i].z);
        // The glyphs are drawn in their own x-y plane; turning them about x by RIGHT_ANGLE stands
        // them up, with their up direction becoming +z.
        glRotated(RIGHT_ANGLE, 1, 0, 0);
        glScaled(s, s, s);
        strokeText(labels[i]);
        glPopMatrix();
    }

    if (numeric) {
        // Tick labels are half the axis-label size, offset by e along y for x ticks and along x
        // for the others.
        Vec3 xAxis = {1, 0, 0};
        drawAxisTicks(mn.x, mx.x, {mn.x, o.y, o.z}, {mx.x, o.y, o.z}, 0.5 * s, 0, xAxis, {0, e, 0});
        drawAxisTicks(mn.y, mx.y, {o.x, mn.y, o.z}, {o.x, mx.y, o.z}, 0.5 * s, 0, xAxis, {e, 0, 0});
        drawAxisTicks(mn.z, mx.z, {o.x, o.y, mn.z}, {o.x, o.y, mx.z}, 0.5 * s, RIGHT_ANGLE, xAxis,
                      {e, 0, 0});
    }
    glPopAttrib();
}
