// A graphic sent over the link appears in the program's window: the window is
// read back from the X server once the program has drawn it. Each test has an
// X server of its own, so that the window found is the program's.
#include <fcntl.h>
#include <string.h>
#include <sys/prctl.h>

#include "link_peer.h"
#include "tests/scratch.h"

// After gtest: Xlib's macros would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct Rgb {
    int r, g, b;
};

// Depth-first search for the top-level window titled name.
static Window findWindow(Display *display, Window root, const char *name)
{
    char *title = nullptr;
    if (XFetchName(display, root, &title) && title) {
        bool match = strcmp(title, name) == 0;
        XFree(title);
        if (match)
            return root;
    }
    Window parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; i++)
            found = findWindow(display, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

static bool readPixel(Display *display, Window window, int x, int y, Rgb *out)
{
    XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    unsigned long p = XGetPixel(image, 0, 0);
    out->r = static_cast<int>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
    out->g = static_cast<int>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
    out->b = static_cast<int>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
    XDestroyImage(image);
    return true;
}

// Starts Xvfb on a free display, points DISPLAY at it and connects; the
// server's pid, or -1. The server is ours once it says it is ready (through
// -displayfd) and tells of no display it could not have: a display number
// another test's server takes at the same moment must not be connected to,
// or one test's window would be another's.
static pid_t startServer(Display **display)
{
    std::string logName;
    int logFd = makeScratchFile("qxxvfb", &logName);
    if (logFd < 0)
        return -1;
    for (int attempt = 0; attempt < 20; attempt++) {
        int number = 300 + (getpid() * 7 + attempt * 13) % 600;
        std::string name = ":" + std::to_string(number);
        int ready[2];
        if (pipe(ready) != 0)
            break;
        if (ftruncate(logFd, 0) != 0)
            break;
        pid_t pid = fork();
        if (pid == 0) {
            // Should the test die, the server goes too, removing its socket
            // and lock file in /tmp.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ready[0]);
            dup2(ready[1], 3);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(logFd, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", "3", "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        if (pid < 0) {
            close(ready[0]);
            break;
        }
        // The number and a newline, maybe in two writes: read up to the
        // newline, or the second write fails and takes the server down.
        char text[32] = {0};
        ssize_t got = 0;
        while (got < static_cast<ssize_t>(sizeof text) - 1 && !strchr(text, '\n')) {
            ssize_t n = read(ready[0], text + got, sizeof text - 1 - got);
            if (n <= 0)
                break;
            got += n;
        }
        close(ready[0]);
        std::string log(4096, 0);
        ssize_t logged = pread(logFd, &log[0], log.size(), 0);
        log.resize(logged > 0 ? static_cast<size_t>(logged) : 0);
        if (strchr(text, '\n') && log.find("failed") == std::string::npos &&
            log.find("already") == std::string::npos) {
            setenv("DISPLAY", name.c_str(), 1);
            *display = XOpenDisplay(name.c_str());
            if (*display) {
                close(logFd);
                unlink(logName.c_str());
                return pid;
            }
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    close(logFd);
    unlink(logName.c_str());
    return -1;
}

class Window3D : public ::testing::Test {
protected:
    LinkPeer peer;
    Display *display = nullptr;
    pid_t server = -1;
    void SetUp() override
    {
        server = startServer(&display);
        ASSERT_GT(server, 0);
        ASSERT_TRUE(launchProgram(&peer));
    }
    void TearDown() override
    {
        closePeer(&peer);
        if (display)
            XCloseDisplay(display);
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    // Polls the window's centre and corner until the centre shows the
    // graphic (or the time is up).
    void waitForFrame(Rgb *centre, Rgb *corner)
    {
        Window window = 0;
        for (int i = 0; i < 300; i++) {
            if (!window)
                window = findWindow(display, DefaultRootWindow(display), "Quorvex");
            if (window) {
                XWindowAttributes a;
                XGetWindowAttributes(display, window, &a);
                // Until the red square shows: the first frame after a new
                // scene may still be drawn with the light of the one before.
                if (a.map_state == IsViewable &&
                    readPixel(display, window, a.width / 2, a.height / 2, centre) &&
                    readPixel(display, window, 2, 2, corner) && centre->r > 2 * centre->g + 20)
                    return;
            }
            usleep(50 * 1000);
        }
        ADD_FAILURE() << "the window never showed the graphic";
    }
};

// A red square facing the viewer fills the middle of the window.
static std::string redSquareBlock(int grayBackground)
{
    return "CallPacket[1, {{1, {{-1., -1., -1.}, {1., 1., 1.}}, {0., 0., 3.}, {0., 1., 0.}, "
           "{0., 0., 3.}, {1., 1., 1.}, {0.3, 0.3, 0.3}, {1., 1., 1.}, 0.01, 0., 30., 2, 12, " +
           std::to_string(grayBackground) +
           ", {SurfaceColor[RGBColor[1., 0., 0.]], "
           "Polygon[{{-1., -1., 0.}, {1., -1., 0.}, {1., 1., 0.}, {-1., 1., 0.}}]}}}]";
}

TEST_F(Window3D, GraphicIsDrawnOnBlack)
{
    std::string answer = call(&peer, redSquareBlock(0));
    ASSERT_EQ(answer.rfind("{QxScene3D[]", 0), 0u) << answer;
    Rgb centre, corner;
    waitForFrame(&centre, &corner);
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);
    EXPECT_GT(centre.r, 60);
    EXPECT_GT(centre.r, 2 * centre.g);
    EXPECT_GT(centre.r, 2 * centre.b);
}

TEST_F(Window3D, GrayBackgroundFromTheBlock)
{
    std::string answer = call(&peer, redSquareBlock(1));
    ASSERT_EQ(answer.rfind("{QxScene3D[]", 0), 0u) << answer;
    Rgb centre, corner;
    waitForFrame(&centre, &corner);
    EXPECT_NEAR(corner.r, 204, 2);
    EXPECT_NEAR(corner.g, 204, 2);
    EXPECT_NEAR(corner.b, 204, 2);
    EXPECT_GT(centre.r, 2 * centre.g);
}

// A spin asked for over the link goes on frame after frame while the link
// stays quiet, and stops where it is when the stop request comes: the frames
// do not wait for calls.
TEST_F(Window3D, SpinGoesOnWhileTheLinkIsQuietAndStops)
{
    std::string answer = call(&peer, redSquareBlock(0));
    ASSERT_EQ(answer.rfind("{QxScene3D[]", 0), 0u) << answer;
    Rgb centre, corner;
    waitForFrame(&centre, &corner);
    Window window = findWindow(display, DefaultRootWindow(display), "Quorvex");
    ASSERT_TRUE(window);
    XWindowAttributes a;
    XGetWindowAttributes(display, window, &a);

    // The square's corner along the window's diagonal; the probe lies inside
    // it, where a quarter turn later there is background.
    int reach = 0;
    for (int d = 0; d < a.width / 2 && d < a.height / 2; d++) {
        Rgb p;
        ASSERT_TRUE(readPixel(display, window, a.width / 2 + d, a.height / 2 + d, &p));
        if (p.r > 2 * p.g + 20)
            reach = d;
    }
    ASSERT_GT(reach, 10);
    int probe = reach * 9 / 10;
    auto probeIsRed = [&] {
        Rgb p = {0, 0, 0};
        readPixel(display, window, a.width / 2 + probe, a.height / 2 + probe, &p);
        return p.r > 2 * p.g + 20;
    };
    ASSERT_TRUE(probeIsRed());

    answer = call(&peer, "CallPacket[11, {0.05, {0., 0., 1.}}]");
    ASSERT_EQ(answer, "Null");
    // Well after the call the square still turns: the probe sees background
    // and red again.
    usleep(300 * 1000);
    bool sawBackground = false, sawRedAgain = false;
    for (int i = 0; i < 2000 && !sawRedAgain; i++) {
        bool red = probeIsRed();
        sawBackground = sawBackground || !red;
        sawRedAgain = sawBackground && red;
        usleep(1000);
    }
    EXPECT_TRUE(sawBackground);
    EXPECT_TRUE(sawRedAgain);

    answer = call(&peer, "CallPacket[9, {}]");
    ASSERT_EQ(answer, "True");
    usleep(300 * 1000);
    bool first = probeIsRed();
    for (int i = 0; i < 20; i++) {
        usleep(20 * 1000);
        EXPECT_EQ(probeIsRed(), first);
    }
}

static int xErrors = 0;
static int countXError(Display *, XErrorEvent *)
{
    xErrors++;
    return 0;
}

// A window manager of our own on the test's X server, in a process of its
// own: it maps what asks to be mapped and grants each size asked for
// delayMs later, but no larger than maxWidth x maxHeight. Its pid once it
// redirects the requests, or -1.
static pid_t startWindowManager(int delayMs, int maxWidth, int maxHeight)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid > 0) {
        close(ready[1]);
        char byte = 0;
        ssize_t got = read(ready[0], &byte, 1);
        close(ready[0]);
        if (got != 1) {
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
    // Nothing of the test's: not its X connection, not the link's pipes.
    for (int fd = 3; fd < 1024; fd++)
        if (fd != ready[1])
            close(fd);
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        _exit(2);
    XSetErrorHandler(countXError);
    XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
    XSync(d, False);
    // Another manager holds the redirection: not ready.
    if (xErrors || write(ready[1], "r", 1) != 1)
        _exit(2);
    struct Asked {
        Window window;
        int width, height;
        long long due;
    } asked[16];
    int count = 0;
    for (;;) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        long long now = t.tv_sec * 1000LL + t.tv_nsec / 1000000;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapRequest) {
                XMapWindow(d, e.xmaprequest.window);
            } else if (e.type == ConfigureRequest && count < 16) {
                // Only sizes are managed (the program raises its window at
                // each call).
                const XConfigureRequestEvent &r = e.xconfigurerequest;
                XWindowAttributes a;
                if (!(r.value_mask & (CWWidth | CWHeight)) ||
                    !XGetWindowAttributes(d, r.window, &a))
                    continue;
                asked[count++] = {r.window, r.value_mask & CWWidth ? r.width : a.width,
                                  r.value_mask & CWHeight ? r.height : a.height, now + delayMs};
            }
        }
        int kept = 0;
        for (int i = 0; i < count; i++) {
            if (asked[i].due > now) {
                asked[kept++] = asked[i];
                continue;
            }
            XWindowChanges changes = {};
            changes.width = asked[i].width < maxWidth ? asked[i].width : maxWidth;
            changes.height = asked[i].height < maxHeight ? asked[i].height : maxHeight;
            XConfigureWindow(d, asked[i].window, CWWidth | CWHeight, &changes);
        }
        count = kept;
        XFlush(d);
        usleep(2000);
    }
}

// The width and the count of pixels of a raster answer, from the text
// "RasterArray[...Partition[Partition[{v, v, ...}, 3], width], {2}]]".
static void rasterSize(const std::string &answer, int *width, long *pixels)
{
    size_t open = answer.find("Partition[Partition[{");
    size_t close = answer.find("}, 3], ", open);
    *width = -1;
    *pixels = -1;
    if (open == std::string::npos || close == std::string::npos)
        return;
    long commas = 0;
    for (size_t i = open; i < close; i++)
        commas += answer[i] == ',';
    *pixels = (commas + 1) / 3;
    *width = atoi(answer.c_str() + close + 7);
}

// Under a window manager a reshape takes its time, and may give another
// size than the one asked for: the picture asked for right after the reshape
// waits for it and is of the size granted, the same picture as once the
// window has settled.
TEST_F(Window3D, APictureRightAfterAReshapeHasTheSizeTheWindowManagerGrants)
{
    ASSERT_EQ(call(&peer, redSquareBlock(0)).rfind("{QxScene3D[]", 0), 0u);
    Window window = 0;
    for (int i = 0; i < 200 && !window; i++) {
        window = findWindow(display, DefaultRootWindow(display), "Quorvex");
        usleep(20 * 1000);
    }
    ASSERT_TRUE(window);
    struct {
        const char *what;
        int delayMs, maxWidth, maxHeight;
        int width, height;  // asked for
        int grantWidth, grantHeight;
    } table[] = {
        {"granted late", 300, 4000, 4000, 300, 200, 300, 200},
        {"granted smaller", 0, 250, 150, 320, 240, 250, 150},
        {"wider than the screen, late", 200, 4000, 4000, 1300, 30, 1300, 30},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        pid_t manager = startWindowManager(row.delayMs, row.maxWidth, row.maxHeight);
        ASSERT_GT(manager, 0);
        std::string asked = "CallPacket[12, {" + std::to_string(row.width) + ", " +
                            std::to_string(row.height) + "}]";
        EXPECT_EQ(call(&peer, asked).rfind("{", 0), 0u);
        std::string first = call(&peer, "CallPacket[22, {}]");
        int width;
        long pixels;
        rasterSize(first, &width, &pixels);
        EXPECT_EQ(width, row.grantWidth);
        EXPECT_EQ(pixels, static_cast<long>(row.grantWidth) * row.grantHeight);

        // Once the window has the size granted, and a while after.
        XWindowAttributes a = {};
        for (int i = 0; i < 300; i++) {
            XGetWindowAttributes(display, window, &a);
            if (a.width == row.grantWidth && a.height == row.grantHeight)
                break;
            usleep(20 * 1000);
        }
        EXPECT_EQ(a.width, row.grantWidth);
        EXPECT_EQ(a.height, row.grantHeight);
        usleep(300 * 1000);
        EXPECT_TRUE(call(&peer, "CallPacket[22, {}]") == first)
            << "the picture taken at once differs";
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
    }
}
