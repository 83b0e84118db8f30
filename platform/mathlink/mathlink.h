// Our own MathLink layer: a small C API with the calls the program makes,
// over our own binary wire protocol (see ml_wire.cpp for the format).
//
// A link is a bidirectional stream of expressions. Expressions are read and
// written token by token: functions (a symbol head and an argument count),
// integers, reals, strings, symbols and real lists. A packet is an
// expression whose head names a packet kind (CallPacket[...] is CALLPKT).
// Out-of-band messages (terminate, interrupt, abort) travel beside the data
// and reach the link's message handler at once, from a reader thread, also
// while the main code is busy elsewhere; in pipe mode SIGTERM, SIGINT and
// SIGABRT become these messages too. A message handler must therefore only
// set flags, and flags that another thread can write (std::atomic<int>, or
// at least volatile sig_atomic_t); it must not call the link (the reader
// holds the link's lock meanwhile). The data that came before a message are
// readable by the time its handler runs.
//
// Conventions (what callers rely on):
// - Every call that can fail returns non-zero on success and 0 on failure;
//   a failure sets the link's error, which stays set (and makes every later
//   get or put fail) until MLClearError. MLClearError fails on a dead link.
// - MLReady never blocks; a dead link counts as having input, so the next
//   read notices it. A link whose peer has gone reports MLEDEAD from MLError
//   at once, even while data it sent before wait unread (they can still be
//   read).
// - A packet ends with an end mark (MLEndPacket); between packets the mark
//   is no input for MLReady. Reading past the end of a packet that
//   MLNextPacket opened fails with MLEGETEND.
// - Gets block until the data arrive (or the link dies). Before a get waits
//   for the peer, the link's pending output is flushed.
// - Strings from MLGetString and to MLPutString are in escaped form: a
//   backslash is written as two backslashes, a NUL byte as \000; on input
//   \ooo (octal), \.hh (hex byte), \:hhhh (16-bit code, as UTF-8), \" and
//   \n \t \r are understood too. MLPut8BitCharacters and the symbol calls
//   carry the bytes as they stand.
// - Counts, lengths and nesting depths read from the peer are bounded
//   (MLMAXARGS, MLMAXSTRING, MLMAXREALS, MLMAXDEPTH); a breach kills the link.
//
// The calls the program makes have the signatures of the MathLink developer
// kit (interface 4), so the same code builds against an installed
// Mathematica's kit instead of this layer (see the top-level CMakeLists.txt).
// The program includes this header as <mathlink.h>.
#pragma once
#ifndef QX_MATHLINK_H
#define QX_MATHLINK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MLEnvRec *MLENV;
typedef struct MLinkRec *MLINK;
typedef void *MLParametersPointer;

// Message handler: called with the link, the message code and its argument.
typedef void (*MLMessageHandlerType)(MLINK link, int message, int arg);
typedef struct MLHandlerRec *MLMessageHandlerObject;

// Packet kinds (MLNextPacket). ILLEGALPKT (0) also reports a read error.
enum {
    ILLEGALPKT = 0,
    CALLPKT = 7,
    EVALUATEPKT = 13,
    RETURNPKT = 3,
    RETURNTEXTPKT = 4,
    RETURNEXPRPKT = 16,
    INPUTNAMEPKT = 8,
    OUTPUTNAMEPKT = 9,
    TEXTPKT = 2,
    MESSAGEPKT = 5,
    ENTERTEXTPKT = 14,
    ENTEREXPRPKT = 15,
    SUSPENDPKT = 17,
    RESUMEPKT = 18,
    MENUPKT = 6,
    SYNTAXPKT = 10,
    INPUTPKT = 1,
    DISPLAYPKT = 11,
    DISPLAYENDPKT = 12,
    BEGINDLGPKT = 19,
    ENDDLGPKT = 20,
    FIRSTUSERPKT = 128
};

// Out-of-band message codes.
enum { MLTerminateMessage = 1, MLInterruptMessage = 2, MLAbortMessage = 3 };

// Token kinds (MLGetNext, MLGetType, MLPutNext).
enum { MLTKERROR = 0, MLTKINT = 1, MLTKREAL = 2, MLTKSTR = 3, MLTKSYM = 4, MLTKFUNC = 5 };

// Error codes (MLError). The dead ones (MLEDEAD, MLEPROTOCOL, MLELIMIT,
// MLECONNECT) cannot be cleared.
enum {
    MLEOK = 0,
    MLEDEAD = 1,        // the peer closed the link or the transport failed
    MLEPROTOCOL = 2,    // the peer sent something that is not our protocol
    MLELIMIT = 3,       // a count, length or depth from the peer is too large
    MLECONNECT = 4,     // the link could not be connected
    MLEGETTYPE = 5,     // the next item is not of the type asked for
    MLEGETEND = 6,      // nothing more to read in this expression or packet
    MLEHEAD = 7,        // MLCheckFunction: another head
    MLEPUTSEQ = 8,      // puts out of sequence (e.g. string pieces)
    MLEMEM = 9,         // out of memory
    MLEBADOPTION = 10,  // bad link options for MLOpenArgv
    MLEBADNAME = 11,    // bad link name
    MLEINIT = 12,       // no environment
    MLEARG = 13,        // bad argument to a call
    MLETIMEOUT = 14,    // a read waited longer than the link's time limit
    MLENAMETAKEN = 40   // a live listener holds the link name
};

// Bounds on what the peer may send.
enum {
    MLMAXARGS = 1 << 24,    // arguments of one function
    MLMAXSTRING = 1 << 26,  // bytes of one string or symbol
    MLMAXREALS = 1 << 24,   // reals of one real list
    MLMAXDEPTH = 1024       // nesting of functions inside one expression
};

// Environment.
MLENV MLInitialize(MLParametersPointer params);  // null on failure
void MLDeinitialize(MLENV env);                  // closes links still open

// Opens a link from an argument vector [argv, argend): the options
// -mathlink, -linkname NAME, -linkmode listen|connect|launch, -linkcreate,
// -linkprotocol pipes|unix|tcpip; other arguments are ignored. Null on
// failure with the error code in *errp. See ml_open.cpp for the rules.
MLINK MLOpenArgv(MLENV env, char **argv, char **argend, int *errp);
// Opens a link from a plain string of the same options (split on blanks).
MLINK MLOpenString(MLENV env, const char *options, int *errp);
// Waits until a listening link has its peer (no-op otherwise). A listener
// takes one peer, then its name is gone; a connection from another user is
// refused and the listener keeps waiting. While a Unix-socket listener
// waits, SIGTERM and SIGINT remove its socket file before they end the
// program.
int MLActivate(MLINK link);
int MLConnect(MLINK link);  // the same as MLActivate
void MLClose(MLINK link);
// Text for an error code; never null.
const char *MLErrorString(MLENV env, int error);
// Shows a text to the user (on standard error).
void MLAlert(MLENV env, const char *text);

// Message handlers. The handler object belongs to the environment.
MLMessageHandlerObject MLCreateMessageHandler(MLENV env, MLMessageHandlerType fn, void *ref);
void MLDestroyMessageHandler(MLMessageHandlerObject handler);
int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler);
// Sends an out-of-band message to the peer at once.
int MLPutMessage(MLINK link, int message);

// State and errors.
int MLReady(MLINK link);       // 1 when input waits or the link is dead
int MLError(MLINK link);       // MLEOK or the error code
int MLClearError(MLINK link);  // 0 on a dead link
const char *MLErrorMessage(MLINK link);

// Packets.
int MLNextPacket(MLINK link);  // skips the rest of the current packet
int MLNewPacket(MLINK link);   // skips the rest of the current packet
int MLEndPacket(MLINK link);   // ends an outgoing packet; flushes
int MLFlush(MLINK link);

// Reading. The text of MLGetString/MLGetSymbol/MLGetFunction belongs to the
// link until handed back with MLReleaseString/MLReleaseSymbol; a real list
// until MLReleaseRealList. The MLDisown names are older names of the same.
int MLGetNext(MLINK link);  // type of the next item, not consumed
int MLGetType(MLINK link);  // same as MLGetNext
int MLGetInteger(MLINK link, int *value);
int MLGetLongInteger(MLINK link, long *value);
int MLGetDouble(MLINK link, double *value);  // an integer is converted
int MLGetReal(MLINK link, double *value);    // same as MLGetDouble
int MLGetString(MLINK link, const char **text);
void MLReleaseString(MLINK link, const char *text);
void MLDisownString(MLINK link, const char *text);
int MLGetSymbol(MLINK link, const char **name);
void MLReleaseSymbol(MLINK link, const char *name);
void MLDisownSymbol(MLINK link, const char *name);
// Reads a function head and its argument count; the head is a symbol to
// hand back with MLReleaseSymbol.
int MLGetFunction(MLINK link, const char **head, int *nargs);
// Reads a function whose head must be `head`; its argument count goes to
// *nargs (may be null). On another head the function is not consumed.
int MLCheckFunction(MLINK link, const char *head, long *nargs);
// Reads a List of reals (integers are converted).
int MLGetRealList(MLINK link, double **values, long *count);
void MLReleaseRealList(MLINK link, double *values, long count);
void MLDisownRealList(MLINK link, double *values, long count);
// Copies the next expression of `source` onto `dest`, or discards it when
// `dest` is null; `dest` may be `source`.
int MLTransferExpression(MLINK dest, MLINK source);

// Decodes one character of an escaped string (as from MLGetString) at
// *cursor, before `end`, and moves *cursor past it. Returns the character
// code (0 to 255 for bytes and octal/hex escapes, up to 65535 for \:hhhh),
// or -1 at the end.
long MLNextCharacter(const char **cursor, const char *end);

// Writing.
int MLPutFunction(MLINK link, const char *head, int nargs);
int MLPutInteger(MLINK link, int value);
int MLPutLongInteger(MLINK link, long value);
int MLPutDouble(MLINK link, double value);
int MLPutReal(MLINK link, double value);        // same as MLPutDouble
int MLPutString(MLINK link, const char *text);  // escaped form
int MLPutSymbol(MLINK link, const char *name);
int MLPutRealList(MLINK link, const double *values, long count);
// Opens a string (MLTKSTR) or symbol (MLTKSYM) to be put in pieces with
// MLPut8BitCharacters; each piece gives the number of bytes still to come
// after it, so the first piece fixes the total length.
int MLPutNext(MLINK link, int type);
int MLPut8BitCharacters(MLINK link, long remaining, const unsigned char *bytes, long length);

#ifdef __cplusplus
}
#endif

#endif
