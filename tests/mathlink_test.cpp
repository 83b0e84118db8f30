// Our MathLink layer: expressions and escapes, the token protocol between two
// endpoints, the bounds on what a peer may send, dead links, messages and
// signals, pipes, sockets and the kernel peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mathlink/ml_expr.h"
#include "tests/qxpeer.h"
#include "tests/scratch.h"
#include <mathlink.h>

namespace {

std::string printed(const MLExpr *e)
{
    char *s = mlPrintExpr(e);
    std::string r = s ? s : "(null)";
    free(s);
    return r;
}

std::string reprint(const char *text)
{
    char *error = nullptr;
    MLExpr *e = mlParseExpr(text, &error);
    std::string r = e ? printed(e) : std::string("error: ") + (error ? error : "?");
    free(error);
    mlExprFree(e);
    return r;
}

// Two endpoints joined by a socket pair, in this process.
struct Pair {
    MLENV env = nullptr;
    MLINK a = nullptr, b = nullptr;
    Pair()
    {
        int fds[2];
        env = MLInitialize(nullptr);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = mlOpenFds(env, fds[0], fds[0], nullptr);
        b = mlOpenFds(env, fds[1], fds[1], nullptr);
    }
    ~Pair() { MLDeinitialize(env); }
};

// A link whose peer is the test itself, writing raw bytes.
struct Raw {
    MLENV env = nullptr;
    MLINK link = nullptr;
    int fd = -1;
    Raw()
    {
        int fds[2];
        env = MLInitialize(nullptr);
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        link = mlOpenFds(env, fds[0], fds[0], nullptr);
        fd = fds[1];
    }
    ~Raw()
    {
        MLDeinitialize(env);
        if (fd >= 0)
            close(fd);
    }
    void frame(char kind, const std::string &payload)
    {
        std::string f(1, kind);
        uint32_t n = static_cast<uint32_t>(payload.size());
        for (int i = 0; i < 4; i++)
            f += static_cast<char>(n >> (8 * i));
        f += payload;
        ASSERT_EQ(write(fd, f.data(), f.size()), (ssize_t)f.size());
    }
};

std::string u32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

std::string answerOf(MLINK l)
{
    MLExpr *e = mlReadExpr(l);
    std::string r = e ? printed(e) : "(failed)";
    mlExprFree(e);
    return r;
}

template <class F> bool eventually(F f)
{
    for (int i = 0; i < 1000; i++) {
        if (f())
            return true;
        usleep(5000);
    }
    return false;
}

std::string tempDir()
{
    std::string path = makeScratchDir("qxmltest");
    EXPECT_FALSE(path.empty());
    return path;
}

}  // namespace

TEST(MathLinkText, PrintsAndParsesInputFormLikeText)
{
    const char *cases[][2] = {
        {"{QxScene3D[], PlotRange -> {{0., 1.}, {0., 1.}, {0., 1.}}}",
         "{QxScene3D[], PlotRange -> {{0., 1.}, {0., 1.}, {0., 1.}}}"},
        {"f[1, -2, 2.5, -0.125, 1e-7, 3*^20, .5]", "f[1, -2, 2.5, -0.125, 1.*^-7, 3.*^20, 0.5]"},
        {"List[a, b]", "{a, b}"},
        {"Rule[x, RuleDelayed[y, z]]", "x -> y :> z"},
        {"(a -> b) -> c", "(a -> b) -> c"},
        {"\"a\\\\b \\\"q\\\" \\n\\001\"", "\"a\\\\b \\\"q\\\" \\n\\001\""},
        {"  Global`x$1  ", "Global`x$1"},
        {"{}", "{}"},
        {"f[", "error: unexpected end of input"},
        {"f[1] g", "error: unexpected text after the expression: \"g\""},
        {"f[x][y]", "error: compound heads are not supported"},
        {"99999999999999999999", "error: integer out of range: 99999999999999999999"},
    };
    for (auto &c : cases)
        EXPECT_EQ(reprint(c[0]), c[1]) << c[0];
    // Reals print so that they read back exactly.
    MLExpr *third = mlExprReal(1.0 / 3.0);
    std::string text = printed(third);
    MLExpr *back = mlParseExpr(text.c_str(), nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->real, 1.0 / 3.0);
    mlExprFree(third);
    mlExprFree(back);
}

TEST(MathLinkText, NextCharacterDecodesEscapes)
{
    const char *text = "a\\\\b\\000\\101\\.41\\:00e9\\|01f600\\|110000\\q\\";
    const char *p = text, *end = text + strlen(text);
    std::vector<long> codes;
    long c;
    while ((c = MLNextCharacter(&p, end)) >= 0)
        codes.push_back(c);
    // \|110000 is beyond the last character: its backslash stands for itself.
    std::vector<long> expected = {'a', '\\', 'b', 0,   'A', 'A', 0xe9, 0x1f600, '\\', '|',
                                  '1', '1',  '0', '0', '0', '0', '\\', 'q',     '\\'};
    EXPECT_EQ(codes, expected);
}

// The kernel peer reads a string's characters however they were typed:
// escapes and UTF-8 alike; an escape that lacks its digits is refused.
TEST(MathLinkText, KernelTextTakesEveryFormOfACharacter)
{
    struct {
        const char *text;
        std::string bytes;  // the string's characters in UTF-8, or "error"
    } cases[] = {
        {"\"caf\\351\"", "caf\xc3\xa9"},
        {"\"caf\\:00e9\"", "caf\xc3\xa9"},
        {"\"caf\\.e9\"", "caf\xc3\xa9"},
        {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
        {"\"\\:6f22\xe5\xad\x97\"", "\xe6\xbc\xa2\xe5\xad\x97"},
        {"\"\\|01f600\"", "\xf0\x9f\x98\x80"},
        {"\"a\\\\b\"", "a\\b"},
        {"\"a\\qb\"", "a\\qb"},  // no escape: the backslash stands
        {"\"caf\\:00g9\"", "error"},
        {"\"caf\\:00e\"", "error"},
        {"\"\\|110000\"", "error"},
        {"\"\\.x1\"", "error"},
    };
    for (const auto &c : cases) {
        char *error = nullptr;
        MLExpr *e = mlParseExpr(c.text, &error);
        if (c.bytes == "error") {
            EXPECT_EQ(e, nullptr) << c.text;
            EXPECT_STREQ(error, "bad character escape in a string") << c.text;
        } else {
            ASSERT_NE(e, nullptr) << c.text << ": " << (error ? error : "");
            EXPECT_EQ(e->type, MLTKSTR);
            EXPECT_EQ(std::string(e->text, e->length), c.bytes) << c.text;
        }
        free(error);
        mlExprFree(e);
    }
}

// What the program gets from MLGetString for the characters of a string:
// printable ASCII as it stands, a backslash doubled, every other character
// as \ooo, \:xxxx or \|xxxxxx, as a kit hands them over; put back with
// MLPutString, the same characters travel again.
TEST(MathLinkText, StringsComeInTheKitsEscapedForm)
{
    Pair p;
    ASSERT_TRUE(p.a && p.b);
    struct {
        std::string wire;
        const char *escaped;
    } cases[] = {
        {"caf\xc3\xa9.pov", "caf\\351.pov"},
        {"\xe6\xbc\xa2\xe5\xad\x97", "\\:6f22\\:5b57"},
        {"\xf0\x9f\x98\x80", "\\|01f600"},
        {"c:\\dir", "c:\\\\dir"},
        {std::string("tab\tline\nnul\0", 13), "tab\\011line\\012nul\\000"},
        {"\x7f~ \"", "\\177~ \""},
        {"\xc3\xbf\xc4\x80", "\\377\\:0100"},  // the edges of 8 and 16 bits
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(mlPutRawString(p.a, c.wire.data(), static_cast<int>(c.wire.size())));
        ASSERT_TRUE(MLFlush(p.a));
        const char *s;
        ASSERT_TRUE(MLGetString(p.b, &s)) << c.escaped;
        EXPECT_STREQ(s, c.escaped);
        ASSERT_TRUE(MLPutString(p.b, s));
        MLReleaseString(p.b, s);
        ASSERT_TRUE(MLFlush(p.b));
        char *back;
        int n;
        ASSERT_TRUE(mlGetRawString(p.a, &back, &n));
        EXPECT_EQ(std::string(back, n), c.wire) << c.escaped;
        free(back);
    }
    // Bytes that are no UTF-8 (another peer's mistake: stray, cut short,
    // overlong, no lead byte at all) are 8-bit characters.
    const char *notUtf8[][2] = {
        {"\xff\xc3!", "\\377\\303!"},
        {"\xc0\xaf", "\\300\\257"},
        {"\xe6\xbc", "\\346\\274"},
        {"\xf8\x90\x80\x80", "\\370\\220\\200\\200"},
    };
    for (const auto &c : notUtf8) {
        ASSERT_TRUE(mlPutRawString(p.a, c[0], static_cast<int>(strlen(c[0]))));
        ASSERT_TRUE(MLFlush(p.a));
        const char *s;
        ASSERT_TRUE(MLGetString(p.b, &s));
        EXPECT_STREQ(s, c[1]);
        MLReleaseString(p.b, s);
    }
}

// Every way of putting a character gives the same character: escapes, a
// raw byte as an 8-bit character in MLPutString and MLPut8BitCharacters
// (also split across pieces), and names of symbols and heads likewise.
TEST(MathLinkText, EveryWayOfPuttingACharacterAgrees)
{
    Pair p;
    ASSERT_TRUE(p.a && p.b);
    const std::string cafe = "caf\xc3\xa9";
    for (const char *text : {"caf\\351", "caf\\:00e9", "caf\\.e9", "caf\xe9"})
        ASSERT_TRUE(MLPutString(p.a, text)) << text;
    ASSERT_TRUE(MLPutNext(p.a, MLTKSTR));
    ASSERT_TRUE(MLPut8BitCharacters(p.a, 2, (const unsigned char *)"ca", 2));
    ASSERT_TRUE(MLPut8BitCharacters(p.a, 0, (const unsigned char *)"f\xe9", 2));
    ASSERT_TRUE(MLPutSymbol(p.a, "\\:03b1x"));
    ASSERT_TRUE(MLPutSymbol(p.a, "\\:03b1x"));
    ASSERT_TRUE(MLPutFunction(p.a, "\\:03b1", 1));
    ASSERT_TRUE(MLPutInteger(p.a, 1));
    ASSERT_TRUE(MLPutFunction(p.a, "\\:03b1", 0));
    ASSERT_TRUE(MLFlush(p.a));

    for (int i = 0; i < 5; i++) {
        char *s;
        int n;
        ASSERT_TRUE(mlGetRawString(p.b, &s, &n)) << i;
        EXPECT_EQ(std::string(s, n), cafe) << i;
        free(s);
    }
    char *raw;
    ASSERT_TRUE(mlGetRawSymbol(p.b, &raw));
    EXPECT_STREQ(raw, "\xce\xb1x");
    free(raw);
    const char *name;
    ASSERT_TRUE(MLGetSymbol(p.b, &name));
    EXPECT_STREQ(name, "\\:03b1x");
    MLReleaseSymbol(p.b, name);
    int nargs;
    ASSERT_TRUE(MLGetFunction(p.b, &name, &nargs));
    EXPECT_STREQ(name, "\\:03b1");
    MLReleaseSymbol(p.b, name);
    int one;
    ASSERT_TRUE(MLGetInteger(p.b, &one));
    long count;
    EXPECT_TRUE(MLCheckFunction(p.b, "\\:03b1", &count));
    EXPECT_EQ(count, 0);
}

TEST(MathLinkPair, CarriesEveryKindOfItem)
{
    Pair p;
    ASSERT_TRUE(p.a && p.b);
    EXPECT_EQ(MLReady(p.b), 0);  // nothing yet, and no waiting
    ASSERT_TRUE(MLPutFunction(p.a, "CallPacket", 2));
    ASSERT_TRUE(MLPutInteger(p.a, 16));
    ASSERT_TRUE(MLPutFunction(p.a, "List", 7));
    ASSERT_TRUE(MLPutString(p.a, "c:\\\\dir\\\\x.pov"));
    ASSERT_TRUE(MLPutDouble(p.a, 2.5));
    ASSERT_TRUE(MLPutSymbol(p.a, "True"));
    double v[3] = {1, 2, 3};
    ASSERT_TRUE(MLPutRealList(p.a, v, 3));
    ASSERT_TRUE(MLPutInteger(p.a, 7));           // read as a real
    ASSERT_TRUE(MLPutFunction(p.a, "List", 2));  // a real list written as a function
    ASSERT_TRUE(MLPutInteger(p.a, 4));
    ASSERT_TRUE(MLPutDouble(p.a, 0.5));
    ASSERT_TRUE(MLPutNext(p.a, MLTKSTR));
    ASSERT_TRUE(MLPut8BitCharacters(p.a, 3, (const unsigned char *)"ab\\", 3));
    ASSERT_TRUE(MLPut8BitCharacters(p.a, 0, (const unsigned char *)"cd\0", 3));
    ASSERT_TRUE(MLEndPacket(p.a));

    ASSERT_TRUE(eventually([&] { return MLReady(p.b) != 0; }));
    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    int index;
    long n;
    ASSERT_TRUE(MLGetInteger(p.b, &index));
    EXPECT_EQ(index, 16);
    ASSERT_TRUE(MLCheckFunction(p.b, "List", &n));
    EXPECT_EQ(n, 7);
    const char *s;
    ASSERT_TRUE(MLGetString(p.b, &s));
    EXPECT_STREQ(s, "c:\\\\dir\\\\x.pov");  // escaped form, as put
    MLReleaseString(p.b, s);
    double d;
    ASSERT_TRUE(MLGetDouble(p.b, &d));
    EXPECT_EQ(d, 2.5);
    ASSERT_TRUE(MLGetSymbol(p.b, &s));
    EXPECT_STREQ(s, "True");
    MLReleaseSymbol(p.b, s);
    double *list;
    long count;
    ASSERT_TRUE(MLGetRealList(p.b, &list, &count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[2], 3.0);
    MLReleaseRealList(p.b, list, count);
    ASSERT_TRUE(MLGetDouble(p.b, &d));
    EXPECT_EQ(d, 7.0);
    ASSERT_TRUE(MLGetRealList(p.b, &list, &count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 4.0);
    EXPECT_EQ(list[1], 0.5);
    MLReleaseRealList(p.b, list, count);
    ASSERT_TRUE(MLGetString(p.b, &s));
    EXPECT_STREQ(s, "ab\\\\cd\\000");  // a backslash doubled, NUL escaped
    MLReleaseString(p.b, s);
    // The packet is over: nothing more to read in it.
    EXPECT_FALSE(MLGetInteger(p.b, &index));
    EXPECT_EQ(MLError(p.b), MLEGSEQ);
    EXPECT_TRUE(MLClearError(p.b));
    EXPECT_TRUE(MLNewPacket(p.b));
    EXPECT_EQ(MLReady(p.b), 0);  // the end mark alone is no input
}

TEST(MathLinkPair, WrongTypesLeaveTheItemAndErrorsStayUntilCleared)
{
    Pair p;
    MLPutFunction(p.a, "CallPacket", 2);
    MLPutInteger(p.a, 3);
    MLPutFunction(p.a, "List", 3);
    MLPutString(p.a, "x");
    MLPutFunction(p.a, "List", 2);
    MLPutInteger(p.a, 1);
    MLPutSymbol(p.a, "a");
    MLPutFunction(p.a, "f", 1);
    MLPutRealList(p.a, nullptr, 0);
    MLEndPacket(p.a);
    MLPutFunction(p.a, "CallPacket", 2);
    MLPutInteger(p.a, 4);
    MLPutFunction(p.a, "List", 0);
    MLEndPacket(p.a);

    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    int i;
    ASSERT_TRUE(MLGetInteger(p.b, &i));
    ASSERT_TRUE(MLCheckFunction(p.b, "List", nullptr));
    double d;
    EXPECT_FALSE(MLGetDouble(p.b, &d));
    EXPECT_EQ(MLError(p.b), MLEGSEQ);
    const char *s;
    EXPECT_FALSE(MLGetString(p.b, &s));  // the error stays set
    EXPECT_TRUE(MLClearError(p.b));
    ASSERT_TRUE(MLGetString(p.b, &s));  // the string was not consumed
    EXPECT_STREQ(s, "x");
    MLReleaseString(p.b, s);
    double *list;
    long count;
    EXPECT_FALSE(MLGetRealList(p.b, &list, &count));  // {1, a}: not all numbers
    EXPECT_TRUE(MLClearError(p.b));
    EXPECT_EQ(MLGetNext(p.b), MLTKFUNC);
    EXPECT_FALSE(MLCheckFunction(p.b, "Polygon", nullptr));
    EXPECT_EQ(MLError(p.b), MLEGSEQ);
    EXPECT_TRUE(MLClearError(p.b));
    // Skipping the rest of the packet lands on the next one.
    EXPECT_TRUE(MLNewPacket(p.b));
    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    ASSERT_TRUE(MLGetInteger(p.b, &i));
    EXPECT_EQ(i, 4);
    long n = -1;
    ASSERT_TRUE(MLCheckFunction(p.b, "List", &n));
    EXPECT_EQ(n, 0);
    // A half-read packet is skipped by the next MLNextPacket too.
    MLPutFunction(p.a, "EvaluatePacket", 1);
    MLPutFunction(p.a, "g", 2);
    MLPutInteger(p.a, 1);
    MLPutInteger(p.a, 2);
    MLEndPacket(p.a);
    MLPutFunction(p.a, "ResumePacket", 0);
    MLEndPacket(p.a);
    ASSERT_EQ(MLNextPacket(p.b), EVALUATEPKT);
    ASSERT_EQ(MLGetNext(p.b), MLTKFUNC);
    ASSERT_EQ(MLNextPacket(p.b), RESUMEPKT);
}

// Looking before reading, as with the kit: MLGetNext tells the type, the
// argument count comes first and the head follows as a symbol of its own,
// also for a list of reals; a head left unread is skipped like anything else.
TEST(MathLinkPair, ArgCountThenTheHeadAsASymbol)
{
    Pair p;
    MLPutFunction(p.a, "CallPacket", 2);
    MLPutFunction(p.a, "f", 2);
    MLPutInteger(p.a, 7);
    MLPutString(p.a, "s");
    double reals[2] = {1.5, 2.5};
    MLPutRealList(p.a, reals, 2);
    MLEndPacket(p.a);
    MLPutFunction(p.a, "CallPacket", 1);
    MLPutFunction(p.a, "g", 0);
    MLEndPacket(p.a);
    MLPutFunction(p.a, "CallPacket", 1);
    MLPutInteger(p.a, 9);
    MLEndPacket(p.a);

    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    ASSERT_EQ(MLGetNext(p.b), MLTKFUNC);
    int n = -1;
    ASSERT_TRUE(MLGetArgCount(p.b, &n));
    EXPECT_EQ(n, 2);
    ASSERT_EQ(MLGetNext(p.b), MLTKSYM);
    int i;
    EXPECT_FALSE(MLGetInteger(p.b, &i));  // the head comes first
    EXPECT_EQ(MLError(p.b), MLEGSEQ);
    ASSERT_TRUE(MLClearError(p.b));
    const char *head;
    ASSERT_TRUE(MLGetSymbol(p.b, &head));
    EXPECT_STREQ(head, "f");
    MLReleaseSymbol(p.b, head);
    ASSERT_EQ(MLGetNext(p.b), MLTKINT);
    ASSERT_TRUE(MLGetInteger(p.b, &i));
    EXPECT_EQ(i, 7);
    const char *s;
    ASSERT_EQ(MLGetNext(p.b), MLTKSTR);
    ASSERT_TRUE(MLGetString(p.b, &s));
    MLReleaseString(p.b, s);
    ASSERT_EQ(MLGetNext(p.b), MLTKFUNC);
    ASSERT_TRUE(MLGetArgCount(p.b, &n));
    EXPECT_EQ(n, 2);
    ASSERT_TRUE(MLGetSymbol(p.b, &head));
    EXPECT_STREQ(head, "List");
    MLReleaseSymbol(p.b, head);
    double d[2];
    for (double &x : d) {
        ASSERT_EQ(MLGetNext(p.b), MLTKREAL);
        ASSERT_TRUE(MLGetDouble(p.b, &x));
    }
    EXPECT_EQ(d[0], 1.5);
    EXPECT_EQ(d[1], 2.5);
    EXPECT_FALSE(MLGetDouble(p.b, &d[0]));  // the packet has ended
    ASSERT_TRUE(MLClearError(p.b));

    // A head left unread: the next packet starts clean.
    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    ASSERT_EQ(MLGetNext(p.b), MLTKFUNC);
    ASSERT_TRUE(MLGetArgCount(p.b, &n));
    EXPECT_EQ(n, 0);
    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    ASSERT_TRUE(MLGetInteger(p.b, &i));
    EXPECT_EQ(i, 9);
}

TEST(MathLinkPair, TransfersExpressionsAndPutsInSequence)
{
    Pair p;
    MLExpr *e = mlParseExpr("f[{1., 2.}, \"s\\\\\", g[h[1, x -> 2]], {}]", nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(mlPutExpr(p.a, e));
    MLPutSymbol(p.a, "tail");
    MLFlush(p.a);
    // Copy onto the same link it came from, then read the copy on the other
    // end.
    ASSERT_TRUE(MLTransferExpression(p.b, p.b));
    ASSERT_TRUE(MLTransferExpression(nullptr, p.b));  // discards "tail"
    MLFlush(p.b);
    EXPECT_EQ(answerOf(p.a), printed(e));
    mlExprFree(e);
    // Puts that break the sequence are refused.
    EXPECT_TRUE(MLPutFunction(p.a, "List", 2));
    EXPECT_TRUE(MLPutInteger(p.a, 1));
    EXPECT_FALSE(MLEndPacket(p.a));
    EXPECT_EQ(MLError(p.a), MLEPSEQ);
    EXPECT_TRUE(MLClearError(p.a));
    EXPECT_TRUE(MLPutNext(p.a, MLTKSTR));
    EXPECT_TRUE(MLPut8BitCharacters(p.a, 2, (const unsigned char *)"a", 1));
    EXPECT_FALSE(MLPutInteger(p.a, 1));  // a string is half-written
    EXPECT_EQ(MLError(p.a), MLEPSEQ);

    // A string opened without any piece is an empty one.
    Pair q;
    EXPECT_TRUE(MLPutNext(q.a, MLTKSTR));
    EXPECT_TRUE(MLPutSymbol(q.a, "End"));
    MLFlush(q.a);
    EXPECT_EQ(answerOf(q.b), "\"\"");
    EXPECT_EQ(answerOf(q.b), "End");
}

TEST(MathLinkBounds, BreachesKillTheLinkWithoutOverrunning)
{
    struct Case {
        const char *what;
        char kind;
        std::string payload;
        int error;
    } cases[] = {
        {"string longer than the bound", 'D', "S" + u32(ML_MAX_STRING + 1u), MLEOVFL},
        {"symbol of 4 GB", 'D', "Y" + u32(0xffffffffu), MLEOVFL},
        {"function with too many arguments", 'D', "F" + u32(ML_MAX_ARGS + 1u) + u32(1) + "f",
         MLEOVFL},
        {"head longer than the bound", 'D', "F" + u32(1) + u32(0x7fffffffu), MLEOVFL},
        {"real list longer than the bound", 'D', "L" + u32(ML_MAX_REALS + 1u), MLEOVFL},
        {"unknown token", 'D', "Z", MLEPROTOCOL},
        {"end mark inside an expression", 'D', "F" + u32(1) + u32(1) + "fE", MLEPROTOCOL},
        {"unknown frame", 'X', "abc", MLEPROTOCOL},
        {"message frame of the wrong size", 'M', "abc", MLEPROTOCOL},
        {"truncated integer, then the end", 'D', "I\x01\x02", MLEDEAD},
    };
    for (auto &c : cases) {
        Raw r;
        r.frame(c.kind, c.payload);
        if (c.error == MLEDEAD) {
            shutdown(r.fd, SHUT_WR);
        }
        MLExpr *e = mlReadExpr(r.link);
        EXPECT_EQ(e, nullptr) << c.what;
        mlExprFree(e);
        EXPECT_EQ(MLError(r.link), c.error) << c.what;
        EXPECT_FALSE(MLClearError(r.link)) << c.what;
        EXPECT_EQ(MLReady(r.link), 1) << c.what;
    }
    // A frame larger than allowed is refused by its header alone.
    Raw big;
    std::string header = "D" + u32((1u << 20) + 1);
    ASSERT_EQ(write(big.fd, header.data(), header.size()), (ssize_t)header.size());
    int i;
    EXPECT_FALSE(MLGetInteger(big.link, &i));
    EXPECT_EQ(MLError(big.link), MLEPROTOCOL);
    // Nesting deeper than the bound.
    Raw deep;
    std::string nest;
    for (int k = 0; k <= ML_MAX_DEPTH; k++)
        nest += "F" + u32(1) + u32(1) + "f";
    deep.frame('D', nest);
    EXPECT_EQ(mlReadExpr(deep.link), nullptr);
    EXPECT_EQ(MLError(deep.link), MLEOVFL);
}

// What we write is bounded only by the kit's int counts: a real list longer
// than 2^24 reals (the picture of a 2365 x 2365 window) goes out whole, and
// is read back one real at a time, taken whole, and passed over as it
// arrives, inside a function and once opened.
TEST(MathLinkBounds, LongRealListsGoOutWholeAndArePassedOver)
{
    Pair p;
    mlSetTimeout(p.b, 60000);
    const long n = (1L << 24) + 3;
    std::vector<double> values(static_cast<size_t>(n));
    for (long i = 0; i < n; i++)
        values[static_cast<size_t>(i)] = static_cast<double>(i);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        bool ok = true;
        for (int k = 0; k < 2 && ok; k++)
            ok = MLPutRealList(p.a, values.data(), n) && MLEndPacket(p.a);
        ok = ok && MLPutFunction(p.a, "f", 2) && MLPutRealList(p.a, values.data(), n) &&
             MLPutInteger(p.a, 5) && MLEndPacket(p.a);
        ok = ok && MLPutRealList(p.a, values.data(), n) && MLEndPacket(p.a);
        written = ok && MLPutInteger(p.a, 7) && MLEndPacket(p.a);
    });
    // Should the reading stop early, the writer must not wait for it.
    struct Finish {
        std::thread &t;
        MLINK reader;
        ~Finish()
        {
            if (!t.joinable())
                return;
            if (::testing::Test::HasFailure())
                MLClose(reader);
            t.join();
        }
    } finish{writer, p.b};

    const char *head;
    int count;
    ASSERT_TRUE(MLGetFunction(p.b, &head, &count));
    EXPECT_STREQ(head, "List");
    MLReleaseSymbol(p.b, head);
    ASSERT_EQ(count, n);
    long wrong = 0;
    for (long i = 0; i < n; i++) {
        double v;
        ASSERT_TRUE(MLGetDouble(p.b, &v));
        wrong += v != static_cast<double>(i);
    }
    EXPECT_EQ(wrong, 0);

    double *list;
    long got;
    ASSERT_TRUE(MLGetRealList(p.b, &list, &got));
    EXPECT_EQ(got, n);
    EXPECT_EQ(list[n - 1], static_cast<double>(n - 1));
    MLReleaseRealList(p.b, list, got);

    ASSERT_TRUE(MLGetFunction(p.b, &head, &count));
    EXPECT_STREQ(head, "f");
    MLReleaseSymbol(p.b, head);
    ASSERT_TRUE(MLNewPacket(p.b));  // the list inside f and the 5

    ASSERT_TRUE(MLGetFunction(p.b, &head, &count));
    MLReleaseSymbol(p.b, head);
    double first;
    ASSERT_TRUE(MLGetDouble(p.b, &first));
    EXPECT_EQ(first, 0.0);
    ASSERT_TRUE(MLNewPacket(p.b));  // the rest of an opened list

    int seven = 0;
    ASSERT_TRUE(MLGetInteger(p.b, &seven));
    EXPECT_EQ(seven, 7);
    EXPECT_EQ(MLError(p.b), MLEOK);
    finish.t.join();
    EXPECT_TRUE(written);

    // A function's arguments as well: the scene of a huge surface goes back
    // as one List of its cells.
    Pair q;
    EXPECT_TRUE(MLPutFunction(q.a, "List", ML_MAX_ARGS + 1));
    EXPECT_EQ(MLError(q.a), MLEOK);
}

TEST(MathLinkDead, AClosedPeerCountsAsInputAndCannotBeCleared)
{
    Pair p;
    MLPutFunction(p.a, "CallPacket", 2);
    MLPutInteger(p.a, 1);
    MLPutFunction(p.a, "List", 0);
    MLEndPacket(p.a);
    MLClose(p.a);
    // What was sent before the close is still served.
    ASSERT_TRUE(eventually([&] { return MLError(p.b) != MLEOK; }));
    EXPECT_EQ(MLError(p.b), MLEDEAD);
    EXPECT_EQ(MLReady(p.b), 1);
    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    int i;
    EXPECT_TRUE(MLGetInteger(p.b, &i));
    EXPECT_TRUE(MLCheckFunction(p.b, "List", nullptr));
    EXPECT_EQ(MLNextPacket(p.b), ILLEGALPKT);
    EXPECT_FALSE(MLClearError(p.b));
    EXPECT_EQ(MLReady(p.b), 1);
    EXPECT_FALSE(MLPutSymbol(p.b, "$Failed"));
}

namespace {
std::atomic<int> seen[4];
std::atomic<MLINK> seenLink;
void countMessage(MLINK link, int message, int arg)
{
    if (message >= 1 && message <= 3)
        seen[message]++;
    seenLink = link;
}
}  // namespace

TEST(MathLinkMessages, ReachTheHandlerOutOfBand)
{
    for (auto &s : seen)
        s = 0;
    Pair p;
    // Sent before a handler exists: kept until one is set.
    ASSERT_TRUE(MLPutMessage(p.a, MLAbortMessage));
    usleep(50000);
    MLMessageHandlerObject h = MLCreateMessageHandler(p.env, countMessage, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(MLSetMessageHandler(p.b, h));
    EXPECT_TRUE(eventually([&] { return seen[MLAbortMessage] == 1; }));
    // Delivered while the receiver reads nothing, and beside pending data.
    MLPutFunction(p.a, "CallPacket", 1);
    MLFlush(p.a);
    ASSERT_TRUE(MLPutMessage(p.a, MLInterruptMessage));
    ASSERT_TRUE(MLPutMessage(p.a, MLTerminateMessage));
    EXPECT_TRUE(
        eventually([&] { return seen[MLTerminateMessage] == 1 && seen[MLInterruptMessage] == 1; }));
    EXPECT_EQ(seenLink.load(), p.b);
    // The data around the messages are intact.
    MLPutInteger(p.a, 5);
    MLEndPacket(p.a);
    ASSERT_EQ(MLNextPacket(p.b), CALLPKT);
    int i;
    ASSERT_TRUE(MLGetInteger(p.b, &i));
    EXPECT_EQ(i, 5);
}

namespace {
QxPeer *launchEcho(std::vector<const char *> extra = {})
{
    std::vector<char *> argv = {const_cast<char *>(QX_MLECHO)};
    for (const char *a : extra)
        argv.push_back(const_cast<char *>(a));
    argv.push_back(nullptr);
    return qxPeerLaunch(argv.data());
}

std::string call(QxPeer *peer, const char *line, int timeoutMs = 10000)
{
    char *a = qxPeerCall(peer, line, timeoutMs);
    std::string r = a ? a : "(null)";
    free(a);
    return r;
}
}  // namespace

TEST(MathLinkPipes, InstallationCallsAndStrayOutput)
{
    QxPeer *peer = launchEcho();
    ASSERT_NE(peer, nullptr);
    char *why = nullptr;
    ASSERT_TRUE(qxPeerInstall(peer, 10000, &why)) << (why ? why : "");
    EXPECT_STREQ(peer->order, "DDDDDDDDGE");
    ASSERT_NE(qxPeerDefinition(peer, "Types"), nullptr);
    EXPECT_STREQ(qxPeerDefinition(peer, "Types")->argNames, "{i,r,s,y}");
    EXPECT_EQ(qxPeerDefinition(peer, "Sum")->index, 5);
    // The string put in pieces arrives whole, bytes as they stood.
    ASSERT_EQ(peer->groupCount, 1);
    EXPECT_STREQ(peer->groups[0], "Echo::usage = \"Echo[x] answers {x}\\[NewLine]\";");

    const char *table[][2] = {
        {"Echo[1, 2.5, \"a\\\\b\", x, {1., 2.}, f[g[]], a -> b]",
         "{1, 2.5, \"a\\\\b\", x, {1., 2.}, f[g[]], a -> b}"},
        {"Types[3, 1.5, \"c:\\\\dir\\\\f.txt\", sym]",
         "{3, 1.5, \"c:\\\\dir\\\\f.txt\", \"c:\\\\\\\\dir\\\\\\\\f.txt\", sym}"},
        // Characters beyond ASCII, however typed, reach the program escaped.
        {"Types[3, 1.5, \"caf\\351 \\:6f22\", sym]",
         "{3, 1.5, \"caf\xc3\xa9 \xe6\xbc\xa2\", \"caf\\\\351 \\\\:6f22\", sym}"},
        {"Types[3, 1.5, \"caf\xc3\xa9\", sym]", "{3, 1.5, \"caf\xc3\xa9\", \"caf\\\\351\", sym}"},
        {"Echo[\"\\:6f22\"]", "{\"\xe6\xbc\xa2\"}"},
        {"Stray[]", "True"},
        {"Sum[{1., 2, 3.5}]", "{3, 6.5}"},
        {"Pieces[20]", "\"abcdefghijklmnopqrst\""},
        {"Pieces[0]", "\"\""},
        {"Reals[3]", "{0., 1., 2.}"},
        {"Types[1, 2.]", "$Failed"},
        {"Types[1, 2., 3, x]", "$Failed"},
        {"CallPacket[99, {}]", "$Failed"},
        {"CallPacket[-1, {}]", "$Failed"},
        {"CallPacket[1, 7]", "$Failed"},
        {"Flags[]", "{0, 0, 0}"},
        {"Nope[]", ":error no installed function Nope"},
    };
    for (auto &t : table)
        EXPECT_EQ(call(peer, t[0]), t[1]) << t[0];
    // Large answers cross in many frames.
    std::string reals = call(peer, "Reals[300000]");
    EXPECT_EQ(reals.substr(0, 12), "{0., 1., 2.,");
    EXPECT_NE(reals.find("299999.}"), std::string::npos);
    qxPeerCloseLink(peer);
    EXPECT_EQ(qxPeerWait(peer, 10000), 1);  // no terminate message: status 1
    qxPeerFree(peer);
}

TEST(MathLinkPipes, MessagesAndSignalsAlsoDuringARequest)
{
    QxPeer *peer = launchEcho();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(qxPeerInstall(peer, 10000, nullptr));
    EXPECT_TRUE(qxPeerMessage(peer, MLAbortMessage));
    usleep(100000);
    EXPECT_EQ(call(peer, "Flags[]"), "{0, 0, 1}");
    // Messages and signals that arrive while a request is served.
    MLExpr *nap = qxPeerPacketFor(peer, "Nap[600]", nullptr);
    ASSERT_TRUE(qxPeerSend(peer, nap));
    mlExprFree(nap);
    usleep(100000);
    EXPECT_TRUE(qxPeerMessage(peer, MLInterruptMessage));
    EXPECT_TRUE(qxPeerSignal(peer, SIGABRT));
    EXPECT_TRUE(qxPeerSignal(peer, SIGINT));
    char *answer = qxPeerAnswer(peer, 10000);
    EXPECT_STREQ(answer, "{0, 2, 2}");
    free(answer);
    // SIGTERM is a terminate message: nothing more is served, and the
    // program ends with status 0 once the link is closed.
    EXPECT_TRUE(qxPeerSignal(peer, SIGTERM));
    usleep(100000);
    EXPECT_EQ(call(peer, "Flags[]", 300), ":timeout");
    qxPeerCloseLink(peer);
    EXPECT_EQ(qxPeerWait(peer, 10000), 0);
    qxPeerFree(peer);
}

TEST(MathLinkPipes, PeerGoneWhileAnsweringIsAnErrorNotSIGPIPE)
{
    QxPeer *peer = launchEcho();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(qxPeerInstall(peer, 10000, nullptr));
    MLExpr *nap = qxPeerPacketFor(peer, "Nap[300]", nullptr);
    ASSERT_TRUE(qxPeerSend(peer, nap));
    mlExprFree(nap);
    qxPeerCloseLink(peer);
    EXPECT_EQ(qxPeerWait(peer, 10000), 1);
    qxPeerFree(peer);
}

TEST(MathLinkPipes, ResumePacketIsRefusedAndOtherPacketsEndTheProgram)
{
    QxPeer *peer = launchEcho();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(qxPeerInstall(peer, 10000, nullptr));
    EXPECT_EQ(call(peer, "ResumePacket[LinkObject[\"k\", 1, 1]]"),
              "EvaluatePacket[Module[{Set[me, $ParentLink]}, CompoundExpression[Set[$ParentLink, "
              "LinkObject[\"k\", 1, 1]], Message[MessageName[$ParentLink, \"notfe\"], me], me]]]");
    EXPECT_EQ(call(peer, "SuspendPacket[]"), ":closed");
    EXPECT_EQ(qxPeerWait(peer, 10000), 1);
    qxPeerFree(peer);

    peer = launchEcho();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(qxPeerInstall(peer, 10000, nullptr));
    EXPECT_TRUE(qxPeerMessage(peer, MLTerminateMessage));
    usleep(100000);
    qxPeerCloseLink(peer);
    EXPECT_EQ(qxPeerWait(peer, 10000), 0);
    qxPeerFree(peer);

    peer = launchEcho();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(qxPeerInstall(peer, 10000, nullptr));
    EXPECT_EQ(call(peer, "EvaluatePacket[1]"), ":closed");
    EXPECT_EQ(qxPeerWait(peer, 10000), 1);
    qxPeerFree(peer);
}

TEST(MathLinkKernel, CommandLinePeer)
{
    std::string dir = tempDir();
    std::string script = dir + "/in.txt", out = dir + "/out.txt";
    FILE *f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("# a comment\n"
          "Sum[{1., 2.}]\n"
          "CallPacket[1, {}]\n"
          ":abort\n"
          ":sleep 100\n"
          "Flags[]\n"
          "Unknown[1]\n"
          ":terminate\n"
          ":sleep 100\n"
          ":close\n"
          "Flags[]\n",
          f);
    fclose(f);
    std::string command =
        std::string(QX_KERNEL) + " -t 5 " + QX_MLECHO + " < " + script + " > " + out;
    ASSERT_EQ(system(command.c_str()), 0);
    f = fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    buf[n] = 0;
    fclose(f);
    EXPECT_STREQ(buf, "{2, 3.}\n"
                      "{0, 0, 0}\n"
                      "{0, 0, 1}\n"
                      ":error no installed function Unknown\n"
                      ":closed\n"
                      "exit 0\n");
    unlink(script.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
}

namespace {
// Runs a listener and a connector in this thread and checks that they talk.
void talk(MLINK listener, MLINK connector)
{
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(connector, nullptr);
    ASSERT_TRUE(MLConnect(listener));
    ASSERT_TRUE(MLPutFunction(connector, "CallPacket", 2));
    MLPutInteger(connector, 2);
    MLPutFunction(connector, "List", 0);
    ASSERT_TRUE(MLEndPacket(connector));
    ASSERT_EQ(MLNextPacket(listener), CALLPKT);
    int i;
    ASSERT_TRUE(MLGetInteger(listener, &i));
    EXPECT_EQ(i, 2);
    ASSERT_TRUE(MLPutSymbol(listener, "True"));
    ASSERT_TRUE(MLEndPacket(listener));
    EXPECT_EQ(answerOf(connector), "True");
}
}  // namespace

TEST(MathLinkSockets, UnixSocketsArePrivateAndTakeOnePeer)
{
    std::string runtime = tempDir();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    MLENV env = MLInitialize(nullptr);
    int err;
    MLINK listener = MLOpenString(env, "-linkmode listen -linkname viewer1", &err);
    ASSERT_NE(listener, nullptr) << MLErrorString(env, err);
    std::string dir = runtime + "/quorvex", path = dir + "/viewer1";
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    MLINK connector = MLOpenString(env, "-linkmode connect -linkname viewer1", &err);
    talk(listener, connector);
    // The listener took its one peer: the name is gone.
    EXPECT_NE(stat(path.c_str(), &st), 0);
    MLClose(listener);
    MLClose(connector);

    // Names that could reach elsewhere, and directories open to others.
    std::string open = tempDir();
    chmod(open.c_str(), 0755);
    std::string inOpen = "-linkmode listen -linkname " + open + "/s";
    std::string inPrivate = "-linkmode listen -linkname " + runtime + "/s";
    const char *bad[] = {"-linkmode listen -linkname ../x",
                         "-linkmode listen -linkname .hidden",
                         "-linkmode connect -linkname 5000@example.com",
                         "-linkmode sideways -linkname x",
                         "-linkname",
                         inOpen.c_str()};
    for (const char *options : bad) {
        EXPECT_EQ(MLOpenString(env, options, &err), nullptr) << options;
        EXPECT_NE(err, MLEOK) << options;
    }
    MLINK full = MLOpenString(env, inPrivate.c_str(), &err);
    EXPECT_NE(full, nullptr);
    MLClose(full);
    MLDeinitialize(env);
    rmdir(open.c_str());
    rmdir(dir.c_str());
    rmdir(runtime.c_str());
    unsetenv("XDG_RUNTIME_DIR");
}

// A name that a live listener holds is refused, for a Unix socket and a TCP
// port alike, and the holder keeps its socket; a socket file that no
// listener holds any more is stale and is replaced.
TEST(MathLinkSockets, ALiveListenersNameIsNotTaken)
{
    std::string runtime = tempDir();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    MLENV env = MLInitialize(nullptr);
    int err = 0;
    MLINK first = MLOpenString(env, "-linkmode listen -linkname held", &err);
    ASSERT_NE(first, nullptr) << MLErrorString(env, err);
    std::string dir = runtime + "/quorvex", path = dir + "/held";
    struct stat before, after;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    EXPECT_EQ(MLOpenString(env, "-linkmode listen -linkname held", &err), nullptr);
    EXPECT_EQ(err, MLENAMETAKEN);
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The first listener still takes its peer.
    MLINK connector = MLOpenString(env, "-linkmode connect -linkname held", &err);
    talk(first, connector);
    MLClose(connector);
    MLClose(first);

    // A stale socket: bound, then its owner went without removing it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s/stale", dir.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
    close(fd);
    MLINK renewed = MLOpenString(env, "-linkmode listen -linkname stale", &err);
    EXPECT_NE(renewed, nullptr) << MLErrorString(env, err);
    MLClose(renewed);

    // A listener whose file was replaced by another's leaves that one alone
    // when it closes.
    MLINK replaced = MLOpenString(env, "-linkmode listen -linkname moved", &err);
    ASSERT_NE(replaced, nullptr);
    std::string moved = dir + "/moved";
    ASSERT_EQ(unlink(moved.c_str()), 0);
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    snprintf(a.sun_path, sizeof a.sun_path, "%s", moved.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    MLClose(replaced);
    EXPECT_EQ(lstat(moved.c_str(), &after), 0) << "the other listener's socket was removed";
    close(fd);
    unlink(moved.c_str());

    // A TCP port in use.
    MLINK tcp = nullptr;
    std::string options;
    for (int port = 30000 + getpid() % 20000, tries = 0; !tcp && tries < 50; tries++, port++) {
        options = "-linkcreate -linkprotocol tcpip -linkname " + std::to_string(port);
        tcp = MLOpenString(env, options.c_str(), &err);
    }
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(MLOpenString(env, options.c_str(), &err), nullptr);
    EXPECT_EQ(err, MLENAMETAKEN);
    MLClose(tcp);
    MLDeinitialize(env);
    rmdir(dir.c_str());
    rmdir(runtime.c_str());
    unsetenv("XDG_RUNTIME_DIR");
}

// Without a private runtime directory (none named, or one open to others)
// the names lie in a private directory under TMPDIR, as other temporary
// files do, and both ends find each other there.
TEST(MathLinkSockets, WithoutARuntimeDirectoryNamesLieUnderTMPDIR)
{
    std::string tmp = tempDir(), open = tempDir();
    chmod(open.c_str(), 0755);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string dir = tmp + "/quorvex-" + std::to_string(geteuid());
    MLENV env = MLInitialize(nullptr);
    for (const char *runtime : {static_cast<const char *>(nullptr), open.c_str()}) {
        if (runtime)
            setenv("XDG_RUNTIME_DIR", runtime, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        int err = 0;
        MLINK listener = MLOpenString(env, "-linkmode listen -linkname viewer2", &err);
        ASSERT_NE(listener, nullptr) << MLErrorString(env, err);
        struct stat st;
        EXPECT_TRUE(stat(dir.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700)
            << (runtime ? runtime : "no runtime directory");
        EXPECT_TRUE(lstat((dir + "/viewer2").c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
        EXPECT_NE(stat((open + "/quorvex").c_str(), &st), 0);
        MLINK connector = MLOpenString(env, "-linkmode connect -linkname viewer2", &err);
        talk(listener, connector);
        MLClose(listener);
        MLClose(connector);
    }
    MLDeinitialize(env);
}

TEST(MathLinkSockets, LoopbackTcp)
{
    MLENV env = MLInitialize(nullptr);
    int err = 0;
    // Find a free port by letting a listener pick one.
    MLINK listener = nullptr;
    char name[32];
    for (int port = 20000 + getpid() % 20000, tries = 0; !listener && tries < 50; tries++, port++) {
        snprintf(name, sizeof name, "%d", port);
        std::string options = std::string("-linkcreate -linkprotocol tcpip -linkname ") + name;
        listener = MLOpenString(env, options.c_str(), &err);
    }
    ASSERT_NE(listener, nullptr);
    std::string options = std::string("-linkmode connect -linkname ") + name + "@127.0.0.1";
    MLINK connector = MLOpenString(env, options.c_str(), &err);
    talk(listener, connector);
    MLDeinitialize(env);
}

TEST(MathLinkSockets, LaunchModeRunsAPlainArgumentVector)
{
    MLENV env = MLInitialize(nullptr);
    int err;
    std::string options = std::string("-linkmode launch -linkname ") + QX_MLECHO;
    MLINK l = MLOpenString(env, options.c_str(), &err);
    ASSERT_NE(l, nullptr);
    mlSetTimeout(l, 10000);
    EXPECT_EQ(answerOf(l), "DefineExternal[\"Echo[x___]\", \"{x}\", 0]");
    MLClose(l);
    // A name with shell syntax is no command line.
    l = MLOpenString(env, "-linkmode launch -linkname ;true", &err);
    EXPECT_EQ(l, nullptr);
    MLDeinitialize(env);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

namespace {
// A loopback TCP socket of another user (nobody), made in a child process:
// connected to *port, or listening on a free port put into *port when
// `listenOn` is set. Returns the child's pid; the child lives about a second.
pid_t foreignTcp(int *port, bool listenOn)
{
    int report[2];
    if (pipe(report) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(listenOn ? 0 : (uint16_t)*port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t alen = sizeof a;
        int ok = listenOn ? bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0 &&
                                listen(fd, 1) == 0 &&
                                getsockname(fd, reinterpret_cast<struct sockaddr *>(&a), &alen) == 0
                          : connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a) == 0;
        int got = ok ? ntohs(a.sin_port) : -1;
        if (write(report[1], &got, sizeof got) != sizeof got || !ok)
            _exit(3);
        if (listenOn) {
            int c = accept(fd, nullptr, nullptr);
            (void)c;
        }
        sleep(1);
        _exit(0);
    }
    close(report[1]);
    int got = -1;
    if (read(report[0], &got, sizeof got) != sizeof got)
        got = -1;
    close(report[0]);
    if (listenOn)
        *port = got;
    return got < 0 ? -1 : pid;
}
}  // namespace

TEST(MathLinkSockets, LoopbackTcpRefusesOtherUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    MLENV env = MLInitialize(nullptr);
    int err = 0, port = 0;
    MLINK listener = nullptr;
    for (int p = 25000 + getpid() % 20000, tries = 0; !listener && tries < 50; tries++, p++) {
        std::string options = "-linkcreate -linkprotocol tcpip -linkname " + std::to_string(p);
        listener = MLOpenString(env, options.c_str(), &err);
        port = p;
    }
    ASSERT_NE(listener, nullptr);
    // Another user connects first: refused, and the listener goes on waiting
    // for its own peer, which then talks to it.
    pid_t child = foreignTcp(&port, false);
    ASSERT_GT(child, 0);
    std::string connect = "-linkmode connect -linkprotocol tcpip -linkname " + std::to_string(port);
    MLINK own = MLOpenString(env, connect.c_str(), &err);
    talk(listener, own);
    MLClose(own);
    MLClose(listener);
    int status;
    waitpid(child, &status, 0);

    // Nor does a connector talk to another user's listener.
    child = foreignTcp(&port, true);
    ASSERT_GT(child, 0) << "the other user's listener did not start";
    std::string options = "-linkmode connect -linkname " + std::to_string(port);
    EXPECT_EQ(MLOpenString(env, options.c_str(), &err), nullptr);
    EXPECT_EQ(err, MLECONNECT);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    MLDeinitialize(env);
}

TEST(MathLinkBounds, MangledStreamsFailCleanly)
{
    // A valid call packet, as its data bytes.
    MLENV env = MLInitialize(nullptr);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    MLINK writer = mlOpenFds(env, fds[0], fds[0], nullptr);
    MLExpr *e = mlParseExpr(
        "CallPacket[1, {1, {{0., 0., 0.}, {1., 1., 1.}}, \"s\", Polygon[{{0., 0., 1.}}], x}]",
        nullptr);
    ASSERT_TRUE(mlPutExpr(writer, e));
    mlExprFree(e);
    double reals[4] = {1, 2, 3, 4};
    MLPutRealList(writer, reals, 4);
    ASSERT_TRUE(MLEndPacket(writer));
    std::string data;
    char buf[4096];
    ssize_t n = read(fds[1], buf, sizeof buf);
    ASSERT_GT(n, 5);
    data.assign(buf + 5, static_cast<size_t>(n) - 5);  // one data frame
    MLDeinitialize(env);
    close(fds[1]);

    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 300; round++) {
        std::string mangled = data;
        int changes = 1 + static_cast<int>(next()) % 4;
        for (int k = 0; k < changes; k++)
            mangled[next() % mangled.size()] = static_cast<char>(next());
        if (round % 3 == 0)
            mangled.resize(next() % mangled.size());
        Raw r;
        r.frame('D', mangled);
        shutdown(r.fd, SHUT_WR);
        // Whatever arrives, reading ends without a crash and a dead link
        // stays dead.
        for (int packets = 0; packets < 8; packets++) {
            int kind = MLNextPacket(r.link);
            if (kind == ILLEGALPKT && MLError(r.link) != MLEOK)
                break;
            MLExpr *x = mlReadExpr(r.link);
            mlExprFree(x);
            MLClearError(r.link);
            MLNewPacket(r.link);
        }
        EXPECT_EQ(MLReady(r.link), 1);
        EXPECT_NE(MLError(r.link), MLEOK);
        EXPECT_FALSE(MLClearError(r.link));
    }
}
