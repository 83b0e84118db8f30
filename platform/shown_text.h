// A name as a one-line message shows it, for the program's messages
// (shownName in formats/file_io.h) and for our MathLink layer's, which may
// not include the program's folders: control characters (the C1 controls
// of UTF-8 too) and bytes of no UTF-8 character escaped (\n, \t, \r,
// \xHH), other UTF-8 as it is. Header only, so that it ties no library to
// another.
#pragma once

#include <stdio.h>
#include <string.h>

// The length of the well-formed UTF-8 character at p (RFC 3629: no
// overlong forms, surrogates or values past U+10FFFF), or 0.
inline size_t utf8CharacterLength(const unsigned char *p)
{
    unsigned char c = p[0];
    size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                    : c >= 0xe0 && c <= 0xef ? 3
                    : c >= 0xf0 && c <= 0xf4 ? 4
                                             : 0;
    if (!length)
        return 0;
    unsigned char low = c == 0xe0 ? 0xa0 : c == 0xf0 ? 0x90 : 0x80;
    unsigned char high = c == 0xed ? 0x9f : c == 0xf4 ? 0x8f : 0xbf;
    if (p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    return length;
}

// Writes the shown form of text into out (size bytes, at least 4) and
// returns out; past the buffer the text is cut and ends in "...".
inline const char *shownText(const char *text, char *out, size_t size)
{
    size_t used = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p;
         p++) {
        char piece[8];
        if (*p == '\n' || *p == '\t' || *p == '\r')
            snprintf(piece, sizeof piece, "\\%c", *p == '\n' ? 'n' : *p == '\t' ? 't' : 'r');
        else if (*p < 0x20 || *p == 0x7f)
            snprintf(piece, sizeof piece, "\\x%02x", *p);
        else if (*p >= 0x80) {
            // Whole characters pass, but for the C1 controls (U+0080 to
            // U+009F: a terminal may take U+009B as the start of an escape
            // sequence); a byte of no character is escaped alone.
            size_t length = utf8CharacterLength(p);
            if (length == 0 || (p[0] == 0xc2 && p[1] <= 0x9f))
                snprintf(piece, sizeof piece, "\\x%02x", *p);
            else {
                memcpy(piece, p, length);
                piece[length] = 0;
                p += length - 1;
            }
        } else {
            piece[0] = static_cast<char>(*p);
            piece[1] = 0;
        }
        size_t length = strlen(piece);
        if (used + length + 4 > size) {
            memcpy(out + used, "...", 4);
            return out;
        }
        for (size_t i = 0; i < length; i++)
            out[used++] = piece[i];
    }
    out[used] = 0;
    return out;
}
