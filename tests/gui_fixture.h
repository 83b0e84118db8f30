// Shared by the tests that drive the real program's windows with real X
// events: a private X server, the program started in a temporary directory,
// xdotool, and the popup menu of the main window.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scratch.h"

// After gtest: Xlib's macros would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Menu geometry of the toolkit: entries 25 pixels high inside a 2-pixel
// border, the menu's corner at the pointer.
const int MENU_BORDER = 2;
const int MENU_ENTRY = 25;

inline std::string runOutput(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline void pause(double seconds)
{
    timespec ts = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
    nanosleep(&ts, nullptr);
}

inline int ignoreXError(Display *, XErrorEvent *)
{
    return 0;  // reported as a failed read, not by ending the test program
}

// A window's picture, rows from the top, three bytes a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Mean of each channel over the square of half-size h around the centre.
    void centreMean(int h, double mean[3]) const
    {
        mean[0] = mean[1] = mean[2] = -1;
        if (width < 2 * h || height < 2 * h)
            return;  // no picture
        mean[0] = mean[1] = mean[2] = 0;
        int n = 0;
        for (int y = height / 2 - h; y < height / 2 + h; y++)
            for (int x = width / 2 - h; x < width / 2 + h; x++, n++)
                for (int c = 0; c < 3; c++)
                    mean[c] += rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
        for (int c = 0; c < 3; c++)
            mean[c] /= n;
    }
};

class GuiTest : public ::testing::Test {
protected:
    pid_t server = -1, program = -1;
    std::string display, dir, outPath;
    Display *xdisplay = nullptr;  // opened by the first window read

    void SetUp() override
    {
        dir = makeScratchDir("qxgui");
        ASSERT_FALSE(dir.empty());
        outPath = dir + "/stdout.txt";
        // A private X server: no other test's windows or pointer moves. The
        // server tells through the pipe when it is ready; a display number
        // already taken makes it exit, and the next one is tried. No reset:
        // a server that resets when its last client leaves (xdotool's probe)
        // refuses whoever connects during the reset, the program included.
        for (int attempt = 0; attempt < 20 && display.empty(); attempt++) {
            int number = 300 + (getpid() * 7 + attempt * 13) % 600;
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            pid_t pid = fork();
            if (pid == 0) {
                // Should the test die, the server goes too, removing its
                // socket and lock file in /tmp.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                close(fds[0]);
                dup2(fds[1], 3);
                int log = open((dir + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(log, 2);
                std::string name = ":" + std::to_string(number);
                execlp("Xvfb", "Xvfb", name.c_str(), "-displayfd", "3", "-screen", "0",
                       "1280x1024x24", "-nolisten", "tcp", "-noreset", (char *)nullptr);
                _exit(127);
            }
            close(fds[1]);
            // The server writes the number and a newline, maybe in two
            // writes: read up to the newline before closing, or the second
            // write fails and takes the server down.
            char text[32] = {0};
            ssize_t got = 0;
            while (got < (ssize_t)sizeof text - 1 && !strchr(text, '\n')) {
                ssize_t n = read(fds[0], text + got, sizeof text - 1 - got);
                if (n <= 0)
                    break;
                got += n;
            }
            close(fds[0]);
            // A display whose socket another server (in another file-system
            // namespace) already holds is not ours, even if this one starts.
            std::ifstream logFile(dir + "/xvfb.log");
            std::stringstream log;
            log << logFile.rdbuf();
            if (got > 0 && strchr(text, '\n') && log.str().find("failed") == std::string::npos &&
                log.str().find("already running") == std::string::npos) {
                server = pid;
                display = ":" + std::to_string(number);
            } else {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        ASSERT_FALSE(display.empty()) << "no X server";
        // Ready means a client gets through.
        bool reachable = false;
        for (int i = 0; i < 50 && !reachable; i++) {
            reachable = x("getmouselocation").find("x:") != std::string::npos;
            if (!reachable)
                pause(0.1);
        }
        ASSERT_TRUE(reachable) << "X server " << display << " does not answer: "
                               << runOutput("cat '" + dir + "/xvfb.log'; DISPLAY=" + display +
                                            " xdotool getmouselocation 2>&1");
    }

    void TearDown() override
    {
        if (xdisplay)
            XCloseDisplay(xdisplay);
        if (program > 0) {
            kill(program, SIGTERM);
            waitpid(program, nullptr, 0);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        EXPECT_TRUE(removeScratch(dir)) << dir;
    }

    std::string x(const std::string &args)
    {
        return runOutput("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null");
    }

    void startProgram(std::vector<std::string> args)
    {
        program = fork();
        if (program == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            FILE *out = fopen(outPath.c_str(), "w");
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
            setenv("DISPLAY", display.c_str(), 1);
            std::vector<char *> argv;
            argv.push_back((char *)QX_PROGRAM);
            for (std::string &a : args)
                argv.push_back((char *)a.c_str());
            argv.push_back(nullptr);
            execv(QX_PROGRAM, argv.data());
            _exit(127);
        }
        ASSERT_GT(program, 0);
    }

    // The first window of exactly this title, looked for during up to tries
    // tenths of a second; hidden ones too when not onlyVisible. Empty when
    // there is none.
    std::string windowNamed(const std::string &title, bool onlyVisible = true, int tries = 100)
    {
        std::string search = onlyVisible ? "search --onlyvisible --name '^" : "search --name '^";
        for (int i = 0; i < tries; i++) {
            std::string id = x(search + title + "$'");
            if (!id.empty())
                return id.substr(0, id.find('\n'));
            if (i + 1 < tries)
                pause(0.1);
        }
        return "";
    }

    std::string mainWindowId() { return windowNamed("Quorvex"); }

    // Whether the window is shown, as xwininfo tells its map state.
    bool viewable(const std::string &id)
    {
        std::string info = runOutput("DISPLAY=" + display + " xwininfo -id " + id + " 2>&1");
        return info.find("Map State: IsViewable") != std::string::npos;
    }

    // Whether the window is shown, once the program has had time to serve
    // the events sent (a loaded machine may keep it busy for a while).
    bool mapped(const std::string &id, bool expected)
    {
        for (int i = 0; i < 100 && viewable(id) != expected; i++)
            pause(0.1);
        return viewable(id);
    }

    // One read of a window's picture; false when it cannot be read. Without
    // a window manager the toolkit puts the window at (-1, -1): its first row
    // and column lie off the screen, which the server cannot read, so the
    // picture leaves them out.
    bool readWindow(const std::string &id, Picture *picture)
    {
        if (!xdisplay) {
            xdisplay = XOpenDisplay(display.c_str());
            XSetErrorHandler(ignoreXError);  // a failed read is tried again
        }
        if (!xdisplay)
            return false;
        Window window = static_cast<Window>(strtoul(id.c_str(), nullptr, 10));
        XWindowAttributes a;
        if (!XGetWindowAttributes(xdisplay, window, &a))
            return false;
        int width = a.width - 1, height = a.height - 1;
        XImage *image = XGetImage(xdisplay, window, 1, 1, width, height, AllPlanes, ZPixmap);
        if (!image)
            return false;
        picture->width = width;
        picture->height = height;
        picture->rgb.assign(static_cast<size_t>(width) * height * 3, 0);
        int rs = __builtin_ctzl(image->red_mask), gs = __builtin_ctzl(image->green_mask),
            bs = __builtin_ctzl(image->blue_mask);
        for (int y = 0; y < height; y++)
            for (int x0 = 0; x0 < width; x0++) {
                unsigned long v = XGetPixel(image, x0, y);
                unsigned char *q = &picture->rgb[(static_cast<size_t>(y) * width + x0) * 3];
                q[0] = static_cast<unsigned char>((v & image->red_mask) >> rs);
                q[1] = static_cast<unsigned char>((v & image->green_mask) >> gs);
                q[2] = static_cast<unsigned char>((v & image->blue_mask) >> bs);
            }
        XDestroyImage(image);
        return true;
    }

    // Visible menu windows, in stacking order.
    std::vector<std::string> visibleMenus()
    {
        std::vector<std::string> ids;
        std::istringstream in(x("search --onlyvisible --name 'freeglut menu'"));
        std::string id;
        while (in >> id)
            ids.push_back(id);
        return ids;
    }

    void windowGeometry(const std::string &id, int *x0, int *y0)
    {
        std::string g = x("getwindowgeometry --shell " + id);
        const char *p = strstr(g.c_str(), "X=");
        const char *q = strstr(g.c_str(), "Y=");
        *x0 = p ? atoi(p + 2) : 0;
        *y0 = q ? atoi(q + 2) : 0;
    }

    // Opens the popup menu in the main window and releases the button over
    // the main menu's entry of the given index. (Submenus do not take a
    // release from synthetic pointer moves; their handlers are driven
    // in-process by the window test.)
    void pick(int entry)
    {
        std::string win = mainWindowId();
        ASSERT_FALSE(win.empty());
        x("mousemove --window " + win + " 100 100");
        pause(0.2);
        x("mousedown 3");
        std::vector<std::string> menus;
        // Up to ten seconds: a sanitized program on a busy machine is slow to
        // map its menu.
        for (int i = 0; i < 100 && menus.empty(); i++) {
            pause(0.1);
            menus = visibleMenus();
        }
        ASSERT_EQ(menus.size(), 1u);
        int mx = 0, my = 0;
        windowGeometry(menus[0], &mx, &my);
        int ey = my + MENU_BORDER + entry * MENU_ENTRY + MENU_ENTRY / 2;
        x("mousemove " + std::to_string(mx + 20) + " " + std::to_string(ey));
        pause(0.4);
        x("mouseup 3");
        pause(0.5);
    }

    std::string output()
    {
        std::ifstream in(outPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};
