// The number scanners over arbitrary text: every call moves the cursor
// forward within the text and ends at its terminator.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    char *text = static_cast<char *>(malloc(size));
    memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;
    const char *cursor = text;
    const char *end = text + strlen(text);
    for (int i = 0; i < 10000 && cursor && cursor < end; i++) {
        const char *before = cursor;
        int error;
        if ((data[0] >> (i % 8)) & 1)
            scanDouble(&cursor, 0.5, &error);
        else
            scanInt(&cursor, 7, &error);
        if (!(cursor > before && cursor <= end) && !(cursor == end))
            abort();
        if (cursor == before)
            break;
    }
    free(text);
    return 0;
}
