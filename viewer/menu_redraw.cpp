// Popup menus drawn whole. The toolkit draws a menu window the moment it
// maps it, while the GL drawable still has the window's old size: under
// Mesa the first picture of the main menu lacks its top entries, and a
// submenu stays blank until the pointer enters it. A plain freeglut program
// shows the same. An Expose sent to each menu window a little after it
// appears makes the toolkit draw it again, at its size.
#include <GL/glut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <string.h>

#include "viewer/viewer.h"

static const unsigned MENU_CHECK_MS = 50;
// Exposes per appearance of a menu window: one may still meet the old size
// on a loaded machine.
static const int MENU_EXPOSES = 3;
enum { MAX_MENU_WINDOWS = 16 };

struct ShownMenu {
    Window window;
    int exposes;
    int seen;  // found mapped by the latest check
};

static int menuInUse = 0;
static int checkPending = 0;
static ShownMenu shownMenus[MAX_MENU_WINDOWS];
static int shownMenuCount = 0;

// Windows may go between the listing and the look at them.
static int ignoreXError(Display *, XErrorEvent *) { return 0; }

static int isMenuWindow(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        !attributes.override_redirect)
        return 0;
    char *name = nullptr;
    int menu = XFetchName(display, window, &name) && name && strcmp(name, "freeglut menu") == 0;
    if (name)
        XFree(name);
    return menu;
}

static void exposeNewMenus(Display *display)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return;
    for (int k = 0; k < shownMenuCount; k++)
        shownMenus[k].seen = 0;
    for (unsigned i = 0; i < count; i++) {
        if (!isMenuWindow(display, children[i]))
            continue;
        int k = 0;
        while (k < shownMenuCount && shownMenus[k].window != children[i])
            k++;
        if (k == shownMenuCount) {
            if (shownMenuCount == MAX_MENU_WINDOWS)
                continue;
            shownMenus[shownMenuCount++] = {children[i], 0, 0};
        }
        shownMenus[k].seen = 1;
        if (shownMenus[k].exposes < MENU_EXPOSES) {
            XClearArea(display, children[i], 0, 0, 0, 0, True);
            shownMenus[k].exposes++;
        }
    }
    if (children)
        XFree(children);
    // A menu hidden now is new again when it next appears.
    int kept = 0;
    for (int k = 0; k < shownMenuCount; k++)
        if (shownMenus[k].seen)
            shownMenus[kept++] = shownMenus[k];
    shownMenuCount = kept;
}

static void checkMenus(int)
{
    checkPending = 0;
    if (!menuInUse) {
        shownMenuCount = 0;
        return;
    }
    Display *display = glXGetCurrentDisplay();
    if (display) {
        XSync(display, False);
        int (*previous)(Display *, XErrorEvent *) = XSetErrorHandler(ignoreXError);
        exposeNewMenus(display);
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    checkPending = 1;
    glutTimerFunc(MENU_CHECK_MS, checkMenus, 0);
}

static void onMenuStatus(int status, int, int)
{
    menuInUse = status == GLUT_MENU_IN_USE;
    if (menuInUse && !checkPending) {
        checkPending = 1;
        glutTimerFunc(MENU_CHECK_MS, checkMenus, 0);
    }
}

void redrawMenusWhenShown() { glutMenuStatusFunc(onMenuStatus); }
