// The Files submenu: exports of the scene and pictures of the main window
// under the export prefix.
#include <GL/glut.h>
#include <stdio.h>
#include <string.h>

#include "formats/formats.h"
#include "link/options.h"
#include "viewer/viewer.h"

void onFilesMenu(int value)
{
    const char *suffix = nullptr;
    int wait = 1;
    switch (value) {
    case 101: suffix = smoothShading ? "s.pov" : "f.pov"; break;
    case 102: suffix = ".3dmf"; break;
    case 103: suffix = ".wrl"; break;
    case 104: suffix = ".eps"; break;
    case 105: suffix = "bm.eps"; wait = 0; break;
    case 106: suffix = ".dxf"; break;
    case 107: suffix = ".off"; break;
    case 108: suffix = ".png"; wait = 0; break;
    }
    if (suffix) {
        char name[sizeof exportPrefix + 8];  // the prefix and the longest suffix always fit
        snprintf(name, sizeof name, "%s%s", exportPrefix, suffix);
        if (wait)
            glutSetCursor(GLUT_CURSOR_WAIT);
        int width = glutGet(GLUT_WINDOW_WIDTH), height = glutGet(GLUT_WINDOW_HEIGHT);
        switch (value) {
        case 101: writePOVray(name, smoothShading, "qxs", "qxm"); break;
        case 102: write3DMF(name, 1, 1); break;
        case 103: writeVRML(name, 0, vrmlUseExtrusion, "qxs", "qxm"); break;
        case 104: writePostScript(name); break;
        case 105: writeFrameBufferEPS(name, 0, 0, width, height); break;
        case 106: writeDXF(name); break;
        case 107: writeOFF(name); break;
        case 108: writeFrameBufferPNG(name, 0, 0, width, height, 0, 1.0); break;
        }
        if (wait)
            glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    }
    glutPostRedisplay();
}
