// Pictures of the window asked for right after the window or the view was
// changed, as Mathematica asks for them (a reshape, then the picture): each
// is the picture of the scene as it stands, at the size just asked for, the
// same as the one taken once the window has settled.
#include <math.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/requests_fixture.h"

enum Kind { RASTER, PNG, BITMAP_EPS, DEPTH_PNG, STEREOGRAM, VECTOR_EPS };

static std::string pictureCall(Kind kind, const std::string &path)
{
    switch (kind) {
    case RASTER:
        return "QxGetRasterImage[]";
    case PNG:
        return "qxRawWritePNG[" + mstr(path) + ", 1., 0]";
    case BITMAP_EPS:
        return "qxWritePostScript[" + mstr(path) + ", 1]";
    case DEPTH_PNG:
        return "qxRawWriteDepthPNG[" + mstr(path) + ", 1, 1., 0, 1.]";
    case STEREOGRAM:
        return "qxRawWriteSIRDS[" + mstr(path) + ", 72, 3., 2.5, 0.333, 1, 1.]";
    case VECTOR_EPS:
        return "qxWritePostScript[" + mstr(path) + ", 0]";
    }
    return "";
}

// What two pictures of one kind must share to be the same picture, and the
// size they were taken at: the raster's values, a file's bytes (the dots of
// a stereogram are drawn at random: its size only).
struct Picture {
    std::string content;
    int width = -1, height = -1;
};

static Picture pictureOf(Kind kind, const std::string &answer, const std::string &path)
{
    Picture p;
    if (kind == RASTER) {
        std::vector<double> v = numbersIn(answer);
        if (v.size() > 4) {
            p.width = static_cast<int>(v[v.size() - 2]);
            p.height = p.width > 0 ? static_cast<int>((v.size() - 4) / 3 / p.width) : -1;
        }
        p.content = answer;
        return p;
    }
    EXPECT_EQ(answer, mstr(path));
    std::string text = readFile(path);
    if (kind == BITMAP_EPS || kind == VECTOR_EPS) {
        size_t at = text.find("%%BoundingBox:");
        std::vector<double> box =
            at == std::string::npos
                ? std::vector<double>()
                : postScriptNumbers(text.substr(at + 14, text.find('\n', at) - at - 14));
        if (box.size() == 4) {
            p.width = static_cast<int>(box[2] - box[0]);
            p.height = static_cast<int>(box[3] - box[1]);
        }
    } else {
        DecodedPNG png = readPNG(path);
        p.width = png.ok ? static_cast<int>(png.width) : -1;
        p.height = png.ok ? static_cast<int>(png.height) : -1;
    }
    p.content = kind == STEREOGRAM ? "" : text;
    return p;
}

// Two pictures are the same when their contents are; of a vector EPS, when
// the texts differ at most in the last digit of a coordinate (the feedback
// pass hands the same vertex back a rounding apart, depending on what GL
// drew before it).
static bool samePicture(Kind kind, const std::string &a, const std::string &b)
{
    if (kind != VECTOR_EPS || a == b)
        return a == b;
    auto spaced = [](std::string text) {
        for (char &ch : text)
            if (ch == '[' || ch == ']')
                ch = ' ';
        return text;
    };
    std::istringstream in(spaced(a)), other(spaced(b));
    std::string x, y;
    for (;;) {
        bool more = static_cast<bool>(in >> x), otherMore = static_cast<bool>(other >> y);
        if (!more || !otherMore)
            return more == otherMore;
        if (x == y)
            continue;
        char *endX, *endY;
        double u = strtod(x.c_str(), &endX), v = strtod(y.c_str(), &endY);
        if (*endX || *endY || endX == x.c_str() || endY == y.c_str() || fabs(u - v) > 1e-3)
            return false;
    }
}

static std::string sample(const char *name) { return std::string(QX_EXAMPLES_DIR) + "/" + name; }

static const std::string SQUARE =
    "{Polygon[{{-0.5, -0.5, 0.}, {0.5, -0.5, 0.}, {0.5, 0.5, 0.}, {-0.5, 0.5, 0.}}]}";

// The calls of a change, then the picture: sent one after the other, each
// once the answer before it has come (as a kernel sends them), or all at once
// (the program then serves them in one pass of its event loop). The picture
// must have the given size, the same content as the picture taken once the
// window has settled, and, where asked, as the first picture of the window
// at the size it was made with.
struct Case {
    const char *what;
    std::vector<std::string> change;
    Kind kind;
    int width, height;
    bool atOnce;
    bool asAtStart;
};

TEST(PicturesAfterAChange, AreOfTheWindowAsItIsNow)
{
    Program program;
    ASSERT_TRUE(program.start());
    std::string surface = sample("surface.3s");
    ASSERT_EQ(program.call("QxLoad3Script[" + mstr(surface) + "]"), mstr(surface));
    settleFrame(program);
    std::string startPath = scratchPath("start.png");
    Picture start = pictureOf(PNG, program.call(pictureCall(PNG, startPath)), startPath);
    ASSERT_EQ(start.width, 400);
    ASSERT_EQ(start.height, 400);

    std::string lines = sample("lines.3s");
    const Case table[] = {
        {"grown", {"QxReshapeWindow[1000, 1000]"}, PNG, 1000, 1000, false, false},
        {"shrunk", {"QxReshapeWindow[300, 200]"}, RASTER, 300, 200, false, false},
        {"shrunk in one pass", {"QxReshapeWindow[40, 30]"}, RASTER, 40, 30, true, false},
        // Beyond the 1280 x 1024 screen of the tests' X server, which grants it.
        {"beyond the screen", {"QxReshapeWindow[1500, 1100]"}, PNG, 1500, 1100, true, false},
        {"odd size", {"QxReshapeWindow[333, 77]"}, BITMAP_EPS, 333, 77, false, false},
        {"odd size in one pass", {"QxReshapeWindow[257, 129]"}, DEPTH_PNG, 257, 129, true, false},
        {"stereogram", {"QxReshapeWindow[121, 90]"}, STEREOGRAM, 121, 90, false, false},
        {"vector", {"QxReshapeWindow[200, 150]"}, VECTOR_EPS, 200, 150, true, false},
        {"the start size again", {"QxReshapeWindow[400, 400]"}, PNG, 400, 400, false, true},
        {"the last of two sizes",
         {"QxReshapeWindow[64, 48]", "QxReshapeWindow[80, 60]"},
         RASTER,
         80,
         60,
         true,
         false},
        {"new scene", {show3D(SQUARE)}, RASTER, 80, 60, true, false},
        {"new scene, other view point",
         {"QxPutGraphics3D[{1, {{-1., -1., -1.}, {1., 1., 1.}}, {-2., 1., 1.5}, {0., 0., 1.}, "
          "{0., 1., 1.}, {0., 1., 0.}, {0.25, 0.25, 0.25}, {1., 1., 1.}, 0.01, 0., 30., 1, 12, 0, " +
          SQUARE + "}]"},
         RASTER,
         80,
         60,
         false,
         false},
        {"zoom", {"QxZoom[0.5]"}, RASTER, 80, 60, false, false},
        {"view reset", {"QxReset[]"}, RASTER, 80, 60, true, false},
        {"size, scene and zoom in one pass",
         {"QxReshapeWindow[90, 70]", "QxLoad3Script[" + mstr(lines) + "]", "QxZoom[2.]"},
         VECTOR_EPS,
         90,
         70,
         true,
         false},
        {"size and zoom", {"QxReshapeWindow[96, 72]", "QxZoom[0.8]"}, PNG, 96, 72, false, false},
    };
    int n = 0;
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        const char *ext = c.kind == BITMAP_EPS || c.kind == VECTOR_EPS ? ".eps" : ".png";
        std::string now = scratchPath(("now" + std::to_string(n) + ext).c_str());
        std::string later = scratchPath(("later" + std::to_string(n) + ext).c_str());
        n++;

        std::string answer;
        if (c.atOnce) {
            std::vector<std::string> calls = c.change;
            calls.push_back(pictureCall(c.kind, now));
            for (const std::string &line : calls) {
                MLExpr *packet = qxPeerPacketFor(program.peer, line.c_str(), nullptr);
                ASSERT_TRUE(packet && qxPeerSend(program.peer, packet)) << line;
                mlExprFree(packet);
            }
            for (const std::string &line : calls) {
                char *text = qxPeerAnswer(program.peer, ANSWER_TIMEOUT_MS);
                answer = text ? text : "";
                free(text);
                while (!answer.empty() && answer.back() == '\n')
                    answer.pop_back();
                EXPECT_NE(answer.rfind("$Failed", 0), 0u) << line;
            }
        } else {
            for (const std::string &line : c.change)
                EXPECT_NE(program.call(line).rfind("$Failed", 0), 0u) << line;
            answer = program.call(pictureCall(c.kind, now));
        }
        Picture first = pictureOf(c.kind, answer, now);
        // A stereogram has a size of its own, from the window's.
        if (c.kind != STEREOGRAM) {
            EXPECT_EQ(first.width, c.width);
            EXPECT_EQ(first.height, c.height);
        }

        // Once the window has the size and has drawn a frame (a picture of
        // its own, which a raster of a big window would make slow).
        resizeWindow(program, c.width, c.height);
        std::string dropped = scratchPath("dropped.png");
        EXPECT_EQ(program.call(pictureCall(PNG, dropped)), mstr(dropped));
        Picture settled = pictureOf(c.kind, program.call(pictureCall(c.kind, later)), later);
        EXPECT_EQ(first.width, settled.width);
        EXPECT_EQ(first.height, settled.height);
        EXPECT_TRUE(samePicture(c.kind, first.content, settled.content))
            << "the picture taken at once differs";
        if (c.asAtStart) {
            EXPECT_TRUE(samePicture(c.kind, first.content, start.content))
                << "not the picture of the start";
        }
        if (::testing::Test::HasFailure())
            break;  // the rows build on each other
    }
}
