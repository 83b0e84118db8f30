// Pieces the request handlers share among themselves and with their tests.
#pragma once

#include "scene/scene.h"
#include <mathlink.h>

// Puts one mesh as its list of cells; returns the next mesh.
Mesh *sendMeshPolygons(MLINK link, Mesh *mesh);

// Reals in the raster answer of a window of width by height pixels, or 0
// when the window has no pixels or the count would not fit one real list.
int rasterValueCount(int width, int height);

// Longest texture-file prefix an export request takes: the prefix, "tex",
// any counter and ".png" must fit a texture's 256-byte export name.
enum { MAX_TEXTURE_PREFIX = 256 - 1 - 3 - 11 - 4 };

// The texture description List[QxTexture2D[id], width, height, type].
void putTextureDescription(MLINK link, const Texture2D *texture);

// A raster value as a texture byte: |v| * 255 truncated, at most 255.
unsigned char rasterByte(double v);

// Locates the pixels of a bitmap display string (a netpbm picture: a format
// line, "width height", a maximum line, then width * height RGB triples, top
// row first). Returns 1 and sets *width, *height and *pixels (inside bytes)
// when the header is sound and the string holds every pixel; 0 otherwise.
int parseBitmapHeader(const unsigned char *bytes, size_t length, int *width, int *height,
                      const unsigned char **pixels);

// The rotation of the transform requests about a unit axis: p -> m p turns a
// point clockwise, seen from the axis tip, for a positive angle.
void rotationMatrix(double m[3][3], Vec3 axis, double angle);
