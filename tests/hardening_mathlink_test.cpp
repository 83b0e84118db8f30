// Inputs that once made the link layer's decoders read past their buffers or
// misbehave, each now refused with a clear error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/mathlink/ml_expr.h"
#include "tests/hardening_support.h"

// Expression text that ends inside parentheses: the parser stops at the
// terminator with a message instead of stepping past it.
TEST(HardeningExprText, UnclosedParenthesesStopAtTheEnd)
{
    const char *cases[] = {"(", "((", "(((((( 0, {f[2, , ", "(1", "((x -> ", "{(a"};
    for (const char *text : cases) {
        std::string bytes(text, strlen(text) + 1);  // with its terminator, then the guard page
        GuardedBytes g = guardBytes(bytes);
        char *error = nullptr;
        MLExpr *e = mlParseExpr(g.data, &error);
        EXPECT_EQ(e, nullptr) << text;
        ASSERT_NE(error, nullptr) << text;
        EXPECT_NE(strlen(error), 0u);
        free(error);
        mlExprFree(e);
        releaseBytes(&g);
    }
}
