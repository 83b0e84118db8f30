// The link state, the set-up of the link at start-up and its release at the
// end, and the message handler.
#include <stddef.h>

#include "link/link.h"
#include "link/link_internal.h"
#include "viewer/viewer.h"

int linkInstalled = 0;
volatile int linkDone = 0;
volatile int linkAbort = 0;

MLENV linkEnvironment = nullptr;
MLMessageHandlerObject linkMessageHandler = MLMessageHandlerObject();
MLINK mainLink = nullptr;
MLINK currentLink = nullptr;
int inCall = 0;

// The link library may call this from its reader thread or a signal handler
// at any moment: it only stores flags.
void onLinkMessage(MLINK, KitMessageArg message, KitMessageArg)
{
    switch (message) {
    case MLTerminateMessage:
        linkDone = 1;
        linkAbort = 1;
        break;
    case MLInterruptMessage:
    case MLAbortMessage:
        linkAbort = 1;
        break;
    default:
        break;
    }
}

void shutdownMathLink()
{
    if (mainLink) {
        MLINK link = mainLink;
        mainLink = nullptr;
        currentLink = nullptr;
        MLClose(link);
    }
    if (linkEnvironment) {
        MLENV env = linkEnvironment;
        linkEnvironment = nullptr;
        linkMessageHandler = MLMessageHandlerObject();  // belongs to the environment
        MLDeinitialize(env);
    }
}

int startMathLink(int argc, char **argv)
{
    linkEnvironment = MLInitialize(nullptr);
    if (!linkEnvironment)
        return 0;
    linkMessageHandler = MLCreateMessageHandler(linkEnvironment, onLinkMessage, nullptr);

    KitInt error = MLEOK;
    mainLink = MLOpenArgv(linkEnvironment, argv, argv + argc, &error);
    if (!mainLink) {
        MLAlert(linkEnvironment, MLErrorString(linkEnvironment, error));
        shutdownMathLink();
        return 0;
    }
    if (linkMessageHandler != MLMessageHandlerObject())
        MLSetMessageHandler(mainLink, linkMessageHandler);

    if (!installFunctions(mainLink)) {
        shutdownMathLink();
        return 0;
    }
    linkInstalled = 1;
    idlePollHook = servePendingRequests;
    return 1;
}

int servePendingRequests()
{
    // The poll's pace follows the calls: it is told whether one came.
    int waiting = mainLink && MLReady(mainLink);
    if (!answerPendingRequests(&mainLink))
        return LINK_POLL_ENDED;
    return waiting ? LINK_POLL_SERVED : LINK_POLL_QUIET;
}
