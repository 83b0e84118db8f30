// Whole expressions: a tree read from and written to a link (and so
// MLTransferExpression, which copies one from link to link), and its text
// form for the kernel peer (parsed from lines, printed as answers).
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/mathlink/ml_expr.h"
#include "platform/mathlink/ml_internal.h"

// ---------------------------------------------------------------- records

static MLExpr *newExpr(int type)
{
    // calloc leaves args, text and nargs zeroed, so mlExprFree can take a node whose setup stopped
    // half way.
    MLExpr *e = static_cast<MLExpr *>(calloc(1, sizeof(MLExpr)));
    if (e)
        e->type = type;
    return e;
}

MLExpr *mlExprInteger(long long value)
{
    // Null when out of memory; every constructor below reports failure the same way.
    MLExpr *e = newExpr(MLTKINT);
    if (e)
        e->integer = value;
    return e;
}

MLExpr *mlExprReal(double value)
{
    MLExpr *e = newExpr(MLTKREAL);
    if (e)
        e->real = value;
    return e;
}

// Copies exactly length bytes and adds a terminator, so a string node may hold zero bytes inside
// it; length, not strlen, gives its size.
static MLExpr *textExpr(int type, const char *bytes, int length)
{
    MLExpr *e = newExpr(type);
    if (!e)
        return nullptr;
    e->text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (!e->text) {
        free(e);
        return nullptr;
    }
    memcpy(e->text, bytes, static_cast<size_t>(length));
    e->text[length] = 0;
    e->length = length;
    return e;
}

MLExpr *mlExprString(const char *bytes, int length) { return textExpr(MLTKSTR, bytes, length); }

MLExpr *mlExprSymbol(const char *name)
{
    return textExpr(MLTKSYM, name, static_cast<int>(strlen(name)));
}

MLExpr *mlExprFunction(const char *head, int nargs)
{
    // The argument slots come zeroed and nargs is set only after they exist, so a failed calloc
    // frees a node with no arguments. Callers that pass a count must fill every slot, as parseRule
    // does for its two.
    MLExpr *e = textExpr(MLTKFUNC, head, static_cast<int>(strlen(head)));
    if (!e)
        return nullptr;
    if (nargs > 0) {
        e->args = static_cast<MLExpr **>(calloc(static_cast<size_t>(nargs), sizeof(MLExpr *)));
        if (!e->args) {
            mlExprFree(e);
            return nullptr;
        }
    }
    e->nargs = nargs;
    return e;
}

// Frees the tree depth first; null slots and a null args array are tolerated.
void mlExprFree(MLExpr *e)
{
    if (!e)
        return;
    for (int i = 0; i < e->nargs; i++)
        mlExprFree(e->args[i]);
    free(e->args);
    free(e->text);
    free(e);
}

// Only function nodes match: a symbol named like the head does not.
int mlExprIsHead(const MLExpr *e, const char *head)
{
    return e && e->type == MLTKFUNC && strcmp(e->text, head) == 0;
}

// ---------------------------------------------------------------- link

// Names pass the kit's calls in escaped form; the tree holds them as they
// travel, in UTF-8. Most names read the same both ways.
static MLExpr *functionOfEscapedHead(const char *head)
{
    // A plain name is the same escaped and raw. Otherwise it is decoded byte by byte, each escape
    // becoming its UTF-8, e.g. \:03b1 becomes the two bytes CE B1.
    if (mlPlainText(head))
        return mlExprFunction(head, 0);
    size_t n;
    unsigned char *raw = mlUnescape(head, &n);
    MLExpr *e = raw ? mlExprFunction(reinterpret_cast<const char *>(raw), 0) : nullptr;
    free(raw);
    return e;
}

// The name of a symbol or function of the tree in escaped form: the name
// itself when it reads the same, else a copy left in *owned to be freed.
static const char *escapedName(const MLExpr *e, char **owned)
{
    *owned = nullptr;
    // The returned pointer is either e->text or *owned, and only *owned is freed by the caller;
    // null when the copy cannot be made.
    if (mlPlainText(e->text))
        return e->text;
    *owned =
        mlEscape(reinterpret_cast<const unsigned char *>(e->text), static_cast<size_t>(e->length));
    return *owned;
}

// Reads one whole expression, leaves first; null on any failed get, on out of memory and on
// MLTKERROR, with the link's error telling which.
MLExpr *mlReadExpr(MLINK l)
{
    switch (MLGetNext(l)) {
    case MLTKINT: {
        long long v;
        return mlGetInteger64(l, &v) ? mlExprInteger(v) : nullptr;
    }
    case MLTKREAL: {
        double v;
        return MLGetDouble(l, &v) ? mlExprReal(v) : nullptr;
    }
    case MLTKSTR: {
        char *s;
        int n;
        // The raw bytes and their count arrive in a buffer the node takes over; it is freed here
        // only when no node can be made.
        if (!mlGetRawString(l, &s, &n))
            return nullptr;
        MLExpr *e = newExpr(MLTKSTR);
        if (!e) {
            free(s);
            return nullptr;
        }
        e->text = s;
        e->length = n;
        return e;
    }
    case MLTKSYM: {
        char *s;
        if (!mlGetRawSymbol(l, &s))
            return nullptr;
        MLExpr *e = newExpr(MLTKSYM);
        if (!e) {
            free(s);
            return nullptr;
        }
        e->text = s;
        e->length = static_cast<int>(strlen(s));
        return e;
    }
    case MLTKFUNC: {
        const char *head;
        MLKitInt n;
        // The head comes in escaped form and belongs to the link, so it is converted first and
        // released right after.
        if (!MLGetFunction(l, &head, &n))
            return nullptr;
        MLExpr *e = functionOfEscapedHead(head);
        MLReleaseSymbol(l, head);
        if (!e)
            return nullptr;
        // Room grows as arguments arrive: the count alone allocates nothing.
        int cap = 0;
        // nargs counts only arguments actually read, so a failure part way frees exactly those;
        // room doubles 8, 16, 32, and a huge count from the peer costs nothing until its arguments
        // arrive.
        for (int i = 0; i < n; i++) {
            if (e->nargs == cap) {
                int next = cap ? cap * 2 : 8;
                MLExpr **p = static_cast<MLExpr **>(
                    realloc(e->args, static_cast<size_t>(next) * sizeof(MLExpr *)));
                if (!p) {
                    mlExprFree(e);
                    return nullptr;
                }
                e->args = p;
                cap = next;
            }
            MLExpr *arg = mlReadExpr(l);
            if (!arg) {
                mlExprFree(e);
                return nullptr;
            }
            e->args[e->nargs++] = arg;
        }
        return e;
    }
    }
    return nullptr;
}

// Returns 0 at the first put that fails; what was written before it stays written.
int mlPutExpr(MLINK l, const MLExpr *e)
{
    if (!e)
        return 0;
    switch (e->type) {
    case MLTKINT:
        return mlPutInteger64(l, e->integer);
    case MLTKREAL:
        return MLPutDouble(l, e->real);
    case MLTKSTR:
        // Strings go out as raw bytes with their length, while names go back through the escaped
        // form that MLPutSymbol and MLPutFunction expect.
        return mlPutRawString(l, e->text, e->length);
    case MLTKSYM: {
        char *owned;
        const char *name = escapedName(e, &owned);
        int ok = name && MLPutSymbol(l, name);
        free(owned);
        return ok;
    }
    case MLTKFUNC: {
        char *owned;
        const char *head = escapedName(e, &owned);
        int ok = head && MLPutFunction(l, head, e->nargs);
        free(owned);
        if (!ok)
            return 0;
        for (int i = 0; i < e->nargs; i++)
            if (!mlPutExpr(l, e->args[i]))
                return 0;
        return 1;
    }
    }
    return 0;
}

// The whole expression is read before anything is written, which is why dest may be source; with a
// null dest it is read and dropped.
int MLTransferExpression(MLINK dest, MLINK source)
{
    MLExpr *e = mlReadExpr(source);
    if (!e)
        return 0;
    int ok = dest ? mlPutExpr(dest, e) : 1;
    mlExprFree(e);
    return ok;
}

// ---------------------------------------------------------------- text out

struct TextBuf {
    // s stays null until the first add; failed is sticky, so one failed realloc turns every later
    // add into a no-op and mlPrintExpr returns null.
    char *s;
    size_t len, cap;
    int failed;
};

static void add(TextBuf *b, const char *p, size_t n)
{
    if (b->failed)
        return;
    // Room for n bytes plus the terminator, doubling from 64: with len 60 and n 10, 71 bytes are
    // needed and cap becomes 128.
    if (b->len + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 64;
        while (cap < b->len + n + 1)
            cap *= 2;
        char *q = static_cast<char *>(realloc(b->s, cap));
        if (!q) {
            b->failed = 1;
            return;
        }
        b->s = q;
        b->cap = cap;
    }
    memcpy(b->s + b->len, p, n);
    b->len += n;
    b->s[b->len] = 0;
}

static void addText(TextBuf *b, const char *p) { add(b, p, strlen(p)); }

// Reals print in the kernel's input form: NaN as Indeterminate, infinities by name.
static void printReal(TextBuf *b, double v)
{
    if (isnan(v)) {
        addText(b, "Indeterminate");
        return;
    }
    if (isinf(v)) {
        addText(b, v > 0 ? "Infinity" : "-Infinity");
        return;
    }
    char text[64];
    // The fewest significant digits, 1 to 17, that read back to the same double: 0.1 stops at
    // precision 1, 2.5 at 2.
    for (int precision = 1; precision <= 17; precision++) {
        snprintf(text, sizeof text, "%.*g", precision, v);
        if (strtod(text, nullptr) == v)
            break;
    }
    char *e = strchr(text, 'e');
    char mantissa[64];
    snprintf(mantissa, sizeof mantissa, "%.*s",
             e ? static_cast<int>(e - text) : static_cast<int>(strlen(text)), text);
    // A mantissa always shows a point so that it reads back as a real: 3.0 prints as "3." and not
    // as the integer 3.
    if (!strchr(mantissa, '.'))
        strcat(mantissa, ".");
    addText(b, mantissa);
    if (e) {
        char exponent[16];
        // A C exponent becomes *^: 1e20 prints "1e+20", so the mantissa "1" becomes "1." and
        // atoi("+20") gives "*^20".
        snprintf(exponent, sizeof exponent, "*^%d", atoi(e + 1));
        addText(b, exponent);
    }
}

// Bytes above 0x7f pass as they stand, so UTF-8 held in the tree prints as UTF-8.
static void printString(TextBuf *b, const char *s, int n)
{
    add(b, "\"", 1);
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char esc[8];
        switch (c) {
        case '\\':
            addText(b, "\\\\");
            break;
        case '"':
            addText(b, "\\\"");
            break;
        case '\n':
            addText(b, "\\n");
            break;
        case '\t':
            addText(b, "\\t");
            break;
        case '\r':
            addText(b, "\\r");
            break;
        default:
            // Other control bytes and DEL print as three octal digits, e.g. byte 1 as \001.
            if (c < 0x20 || c == 0x7f) {
                snprintf(esc, sizeof esc, "\\%03o", c);
                addText(b, esc);
            } else {
                add(b, reinterpret_cast<const char *>(&c), 1);
            }
        }
    }
    add(b, "\"", 1);
}

// Leaves print directly; a function prints as List braces, as an infix rule when it is Rule or
// RuleDelayed with two arguments, else as head[args].
static void printExpr(TextBuf *b, const MLExpr *e)
{
    char num[32];
    switch (e->type) {
    case MLTKINT:
        snprintf(num, sizeof num, "%lld", e->integer);
        addText(b, num);
        return;
    case MLTKREAL:
        printReal(b, e->real);
        return;
    case MLTKSTR:
        printString(b, e->text, e->length);
        return;
    case MLTKSYM:
        addText(b, e->text);
        return;
    }
    int list = strcmp(e->text, "List") == 0;
    int rule =
        e->nargs == 2 && (strcmp(e->text, "Rule") == 0 || strcmp(e->text, "RuleDelayed") == 0);
    if (rule) {
        // parseRule groups rules to the right, so a -> b -> c reads as a -> (b -> c); a rule on
        // the left needs parentheses to survive a round trip.
        int wrap = mlExprIsHead(e->args[0], "Rule") || mlExprIsHead(e->args[0], "RuleDelayed");
        if (wrap)
            addText(b, "(");
        printExpr(b, e->args[0]);
        if (wrap)
            addText(b, ")");
        // "Rule" ends after four characters, "RuleDelayed" does not; this picks the arrow.
        addText(b, e->text[4] == 0 ? " -> " : " :> ");
        printExpr(b, e->args[1]);
        return;
    }
    if (!list)
        addText(b, e->text);
    addText(b, list ? "{" : "[");
    for (int i = 0; i < e->nargs; i++) {
        if (i)
            addText(b, ", ");
        printExpr(b, e->args[i]);
    }
    addText(b, list ? "}" : "]");
}

// The text belongs to the caller. A null expression still gives an allocated empty string; null
// means out of memory.
char *mlPrintExpr(const MLExpr *e)
{
    TextBuf b = {nullptr, 0, 0, 0};
    if (e)
        printExpr(&b, e);
    else
        addText(&b, "");
    if (b.failed) {
        free(b.s);
        return nullptr;
    }
    return b.s;
}

// ---------------------------------------------------------------- text in

struct Parser {
    // p is the cursor, error holds the first failure only, depth is the current nesting of
    // parseRule.
    const char *p;
    char *error;
    int depth;
};

static void fail(Parser *ps, const char *format, ...)
{
    // Only the first message is kept: failures reported as the recursion unwinds would hide the
    // real cause. Messages longer than 255 bytes are cut.
    if (ps->error)
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ps->error = strdup(text);
}

static void skipBlanks(Parser *ps)
{
    while (*ps->p == ' ' || *ps->p == '\t' || *ps->p == '\n' || *ps->p == '\r')
        ps->p++;
}

static int symbolStart(char c)
{
    // Symbols start with a letter or $ and may go on with digits and backquotes.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$';
}

static int symbolChar(char c) { return symbolStart(c) || (c >= '0' && c <= '9') || c == '`'; }

static MLExpr *parseRule(Parser *ps);

// Arguments up to the closing character; appended to e.
static int parseArgs(Parser *ps, MLExpr *e, char close)
{
    // Empty brackets give a node with no arguments.
    skipBlanks(ps);
    if (*ps->p == close) {
        ps->p++;
        return 1;
    }
    int cap = 0;
    for (;;) {
        MLExpr *arg = parseRule(ps);
        // Arguments already appended stay in e and are freed by the caller along with it.
        if (!arg)
            return 0;
        if (e->nargs == cap) {
            int next = cap ? cap * 2 : 4;
            MLExpr **q = static_cast<MLExpr **>(
                realloc(e->args, static_cast<size_t>(next) * sizeof(MLExpr *)));
            if (!q) {
                mlExprFree(arg);
                fail(ps, "out of memory");
                return 0;
            }
            e->args = q;
            cap = next;
        }
        e->args[e->nargs++] = arg;
        skipBlanks(ps);
        if (*ps->p == ',') {
            ps->p++;
            continue;
        }
        if (*ps->p == close) {
            ps->p++;
            return 1;
        }
        // A trailing comma fails one step earlier: parseRule meets the closing character and
        // reports it as unexpected.
        fail(ps, "expected ',' or '%c' at \"%.20s\"", close, ps->p);
        return 0;
    }
}

// An optional sign, then digits with an optional fraction; ".5" is accepted, "." alone is not.
static MLExpr *parseNumber(Parser *ps)
{
    const char *start = ps->p;
    const char *q = ps->p;
    if (*q == '-' || *q == '+')
        q++;
    int digits = 0, real = 0;
    while (*q >= '0' && *q <= '9')
        q++, digits++;
    if (*q == '.') {
        real = 1;
        q++;
        while (*q >= '0' && *q <= '9')
            q++, digits++;
    }
    if (!digits) {
        fail(ps, "bad number at \"%.20s\"", start);
        return nullptr;
    }
    const char *mantissaEnd = q;
    long exponent = 0;
    int hasExponent = 0;
    // An exponent in e, E or *^ form makes the number real: "2*^3" is rebuilt as "2e3" and gives
    // 2000.0.
    if (*q == 'e' || *q == 'E' || (q[0] == '*' && q[1] == '^')) {
        const char *e = q + (*q == '*' ? 2 : 1);
        char *end;
        errno = 0;
        exponent = strtol(e, &end, 10);
        if (end == e || errno) {
            fail(ps, "bad exponent at \"%.20s\"", start);
            return nullptr;
        }
        hasExponent = real = 1;
        q = end;
    }
    ps->p = q;
    char text[128];
    size_t n = static_cast<size_t>(mantissaEnd - start);
    // At most 100 mantissa bytes, so text (128) also holds "e", the long exponent of up to 20
    // characters and the terminator.
    if (n > 100) {
        fail(ps, "number too long");
        return nullptr;
    }
    memcpy(text, start, n);
    text[n] = 0;
    if (!real) {
        errno = 0;
        // An integer beyond long long sets errno and is refused instead of clamped.
        long long v = strtoll(text, nullptr, 10);
        if (errno) {
            fail(ps, "integer out of range: %s", text);
            return nullptr;
        }
        return mlExprInteger(v);
    }
    if (hasExponent)
        snprintf(text + n, sizeof text - n, "e%ld", exponent);
    return mlExprReal(strtod(text, nullptr));
}

static MLExpr *parseString(Parser *ps)
{
    // A backslash skips the character after it, so \" does not end the string; the escapes are
    // decoded only after the closing quote is found.
    const char *start = ++ps->p;
    while (*ps->p && *ps->p != '"') {
        if (*ps->p == '\\' && ps->p[1])
            ps->p++;
        ps->p++;
    }
    if (*ps->p != '"') {
        fail(ps, "unterminated string");
        return nullptr;
    }
    size_t n = static_cast<size_t>(ps->p - start);
    ps->p++;
    char *body = static_cast<char *>(malloc(n + 1));
    if (!body) {
        fail(ps, "out of memory");
        return nullptr;
    }
    memcpy(body, start, n);
    body[n] = 0;
    // Read as the kernel reads its input: UTF-8 characters as they stand,
    // escapes for the others; a \: \| or \. escape must have its digits.
    size_t length;
    int malformed;
    unsigned char *raw = mlUnescapeInput(body, &length, &malformed);
    free(body);
    if (!raw) {
        fail(ps, malformed ? "bad character escape in a string" : "out of memory");
        return nullptr;
    }
    MLExpr *e = mlExprString(reinterpret_cast<const char *>(raw), static_cast<int>(length));
    free(raw);
    return e;
}

static MLExpr *parsePrimary(Parser *ps)
{
    skipBlanks(ps);
    char c = *ps->p;
    if (c == '{') {
        ps->p++;
        MLExpr *e = mlExprFunction("List", 0);
        if (!e || !parseArgs(ps, e, '}')) {
            mlExprFree(e);
            return nullptr;
        }
        return e;
    }
    if (c == '(') {
        ps->p++;
        MLExpr *e = parseRule(ps);
        // A failed inner part may have stopped at the terminator: step no further.
        if (!e)
            return nullptr;
        skipBlanks(ps);
        if (*ps->p != ')') {
            fail(ps, "expected ')' at \"%.20s\"", ps->p);
            mlExprFree(e);
            return nullptr;
        }
        ps->p++;
        return e;
    }
    if (c == '"')
        return parseString(ps);
    // A sign begins a number only before a digit or a point; "-x" fails as an unexpected '-'.
    if ((c >= '0' && c <= '9') || c == '.' ||
        ((c == '-' || c == '+') && ((ps->p[1] >= '0' && ps->p[1] <= '9') || ps->p[1] == '.')))
        return parseNumber(ps);
    if (symbolStart(c)) {
        const char *start = ps->p;
        while (symbolChar(*ps->p))
            ps->p++;
        char name[256];
        size_t n = static_cast<size_t>(ps->p - start);
        // Symbol names must stay below 256 bytes to fit the buffer.
        if (n >= sizeof name) {
            fail(ps, "symbol too long");
            return nullptr;
        }
        memcpy(name, start, n);
        name[n] = 0;
        skipBlanks(ps);
        // Blanks may stand between a name and its '['.
        if (*ps->p != '[')
            return mlExprSymbol(name);
        ps->p++;
        MLExpr *e = mlExprFunction(name, 0);
        if (!e || !parseArgs(ps, e, ']')) {
            mlExprFree(e);
            return nullptr;
        }
        skipBlanks(ps);
        // f[x][y] is refused rather than read as f[x] followed by stray text.
        if (*ps->p == '[') {
            fail(ps, "compound heads are not supported");
            mlExprFree(e);
            return nullptr;
        }
        return e;
    }
    if (!c)
        fail(ps, "unexpected end of input");
    else
        fail(ps, "unexpected '%c' at \"%.20s\"", c, ps->p);
    return nullptr;
}

static MLExpr *parseRule(Parser *ps)
{
    // Every bracket, parenthesis and rule right side passes through here, so this bounds the
    // recursion of the whole parser.
    if (++ps->depth > ML_MAX_DEPTH) {
        fail(ps, "nested too deeply");
        return nullptr;
    }
    MLExpr *left = parsePrimary(ps);
    if (left) {
        skipBlanks(ps);
        const char *head = nullptr;
        if (ps->p[0] == '-' && ps->p[1] == '>')
            head = "Rule";
        else if (ps->p[0] == ':' && ps->p[1] == '>')
            head = "RuleDelayed";
        if (head) {
            ps->p += 2;
            // The right side is parsed by parseRule itself, which makes rules group to the right.
            MLExpr *right = parseRule(ps);
            // The node comes with two empty slots, filled with the operands; on any failure both
            // operands are freed.
            MLExpr *rule = right ? mlExprFunction(head, 2) : nullptr;
            if (!rule) {
                mlExprFree(left);
                mlExprFree(right);
                left = nullptr;
            } else {
                rule->args[0] = left;
                rule->args[1] = right;
                left = rule;
            }
        }
    }
    ps->depth--;
    return left;
}

// The whole text must be one expression with only blanks around it; a null text reads as empty and
// fails as an unexpected end.
MLExpr *mlParseExpr(const char *text, char **error)
{
    Parser ps = {text ? text : "", nullptr, 0};
    MLExpr *e = parseRule(&ps);
    if (e) {
        skipBlanks(&ps);
        if (*ps.p) {
            fail(&ps, "unexpected text after the expression: \"%.20s\"", ps.p);
            mlExprFree(e);
            e = nullptr;
        }
    }
    // A failure that left no message, such as out of memory in a constructor, still yields one.
    if (!e && !ps.error)
        ps.error = strdup("cannot parse");
    // The message belongs to the caller when error is given; otherwise it is freed here.
    if (error)
        *error = ps.error;
    else
        free(ps.error);
    return e;
}
