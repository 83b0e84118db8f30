// Escaped string form of the link's text calls: the wire carries raw bytes,
// the program sees backslashes doubled (and NUL as \000).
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
    int code = -1;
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
        if (p + 5 < e && hexValue(p[2]) >= 0 && hexValue(p[3]) >= 0 && hexValue(p[4]) >= 0 &&
            hexValue(p[5]) >= 0) {
            code = ((hexValue(p[2]) * 16 + hexValue(p[3])) * 16 + hexValue(p[4])) * 16 +
                   hexValue(p[5]);
            used = 6;
        }
        break;
    default:
        if (p + 3 < e && isOctal(p[1]) && isOctal(p[2]) && isOctal(p[3])) {
            code = ((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')) & 0xff;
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

char *mlEscape(const unsigned char *bytes, size_t length)
{
    size_t n = 0;
    for (size_t i = 0; i < length; i++)
        n += bytes[i] == '\\' ? 2 : bytes[i] == 0 ? 4 : 1;
    char *text = static_cast<char *>(malloc(n + 1));
    if (!text)
        return nullptr;
    char *q = text;
    for (size_t i = 0; i < length; i++) {
        if (bytes[i] == '\\') {
            *q++ = '\\';
            *q++ = '\\';
        } else if (bytes[i] == 0) {
            memcpy(q, "\\000", 4);
            q += 4;
        } else {
            *q++ = static_cast<char>(bytes[i]);
        }
    }
    *q = 0;
    return text;
}

unsigned char *mlUnescape(const char *text, size_t *length)
{
    size_t n = strlen(text);
    // Every escape is at least as long as the UTF-8 it may become (\:hhhh
    // gives at most three bytes), so n bytes always suffice.
    unsigned char *bytes = static_cast<unsigned char *>(malloc(n + 1));
    if (!bytes)
        return nullptr;
    const char *p = text, *end = text + n;
    size_t k = 0;
    while (p < end) {
        const char *before = p;
        int code = MLNextCharacter(&p, end);
        if (code < 0)
            break;
        if (code < 256 && !(before[0] == '\\' && before[1] == ':')) {
            bytes[k++] = static_cast<unsigned char>(code);
        } else if (code < 0x80) {
            bytes[k++] = static_cast<unsigned char>(code);
        } else if (code < 0x800) {
            bytes[k++] = static_cast<unsigned char>(0xc0 | (code >> 6));
            bytes[k++] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        } else {
            bytes[k++] = static_cast<unsigned char>(0xe0 | (code >> 12));
            bytes[k++] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3f));
            bytes[k++] = static_cast<unsigned char>(0x80 | (code & 0x3f));
        }
    }
    bytes[k] = 0;
    *length = k;
    return bytes;
}
