// The main window's callbacks: the frame with its pending view changes, the
// trackball drag, spinning, the idle poll of the link.
#include <GL/glut.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "viewer/view_math.h"
#include "viewer/viewer.h"

static const int FRAME_MEMORY_KEPT = 256 << 20;

void keepFrameMemory()
{
    // Every frame of a large list, Mesa takes and gives back tens of
    // megabytes. With glibc's default trimming, the heap's top is handed back
    // to the kernel after each frame and faulted in again by the next one,
    // which costs more than the drawing (ten times a 250 x 250 surface's
    // frame). Until a bigger block has been freed once (as after a frame drawn
    // straight from the scene) glibc keeps trimming: keep the memory from the
    // start.
    mallopt(M_TRIM_THRESHOLD, FRAME_MEMORY_KEPT);
}

// The working matrix becomes a copy of the saved base view.
static void restoreBase()
{
    glPopMatrix();
    glPushMatrix();
}

static void applyRotation()
{
    restoreBase();
    glTranslated(zoomTranslation.x + boxCenter.x, zoomTranslation.y + boxCenter.y,
                 zoomTranslation.z + boxCenter.z);
    glRotated(spinAngle * RADIANS_TO_DEGREES, spinAxis.x, spinAxis.y, spinAxis.z);
    glTranslated(-boxCenter.x, -boxCenter.y, -boxCenter.z);
}

// Serves the pending flags and, when advance is set, moves the spin or the
// drag on by one frame; leaves the working matrix as the frame draws it.
static void updateView(int advance)
{
    if (resetPending) {
        restoreBase();
        glTranslated(zoomTranslation.x, zoomTranslation.y, zoomTranslation.z);
        resetPending = 0;
    }
    if (rebuildListPending) {
        deferSceneList();
        rebuildListPending = 0;
    }
    if (applyOncePending) {
        restoreBase();
        glTranslated(zoomTranslation.x + boxCenter.x, zoomTranslation.y + boxCenter.y,
                     zoomTranslation.z + boxCenter.z);
        if (tracking)
            glRotated(spinAngle * RADIANS_TO_DEGREES, spinAxis.x, spinAxis.y, spinAxis.z);
        glTranslated(-boxCenter.x, -boxCenter.y, -boxCenter.z);
        applyOncePending = 0;
        if (spinAngle != 0)
            applyRotation();
        return;
    }
    if (advance && tracking) {
        if (!continuousSpin && trackballOn) {
            Vec3 axis;
            trackballRotation(&spinAngle, &axis, dragAnchorX, dragAnchorY, pointerX, pointerY);
            if (rotationConstraint & ROTATE_X_AXIS)
                spinAxis = {1, 0, 0};
            else if (rotationConstraint & ROTATE_Y_AXIS)
                spinAxis = {0, 1, 0};
            else if (rotationConstraint & ROTATE_Z_AXIS)
                spinAxis = {0, 0, 1};
            else
                spinAxis = axis;
            spinStep = spinAngle <= MAX_SPIN_STEP ? spinAngle : MAX_SPIN_STEP;
        } else {
            spinAngle = angleInTurn(spinAngle + spinStep);
        }
    }
    if (spinAngle != 0)
        applyRotation();
}

// Compiles pieces of a deferred scene list for about this long, then gives
// the events their turn; while the scene turns, as long as the last frame
// drawn meanwhile took when that was longer, so that half the time goes to
// the compile.
static const double COMPILE_SLICE_SECONDS = 0.1;
static double lastDirectFrameSeconds = 0;

double monotonicSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void swapFrame()
{
    glutSwapBuffers();
    windowSize.swappedWidth = windowSize.width;
    windowSize.swappedHeight = windowSize.height;
}

static void drawFrame()
{
    updateView(1);
    if (skipClearAndSwap) {
        // The vector EPS's feedback pass: straight from the scene, never
        // through the list (see drawSceneFromArrays).
        if (!drawSceneFromArrays())
            feedbackFrameIncomplete = 1;
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // A new scene is put on the screen first and compiled after; a large
    // one a piece at a time in idle time: the user sees it, turns it and
    // uses the menus without waiting for the compile.
    double start = monotonicSeconds();
    if (drawSceneDirect()) {
        swapFrame();
        lastDirectFrameSeconds = monotonicSeconds() - start;
        if (sceneListCompilesQuickly())
            ensureSceneList();
        return;
    }
    ensureSceneList();
    callSceneList();
    swapFrame();
}

void displayScene()
{
    drawFrame();
    // Whatever changes the rotation mode or defers the scene list posts a
    // redisplay: here the idle callback follows it.
    updateIdleWork();
}

FrameSize renderFrameForCapture()
{
    FrameSize size;
    mainWindowPictureSize(&size.width, &size.height);
    // The picture shows the scene as it stands: pending view changes are
    // served, but neither the spin nor the drag moves on.
    updateView(0);
    ensureSceneList();
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, size.width, size.height);
    if (size.width != windowSize.swappedWidth || size.height != windowSize.swappedHeight) {
        // The window shows this frame too: a swap of an undrawn buffer
        // would show whatever it holds until the next frame.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        callSceneList();
        swapFrame();
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    callSceneList();
    glFinish();
    glReadBuffer(GL_BACK);
    return size;
}

int (*idlePollHook)() = nullptr;

// ---------------------------------------------------------------- idle work
//
// GLUT calls an idle callback without pause and sleeps in its wait on the X
// connection only while none is registered. So the callback is there only
// while it has work: frames to keep coming for a rotation, and the link's
// poll while calls come quickly. Once the link has been quiet a while it is
// polled from a GLUT timer instead, and between ticks the program sleeps
// with X events still served at once.
//
// The pause between two polls: the shortest for a while after a call (a
// burst's next call is answered as quickly as ever), then doubling on each
// quiet poll up to the longest, which bounds how late the first call after
// a quiet spell is taken. The link offers no descriptor to wait on (a kit's
// library gives none), so it is a timed poll.
enum {
    LINK_PAUSE_FIRST_US = 50,
    LINK_PAUSE_LONGEST_US = 4000,
    // Pauses from this long on are waited in GLUT's event wait, not in the
    // idle callback.
    LINK_PAUSE_TIMER_US = 1000,
    // How long after a call the pause stays the shortest.
    LINK_QUICK_SPELL_US = 20000,
};

static int linkPauseUs = LINK_PAUSE_FIRST_US;
static long long lastLinkCallUs = 0;
static int linkTimerArmed = 0;

static long long monotonicUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

static int linkPolled() { return mathLinkMode && idlePollHook; }

// The scene keeps turning, a frame each pass, while a rotation mode is on, the
// pointer is in the window and the next frame would turn it (as updateView
// turns it): a drag away from its anchor, or a spin. A frame that would draw
// the same picture again is not drawn, so that the frame of a drag's first
// motion does not wait for it.
static int rotationRedraws()
{
    if (!tracking || !pointerInside)
        return 0;
    if (!continuousSpin && trackballOn) {
        double angle;
        Vec3 axis;
        trackballRotation(&angle, &axis, dragAnchorX, dragAnchorY, pointerX, pointerY);
        return angle != 0;
    }
    return spinAngle + spinStep != 0;
}

// Whether the idle callback has work: the one place that decides.
int idleWorkPending()
{
    return rotationRedraws() || sceneCompilePending() ||
           (linkPolled() && linkPauseUs < LINK_PAUSE_TIMER_US);
}

static void onLinkPollTimer(int);

void updateIdleWork()
{
    if (mainWindow <= 0)
        return;  // no window, no event loop to serve
    int idle = idleWorkPending();
    glutIdleFunc(idle ? onIdle : nullptr);
    if (!idle && linkPolled() && !linkTimerArmed) {
        linkTimerArmed = 1;
        glutTimerFunc(static_cast<unsigned>(linkPauseUs / 1000), onLinkPollTimer, 0);
    }
}

// Serves everything waiting on the link and sets the pause before the next
// poll. Ends the program when the link is finished.
static void pollLink()
{
    int result = idlePollHook();
    if (result == LINK_POLL_ENDED)
        exit(1);  // the exit handler sets the link-mode status
    long long now = monotonicUs();
    if (result == LINK_POLL_SERVED || lastLinkCallUs == 0) {
        lastLinkCallUs = now;
        linkPauseUs = LINK_PAUSE_FIRST_US;
    } else if (now - lastLinkCallUs >= LINK_QUICK_SPELL_US) {
        linkPauseUs =
            linkPauseUs * 2 < LINK_PAUSE_LONGEST_US ? linkPauseUs * 2 : LINK_PAUSE_LONGEST_US;
    }
}

static void onLinkPollTimer(int)
{
    linkTimerArmed = 0;
    pollLink();
    updateIdleWork();
}

void doIdleWork()
{
    if (!sceneCompilePending())
        return;
    int window = glutGetWindow();
    if (mainWindow > 0 && window != mainWindow)
        glutSetWindow(mainWindow);
    double start = monotonicSeconds();
    double slice =
        tracking ? std::max(COMPILE_SLICE_SECONDS, lastDirectFrameSeconds) : COMPILE_SLICE_SECONDS;
    while (compileScenePiece() && monotonicSeconds() - start < slice) {
    }
    if (window > 0 && window != mainWindow)
        glutSetWindow(window);
}

void onIdle()
{
    doIdleWork();
    if (linkPolled()) {
        pollLink();
        // While frames keep coming the link is polled between them, as
        // before; otherwise the pause is the back-off's.
        int pause = rotationRedraws() ? LINK_PAUSE_FIRST_US : linkPauseUs;
        if (pause < LINK_PAUSE_TIMER_US)
            usleep(static_cast<useconds_t>(pause));
    }
    if (rotationRedraws())
        glutPostRedisplay();
    updateIdleWork();
}

void onMouse(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON || !(tracking || rotationConstraint))
        return;
    if (state == GLUT_DOWN) {
        pointerX = dragAnchorX = x;
        pointerY = dragAnchorY = y;
        continuousSpin = 0;
    } else if (state == GLUT_UP) {
        pointerX = x;
        pointerY = y;
        if (rotationConstraint == ROTATE_OFF)
            continuousSpin = 1;
    }
    updateIdleWork();  // a press ends a spin, a release may start one
}

void onMotion(int x, int y)
{
    if (!tracking)
        return;
    pointerX = x;
    pointerY = y;
    glutPostRedisplay();
}

void onEntry(int state)
{
    if (state == GLUT_ENTERED) {
        if (glutGetWindow() != mainWindow)
            glutSetWindow(mainWindow);
        pointerInside = 1;
    } else {
        pointerInside = 0;
    }
    updateIdleWork();
}

void onReshape(int width, int height)
{
    noteMainWindowSize(width, height);
    glViewport(0, 0, width, height);
    windowSize.width = width;
    windowSize.height = height;
}
