// What our MathLink layer offers beyond mathlink.h: launching a program
// and links over given descriptors, a time limit on reads, and the token
// stream at a lower level (peeking, end marks, raw bytes, 64-bit integers).
// Used by the kernel peer of the tests; the program itself needs only
// mathlink.h. Nothing here bears a name of the developer kit.
#pragma once

#include <sys/types.h>

#include <mathlink.h>

// Bounds on what the peer may send: counts, lengths and the nesting of
// functions inside one expression. A breach kills the link (MLEOVFL). What
// we write is bounded only by the kit's int counts, as a kit's link is: the
// picture of a big window goes out as one real list. The bound on a real
// list still lets in the picture of an 8K screen (7680 x 4320 x 3 values).
enum {
    ML_MAX_ARGS = 1 << 24,    // arguments of one function
    ML_MAX_STRING = 1 << 26,  // bytes of one string or symbol
    ML_MAX_REALS = 1 << 27,   // reals of one real list
    ML_MAX_DEPTH = 1024
};

// MLError of a read that gave up after the time limit (mlSetTimeout); the
// kit has no code of its own for it.
enum { ML_ETIMEOUT = 1001 };

// Starts argv[0] (found through PATH with execvp, never a shell) with its
// standard input and output as the link's pipes. Null on failure.
MLINK mlLaunch(MLENV env, char *const argv[], pid_t *pid, int *errp);
// A link over file descriptors we already have (a socket pair, say); the
// link owns and closes them.
MLINK mlOpenFds(MLENV env, int inFd, int outFd, int *errp);
// From now on, a read that waits this many milliseconds for data from the
// peer gives up with ML_ETIMEOUT (0: wait for ever). MLClearError clears it.
void mlSetTimeout(MLINK link, int milliseconds);
// From now on, a get that does not match the next item kills the link, as a
// library may leave a link unusable after a failed get: for tests that a
// reader never leans on one.
void mlKillOnFailedGet(MLINK link);
// What comes next, without consuming it, including an end-of-packet mark:
// ML_NEXT_END, an MLTK* type, or MLTKERROR (error set: dead, timed out).
enum { ML_NEXT_END = 100 };
int mlPeekNext(MLINK link);
// Consumes an end-of-packet mark; 0 when the next item is something else.
int mlGetEnd(MLINK link);
// The next string or symbol as it travels, its characters in UTF-8 without
// escapes (malloc'd, NUL-terminated); the puts take the same form.
int mlGetRawString(MLINK link, char **bytes, int *length);
int mlGetRawSymbol(MLINK link, char **name);
int mlPutRawString(MLINK link, const char *bytes, int length);
int mlPutInteger64(MLINK link, long long value);
int mlGetInteger64(MLINK link, long long *value);
// Packet kind of a head name (CALLPKT for "CallPacket"), ILLEGALPKT if none.
int mlPacketKind(const char *head);
