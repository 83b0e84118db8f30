// Graphics from the link: arbitrary expressions as the argument of entry 1
// (wrong heads, counts, nesting, sizes), written with the link layer's own
// writer over a socket pair and served by the program's own dispatcher into
// the real scene and viewer. The input is the argument as expression text.
// Needs an X display (run under xvfb-run). The GL driver's own blocks left at
// exit are suppressed by lsan.supp; our leaks are still reported.
#include <GL/glut.h>
#include <dlfcn.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench/fuzz/fuzz_common.h"
#include "link/link_internal.h"
#include "platform/mathlink/ml_expr.h"

static MLENV env;

// The leak check at exit reads the suppression file beside this source
// (LSAN_OPTIONS may name another).
extern "C" const char *__lsan_default_options() { return "suppressions=" QX_LSAN_SUPPRESSIONS; }

// Mesa loads its driver (a "*_dri.so") at run time and unloads it when the
// display closes at exit, before the leak check: the blocks the driver keeps
// then show as leaks of an unknown module. Kept loaded, the driver keeps its
// name in the report, where lsan.supp names it.
static int keepDriverLoaded(struct dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name && strstr(info->dlpi_name, "_dri.so"))
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    int n = 1;
    char name[] = "fuzz_graphics";
    char *args[] = {name, nullptr};
    glutInit(&n, args);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(200, 200);
    mainWindow = glutCreateWindow("fuzz");
    dl_iterate_phdr(keepDriverLoaded, nullptr);
    glContextAvailable = 1;
    env = MLInitialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = static_cast<char *>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = 0;
    MLExpr *e = mlParseExpr(text, nullptr);
    free(text);
    if (!e)
        return 0;

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    int err;
    MLINK writer = mlOpenFds(env, fds[0], fds[0], &err);
    MLINK reader = mlOpenFds(env, fds[1], fds[1], &err);
    if (!writer || !reader)
        abort();
    mlSetTimeout(reader, 5000);
    MLPutFunction(writer, "CallPacket", 2);
    MLPutInteger(writer, 1);
    MLPutFunction(writer, "List", 1);
    mlPutExpr(writer, e);
    MLEndPacket(writer);
    mlExprFree(e);

    if (MLNextPacket(reader) == CALLPKT)
        dispatchCallPacket(reader, funcTable, 2);
    fuzzCheckScene();

    MLClose(writer);
    MLClose(reader);
    freeScene();
    return 0;
}
