// Graphics from Mathematica: the argument block of QxPutGraphics3D and the
// reader of its primitives.
#pragma once

#include "viewer/viewer_state.h"
#include <mathlink.h>

enum {
    SHOW3D_ARG_COUNT = 15,        // elements of the argument block
    MAX_POLYGON_VERTICES = 8192,  // most vertices of one polygon
    MIN_TUBE_SEGMENTS = 3,        // fewer sides make no ring
    MAX_TUBE_SEGMENTS = 1024,
};

// The argument block, element by element, as read from the link.
struct Show3DArg {
    int newScene;       // 1: the old scene goes
    Vec3 plotRange[2];  // {xmin, ymin, zmin}, {xmax, ymax, zmax}
    Vec3 viewPoint;
    Vec3 viewVertical;
    int lightCount;  // at most MAX_LIGHTS
    Vec3 lightPosition[MAX_LIGHTS];
    Vec3 lightColor[MAX_LIGHTS];
    Vec3 ambient;
    Vec3 boxRatios;
    double pointSize;
    double tubeSize;
    double tubeAngle;  // degrees
    int shading;       // 1 smooth, 2 flat, 3 wire frame
    int tubeSegments;
    int grayBackground;
};

// Reads elements 1 to 14 of the block (its List head already read). Returns
// 1 when they were all read and have their forms, else 0 (the link's error
// may be set).
int readShow3DArg(MLINK link, Show3DArg *arg);

// Reads count primitives and directives of a list whose head has been read,
// into the scene. Returns 1 when one of them (not a nested one) was a
// MeshGraphics3D. *failed is set when the link could not deliver an element
// as announced; reading stops there.
int readGraphicsPrimitives(MLINK link, int count, int *failed);
