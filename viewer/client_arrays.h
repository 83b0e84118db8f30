// The renderer's immediate-mode calls, handed to GL from client-side arrays
// while the vector EPS's feedback pass draws the scene.
//
// Mesa (22.x) keeps a reference to every vertex buffer that it draws from in
// feedback mode, and so never frees one: the buffers of glBegin/glEnd and of
// a display list drawn there stay for the rest of the run, about 21 bytes a
// triangle for every vector EPS of a new scene. Arrays in our own memory are
// no buffer of Mesa's. The feedback pass therefore draws the scene straight,
// with these calls in place of GL's; outside it they are GL's own calls.
//
// render.cpp, tubes.cpp and axes.cpp include this header after the others,
// which routes their glBegin ... glEnd through the functions below.
#pragma once

#include <GL/gl.h>

// Starts and ends the drawing from client arrays. The end returns 0 when an
// array could not grow and some primitive was left out, else 1.
void beginClientArrayDrawing();
int endClientArrayDrawing();
int drawingFromClientArrays();

void arrayBegin(GLenum mode);
void arrayEnd();
void arrayVertex3d(GLdouble x, GLdouble y, GLdouble z);
void arrayVertex3dv(const GLdouble *v);
void arrayNormal3d(GLdouble x, GLdouble y, GLdouble z);
void arrayNormal3dv(const GLdouble *v);
void arrayColor3d(GLdouble r, GLdouble g, GLdouble b);
void arrayColor3dv(const GLdouble *c);
void arrayColor3f(GLfloat r, GLfloat g, GLfloat b);
void arrayColor4fv(const GLfloat *c);
void arrayTexCoord2d(GLdouble s, GLdouble t);

#ifndef QX_CLIENT_ARRAYS_OWN
#define glBegin arrayBegin
#define glEnd arrayEnd
#define glVertex3d arrayVertex3d
#define glVertex3dv arrayVertex3dv
#define glNormal3d arrayNormal3d
#define glNormal3dv arrayNormal3dv
#define glColor3d arrayColor3d
#define glColor3dv arrayColor3dv
#define glColor3f arrayColor3f
#define glColor4fv arrayColor4fv
#define glTexCoord2d arrayTexCoord2d
#endif
