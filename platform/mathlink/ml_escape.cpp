// The string form of the link's text calls. The wire carries the characters
// of a string as UTF-8; the program sees them as a kit hands them over:
// printable ASCII as it stands, a backslash doubled, every other character
// as an escape (\ooo up to 255, \:xxxx up to 65535, \|xxxxxx beyond).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/mathlink/ml_internal.h"

static int hexValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static int isOctal(int c) { return c >= '0' && c <= '7'; }

// The value of n hex digits, or -1 when one is not a hex digit.
static long hexDigits(const unsigned char *p, int n)
{
    long v = 0;
    for (int i = 0; i < n; i++) {
        if (hexValue(p[i]) < 0)
            return -1;
        v = v * 16 + hexValue(p[i]);
    }
    return v;
}

long MLNextCharacter(const char **cursor, const char *end)
{
    if (!cursor || !*cursor || *cursor >= end)
        return -1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*cursor);
    const unsigned char *e = reinterpret_cast<const unsigned char *>(end);
    if (p[0] != '\\' || p + 1 >= e) {
        *cursor = reinterpret_cast<const char *>(p + 1);
        return p[0];
    }
    int c = p[1];
    long code = -1;
    size_t used = 2;
    switch (c) {
    case '\\':
        code = '\\';
        break;
    case '"':
        code = '"';
        break;
    case 'n':
        code = '\n';
        break;
    case 't':
        code = '\t';
        break;
    case 'r':
        code = '\r';
        break;
    case 'b':
        code = '\b';
        break;
    case 'f':
        code = '\f';
        break;
    case '.':
        if (p + 3 < e && hexValue(p[2]) >= 0 && hexValue(p[3]) >= 0) {
            code = hexValue(p[2]) * 16 + hexValue(p[3]);
            used = 4;
        }
        break;
    case ':':
        if (p + 5 < e && hexDigits(p + 2, 4) >= 0) {
            code = hexDigits(p + 2, 4);
            used = 6;
        }
        break;
    case '|':
        if (p + 7 < e && hexDigits(p + 2, 6) >= 0 && hexDigits(p + 2, 6) <= ML_MAX_CHARACTER) {
            code = hexDigits(p + 2, 6);
            used = 8;
        }
        break;
    default:
        // Three octal digits name a byte: \377 at the most.
        if (p + 3 < e && p[1] >= '0' && p[1] <= '3' && isOctal(p[2]) && isOctal(p[3])) {
            code = (p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0');
            used = 4;
        }
        break;
    }
    if (code < 0) {
        // Not an escape we know: the backslash stands for itself.
        *cursor = reinterpret_cast<const char *>(p + 1);
        return '\\';
    }
    *cursor = reinterpret_cast<const char *>(p + used);
    return code;
}

// Writes the UTF-8 of a character code (at most ML_MAX_CHARACTER) to q;
// returns the bytes written (1 to 4). The halves of surrogate pairs are
// written as any other code, so a string keeps whatever characters it held.
static size_t putUtf8(unsigned char *q, long code)
{
    if (code < 0x80) {
        q[0] = static_cast<unsigned char>(code);
        return 1;
    }
    if (code < 0x800) {
        q[0] = static_cast<unsigned char>(0xc0 | (code >> 6));
        q[1] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        return 2;
    }
    if (code < 0x10000) {
        q[0] = static_cast<unsigned char>(0xe0 | (code >> 12));
        q[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
        q[2] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        return 3;
    }
    q[0] = static_cast<unsigned char>(0xf0 | (code >> 18));
    q[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3f));
    q[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
    q[3] = static_cast<unsigned char>(0x80 | (code & 0x3f));
    return 4;
}

// The character of a well-formed UTF-8 sequence of two to four bytes at p
// (before e), its length in *used; -1 when the bytes there are no such
// sequence (a stray or overlong one, or beyond ML_MAX_CHARACTER).
static long takeUtf8(const unsigned char *p, const unsigned char *e, size_t *used)
{
    size_t n = p[0] >= 0xf8 ? 0 : p[0] >= 0xf0 ? 4 : p[0] >= 0xe0 ? 3 : p[0] >= 0xc0 ? 2 : 0;
    if (!n || static_cast<size_t>(e - p) < n)
        return -1;
    long code = p[0] & (0x7f >> n);
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xc0) != 0x80)
            return -1;
        code = code << 6 | (p[i] & 0x3f);
    }
    static const long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > ML_MAX_CHARACTER)
        return -1;
    *used = n;
    return code;
}

// The character at p (before e) of wire bytes, its length in *used: a
// byte that does not begin a UTF-8 sequence stands for itself as an 8-bit
// character.
static long wireCharacter(const unsigned char *p, const unsigned char *e, size_t *used)
{
    *used = 1;
    long code = p[0] < 0x80 ? -1 : takeUtf8(p, e, used);
    return code < 0 ? p[0] : code;
}

// Length of a character's escaped form.
static size_t escapedLength(long code)
{
    if (code == '\\')
        return 2;
    if (code >= 0x20 && code < 0x7f)
        return 1;
    return code < 0x100 ? 4 : code < 0x10000 ? 6 : 8;
}

char *mlEscape(const unsigned char *bytes, size_t length)
{
    const unsigned char *e = bytes + length;
    size_t n = 0, used;
    for (const unsigned char *p = bytes; p < e; p += used)
        n += escapedLength(wireCharacter(p, e, &used));
    char *text = static_cast<char *>(malloc(n + 1));
    if (!text)
        return nullptr;
    char *q = text;
    for (const unsigned char *p = bytes; p < e; p += used) {
        long code = wireCharacter(p, e, &used);
        size_t k = escapedLength(code);
        if (k == 1)
            *q = static_cast<char>(code);
        else if (k == 2)
            q[0] = q[1] = '\\';
        else
            snprintf(q, k + 1, k == 4 ? "\\%03lo" : k == 6 ? "\\:%04lx" : "\\|%06lx", code);
        q += k;
    }
    *q = 0;
    return text;
}

// Wire bytes of a text with escapes. With `utf8`, a well-formed UTF-8
// sequence is one character, and a \: \| or \. not followed by its digits is
// refused (null, *malformed set); otherwise every byte is a character of its
// own and such a backslash stands for itself.
static unsigned char *unescapeText(const char *text, int utf8, size_t *length, int *malformed)
{
    size_t n = strlen(text);
    // A character takes at most twice the bytes of its text: a raw byte
    // above 127 becomes two, every escape is longer than its UTF-8.
    unsigned char *bytes = static_cast<unsigned char *>(malloc(2 * n + 1));
    if (!bytes)
        return nullptr;
    const char *p = text, *end = text + n;
    const unsigned char *e = reinterpret_cast<const unsigned char *>(end);
    size_t k = 0;
    while (p < end) {
        const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
        size_t used;
        if (utf8 && u[0] >= 0x80 && takeUtf8(u, e, &used) >= 0) {
            memcpy(bytes + k, u, used);
            k += used;
            p += used;
            continue;
        }
        const char *before = p;
        long code = MLNextCharacter(&p, end);
        if (code < 0)
            break;
        if (utf8 && before[0] == '\\' && p - before == 1 && before + 1 < end &&
            (before[1] == ':' || before[1] == '|' || before[1] == '.')) {
            free(bytes);
            *malformed = 1;
            return nullptr;
        }
        k += putUtf8(bytes + k, code);
    }
    bytes[k] = 0;
    *length = k;
    return bytes;
}

unsigned char *mlUnescape(const char *text, size_t *length)
{
    int malformed = 0;
    return unescapeText(text, 0, length, &malformed);
}

unsigned char *mlUnescapeInput(const char *text, size_t *length, int *malformed)
{
    *malformed = 0;
    return unescapeText(text, 1, length, malformed);
}

int mlPlainText(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (*p < 0x20 || *p >= 0x7f || *p == '\\')
            return 0;
    return 1;
}
