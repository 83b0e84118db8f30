// The Files submenu: exports of the scene and pictures of the main window
// under the export prefix.
#include <GL/glut.h>
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "viewer/pictures/pictures.h"
#include "viewer/viewer.h"

// The writers of the menu, each 1 when the file was written (scene writers
// give 0 on success, picture writers 1).
static int savePOVray(const char *name) { return !writePOVray(name, smoothShading, "qxs", "qxm"); }
static int save3DMF(const char *name) { return !write3DMF(name, 1, 1); }
static int saveVRML(const char *name)
{
    return !writeVRML(name, 0, vrmlUseExtrusion, "qxs", "qxm");
}
static int saveDXF(const char *name) { return !writeDXF(name); }
static int saveOFF(const char *name) { return !writeOFF(name); }
static int saveWindowEPS(const char *name)
{
    return writeFrameBufferEPS(name, 0, 0, WHOLE_WINDOW, WHOLE_WINDOW);
}
static int saveWindowPNG(const char *name)
{
    return writeFrameBufferPNG(name, 0, 0, WHOLE_WINDOW, WHOLE_WINDOW, 0, 1.0);
}

struct FilesMenuEntry {
    const char *label;
    int id;
    const char *suffix;        // after the export prefix
    const char *smoothSuffix;  // instead of suffix under smooth shading, when given
    int wait;                  // shows the wait cursor while writing
    int (*write)(const char *name);
};

// The entries in menu order.
static const FilesMenuEntry FILES_MENU[] = {
    {"Save POVRay file", 101, "f.pov", "s.pov", 1, savePOVray},
    {"Save QuickDraw 3D", 102, ".3dmf", nullptr, 1, save3DMF},
    {"Save VRML 2.0", 103, ".wrl", nullptr, 1, saveVRML},
    {"Save PostScript file", 104, ".eps", nullptr, 1, writePostScript},
    {"Save DXF file", 106, ".dxf", nullptr, 1, saveDXF},
    {"Save OFF file", 107, ".off", nullptr, 1, saveOFF},
    {"Save PNG bitmap", 108, ".png", nullptr, 0, saveWindowPNG},
    {"Save EPS bitmap", 105, "bm.eps", nullptr, 0, saveWindowEPS},
};

void addFilesMenuEntries()
{
    for (const FilesMenuEntry &entry : FILES_MENU)
        glutAddMenuEntry(entry.label, entry.id);
}

void onFilesMenu(int value)
{
    const FilesMenuEntry *entry = nullptr;
    for (const FilesMenuEntry &e : FILES_MENU)
        if (e.id == value)
            entry = &e;
    if (entry) {
        const char *suffix =
            smoothShading && entry->smoothSuffix ? entry->smoothSuffix : entry->suffix;
        char name[sizeof exportPrefix + 8];  // the prefix and the longest suffix always fit
        snprintf(name, sizeof name, "%s%s", exportPrefix, suffix);
        if (entry->wait)
            glutSetCursor(GLUT_CURSOR_WAIT);
        // The message gives only this file's cause, not an earlier one's.
        clearWriteFailure();
        int written = entry->write(name);
        if (entry->wait)
            glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
        // The menu has no place to say it: the terminal that started us.
        if (!written)
            reportWriteFailure(name);
    }
    glutPostRedisplay();
}
