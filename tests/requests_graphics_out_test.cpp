// The scene and the window's picture sent back to Mathematica by the real
// program.
#include <sys/resource.h>
#include <unistd.h>

#include <sstream>

#include "tests/requests_fixture.h"

TEST(GraphicsOut, SceneAsGraphics3D)
{
    Program program;
    ASSERT_TRUE(program.start());
    // Colours: element i * colorCols + j of a 3 by 4 array for cell (i, j);
    // cell (1, 2) takes element 6.
    std::string colours;
    for (int k = 0; k < 12; k++)
        colours += (k ? ", " : "") + std::to_string(k / 10.0) + ", 0., 1.";
    std::string coloured = meshPrimitive(3, 4, 3, 4, "{" + colours + "}");
    // Each scene sent, and what comes back.
    struct {
        std::string primitives, answer;
    } table[] = {
        {"{}", "Graphics3D[{}]"},
        {"{Point[{1., 2., 3.}], Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}]}",
         "Graphics3D[{{Point[{1., 2., 3.}]}, "
         "{Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}]}}]"},
        // Newest first in each group.
        {"{Line[{{0., 0., 0.}, {0., 0., 1.}}], Line[{{1., 1., 1.}, {2., 2., 2.}}]}",
         "Graphics3D[{{Line[{{1., 1., 1.}, {2., 2., 2.}}], Line[{{0., 0., 0.}, {0., 0., 1.}}]}}]"},
        {"{" + meshPrimitive(2, 2) + "}",
         "Graphics3D[{{{Polygon[{{0., 0., 0.}, {0., 1., 0.}, {1., 1., 0.}, {1., 0., 0.}}]}}}]"},
        {"{" + meshPrimitive(3, 1) + ", Point[{0., 0., 0.}]}",
         "Graphics3D[{{Point[{0., 0., 0.}]}, {{}}}]"},
    };
    for (auto &row : table) {
        EXPECT_EQ(program.call(show3D(row.primitives)).compare(0, 2, "{Q"), 0);
        EXPECT_EQ(program.call("QxGetGraphics3D[]"), row.answer) << row.primitives;
    }

    program.call(show3D("{" + coloured + "}"));
    std::string answer = program.call("QxGetGraphics3D[]");
    EXPECT_EQ(occurrences(answer, "SurfaceColor[RGBColor["), 6);
    // Cells in rows, columns within; cell 5 is (1, 2).
    size_t at = 0;
    for (int cell = 0; cell < 6; cell++)
        at = answer.find("SurfaceColor", at + 1);
    std::string cell = "SurfaceColor[RGBColor[0.6, 0., 1.]], Polygon[{{2., 1., 0.";
    EXPECT_EQ(answer.compare(at, cell.size(), cell), 0) << answer.substr(at, 60);
}

// A colour array smaller than the grid colours what it reaches; the other
// cells are sent in the mesh's colour (white), never from beyond the array.
TEST(GraphicsOut, SmallColourArraysStayWithinBounds)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D("{" + meshPrimitive(3, 4, 1, 1, "{0.5, 0.25, 0.}") + "}"));
    std::string answer = program.call("QxGetGraphics3D[]");
    EXPECT_EQ(occurrences(answer, "SurfaceColor[RGBColor[0.5, 0.25, 0.]]"), 1) << answer;
    EXPECT_EQ(occurrences(answer, "SurfaceColor[RGBColor[1., 1., 1.]]"), 5) << answer;
}

// The raster answer of a 2 by 1 window: one row of two pixels from six reals,
// drawn for the request (grey background after a transfer that asks for it).
TEST(GraphicsOut, RasterOfATinyWindow)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D("{}", 1));
    resizeWindow(program, 2, 1);
    std::string answer = program.call("QxGetRasterImage[]");
    std::vector<double> v = numbersIn(answer);
    ASSERT_EQ(v.size(), 1 + 6 + 3u) << answer;
    EXPECT_EQ(answer.rfind("RasterArray[Map[Function[Apply[RGBColor, Slot[1]]], "
                           "Partition[Partition[{",
                           0),
              0u);
    std::string tail = "}, 3], 2], {2}]]";
    EXPECT_EQ(answer.substr(answer.size() - tail.size()), tail);
    for (int i = 1; i <= 6; i++) {
        EXPECT_GT(v[i], 0.1);  // grey, not the black of an undrawn buffer
        EXPECT_NEAR(v[i], v[1], 1e-9);
    }
}

// What a raster answer read item by item holds, the way a kernel takes it
// in (its text would be hundreds of megabytes).
struct RasterSummary {
    long values = 0, lit = 0;
    int partition = 0, width = 0;
};

static bool expectFunction(MLINK link, const char *head, int nargs)
{
    const char *got;
    int n;
    if (!MLGetFunction(link, &got, &n))
        return false;
    bool same = strcmp(got, head) == 0 && n == nargs;
    MLReleaseSymbol(link, got);
    return same;
}

// Reads the answer to a raster request: RasterArray[Map[Function[Apply[RGBColor,
// Slot[1]]], Partition[Partition[{values}, 3], width], {2}]] and the packet's
// end. False when the answer has another form or the link fails.
static bool readRasterAnswer(MLINK link, RasterSummary *r)
{
    mlSetTimeout(link, ANSWER_TIMEOUT_MS);
    const char *symbol;
    int one, two, values;
    if (!expectFunction(link, "RasterArray", 1) || !expectFunction(link, "Map", 3) ||
        !expectFunction(link, "Function", 1) || !expectFunction(link, "Apply", 2) ||
        !MLGetSymbol(link, &symbol))
        return false;
    bool rgb = strcmp(symbol, "RGBColor") == 0;
    MLReleaseSymbol(link, symbol);
    const char *head;
    if (!rgb || !expectFunction(link, "Slot", 1) || !MLGetInteger(link, &one) || one != 1 ||
        !expectFunction(link, "Partition", 2) || !expectFunction(link, "Partition", 2) ||
        !MLGetFunction(link, &head, &values))
        return false;
    MLReleaseSymbol(link, head);
    for (int i = 0; i < values; i++) {
        double v;
        if (!MLGetDouble(link, &v))
            return false;
        r->values++;
        r->lit += v > 0.05;
    }
    return MLGetInteger(link, &r->partition) && MLGetInteger(link, &r->width) &&
           expectFunction(link, "List", 1) && MLGetInteger(link, &two) && two == 2 &&
           mlGetEnd(link);
}

static bool sendCall(Program &program, const char *line)
{
    MLExpr *packet = qxPeerPacketFor(program.peer, line, nullptr);
    bool sent = packet && qxPeerSend(program.peer, packet);
    mlExprFree(packet);
    return sent;
}

// A window whose picture is more reals than our link layer once took in one
// list (2365 x 2365 x 3 > 2^24): the picture is sent whole and the link goes
// on, where it used to end the program.
TEST(GraphicsOut, TheWholePictureOfABigWindowIsSent)
{
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D("{Polygon[{{-0.5, -0.5, 0.}, {0.5, -0.5, 0.}, {0.5, 0.5, 0.}, "
                        "{-0.5, 0.5, 0.}}]}"));
    resizeWindow(program, 2365, 2365);
    ASSERT_TRUE(sendCall(program, "QxGetRasterImage[]"));
    RasterSummary r;
    ASSERT_TRUE(readRasterAnswer(program.peer->link, &r)) << MLError(program.peer->link);
    EXPECT_EQ(r.values, 2365L * 2365 * 3);
    EXPECT_EQ(r.partition, 3);
    EXPECT_EQ(r.width, 2365);
    EXPECT_GT(r.lit, 1000);  // the square, drawn for the request
    EXPECT_EQ(program.call("QxZoom[2.]"), "2.");
    resizeWindow(program, 4, 3);
    EXPECT_EQ(program.call("QxGetRasterImage[]").rfind("RasterArray[", 0), 0u);
}

// The program's size in bytes of address space, from /proc.
static long long addressSpace(pid_t pid)
{
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmSize:");
    return at == std::string::npos ? -1 : atoll(status.c_str() + at + 7) * 1024;
}

// Waits until the program has used no processor time for a while: a frame
// drawn after an answer is done before a limit is set or lifted.
static void waitUntilIdle(pid_t pid)
{
    auto cpuTicks = [pid]() {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t at = stat.rfind(')');
        if (at == std::string::npos)
            return -1LL;
        std::istringstream in(stat.substr(at + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; i++) {
            if (i == 14)
                utime = atoll(field.c_str());
            if (i == 15)
                stime = atoll(field.c_str());
        }
        return utime + stime;
    };
    long long last = cpuTicks();
    int quiet = 0;
    for (int i = 0; i < 100 && quiet < 3; i++) {
        usleep(100 * 1000);
        long long now = cpuTicks();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

// Where memory for the picture cannot be had, the call answers $Failed with a
// message and nothing of the picture is put: the link goes on, and the
// picture comes once the memory is there.
TEST(GraphicsOut, APictureWithoutMemoryIsRefusedWithAMessage)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator ends the program instead of failing";
#endif
    Program program;
    ASSERT_TRUE(program.start());
    program.call(show3D("{Polygon[{{-0.5, -0.5, 0.}, {0.5, -0.5, 0.}, {0.5, 0.5, 0.}, "
                        "{-0.5, 0.5, 0.}}]}"));
    resizeWindow(program, 2365, 2365);
    // The big frame's buffers are made before the limit.
    RasterSummary first;
    ASSERT_TRUE(sendCall(program, "QxGetRasterImage[]"));
    ASSERT_TRUE(readRasterAnswer(program.peer->link, &first));
    // Under the limit only the program is tried, not the GL driver: a hidden
    // window draws no frames (the driver aborts where it cannot map memory
    // for the code it compiles).
    EXPECT_EQ(program.call("QxHideWindow[]"), "True");
    pid_t pid = program.peer->pid;
    waitUntilIdle(pid);
    struct rlimit old;
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, nullptr, &old), 0);
    long long size = addressSpace(pid);
    ASSERT_GT(size, 0);
    // Room for what a call needs, not for the picture's 134 MB of reals.
    struct rlimit tight = {static_cast<rlim_t>(size + (100 << 20)), old.rlim_max};
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, &tight, nullptr), 0);

    std::string answer = program.call("QxGetRasterImage[]");
    EXPECT_EQ(answer.rfind("CompoundExpression[Set[MessageName[QxGetRasterImage, \"toobig\"], "
                           "\"The picture of the `1` by `2` pixel window",
                           0),
              0u)
        << answer;
    std::string tail = "Message[MessageName[QxGetRasterImage, \"toobig\"], 2365, 2365], $Failed]";
    ASSERT_GT(answer.size(), tail.size());
    EXPECT_EQ(answer.substr(answer.size() - tail.size()), tail);
    EXPECT_EQ(program.call("QxZoom[1.]"), "1.");

    waitUntilIdle(pid);
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, &old, nullptr), 0);
    EXPECT_EQ(program.call("QxShowWindow[]"), "True");
    ASSERT_TRUE(sendCall(program, "QxGetRasterImage[]"));
    RasterSummary r;
    ASSERT_TRUE(readRasterAnswer(program.peer->link, &r));
    EXPECT_EQ(r.values, 2365L * 2365 * 3);
}
