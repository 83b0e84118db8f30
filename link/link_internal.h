// What the link's own files share: the link state behind link.h, the
// installed-function table, installation, the request poll and dispatch.
#pragma once

#include <mathlink.h>

// Link state (link.h has the flags that others read).
extern MLENV linkEnvironment;
extern MLMessageHandlerObject linkMessageHandler;
extern MLINK mainLink;
extern MLINK currentLink;  // link of the call being served
extern int inCall;         // a packet from the link is being served

// One installed function: its Mathematica definition as sent at
// installation, and how a call of it is read and served.
struct FuncEntry {
    int index;                      // number the kernel sends back in its calls: the position
    const char *pattern;            // the definition's pattern and
    const char *argumentNames;      // argument names, as sent
    int nargs;                      // arguments the call's List holds (at least, when manual)
    int manual;                     // non-zero: the handler reads what the trampoline leaves
    int (*trampoline)(MLINK link);  // 1 when the handler answered
    const char *cname;              // handler name, for people reading the table
};

enum { FUNC_TABLE_SIZE = 38, FILE_NAME_SIZE = 512 };
extern const FuncEntry funcTable[FUNC_TABLE_SIZE];

// Installation.
int installFunctions(MLINK link);
int sendDefineExternal(MLINK link, const char *pattern, const char *argumentNames, int index);
int sendPackageString(MLINK link, int group);

// A file name as Mathematica sends it, unescaped into out (FILE_NAME_SIZE
// bytes): a doubled backslash gives one, a backslash before anything else
// drops both, a trailing backslash is dropped. Returns 0 when the name does
// not fit (out is then empty), else 1.
int unescapeFileName(const char *received, char *out);

// Answers on currentLink.
int putFailed();    // the symbol $Failed
void answerTrue();  // True and a flush, only while inCall

// Request poll and dispatch.
int answerPendingRequests(MLINK *link);
int doCallPacket(MLINK link);
int dispatchCallPacket(MLINK link, const FuncEntry *table, int count);
int refuseFrontEndRole(MLINK link);
void onLinkMessage(MLINK link, int message, int arg);
