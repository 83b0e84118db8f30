// Where the interfaces of the MathLink developer kit differ, the program
// meets them here and nowhere else. Interface 2 (the kits of Mathematica 3
// to 5) gives counts and error codes as long, hands strings and symbols back
// with MLDisownString and MLDisownSymbol, and calls a message handler with
// unsigned long codes; interfaces 3 and 4 (Mathematica 6 and later) give
// them as int and have MLReleaseString and MLReleaseSymbol (interface 4 has
// only these). The code of link/ calls these helpers and otherwise only
// names that every interface has. The names of one interface stand here,
// outside link/, because the check of the program's kit names reads names
// and cannot see the tests of MLINTERFACE around them.
#pragma once

#include <limits.h>

#include <mathlink.h>
#ifdef QX_OWN_MATHLINK
#include <ml_extra.h>
#endif

#if MLINTERFACE >= 3
typedef int KitInt;         // a count or an error code of the kit's calls
typedef int KitMessageArg;  // the message code and argument of a handler
#else
typedef long KitInt;
typedef unsigned long KitMessageArg;
#endif

static inline void kitReleaseString(MLINK link, const char *text)
{
#if MLINTERFACE >= 3
    MLReleaseString(link, text);
#else
    MLDisownString(link, text);
#endif
}

static inline void kitReleaseSymbol(MLINK link, const char *name)
{
#if MLINTERFACE >= 3
    MLReleaseSymbol(link, name);
#else
    MLDisownSymbol(link, name);
#endif
}

// MLGetArgCount into an int; 0 when the link fails or the count is negative
// or beyond an int.
static inline int kitGetArgCount(MLINK link, int *n)
{
    KitInt count;
    if (!MLGetArgCount(link, &count) || count < 0 || count > INT_MAX)
        return 0;
    *n = static_cast<int>(count);
    return 1;
}

// The longest real list the peer takes: a kit's peers take any a count can
// hold; our own layer's bound what they read.
#ifdef QX_OWN_MATHLINK
static const long kitLongestRealList = ML_MAX_REALS;
#else
static const long kitLongestRealList = INT_MAX;
#endif
