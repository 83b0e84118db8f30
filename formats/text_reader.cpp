// The buffered text reader and number parsers that the scene readers share.
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "formats/file_io.h"
#include "formats/formats.h"
#include "formats/readers.h"

// Large reads: a scene file is read once from front to back.
size_t textReadChunk = 1 << 20;
// Reports per file before the reader only counts them.
static const int MAX_REPORTS = 20;

char *cutAndTrimLine(char *line, const char *stops)
{
    size_t n = strcspn(line, stops);
    line[n] = 0;
    size_t skip = 0;
    while (line[skip] == ' ' || line[skip] == '\t' || line[skip] == '\n' || line[skip] == '\v' ||
           line[skip] == '\f' || line[skip] == '\r' || line[skip] == '\b')
        skip++;
    if (skip)
        memmove(line, line + skip, n - skip + 1);
    return line;
}

// The other format the last file read begins like, for inputLooksLike().
static const char *otherFormatSeen;

const char *inputLooksLike() { return otherFormatSeen; }

void lookAtFormatLine(FormatLook *look, const char *line)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = strcspn(p, "\r#");
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t'))
        n--;
    int step = look->dxfStep;
    look->dxfStep = 0;
    if (step == 1) {
        return;  // the text of a DXF comment
    } else if (step == 2) {
        if (n == 7 && memcmp(p, "SECTION", 7) == 0)
            look->seen = "DXF";
    } else if (n == 3 && memcmp(p, "999", 3) == 0) {
        look->dxfStep = 1;
        return;
    } else if (n == 1 && p[0] == '0') {
        look->dxfStep = 2;
        return;
    } else if (n == 0) {
        return;
    } else if (p[0] == '%') {
        // A comment of 3Script's own: no DXF or OFF file begins so, and its
        // words ("lights OFF") are no header.
    } else {
        for (size_t i = 0; i + 3 <= n && !look->seen; i++)
            if (memcmp(p + i, "OFF", 3) == 0)
                look->seen = "OFF";
    }
    look->looking = 0;
}

void endFormatLook(const FormatLook *look, const char *own)
{
    otherFormatSeen = look->seen && strcmp(look->seen, own) != 0 ? look->seen : nullptr;
}

int openTextReader(TextReader *r, FILE *file, const char *name)
{
    otherFormatSeen = nullptr;
    memset(r, 0, sizeof *r);
    r->path = name;
    r->line = 1;
    r->fileSize = -1;
    r->file = file;
    if (!r->file)
        return 1;
    struct stat st;
    if (fstat(fileno(r->file), &st) == 0 && S_ISREG(st.st_mode))
        r->fileSize = st.st_size;
    // A small file gets a buffer its size: one byte more than the file, so
    // that the first read comes back short and marks the end. A file that
    // grows meanwhile still reads whole, the buffer growing as for a line.
    r->cap = textReadChunk + 1;
    if (r->fileSize >= 0 && static_cast<unsigned long long>(r->fileSize) < textReadChunk)
        r->cap = static_cast<size_t>(r->fileSize) + 2;
    r->buf = static_cast<char *>(malloc(r->cap));
    if (!r->buf) {
        fclose(r->file);
        r->file = nullptr;
        return 1;
    }
    r->buf[0] = 0;
    return 0;
}

int openTextReaderBytes(TextReader *r, const char *name, const char *data, size_t size)
{
    otherFormatSeen = nullptr;
    memset(r, 0, sizeof *r);
    r->path = name;
    r->line = 1;
    if (size > SIZE_MAX - 1 || (size && !data))
        return 1;
    r->fileSize = static_cast<long long>(size);
    r->cap = size + 1;
    r->buf = static_cast<char *>(malloc(r->cap));
    if (!r->buf)
        return 1;
    if (size)
        memcpy(r->buf, data, size);
    r->buf[size] = 0;
    r->end = size;
    r->atEof = 1;
    return 0;
}

void closeTextReader(TextReader *r)
{
    if (r->reports > MAX_REPORTS)
        fprintf(stderr, "%s: %d further problems not shown\n", shownName(r->path),
                r->reports - MAX_REPORTS);
    if (r->file)
        fclose(r->file);
    free(r->buf);
    r->file = nullptr;
    r->buf = nullptr;
}

long long remainingBytes(const TextReader *r)
{
    if (r->fileSize < 0)
        return static_cast<long long>(1) << 62;
    long long left = r->fileSize - r->consumed;
    return left > 0 ? left : 0;
}

void reportProblem(TextReader *r, long line, const char *format, ...)
{
    r->reports++;
    if (r->reports > MAX_REPORTS)
        return;
    fprintf(stderr, "%s:%ld: ", shownName(r->path), line);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}

// Makes at least want unread bytes available, unless the file ends first;
// grows the buffer when want does not fit. Returns the bytes available.
static size_t fillReader(TextReader *r, size_t want)
{
    size_t have = r->end - r->pos;
    if (have >= want || r->atEof)
        return have;
    if (r->pos > 0) {
        memmove(r->buf, r->buf + r->pos, have);
        r->end = have;
        r->pos = 0;
        r->buf[r->end] = 0;
    }
    // No room is made for more than the rest of a file of known size, and
    // one byte over it, which the short read that marks the end needs.
    if (r->file && r->fileSize >= 0) {
        long long unread = r->fileSize - r->consumed - static_cast<long long>(have);
        if (unread < 0)
            unread = 0;
        if (static_cast<unsigned long long>(want) >
            have + static_cast<unsigned long long>(unread) + 1)
            want = have + static_cast<size_t>(unread) + 1;
    }
    if (want + 1 > r->cap) {
        size_t newCap = r->cap;
        while (newCap < want + 1) {
            if (newCap > SIZE_MAX / 2)
                return have;
            newCap *= 2;
        }
        char *grown = static_cast<char *>(realloc(r->buf, newCap));
        if (!grown)
            return have;
        r->buf = grown;
        r->cap = newCap;
    }
    while (r->end - r->pos < want && !r->atEof) {
        size_t room = r->cap - 1 - r->end;
        size_t got = fread(r->buf + r->end, 1, room, r->file);
        r->end += got;
        if (got < room)
            r->atEof = 1;  // end of file or read error: either way nothing more
    }
    r->buf[r->end] = 0;
    return r->end - r->pos;
}

// Consumes n available bytes, counting line feeds.
static void advanceReader(TextReader *r, size_t n)
{
    const char *p = r->buf + r->pos;
    const char *stop = p + n;
    while ((p = static_cast<const char *>(memchr(p, '\n', stop - p))) != nullptr) {
        r->line++;
        p++;
    }
    r->pos += n;
    r->consumed += n;
}

// Finds the next line feed at or after pos, reading more as needed but never
// holding more than limit bytes. Returns its offset from pos, or the bytes
// available when the file ends (or the limit is reached) first.
static size_t findLineEnd(TextReader *r, size_t limit, int *found)
{
    size_t scanned = 0;
    for (;;) {
        size_t have = r->end - r->pos;
        const char *start = r->buf + r->pos;
        const char *nl = static_cast<const char *>(memchr(start + scanned, '\n', have - scanned));
        if (nl) {
            *found = 1;
            return nl - start;
        }
        scanned = have;
        if (r->atEof || have >= limit) {
            *found = 0;
            return have;
        }
        size_t want = have + textReadChunk;
        if (want > limit)
            want = limit;
        if (fillReader(r, want) == have && !r->atEof) {
            *found = 0;  // out of memory: give what we have
            return have;
        }
    }
}

// Consumes everything up to and including the next line feed.
static void skipRestOfLine(TextReader *r)
{
    for (;;) {
        size_t have = fillReader(r, 1);
        if (have == 0)
            return;
        const char *start = r->buf + r->pos;
        const char *nl = static_cast<const char *>(memchr(start, '\n', have));
        if (nl) {
            advanceReader(r, nl - start + 1);
            return;
        }
        advanceReader(r, have);
    }
}

size_t readLinePiece(TextReader *r, char *out, size_t maxLen)
{
    int found;
    size_t n = findLineEnd(r, maxLen, &found);
    if (found)
        n++;  // keep the line feed
    if (n > maxLen)
        n = maxLen;
    if (n == 0)
        return 0;
    memcpy(out, r->buf + r->pos, n);
    out[n] = 0;
    advanceReader(r, n);
    return n;
}

char *readWholeLine(TextReader *r, size_t *length, size_t maxLen)
{
    int found;
    size_t n = findLineEnd(r, maxLen + 1, &found);
    if (!found && n == 0)
        return nullptr;
    if (n > maxLen) {
        long line = r->line;
        skipRestOfLine(r);
        reportProblem(r, line, "line longer than %zu bytes passed over", maxLen);
        static char empty[1];
        empty[0] = 0;
        *length = 0;
        return empty;
    }
    char *line = r->buf + r->pos;
    if (found) {
        line[n] = 0;
        r->pos += n + 1;
        r->consumed += static_cast<long long>(n) + 1;
        r->line++;
    } else {
        // Last line without a line feed: buf[end] is already the sentinel.
        r->pos += n;
        r->consumed += static_cast<long long>(n);
    }
    *length = n;
    return line;
}

// Decimal numbers of at most 19 significant digits whose mantissa and power
// of ten are both exact doubles convert with one correctly rounded operation,
// the same result as strtod (Clinger's fast path); everything else, hex,
// "nan" and "inf" included, goes to strtod.
static const double EXACT_POWERS[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

static int fastDecimal(const char *s, double *value, const char **end)
{
    const char *p = s;
    int negative = 0;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint64_t mantissa = 0;
    int significant = 0, exponent = 0, digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (mantissa || *p != '0')
            significant++;
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, digits++) {
            if (mantissa || *p != '0')
                significant++;
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            exponent--;
        }
    }
    if (digits == 0 || significant > 19 || *p == 'x' || *p == 'X')
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        int expNegative = 0;
        if (*q == '-' || *q == '+')
            expNegative = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            int e = 0;
            for (; *q >= '0' && *q <= '9'; q++) {
                if (e > 10000)
                    return 0;
                e = e * 10 + (*q - '0');
            }
            exponent += expNegative ? -e : e;
            p = q;
        }
    }
    if (mantissa > (static_cast<uint64_t>(1) << 53) || exponent < -22 || exponent > 22)
        return 0;
    double v = static_cast<double>(mantissa);
    v = exponent < 0 ? v / EXACT_POWERS[-exponent] : v * EXACT_POWERS[exponent];
    *value = negative ? -v : v;
    *end = p;
    return 1;
}

int parseFiniteDouble(const char *s, double *value, const char **end)
{
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f')
        s++;
    const char *stop;
    if (fastDecimal(s, value, &stop)) {
        if (end)
            *end = stop;
        return 1;
    }
    char *slowStop;
    double v = strtod(s, &slowStop);
    if (slowStop == s || !isfinite(v))
        return 0;
    *value = v;
    if (end)
        *end = slowStop;
    return 1;
}

int parseDoubles(const char *s, double *values, int n)
{
    int i = 0;
    for (; i < n; i++) {
        if (!parseFiniteDouble(s, &values[i], &s))
            break;
    }
    return i;
}

static int isSpaceChar(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int scanFreeDouble(TextReader *r, double *value)
{
    for (;;) {
        if (r->pos == r->end && fillReader(r, 1) == 0)
            return 0;
        size_t start = r->pos;
        while (r->pos < r->end && isSpaceChar(static_cast<unsigned char>(r->buf[r->pos])))
            r->pos++;
        size_t skipped = r->pos - start;
        r->pos = start;
        advanceReader(r, skipped);
        if (r->pos < r->end)
            break;
    }
    // A number is short; 600 bytes always hold one whole.
    size_t have = fillReader(r, 600);
    char token[601];
    size_t n = 0;
    while (n < have && n < 600 && !isSpaceChar(static_cast<unsigned char>(r->buf[r->pos + n])))
        n++;
    memcpy(token, r->buf + r->pos, n);
    token[n] = 0;
    const char *stop;
    if (!parseFiniteDouble(token, value, &stop))
        return 0;
    advanceReader(r, stop - token);
    return 1;
}

int pushInt(IntBuffer *b, int value)
{
    if (b->count >= static_cast<size_t>(INT_MAX))
        return 1;  // counts are ints everywhere in the scene
    if (b->count == b->capacity) {
        size_t newCap = b->capacity ? b->capacity * 2 : 64;
        if (newCap > SIZE_MAX / sizeof(int))
            return 1;
        int *grown = static_cast<int *>(realloc(b->data, newCap * sizeof(int)));
        if (!grown)
            return 1;
        b->data = grown;
        b->capacity = newCap;
    }
    b->data[b->count++] = value;
    return 0;
}

void freeIntBuffer(IntBuffer *b)
{
    free(b->data);
    b->data = nullptr;
    b->count = b->capacity = 0;
}
