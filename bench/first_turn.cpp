// First-turn bench: what a user waits for after starting a viewer on a large
// surface file, watched from outside the same way for every viewer.
//
// Installs packages: when ctmviewer or f3d is missing, it runs
// scripts/install-bench-deps.sh (openctm-tools and f3d from Debian; root or
// sudo, and the network) before it starts.
//
// Per viewer and file, in one process run:
//   - first full-size frame: from the fork until the program's window shows a
//     picture at the size the window keeps (a picture before a resize does
//     not count);
//   - first turn: a left-button drag starts right after that frame; the time
//     from the press until the window shows a different picture. Quorvex
//     turns with the mouse once "Trackball" is picked from its menu, so its
//     run picks it first, and the time the menu took to open is printed as
//     well (the window must answer while its list is compiled);
//   - frame time: the drag goes on for five seconds, the pointer moving every
//     20 ms; the median time between two different pictures;
//   - memory: the resident set at the end of the drag and the process's peak.
// The viewers are quorvex (its default flat shading, and smooth with +qxs),
// ctmviewer (OpenCTM's viewer) and f3d, on the same OFF file, run in turn,
// three rounds (medians printed). The mouse is driven with xdotool.
//
// Usage: first_turn [-r ROUNDS] [sizes...] (default 3 rounds, sizes 1000 and
// 2000); run under an X server with GLX and no window manager (xvfb-run).
// ctmviewer and f3d come from Debian (scripts/install-bench-deps.sh).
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
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/surface_files.h"
#include "bench/x_watch.h"
#include "tests/scratch.h"

static int rounds = 3;
static const double START_TIMEOUT = 300, TURN_TIMEOUT = 120, DRAG_SECONDS = 5;

struct Shot {
    bool ok = false;
    int width = 0, height = 0;
    bool lit = false;  // at least 1% of the pixels not black
    unsigned long hash = 0;
};

// Reads the window where it is on the screen.
static Shot takeShot(Display *display, Window window)
{
    Shot shot;
    XWindowAttributes attributes;
    XImage *image = readWindowOnScreen(display, window, &attributes);
    if (!image)
        return shot;
    long lit = 0, seen = 0;
    unsigned long hash = 1469598103934665603UL;
    for (int y = 0; y < image->height; y += 2)
        for (int x = 0; x < image->width; x += 2) {
            unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
            seen++;
            lit += pixel != 0;
            hash = (hash ^ pixel) * 1099511628211UL;
        }
    XDestroyImage(image);
    shot.ok = true;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.lit = lit * 100 >= seen;
    shot.hash = hash;
    return shot;
}

// A shot that the one taken right after it repeats: a picture caught half-way
// through its swap (the image goes to the server in strips) does not count.
static Shot steadyShot(Display *display, Window window)
{
    Shot last = takeShot(display, window);
    for (int i = 0; i < 8; i++) {
        Shot shot = takeShot(display, window);
        if (shot.ok && last.ok && shot.hash == last.hash)
            return shot;
        last = shot;
    }
    last.ok = false;
    return last;
}

// Runs xdotool with the words given; waits for it unless background is set
// (then returns its pid).
static pid_t xdotool(const std::vector<std::string> &words, bool background)
{
    std::vector<char *> argv;
    static char name[] = "xdotool";
    argv.push_back(name);
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execvp("xdotool", argv.data());
        _exit(127);
    }
    if (!background && pid > 0)
        waitpid(pid, nullptr, 0);
    return pid;
}

struct Run {
    double firstFrame = -1, menuOpen = -1, firstTurn = -1, frame = -1;
    double residentMB = 0, peakMB = 0;
    int width = 0, height = 0;
};

// Collects the windows mapped on the root since the last call.
static void collectMapped(Display *display, std::vector<Window> *mapped, Window *menu)
{
    Window root = DefaultRootWindow(display);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.event == root) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes) &&
                attributes.override_redirect) {
                if (menu)
                    *menu = event.xmap.window;
            } else {
                mapped->push_back(event.xmap.window);
            }
        }
    }
}

static std::string number(int value) { return std::to_string(value); }

static Run runOne(Display *display, const std::vector<std::string> &command, bool pickTrackball)
{
    Run run;
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    xdotool({"mousemove", "1270", "1010"}, false);  // out of every window

    double start = 0;
    pid_t pid = startQuiet(command, &start);
    if (pid < 0)
        return run;

    std::vector<Window> mapped;
    Window window = 0;
    Shot shown;
    bool ended = false;
    int status = 0;
    rusage usage = {};
    // The first picture, then one at the size the window keeps.
    while (now() - start < START_TIMEOUT && !ended) {
        collectMapped(display, &mapped, nullptr);
        for (Window w : mapped) {
            Shot shot = takeShot(display, w);
            if (shot.ok && shot.lit) {
                window = w;
                shown = shot;
            }
        }
        if (window) {
            run.firstFrame = now() - start;
            break;
        }
        ended = wait4(pid, &status, WNOHANG, &usage) == pid;
        usleep(3000);
    }
    if (window) {
        // A resize soon after the first picture: the full-size frame is the
        // first picture drawn at the new size.
        double seen = now();
        while (now() - seen < 0.5) {
            Shot shot = takeShot(display, window);
            if (shot.ok && (shot.width != shown.width || shot.height != shown.height)) {
                Shot resized = shot;
                while (now() - start < START_TIMEOUT) {
                    shot = takeShot(display, window);
                    if (shot.ok && shot.lit && shot.hash != resized.hash)
                        break;
                    usleep(3000);
                }
                shown = shot;
                run.firstFrame = now() - start;
                seen = now();
            }
            usleep(10000);
        }
    }
    if (window) {
        run.width = shown.width;
        run.height = shown.height;
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display, window, root, 0, 0, &rootX, &rootY, &child);
        int cx = rootX + shown.width / 2, cy = rootY + shown.height / 2;
        // The picture as first shown: a repaint of it (under the menu just
        // closed) is no turn.
        Shot unturned = steadyShot(display, window);
        if (pickTrackball) {
            // The menu opens under the pointer and stays open when the button
            // is let go; "Spin..." is its second entry, "Trackball" the first
            // of the submenu beside it, picked with a click.
            Window menu = 0;
            collectMapped(display, &mapped, &menu);
            double asked = now();
            xdotool({"mousemove", number(cx - 150), number(cy - 150), "mousedown", "3"}, false);
            while (!menu && now() - asked < TURN_TIMEOUT) {
                collectMapped(display, &mapped, &menu);
                usleep(2000);
            }
            run.menuOpen = now() - asked;
            xdotool({"mouseup", "3", "mousemove", number(cx - 100), number(cy - 150 + 38), "sleep",
                     "0.3", "mousemove", number(cx + 40), number(cy - 150 + 38), "sleep", "0.2",
                     "click", "1"},
                    false);
            usleep(100000);
        }
        // The picture the drag starts from: the same for 0.3 s (the menu's
        // leaving has been redrawn).
        Shot before = steadyShot(display, window);
        double since = now(), waiting = now();
        while (now() - since < 0.3 && now() - waiting < TURN_TIMEOUT) {
            Shot shot = steadyShot(display, window);
            if (shot.ok && shot.hash != before.hash) {
                before = shot;
                since = now();
            }
            usleep(10000);
        }
        // The drag: a press in the middle, then a circle for DRAG_SECONDS
        // and more, a step every 20 ms.
        std::vector<std::string> words = {"mousemove", number(cx), number(cy), "mousedown", "1"};
        int steps = static_cast<int>((DRAG_SECONDS + 2) / 0.02);
        for (int i = 1; i <= steps; i++) {
            double a = 2 * M_PI * i / 100;
            words.insert(words.end(),
                         {"mousemove", number(cx + static_cast<int>(80 * sin(a))),
                          number(cy - 80 + static_cast<int>(80 * cos(a))), "sleep", "0.02"});
        }
        double pressed = now();
        pid_t mouse = xdotool(words, true);
        unsigned long last = before.hash;
        std::vector<double> changes;
        while (now() - pressed < TURN_TIMEOUT) {
            Shot shot = steadyShot(display, window);
            if (shot.ok && shot.hash != last &&
                (run.firstTurn >= 0 || shot.hash != unturned.hash)) {
                double t = now();
                last = shot.hash;
                if (run.firstTurn < 0)
                    run.firstTurn = t - pressed;
                changes.push_back(t);
                if (t - changes.front() > DRAG_SECONDS)
                    break;
            }
            if (waitpid(mouse, nullptr, WNOHANG) == mouse)
                mouse = 0;
            if (!mouse && run.firstTurn >= 0)
                break;
            usleep(2000);
        }
        std::vector<double> gaps;
        for (size_t i = 1; i < changes.size(); i++)
            gaps.push_back(changes[i] - changes[i - 1]);
        run.frame = median(gaps, -1.0);
        run.residentMB = std::max(0L, procStatusField(pid, "VmRSS")) / 1024.0;
        if (mouse) {
            kill(mouse, SIGKILL);
            waitpid(mouse, nullptr, 0);
        }
        xdotool({"mouseup", "1"}, false);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    XSelectInput(display, root, NoEventMask);
    XSync(display, True);
    run.peakMB = usage.ru_maxrss / 1024.0;
    return run;
}

struct Viewer {
    const char *name;
    std::vector<std::string> command;
    bool pickTrackball;
    std::vector<Run> runs;
};

static double pick(const std::vector<Run> &runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run &r : runs)
        if (r.*field >= 0)
            values.push_back(r.*field);
    return median(values, -1.0);
}

static void runSize(Display *display, int n, const std::string &dir)
{
    std::string off = dir + "/surface" + std::to_string(n) + ".off";
    writeSurfaceOFF(off.c_str(), n);
    printf("\n%d x %d surface from one OFF file: %ld triangles\n", n, n, 2L * (n - 1) * (n - 1));
    fflush(stdout);
    std::vector<Viewer> viewers = {
        {"quorvex", {QX_QUORVEX, "-qxinoff", off}, true, {}},
        {"quorvex +qxs", {QX_QUORVEX, "+qxs", "-qxinoff", off}, true, {}},
        {"ctmviewer", {"/usr/bin/ctmviewer", off}, false, {}},
        {"f3d", {"/usr/bin/f3d", "--resolution=400,400", off}, false, {}},
    };
    for (int round = 0; round < rounds; round++)
        for (Viewer &v : viewers) {
            if (access(v.command[0].c_str(), X_OK) != 0)
                continue;
            v.runs.push_back(runOne(display, v.command, v.pickTrackball));
        }
    unlink(off.c_str());

    printf("%-14s %9s %11s %8s %8s %10s %9s %9s\n", "(medians)", "window", "full frame", "menu",
           "1st turn", "frame (s)", "RSS (MB)", "peak (MB)");
    for (const Viewer &v : viewers) {
        if (v.runs.empty()) {
            printf("%-14s not installed\n", v.name);
            continue;
        }
        char size[32];
        snprintf(size, sizeof size, "%dx%d", v.runs[0].width, v.runs[0].height);
        // -1: not measured (no menu to open, no turn, or too few frames).
        double menu = pick(v.runs, &Run::menuOpen), turn = pick(v.runs, &Run::firstTurn);
        double frame = pick(v.runs, &Run::frame);
        printf("%-14s %9s %11.2f %8.2f %8.2f %10.3f %9.0f %9.0f\n", v.name, size,
               pick(v.runs, &Run::firstFrame), menu, turn, frame, pick(v.runs, &Run::residentMB),
               pick(v.runs, &Run::peakMB));
    }
    const Viewer *q = &viewers[0], *ctm = &viewers[2], *f3d = &viewers[3];
    if (!ctm->runs.empty() && !f3d->runs.empty()) {
        printf("quorvex against the targets: full frame %.2f of ctmviewer's (at most 0.6), "
               "first turn %.2f of f3d's (at most 0.8), frame %.2f of ctmviewer's (at most "
               "1.0), peak %.2f of ctmviewer's (at most 1.0)\n",
               pick(q->runs, &Run::firstFrame) / pick(ctm->runs, &Run::firstFrame),
               pick(q->runs, &Run::firstTurn) / pick(f3d->runs, &Run::firstTurn),
               pick(q->runs, &Run::frame) / pick(ctm->runs, &Run::frame),
               pick(q->runs, &Run::peakMB) / pick(ctm->runs, &Run::peakMB));
    }
    fflush(stdout);
}

int main(int argc, char **argv)
{
    std::vector<int> sizes;
    if (!readRoundsAndSizes(argc, argv, "first_turn", &rounds, &sizes))
        return 1;
    if (access("/usr/bin/ctmviewer", X_OK) != 0 || access("/usr/bin/f3d", X_OK) != 0) {
        printf("ctmviewer or f3d missing: installing them\n");
        fflush(stdout);
        if (system("sh '" QX_SOURCE_DIR "/scripts/install-bench-deps.sh'") != 0)
            printf("could not install the peers: their rows stay empty\n");
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "first_turn: no X display (run under xvfb-run)\n");
        return 1;
    }
    watchOnBlackRoot(display);
    const std::string dir = makeScratchDir("qx_first_turn_");
    if (dir.empty()) {
        perror("mkdtemp");
        return 1;
    }
    printf("first turn: full-size first frame, first turn of a drag started right after it, "
           "frame time over a %.0f s drag, memory; %d rounds, in turn\n",
           DRAG_SECONDS, rounds);
    for (int n : sizes)
        runSize(display, n, dir);
    removeScratch(dir);
    XCloseDisplay(display);
    return 0;
}
