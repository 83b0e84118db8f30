// Every installed request with arbitrary arguments, served by the program's
// own dispatcher with the real scene, viewer and writers behind it. The input
// is one byte choosing the table entry (modulo the table size), then the
// arguments as expression text; the call is written with the link layer's
// own writer over a socket pair. After each call the scene's invariants hold
// and nothing in the view, the lights or the scene is infinite or NaN.
//
// File requests write and read in a private scratch folder, the current
// folder while the call is served: every slash of a string argument becomes
// an underscore, so no name leaves it, and the folder is emptied after each
// call and removed at exit. A reshape request resizes the window at once: the window is put back
// to its size after each call, and the events the window system sends about
// it are dropped (the window is never served events).
// Needs an X display (run under xvfb-run).
#include <GL/glut.h>
#include <GL/glx.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <link.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench/fuzz/fuzz_common.h"
#include "bench/fuzz/fuzz_link.h"
#include "bench/fuzz/fuzz_window.h"
#include "link/link_internal.h"
#include "platform/mathlink/ml_expr.h"
#include "viewer/viewer.h"

enum { WINDOW_WIDTH = 64, WINDOW_HEIGHT = 48 };

static MLENV env;
static char scratch[] = "/dev/shm/qx_fuzz_requests_XXXXXX";
static int startDir = -1;  // the fuzzer's own folder, for its corpus and artifacts

extern "C" const char *__lsan_default_options() { return "suppressions=" QX_LSAN_SUPPRESSIONS; }

static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// The scratch folder and what a call left in it; links are not followed.
static void removeScratch() { nftw(scratch, removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzOpenWindow("fuzz_requests", WINDOW_WIDTH, WINDOW_HEIGHT);
    glutDisplayFunc(displayScene);
    onReshape(WINDOW_WIDTH, WINDOW_HEIGHT);
    env = MLInitialize(nullptr);
    startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (startDir < 0 || !mkdtemp(scratch))
        abort();
    atexit(removeScratch);
    return 0;
}

static void confineStrings(MLExpr *e)
{
    if (e->type == MLTKSTR)
        for (int i = 0; i < e->length; i++)
            if (e->text[i] == '/')
                e->text[i] = '_';
    for (int i = 0; i < e->nargs; i++)
        if (e->args[i])
            confineStrings(e->args[i]);
}

// Empties the scratch folder (the current folder), folders a call made in it
// too.
static void emptyScratch()
{
    DIR *d = opendir(".");
    if (!d)
        abort();
    while (struct dirent *entry = readdir(d))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..") &&
            unlink(entry->d_name) != 0 && (errno == EISDIR || errno == EPERM))
            nftw(entry->d_name, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    closedir(d);
}

static int finite3(const Vec3 &v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

// Nothing a request may set is infinite or NaN.
static void checkFiniteState()
{
    fuzzCheck(finite3(ViewPoint) && finite3(ViewVertical) && finite3(BoxRatios));
    fuzzCheck(finite3(AmbientLight) && isfinite(zoomFactor) && finite3(zoomTranslation));
    fuzzCheck(finite3(spinAxis) && isfinite(spinAngle) && isfinite(spinStep));
    fuzzCheck(isfinite(lineTubeSize) && isfinite(pointSphereSize) && isfinite(tubeAngleCos));
    fuzzCheck(lightCount >= 0 && lightCount <= MAX_LIGHTS);
    for (int i = 0; i < lightCount; i++)
        fuzzCheck(finite3(lightPosition[i]) && finite3(lightColor[i]));
    for (int i = 0; i < pointCount; i++)
        fuzzCheck(finite3(PointPool[i]));
    for (const Mesh *m = meshList; m; m = m->next)
        for (int i = 0; i < m->vertexCount; i++)
            fuzzCheck(finite3(m->vertices[i]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int entry = data[0] % FUNC_TABLE_SIZE;
    char *text = static_cast<char *>(malloc(size + 2));
    text[0] = '{';
    memcpy(text + 1, data + 1, size - 1);
    text[size] = '}';
    text[size + 1] = 0;
    MLExpr *args = mlParseExpr(text, nullptr);
    free(text);
    if (!args)
        return 0;
    confineStrings(args);

    MLINK writer, reader;
    fuzzOpenLinkPair(env, &writer, &reader);
    MLPutFunction(writer, "CallPacket", 2);
    MLPutInteger(writer, entry);
    mlPutExpr(writer, args);
    MLEndPacket(writer);
    mlExprFree(args);

    if (chdir(scratch) != 0)
        abort();
    glutSetWindow(mainWindow);
    inCall = 1;
    if (MLNextPacket(reader) == CALLPKT)
        dispatchCallPacket(reader, funcTable, FUNC_TABLE_SIZE);
    inCall = 0;
    fuzzCheckScene();
    checkFiniteState();
    int width, height;
    mainWindowPictureSize(&width, &height);
    if (width != WINDOW_WIDTH || height != WINDOW_HEIGHT) {
        askMainWindowSize(WINDOW_WIDTH, WINDOW_HEIGHT);
        mainWindowPictureSize(&width, &height);
    }
    XSync(glXGetCurrentDisplay(), True);

    MLClose(writer);
    MLClose(reader);
    emptyScratch();
    if (fchdir(startDir) != 0)
        abort();
    fuzzResetScene();
    zoomFactor = 1;
    zoomTranslation = {0, 0, 0};
    return 0;
}
