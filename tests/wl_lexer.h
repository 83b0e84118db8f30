// A small lexer of Mathematica input for the tests of the package text and
// the start-up file: symbols with their contexts, numbers, strings with their
// escapes, nested comments, operators, and the brackets, braces, parentheses
// and part brackets matched with each other.
#pragma once

#include <string.h>

#include <string>
#include <vector>

// Comments and blanks produce no token. WL_OPEN and WL_CLOSE cover "[", "{", "(" and the
// two-character part brackets "[[" and "]]".
enum WlKind { WL_SYMBOL, WL_NUMBER, WL_STRING, WL_OPERATOR, WL_OPEN, WL_CLOSE, WL_COMMA };

// One token of the input. Of these fields, only a bracket's match and a string's value are set
// after the token is made.
struct WlToken {
    WlKind kind;
    std::string text;   // as written
    std::string value;  // strings: the characters after escapes
    size_t pos;         // offset in the input
    // An opening bracket counts the brackets open before it. A closing bracket counts those left
    // after its partner is popped, so partners share a depth. A comma directly inside one bracket
    // has that bracket's depth plus one.
    int depth;          // open brackets around the token
    // Set on both partners once the closing bracket is read. It stays -1 on an opening bracket
    // only when lexing failed before the bracket was closed.
    int match;          // brackets: index of the partner token, else -1
};

struct WlInput {
    std::vector<WlToken> tokens;
    // Only the first failure is kept, as "<what> at offset <n>".
    std::string error;          // empty when the input is one complete, balanced text
    // Set only by a newline read as a blank. Newlines inside strings and comments, and those after
    // a line-continuing backslash, never set it.
    bool newlineAtTop = false;  // a line break outside every bracket
};

// '$' counts as a letter, so it may start or continue a symbol. Digits may only continue one.
static inline bool wlLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$';
}

static inline bool wlDigit(char c) { return c >= '0' && c <= '9'; }

// Operators, longest first so that the longest one wins.
static const char *const WL_OPERATORS[] = {
    "===", "=!=", "//.", "//@", "@@@", "^:=", "...", ":=", "::", "->", ":>", "/.", "/;", "/@",
    "//",  "@@",  "&&",  "||",  "==",  "!=",  "<>",  "<=", ">=", "+=", "-=", "*=", "/=", "++",
    "--",  ";;",  "^=",  "..",  "=.",  "=",   "+",   "-",  "*",  "/",  "^",  ";",  ":",  "@",
    "&",   "|",   "!",   "<",   ">",   "?",   ".",   "#",  "%",  "'",  "~",  "_",
};

// Operators after which the input is complete.
static inline bool wlClosingOperator(const std::string &op)
{
    // These operators may end the input: wlLex's last check accepts "x++" or "f[x];" but fails "x
    // =".
    return op == ";" || op == "&" || op == ".." || op == "..." || op == "++" || op == "--" ||
           op == "'" || op == "=." || op == "!" || op == "_" || op == "#" || op == "%";
}

// Lexes in a single pass, keeping a stack of the open brackets' token indices. It stops at the
// first failure, so on error the token list holds only what came before it.
static inline WlInput wlLex(const std::string &s)
{
    WlInput in;
    std::vector<int> open;  // token indices of the open brackets
    size_t i = 0, n = s.size();
    // Later calls are no-ops. Because the loop tests error.empty(), a branch that fails without
    // breaking still ends the lexing.
    auto fail = [&](const std::string &what, size_t at) {
        if (in.error.empty())
            in.error = what + " at offset " + std::to_string(at);
    };
    // Every token but an opening bracket is made here, with the current count of open brackets as
    // its depth.
    auto push = [&](WlKind kind, size_t from, size_t to, const std::string &value = "") {
        in.tokens.push_back({kind, s.substr(from, to - from), value, from, (int)open.size(), -1});
    };
    while (i < n && in.error.empty()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (c == '\n' && open.empty())
                in.newlineAtTop = true;
            i++;
        } else if (c == '(' && i + 1 < n && s[i + 1] == '*') {
            // Comments nest. For example, "(* a (* b *) c *)" raises level to 2, and the last "*)"
            // brings it back to 0 and ends the comment.
            size_t start = i;
            int level = 0;
            while (i < n) {
                if (s.compare(i, 2, "(*") == 0) {
                    level++;
                    i += 2;
                } else if (s.compare(i, 2, "*)") == 0) {
                    level--;
                    i += 2;
                    if (level == 0)
                        break;
                } else {
                    i++;
                }
            }
            // A nonzero level means the input ended inside the comment.
            if (level != 0)
                fail("unterminated comment", start);
        } else if (c == '"') {
            // The token's text runs from the opening quote through the closing one. value collects
            // the characters with escapes applied.
            size_t start = i++;
            std::string value;
            bool closed = false;
            while (i < n) {
                char d = s[i];
                if (d == '"') {
                    closed = true;
                    i++;
                    break;
                }
                // A backslash that is the last character of the input falls to the plain-character
                // branch. The loop then ends with closed still false.
                if (d == '\\' && i + 1 < n) {
                    char e = s[i + 1];
                    if (e == '"' || e == '\\') {
                        value += e;
                        i += 2;
                    } else if (e == 'n') {
                        value += '\n';
                        i += 2;
                    } else if (e == 't') {
                        value += '\t';
                        i += 2;
                    } else if (e == '\n') {
                        // A backslash before a newline adds nothing to value.
                        i += 2;  // the line goes on
                    } else if (e == '[') {
                        // The named-character form is copied whole, backslash included, up to the
                        // first ']' after it.
                        size_t end = s.find(']', i);
                        if (end == std::string::npos) {
                            fail("unterminated named character", i);
                            break;
                        }
                        value += s.substr(i, end + 1 - i);  // kept as written
                        i = end + 1;
                    } else {
                        // Any other escape keeps both characters, so "\q" stays a backslash
                        // followed by q.
                        value += d;
                        value += e;
                        i += 2;
                    }
                } else {
                    value += d;
                    i++;
                }
            }
            // An unterminated string fails and pushes no token.
            if (!closed)
                fail("unterminated string", start);
            else
                push(WL_STRING, start, i, value);
        } else if (wlLetter(c) || (c == '`' && i + 1 < n && wlLetter(s[i + 1]))) {
            // A symbol runs over letters, digits and context marks, so "a`b`c1" is one token. It
            // may also begin with a context mark followed by a letter.
            size_t start = i;
            while (i < n && (wlLetter(s[i]) || wlDigit(s[i]) || s[i] == '`'))
                i++;
            push(WL_SYMBOL, start, i);
        } else if (wlDigit(c) || (c == '.' && i + 1 < n && wlDigit(s[i + 1]))) {
            // Matches digits with an optional '.' and more digits, so "12", "1.5", "1." and ".5"
            // are each one number.
            size_t start = i;
            while (i < n && wlDigit(s[i]))
                i++;
            // A '.' followed by another '.' is left for the operator table. So "1..3" lexes as
            // "1", "..", "3".
            if (i < n && s[i] == '.' && !(i + 1 < n && s[i + 1] == '.')) {
                i++;
                while (i < n && wlDigit(s[i]))
                    i++;
            }
            push(WL_NUMBER, start, i);
        } else if (c == '[' || c == '{' || c == '(') {
            // "[[" opens a part bracket two characters wide. A single "[" followed by anything
            // else opens a plain one.
            size_t width = (c == '[' && i + 1 < n && s[i + 1] == '[') ? 2 : 1;
            // Pushed before the token itself, so the value pushed equals the new token's index.
            open.push_back((int)in.tokens.size());
            in.tokens.push_back({WL_OPEN, s.substr(i, width), "", i, (int)open.size() - 1, -1});
            i += width;
        } else if (c == ']' || c == '}' || c == ')') {
            // A closing bracket with nothing open fails.
            if (open.empty()) {
                fail(std::string("unmatched ") + c, i);
                break;
            }
            WlToken &o = in.tokens[open.back()];
            size_t width = 1;
            // A part bracket must close with "]]". For "a[[1]" followed by ")", the message names
            // "])".
            if (o.text == "[[") {
                if (c != ']' || i + 1 >= n || s[i + 1] != ']') {
                    fail("part bracket closed by " + s.substr(i, 2), i);
                    break;
                }
                width = 2;
            } else if ((o.text == "[" && c != ']') || (o.text == "{" && c != '}') ||
                       (o.text == "(" && c != ')')) {
                // A plain bracket must close with its own kind, as in "{x)".
                fail(o.text + " closed by " + c, i);
                break;
            }
            int openIndex = open.back();
            open.pop_back();
            in.tokens.push_back({WL_CLOSE, s.substr(i, width), "", i, (int)open.size(), openIndex});
            in.tokens[openIndex].match = (int)in.tokens.size() - 1;
            i += width;
        } else if (c == ',') {
            // A comma outside every bracket is still pushed, but the failure ends the loop at its
            // next test.
            if (open.empty())
                fail("comma outside brackets", i);
            push(WL_COMMA, i, i + 1);
            i++;
        } else if (c == '\\') {
            // A backslash before a newline continues the line outside strings too, without setting
            // newlineAtTop.
            if (i + 1 < n && s[i + 1] == '\n') {
                i += 2;
            } else {
                fail("stray backslash", i);
            }
        } else {
            // The scan takes the first entry that matches. Since longer operators come first,
            // "//." wins over "//" and "/".
            size_t width = 0;
            for (const char *op : WL_OPERATORS) {
                size_t len = strlen(op);
                if (s.compare(i, len, op) == 0) {
                    width = len;
                    break;
                }
            }
            // No operator starts with this character.
            if (width == 0) {
                fail(std::string("unknown character ") + c, i);
                break;
            }
            push(WL_OPERATOR, i, i + width);
            i += width;
        }
    }
    // Final checks, each run only if no failure came before. First, an unclosed bracket, naming
    // the innermost one. Then empty input, which includes input of only blanks and comments. Then
    // a trailing operator that cannot end the input.
    if (in.error.empty() && !open.empty())
        fail("unclosed " + in.tokens[open.back()].text, in.tokens[open.back()].pos);
    if (in.error.empty() && in.tokens.empty())
        fail("no input", 0);
    if (in.error.empty()) {
        const WlToken &last = in.tokens.back();
        if (last.kind == WL_OPERATOR && !wlClosingOperator(last.text))
            fail("input ends with " + last.text, last.pos);
    }
    return in;
}

// The short name of a symbol: what follows its last context mark.
static inline std::string wlShortName(const std::string &symbol)
{
    // "a`b`c" gives "c". A name with no context mark is returned whole.
    size_t mark = symbol.rfind('`');
    return mark == std::string::npos ? symbol : symbol.substr(mark + 1);
}

// True when token k is a symbol applied to arguments: name[...].
static inline bool wlIsCall(const WlInput &in, size_t k)
{
    // Requires a plain "[" to follow, not "[[". A symbol right after the "_" operator is not a
    // call: in the tokens "x", "_", "h", "[", h does not count.
    return in.tokens[k].kind == WL_SYMBOL && k + 1 < in.tokens.size() &&
           in.tokens[k + 1].kind == WL_OPEN && in.tokens[k + 1].text == "[" &&
           !(k > 0 && in.tokens[k - 1].kind == WL_OPERATOR && in.tokens[k - 1].text == "_");
}

// The arguments of the bracket opened at token k: each as a token range
// [first, last).
static inline std::vector<std::pair<int, int>> wlArguments(const WlInput &in, size_t k)
{
    // Token k must be an opening bracket whose match is set. Only commas at depth + 1 split
    // arguments, so nested ones are skipped. For the tokens of "f[a, g[b, c]]", with k = 1, this
    // gives {2,3} and {4,10}.
    std::vector<std::pair<int, int>> args;
    int close = in.tokens[k].match;
    int depth = in.tokens[k].depth + 1;
    // "f[]" has no arguments. "f[a,]" has two, the second the empty range {4,4}.
    if (close == (int)k + 1)
        return args;
    int first = (int)k + 1;
    for (int t = (int)k + 1; t < close; t++) {
        if (in.tokens[t].kind == WL_COMMA && in.tokens[t].depth == depth) {
            args.push_back({first, t});
            first = t + 1;
        }
    }
    args.push_back({first, close});
    return args;
}

// The tokens of a range written without blanks, for comparisons.
static inline std::string wlJoin(const WlInput &in, int first, int last)
{
    // Concatenates the tokens' text, so blanks and comments vanish: "f[ a ,b ]" and "f[a,b]" join
    // to the same text. Strings keep their quotes and escapes as written.
    std::string text;
    for (int t = first; t < last; t++)
        text += in.tokens[t].text;
    return text;
}
