// First-frame bench: how long a user waits from starting a viewer on a large
// surface file until the surface is on the screen, and the memory it took.
//
// Installs packages: when ctmviewer is missing, it runs
// scripts/install-bench-deps.sh (openctm-tools and f3d from Debian; root or
// sudo, and the network) before it starts.
//
// What it compares: whole processes on the same X display, started one after
// the other in each round (three rounds, medians printed), all watched from
// outside the same way:
//   - quorvex on the n x n surface as OFF (shared vertices) and as 3Script
//     (every quadrilateral with its own four corners, as Mathematica writes
//     a surface), with its default flat shading, and the OFF file smooth
//     shaded (+qxs);
//   - ctmviewer (OpenCTM's viewer) on the same OFF file;
//   - render_reference on the same OFF file, flat and smooth: the same
//     triangles, normals, lights and material from the plainest
//     fixed-function program. Each quorvex row is set against the reference
//     row of its shading.
// Quorvex draws a new polygon scene's first frame straight from the scene and
// compiles its display list after it (render_bench times that compile): the
// time here is when the picture is seen, not when it can be turned.
// Time to first frame runs from the fork until a read-back of the program's
// window shows the picture: the root window is made black first, and the
// first frame counts as drawn when at least 1% of the window's pixels are
// not black (a double-buffered program puts its whole first frame on the
// screen with one swap). The program is then killed; its peak resident
// memory is the kernel's account of the finished process (so the peak up to
// the first frame, plus the few milliseconds of watching).
//
// Usage: first_frame [-r ROUNDS] [sizes...] (default 3 rounds, sizes 1000
// and 2000); run under an X server
// with GLX and no window manager (xvfb-run). ctmviewer comes from the Debian
// package openctm-tools, which scripts/install-bench-deps.sh installs when it
// is missing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/surface_files.h"
#include "bench/x_watch.h"
#include "tests/scratch.h"

static int rounds = 3;
static const double TIMEOUT_SECONDS = 600;

// True when at least 1% of the window's pixels on the screen are not black
// (a window placed partly off the screen is read where it is on it).
static bool windowShowsPicture(Display *display, Window window)
{
    XWindowAttributes attributes;
    XImage *image = readWindowOnScreen(display, window, &attributes);
    if (!image)
        return false;
    long lit = 0, seen = 0;
    for (int y = 0; y < image->height; y += 3)
        for (int x = 0; x < image->width; x += 3) {
            seen++;
            if (XGetPixel(image, x, y) & 0xffffff)
                lit++;
        }
    XDestroyImage(image);
    return lit * 100 >= seen;
}

struct Result {
    double seconds = -1;  // negative: no first frame
    long peakKB = 0;
};

// Starts argv, waits for its first frame, kills it.
static Result firstFrame(Display *display, const std::vector<std::string> &command)
{
    Result result;
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);  // forget the events of earlier runs

    double start = 0;
    pid_t pid = startQuiet(command, &start);
    if (pid < 0)
        return result;

    std::vector<Window> mapped;
    int status = 0;
    rusage usage = {};
    bool ended = false;
    while (now() - start < TIMEOUT_SECONDS) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root)
                mapped.push_back(event.xmap.window);
        }
        bool shown = false;
        for (Window window : mapped)
            shown = shown || windowShowsPicture(display, window);
        if (shown) {
            result.seconds = now() - start;
            break;
        }
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            ended = true;
            break;
        }
        usleep(3000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    XSelectInput(display, root, NoEventMask);
    XSync(display, True);
    result.peakKB = usage.ru_maxrss;
    return result;
}

static std::string findOnPath(const char *name)
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= dirs.size()) {
        size_t colon = dirs.find(':', from);
        if (colon == std::string::npos)
            colon = dirs.size();
        std::string candidate = dirs.substr(from, colon - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = colon + 1;
    }
    return "";
}

struct Contender {
    const char *name;
    std::vector<std::string> command;
    const char *reference;  // the row it is set against
    std::vector<double> seconds, peakMB;
};

static void runSize(Display *display, int n, const std::string &dir, const std::string &ctmviewer)
{
    std::string off = dir + "/surface" + std::to_string(n) + ".off";
    std::string script = dir + "/surface" + std::to_string(n) + ".3s";
    double t = now();
    writeSurfaceOFF(off.c_str(), n);
    writeSurface3Script(script.c_str(), n);
    struct stat offStat, scriptStat;
    stat(off.c_str(), &offStat);
    stat(script.c_str(), &scriptStat);
    long triangles = 2L * (n - 1) * (n - 1);
    printf("\n%d x %d surface: %ld triangles; OFF %.1f MB, 3Script %.1f MB (written in %.1f s)\n",
           n, n, triangles, offStat.st_size / 1e6, scriptStat.st_size / 1e6, now() - t);
    fflush(stdout);

    const char *flat = "reference flat", *smooth = "reference smooth";
    std::vector<Contender> contenders = {
        {"quorvex OFF", {QX_QUORVEX, "-qxinoff", off}, flat, {}, {}},
        {"quorvex 3Script", {QX_QUORVEX, "-qxfile", script}, flat, {}, {}},
        {"quorvex OFF +qxs", {QX_QUORVEX, "+qxs", "-qxinoff", off}, smooth, {}, {}},
        {flat, {QX_RENDER_REFERENCE, off, "0", "flat"}, flat, {}, {}},
        {smooth, {QX_RENDER_REFERENCE, off, "0", "smooth"}, smooth, {}, {}},
        {"ctmviewer OFF", {ctmviewer, off}, smooth, {}, {}},
    };
    if (ctmviewer.empty())
        contenders.pop_back();
    for (int round = 0; round < rounds; round++)
        for (Contender &c : contenders) {
            Result r = firstFrame(display, c.command);
            if (r.seconds < 0) {
                printf("  %s: no first frame\n", c.name);
                continue;
            }
            c.seconds.push_back(r.seconds);
            c.peakMB.push_back(r.peakKB / 1024.0);
        }
    unlink(off.c_str());
    unlink(script.c_str());

    double ctmSeconds = -1, ctmPeak = -1;
    for (const Contender &c : contenders)
        if (strcmp(c.name, "ctmviewer OFF") == 0) {
            ctmSeconds = median(c.seconds, -1.0);
            ctmPeak = median(c.peakMB, -1.0);
        }
    printf("%-22s %9s %9s %10s %10s %11s %10s\n", "(medians)", "first (s)", "peak (MB)",
           "B/triangle", "t/ctmview", "t/reference", "peak/ctmv");
    for (const Contender &c : contenders) {
        double s = median(c.seconds, -1.0), peak = median(c.peakMB, -1.0);
        if (s < 0) {
            printf("%-22s no first frame\n", c.name);
            continue;
        }
        double refSeconds = -1;
        for (const Contender &r : contenders)
            if (strcmp(r.name, c.reference) == 0)
                refSeconds = median(r.seconds, -1.0);
        printf("%-22s %9.3f %9.1f %10.0f", c.name, s, peak, peak * 1048576.0 / triangles);
        if (ctmSeconds > 0)
            printf(" %10.2f", s / ctmSeconds);
        else
            printf(" %10s", "-");
        if (refSeconds > 0)
            printf(" %11.2f", s / refSeconds);
        else
            printf(" %11s", "-");
        if (ctmPeak > 0)
            printf(" %10.2f", peak / ctmPeak);
        printf("\n");
    }
    printf("targets at 1000 x 1000: quorvex OFF at most 0.6 of ctmviewer, 3Script at most 0.8;"
           " at most 1.2 of render_reference; peak at most ctmviewer's\n");
    fflush(stdout);
}

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    if (!readRoundsAndSizes(argc, argv, "first_frame", &rounds, &sizes))
        return 1;

    std::string ctmviewer = findOnPath("ctmviewer");
    if (ctmviewer.empty()) {
        printf("ctmviewer missing: installing openctm-tools\n");
        fflush(stdout);
        if (system("sh '" QX_SOURCE_DIR "/scripts/install-bench-deps.sh'") != 0)
            printf("could not install openctm-tools: no ctmviewer column\n");
        ctmviewer = findOnPath("ctmviewer");
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "first_frame: no X display (run under xvfb-run)\n");
        return 1;
    }
    watchOnBlackRoot(display);

    const std::string dir = makeScratchDir("qx_first_frame_");
    if (dir.empty()) {
        perror("mkdtemp");
        return 1;
    }
    printf("first frame: time from start to the first picture in the window, peak memory of "
           "the process; %d rounds\n",
           rounds);
    for (int n : sizes)
        runSize(display, n, dir, ctmviewer);
    removeScratch(dir);
    XCloseDisplay(display);
    return 0;
}
