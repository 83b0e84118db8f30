/*
 * Bounded copying of box text into fixed fields, and reading of three numbers; readThreeNumbers
 * works on a 512-byte copy so it can blank brackets without touching the caller's string.
 */
#include "viewer/dialogs/dialog_text.h"

#include <math.h>
#include <string.h>

void copyBoxText(char *field, size_t size, const char *text)
{
    if (size == 0)
        return;
    if (!text)
        text = "";
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memcpy(field, text, n);
    field[n] = '\0';
}

int readThreeNumbers(const char *text, Vec3 *out)
{
    char buffer[512];
    copyBoxText(buffer, sizeof buffer, text);
    for (char *c = buffer; *c; c++)
        if (*c == '{' || *c == '}' || *c == '[' || *c == ']')
            *c = ' ';
    const char *cursor = buffer;
    double v[3];
    // The loop returns at the first bad or infinite number, so *out is written only after all
    // three pass.
    for (int k = 0; k < 3; k++) {
        int error = 0;
        v[k] = scanDouble(&cursor, 0.0, &error);
        if (error || !isfinite(v[k]))
            return 0;
    }
    *out = {v[0], v[1], v[2]};
    return 1;
}
