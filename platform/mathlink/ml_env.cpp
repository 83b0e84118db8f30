// The environment of our MathLink layer: its links and message handlers,
// the delivery of out-of-band messages, and the errors of a link.
#include <stdio.h>
#include <stdlib.h>

#include "platform/mathlink/ml_extra.h"
#include "platform/mathlink/ml_internal.h"

// ---------------------------------------------------------------- environment

MLENV MLInitialize(MLKitInitParameter params)
{
    (void)params;
    return static_cast<MLENV>(calloc(1, sizeof(MLEnvRec)));
}

void MLDeinitialize(MLENV env)
{
    if (!env)
        return;
    while (env->links)
        MLClose(env->links);
    free(env);
}

const char *MLErrorString(MLENV env, long error)
{
    (void)env;
    switch (error) {
    case MLEOK:
        return "ok";
    case MLEDEAD:
        return "the link is closed or broken";
    case MLEPROTOCOL:
        return "the peer does not speak the link protocol";
    case MLEOVFL:
        return "the peer sent a count, length or depth beyond the limits";
    case MLECONNECT:
        return "the link could not be connected";
    case MLEGSEQ:
        return "the next item on the link is not of the type asked for, or the packet has ended";
    case MLEPSEQ:
        return "items put out of sequence";
    case MLEMEM:
        return "out of memory";
    case MLEARGV:
        return "bad link options";
    case MLEBADNAME:
        return "bad link name";
    case MLEINIT:
        return "no link environment";
    case MLEBADPARAM:
        return "bad argument";
    case ML_ETIMEOUT:
        return "timed out waiting for the peer";
    case MLENAMETAKEN:
        return "the link name is taken by a live listener";
    }
    return "unknown link error";
}

long MLAlert(MLENV env, const char *text)
{
    (void)env;
    fprintf(stderr, "%s\n", text ? text : "");
    fflush(stderr);
    return 1;
}

// ---------------------------------------------------------------- messages

// The handler object stands for the function and nothing is allocated: at
// interfaces 3 and 4 it is the function, at 2 the function's address as a
// number. The reference has no way to reach the handler.
#if MLINTERFACE >= 3
static MLMessageHandlerObject handlerObject(MLMessageHandlerType fn) { return fn; }
static MLMessageHandlerType handlerFunction(MLMessageHandlerObject handler) { return handler; }
#else
static_assert(sizeof(MLMessageHandlerObject) >= sizeof(MLMessageHandlerType),
              "a handler object holds the function's address");
static MLMessageHandlerObject handlerObject(MLMessageHandlerType fn)
{
    return reinterpret_cast<MLMessageHandlerObject>(fn);
}
static MLMessageHandlerType handlerFunction(MLMessageHandlerObject handler)
{
    return reinterpret_cast<MLMessageHandlerType>(handler);
}
#endif

MLMessageHandlerObject MLCreateMessageHandler(MLENV env, MLMessageHandlerType fn, void *ref)
{
    (void)ref;
    return env ? handlerObject(fn) : MLMessageHandlerObject();
}

MLMessageHandlerType MLDestroyMessageHandler(MLMessageHandlerObject handler)
{
    return handlerFunction(handler);
}

// Hands every noted message to the handler, each once: whoever empties the
// set delivers what was in it.
static void deliverPending(MLINK link, MLMessageHandlerType handler)
{
    unsigned pending = link->pendingMessages.exchange(0);
    for (int code = 1; code < 32; code++)
        if (pending & (1u << code))
            handler(link, code, 0);
}

// May run in the reader thread or in a signal handler: lock-free only.
void mlDeliverMessage(MLINK link, int code, int arg)
{
    MLMessageHandlerType h = link->handler.load();
    if (h) {
        h(link, code, arg);
        return;
    }
    if (code <= 0 || code >= 32)
        return;
    link->pendingMessages.fetch_or(1u << code);
    // A handler set meanwhile may have looked for pending messages before
    // this one was noted: whoever empties the set delivers it.
    h = link->handler.load();
    if (h)
        deliverPending(link, h);
}

int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler)
{
    if (!link)
        return 0;
    MLMessageHandlerType fn = handlerFunction(handler);
    link->handler.store(fn);
    if (fn)
        deliverPending(link, fn);
    return 1;
}

// ---------------------------------------------------------------- errors

void mlSetError(MLINK link, int error)
{
    if (error == MLEGSEQ && link->killOnFailedGet)
        mlMarkDead(link, error);
    else if (!link->error)
        link->error = error;
}

void mlKillOnFailedGet(MLINK link) { link->killOnFailedGet = 1; }

void mlMarkDead(MLINK link, int error)
{
    link->dead = 1;
    link->error = error;
}

// A link whose transport has ended reports it at once, even while received
// data still wait unread: whoever stopped reading must still learn that the
// peer is gone.
MLKitInt MLError(MLINK link)
{
    if (!link)
        return MLEINIT;
    if (link->error)
        return link->error;
    if (link->dead)
        return MLEDEAD;
    if (!link->threadStarted)
        return MLEOK;
    pthread_mutex_lock(&link->lock);
    int eof = link->eof, breach = link->breach;
    pthread_mutex_unlock(&link->lock);
    if (!eof)
        return MLEOK;
    link->dead = 1;
    return breach ? MLEPROTOCOL : MLEDEAD;
}

int MLClearError(MLINK link)
{
    if (!link || MLError(link) == MLEOK)
        return link != nullptr;
    if (link->dead)
        return 0;
    link->error = MLEOK;
    return 1;
}

const char *MLErrorMessage(MLINK link)
{
    return MLErrorString(link ? link->env : nullptr, MLError(link));
}
