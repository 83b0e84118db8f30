// What the link's own files share: the link state behind link.h, the
// installed-function table, installation, the request poll and dispatch.
#pragma once

#include <stddef.h>

#include "platform/kit_interface.h"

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

// A file name as the kit hands it over (MLGetString), decoded character by
// character with MLNextCharacter into out (size bytes) as UTF-8 for the file
// system: \ooo, \:xxxx and \|xxxxxx give their characters, a doubled
// backslash gives one. Returns 0, with out empty, when the text holds a
// backslash that begins no escape, a character that no file name can hold
// (NUL, half of a surrogate pair) or more than size - 1 bytes; else 1.
int decodeFileName(const char *received, char *out, size_t size);

// Reading by looking first (link_read.cpp). Each item's type is asked once
// with MLGetNext and the item is then read with the get of that type, or
// passed over whole, so no get fails on the kind of data. The "...OfType"
// forms take the type that MLGetNext has just told for the item. The
// readers return 1 with what they read, 0 when the item was something else
// (it has been passed over), -1 when the link failed.
int passOverItem(MLINK link, int type);  // 0 when the link failed, else 1
int passOverItems(MLINK link, long n);
int numberOfType(MLINK link, int type, double *value);  // an integer or a real
int readNumber(MLINK link, double *value);
int readInteger(MLINK link, int *value);  // one beyond an int counts as something else
// A function: its argument count and its head, a symbol to hand back with
// kitReleaseSymbol, or null when the head is an expression (passed over).
int functionOfType(MLINK link, int type, const char **head, int *nargs);
int readFunction(MLINK link, const char **head, int *nargs);
// The head of a List and its argument count (another function is passed
// over with its arguments).
int listOfType(MLINK link, int type, int *nargs);
int readListHead(MLINK link, int *nargs);
// A List of numbers; the values are malloc'd (free them). A List holding
// anything else is passed over whole.
int readRealList(MLINK link, double **values, long *count);

// Answers on currentLink.
int putFailed();  // the symbol $Failed
// $Failed with a message: the kernel evaluates the answer, which defines the
// message symbol::tag as text, issues it with the integer arguments and
// gives $Failed.
int putFailedWithMessage(const char *symbol, const char *tag, const char *text, const int *args,
                         int count);
// The same with texts (UTF-8, such as file names) for arguments.
int putFailedWithTexts(const char *symbol, const char *tag, const char *text,
                       const char *const *args, int count);
void answerTrue();  // True and a flush, only while inCall

// Request poll and dispatch.
int answerPendingRequests(MLINK *link);
int doCallPacket(MLINK link);
int dispatchCallPacket(MLINK link, const FuncEntry *table, int count);
int refuseFrontEndRole(MLINK link);
void onLinkMessage(MLINK link, KitMessageArg message, KitMessageArg arg);
