// Graphics sent to the real program as QxPutGraphics3D calls: what it makes
// of them, what it answers, and that malformed or oversized input neither
// loses step with the peer nor ends the serving.
#include <sstream>

#include <sys/socket.h>

#include "link/graphics_in.h"
#include "link/link_internal.h"
#include "link_peer.h"
#include "platform/mathlink/ml_extra.h"
#include "tests/pictures_support.h"

class Graphics : public ::testing::Test {
protected:
    LinkPeer peer;
    void SetUp() override { ASSERT_TRUE(launchProgram(&peer)); }
    void TearDown() override { closePeer(&peer); }
    std::string poolSize() { return call(&peer, "CallPacket[0, {}]"); }
    // The scene as QxGetGraphics3D[] answers it, called by its installed index.
    std::string scene()
    {
        const std::string start = "DefineExternal[\"QxGetGraphics3D[]\", \"{}\", ";
        for (const std::string &s : peer.installation)
            if (s.rfind(start, 0) == 0) {
                std::string index = s.substr(start.size(), s.size() - start.size() - 1);
                return call(&peer, "CallPacket[" + index + ", {}]");
            }
        return "<not installed>";
    }
};

static const char *SCENE_ANSWER =
    "{QxScene3D[], PlotRange -> {{-1., 1.}, {-1., 1.}, {-1., 1.}}, "
    "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}";

static std::string polygon(int n, double z)
{
    std::ostringstream s;
    s << "Polygon[{";
    for (int i = 0; i < n; i++)
        s << (i ? ", " : "") << "{" << i << ".5, " << (i % 7) << ", " << z << "}";
    s << "}]";
    return s.str();
}

TEST_F(Graphics, OnePolygon)
{
    EXPECT_EQ(call(&peer, show3DBlock("{Polygon[{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}]}")),
              SCENE_ANSWER);
    EXPECT_EQ(poolSize(), "4");
}

TEST_F(Graphics, MixedPrimitivesDirectivesAndNestedLists)
{
    std::string prims =
        "{RGBColor[1., 0., 0.], SurfaceColor[RGBColor[0., 1., 0.]], PointSize[0.02], "
        "EdgeForm[], Thickness[0.01], "
        "Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}], "
        "Line[{{0., 0., 1.}, {1., 0., 1.}, {1., 1., 1.}}], "
        "Point[{0.5, 0.5, 0.5}], "
        "{Polygon[{{2., 0., 0.}, {3., 0., 0.}, {3., 1., 0.}}], {Point[{2., 2., 2.}]}}, "
        "Cuboid[{-1., -1., -1.}, {-0.5, -0.5, -0.5}], "
        "Text[\"label\", {0., 0., 0.}], Unknown, 7}";
    EXPECT_EQ(call(&peer, show3DBlock(prims)),
              "{QxScene3D[], PlotRange -> {{-1., 3.}, {-1., 2.}, {-1., 2.}}, "
              "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}");
    // 3 + 3 (line) + 1 + 3 + 1 + 8 (cuboid) points; the Text adds nothing.
    EXPECT_EQ(poolSize(), "19");
}

// Each primitive's announced arguments are consumed whole, used or not: the
// polygon after them is read as a polygon, and the next call is served.
TEST_F(Graphics, AnnouncedArgumentsAreConsumedExactly)
{
    const char *cases[][2] = {
        {"Cuboid[]", "3"},
        {"Cuboid[{0., 0., 0.}, {5., 5., 5.}, {7., 7., 7.}]", "11"},  // unit cube from c0
        {"Cuboid[{0., 0., 0.}]", "11"},
        {"RGBColor[1., 0., 0., 0.5]", "3"},
        {"RGBColor[1., 0.]", "3"},
        {"SurfaceColor[GrayLevel[0.5]]", "3"},
        {"SurfaceColor[RGBColor[1., 0., 0., 0.3], 2., 3.]", "3"},
        {"PointSize[0.1, 5]", "3"},
        {"Point[{9., 9., 9.}, {8., 8., 8.}]", "4"},
        {"Polygon[{{9., 9., 9.}}, {{8., 8., 8.}}]", "4"},
        {"Line[{{9., 9., 9.}, {1., 2.}}, 3]", "4"},  // a two-number vertex is left out
        {"Polygon[]", "3"},
        {"MeshGraphics3D[2, 2]", "3"},
        {"EdgeForm[GrayLevel[0.], Thickness[0.1]]", "3"},
    };
    for (auto &c : cases) {
        std::string prims =
            std::string("{") + c[0] + ", Polygon[{{-9., 0., 0.}, {-8., 0., 0.}, {-8., 1., 0.}}]}";
        std::string answer = call(&peer, show3DBlock(prims));
        EXPECT_TRUE(answer.rfind("{QxScene3D[]", 0) == 0 || answer.rfind("{QxMesh3D[", 0) == 0)
            << c[0] << ": " << answer;
        EXPECT_EQ(poolSize(), c[1]) << c[0];
    }
}

// Newer Mathematica versions send several polygons, lines or points in one
// primitive; each becomes a primitive of the scene.
TEST_F(Graphics, PrimitivesOfSeveralPointLists)
{
    std::string prims =
        "{Polygon[{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, "
        "1}}}], "
        "Line[{{{0., 0., 0.}, {0., 0., 2.}}, {{2., 2., 2.}, {3., 3., 3.}}}], "
        "Point[{{1., 2., 3.}, {-2., -3., -1.5}}], "
        "Polygon[{{-9., 0., 0.}, {-8., 0., 0.}, {-8., 1., 0.}}]}";
    EXPECT_EQ(call(&peer, show3DBlock(prims)),
              "{QxScene3D[], PlotRange -> {{-9., 3.}, {-3., 3.}, {-1.5, 3.}}, "
              "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}");
    EXPECT_EQ(scene(), "Graphics3D[{{Point[{-2., -3., -1.5}], Point[{1., 2., 3.}]}, "
                       "{Line[{{2., 2., 2.}, {3., 3., 3.}}], Line[{{0., 0., 0.}, {0., 0., 2.}}]}, "
                       "{Polygon[{{-9., 0., 0.}, {-8., 0., 0.}, {-8., 1., 0.}}], "
                       "Polygon[{{0., 0., 1.}, {1., 1., 1.}, {0., 1., 1.}}], "
                       "Polygon[{{0., 0., 1.}, {1., 0., 1.}, {1., 1., 1.}}], "
                       "Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}]}}]");
}

// What the reader cannot use costs only itself: a vertex that is not three
// reals is left out, a point or corner that is not adds nothing, a directive
// value that is no number changes nothing, and the primitives after it
// arrive. The answer describes the scene that was built.
TEST_F(Graphics, UnusablePartsAreLeftOutInStep)
{
    const std::string last = "Polygon[{{-9., 0., 0.}, {-8., 0., 0.}, {-8., 1., 0.}}]";
    struct Case {
        const char *primitive;
        int polygons, lines, points, pool;  // with the last polygon
    } cases[] = {
        {"Polygon[{{0., 0., 0.}, {1., Sqrt[2.], 0.}, {1., 1., 0.}, {0., 1., 0.}}]", 1 + 1, 0, 0,
         3 + 3},
        {"Polygon[{{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}, {{0., 0., 1.}, {1., x, 1.}}, "
         "{{0., 0., 2.}, {1., 0., 2.}, {1., 1., 2.}}}]",
         3 + 1, 0, 0, 7 + 3},
        {"Polygon[{{0., 0., 0.}, x, {1., 1., 1.}}]", 1 + 1, 0, 0, 2 + 3},
        {"Polygon[{{0., 0., 0.}, {1., 1.}, {1., 1., 1., 1.}, \"a\", 3, {}}]", 1 + 1, 0, 0, 1 + 3},
        {"Polygon[x]", 1, 0, 0, 3},
        {"Polygon[{0., 0., 0.}]", 1, 0, 0, 3},
        {"Polygon[{{{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}}}]", 1, 0, 0, 3},  // too deep
        {"Line[{{0., 0., 0.}, {1., \"a\", 1.}, {2., 2., 2.}}]", 1, 1, 0, 2 + 3},
        {"Line[{{{0., 0., 0.}, {Sqrt[2.], 0., 0.}}, {{1., 1., 1.}, {2., 2., 2.}}}]", 1, 2, 0,
         3 + 3},
        {"Point[{1., Sqrt[2.], 3.}]", 1, 0, 0, 3},
        {"Point[{{Sqrt[2.], 0., 0.}, {1., 2., 3.}, x, {4., 5.}, {4., 5., 6.}}]", 1, 0, 2, 2 + 3},
        {"Point[x]", 1, 0, 0, 3},
        {"Cuboid[{0., 0., Sqrt[2.]}]", 1, 0, 0, 3},
        {"Cuboid[{0., 0., 0.}, x]", 1, 0, 0, 3},
        {"RGBColor[1., x, 0.]", 1, 0, 0, 3},
        {"SurfaceColor[RGBColor[Sqrt[0.5], 0., 0.]]", 1, 0, 0, 3},
        {"PointSize[Medium], Point[{5., 5., 5.}]", 1, 0, 1, 1 + 3},
    };
    for (const Case &c : cases) {
        std::string prims = std::string("{") + c.primitive + ", " + last + "}";
        std::string answer = call(&peer, show3DBlock(prims));
        EXPECT_EQ(answer.rfind("{QxScene3D[], PlotRange -> {{-9., ", 0), 0u)
            << c.primitive << ": " << answer;
        std::string text = scene();
        EXPECT_NE(text.find(last), std::string::npos) << c.primitive << ": " << text;
        EXPECT_EQ(occurrences(text, "Polygon["), c.polygons) << c.primitive << ": " << text;
        EXPECT_EQ(occurrences(text, "Line["), c.lines) << c.primitive << ": " << text;
        EXPECT_EQ(occurrences(text, "Point["), c.points) << c.primitive << ": " << text;
        EXPECT_EQ(poolSize(), std::to_string(c.pool)) << c.primitive;
    }
    // Colours that are no numbers leave the colours as they were: white.
    call(&peer, show3DBlock("{RGBColor[1., x, 0.], Point[{0., 0., 0.}]}"));
    EXPECT_EQ(scene(), "Graphics3D[{{Point[{0., 0., 0.}]}}]");

    // A mesh argument of another kind makes no mesh but is still a mesh answer.
    std::string answer =
        call(&peer, show3DBlock("{MeshGraphics3D[2, x, {}, 0, 0, {}], " + last + "}"));
    EXPECT_EQ(answer.rfind("{QxMesh3D[-1], PlotRange -> {{-9., ", 0), 0u) << answer;
    EXPECT_EQ(poolSize(), "3");
}

TEST_F(Graphics, BadBlockChangesNothing)
{
    ASSERT_EQ(call(&peer, show3DBlock("{Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}]}")),
              SCENE_ANSWER);
    const char *badViewPoints[] = {"{1., 2.}", "{1., 2., 3., 4.}", "{}", "x"};
    for (const char *viewPoint : badViewPoints) {
        // A new scene is asked for, but the block is refused before anything goes.
        EXPECT_EQ(call(&peer, show3DBlock("{Point[{5., 5., 5.}]}", 1, viewPoint)), "$Failed")
            << viewPoint;
        EXPECT_EQ(poolSize(), "3") << viewPoint;
    }
    // Not a List of primitives.
    std::string block = show3DBlock("Polygon[{{0., 0., 0.}}]");
    EXPECT_EQ(call(&peer, block), "$Failed");
    EXPECT_EQ(poolSize(), "3");
}

TEST_F(Graphics, LightListsAreBounded)
{
    std::string positions = "{", colors = "{";
    for (int i = 0; i < 30; i++) {
        positions += std::string(i ? ", " : "") + "1.";
        colors += std::string(i ? ", " : "") + "0.5";
    }
    positions += "}";
    colors += "}";
    EXPECT_EQ(call(&peer, show3DBlock("{}", 1, "{1.3, -2.4, 2.}", positions + ", " + colors)),
              SCENE_ANSWER);
    // Fewer colours than positions, and a list of 10 reals.
    EXPECT_EQ(call(&peer, show3DBlock("{}", 1, "{1.3, -2.4, 2.}",
                                      "{1., 2., 3., 4., 5., 6., 7., 8., 9., 10.}, {1., 1., 1.}")),
              SCENE_ANSWER);
    EXPECT_EQ(poolSize(), "0");
}

TEST_F(Graphics, PolygonOverTheVertexLimitIsLeftOutInStep)
{
    // The refused polygon lies above the other: none of its points may widen the
    // plot range.
    std::string prims = "{" + polygon(8193, 5.0) + ", " + polygon(8192, 1.0) + "}";
    EXPECT_EQ(call(&peer, show3DBlock(prims)),
              "{QxScene3D[], PlotRange -> {{-1., 8191.5}, {-1., 6.}, {-1., 1.}}, "
              "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}");
    EXPECT_EQ(poolSize(), "8192");
}

TEST_F(Graphics, Meshes)
{
    const char *points = "{0., 0., 0., 1., 0., 0., 0., 1., 0., 1., 1., 0.}";
    // Uncoloured: colour dimensions 0 and an empty list.
    std::string answer =
        call(&peer, show3DBlock(std::string("{MeshGraphics3D[2, 2, ") + points + ", 0, 0, {}]}"));
    EXPECT_EQ(answer.substr(0, 14), "{QxMesh3D[2], ") << answer;
    // One colour per cell.
    answer = call(
        &peer,
        show3DBlock(std::string("{MeshGraphics3D[2, 2, ") + points + ", 1, 1, {1., 0., 0.}]}", 0));
    EXPECT_EQ(answer.substr(0, 14), "{QxMesh3D[3], ") << answer;
    // Sizes that do not match, are not positive or overflow make no mesh; the
    // answer names the newest mesh there is.
    const char *bad[] = {
        "MeshGraphics3D[2, 3, {0., 0., 0.}, 0, 0, {}]",
        "MeshGraphics3D[0, 0, {}, 0, 0, {}]",
        "MeshGraphics3D[-2, -2, {0., 0., 0., 1., 0., 0., 0., 1., 0., 1., 1., 0.}, 0, 0, {}]",
        "MeshGraphics3D[65536, 65536, {0., 0., 0.}, 0, 0, {}]",
        "MeshGraphics3D[2147483647, 2147483647, {0., 0., 0.}, 0, 0, {}]",
        "MeshGraphics3D[2, 2, {0., 0., 0., 1., 0., 0., 0., 1., 0., 1., 1., 0.}, -1, -1, {}]",
        "MeshGraphics3D[2, 2, {0., 0., 0., 1., 0., 0., 0., 1., 0., 1., 1., 0.}, 65536, 65536, "
        "{}]",
        "MeshGraphics3D[2, 2, {0., 0., 0., 1., 0., 0., 0., 1., 0., 1., 1., 0.}, 1, 1, {1.}]",
    };
    for (const char *mesh : bad) {
        answer = call(&peer, show3DBlock(std::string("{") + mesh + "}", 0));
        EXPECT_EQ(answer.substr(0, 14), "{QxMesh3D[3], ") << mesh << ": " << answer;
    }
    // A new scene frees the meshes but the ids keep counting.
    answer = call(&peer, show3DBlock("{MeshGraphics3D[2, 3, {0., 0., 0.}, 0, 0, {}]}", 1));
    EXPECT_EQ(answer.substr(0, 15), "{QxMesh3D[-1], ") << answer;
    answer =
        call(&peer, show3DBlock(std::string("{MeshGraphics3D[2, 2, ") + points + ", 0, 0, {}]}"));
    EXPECT_EQ(answer.substr(0, 14), "{QxMesh3D[4], ") << answer;
}

TEST_F(Graphics, AddingWidensThePlotRange)
{
    EXPECT_EQ(call(&peer, show3DBlock("{Point[{0., 0., 0.}]}")), SCENE_ANSWER);
    EXPECT_EQ(call(&peer, show3DBlock("{Point[{3., -4., 0.5}]}", 0)),
              "{QxScene3D[], PlotRange -> {{-1., 3.}, {-4., 1.}, {-1., 1.}}, "
              "ViewPoint -> {1.3, -2.4, 2.}, AmbientLight -> {0.25, 0.25, 0.25}}");
    EXPECT_EQ(poolSize(), "2");
    EXPECT_EQ(call(&peer, show3DBlock("{}", 1)), SCENE_ANSWER);
    EXPECT_EQ(poolSize(), "0");
}

static int listLength(const LinePolyList *l)
{
    int n = 0;
    for (; l; l = l->next)
        n++;
    return n;
}

// The reader looks at each item before it reads it: on a link where a get
// that does not match the next item kills the link (as a MathLink library
// may leave a link after a failed get), graphics full of items of the wrong
// kind are still read whole, with the link intact and nothing failed.
TEST(GraphicsReader, NeverLeansOnAFailedGet)
{
    struct Case {
        const char *primitives;
        int polygons, lines, points, pool;
    } cases[] = {
        {"{Polygon[{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}], RGBColor[1, 0, 0], Point[{2, 2, 2}]}", 1, 0,
         1, 4},
        {"{Polygon[{{0., 0., 0.}, {1., Sqrt[2.], 0.}, {1., 1., 0.}, {0., 1., 0.}}]}", 1, 0, 0, 3},
        {"{Polygon[{{0., 0., 0.}, {1., 1.}, {1., 1., 1., 1.}, \"a\", 3, {}, x, {2., 2., 2.}, "
         "{3., 3., 3.}}]}",
         1, 0, 0, 3},
        {"{Polygon[x], Polygon[{0., 0., 0.}], Polygon[{{{{0., 0., 0.}}}}], Polygon[]}", 0, 0, 0, 0},
        {"{Line[{{{0., 0., 0.}, {Sqrt[2.], 0., 0.}}, {{1., 1., 1.}, {2., 2., 2.}}}], "
         "Line[{{0., 0., 0.}, {1., \"a\", 1.}, {2., 2., 2.}}, 3]}",
         0, 3, 0, 3},
        {"{Point[{{Sqrt[2.], 0., 0.}, {1., 2., 3.}, x, {4., 5.}, {4., 5., 6.}}], Point[x], "
         "Point[{1., Sqrt[2.], 3.}]}",
         0, 0, 2, 2},
        {"{Cuboid[{0., 0., Sqrt[2.]}], Cuboid[{0., 0., 0.}, x], Cuboid[\"c\"], Cuboid[]}", 0, 0, 0,
         0},
        {"{RGBColor[1., x, 0.], RGBColor[1., 0.], SurfaceColor[GrayLevel[0.5]], "
         "SurfaceColor[x], SurfaceColor[RGBColor[Sqrt[0.5], 0., 0.]], PointSize[Medium], "
         "PointSize[], Text[\"label\", {0., 0., 0.}], \"loose\", 7, 2.5, Unknown, {}}",
         0, 0, 0, 0},
        {"{MeshGraphics3D[2, x, {}, 0, 0, {}], MeshGraphics3D[3000000000, 1, {1., 2., 3.}, 0, 0, "
         "{}], MeshGraphics3D[1, 1, {1., 2., x}, 0, 0, {}], MeshGraphics3D[2, 2]}",
         0, 0, 0, 0},
        {"{{Polygon[{{0., 0., 0.}, {1., 0., 0.}, {1., 1., 0.}}], {{x, \"y\", {Point[{9., 9., "
         "9.}]}}}}}",
         1, 0, 1, 4},
    };
    MLENV env = MLInitialize(nullptr);
    for (const Case &c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        MLINK writer = mlOpenFds(env, fds[0], fds[0], nullptr);
        MLINK reader = mlOpenFds(env, fds[1], fds[1], nullptr);
        ASSERT_TRUE(writer && reader);
        mlKillOnFailedGet(reader);
        mlSetTimeout(reader, 10000);
        MLExpr *e = mlParseExpr(c.primitives, nullptr);
        ASSERT_NE(e, nullptr) << c.primitives;
        ASSERT_TRUE(mlPutExpr(writer, e) && MLFlush(writer)) << c.primitives;
        mlExprFree(e);

        freeScene();
        int n = -1, failed = 0;
        ASSERT_EQ(readListHead(reader, &n), 1) << c.primitives;
        readGraphicsPrimitives(reader, n, &failed);
        EXPECT_EQ(failed, 0) << c.primitives;
        EXPECT_EQ(MLError(reader), MLEOK) << c.primitives << ": " << MLErrorMessage(reader);
        EXPECT_EQ(listLength(polygonList), c.polygons) << c.primitives;
        EXPECT_EQ(listLength(lineList), c.lines) << c.primitives;
        int points = 0;
        for (const ScenePoint *p = pointList; p; p = p->next)
            points++;
        EXPECT_EQ(points, c.points) << c.primitives;
        EXPECT_EQ(pointCount, c.pool) << c.primitives;
        MLClose(writer);
        MLClose(reader);
    }
    freeScene();

    // The argument block: an element of the wrong form refuses the block, and
    // still no get has failed.
    const char *blocks[] = {
        "{0, {{-1., -1., -1.}, {1., 1., 1.}}, x, {0., 0., 1.}, {}, {}, {0.25, 0.25, 0.25}, "
        "{1., 1., 1.}, 0.01, 0., 30., 1, 12, 0}",
        "{0, {{-1., -1., -1.}, {1., 1., 1.}}, {1., 2., 3.}, {0., 0., 1.}, {}, {}, {0.25, 0.25, "
        "0.25}, {1., 1., 1.}, Tiny, 0., 30., Smooth, 12, 0}",
        "{x, y}",
    };
    for (const char *block : blocks) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        MLINK writer = mlOpenFds(env, fds[0], fds[0], nullptr);
        MLINK reader = mlOpenFds(env, fds[1], fds[1], nullptr);
        mlKillOnFailedGet(reader);
        mlSetTimeout(reader, 10000);
        MLExpr *e = mlParseExpr(block, nullptr);
        ASSERT_TRUE(e && mlPutExpr(writer, e) && MLFlush(writer)) << block;
        mlExprFree(e);
        int n;
        Show3DArg arg;
        ASSERT_EQ(readListHead(reader, &n), 1) << block;
        EXPECT_EQ(readShow3DArg(reader, &arg), 0) << block;
        EXPECT_EQ(MLError(reader), MLEOK) << block << ": " << MLErrorMessage(reader);
        MLClose(writer);
        MLClose(reader);
    }
    MLDeinitialize(env);
}
