// The popup menu of the main window: spinning, constrained rotation,
// appearance, the dialogs, view reset and zoom, flipping faces, clearing, the
// About report and quitting.
#include <GL/glut.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "formats/file_io.h"
#include "scene/version.h"
#include "viewer/dialogs/axis_editor.h"
#include "viewer/dialogs/dialog_common.h"
#include "viewer/dialogs/light_dialog.h"
#include "viewer/dialogs/view_point_dialog.h"
#include "viewer/view_math.h"
#include "viewer/viewer.h"

static const double SPIN_STEP = 0.07853981633974483;  // pi / 40 a frame

// Builds the submenus first, because glutAddSubMenu needs their ids and glutCreateMenu makes each
// new menu the current one that later entries go to. The main menu is built last, so it is the one
// glutAttachMenu binds to the right button. redrawMenusWhenShown then installs the menu status
// callback.
void createMenus()
{
    int files = glutCreateMenu(onFilesMenu);
    // Adds to the current menu, so it must come right after the Files menu is created and before
    // the next glutCreateMenu.
    addFilesMenuEntries();

    int spin = glutCreateMenu(onSpinMenu);
    glutAddMenuEntry("Trackball", 206);
    glutAddMenuEntry("X axes spin", 201);
    glutAddMenuEntry("Y axes spin", 202);
    glutAddMenuEntry("Z axes spin", 203);
    glutAddMenuEntry("Spin slower", 204);
    glutAddMenuEntry("Spin faster", 205);
    glutAddMenuEntry("Halt", 207);

    int rotate = glutCreateMenu(onRotateMenu);
    glutAddMenuEntry("Free rotation", 501);
    glutAddMenuEntry("X axes rotation", 502);
    glutAddMenuEntry("Y axes rotation", 503);
    glutAddMenuEntry("Z axes rotation", 504);

    int appearance = glutCreateMenu(onAppearanceMenu);
    glutAddMenuEntry("Smooth surface", 301);
    glutAddMenuEntry("Flat surface", 302);
    glutAddMenuEntry("Wire frame", 303);
    glutAddMenuEntry("Toggle b/gray backround", 304);
    glutAddMenuEntry("Toggle polyon outlines", 305);

    glutCreateMenu(onMainMenu);
    glutAddSubMenu("Files...", files);
    glutAddSubMenu("Spin...", spin);
    glutAddSubMenu("Rotate ...", rotate);
    glutAddSubMenu("Appearence ...", appearance);
    glutAddMenuEntry("Change view point", 401);
    glutAddMenuEntry("Change lights", 402);
    glutAddMenuEntry("Axis Editor", 403);
    glutAddMenuEntry("Reset view", 405);
    glutAddMenuEntry("Zoom out", 408);
    glutAddMenuEntry("Zoom in", 407);
    glutAddMenuEntry("Flip faces", 406);
    glutAddMenuEntry("Clear window", 409);
    // In link mode About and Quit are left out, so ids 404 and 666 never come from this menu.
    if (!mathLinkMode) {
        glutAddMenuEntry("About", 404);
        glutAddMenuEntry("Quit", 666);
    }
    glutAttachMenu(GLUT_RIGHT_BUTTON);
    redrawMenusWhenShown();
}

// Every choice hides the dialogs and clears the rotation constraint first. An axis choice starts a
// continuous spin from angle 0 with the trackball off. Slower and Faster only halve or double the
// current step: SPIN_STEP doubled twice is pi / 10 a frame. Trackball turns continuous spin off,
// and Halt stops tracking as well.
void onSpinMenu(int value)
{
    hideAllDialogs();
    rotationConstraint = ROTATE_OFF;
    switch (value) {
    case 201:
    case 202:
    case 203:
        spinAxis = value == 201 ? Vec3{1, 0, 0} : value == 202 ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
        tracking = 1;
        continuousSpin = 1;
        trackballOn = 0;
        spinAngle = 0;
        // Choosing an axis sets the step back to SPIN_STEP, so a speed change made before it is
        // lost.
        spinStep = SPIN_STEP;
        glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
        break;
    case 204:
        spinStep *= 0.5;
        break;
    case 205:
        spinStep *= 2;
        break;
    case 206:
        trackballOn = 1;
        tracking = 1;
        continuousSpin = 0;
        glutSetCursor(GLUT_CURSOR_INFO);
        break;
    case 207:
        continuousSpin = 0;
        spinAngle = 0;
        tracking = 0;
        glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
        break;
    }
    glutPostRedisplay();
}

// Stops any spin, clears the constraint and puts the axis back on z before it looks at the value.
// X and Y rotations get the up-down cursor and Z the left-right one.
void onRotateMenu(int value)
{
    hideAllDialogs();
    continuousSpin = 0;
    rotationConstraint = ROTATE_OFF;
    spinAngle = 0;
    spinAxis = {0, 0, 1};
    // The drag starts from where the pointer is now, not from an older anchor.
    dragAnchorX = pointerX;
    dragAnchorY = pointerY;
    int cursor = GLUT_CURSOR_INFO;
    switch (value) {
    case 501:
        rotationConstraint = ROTATE_FREE;
        break;
    case 502:
        rotationConstraint = ROTATE_X;
        spinAxis = {1, 0, 0};
        cursor = GLUT_CURSOR_UP_DOWN;
        break;
    case 503:
        rotationConstraint = ROTATE_Y;
        spinAxis = {0, 1, 0};
        cursor = GLUT_CURSOR_UP_DOWN;
        break;
    case 504:
        rotationConstraint = ROTATE_Z;
        spinAxis = {0, 0, 1};
        cursor = GLUT_CURSOR_LEFT_RIGHT;
        break;
    // An unlisted id leaves spinning stopped and the constraint off, but does not turn tracking
    // on.
    default:
        glutPostRedisplay();
        return;
    }
    trackballOn = 1;
    tracking = 1;
    continuousSpin = 0;
    glutSetCursor(cursor);
    glutPostRedisplay();
}

// Wire frame turns outlines off, and the outline toggle is ignored in wire frame, so this menu
// never sets both. Every choice, the background toggle included, asks for the display list to be
// rebuilt.
void onAppearanceMenu(int value)
{
    switch (value) {
    case 301:
        smoothShading = 1;
        wireFrame = 0;
        break;
    case 302:
        smoothShading = 0;
        wireFrame = 0;
        break;
    case 303:
        wireFrame = 1;
        polygonOutlines = 0;
        break;
    case 304:
        blackBackground = !blackBackground;
        applyBackground(blackBackground);
        break;
    case 305:
        if (!wireFrame)
            polygonOutlines = !polygonOutlines;
        break;
    }
    rebuildListPending = 1;
    glutPostRedisplay();
}

// Stops spinning and tracking, undoes the zoom and returns the background to black with no axes.
// It leaves ViewPoint and BoxRatios as they are. With no main window yet, only the background is
// applied.
void resetView()
{
    applyOncePending = 1;
    continuousSpin = 0;
    tracking = 0;
    rotationConstraint = ROTATE_OFF;
    zoomTranslation = {0, 0, 0};
    zoomFactor = 1.0;
    spinAngle = 0;
    spinAxis = {0, 0, 1};
    pointerX = dragAnchorX = 0;
    pointerY = dragAnchorY = 0;
    blackBackground = 1;
    axesType = AXES_NONE;
    if (mainWindow <= 0) {
        applyBackground(1);  // without a context the clear colour call does nothing
        return;
    }
    // The cursor and the redisplay act on the current window, so the main window is made current
    // first, and it stays current afterwards.
    if (glutGetWindow() != mainWindow)
        glutSetWindow(mainWindow);
    applyBackground(1);
    glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    glutPostRedisplay();
}

// Frees the scene and resets the view state much as resetView does. It also resets the box ratios,
// the flip state and the light count, but not the rotation constraint or the apply flag.
// rebuildDisplay runs whether or not a window exists.
void clearScene(int forLink)
{
    (void)forLink;  // the link answers around it; the menu answers nothing
    int window = mainWindow > 0;
    if (window && glutGetWindow() != mainWindow)
        glutSetWindow(mainWindow);
    freeScene();
    // The display lists live in the main window's GL context, so they are dropped only when that
    // window exists and has just been made current.
    if (window)
        dropSceneLists();
    // -1 marks that no list is compiled, and printAboutReport's > 0 test skips it.
    sceneDisplayList = -1;

    continuousSpin = 0;
    tracking = 0;
    zoomTranslation = {0, 0, 0};
    zoomFactor = 1.0;
    spinAngle = 0;
    spinAxis = {0, 0, 1};
    pointerX = dragAnchorX = 0;
    pointerY = dragAnchorY = 0;
    BoxRatios = {1, 1, 1};

    blackBackground = 1;
    facesFlipped = 0;
    axesType = AXES_NONE;
    lightCount = 0;
    applyBackground(1);
    if (!window) {
        rebuildDisplay();
        return;
    }
    glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    rebuildDisplay();
    glutPostRedisplay();
}

// Shows a dialog's preview subwindow and then the dialog, which stays current.
static void showDialog(int window, int preview)
{
    // The preview comes first so that the dialog window is the one left current for the GLUT calls
    // that follow.
    glutSetWindow(preview);
    glutShowWindow();
    glutPostRedisplay();
    glutSetWindow(window);
    glutShowWindow();
    glutPostRedisplay();
}

// Opens one of the dialogs: the view is reset, the other dialogs hidden, the
// dialog made on first use, refilled from the globals and shown. A dialog
// that cannot be made is not opened.
static void openDialog(int value)
{
    // resetView makes the main window current, when there is one, before any dialog work. Each
    // case hides the other two dialogs and passes 0 for one not yet made. If creation fails, the
    // others stay hidden and nothing is shown.
    resetView();
    switch (value) {
    case 401:
        hideDialogWindow(lightDialog ? lightDialog->window : 0);
        hideDialogWindow(axisDialog ? axisDialog->window : 0);
        if (!viewPointDialog && !createViewPointDialog()) {
            dialogComplaint("View Point Control", "no memory for the dialog; it is not opened");
            return;
        }
        loadViewPointDialogFromGlobals();
        showDialog(viewPointDialog->window, viewPointDialog->preview);
        break;
    case 402:
        hideDialogWindow(viewPointDialog ? viewPointDialog->window : 0);
        hideDialogWindow(axisDialog ? axisDialog->window : 0);
        if (!lightDialog && !createLightDialog()) {
            dialogComplaint("Light Control", "no memory for the dialog; it is not opened");
            return;
        }
        loadLightDialogFromGlobals();
        showDialog(lightDialog->window, lightDialog->preview);
        break;
    case 403:
        hideDialogWindow(viewPointDialog ? viewPointDialog->window : 0);
        hideDialogWindow(lightDialog ? lightDialog->window : 0);
        if (!axisDialog && !createAxisEditor()) {
            dialogComplaint("Axis Editor", "no memory for the dialog; it is not opened");
            return;
        }
        loadAxisEditorFromGlobals();
        // The preview clears with the main window's background.
        glutSetWindow(axisDialog->preview);
        applyBackground(blackBackground);
        showDialog(axisDialog->window, axisDialog->preview);
        break;
    }
}

// Reverses the winding only of three-index polygons, by swapping their first and last indices: {4,
// 7, 9} becomes {9, 7, 4}. The texture coordinates are swapped with them, so each vertex keeps its
// own. Polygon normals are then recomputed, while mesh normals are negated instead. Flipping twice
// restores the triangle order.
static void flipFaces()
{
    ensureVertexNormals();  // those owed are of the faces as they were
    for (LinePolyList *node = polygonList; node; node = node->next) {
        if (node->count != 3)
            continue;
        int t = node->indices[0];
        node->indices[0] = node->indices[2];
        node->indices[2] = t;
        if (node->texCoords) {
            Vec3 c = node->texCoords[0];
            node->texCoords[0] = node->texCoords[2];
            node->texCoords[2] = c;
        }
    }
    computeVertexNormals(polygonList);
    for (Mesh *mesh = meshList; mesh; mesh = mesh->next)
        for (int i = 0; i < mesh->vertexCount; i++) {
            mesh->normals[i].x = -mesh->normals[i].x;
            mesh->normals[i].y = -mesh->normals[i].y;
            mesh->normals[i].z = -mesh->normals[i].z;
        }
    facesFlipped = !facesFlipped;
    rebuildListPending = 1;
}

// Zooms are cumulative: two zooms by 2 from a factor of 1 leave zoomFactor at 4. The eye
// translation is recomputed from the new total factor and the view point's spherical coordinates.
// Returns 1 and asks for a reset only when every check passes; a refused zoom changes nothing.
int zoomBy(double factor)
{
    // A factor that is not positive would put the eye on the point looked
    // at or behind it (and 0 would hold every later zoom at 0).
    if (!(factor > 0))
        return 0;
    double f = zoomFactor * factor;
    double r, theta, phi;
    sphericalFromCartesian(ViewPoint, &r, &theta, &phi);
    Vec3 t = {ViewPoint.x - f * r * cos(phi) * sin(theta),
              ViewPoint.y - f * r * sin(phi) * sin(theta), ViewPoint.z - f * r * cos(theta)};
    // The zoomed eye obeys the rule of a view point: a zoom that overflows,
    // or leaves the range the drawing holds, would leave the view unusable
    // for good.
    if (!(f > 0) || !viewPointUsable({f * r, 0, 0}) || !pointDrawable(t))
        return 0;
    zoomFactor = f;
    zoomTranslation = t;
    resetPending = 1;
    return 1;
}

// Prints to stdout. Scene sizes come from walking each list, and the unique-point line appears
// only when points were counted.
void printAboutReport()
{
    printf(QX_PROGRAM_NAME "  Version " QX_VERSION "\n");
    printf("for Linux\n");
    printf("compiled at %s\n", __DATE__);
    // glGetString can give null, for instance without a current context, and an empty string is
    // printed in its place.
    const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    printf("OpenGL:\n\t%s\n\t%s\n\t%s\n", vendor ? vendor : "", version ? version : "",
           renderer ? renderer : "");
    if (scriptInFile[0])
        printf("3Script file   : %s\n", shownName(scriptInFile));
    printf("File write     : %s*.*\n", shownName(exportPrefix));
    if (dxfInFile[0])
        printf("DXF file       : %s\n", shownName(dxfInFile));
    printf("Screen         : %d x %d\n", windowSize.width, windowSize.height);
    printf("Center         : {%lg, %lg, %lg}\n", boxCenter.x, boxCenter.y, boxCenter.z);
    printf("Scaling        : {%lg, %lg, %lg}\n", boxSize.x, boxSize.y, boxSize.z);
    printf("View point     : {%lg, %lg, %lg}\n", ViewPoint.x, ViewPoint.y, ViewPoint.z);
    if (sceneDisplayList > 0)
        printf("Compiled obj   : %d\n", sceneDisplayList);
    if (pointCount != 0)
        printf("Unique Points  : %d of %d\n", pointCount, pointCapacity);
    long polygons = 0, lines = 0, points = 0, meshes = 0, textures = 0;
    for (LinePolyList *n = polygonList; n; n = n->next)
        polygons++;
    for (LinePolyList *n = lineList; n; n = n->next)
        lines++;
    for (ScenePoint *p = pointList; p; p = p->next)
        points++;
    for (Mesh *m = meshList; m; m = m->next)
        meshes++;
    for (Texture2D *t = textureList; t; t = t->next)
        textures++;
    printf("Polygon number : %ld\n", polygons);
    printf("Line number    : %ld\n", lines);
    printf("Point number   : %ld\n", points);
    printf("Mesh number    : %ld\n", meshes);
    printf("Texture number : %ld\n", textures);
    printf("Polygon shading: %s\n", smoothShading ? "Smooth" : "Flat");
    printf("Wire frame     : %s\n", wireFrame ? "On" : "Off");
    printf("Poly Outlines  : %s\n", polygonOutlines ? "On" : "Off");
    printf("Tracking mode  : %s\n", tracking ? "On" : "Off");
    printf("Light sources  :\n");
    // Only up to MAX_LIGHTS entries are printed. Lights are numbered from 1 in the text, so light
    // k reads index k - 1.
    int count = lightCount < MAX_LIGHTS ? lightCount : MAX_LIGHTS;
    for (int k = 1; k <= count; k++)
        printf("\t Light[[%d]] -> {{%lg, %lg, %lg},RGBColor[%lg, %lg, %lg]}\n", k,
               lightPosition[k - 1].x, lightPosition[k - 1].y, lightPosition[k - 1].z,
               lightColor[k - 1].x, lightColor[k - 1].y, lightColor[k - 1].z);
    fflush(stdout);
}

// The redisplay at the end goes to whichever window is current; after openDialog that is the
// dialog. Quit exits before reaching it.
void onMainMenu(int value)
{
    switch (value) {
    case 401:
    case 402:
    case 403:
        openDialog(value);
        break;
    case 404:
        printAboutReport();
        break;
    case 405:
        resetView();
        break;
    case 406:
        flipFaces();
        break;
    case 407:
        // The result of zoomBy is dropped, so a refused zoom leaves the view unchanged without any
        // message.
        zoomBy(1 / ZOOM_STEP);
        break;
    case 408:
        zoomBy(ZOOM_STEP);
        break;
    case 409:
        clearScene(0);
        break;
    case 666:
        exit(0);
    }
    glutPostRedisplay();
}
