// Shared by the harnesses that serve calls: a link to the program's own
// dispatcher, a writer and a reader over a socket pair.
#pragma once

#include <stdlib.h>
#include <sys/socket.h>

#include "platform/mathlink/mathlink.h"
#include "platform/mathlink/ml_extra.h"

// Opens both ends; the reader gives up after 5 s without a byte, so that a
// call that waits for more than the writer sent ends the run, not the fuzzer.
static inline void fuzzOpenLinkPair(MLENV env, MLINK *writer, MLINK *reader)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    int err;
    *writer = mlOpenFds(env, fds[0], fds[0], &err);
    *reader = mlOpenFds(env, fds[1], fds[1], &err);
    if (!*writer || !*reader)
        abort();
    mlSetTimeout(*reader, 5000);
}
