// Immediate-mode calls gathered into client-side arrays, one glDrawArrays a
// primitive (see client_arrays.h for why).
#define QX_CLIENT_ARRAYS_OWN
#include "viewer/client_arrays.h"

#include <stdlib.h>

static int active = 0;  // between begin- and endClientArrayDrawing
static int inside = 0;  // between arrayBegin and arrayEnd
static int failed = 0;
static GLenum primitiveMode;

// The vertices of the primitive being gathered, with the attributes the
// primitive gives: an attribute is sent as an array only when the primitive
// sets it, as GL then takes it from each vertex; otherwise the current value
// stands, as in immediate mode (a colour array would also move a material
// that glColorMaterial tracks).
static GLdouble *positions, *normals, *colours, *texCoords;
static int count, capacity;
static int normalGiven, colourGiven, texCoordGiven;
static GLdouble normal[3], colour[4], texCoord[2];

void beginClientArrayDrawing()
{
    active = 1;
    failed = 0;
}

int endClientArrayDrawing()
{
    active = 0;
    inside = 0;
    free(positions);
    free(normals);
    free(colours);
    free(texCoords);
    positions = normals = colours = texCoords = nullptr;
    count = capacity = 0;
    return !failed;
}

int drawingFromClientArrays() { return active; }

static int grow()
{
    int wanted = capacity ? 2 * capacity : 1024;
    if (wanted <= capacity)
        return 0;
    size_t n = static_cast<size_t>(wanted);
    GLdouble *p = static_cast<GLdouble *>(realloc(positions, 3 * n * sizeof(GLdouble)));
    if (p)
        positions = p;
    GLdouble *nn = static_cast<GLdouble *>(realloc(normals, 3 * n * sizeof(GLdouble)));
    if (nn)
        normals = nn;
    GLdouble *c = static_cast<GLdouble *>(realloc(colours, 4 * n * sizeof(GLdouble)));
    if (c)
        colours = c;
    GLdouble *t = static_cast<GLdouble *>(realloc(texCoords, 2 * n * sizeof(GLdouble)));
    if (t)
        texCoords = t;
    if (!p || !nn || !c || !t)
        return 0;
    capacity = wanted;
    return 1;
}

// An attribute first given after some vertices: those took the current value.
static void fillGiven(GLenum query, GLdouble *array, int size)
{
    GLdouble current[4] = {0, 0, 0, 1};
    glGetDoublev(query, current);
    for (int i = 0; i < count; i++)
        for (int k = 0; k < size; k++)
            array[size * i + k] = current[k];
}

void arrayBegin(GLenum mode)
{
    if (!active) {
        glBegin(mode);
        return;
    }
    inside = 1;
    primitiveMode = mode;
    count = 0;
    normalGiven = colourGiven = texCoordGiven = 0;
}

void arrayEnd()
{
    if (!active || !inside) {
        if (!active)
            glEnd();
        return;
    }
    inside = 0;
    if (count == 0)
        return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_DOUBLE, 0, positions);
    if (normalGiven) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_DOUBLE, 0, normals);
    }
    if (colourGiven) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_DOUBLE, 0, colours);
    }
    if (texCoordGiven) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_DOUBLE, 0, texCoords);
    }
    glDrawArrays(primitiveMode, 0, count);
    glPopClientAttrib();
    // After drawing from arrays the current values are undefined; after
    // glEnd they are the last ones given.
    if (normalGiven)
        glNormal3dv(normal);
    if (colourGiven)
        glColor4dv(colour);
    if (texCoordGiven)
        glTexCoord2dv(texCoord);
}

void arrayVertex3d(GLdouble x, GLdouble y, GLdouble z)
{
    if (!active) {
        glVertex3d(x, y, z);
        return;
    }
    if (!inside)
        return;  // a vertex outside glBegin/glEnd draws nothing
    if (count == capacity && !grow()) {
        failed = 1;
        return;
    }
    GLdouble *p = positions + 3 * count;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    for (int k = 0; k < 3; k++)
        normals[3 * count + k] = normal[k];
    for (int k = 0; k < 4; k++)
        colours[4 * count + k] = colour[k];
    for (int k = 0; k < 2; k++)
        texCoords[2 * count + k] = texCoord[k];
    count++;
}

void arrayVertex3dv(const GLdouble *v) { arrayVertex3d(v[0], v[1], v[2]); }

void arrayNormal3d(GLdouble x, GLdouble y, GLdouble z)
{
    if (!active || !inside) {
        glNormal3d(x, y, z);
        return;
    }
    if (!normalGiven && count > 0)
        fillGiven(GL_CURRENT_NORMAL, normals, 3);
    normalGiven = 1;
    normal[0] = x;
    normal[1] = y;
    normal[2] = z;
}

void arrayNormal3dv(const GLdouble *v) { arrayNormal3d(v[0], v[1], v[2]); }

static void setColour(GLdouble r, GLdouble g, GLdouble b, GLdouble a)
{
    if (!active || !inside) {
        glColor4d(r, g, b, a);
        return;
    }
    if (!colourGiven && count > 0)
        fillGiven(GL_CURRENT_COLOR, colours, 4);
    colourGiven = 1;
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

void arrayColor3d(GLdouble r, GLdouble g, GLdouble b) { setColour(r, g, b, 1); }
void arrayColor3dv(const GLdouble *c) { setColour(c[0], c[1], c[2], 1); }
void arrayColor3f(GLfloat r, GLfloat g, GLfloat b) { setColour(r, g, b, 1); }
void arrayColor4fv(const GLfloat *c) { setColour(c[0], c[1], c[2], c[3]); }

void arrayTexCoord2d(GLdouble s, GLdouble t)
{
    if (!active || !inside) {
        glTexCoord2d(s, t);
        return;
    }
    if (!texCoordGiven && count > 0)
        fillGiven(GL_CURRENT_TEXTURE_COORDS, texCoords, 2);
    texCoordGiven = 1;
    texCoord[0] = s;
    texCoord[1] = t;
}
