// Text of the dialogs' boxes: bounded copies into the records' fixed fields
// and the three numbers a person types as {x, y, z}, [x, y, z] or x y z.
#pragma once

#include <stddef.h>

#include "scene/scene.h"

// Copies text into a field of size bytes, cut at size - 1 characters and
// always terminated. A null text gives an empty field.
void copyBoxText(char *field, size_t size, const char *text);

// Reads three numbers from text, brackets taken as blanks, into *out. Returns
// 1 when the first three items are finite numbers, else 0 with *out
// unchanged; what follows the third number is ignored.
int readThreeNumbers(const char *text, Vec3 *out);
