// qxmlecho: a small program on our MathLink layer that behaves towards the
// kernel the way the viewer does (installation, request poll, dispatch with
// $Failed, refusal of a resume packet, exit status 0 only after a terminate
// message), with a handful of functions that show what the layer delivers.
//
// Installed functions (index: pattern):
//   0 Echo[x___]        answers List[x] copied with MLTransferExpression
//   1 Flags[]           {terminates, interrupts, aborts} seen so far
//   2 Nap[ms_Integer]   sleeps, then answers like Flags[]
//   3 Types[i_Integer, r_Real, s_String, y_Symbol]
//                       {i, r, s put back with MLPutString, s as received
//                       (escaped form) put raw, y}
//   4 Stray[]           prints to its standard output, answers True
//   5 Sum[l_List]       {count, sum} of a real list
//   6 Pieces[n_Integer] a string of n letters put in pieces of 7
//   7 Reals[n_Integer]  a real list 0., 1., ..., n-1.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "platform/kit_interface.h"

// Written by the link's reader thread (or a signal handler): atomics.
static std::atomic<int> terminates, interrupts, aborts, done;

static void onMessage(MLINK link, KitMessageArg message, KitMessageArg arg)
{
    if (message == MLTerminateMessage) {
        terminates++;
        done = 1;
    } else if (message == MLInterruptMessage) {
        interrupts++;
    } else if (message == MLAbortMessage) {
        aborts++;
    }
}

static const struct {
    const char *pattern, *args;
    int nargs, atLeast;
} table[] = {
    {"Echo[x___]", "{x}", 0, 1},
    {"Flags[]", "{}", 0, 0},
    {"Nap[ms_Integer]", "{ms}", 1, 0},
    {"Types[i_Integer, r_Real, s_String, y_Symbol]", "{i,r,s,y}", 4, 0},
    {"Stray[]", "{}", 0, 0},
    {"Sum[l_List]", "{l}", 1, 0},
    {"Pieces[n_Integer]", "{n}", 1, 0},
    {"Reals[n_Integer]", "{n}", 1, 0},
};
enum { ENTRIES = sizeof table / sizeof table[0] };

static int install(MLINK link)
{
    if (!MLConnect(link))
        return 0;
    for (int i = 0; i < ENTRIES; i++) {
        MLPutFunction(link, "DefineExternal", 3);
        MLPutString(link, table[i].pattern);
        MLPutString(link, table[i].args);
        MLPutInteger(link, i);
        if (MLError(link))
            return 0;
    }
    // A package string in pieces, each call telling what is left.
    const char *pieces[] = {"Echo::usage = \"Echo[x] ", "answers {x}\\[NewLine]", "\";"};
    int total = 0;
    for (const char *p : pieces)
        total += static_cast<int>(strlen(p));
    MLPutNext(link, MLTKSTR);
    for (const char *p : pieces) {
        int n = static_cast<int>(strlen(p));
        total -= n;
        MLPut8BitCharacters(link, total, reinterpret_cast<const unsigned char *>(p), n);
    }
    MLPutSymbol(link, "End");
    return MLFlush(link);
}

static void putFlags(MLINK link)
{
    MLPutFunction(link, "List", 3);
    MLPutInteger(link, terminates.load());
    MLPutInteger(link, interrupts.load());
    MLPutInteger(link, aborts.load());
}

static int call(MLINK link, int index, int n)
{
    switch (index) {
    case 0:
        MLPutFunction(link, "List", n);
        for (int i = 0; i < n; i++)
            if (!MLTransferExpression(link, link))
                return 0;
        return 1;
    case 1:
        putFlags(link);
        return 1;
    case 2: {
        int ms;
        if (!MLGetInteger(link, &ms) || !MLNewPacket(link))
            return 0;
        for (int i = 0; i < ms; i++)
            usleep(1000);
        putFlags(link);
        return 1;
    }
    case 3: {
        int i;
        double r;
        const char *s = nullptr, *y = nullptr;
        int ok = MLGetInteger(link, &i) && MLGetDouble(link, &r) && MLGetString(link, &s) &&
                 MLGetSymbol(link, &y) && MLNewPacket(link);
        if (ok) {
            MLPutFunction(link, "List", 5);
            MLPutInteger(link, i);
            MLPutDouble(link, r);
            MLPutString(link, s);
            int len = static_cast<int>(strlen(s));
            MLPutNext(link, MLTKSTR);
            MLPut8BitCharacters(link, 0, reinterpret_cast<const unsigned char *>(s), len);
            MLPutSymbol(link, y);
        }
        if (s)
            kitReleaseString(link, s);
        if (y)
            kitReleaseSymbol(link, y);
        return ok;
    }
    case 4: {
        printf("this must not reach the link\n");
        fflush(stdout);
        ssize_t w = write(1, "nor this\n", 9);
        (void)w;
        return MLNewPacket(link) && MLPutSymbol(link, "True");
    }
    case 5: {
        double *v;
        long count;
        if (!MLGetRealList(link, &v, &count))
            return 0;
        double sum = 0;
        for (int i = 0; i < count; i++)
            sum += v[i];
#if MLINTERFACE >= 4
        MLReleaseRealList(link, v, count);
#else
        MLDisownRealList(link, v, count);
#endif
        if (!MLNewPacket(link))
            return 0;
        MLPutFunction(link, "List", 2);
        MLPutInteger(link, static_cast<int>(count));
        MLPutDouble(link, sum);
        return 1;
    }
    case 6: {
        int len;
        if (!MLGetInteger(link, &len) || len < 0 || !MLNewPacket(link))
            return 0;
        MLPutNext(link, MLTKSTR);
        int left = len;
        while (left > 0 || len == 0) {
            unsigned char piece[7];
            int k = left < 7 ? left : 7;
            for (int j = 0; j < k; j++)
                piece[j] = static_cast<unsigned char>('a' + (len - left + j) % 26);
            left -= k;
            MLPut8BitCharacters(link, left, piece, k);
            if (len == 0)
                break;
        }
        return 1;
    }
    case 7: {
        int count;
        if (!MLGetInteger(link, &count) || count < 0 || !MLNewPacket(link))
            return 0;
        double *v =
            static_cast<double *>(malloc((static_cast<size_t>(count) + 1) * sizeof(double)));
        for (int i = 0; i < count; i++)
            v[i] = i;
        int ok = MLPutRealList(link, v, count);
        free(v);
        return ok;
    }
    }
    return 0;
}

static int dispatch(MLINK link)
{
    int index, result = 0;
    long n = 0;
    if (MLGetInteger(link, &index) && index >= 0 && index < ENTRIES &&
        MLCheckFunction(link, "List", &n) &&
        (table[index].atLeast ? n >= table[index].nargs : n == table[index].nargs))
        result = call(link, index, n);
    if (!result) {
        if (MLClearError(link) && MLPutSymbol(link, "$Failed"))
            result = 1;
        else
            return 0;
    }
    return MLEndPacket(link) && MLNewPacket(link);
}

static int refuseFrontEnd(MLINK link)
{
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
        if (kind == 0 || kind == SUSPENDPKT)
            break;
        MLNewPacket(link);
    }
    MLNewPacket(link);
    return MLError(link) == 0;
}

int main(int argc, char **argv)
{
    MLENV env = MLInitialize(nullptr);
    if (!env)
        return 1;
    MLMessageHandlerObject handler = MLCreateMessageHandler(env, onMessage, nullptr);
    KitInt err;
    MLINK link = MLOpenArgv(env, argv, argv + argc, &err);
    if (!link) {
        MLAlert(env, MLErrorString(env, err));
        MLDeinitialize(env);
        return done.load() ? 0 : 1;
    }
    MLSetMessageHandler(link, handler);
    if (!install(link)) {
        MLClose(link);
        MLDeinitialize(env);
        return done.load() ? 0 : 1;
    }
    // The viewer's request poll: everything waiting is served; after a
    // terminate message nothing more is read, and the program ends once the
    // link reports an error (the kernel closed its side).
    for (;;) {
        if (done && MLError(link))
            break;
        while (MLReady(link) && !done) {
            int kind = MLNextPacket(link);
            if (kind == RESUMEPKT) {
                refuseFrontEnd(link);
                goto out;
            }
            if (kind != CALLPKT || !dispatch(link))
                goto out;
            MLFlush(link);
        }
        usleep(1000);
    }
out:
    MLClose(link);
    MLDeinitialize(env);
    return done.load() ? 0 : 1;
}
