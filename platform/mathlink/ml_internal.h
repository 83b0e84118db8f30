// Records shared by the source files of our MathLink layer. Not for the
// program: it sees only mathlink.h.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>

#include "platform/mathlink/mathlink.h"
#include "platform/mathlink/ml_extra.h"

// The layer is built at the interface of the programs it serves (counts are
// long at interface 2, int at 3 and 4); built at 4 it serves programs of
// interface 3 as well. Whatever the interface, it defines the handing-back
// calls of all three, and its own code uses the newer names.
extern "C" {
#if MLINTERFACE >= 4
void MLDisownString(MLINK link, const char *text);
void MLDisownSymbol(MLINK link, const char *name);
void MLDisownRealList(MLINK link, double *values, long count);
#endif
#if MLINTERFACE < 3
void MLReleaseString(MLINK link, const char *text);
void MLReleaseSymbol(MLINK link, const char *name);
#endif
#if MLINTERFACE < 4
void MLReleaseRealList(MLINK link, double *values, long count);
#endif
}

// Types of the kit's signatures that differ by interface: counts and error
// codes (long at interface 2), the message code MLPutMessage takes
// (unsigned long at 2), what MLInitialize takes (void * from interface 4),
// and the values MLPutRealList takes (const from interface 4).
#if MLINTERFACE >= 3
typedef int MLKitInt;
typedef int MLKitMessage;
#else
typedef long MLKitInt;
typedef unsigned long MLKitMessage;
#endif
#if MLINTERFACE >= 4
typedef MLEnvironmentParameter MLKitInitParameter;
#else
typedef MLParametersPointer MLKitInitParameter;
#endif
#if MLINTERFACE >= 4
typedef const double MLPutRealValue;
#else
typedef double MLPutRealValue;
#endif

// Frames on the transport: a kind byte and a 32-bit little-endian length,
// then the payload. Data payloads concatenate into the token stream;
// message payloads are two 32-bit integers (code, argument).
enum { ML_FRAME_DATA = 'D', ML_FRAME_MESSAGE = 'M', ML_FRAME_HEADER = 5, ML_MAX_FRAME = 1 << 20 };

// Tokens of the data stream (one tag byte, then the payload; integers are
// little-endian).
enum {
    ML_TAG_FUNC = 'F',   // u32 argument count, u32 head length, head bytes
    ML_TAG_INT = 'I',    // i64
    ML_TAG_REAL = 'R',   // IEEE double as u64
    ML_TAG_STR = 'S',    // u32 length, bytes
    ML_TAG_SYM = 'Y',    // u32 length, bytes
    ML_TAG_REALS = 'L',  // u32 count, count doubles: List[r1, ...]
    ML_TAG_END = 'E'     // end of packet
};

// The records behind MLENV and MLINK, under the layer's own names.
typedef struct ml_environment MLEnvRec;
typedef struct MLink MLinkRec;

// The reader thread pauses while this much received data waits unread.
enum { ML_INCOMING_HIGH = 16 << 20 };

struct ml_environment {
    MLinkRec *links;
};

struct MLink {
    MLENV env;
    MLinkRec *next;

    // Transport.
    int inFd, outFd;  // -1 until connected
    int isSocket;
    int isPipe;        // launched over pipes: signals become messages
    int listenFd;      // a listener waiting for its one peer, else -1
    char *socketPath;  // our Unix socket to remove, or null
    dev_t socketDev;   // the file we bound at socketPath: removed only while
    ino_t socketIno;   // it is still this one
    pid_t child;       // launch mode: the program we started
    int connected;

    // Reader thread: fills `incoming` from the transport and delivers
    // messages. Guarded by `lock`.
    pthread_t thread;
    int threadStarted;
    pthread_mutex_t lock;
    pthread_cond_t cond;
    unsigned char *incoming;
    size_t incomingLen, incomingCap;
    int eof;     // the transport ended (or broke)
    int breach;  // the peer broke the framing
    int closing;
    int wakePipe[2];

    std::atomic<MLMessageHandlerType> handler;
    std::atomic<unsigned> pendingMessages;  // bit per code, no handler yet

    // Errors.
    int error;
    int dead;

    // Reading (main thread only): private buffer of received bytes.
    unsigned char *rbuf;
    size_t rpos, rlen, rcap;
    int stack[ML_MAX_DEPTH];  // arguments still to read per open function
    int depth;
    int packetOpen;     // MLNextPacket read a packet head
    int realsLeft;      // inside a real-list token: doubles still to come
    char *pendingHead;  // MLGetArgCount read a function: its head comes next
    int timeoutMs;      // longest wait for data; 0: for ever
    int killOnFailedGet;

    // Writing (main thread only).
    unsigned char *out;
    size_t outLen, outCap;
    int putStack[ML_MAX_DEPTH];
    int putDepth;
    int pieceType;  // MLPutNext opened a string or symbol
    int pieceStarted;
    long pieceLeft;
    unsigned char *pieceText;  // its pieces so far, as UTF-8
    size_t pieceLen, pieceCap;
    pthread_mutex_t writeLock;
};

// ml_env.cpp
void mlSetError(MLINK link, int error);
void mlMarkDead(MLINK link, int error);
void mlDeliverMessage(MLINK link, int code, int arg);

// ml_transport.cpp
// Starts the link's reader thread; 0 when it cannot.
int mlStartReader(MLINK link);
// Moves received data into the private buffer; waits for it when `block`
// (giving up after the link's time limit). Returns 1 when data moved, 0 otherwise.
int mlTakeIncoming(MLINK link, int block);
int mlWriteFrame(MLINK link, int kind, const unsigned char *payload, size_t length);
long long mlNowMs();

// ml_open.cpp
// Marks a link connected and starts its reader; 0 (link dead) when it cannot.
int mlStartConnected(MLINK link);

// ml_socket.cpp
int mlEnsureConnected(MLINK link, int block);
// Opening by name (tcp: the name is a port); 0 with *err set on failure.
int mlOpenListener(MLINK link, const char *name, int tcp, int *err);
int mlOpenConnector(MLINK link, const char *name, int tcp, int *err);
// The link's socket no longer needs removing should a signal end the program.
void mlKeepSocketOnSignal(MLINK link);
// Removes the link's socket file, only while it is still the one the link
// bound (another listener may have taken the name since), and forgets it.
void mlRemoveOwnSocket(MLINK link);

// ml_escape.cpp
// The largest character code a string may hold.
enum { ML_MAX_CHARACTER = 0x10ffff };
// Escaped text, as MLGetString hands it over, of the UTF-8 bytes of a string
// on the wire (malloc'd, NUL-terminated). A byte that is not part of a UTF-8
// sequence is taken as an 8-bit character.
char *mlEscape(const unsigned char *bytes, size_t length);
// Wire bytes (UTF-8) of escaped text as MLPutString takes it (malloc'd,
// NUL-terminated; *length excludes it). Every byte of the text that is no
// escape is one character, a byte above 127 an 8-bit one.
unsigned char *mlUnescape(const char *text, size_t *length);
// Wire bytes of a string as the kernel reads it from input text: UTF-8
// sequences are characters, escapes as for mlUnescape. Null with *malformed
// set when a \: \| or \. escape lacks its digits (null alone: no memory).
unsigned char *mlUnescapeInput(const char *text, size_t *length, int *malformed);
// 1 when a text is the same in escaped form and on the wire (printable
// ASCII without a backslash), as the names of nearly every symbol are.
int mlPlainText(const char *text);
