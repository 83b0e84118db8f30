// What the benches that watch whole programs from outside share: their
// command line, X errors counted instead of ending the bench, the on-screen
// part of a window read back, and the program started with its output thrown
// away.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_common.h"

// A window may go away between two looks at it: its errors are counted.
static int xErrors = 0;
static inline int countXError(Display *, XErrorEvent *)
{
    xErrors++;
    return 0;
}

// Counts X errors from now on and makes the root window black, so that a
// program's first picture stands out from it.
static inline void watchOnBlackRoot(Display *display)
{
    XSetErrorHandler(countXError);
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSync(display, False);
}

// The part of a viewable window that is on the screen (it may stick out of
// it), or null when the window is not viewable, gone or wholly off the
// screen. *attributes gets the window's attributes.
static inline XImage *readWindowOnScreen(Display *display, Window window,
                                         XWindowAttributes *attributes)
{
    int errorsBefore = xErrors;
    if (!XGetWindowAttributes(display, window, attributes) || xErrors != errorsBefore ||
        attributes->map_state != IsViewable)
        return nullptr;
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY,
                          &child);
    int screenWidth = DisplayWidth(display, DefaultScreen(display));
    int screenHeight = DisplayHeight(display, DefaultScreen(display));
    int x0 = std::max(0, -rootX), y0 = std::max(0, -rootY);
    int x1 = std::min(attributes->width, screenWidth - rootX);
    int y1 = std::min(attributes->height, screenHeight - rootY);
    if (x1 <= x0 || y1 <= y0)
        return nullptr;
    XImage *image = XGetImage(display, window, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || xErrors != errorsBefore) {
        if (image)
            XDestroyImage(image);
        return nullptr;
    }
    return image;
}

// Starts the program command names (a path, then its arguments) with its
// output and errors thrown away; *started is set just before the fork.
// Returns its pid, negative when it could not be started.
static inline pid_t startQuiet(const std::vector<std::string> &command, double *started)
{
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    *started = now();
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Reads [-r ROUNDS] [sizes...]: rounds from 1 to 20, grid sizes from 2 to
// 4000, sizes 1000 and 2000 when none is given. False after a complaint
// under the bench's name.
static inline bool readRoundsAndSizes(int argc, char **argv, const char *name, int *rounds,
                                      std::vector<int> *sizes)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            *rounds = atoi(argv[++i]);
            if (*rounds < 1 || *rounds > 20) {
                fprintf(stderr, "%s: rounds from 1 to 20\n", name);
                return false;
            }
            continue;
        }
        int n = atoi(argv[i]);
        if (n < 2 || n > 4000) {
            fprintf(stderr, "usage: %s [-r ROUNDS] [grid sizes from 2 to 4000...]\n", name);
            return false;
        }
        sizes->push_back(n);
    }
    if (sizes->empty())
        *sizes = {1000, 2000};
    return true;
}
