// The viewer: scene display list, main window callbacks, trackball, menus.
#pragma once

#include "viewer/viewer_state.h"

// Rendering
void rebuildScene();
void rebuildDisplay();
// Compiles the scene list now (and ends a deferral).
void compileSceneList();
// A scene of polygons only is drawn from arrays every frame (its list holds
// only what follows the polygons); a textured one's list is compiled in
// pieces after the next frame (sceneListDeferred), and until it is whole
// drawSceneDirect draws the frames. Either way the pictures are the list's,
// the first one comes without waiting for a compile. rebuildScene defers.
void deferSceneList();
// Compiles the next piece of a deferred list; returns 1 while more is left.
// The window's idle time calls it, so that events are served between pieces.
int compileScenePiece();
// 1 while a deferred list still has pieces to compile.
int sceneCompilePending();
// 1 when a deferred list is small enough to compile at once, in one piece.
int sceneListCompilesQuickly();
// Compiles the list if it was deferred: for anything that calls the list.
void ensureSceneList();
// While the list is deferred, draws what it will hold (the pieces compiled so
// far, the rest straight from the scene) and returns 1; else draws nothing
// and returns 0.
int drawSceneDirect();
// Draws the scene as its list holds it: calls the list or, for a scene of
// polygons only, draws the polygons from arrays and calls the list that
// holds the rest (compiling it at the first frame). Frames and pictures draw
// through it once ensureSceneList has run.
void callSceneList();
// 1 when the scene's polygons are drawn from arrays each frame.
int scenePolygonsStreamed();
// Triangles the last frame drawn from arrays left out: they covered no pixel
// centre.
extern long streamedTrianglesLeftOut;
// Deletes the scene list and its pieces and ends a deferral: for anything that
// frees the scene.
void dropSceneLists();
// Draws what the list holds straight from the scene, every primitive from
// client-side arrays, for the vector EPS's feedback pass (Mesa keeps every
// vertex buffer drawn in feedback mode). 0 when memory ran out and the
// picture is not whole.
int drawSceneFromArrays();
// Draws what the list holds straight from the scene with GL's own calls, the
// whole scene at once (tests hold the feedback pass's arrays against it).
void drawSceneImmediate();
// How many times the scene list has been compiled (benchmarks and tests watch
// that dialogs leave it alone until "Apply").
extern long sceneListCompiles;

// Materials for both faces; bit 0 of useColour selects the coloured values.
// Emitted only when they differ from what the list being compiled last set.
void setMaterial(int useColour, double r, double g, double b);
// The same materials emitted whatever the scene list's compile has set, and
// without telling it (the dialogs' previews, in windows of their own).
void applyMaterial(int useColour, double r, double g, double b);
// Lights the first count (at most 8) lights; the others are switched off.
void setLights(const Vec3 *positions, const Vec3 *colours, int count, Vec3 ambient);
// Projection, camera, lights and box transform; leaves the modelview stack
// holding the saved base matrix and the working copy above it.
void setView();
// The box transform of the view: the bounding box's largest side scaled to 2
// and stretched by BoxRatios, centred on the box. Stores boxSize and
// maxExtent on the way.
void applyBoxTransform();

// Pass-through values the scene list brackets the polygon outlines with: in
// feedback mode they tell the vector EPS writer which lines are outlines, to
// be printed over the polygons they border, and which are the scene's own.
// Integers a float holds exactly, far from any other use.
enum {
    OUTLINES_BEGIN_MARK = 905001,
    OUTLINES_END_MARK = 905002,
};

// The size, in pixels, of a frame drawn for a picture.
struct FrameSize {
    int width, height;
};

// Clears the colour and depth buffers, restores the base view with the current
// rotation and zoom, and calls the scene list, without swapping, at the size
// mainWindowPictureSize gives: the back buffer then holds the picture for
// glReadPixels, and is left the read buffer (after a swap its content is
// undefined). Every picture of the main window is drawn by it, and read at
// the size it returns, the one it drew at: the window's size is taken once
// per picture, so a resize meanwhile cannot make the two differ.
FrameSize renderFrameForCapture();

// Asks the window system for a new size of the main window at once, not at
// GLUT's next event pass; the next picture waits for it.
void askMainWindowSize(int width, int height);
// A reshape of the main window: the size asked for has come when it is that
// size, and no picture waits for it any more.
void noteMainWindowSize(int width, int height);
// The size pictures of the main window are taken at: the size the window
// system has for the window now, after a size asked for has come or a
// bounded wait for it has ended (a size not granted gives the one granted).
// The viewport and windowSize follow it at once, ahead of the reshape event.
// Makes the main window current.
void mainWindowPictureSize(int *width, int *height);
// The monotonic clock in seconds.
double monotonicSeconds();

// Tubes and spheres (into the list being compiled)
void drawTube(const Vec3 *a, const Vec3 *b, double r, int n);
void drawTubeJoint(const Vec3 *a, const Vec3 *b, const Vec3 *c, double r, int n);
void drawSphere(const Vec3 *centre, double radius, int slices, int stacks);

// Axes and bounding box
enum {
    AXES_NONE = 0,
    AXES_CROSS = 1,
    AXES_BOX = 2,
    AXES_PLANE = 4,
};
extern int axesType;
extern Vec3 axesOrigin;
extern int numericLabels;
extern double axesFontSize;
extern char axesLabel[3][128];

void drawAxes(int type, Vec3 origin, Vec3 boxMin, Vec3 boxMax, const char *labelX,
              const char *labelY, const char *labelZ, double fontSize, int numeric);
void drawAxisTicks(double lo, double hi, Vec3 a, Vec3 b, double scale, double angle, Vec3 axis,
                   Vec3 offset);

// The toolkit's start for a run that draws nothing (a filter run): takes the
// toolkit's options out of the arguments and checks that the display answers
// and offers GLX, ending the program as the toolkit would when not, but
// leaves the GL driver unloaded. A run that opens windows calls glutInit.
void startToolkitWithoutGL(int *argc, char **argv);

// Main window callbacks
void displayScene();
// Tells the allocator to keep the memory frames take and give back: called
// once, before the window is made.
void keepFrameMemory();
void onIdle();
// Whether the idle callback has work: a rotation's frames, the pieces of a
// deferred scene list, the link's poll while calls come quickly.
int idleWorkPending();
// A slice of the window's own idle work: pieces of a deferred scene list.
void doIdleWork();
// Set by the link once its functions are installed: serves everything waiting
// on the link and says how it went (LINK_POLL_ENDED: the link is finished and
// the program ends). The viewer knows the link only through this and
// mathLinkMode.
enum { LINK_POLL_ENDED = 0, LINK_POLL_QUIET = 1, LINK_POLL_SERVED = 2 };
extern int (*idlePollHook)();
// Registers the idle callback while it has work (a rotation's frames, the
// link's poll while calls come quickly) and removes it otherwise; a quiet
// link is then polled from a timer. Called after anything that may change
// that work: each frame, pointer entry, each poll.
void updateIdleWork();
void onMouse(int button, int state, int x, int y);
void onMotion(int x, int y);
void onEntry(int state);
void onReshape(int width, int height);

// Popup menus
void createMenus();
// Has each popup menu window drawn again shortly after it appears.
void redrawMenusWhenShown();
void onFilesMenu(int value);
// Adds the Files menu's entries to the current menu.
void addFilesMenuEntries();
void onSpinMenu(int value);
void onRotateMenu(int value);
void onAppearanceMenu(int value);
void onMainMenu(int value);

// The view reset of the menus and the reset request: rotation mode off, zoom
// 1, black background, no axes; applied by the next frame.
void resetView();
// Multiplies the zoom by factor, moving the eye along the line to the view
// point; applied by the next frame. The menus and the link's zoom request.
// 0, with nothing changed, when the zoom or the eye would not be finite.
int zoomBy(double factor);
// Frees the scene, resets view and appearance and rebuilds the (empty)
// display. The link's clear request answers around it.
void clearScene(int forLink);
// The About report on standard output.
void printAboutReport();
