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
        answered = table[index].trampoline(link);
    }
    // A call that cannot be taken gets $Failed as long as the link lives.
    if (!answered)
        answered = MLClearError(link) && MLPutSymbol(link, "$Failed");
    return answered && MLEndPacket(link) && MLNewPacket(link);
}

int doCallPacket(MLINK link)
{
    return dispatchCallPacket(link, funcTable, FUNC_TABLE_SIZE);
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
    while (!linkDone && MLReady(link)) {
        inCall = 1;
        int kind = MLNextPacket(link);
        linkAbort = 0;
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
        linkAbort = 0;
        inCall = 0;
    }
    return 1;
}
