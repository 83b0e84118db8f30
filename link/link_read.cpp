// Reading from the link by looking first: the type of each item is asked
// once with MLGetNext, and the item is then read with the get of that type
// or passed over whole. No get is made that could fail on the kind of data,
// so nothing depends on what a MathLink library leaves on a link after a
// failed get (the kit documents only that MLClearError may make the link
// usable again, not what remains to be read). A get fails here only when
// the link itself fails.
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "link/link_internal.h"

int passOverItem(MLINK link, int type)
{
    // Items still to pass over after the current one: a function adds its
    // head and its arguments.
    long pending = 0;
    for (;;) {
        switch (type) {
        case MLTKFUNC: {
            int n;
            if (!kitGetArgCount(link, &n) || n < 0)
                return 0;
            pending += 1L + n;
            break;
        }
        case MLTKSTR: {
            const char *text;
            if (!MLGetString(link, &text))
                return 0;
            kitReleaseString(link, text);
            break;
        }
        case MLTKSYM: {
            const char *name;
            if (!MLGetSymbol(link, &name))
                return 0;
            kitReleaseSymbol(link, name);
            break;
        }
        case MLTKINT:
        case MLTKREAL: {
            double value;
            if (!MLGetDouble(link, &value))
                return 0;
            break;
        }
        default:  // MLTKERROR: the link failed
            return 0;
        }
        if (pending == 0)
            return 1;
        pending--;
        type = MLGetNext(link);
    }
}

int passOverItems(MLINK link, long n)
{
    for (long i = 0; i < n; i++)
        if (!passOverItem(link, MLGetNext(link)))
            return 0;
    return 1;
}

// Infinities and NaNs are no coordinates, colours or sizes: taken into the
// view, the lights or the scene they would spoil every later frame and
// answer, so such a number counts as no number.
int numberOfType(MLINK link, int type, double *value)
{
    if (type == MLTKINT || type == MLTKREAL) {
        if (!MLGetDouble(link, value))
            return -1;
        return isfinite(*value) ? 1 : 0;
    }
    return passOverItem(link, type) ? 0 : -1;
}

int readNumber(MLINK link, double *value) { return numberOfType(link, MLGetNext(link), value); }

int readInteger(MLINK link, int *value)
{
    int type = MLGetNext(link);
    if (type != MLTKINT)
        return passOverItem(link, type) ? 0 : -1;
    // Read as a number, so that one beyond an int is left out like any
    // other unusable item instead of failing the get.
    double d;
    if (!MLGetDouble(link, &d))
        return -1;
    if (!(d >= INT_MIN && d <= INT_MAX))
        return 0;
    *value = static_cast<int>(d);
    return 1;
}

int functionOfType(MLINK link, int type, const char **head, int *nargs)
{
    if (type != MLTKFUNC)
        return passOverItem(link, type) ? 0 : -1;
    if (!kitGetArgCount(link, nargs) || *nargs < 0)
        return -1;
    int headType = MLGetNext(link);
    if (headType == MLTKSYM) {
        if (!MLGetSymbol(link, head))
            return -1;
        return 1;
    }
    // A head that is itself an expression, as in f[x][y]: no name of ours.
    *head = nullptr;
    return passOverItem(link, headType) ? 1 : -1;
}

int readFunction(MLINK link, const char **head, int *nargs)
{
    return functionOfType(link, MLGetNext(link), head, nargs);
}

int listOfType(MLINK link, int type, int *nargs)
{
    const char *head;
    int got = functionOfType(link, type, &head, nargs);
    if (got <= 0)
        return got;
    int isList = head && !strcmp(head, "List");
    if (head)
        kitReleaseSymbol(link, head);
    if (isList)
        return 1;
    return passOverItems(link, *nargs) ? 0 : -1;
}

int readListHead(MLINK link, int *nargs) { return listOfType(link, MLGetNext(link), nargs); }

int readRealList(MLINK link, double **values, long *count)
{
    int n;
    int got = readListHead(link, &n);
    if (got <= 0)
        return got;
    double *v = static_cast<double *>(malloc((n ? static_cast<size_t>(n) : 1) * sizeof(double)));
    int good = v != nullptr;
    for (int i = 0; i < n; i++) {
        double x;
        int number = readNumber(link, &x);
        if (number < 0) {
            free(v);
            return -1;
        }
        if (!number)
            good = 0;
        else if (v)
            v[i] = x;
    }
    if (!good) {
        free(v);
        return 0;
    }
    *values = v;
    *count = n;
    return 1;
}
