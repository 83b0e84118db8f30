// Whole expressions on our MathLink layer: a small tree, read from and
// written to a link, parsed from and printed as InputForm-like text. Used by
// MLTransferExpression and by the kernel peer of the tests; the program
// itself needs only mathlink.h.
#pragma once

#include <stddef.h>

#include <mathlink.h>

#include "platform/mathlink/ml_extra.h"

// One expression. Strings and symbols hold their characters in UTF-8, as
// they travel (no escapes).
struct MLExpr {
    int type;  // MLTKINT, MLTKREAL, MLTKSTR, MLTKSYM or MLTKFUNC
    long long integer;
    double real;
    char *text;  // string bytes, symbol name or function head
    int length;  // bytes of text
    int nargs;
    MLExpr **args;
};

MLExpr *mlExprInteger(long long value);
MLExpr *mlExprReal(double value);
MLExpr *mlExprString(const char *bytes, int length);
MLExpr *mlExprSymbol(const char *name);
// A function with room for nargs arguments, all null until set.
MLExpr *mlExprFunction(const char *head, int nargs);
void mlExprFree(MLExpr *e);
int mlExprIsHead(const MLExpr *e, const char *head);

// Reads the next whole expression; null on failure (the link's error tells
// why).
MLExpr *mlReadExpr(MLINK link);
// Writes an expression; 1 on success.
int mlPutExpr(MLINK link, const MLExpr *e);

// Parses one expression from text: integers, reals (1., 2.5, 1e-3, 1*^-3),
// strings (UTF-8, and the escapes \ooo, \.hh, \:hhhh, \|hhhhhh, \\, \",
// \n, \t, \r; a backslash before anything else stands for itself), symbols, head[args], {a, b} for List,
// a -> b for Rule, a :> b for RuleDelayed. Null on a syntax error, with a
// message in *error (malloc'd) when error is not null.
MLExpr *mlParseExpr(const char *text, char **error);
// Prints InputForm-like text (malloc'd): {..} for List, -> for Rule, reals
// with a trailing dot when whole (1.), strings quoted and escaped.
char *mlPrintExpr(const MLExpr *e);
