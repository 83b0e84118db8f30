// Tokens of our link protocol: reading and writing expressions piece by
// piece, packets, and the bounds on what the peer may send.
//
// The data stream is a sequence of tokens, each a tag byte and a payload
// (integers little-endian):
//   'F' u32 nargs, u32 n, n bytes of head   a function; its nargs arguments follow
//   'I' i64                                 an integer
//   'R' u64                                 a real (IEEE double bits)
//   'S' u32 n, n bytes                      a string (its characters as UTF-8)
//   'Y' u32 n, n bytes                      a symbol (UTF-8)
//   'L' u32 n, n u64                        List[r1, ..., rn] of reals
//   'E'                                     end of packet
// A packet is a function whose head names a packet kind (CallPacket, ...),
// followed by 'E'. Counts and lengths are checked against the bounds of
// mathlink.h before anything is allocated; a breach marks the link dead.
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "platform/mathlink/ml_extra.h"
#include "platform/mathlink/ml_internal.h"

enum { ML_MAX_HEAD = 65536, ML_FLUSH_AT = 256 * 1024, TAG_RAW_REAL = 'r', TAG_HEAD = 'h' };

// ---------------------------------------------------------------- reading

// The head "List", by far the most common, as MLGetArgCount leaves it: not
// allocated, and passed over by MLReleaseSymbol.
static const char LIST_HEAD[] = "List";

static void freeHead(const char *head)
{
    if (head != LIST_HEAD)
        free(const_cast<char *>(head));
}

static uint32_t at32(MLINK l, size_t off)
{
    const unsigned char *p = l->rbuf + l->rpos + off;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

static uint64_t at64(MLINK l, size_t off)
{
    return static_cast<uint64_t>(at32(l, off)) | static_cast<uint64_t>(at32(l, off + 4)) << 32;
}

static double asDouble(uint64_t bits)
{
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// At least n unread bytes in the private buffer, waiting for them.
static int need(MLINK l, size_t n)
{
    while (l->rlen - l->rpos < n) {
        if (!mlEnsureConnected(l, 1))
            return 0;
        if (l->outLen && !MLFlush(l))
            return 0;
        if (!mlTakeIncoming(l, 1)) {
            if (l->error)
                return 0;
            pthread_mutex_lock(&l->lock);
            int eof = l->eof, breach = l->breach;
            pthread_mutex_unlock(&l->lock);
            if (breach)
                mlMarkDead(l, MLEPROTOCOL);
            else if (eof)
                mlMarkDead(l, MLEDEAD);
            else
                mlSetError(l, ML_ETIMEOUT);
            return 0;
        }
    }
    return 1;
}

// Counts one item against the open functions of a stack of argument counts,
// opening a new level for a function with arguments and closing the levels it
// completes. 0 when the nesting would pass ML_MAX_DEPTH.
static int countItem(int *stack, int *depth, long args)
{
    if (*depth > 0)
        stack[*depth - 1]--;
    if (args > 0) {
        if (*depth >= ML_MAX_DEPTH)
            return 0;
        stack[(*depth)++] = static_cast<int>(args);
    }
    while (*depth > 0 && stack[*depth - 1] == 0)
        (*depth)--;
    return 1;
}

// One item read: a nesting deeper than the bound kills the link.
static int noteItem(MLINK l, long args)
{
    if (!countItem(l->stack, &l->depth, args)) {
        mlMarkDead(l, MLEOVFL);
        return 0;
    }
    return 1;
}

static int validTag(int t)
{
    return t == ML_TAG_FUNC || t == ML_TAG_INT || t == ML_TAG_REAL || t == ML_TAG_STR ||
           t == ML_TAG_SYM || t == ML_TAG_REALS;
}

// The tag of the next item (TAG_HEAD for a head that MLGetArgCount left,
// TAG_RAW_REAL inside a real list); skips end-of-packet marks between
// expressions unless `keepEnd`.
static int peekTag(MLINK l, int *tag, int keepEnd)
{
    if (!l)
        return 0;
    if (l->error)
        return 0;
    if (l->pendingHead) {
        *tag = TAG_HEAD;
        return 1;
    }
    if (l->realsLeft > 0) {
        *tag = TAG_RAW_REAL;
        return 1;
    }
    if (l->packetOpen && l->depth == 0 && !keepEnd) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    for (;;) {
        if (!need(l, 1))
            return 0;
        int t = l->rbuf[l->rpos];
        if (t == ML_TAG_END) {
            if (l->depth > 0) {
                mlMarkDead(l, MLEPROTOCOL);
                return 0;
            }
            if (keepEnd) {
                *tag = t;
                return 1;
            }
            l->rpos++;
            continue;
        }
        if (!validTag(t)) {
            mlMarkDead(l, MLEPROTOCOL);
            return 0;
        }
        *tag = t;
        return 1;
    }
}

// Size of the string, symbol or function-head token at the cursor, bounded.
static int lengthToken(MLINK l, size_t headerSize, uint32_t limit, size_t *total)
{
    if (!need(l, headerSize))
        return 0;
    uint32_t n = at32(l, headerSize - 4);
    if (n > limit) {
        mlMarkDead(l, MLEOVFL);
        return 0;
    }
    if (!need(l, headerSize + n))
        return 0;
    *total = headerSize + n;
    return 1;
}

// Reads the function header at the cursor: argument count and head bytes.
static int functionHeader(MLINK l, uint32_t *nargs, size_t *total)
{
    if (!need(l, 9))
        return 0;
    *nargs = at32(l, 1);
    if (*nargs > ML_MAX_ARGS) {
        mlMarkDead(l, MLEOVFL);
        return 0;
    }
    return lengthToken(l, 9, ML_MAX_HEAD, total);
}

static int realsHeader(MLINK l, uint32_t *count)
{
    if (!need(l, 5))
        return 0;
    *count = at32(l, 1);
    if (*count > ML_MAX_REALS) {
        mlMarkDead(l, MLEOVFL);
        return 0;
    }
    return 1;
}

static char *copyBytes(const unsigned char *p, size_t n)
{
    char *s = static_cast<char *>(malloc(n + 1));
    if (!s)
        return nullptr;
    memcpy(s, p, n);
    s[n] = 0;
    return s;
}

// A symbol name or head from the wire in the form the program sees: the
// name itself when it reads the same escaped, else its escaped copy (the
// wire copy is then freed). Null when memory runs out.
static char *escapedName(char *raw)
{
    if (mlPlainText(raw))
        return raw;
    char *s = mlEscape(reinterpret_cast<const unsigned char *>(raw), strlen(raw));
    freeHead(raw);
    return s;
}

// The wire bytes of a name given in escaped form: the name itself when it
// reads the same on the wire, else a copy left in *owned to be freed. Null
// (error set) when memory runs out.
static const char *wireName(MLINK l, const char *name, unsigned char **owned, size_t *n)
{
    *owned = nullptr;
    if (mlPlainText(name)) {
        *n = strlen(name);
        return name;
    }
    *owned = mlUnescape(name, n);
    if (!*owned)
        mlSetError(l, MLEMEM);
    return reinterpret_cast<const char *>(*owned);
}

int MLGetNext(MLINK l)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return MLTKERROR;
    switch (tag) {
    case TAG_RAW_REAL:
    case ML_TAG_REAL:
        return MLTKREAL;
    case ML_TAG_INT:
        return MLTKINT;
    case ML_TAG_STR:
        return MLTKSTR;
    case TAG_HEAD:
    case ML_TAG_SYM:
        return MLTKSYM;
    }
    return MLTKFUNC;
}

int MLGetType(MLINK l) { return MLGetNext(l); }

int mlPeekNext(MLINK l)
{
    int tag;
    if (!peekTag(l, &tag, 1))
        return MLTKERROR;
    return tag == ML_TAG_END ? ML_NEXT_END : MLGetNext(l);
}

int mlGetEnd(MLINK l)
{
    int tag;
    if (!peekTag(l, &tag, 1) || tag != ML_TAG_END)
        return 0;
    l->rpos++;
    l->packetOpen = 0;
    return 1;
}

static int getInt64(MLINK l, long long *value)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    if (tag != ML_TAG_INT) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    if (!need(l, 9))
        return 0;
    *value = static_cast<long long>(at64(l, 1));
    l->rpos += 9;
    return noteItem(l, -1);
}

int mlGetInteger64(MLINK l, long long *value) { return getInt64(l, value); }

int MLGetInteger(MLINK l, int *value)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    if (tag != ML_TAG_INT) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    if (!need(l, 9))
        return 0;
    long long v = static_cast<long long>(at64(l, 1));
    if (v < -2147483647LL - 1 || v > 2147483647LL) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    long long got;
    if (!getInt64(l, &got))
        return 0;
    if (value)
        *value = static_cast<int>(got);
    return 1;
}

int MLGetLongInteger(MLINK l, long *value)
{
    long long v;
    if (!getInt64(l, &v))
        return 0;
    if (value)
        *value = static_cast<long>(v);
    return 1;
}

int MLGetDouble(MLINK l, double *value)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    double v;
    if (tag == TAG_RAW_REAL) {
        if (!need(l, 8))
            return 0;
        v = asDouble(at64(l, 0));
        l->rpos += 8;
        l->realsLeft--;
    } else if (tag == ML_TAG_REAL || tag == ML_TAG_INT) {
        if (!need(l, 9))
            return 0;
        uint64_t bits = at64(l, 1);
        v = tag == ML_TAG_REAL ? asDouble(bits) : static_cast<double>(static_cast<long long>(bits));
        l->rpos += 9;
    } else {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    if (value)
        *value = v;
    return noteItem(l, -1);
}

int MLGetReal(MLINK l, double *value) { return MLGetDouble(l, value); }

static int getText(MLINK l, int wanted, unsigned char **bytes, size_t *length)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    if (tag != wanted) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    size_t total;
    if (!lengthToken(l, 5, ML_MAX_STRING, &total))
        return 0;
    *bytes = l->rbuf + l->rpos + 5;
    *length = total - 5;
    return 1;
}

int MLGetString(MLINK l, const char **text)
{
    unsigned char *bytes;
    size_t n;
    if (!getText(l, ML_TAG_STR, &bytes, &n))
        return 0;
    char *s = mlEscape(bytes, n);
    if (!s) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    l->rpos += 5 + n;
    *text = s;
    return noteItem(l, -1);
}

int mlGetRawString(MLINK l, char **out, int *length)
{
    unsigned char *bytes;
    size_t n;
    if (!getText(l, ML_TAG_STR, &bytes, &n))
        return 0;
    char *s = copyBytes(bytes, n);
    if (!s) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    l->rpos += 5 + n;
    *out = s;
    if (length)
        *length = static_cast<int>(n);
    return noteItem(l, -1);
}

void MLReleaseString(MLINK l, const char *text) { free(const_cast<char *>(text)); }

void MLDisownString(MLINK l, const char *text) { MLReleaseString(l, text); }

int mlGetRawSymbol(MLINK l, char **name)
{
    if (l && !l->error && l->pendingHead) {
        char *head = l->pendingHead == LIST_HEAD
                         ? copyBytes(reinterpret_cast<const unsigned char *>(LIST_HEAD), 4)
                         : l->pendingHead;
        if (!head) {
            mlSetError(l, MLEMEM);
            return 0;
        }
        *name = head;
        l->pendingHead = nullptr;
        return 1;
    }
    unsigned char *bytes;
    size_t n;
    if (!getText(l, ML_TAG_SYM, &bytes, &n))
        return 0;
    char *s = copyBytes(bytes, n);
    if (!s) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    l->rpos += 5 + n;
    *name = s;
    return noteItem(l, -1);
}

int MLGetSymbol(MLINK l, const char **name)
{
    char *s;
    if (l && !l->error && l->pendingHead) {
        s = l->pendingHead;
        l->pendingHead = nullptr;
    } else if (!mlGetRawSymbol(l, &s)) {
        return 0;
    }
    char *escaped = escapedName(s);
    if (!escaped) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    *name = escaped;
    return 1;
}

void MLReleaseSymbol(MLINK l, const char *name) { freeHead(name); }

void MLDisownSymbol(MLINK l, const char *name) { MLReleaseSymbol(l, name); }

// Reads the head of the function that comes next (a packed real list counts
// as List with its reals): its argument count to *n and its head to *head,
// the shared LIST_HEAD for List (freeHead knows it). 0 with the error set
// when it is something else or the link fails.
static int readFunctionHead(MLINK l, char **head, uint32_t *n)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    if (tag == ML_TAG_REALS) {
        if (!realsHeader(l, n))
            return 0;
        l->rpos += 5;
        l->realsLeft = static_cast<int>(*n);
        if (!noteItem(l, *n))
            return 0;
        *head = const_cast<char *>(LIST_HEAD);
        return 1;
    }
    if (tag != ML_TAG_FUNC) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    size_t total;
    if (!functionHeader(l, n, &total))
        return 0;
    const unsigned char *bytes = l->rbuf + l->rpos + 9;
    char *h = total - 9 == 4 && memcmp(bytes, LIST_HEAD, 4) == 0 ? const_cast<char *>(LIST_HEAD)
                                                                 : copyBytes(bytes, total - 9);
    if (!h) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    l->rpos += total;
    if (!noteItem(l, *n)) {
        freeHead(h);
        return 0;
    }
    *head = h;
    return 1;
}

int MLGetFunction(MLINK l, const char **head, MLKitInt *nargs)
{
    char *h;
    uint32_t n;
    if (!readFunctionHead(l, &h, &n))
        return 0;
    if (head) {
        // The caller hands it back with MLReleaseSymbol: always its own copy.
        if (h == LIST_HEAD)
            h = copyBytes(reinterpret_cast<const unsigned char *>(LIST_HEAD), 4);
        else
            h = escapedName(h);
        if (!h) {
            mlSetError(l, MLEMEM);
            return 0;
        }
        *head = h;
    } else {
        freeHead(h);
    }
    if (nargs)
        *nargs = static_cast<MLKitInt>(n);
    return 1;
}

int MLGetArgCount(MLINK l, MLKitInt *count)
{
    char *head;
    uint32_t n;
    if (!readFunctionHead(l, &head, &n))
        return 0;
    l->pendingHead = head;
    if (count)
        *count = static_cast<MLKitInt>(n);
    return 1;
}

static int checkedFunction(MLINK l, long *nargs)
{
    MLKitInt n;
    if (!MLGetFunction(l, nullptr, &n))
        return 0;
    if (nargs)
        *nargs = n;
    return 1;
}

int MLCheckFunction(MLINK l, const char *head, long *nargs)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    if (tag == ML_TAG_REALS) {
        if (strcmp(head, "List") != 0) {
            mlSetError(l, MLEGSEQ);
            return 0;
        }
        return checkedFunction(l, nargs);
    }
    if (tag != ML_TAG_FUNC) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    uint32_t n;
    size_t total;
    if (!functionHeader(l, &n, &total))
        return 0;
    unsigned char *owned;
    size_t len;
    const char *wire = wireName(l, head, &owned, &len);
    if (!wire)
        return 0;
    int same = total - 9 == len && memcmp(l->rbuf + l->rpos + 9, wire, len) == 0;
    free(owned);
    if (!same) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    return checkedFunction(l, nargs);
}

int MLGetRealList(MLINK l, double **values, long *count)
{
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    if (tag == ML_TAG_REALS) {
        uint32_t n;
        if (!realsHeader(l, &n) || !need(l, 5 + static_cast<size_t>(n) * 8))
            return 0;
        double *v = static_cast<double *>(malloc((n ? n : 1) * sizeof(double)));
        if (!v) {
            mlSetError(l, MLEMEM);
            return 0;
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        memcpy(v, l->rbuf + l->rpos + 5, static_cast<size_t>(n) * 8);
#else
        for (uint32_t i = 0; i < n; i++)
            v[i] = asDouble(at64(l, 5 + (size_t)i * 8));
#endif
        l->rpos += 5 + static_cast<size_t>(n) * 8;
        *values = v;
        *count = static_cast<long>(n);
        return noteItem(l, -1);
    }
    if (tag != ML_TAG_FUNC) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    uint32_t n;
    size_t total;
    if (!functionHeader(l, &n, &total))
        return 0;
    if (total != 9 + 4 || memcmp(l->rbuf + l->rpos + 9, "List", 4) != 0 || n > ML_MAX_REALS) {
        mlSetError(l, MLEGSEQ);
        return 0;
    }
    // Check that every element is a number before consuming anything, so a
    // list of other things stays readable.
    size_t off = total;
    for (uint32_t i = 0; i < n; i++, off += 9) {
        if (!need(l, off + 1))
            return 0;
        int t = l->rbuf[l->rpos + off];
        if (t != ML_TAG_INT && t != ML_TAG_REAL) {
            mlSetError(l, MLEGSEQ);
            return 0;
        }
        if (!need(l, off + 9))
            return 0;
    }
    double *v = static_cast<double *>(malloc((n ? n : 1) * sizeof(double)));
    if (!v) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    off = total;
    for (uint32_t i = 0; i < n; i++, off += 9) {
        uint64_t bits = at64(l, off + 1);
        v[i] = l->rbuf[l->rpos + off] == ML_TAG_REAL
                   ? asDouble(bits)
                   : static_cast<double>(static_cast<long long>(bits));
    }
    l->rpos += off;
    *values = v;
    *count = static_cast<long>(n);
    return noteItem(l, -1);
}

void MLReleaseRealList(MLINK l, double *values, long count) { free(values); }

void MLDisownRealList(MLINK l, double *values, long count) { MLReleaseRealList(l, values, count); }

// Skips one item at the cursor (a whole token; a function's arguments are
// items of their own).
static int skipItem(MLINK l)
{
    if (l->pendingHead) {
        freeHead(l->pendingHead);
        l->pendingHead = nullptr;
        return 1;
    }
    if (l->realsLeft > 0) {
        // Passed over as the reals arrive, not gathered whole first: a long
        // list costs no more memory skipped than read one real at a time.
        while (l->realsLeft > 0) {
            if (!need(l, 8))
                return 0;
            size_t whole = (l->rlen - l->rpos) / 8;
            int take =
                whole < static_cast<size_t>(l->realsLeft) ? static_cast<int>(whole) : l->realsLeft;
            l->rpos += static_cast<size_t>(take) * 8;
            l->realsLeft -= take;
            l->stack[l->depth - 1] -= take;
        }
        // The open real list ends here, and with it any level it closes.
        while (l->depth > 0 && l->stack[l->depth - 1] == 0)
            l->depth--;
        return 1;
    }
    int tag;
    if (!peekTag(l, &tag, 0))
        return 0;
    size_t total;
    switch (tag) {
    case ML_TAG_FUNC: {
        uint32_t n;
        if (!functionHeader(l, &n, &total))
            return 0;
        l->rpos += total;
        return noteItem(l, n);
    }
    case ML_TAG_REALS: {
        // Opened as a List of its reals, which the loop above passes over.
        uint32_t n;
        if (!realsHeader(l, &n))
            return 0;
        l->rpos += 5;
        l->realsLeft = static_cast<int>(n);
        if (!noteItem(l, n))
            return 0;
        return n == 0 || skipItem(l);
    }
    case ML_TAG_STR:
    case ML_TAG_SYM:
        if (!lengthToken(l, 5, ML_MAX_STRING, &total))
            return 0;
        l->rpos += total;
        return noteItem(l, -1);
    default:
        if (!need(l, 9))
            return 0;
        l->rpos += 9;
        return noteItem(l, -1);
    }
}

// Skips what is left of the expression being read.
static int skipRest(MLINK l)
{
    while (l->pendingHead || l->depth > 0 || l->realsLeft > 0)
        if (!skipItem(l))
            return 0;
    return 1;
}

int MLNewPacket(MLINK l)
{
    if (!l || l->error)
        return 0;
    if (!skipRest(l))
        return 0;
    l->packetOpen = 0;
    return 1;
}

static const struct {
    const char *name;
    int kind;
} packetKinds[] = {
    {"CallPacket", CALLPKT},
    {"EvaluatePacket", EVALUATEPKT},
    {"ReturnPacket", RETURNPKT},
    {"ReturnTextPacket", RETURNTEXTPKT},
    {"ReturnExpressionPacket", RETURNEXPRPKT},
    {"InputNamePacket", INPUTNAMEPKT},
    {"OutputNamePacket", OUTPUTNAMEPKT},
    {"TextPacket", TEXTPKT},
    {"MessagePacket", MESSAGEPKT},
    {"EnterTextPacket", ENTERTEXTPKT},
    {"EnterExpressionPacket", ENTEREXPRPKT},
    {"SuspendPacket", SUSPENDPKT},
    {"ResumePacket", RESUMEPKT},
    {"MenuPacket", MENUPKT},
    {"SyntaxPacket", SYNTAXPKT},
    {"InputPacket", INPUTPKT},
    {"DisplayPacket", DISPLAYPKT},
    {"DisplayEndPacket", DISPLAYENDPKT},
    {"BeginDialogPacket", BEGINDLGPKT},
    {"EndDialogPacket", ENDDLGPKT},
};

int mlPacketKind(const char *head)
{
    for (const auto &p : packetKinds)
        if (strcmp(p.name, head) == 0)
            return p.kind;
    return ILLEGALPKT;
}

int MLNextPacket(MLINK l)
{
    if (!l || l->error)
        return ILLEGALPKT;
    if (!skipRest(l))
        return ILLEGALPKT;
    l->packetOpen = 0;
    int tag;
    if (!peekTag(l, &tag, 0))
        return ILLEGALPKT;
    if (tag != ML_TAG_FUNC) {
        // Not a packet: pass over it.
        skipItem(l);
        return ILLEGALPKT;
    }
    const char *head;
    MLKitInt nargs;
    if (!MLGetFunction(l, &head, &nargs))
        return ILLEGALPKT;
    int kind = mlPacketKind(head);
    free(const_cast<char *>(head));
    l->packetOpen = 1;
    return kind;
}

// ---------------------------------------------------------------- writing

static int putBytes(MLINK l, const void *p, size_t n)
{
    if (n == 0)
        return 1;  // an empty piece may come with no bytes at all
    if (l->outLen + n > l->outCap) {
        size_t cap = l->outCap ? l->outCap : 65536;
        while (cap < l->outLen + n)
            cap *= 2;
        unsigned char *q = static_cast<unsigned char *>(realloc(l->out, cap));
        if (!q) {
            mlSetError(l, MLEMEM);
            return 0;
        }
        l->out = q;
        l->outCap = cap;
    }
    memcpy(l->out + l->outLen, p, n);
    l->outLen += n;
    return 1;
}

static int put32(MLINK l, uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return putBytes(l, b, 4);
}

static int put64(MLINK l, uint64_t v)
{
    return put32(l, static_cast<uint32_t>(v)) && put32(l, static_cast<uint32_t>(v >> 32));
}

static int putTag(MLINK l, int tag)
{
    unsigned char t = static_cast<unsigned char>(tag);
    return putBytes(l, &t, 1);
}

static int putItem(MLINK l, long args);

// Forgets a string or symbol being put in pieces.
static void dropPieces(MLINK l)
{
    l->pieceType = 0;
    l->pieceStarted = 0;
    free(l->pieceText);
    l->pieceText = nullptr;
    l->pieceLen = l->pieceCap = 0;
}

// A string or symbol opened with MLPutNext that got no piece at all is an
// empty one (a text of no pieces); one left half-written is an error, and
// nothing of it is written.
static int closeOpenText(MLINK l)
{
    if (!l->pieceType)
        return 1;
    if (l->pieceStarted) {
        dropPieces(l);
        mlSetError(l, MLEPSEQ);
        return 0;
    }
    int tag = l->pieceType;
    l->pieceType = 0;
    return putTag(l, tag) && put32(l, 0) && putItem(l, -1);
}

static int putBegin(MLINK l)
{
    if (!l || l->error)
        return 0;
    return closeOpenText(l);
}

// One item written: counts it against the open functions; flushes when a
// good amount has gathered.
static int putItem(MLINK l, long args)
{
    if (!countItem(l->putStack, &l->putDepth, args)) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    if (l->outLen >= ML_FLUSH_AT)
        return MLFlush(l);
    return 1;
}

int MLPutFunction(MLINK l, const char *head, MLKitInt nargs)
{
    if (!putBegin(l))
        return 0;
    // A kit sends any count; the bound on what we take in is the reader's.
    if (!head || !head[0] || nargs < 0 || nargs > INT_MAX) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    unsigned char *owned;
    size_t n;
    const char *wire = wireName(l, head, &owned, &n);
    if (!wire)
        return 0;
    int ok = 0;
    if (!n || n > ML_MAX_HEAD)
        mlSetError(l, MLEBADPARAM);
    else
        ok = putTag(l, ML_TAG_FUNC) && put32(l, static_cast<uint32_t>(nargs)) &&
             put32(l, static_cast<uint32_t>(n)) && putBytes(l, wire, n) && putItem(l, nargs);
    free(owned);
    return ok;
}

int mlPutInteger64(MLINK l, long long value)
{
    if (!putBegin(l))
        return 0;
    return putTag(l, ML_TAG_INT) && put64(l, static_cast<uint64_t>(value)) && putItem(l, -1);
}

int MLPutInteger(MLINK l, int value) { return mlPutInteger64(l, value); }

int MLPutLongInteger(MLINK l, long value) { return mlPutInteger64(l, value); }

int MLPutDouble(MLINK l, double value)
{
    if (!putBegin(l))
        return 0;
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return putTag(l, ML_TAG_REAL) && put64(l, bits) && putItem(l, -1);
}

int MLPutReal(MLINK l, double value) { return MLPutDouble(l, value); }

static int putText(MLINK l, int tag, const char *bytes, size_t n)
{
    if (!putBegin(l))
        return 0;
    if (n > ML_MAX_STRING) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    return putTag(l, tag) && put32(l, static_cast<uint32_t>(n)) && putBytes(l, bytes, n) &&
           putItem(l, -1);
}

int mlPutRawString(MLINK l, const char *bytes, int length)
{
    if (length < 0) {
        if (l)
            mlSetError(l, MLEBADPARAM);
        return 0;
    }
    return putText(l, ML_TAG_STR, bytes, static_cast<size_t>(length));
}

int MLPutString(MLINK l, const char *text)
{
    if (!putBegin(l))
        return 0;
    if (!text) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    size_t n;
    unsigned char *raw = mlUnescape(text, &n);
    if (!raw) {
        mlSetError(l, MLEMEM);
        return 0;
    }
    int ok = putText(l, ML_TAG_STR, reinterpret_cast<const char *>(raw), n);
    free(raw);
    return ok;
}

int MLPutSymbol(MLINK l, const char *name)
{
    if (!putBegin(l))
        return 0;
    if (!name || !name[0]) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    unsigned char *owned;
    size_t n;
    const char *wire = wireName(l, name, &owned, &n);
    int ok = wire && putText(l, ML_TAG_SYM, wire, n);
    free(owned);
    return ok;
}

int MLPutRealList(MLINK l, MLPutRealValue *values, long count)
{
    if (!putBegin(l))
        return 0;
    if (count < 0 || count > INT_MAX || (count && !values)) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    if (!putTag(l, ML_TAG_REALS) || !put32(l, static_cast<uint32_t>(count)))
        return 0;
    // Long lists go out in frames as they are written.
    const long chunk = 32768;
    for (long i = 0; i < count; i += chunk) {
        long n = count - i < chunk ? count - i : chunk;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (!putBytes(l, values + i, static_cast<size_t>(n) * 8))
            return 0;
#else
        for (long k = 0; k < n; k++) {
            uint64_t bits;
            memcpy(&bits, &values[i + k], sizeof bits);
            if (!put64(l, bits))
                return 0;
        }
#endif
        if (l->outLen >= ML_FLUSH_AT * 4 && !MLFlush(l))
            return 0;
    }
    return putItem(l, -1);
}

int MLPutNext(MLINK l, int type)
{
    if (!putBegin(l))
        return 0;
    if (type != MLTKSTR && type != MLTKSYM) {
        mlSetError(l, MLEBADPARAM);
        return 0;
    }
    l->pieceType = type == MLTKSTR ? ML_TAG_STR : ML_TAG_SYM;
    l->pieceStarted = 0;
    l->pieceLeft = 0;
    return 1;
}

// Each byte is one character (0 to 255), two bytes of UTF-8 above 127. The
// pieces gather until the last one, as the wire length of the whole comes
// first.
int MLPut8BitCharacters(MLINK l, long remaining, const unsigned char *bytes, long length)
{
    if (!l || l->error)
        return 0;
    if (!l->pieceType || remaining < 0 || length < 0 || (length && !bytes)) {
        mlSetError(l, MLEPSEQ);
        return 0;
    }
    if (!l->pieceStarted) {
        long total =
            remaining <= ML_MAX_STRING && length <= ML_MAX_STRING ? remaining + length : -1;
        if (total < 0 || total > ML_MAX_STRING) {
            mlSetError(l, MLEBADPARAM);
            l->pieceType = 0;
            return 0;
        }
        l->pieceStarted = 1;
        l->pieceLeft = total;
        l->pieceLen = 0;
    } else if (length > l->pieceLeft || l->pieceLeft - length != remaining) {
        // Another length than the first piece promised.
        dropPieces(l);
        mlSetError(l, MLEPSEQ);
        return 0;
    }
    size_t room = l->pieceLen + 2 * static_cast<size_t>(length);
    if (room > l->pieceCap) {
        size_t cap = l->pieceCap ? l->pieceCap : 4096;
        while (cap < room)
            cap *= 2;
        unsigned char *grown = static_cast<unsigned char *>(realloc(l->pieceText, cap));
        if (!grown) {
            dropPieces(l);
            mlSetError(l, MLEMEM);
            return 0;
        }
        l->pieceText = grown;
        l->pieceCap = cap;
    }
    unsigned char *q = l->pieceText + l->pieceLen;
    for (long i = 0; i < length; i++) {
        if (bytes[i] < 0x80) {
            *q++ = bytes[i];
        } else {
            *q++ = static_cast<unsigned char>(0xc0 | (bytes[i] >> 6));
            *q++ = static_cast<unsigned char>(0x80 | (bytes[i] & 0x3f));
        }
    }
    l->pieceLen = static_cast<size_t>(q - l->pieceText);
    l->pieceLeft -= length;
    if (l->pieceLeft > 0)
        return 1;
    int tag = l->pieceType;
    size_t n = l->pieceLen;
    l->pieceType = 0;
    l->pieceStarted = 0;
    int ok = 0;
    if (n > ML_MAX_STRING)
        mlSetError(l, MLEBADPARAM);
    else
        ok = putTag(l, tag) && put32(l, static_cast<uint32_t>(n)) && putBytes(l, l->pieceText, n) &&
             putItem(l, -1);
    dropPieces(l);
    return ok;
}

int MLEndPacket(MLINK l)
{
    if (!l || l->error || !closeOpenText(l))
        return 0;
    if (l->putDepth > 0) {
        mlSetError(l, MLEPSEQ);
        return 0;
    }
    return putTag(l, ML_TAG_END) && MLFlush(l);
}
