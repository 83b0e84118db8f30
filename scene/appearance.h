// The scene's appearance: the light table, the display settings and the view
// (view point, box, rotation) that the renderer, the readers and the writers
// share. Defined once in appearance.cpp; resetAppearance() holds their start
// values (the viewer's resetViewerState() calls it).
#pragma once

#include "scene/scene.h"

enum { MAX_LIGHTS = 8 };

// Light table
extern int lightCount;
extern Vec3 lightPosition[MAX_LIGHTS];
extern Vec3 lightColor[MAX_LIGHTS];
extern Vec3 AmbientLight;

// Display settings
extern int smoothShading;
extern int wireFrame;
extern int polygonOutlines;
extern int blackBackground;
extern int wireframeGrey;
extern Vec3 backgroundColor;
extern double lineTubeSize;
extern int tubeSegments;
extern double tubeAngle;
extern double tubeAngleCos;
extern double pointSphereSize;
extern int facesFlipped;

// Lines are drawn as tubes when the tube size is not 0, points as spheres when
// the sphere size is above 0; else as plain lines and points.
int linesAsTubes();
int pointsAsSpheres();

// The tube-angle rule: cosine of tubeAngle, capped at 75 degrees.
double tubeAngleCosine(double degrees);
void setTubeAngle(double degrees);  // sets tubeAngle and tubeAngleCos

// View: the view point and box, and the rotation of the scene
extern Vec3 ViewPoint;
extern Vec3 ViewVertical;
extern Vec3 BoxRatios;
extern Vec3 boxCenter;
extern Vec3 boxSize;
extern double maxExtent;
extern double spinAngle;
extern Vec3 spinAxis;

// boxSize from the bounding box, and maxExtent, its largest side.
void measureBox();

// The centre of the bounding box (what boxCenter is set to).
Vec3 boundsCentre();

// Puts every global above back to its start value.
void resetAppearance();

// The three lights and the view point the file readers give a scene.
void setReaderDefaults();
