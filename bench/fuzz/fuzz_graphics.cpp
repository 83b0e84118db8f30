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
#include <unistd.h>

#include "bench/fuzz/fuzz_common.h"
#include "bench/fuzz/fuzz_link.h"
#include "bench/fuzz/fuzz_window.h"
#include "link/link_internal.h"
#include "platform/mathlink/ml_expr.h"

static MLENV env;

// The leak check at exit reads the suppression file beside this source
// (LSAN_OPTIONS may name another).
extern "C" const char *__lsan_default_options() { return "suppressions=" QX_LSAN_SUPPRESSIONS; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzzOpenWindow("fuzz_graphics", 200, 200);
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

    MLINK writer, reader;
    fuzzOpenLinkPair(env, &writer, &reader);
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
