// Quorvex: entry point. Builds the option table, lets GLUT take the display,
// loads at most one input file, writes the start-up package, reduces polygons,
// sets up the link in link mode, writes the command-line exports, loads the
// texture, and then either ends (filter run) or enters the event loop.
#include <GL/glut.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "formats/formats.h"
#include "link/link.h"
#include "link/options.h"
#include "scene/scene.h"
#include "viewer/viewer.h"

void cleanupAtExit()
{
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

    CmdOption *options = buildOptionTable();
    atexit(cleanupAtExit);

    glutInit(&argc, argv);
    if (argc < 2) {
        printUsage("Quorvex", options);
        return 1;
    }
    parseOptions(options, argc, argv);

    if (scriptInFile[0])
        read3Script(scriptInFile);
    else if (dxfInFile[0])
        ReadDXF(dxfInFile);
    else if (offInFile[0])
        readOFF(offInFile);
    computeVertexNormals(polygonList);

    if (createPackage && writeStartupPackage(argv[0]))
        return 0;

    if (reductionIterations >= 1 && reductionTolerance > 0 && polygonList)
        reducePolygons(reductionIterations, reductionTolerance, pointOctree);

    setTubeAngle(tubeAngle);

    mathLinkMode = hasLinkOption(argc, argv);
    if (mathLinkMode && !startMathLink(argc, argv))
        return 1;  // the exit handler sets the link-mode status

    if (scriptInFile[0]) {
        if (povOutFile[0])
            writePOVray(povOutFile, smoothShading, "qxs", "qxm");
        if (dxfOutFile[0])
            writeDXF(dxfOutFile);
        if (metafileOutFile[0])
            write3DMF(metafileOutFile, 1, 1);
        if (vrmlOutFile[0])
            writeVRML(vrmlOutFile, 0, vrmlUseExtrusion, "qxs", "qxm");
    }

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

    if (noDisplay) {
        freeOptions(options);
        return 0;
    }

    freeOptions(options);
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
