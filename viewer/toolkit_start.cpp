// The start of a run that draws nothing. The toolkit's own start makes the GL
// driver set up the display's screens, and a software driver is loaded,
// relocated and initialised there: most of the time and memory of a filter
// run on a small file. A filter run only needs what the toolkit's start
// promises before the options are read: the toolkit's options taken out of
// the arguments, and a display that answers and offers GLX; the messages
// and the status when they fail are the toolkit's.
#include <X11/Xlib.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "viewer/viewer.h"

static void toolkitError(const char *program, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

static void toolkitError(const char *program, const char *format, ...)
{
    fprintf(stderr, "freeglut (%s): ", program);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    exit(1);
}

void startToolkitWithoutGL(int *argc, char **argv)
{
    const char *program = *argc > 0 ? argv[0] : "";
    const char *displayName = nullptr;
    int direct = 0, indirect = 0;
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "-display") == 0) {
            if (i + 1 >= *argc)
                toolkitError(program, "-display parameter must be followed by display name");
            displayName = argv[++i];
        } else if (strcmp(arg, "-geometry") == 0) {
            if (i + 1 >= *argc)
                toolkitError(program,
                             "-geometry parameter must be followed by window geometry settings");
            i++;
        } else if (strcmp(arg, "-direct") == 0 || strcmp(arg, "-indirect") == 0) {
            (arg[1] == 'd' ? direct : indirect) = 1;
            if (direct && indirect)
                toolkitError(
                    program,
                    "parameters ambiguity, -direct and -indirect cannot be both specified");
        } else if (strcmp(arg, "-iconic") != 0 && strcmp(arg, "-gldebug") != 0 &&
                   strcmp(arg, "-sync") != 0) {
            argv[kept++] = argv[i];
        }
    }
    if (*argc > 0) {
        argv[kept] = nullptr;
        *argc = kept;
    }
    Display *display = XOpenDisplay(displayName);
    if (!display)
        toolkitError(program, "failed to open display '%s'", XDisplayName(displayName));
    int opcode, event, error;
    int glx = XQueryExtension(display, "GLX", &opcode, &event, &error);
    XCloseDisplay(display);
    if (!glx)
        toolkitError(program, "OpenGL GLX extension not supported by display '%s'",
                     XDisplayName(displayName));
}
