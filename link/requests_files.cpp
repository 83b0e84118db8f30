// File requests: the loaders of 3Script, DXF and OFF files and the writers of
// the scene and of the window's pictures. The trampolines hand over each file
// name twice: as received (the answer repeats it, escapes included) and
// decoded into UTF-8 (the name that is opened), and the texture prefixes
// decoded.
#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "link/graphics_in.h"
#include "link/link_internal.h"
#include "link/requests.h"
#include "link/requests_internal.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"

// The file name when the reader or writer succeeded, else $Failed.
static void answerFile(const char *received, int succeeded)
{
    if (succeeded)
        MLPutString(currentLink, received);
    else
        putFailed();
}

// The answer of a writer: as answerFile, and a writer that failed says why
// on the standard error stream, as the command line and the menu do. The
// writer records its own cause (clearWriteFailure before it starts).
static void answerWritten(const char *received, const char *fileName, int succeeded)
{
    if (!succeeded)
        reportWriteFailure(fileName);
    answerFile(received, succeeded);
}

// The answer of a POV-Ray or VRML export: one refused for names that would
// write over its own files says why through the link as well.
static void answerExport(const char *symbol, const char *received, const char *fileName, int result)
{
    if (result != EXPORT_REFUSED) {
        answerWritten(received, fileName, result == 0);
        return;
    }
    reportWriteFailure(fileName);
    const char *texts[2] = {fileName, writeFailureCause()};
    putFailedWithTexts(symbol, "samefile", "`1` not written: `2`.", texts, 2);
}

// A prefix that leaves no room for the texture file's number is refused,
// with the scene file named.
static int prefixesFit(const char *fileName, const char *polygonPrefix, const char *meshPrefix)
{
    if (strlen(polygonPrefix) <= MAX_TEXTURE_PREFIX && strlen(meshPrefix) <= MAX_TEXTURE_PREFIX)
        return 1;
    fprintf(stderr, "Quorvex: %s not written: a texture prefix is longer than %d bytes\n",
            shownName(fileName), MAX_TEXTURE_PREFIX);
    return 0;
}

// ---------------------------------------------------------------------------
// Loaders

// Reads the file with one of the readers that take an open stream (the
// file is opened once, here); returns 1 when it was read. A file that cannot
// be opened is named with the cause on the standard error stream, as the
// command line does; a reader that failed on a file it could open has told
// what it met, if anything, and this names the file.
static int readInput(const char *fileName, int (*reader)(FILE *, const char *), const char *why)
{
    const char *problem;
    FILE *file = openInputFile(fileName, &problem);
    if (!file) {
        fprintf(stderr, "Quorvex: cannot read %s: %s\n", shownName(fileName), problem);
        return 0;
    }
    if (reader(file, fileName) == 0)
        return 1;
    fprintf(stderr, "Quorvex: cannot read %s%s\n", shownName(fileName), why);
    return 0;
}

// What every load ends with, whether or not the reader succeeded: whatever
// it added is shown.
static void finishLoad()
{
    sceneLoaded();
    BoxRatios = {1, 1, 1};
    rebuildDisplay();
}

void QxLoad3Script(const char *received, const char *fileName)
{
    hideAllDialogs();
    Vec3 keptMin = boundingBoxMin, keptMax = boundingBoxMax;
    int failed = !readInput(fileName, read3ScriptFile, "");
    answerFile(received, !failed);
    if (!failed) {
        boundingBoxMin = {fmin(keptMin.x, boundingBoxMin.x), fmin(keptMin.y, boundingBoxMin.y),
                          fmin(keptMin.z, boundingBoxMin.z)};
        boundingBoxMax = {fmax(keptMax.x, boundingBoxMax.x), fmax(keptMax.y, boundingBoxMax.y),
                          fmax(keptMax.z, boundingBoxMax.z)};
    }
    finishLoad();
}

void QxLoadDXF(const char *received, const char *fileName)
{
    hideAllDialogs();
    answerFile(received, readInput(fileName, ReadDXFFile, ""));
    finishLoad();
}

void QxLoadOFF(const char *received, const char *fileName)
{
    hideAllDialogs();
    answerFile(received, readInput(fileName, readOFFFile, ": it has no OFF header line"));
    finishLoad();
}

// ---------------------------------------------------------------------------
// Scene writers

void mlWritePOVray(const char *received, const char *fileName, const char *polygonPrefix,
                   const char *meshPrefix)
{
    if (!prefixesFit(fileName, polygonPrefix, meshPrefix)) {
        putFailed();
        return;
    }
    answerExport("qxRawWritePOVRay", received, fileName,
                 writePOVray(fileName, smoothShading, polygonPrefix, meshPrefix));
}

void mlWrite3DMF(const char *received, const char *fileName, int saveLights, int saveView)
{
    answerWritten(received, fileName, write3DMF(fileName, saveLights, saveView) == 0);
}

void mlWriteDXF(const char *received, const char *fileName, double tubeSize, int segments,
                double pointSize, double angle)
{
    double keptTubeSize = lineTubeSize, keptSphereSize = pointSphereSize;
    double keptAngleCos = tubeAngleCos;
    int keptSegments = tubeSegments;

    lineTubeSize = tubeSize;
    // Bounded as the graphics transfer bounds the same option.
    tubeSegments = segments < MIN_TUBE_SEGMENTS   ? MIN_TUBE_SEGMENTS
                   : segments > MAX_TUBE_SEGMENTS ? MAX_TUBE_SEGMENTS
                                                  : segments;
    pointSphereSize = pointSize;
    tubeAngleCos = tubeAngleCosine(angle);
    int failed = writeDXF(fileName);

    lineTubeSize = keptTubeSize;
    tubeSegments = keptSegments;
    pointSphereSize = keptSphereSize;
    tubeAngleCos = keptAngleCos;
    answerWritten(received, fileName, !failed);
}

void mlRawWriteVRML(const char *received, const char *fileName, int headLight, int useExtrusion,
                    const char *polygonPrefix, const char *meshPrefix)
{
    if (!prefixesFit(fileName, polygonPrefix, meshPrefix)) {
        putFailed();
        return;
    }
    answerExport("qxRawWriteVRML", received, fileName,
                 writeVRML(fileName, headLight, useExtrusion, polygonPrefix, meshPrefix));
}

void qxWriteOFF(const char *received, const char *fileName)
{
    answerWritten(received, fileName, writeOFF(fileName) == 0);
}

// ---------------------------------------------------------------------------
// Pictures of the window. Each is taken at the size the window has once a
// reshape asked for just before has come, of a frame drawn for the purpose
// (what a swap left in the back buffer is undefined).

void mlWritePostScript(const char *received, const char *fileName, int bitmap)
{
    int written;
    clearWriteFailure();
    if (bitmap)
        written = writeFrameBufferEPS(fileName, 0, 0, WHOLE_WINDOW, WHOLE_WINDOW);
    else
        written = writePostScript(fileName);
    answerWritten(received, fileName, written);
}

void mlRawWritePNG(const char *received, const char *fileName, double gamma, int interlace)
{
    hideAllDialogs();
    glutPostRedisplay();
    clearWriteFailure();
    answerWritten(
        received, fileName,
        writeFrameBufferPNG(fileName, 0, 0, WHOLE_WINDOW, WHOLE_WINDOW, interlace, gamma));
}

void mlRawWriteDepthBuffer(const char *received, const char *fileName, int format, double gamma,
                           int interlace, double scale)
{
    clearWriteFailure();
    int written =
        writeDepthPNG(fileName, 0, 0, WHOLE_WINDOW, WHOLE_WINDOW, format, interlace, gamma, scale);
    answerWritten(received, fileName, written);
}

void mlRawWriteSIRDS(const char *received, const char *fileName, int dpiOut, double trueWidth,
                     double eyeSeparation, double mu, int oversample, double scale)
{
    clearWriteFailure();
    int written = writeSIRDS(fileName, 0, 0, WHOLE_WINDOW, WHOLE_WINDOW, dpiOut, trueWidth,
                             eyeSeparation, mu, oversample, scale);
    answerWritten(received, fileName, written);
}
