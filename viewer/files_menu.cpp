// The Files submenu: exports of the scene and pictures of the main window
// under the export prefix.
#include <GL/glut.h>
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "viewer/pictures/pictures.h"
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
        // Scene writers give 0 on success, picture writers 1.
        int written = 0;
        switch (value) {
        case 101: written = !writePOVray(name, smoothShading, "qxs", "qxm"); break;
        case 102: written = !write3DMF(name, 1, 1); break;
        case 103: written = !writeVRML(name, 0, vrmlUseExtrusion, "qxs", "qxm"); break;
        case 104: written = writePostScript(name); break;
        case 105: written = writeFrameBufferEPS(name, 0, 0, width, height); break;
        case 106: written = !writeDXF(name); break;
        case 107: written = !writeOFF(name); break;
        case 108: written = writeFrameBufferPNG(name, 0, 0, width, height, 0, 1.0); break;
        }
        if (wait)
            glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
        // The menu has no place to say it: the terminal that started us.
        if (!written)
            reportWriteFailure(name);
    }
    glutPostRedisplay();
}
