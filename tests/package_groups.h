// One group of the package text as the kernel receives it: its pieces joined.
#pragma once

#include <string>

#include "link/package/package.h"

static inline std::string packageGroupText(int g)
{
    int i = 0;
    for (int k = 0; k < g; k++) {
        while (packageText[i])
            i++;
        i++;
    }
    std::string text;
    for (; packageText[i]; i++)
        text += packageText[i];
    return text;
}
