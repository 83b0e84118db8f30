// Number scanners over a text line with the delimiters space, comma, colon,
// equals sign and newline. A token longer than the fixed buffer is read whole
// from a heap copy, so a long number is never cut into a different value.
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "scene/scene.h"

static const char DELIMITERS[] = " ,:=\n";
enum { TOKEN_BUFFER = 28 };

// Copies the next token into buffer (or a heap copy for a long one, returned
// through heap for the caller to free) and moves the cursor past it. Returns
// null for an empty token.
static const char *nextToken(const char **cursor, char *buffer, char **heap)
{
    const char *text = *cursor;
    *heap = nullptr;
    if (!text)
        return nullptr;
    text += strspn(text, DELIMITERS);
    size_t length = strcspn(text, DELIMITERS);
    *cursor = text + length;
    if (length == 0)
        return nullptr;
    char *target = buffer;
    if (length >= TOKEN_BUFFER) {
        *heap = static_cast<char *>(malloc(length + 1));
        if (!*heap)
            return nullptr;
        target = *heap;
    }
    memcpy(target, text, length);
    target[length] = '\0';
    return target;
}

double scanDouble(const char **cursor, double defaultValue, int *error)
{
    char buffer[TOKEN_BUFFER];
    char *heap;
    const char *token = nextToken(cursor, buffer, &heap);
    double value = defaultValue;
    int failed = 1;
    if (token) {
        char *end;
        errno = 0;
        double read = strtod(token, &end);
        // A value too large for a double is no number for the caller.
        if (end != token && !(errno == ERANGE && (read == HUGE_VAL || read == -HUGE_VAL))) {
            value = read;
            failed = 0;
        }
    }
    free(heap);
    if (error)
        *error = failed;
    return value;
}

int scanInt(const char **cursor, int defaultValue, int *error)
{
    char buffer[TOKEN_BUFFER];
    char *heap;
    const char *token = nextToken(cursor, buffer, &heap);
    int value = defaultValue;
    int failed = 1;
    if (token) {
        char *end;
        errno = 0;
        long read = strtol(token, &end, 10);
        if (end != token && errno != ERANGE && read >= INT_MIN && read <= INT_MAX) {
            value = static_cast<int>(read);
            failed = 0;
        }
    }
    free(heap);
    if (error)
        *error = failed;
    return value;
}
