// Quorvex: entry point. Builds the option table, lets GLUT take the display,
// loads at most one input file, writes the start-up package, reduces polygons,
// sets up the link in link mode, writes the command-line exports, loads the
// texture, and then either ends (filter run) or enters the event loop.
#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "link/link.h"
#include "link/options.h"
#include "scene/scene.h"
#include "viewer/viewer.h"

// Statuses of a stand-alone run that did not do all it was asked: the input
// could not be read (or held nothing to export), or an export failed.
enum { STATUS_INPUT_FAILED = 2, STATUS_EXPORT_FAILED = 3 };

// Loads the one input file the options name, by priority. Returns 1 when
// none is named or it was read, 0 after saying on standard error why not.
static int loadInputFile()
{
    const char *path = scriptInFile[0] ? scriptInFile : dxfInFile[0] ? dxfInFile : offInFile;
    if (!path[0])
        return 1;
    // The readers refuse a directory or a device too; here the reason is told.
    const char *problem = inputFileProblem(path);
    if (problem) {
        fprintf(stderr, "Quorvex: cannot read %s: %s\n", path, problem);
        return 0;
    }
    int failed = scriptInFile[0] ? read3Script(path) : dxfInFile[0] ? ReadDXF(path) : readOFF(path);
    if (failed) {
        fprintf(stderr, "Quorvex: cannot read %s%s\n", path,
                path == offInFile ? ": it has no OFF header line" : "");
        return 0;
    }
    return 1;
}

static int sceneIsEmpty() { return !pointList && !lineList && !polygonList && !meshList; }

// The writers that leave lines and points out unless they are drawn as tubes
// and spheres (POV-Ray, DXF) are told of in one line, so that a file with
// less in it than the scene is no surprise.
static void noteLeftOut()
{
    int lines = lineList && !linesAsTubes();
    int points = pointList && !pointsAsSpheres();
    if (!(povOutFile[0] || dxfOutFile[0]) || !(lines || points))
        return;
    fprintf(stderr, "Quorvex: %s left out of %s%s%s: they are written only as %s (give %s)\n",
            lines && points ? "lines and points"
            : lines         ? "lines"
                            : "points",
            povOutFile, povOutFile[0] && dxfOutFile[0] ? " and " : "", dxfOutFile,
            lines && points ? "tubes and spheres"
            : lines         ? "tubes"
                            : "spheres",
            lines && points ? "-qxts and -qxps"
            : lines         ? "-qxts"
                            : "-qxps");
}

// The command-line exports. Returns 0, or the status of a run that did not
// write what was asked: STATUS_INPUT_FAILED when its input held nothing to
// draw, STATUS_EXPORT_FAILED when a writer failed. An input that was not
// read has its own status already.
static int writeExports(int inputRead)
{
    int asked = povOutFile[0] || dxfOutFile[0] || metafileOutFile[0] || vrmlOutFile[0];
    if (!asked)
        return 0;
    if (!scriptInFile[0]) {
        fprintf(stderr, "Quorvex: no export written: exports are made only from a 3Script "
                        "input (-qxfile)\n");
        return 0;
    }
    if (!inputRead) {
        fprintf(stderr, "Quorvex: no export written\n");
        return 0;
    }
    if (sceneIsEmpty()) {
        fprintf(stderr, "Quorvex: no export written: %s holds nothing to draw\n", scriptInFile);
        return STATUS_INPUT_FAILED;
    }
    noteLeftOut();
    int ok = 1;
    if (povOutFile[0] && writePOVray(povOutFile, smoothShading, "qxs", "qxm")) {
        reportWriteFailure(povOutFile);
        ok = 0;
    }
    if (dxfOutFile[0] && writeDXF(dxfOutFile)) {
        reportWriteFailure(dxfOutFile);
        ok = 0;
    }
    if (metafileOutFile[0] && write3DMF(metafileOutFile, 1, 1)) {
        reportWriteFailure(metafileOutFile);
        ok = 0;
    }
    if (vrmlOutFile[0] && writeVRML(vrmlOutFile, 0, vrmlUseExtrusion, "qxs", "qxm")) {
        reportWriteFailure(vrmlOutFile);
        ok = 0;
    }
    return ok ? 0 : STATUS_EXPORT_FAILED;
}

// The option table; the targets it fills are globals of their own, so it
// is of no more use once the options are parsed. Held here so that the
// paths ending before that (no display, the usage text) free it too.
static CmdOption *optionTable = nullptr;

static void releaseOptions()
{
    freeOptions(optionTable);
    optionTable = nullptr;
}

void cleanupAtExit()
{
    releaseOptions();
    freeScene();
    free(viewPointDialog);
    viewPointDialog = nullptr;
    free(lightDialog);
    lightDialog = nullptr;
    free(axisDialog);
    axisDialog = nullptr;
    if (mathLinkMode) {
        shutdownMathLink();
        // exit() from inside an exit handler is undefined: flush and leave
        // with the link-mode status directly.
        fflush(nullptr);
        _exit(linkDone ? 0 : 1);
    }
}

int main(int argc, char **argv)
{
    textureList = nullptr;
    nextTextureId = 1;

    optionTable = buildOptionTable();
    atexit(cleanupAtExit);

    glutInit(&argc, argv);
    if (argc < 2) {
        printUsage("Quorvex", optionTable);
        return 1;
    }
    parseOptions(optionTable, argc, argv);
    releaseOptions();

    int inputRead = loadInputFile();
    sceneLoaded();

    if (createPackage && writeStartupPackage(argv[0]))
        return 0;

    if (reductionIterations >= 1 && reductionTolerance > 0 && polygonList)
        reducePolygons(reductionIterations, reductionTolerance, pointOctree);

    setTubeAngle(tubeAngle);

    mathLinkMode = hasLinkOption(argc, argv);
    if (mathLinkMode && !startMathLink(argc, argv))
        return 1;  // the exit handler sets the link-mode status

    int status = inputRead ? 0 : STATUS_INPUT_FAILED;
    int exported = writeExports(inputRead);
    if (exported)
        status = exported;

    if (textureFile[0]) {
        Texture2D *texture = loadPNGTexture(textureList, textureFile, 1.0, 0);
        if (texture) {
            textureList = texture;
            if (polygonList) {
                sceneMapping = defaultTextureMapping(texture);
                if (sceneMapping)
                    mapPolygonTextures(sceneMapping, polygonList);
            } else if (meshList) {
                meshList->mapping = defaultTextureMapping(texture);
                if (meshList->mapping)
                    mapMeshTextures(meshList);
            }
        }
    }

    if (noDisplay)
        return status;

    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    mainWindow = glutCreateWindow("Quorvex");
    glContextAvailable = 1;
    glutReshapeWindow(400, 400);
    createMenus();
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutDisplayFunc(displayScene);
    glutReshapeFunc(onReshape);
    glutEntryFunc(onEntry);
    glutIdleFunc(onIdle);
    rebuildScene();
    glutMainLoop();
    return 0;
}
