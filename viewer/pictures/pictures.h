// Pictures of the window: the public writers, which draw a frame of the main
// window for their own use, and the pieces they share among themselves and
// with their tests (the parts marked GL-free need no display). The pictures
// return 1 on success and 0 on failure; a writer that fails leaves the target
// as it was and records the cause (formats/file_io.h).
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdio.h>

// Pictures of the window (need the main window current). The vector EPS:
int writePostScript(const char *path);
// The raster pictures each draw their frame (renderFrameForCapture) and read
// the rectangle x, y, width, height of it, pixels from the bottom left;
// WHOLE_WINDOW as the width or height runs to the frame's edge, so that the
// whole window is taken at the size the frame is drawn at. A rectangle that
// does not lie in the frame writes nothing.
enum { WHOLE_WINDOW = INT_MAX };
int writeFrameBufferPNG(const char *path, int x, int y, int width, int height, int interlace,
                        double gamma);
int writeFrameBufferEPS(const char *path, int x, int y, int width, int height);
int writeDepthPNG(const char *path, int x, int y, int width, int height, int colourMode,
                  int interlace, double gamma, double scale);
int writeSIRDS(const char *path, int x, int y, int width, int height, int dpiOut, double trueWidth,
               double eyeSeparation, double mu, int oversample, double scale);

// ---------------------------------------------------------------------------
// Vector EPS from OpenGL feedback

// Renders drawFrame into a feedback buffer, growing it until the frame fits,
// and writes the primitives as EPS. drawFrame must only draw (no clear, no
// swap). Returns 1 when the file was written, 0 otherwise (no file then).
int writeFeedbackEPS(const char *path, void (*drawFrame)());

// Feedback buffer size in floats: factor * max(points, 4096), or 0 when that
// does not fit the GLsizei that OpenGL takes (and our cap). GL-free.
size_t feedbackBufferFloats(int points, size_t factor);

// The writing half, GL-free apart from the state epsWriteHeader reads: prints
// the primitives of the first size floats of buffer, farthest first.
void SortedPSWrite(FILE *file, int size, const float *buffer);
// Prints the primitive whose token is at p; returns the position after it, or
// size when the primitive would run past the end of the buffer.
int epsWritePrimitive(FILE *file, int p, int size, const float *buffer);
void epsWriteHeader(FILE *file);
extern float epsPointSize;

// Draws the frame of a picture and fits the rectangle to it, as the pictures
// above: 1, or 0 with the cause recorded (formats/file_io.h) when the
// rectangle is empty or does not lie in the frame.
int drawPictureFrame(int x, int y, int *width, int *height);

// ---------------------------------------------------------------------------
// Window pictures: read what the current read buffer holds now.

int writeReadBufferPNG(const char *path, int x, int y, int width, int height, int interlace,
                       double gamma);
int writeReadBufferEPS(const char *path, int x, int y, int width, int height);

// Colour bytes of a rectangle of the current read buffer (bottom row first,
// RGB), malloc'ed; null when the size is not positive or does not fit.
unsigned char *readColourRect(int x, int y, int width, int height);

// ---------------------------------------------------------------------------
// Depth pictures

// The normalised distance map of a rectangle of the current depth buffer:
// width * height floats in 0..1 (0 nearest surface, 1 far plane), bottom row
// first; malloc'ed, null on a bad size or a failed allocation.
float *readDistanceMap(int x, int y, int width, int height, double scale);

// GL-free: distances (from the centre of the near plane) to 0..1 in place:
// (d - smallest positive) * scale / range, capped at 1. A map without range is
// left as it is apart from being clamped to 0..1.
void normaliseDistances(float *map, size_t count, double scale);

// GL-free: the colour ramp from near red to far blue, each component in 0..1.
void depthRampColour(double v, double rgb[3]);

// GL-free: the picture bytes of a distance map: 1 byte per value for colour
// mode 0, else 3 (RGB; modes other than 1 inverted). Values are clamped to
// 0..1 first. malloc'ed, null on failure.
unsigned char *depthMapToPicture(const float *map, size_t count, int colourMode);
