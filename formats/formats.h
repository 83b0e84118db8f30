// File formats: the readers and writers of the scene. Each format lives in a
// source file of its own; this header lists their public entry points.
//
// Scene readers and writers return 0 on success and 1 when the file cannot be
// opened (the OFF reader also when its header is missing, the OFF writer also
// when there is no polygon). The PNG picture writers return 1 on success and 0
// on failure.
#pragma once

#include "scene/scene.h"

// Readers (add to the scene; callers compute normals and rebuild)
int read3Script(const char *path);
int ReadDXF(const char *path);
int readOFF(const char *path);
void setReaderDefaults();

// Scene writers
int writePOVray(const char *path, int smooth, const char *polygonTexturePrefix,
                const char *meshTexturePrefix);
int writeVRML(const char *path, int headlight, int useExtrusion,
              const char *polygonTexturePrefix, const char *meshTexturePrefix);
int write3DMF(const char *path, int writeLights, int writeView);
int writeDXF(const char *path);
int writeOFF(const char *path);

// A memory picture to a PNG file (GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB or
// GL_RGBA; rows bottom-up as OpenGL gives them).
int writeImagePNG(const char *path, int width, int height, int pixelFormat,
                  const unsigned char *pixels, int interlace, double gamma);

// Pictures of the window (need the main window current)
void writePostScript(const char *path);
int writeFrameBufferPNG(const char *path, int x, int y, int width, int height, int interlace,
                        double gamma);
void writeFrameBufferEPS(const char *path, int x, int y, int width, int height);
int writeDepthPNG(const char *path, int x, int y, int width, int height, int colourMode,
                  int interlace, double gamma, double scale);
int writeSIRDS(const char *path, int x, int y, int width, int height, int dpiOut,
               double trueWidth, double eyeSeparation, double mu, int oversample,
               double scale);
