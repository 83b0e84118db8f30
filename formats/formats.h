// File formats: the readers and writers of the scene. Each format lives in a
// source file of its own; this header lists their public entry points.
//
// Scene readers and writers return 0 on success and 1 on failure: for the
// readers a file that cannot be opened (the OFF reader also when its header
// is missing); for the writers a file that cannot be opened or written whole
// (the OFF writer also when there is no polygon to write). writeImagePNG
// returns 1 on success and 0 on failure, as do the pictures of the window
// (viewer/pictures/pictures.h).
// writePOVray and writeVRML return EXPORT_REFUSED, having written nothing,
// for an export whose scene file would be one of its texture files, whose
// texture files would be one file, or one of whose files no export may
// write (a file the run reads, a texture file an earlier export wrote:
// formats/scene_writers.h).
// A writer that fails leaves the target as it was and records the cause
// (formats/file_io.h).
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "scene/appearance.h"  // setReaderDefaults()

// Readers (add to the scene; callers compute normals and rebuild). Each
// opens its file once, through openInputFile (formats/file_io.h), and fails
// on one that is not a regular file.
int read3Script(const char *path);
int ReadDXF(const char *path);
int readOFF(const char *path);
// The same readers on a stream openInputFile gave, which they close; name
// stands for the file in the reports. A caller that tells why a file cannot
// be read opens it so and hands the stream over.
int read3ScriptFile(FILE *file, const char *name);
int ReadDXFFile(FILE *file, const char *name);
int readOFFFile(FILE *file, const char *name);
// The same readers on a file's bytes already in memory; name stands for the
// file in the reports.
int read3ScriptBytes(const char *name, const char *data, size_t size);
// The format read by another option whose start the file of the last read
// (3Script, DXF or OFF) has: "DXF", "OFF", or null. For the message when it
// held nothing to draw, or had no OFF header line.
const char *inputLooksLike();
int ReadDXFBytes(const char *name, const char *data, size_t size);
int readOFFBytes(const char *name, const char *data, size_t size);

// The texture of a PNG file, a new one whose next is head (readPNGTexture in
// scene/scene.h), its file opened once through openInputFile. A texture
// that is not loaded is told of on the standard error stream, "Quorvex:
// texture <file> not loaded: <cause>", and null returned; the caller makes a
// new texture the list head.
struct Texture2D;
Texture2D *loadPNGTexture(Texture2D *head, const char *path, double screenGamma, int allowRescale);

// Scene writers
enum { EXPORT_REFUSED = 2 };
int writePOVray(const char *path, int smooth, const char *polygonTexturePrefix,
                const char *meshTexturePrefix);
int writeVRML(const char *path, int headlight, int useExtrusion, const char *polygonTexturePrefix,
              const char *meshTexturePrefix);
// Whether the VRML exports of the program (command line, Files menu) use
// extrusions for tubes (option -qxue).
extern int vrmlUseExtrusion;
int write3DMF(const char *path, int writeLights, int writeView);
int writeDXF(const char *path);
int writeOFF(const char *path);

// A memory picture to a PNG file (GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB or
// GL_RGBA; rows bottom-up as OpenGL gives them).
int writeImagePNG(const char *path, int width, int height, int pixelFormat,
                  const unsigned char *pixels, int interlace, double gamma);
// The same file left complete under its temporary name, to be put in place
// together with the files that refer to it: 1 when out then waits for
// placeOutputFile or discardOutputFile (formats/file_io.h), else 0 with
// nothing left behind.
struct OutputFile;
int stageImagePNG(OutputFile *out, const char *path, int width, int height, int pixelFormat,
                  const unsigned char *pixels, int interlace, double gamma);
