/*
 * Defines the appearance globals shared by the renderer, the readers and the writers, and the
 * routines that set them. resetAppearance writes every global and runs from a static object before
 * main, so the globals start from the same values a later reset gives. The readers' lights, the
 * box measures, the box centre and the tube and sphere tests are derived from these globals and
 * the bounding box.
 */
#include "scene/appearance.h"

#include <math.h>

#include "scene/vec3.h"

int lightCount;
Vec3 lightPosition[MAX_LIGHTS];
Vec3 lightColor[MAX_LIGHTS];
Vec3 AmbientLight;

int smoothShading;
int wireFrame;
int polygonOutlines;
int blackBackground;
int wireframeGrey;
Vec3 backgroundColor;
double lineTubeSize;
int tubeSegments;
double tubeAngle;
double tubeAngleCos;
double pointSphereSize;
int facesFlipped;

Vec3 ViewPoint;
Vec3 ViewVertical;
Vec3 BoxRatios;
Vec3 boxCenter;
Vec3 boxSize;
double maxExtent;
double spinAngle;
Vec3 spinAxis;

// Shared by the reset and by the reader defaults, so both start from the same view point.
static const Vec3 START_VIEW_POINT = {1.3, -2.4, 2.0};

void resetAppearance()
{
    lightCount = 0;
    for (int i = 0; i < MAX_LIGHTS; i++)
        lightPosition[i] = lightColor[i] = {0, 0, 0};
    AmbientLight = {0, 0, 0};

    smoothShading = 0;
    wireFrame = 0;
    polygonOutlines = 0;
    blackBackground = 1;
    wireframeGrey = 1;
    backgroundColor = {0, 0, 0};
    lineTubeSize = 0.0;
    tubeSegments = 12;
    // Set through setTubeAngle so that tubeAngleCos always matches tubeAngle.
    setTubeAngle(30.0);
    pointSphereSize = 0.0;
    facesFlipped = 0;

    ViewPoint = START_VIEW_POINT;
    ViewVertical = {0, 0, 1};
    BoxRatios = {1, 1, 1};
    boxCenter = {0, 0, 0};
    boxSize = {1, 1, 1};
    maxExtent = 1.0;
    spinAngle = 0.0;
    spinAxis = {0, 0, 0};
}

// The globals hold their start values before main() runs.
static struct AppearanceAtStart {
    AppearanceAtStart() { resetAppearance(); }
} appearanceAtStart;

void setReaderDefaults()
{
    // Only lights 0 to 2 are written; entries 3 and up keep whatever they held.
    lightCount = 3;
    lightPosition[0] = {1.85198, -1.79677, 1.44622};
    lightColor[0] = {1, 0, 0};
    lightPosition[1] = {1.73331, -1.36661, 2.34114};
    lightColor[1] = {0, 1, 0};
    lightPosition[2] = {0.769322, -1.63254, 2.34114};
    lightColor[2] = {0, 0, 1};
    ViewPoint = START_VIEW_POINT;
}

void measureBox()
{
    boxSize = {boundingBoxMax.x - boundingBoxMin.x, boundingBoxMax.y - boundingBoxMin.y,
               boundingBoxMax.z - boundingBoxMin.z};
    // For example, a box from (0,0,0) to (2,5,1) gives boxSize (2,5,1) and maxExtent 5.
    maxExtent = boxSize.x;
    if (boxSize.y > maxExtent)
        maxExtent = boxSize.y;
    if (boxSize.z > maxExtent)
        maxExtent = boxSize.z;
}

Vec3 boundsCentre()
{
    return {(boundingBoxMin.x + boundingBoxMax.x) * 0.5,
            (boundingBoxMin.y + boundingBoxMax.y) * 0.5,
            (boundingBoxMin.z + boundingBoxMax.z) * 0.5};
}

double tubeAngleCosine(double degrees)
{
    // The sign is ignored: 30 and -30 both give about 0.866. Any angle of magnitude 75 or more
    // gives the one fixed capped cosine.
    if (fabs(degrees) < 75)
        return cos(degrees * DEGREES_TO_RADIANS);
    return cos(1.3089969166666666);
}

void setTubeAngle(double degrees)
{
    tubeAngle = degrees;
    tubeAngleCos = tubeAngleCosine(degrees);
}

// A negative tube size counts too, whereas a negative sphere size below gives plain points.
int linesAsTubes() { return fabs(lineTubeSize) > TUBE_EPSILON; }

int pointsAsSpheres() { return pointSphereSize > 0; }
