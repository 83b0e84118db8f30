// The main window's size as its pictures take it. GLUT hands a reshape to the
// window system only at its next event pass, and the reshape callback comes
// later still: a picture asked for in between (the request after a reshape
// request, often served in the same pass) was drawn at the old size, or read
// from buffers of the old size. So a size is asked of the window system at
// once, and a picture takes the size the window system has for the window at
// that moment, ahead of the reshape event. Events are not served while a
// picture waits: while a request is served nothing else runs.
#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include "viewer/viewer.h"

// A window manager may take its time over a size asked for, grant another
// one or none: a picture waits for it until this long after it was asked,
// then takes the size the window has. The wait is counted from the asking,
// so a size never granted (or changed by hand meanwhile) holds up no
// picture taken later.
static const double ASKED_SIZE_WAIT_SECONDS = 2.0;
static const useconds_t ASKED_SIZE_POLL_US = 5000;

// Makes the main window current; its X display and window (GLUT's windows
// are their own GLX drawables), or 0 when there is none.
static int mainXWindow(Display **display, Window *window)
{
    if (mainWindow <= 0)
        return 0;
    if (glutGetWindow() != mainWindow)
        glutSetWindow(mainWindow);
    *display = glXGetCurrentDisplay();
    *window = glXGetCurrentDrawable();
    return *display && *window;
}

void askMainWindowSize(int width, int height)
{
    Display *display;
    Window window;
    if (!mainXWindow(&display, &window)) {
        if (mainWindow > 0)
            glutReshapeWindow(width, height);
        return;
    }
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
    windowSize.askedWidth = width;
    windowSize.askedHeight = height;
    windowSize.sizeAsked = 1;
    windowSize.askedAt = monotonicSeconds();
}

void noteMainWindowSize(int width, int height)
{
    if (windowSize.sizeAsked && width == windowSize.askedWidth && height == windowSize.askedHeight)
        windowSize.sizeAsked = 0;
}

void mainWindowPictureSize(int *width, int *height)
{
    Display *display;
    Window window;
    if (!mainXWindow(&display, &window)) {
        *width = windowSize.width;
        *height = windowSize.height;
        return;
    }
    int w = windowSize.width, h = windowSize.height;
    for (;;) {
        // A round trip: the server has served every request sent before.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes)) {
            w = attributes.width;
            h = attributes.height;
        }
        if (!windowSize.sizeAsked || (w == windowSize.askedWidth && h == windowSize.askedHeight) ||
            monotonicSeconds() - windowSize.askedAt >= ASKED_SIZE_WAIT_SECONDS)
            break;
        usleep(ASKED_SIZE_POLL_US);
    }
    windowSize.sizeAsked = 0;
    // What the reshape callback will do when its event comes, done now (it
    // then changes nothing).
    if (w != windowSize.width || h != windowSize.height)
        onReshape(w, h);
    *width = w;
    *height = h;
}
