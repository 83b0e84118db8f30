// File names as messages show them.
#include <stdio.h>
#include <string.h>

#include "formats/file_io.h"

// A few rotating buffers, so that one message can show several names.
// Escaping at most quadruples a name; past the buffer the name is cut and
// ends in "...".
enum { SHOWN_SLOTS = 4, SHOWN_SIZE = 4 * 4096 + 8 };
static char shownNames[SHOWN_SLOTS][SHOWN_SIZE];
static unsigned nextShown;

const char *shownName(const char *name)
{
    if (!name)
        name = "";
    char *out = shownNames[nextShown];
    nextShown = (nextShown + 1) % SHOWN_SLOTS;
    size_t used = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        char piece[8];
        if (*p == '\n')
            strcpy(piece, "\\n");
        else if (*p == '\t')
            strcpy(piece, "\\t");
        else if (*p == '\r')
            strcpy(piece, "\\r");
        else if (*p < 0x20 || *p == 0x7f)
            snprintf(piece, sizeof piece, "\\x%02x", *p);
        else {
            piece[0] = static_cast<char>(*p);
            piece[1] = 0;
        }
        size_t length = strlen(piece);
        if (used + length + 4 > SHOWN_SIZE) {
            strcpy(out + used, "...");
            return out;
        }
        for (size_t i = 0; i < length; i++)
            out[used++] = piece[i];
    }
    out[used] = 0;
    return out;
}
