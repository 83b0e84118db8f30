// Shared by the request tests: the real program under the kernel peer, calls
// written as Mathematica text with their answers as text, tables of calls,
// the numbers of an answer, and the scene fixtures the calls send.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/pictures_support.h"
#include "tests/qxpeer.h"

enum { ANSWER_TIMEOUT_MS = 60000 };

struct Program {
    QxPeer *peer = nullptr;
    // The command the program is started under (setpriv and its options, to
    // run it as another user); none by default.
    std::vector<std::string> runAs;

    // Starts the program and takes its installation. A program that cannot
    // reach the X server (busy while many tests start at once) is started
    // again, a few times.
    bool start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = runAs;
        args.insert(args.end(), {QX_PROGRAM, "-mathlink"});
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::string why;
        for (int attempt = 0; attempt < 3; attempt++) {
            if (attempt)
                usleep(300 * 1000);
            stop();
            peer = qxPeerLaunch(argv.data());
            char *error = nullptr;
            if (peer && qxPeerInstall(peer, ANSWER_TIMEOUT_MS, &error)) {
                free(error);
                return true;
            }
            why = error ? error : "cannot launch";
            free(error);
        }
        ADD_FAILURE() << "installation failed: " << why;
        return false;
    }

    void stop()
    {
        if (peer) {
            qxPeerCloseLink(peer);
            qxPeerWait(peer, 10000);
            qxPeerFree(peer);
        }
        peer = nullptr;
    }

    // The answer to one call, one line per expression, without the last
    // line feed.
    std::string call(const std::string &line)
    {
        char *text = qxPeerCall(peer, line.c_str(), ANSWER_TIMEOUT_MS);
        std::string s = text ? text : "<none>";
        free(text);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }

    ~Program() { stop(); }
};

// Resizes the main window and waits until the program has taken the new
// size (the window system answers between the program's polls). Returns the
// answer of the first call: the size before.
static inline std::string resizeWindow(Program &program, int width, int height)
{
    std::string call =
        "QxReshapeWindow[" + std::to_string(width) + ", " + std::to_string(height) + "]";
    std::string want = "{" + std::to_string(width) + ", " + std::to_string(height) + "}";
    std::string before = program.call(call);
    for (int i = 0; i < 200 && program.call(call) != want; i++)
        usleep(20 * 1000);
    usleep(100 * 1000);  // the reshape callback runs in the same pass
    return before;
}

// Draws one window picture and drops it: the first frame drawn after the
// display list is rebuilt may still carry drawing state from before the
// rebuild, so pictures that are compared are taken after it.
static inline void settleFrame(Program &program) { program.call("QxGetRasterImage[]"); }

// A call and the answer it must get.
struct Exchange {
    std::string call;
    std::string answer;
};

static inline void expectExchanges(Program &program, const std::vector<Exchange> &table)
{
    for (const Exchange &e : table)
        EXPECT_EQ(program.call(e.call), e.answer) << e.call;
}

static inline void expectNear(const std::vector<double> &got, const std::vector<double> &want,
                              double tolerance, const std::string &what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " value " << i;
}

// The argument block of QxPutGraphics3D around a list of primitives (a new
// scene, the default view point, one red light at (1, 0, 1)).
static inline std::string show3D(const std::string &primitives, int grayBackground = 0)
{
    return "QxPutGraphics3D[{1, {{-1., -1., -1.}, {1., 1., 1.}}, {1.3, -2.4, 2.}, "
           "{0., 0., 1.}, {1., 0., 1.}, {1., 0., 0.}, {0.25, 0.25, 0.25}, {1., 1., 1.}, "
           "0.01, 0., 30., 1, 12, " +
           std::to_string(grayBackground) + ", " + primitives + "}]";
}

// A mesh of rows x cols grid points at (column, row, 0), with an optional
// flat colour list.
static inline std::string meshPrimitive(int rows, int cols, int colorRows = 0, int colorCols = 0,
                                        const std::string &colors = "{}")
{
    std::string points;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            points += (points.empty() ? "" : ", ") + std::to_string(c) + ".0, " +
                      std::to_string(r) + ".0, 0.";
    return "MeshGraphics3D[" + std::to_string(rows) + ", " + std::to_string(cols) + ", {" + points +
           "}, " + std::to_string(colorRows) + ", " + std::to_string(colorCols) + ", " + colors +
           "]";
}

// A Mathematica string literal of a file name (no quotes or backslashes in
// our scratch names).
static inline std::string mstr(const std::string &s) { return "\"" + s + "\""; }

static inline void writeTextFile(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    ASSERT_EQ(fclose(f), 0);
}

// The standard error stream of this process, and so of the programs it
// starts meanwhile, goes to a file while this lives.
struct CapturedStderr {
    int saved = -1;
    explicit CapturedStderr(const std::string &path)
    {
        fflush(stderr);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        saved = dup(2);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr()
    {
        if (saved >= 0) {
            fflush(stderr);
            dup2(saved, 2);
            close(saved);
        }
    }
};
