// Serving the kernel from the event loop: the request poll, the dispatch of a
// call packet through the installed-function table and the refusal of the
// front-end role.
#include <GL/glut.h>
#include <stdlib.h>

#include "link/link.h"
#include "link/link_internal.h"
#include "viewer/viewer_state.h"

int refuseFrontEndRole(MLINK link)
{
    // EvaluatePacket[Module[{me = $ParentLink},
    //   $ParentLink = <the resume packet's link>;
    //   Message[MessageName[$ParentLink, "notfe"], me]; me]]
    MLPutFunction(link, "EvaluatePacket", 1);
    MLPutFunction(link, "Module", 2);
    MLPutFunction(link, "List", 1);
    MLPutFunction(link, "Set", 2);
    MLPutSymbol(link, "me");
    MLPutSymbol(link, "$ParentLink");
    MLPutFunction(link, "CompoundExpression", 3);
    MLPutFunction(link, "Set", 2);
    MLPutSymbol(link, "$ParentLink");
    MLTransferExpression(link, link);
    MLPutFunction(link, "Message", 2);
    MLPutFunction(link, "MessageName", 2);
    MLPutSymbol(link, "$ParentLink");
    MLPutString(link, "notfe");
    MLPutSymbol(link, "me");
    MLPutSymbol(link, "me");
    MLEndPacket(link);

    for (;;) {
        int kind = MLNextPacket(link);
        if (kind == ILLEGALPKT || kind == SUSPENDPKT)
            break;
        MLNewPacket(link);
    }
    MLNewPacket(link);
    return MLError(link) == MLEOK;
}

int dispatchCallPacket(MLINK link, const FuncEntry *table, int count)
{
    int answered = 0;
    int index;
    long nargs;
    if (MLGetInteger(link, &index) && index >= 0 && index < count &&
        MLCheckFunction(link, "List", &nargs) &&
        (table[index].manual ? nargs >= table[index].nargs : nargs == table[index].nargs)) {
        currentLink = link;
#ifdef QX_PLANTED_LEAKS
        // Test-only build (tests/leaks.cmake): a block nothing frees, made on
        // the way into each request's handler, inside the toolkit's idle
        // callback, where the sanitized build's leak check must still see it.
        [[maybe_unused]] static void *volatile planted;
        planted = malloc(4242);
        planted = nullptr;
#endif
        answered = table[index].trampoline(link);
    }
    // A call that cannot be taken gets $Failed as long as the link lives.
    if (!answered)
        answered = MLClearError(link) && MLPutSymbol(link, "$Failed");
    // An abort of this call is spent once its answer is complete: the kernel
    // may send its next call, and abort that, as soon as it has the answer.
    linkAbort = 0;
    return answered && MLEndPacket(link) && MLNewPacket(link);
}

int doCallPacket(MLINK link) { return dispatchCallPacket(link, funcTable, FUNC_TABLE_SIZE); }

// An abort concerns the call it follows. One found while nothing waits on
// the link came before the next call was sent and is forgotten; once a call
// packet waits, an abort aborts that call, also when it arrived before the
// packet head was read or while the call before was still being finished.
// So the flag is not cleared at the packet head nor blindly after a served
// packet, but whenever the poll finds nothing waiting.
static void forgetStaleAbort(MLINK link)
{
    if (!linkAbort || MLReady(link))
        return;
    linkAbort = 0;
    // A call and its abort may both have arrived since the test.
    if (MLReady(link))
        linkAbort = 1;
}

int answerPendingRequests(MLINK *linkPointer)
{
    MLINK link = *linkPointer;
    if (!link)
        return 0;
    if (linkDone) {
        // Nothing is served after a terminate message. What still arrives is
        // passed over unanswered: the link reports its end only once all it
        // received has been read, and the end has to be noticed.
        while (MLError(link) == MLEOK && MLReady(link)) {
            if (MLNextPacket(link) == ILLEGALPKT)
                break;
            MLNewPacket(link);
        }
        return MLError(link) == MLEOK;
    }
    forgetStaleAbort(link);
    while (!linkDone && MLReady(link)) {
        inCall = 1;
        int kind = MLNextPacket(link);
        if (kind == RESUMEPKT) {
            if (!refuseFrontEndRole(link))
                return 0;
            shutdownMathLink();
            exit(linkDone ? 0 : 1);  // the exit handler keeps the link-mode status
        }
        if (mainWindow > 0) {
            glutSetWindow(mainWindow);
            glutPopWindow();
            glutPostRedisplay();
            glFinish();
        }
        if (kind != CALLPKT)
            return 0;
        if (!doCallPacket(link))
            return 0;
        MLFlush(link);
        inCall = 0;
        forgetStaleAbort(link);
    }
    // A library that does not count a dead link as waiting input still
    // reports it here.
    return MLError(link) == MLEOK;
}
