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
//   MLNextPacket opened fails with MLEGSEQ.
// - Gets block until the data arrive (or the link dies). Before a get waits
//   for the peer, the link's pending output is flushed.
// - Strings and symbol names from MLGetString, MLGetSymbol and MLGetFunction
//   are in the kit's escaped form: printable ASCII as it stands, a backslash
//   doubled, every other character escaped: \ooo (octal) up to code 255,
//   \:xxxx up to 65535, \|xxxxxx beyond (lowercase hex); MLNextCharacter
//   decodes them. MLPutString, MLPutSymbol and MLPutFunction take the same
//   form, and \.hh (hex), \" and \n \t \r \b \f as well; there, and in
//   MLPut8BitCharacters, a byte that is no escape is one character (0 to
//   255). On the wire, characters travel as UTF-8.
// - Counts, lengths and nesting depths read from the peer are bounded (the
//   bounds are in ml_extra.h); a breach kills the link with MLEOVFL.
//
// This header declares, interface by interface, only names of the MathLink
// developer kit, with the kit's values and signatures: the program is built
// against it as against the kit's own mathlink.h, so a name or signature the
// kit lacks at any of its interfaces fails our build too. MLINTERFACE
// selects the interface: 2, the kits of Mathematica 3 to 5 (counts are long,
// strings are handed back with MLDisownString); 3 and 4 (the default), the
// kits of Mathematica 6 and later (counts are int, MLReleaseString). What the
// layer offers beyond the kit is in ml_extra.h. The program includes this
// header as <mathlink.h>.
#pragma once
#ifndef QX_MATHLINK_H
#define QX_MATHLINK_H

#ifndef MLINTERFACE
#define MLINTERFACE 4
#endif
#if MLINTERFACE < 2 || MLINTERFACE > 4
#error "this MathLink layer offers interfaces 2, 3 and 4"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ml_environment *MLENV;
typedef struct MLink *MLINK;
typedef char *MLParametersPointer;
typedef void *MLEnvironmentParameter;

// Message handler: called with the link, the message code and its argument.
// The handler object stands for the function: at interfaces 3 and 4 it is
// the function itself, at interface 2 a number. Its empty value is
// MLMessageHandlerObject() at every interface.
#if MLINTERFACE >= 3
typedef void (*MLMessageHandlerType)(MLINK link, int message, int arg);
typedef MLMessageHandlerType MLMessageHandlerObject;
#else
typedef void (*MLMessageHandlerType)(MLINK link, unsigned long message, unsigned long arg);
typedef unsigned long MLMessageHandlerObject;
#endif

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
enum { MLTKERROR = 0, MLTKSTR = '"', MLTKSYM = '#', MLTKREAL = '*', MLTKINT = '+', MLTKFUNC = 'F' };

// Error codes (MLError). A dead link (MLEDEAD, MLEPROTOCOL, MLEOVFL,
// MLECONNECT) cannot be cleared.
enum {
    MLEOK = 0,
    MLEDEAD = 1,  // the peer closed the link or the transport failed
    MLEGBAD = 2,
    MLEGSEQ = 3,  // a get of another type than the next item's, or past the packet's end
    MLEPBTK = 4,
    MLEPSEQ = 5,  // puts out of sequence (e.g. string pieces)
    MLEPBIG = 6,
    MLEOVFL = 7,  // a count, length or depth from the peer beyond the layer's bounds
    MLEMEM = 8,   // out of memory
    MLEACCEPT = 9,
    MLECONNECT = 10,  // the link could not be connected
    MLECLOSED = 11,
    MLEDEPTH = 12,
    MLENODUPFCN = 13,
    MLENOACK = 15,
    MLENODATA = 16,
    MLENOTDELIVERED = 17,
    MLENOMSG = 18,
    MLEFAILED = 19,
    MLEGETENDEXPR = 20,
    MLEPUTENDPACKET = 21,
    MLENEXTPACKET = 22,
    MLEUNKNOWNPACKET = 23,
    MLEGETENDPACKET = 24,
    MLEABORT = 25,
    MLEMORE = 26,
    MLENEWLIB = 27,
    MLEOLDLIB = 28,
    MLEBADPARAM = 29,  // a bad argument to a call
    MLENOTIMPLEMENTED = 30,
    MLEINIT = 32,      // no environment
    MLEARGV = 33,      // bad link options for MLOpenArgv
    MLEPROTOCOL = 34,  // the peer sent something that is not our protocol
    MLEMODE = 35,
    MLELAUNCH = 36,
    MLELAUNCHAGAIN = 37,
    MLELAUNCHSPACE = 38,
    MLENOPARENT = 39,
    MLENAMETAKEN = 40,
    MLENOLISTEN = 41,
    MLEBADNAME = 42,  // bad link name
    MLEBADHOST = 43,
    MLERESOURCE = 44,
    MLELAUNCHFAILED = 45,
    MLELAUNCHNAME = 46
};

// Environment.
#if MLINTERFACE >= 4
MLENV MLInitialize(MLEnvironmentParameter params);  // null on failure
#else
MLENV MLInitialize(MLParametersPointer params);  // null on failure
#endif
void MLDeinitialize(MLENV env);                     // closes links still open

// Opens a link from an argument vector [argv, argend): the options
// -mathlink, -linkname NAME, -linkmode listen|connect|launch, -linkcreate,
// -linkprotocol pipes|unix|tcpip; other arguments are ignored. Null on
// failure with the error code in *errp. See ml_open.cpp for the rules.
#if MLINTERFACE >= 3
MLINK MLOpenArgv(MLENV env, char **argv, char **argend, int *errp);
#else
MLINK MLOpenArgv(MLENV env, char **argv, char **argend, long *errp);
#endif
// Opens a link from a plain string of the same options (split on blanks).
#if MLINTERFACE >= 3
MLINK MLOpenString(MLENV env, const char *options, int *errp);
#else
MLINK MLOpenString(MLENV env, const char *options, long *errp);
#endif
// Waits until a listening link has its peer (no-op otherwise). A listener
// takes one peer, then its name is gone; a connection from another user is
// refused and the listener keeps waiting. While a Unix-socket listener
// waits, SIGTERM and SIGINT remove its socket file before they end the
// program.
int MLActivate(MLINK link);
int MLConnect(MLINK link);  // the same as MLActivate
void MLClose(MLINK link);
// Text for an error code; never null.
const char *MLErrorString(MLENV env, long error);
// Shows a text to the user (on standard error); returns 1.
long MLAlert(MLENV env, const char *text);

// Message handlers. MLCreateMessageHandler returns the object that stands
// for the function (the empty one for none); destroying it hands the
// function back, nothing is allocated.
MLMessageHandlerObject MLCreateMessageHandler(MLENV env, MLMessageHandlerType fn, void *ref);
MLMessageHandlerType MLDestroyMessageHandler(MLMessageHandlerObject handler);
int MLSetMessageHandler(MLINK link, MLMessageHandlerObject handler);
// Sends an out-of-band message to the peer at once.
#if MLINTERFACE >= 3
int MLPutMessage(MLINK link, int message);
#else
int MLPutMessage(MLINK link, unsigned long message);
#endif

// State and errors.
int MLReady(MLINK link);  // 1 when input waits or the link is dead
#if MLINTERFACE >= 3
int MLError(MLINK link);  // MLEOK or the error code
#else
long MLError(MLINK link);
#endif
int MLClearError(MLINK link);  // 0 on a dead link
const char *MLErrorMessage(MLINK link);

// Packets.
int MLNextPacket(MLINK link);  // skips the rest of the current packet
int MLNewPacket(MLINK link);   // skips the rest of the current packet
int MLEndPacket(MLINK link);   // ends an outgoing packet; flushes
int MLFlush(MLINK link);

// Reading. The text of MLGetString/MLGetSymbol/MLGetFunction belongs to the
// link until handed back with MLReleaseString/MLReleaseSymbol (interfaces 3
// and 4) or MLDisownString/MLDisownSymbol (interfaces 2 and 3); a real list
// until MLReleaseRealList (interface 4) or MLDisownRealList (2 and 3).
//
// MLGetNext tells the type of the next item; the get of that type then
// reads it. Call it once per item: the kit's MLGetNext moves on to the item
// (ours only looks). After MLTKFUNC, MLGetArgCount reads the argument count
// and the head follows as an item of its own (MLTKSYM, read by MLGetSymbol),
// then the arguments.
int MLGetNext(MLINK link);
int MLGetType(MLINK link);  // the same as MLGetNext here
#if MLINTERFACE >= 3
int MLGetArgCount(MLINK link, int *count);
#else
int MLGetArgCount(MLINK link, long *count);
#endif
int MLGetInteger(MLINK link, int *value);
int MLGetLongInteger(MLINK link, long *value);
int MLGetDouble(MLINK link, double *value);  // an integer is converted
int MLGetReal(MLINK link, double *value);    // same as MLGetDouble
int MLGetString(MLINK link, const char **text);
#if MLINTERFACE >= 3
void MLReleaseString(MLINK link, const char *text);
#endif
#if MLINTERFACE < 4
void MLDisownString(MLINK link, const char *text);
#endif
int MLGetSymbol(MLINK link, const char **name);
#if MLINTERFACE >= 3
void MLReleaseSymbol(MLINK link, const char *name);
#endif
#if MLINTERFACE < 4
void MLDisownSymbol(MLINK link, const char *name);
#endif
// Reads a function head and its argument count; the head is a symbol to
// hand back as a symbol is.
#if MLINTERFACE >= 3
int MLGetFunction(MLINK link, const char **head, int *nargs);
#else
int MLGetFunction(MLINK link, const char **head, long *nargs);
#endif
// Reads a function whose head must be `head`; its argument count goes to
// *nargs (may be null). On another head the function is not consumed.
int MLCheckFunction(MLINK link, const char *head, long *nargs);
// Reads a List of reals (integers are converted).
int MLGetRealList(MLINK link, double **values, long *count);
#if MLINTERFACE >= 4
void MLReleaseRealList(MLINK link, double *values, long count);
#else
void MLDisownRealList(MLINK link, double *values, long count);
#endif
// Copies the next expression of `source` onto `dest`, or discards it when
// `dest` is null; `dest` may be `source`.
int MLTransferExpression(MLINK dest, MLINK source);

// Decodes one character of an escaped string (as from MLGetString) at
// *cursor, before `end`, and moves *cursor past it. Returns the character
// code (0 to 255 for a byte and for \ooo and \.hh, up to 65535 for \:hhhh,
// up to 0x10ffff for \|hhhhhh), or -1 at the end. A backslash that begins no
// escape stands for itself (*cursor moves one byte).
long MLNextCharacter(const char **cursor, const char *end);

// Writing.
#if MLINTERFACE >= 3
int MLPutFunction(MLINK link, const char *head, int nargs);
#else
int MLPutFunction(MLINK link, const char *head, long nargs);
#endif
int MLPutInteger(MLINK link, int value);
int MLPutLongInteger(MLINK link, long value);
int MLPutDouble(MLINK link, double value);
int MLPutReal(MLINK link, double value);        // same as MLPutDouble
int MLPutString(MLINK link, const char *text);  // escaped form
int MLPutSymbol(MLINK link, const char *name);
#if MLINTERFACE >= 4
int MLPutRealList(MLINK link, const double *values, long count);
#else
int MLPutRealList(MLINK link, double *values, long count);
#endif
// Opens a string (MLTKSTR) or symbol (MLTKSYM) to be put in pieces with
// MLPut8BitCharacters; each piece gives the number of bytes still to come
// after it, so the first piece fixes the total length.
int MLPutNext(MLINK link, int type);
int MLPut8BitCharacters(MLINK link, long remaining, const unsigned char *bytes, long length);

#ifdef __cplusplus
}
#endif

#endif
