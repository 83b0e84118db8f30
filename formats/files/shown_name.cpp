// File names as messages show them.
#include "formats/file_io.h"
#include "platform/shown_text.h"

// A few rotating buffers, so that one message can show several names.
// Escaping at most quadruples a name.
enum { SHOWN_SLOTS = 4, SHOWN_SIZE = 4 * 4096 + 8 };
static char shownNames[SHOWN_SLOTS][SHOWN_SIZE];
static unsigned nextShown;

const char *shownName(const char *name)
{
    char *out = shownNames[nextShown];
    nextShown = (nextShown + 1) % SHOWN_SLOTS;
    return shownText(name, out, SHOWN_SIZE);
}
